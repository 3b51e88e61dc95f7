// The configuration the stand-in understands, read from the YAML that Zorel writes, and the
// checks that refuse what it cannot accept (with messages in the core's words).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"

namespace standin {

struct NodeCfg {
  std::string name;
  std::string type;  // YAML type, lower case ("ss", "vmess", "direct", …)
  bool udp = false;
  std::string dialerProxy;
  std::string provider;  // proxy provider it came from; empty for top-level proxies
  // A Tailscale node ("tailscale"): its device name, key, control server and state folder
  // (made absolute, inside the work directory, for top-level proxies; empty otherwise).
  std::string hostname, authKey, controlURL, stateDir;
};

struct ProviderCfg {
  std::string name;
  std::string vehicle;  // "File", "Inline", "HTTP"
  std::string path;
  std::vector<NodeCfg> nodes;  // after override, filter and exclude-filter
  std::string testUrl;
  std::string expected;
};

struct GroupCfg {
  std::string name;
  std::string type;  // "select", "url-test", "fallback", "load-balance", "relay"
  std::vector<std::string> proxies;
  std::vector<std::string> use;
  std::string filter;
  std::string excludeFilter;
  std::string url;
  std::string expected;
  std::string emptyFallback;
  std::string icon;
  bool hidden = false;
  std::vector<std::string> members;  // resolved: proxies, then the filtered provider nodes
};

struct RuleCfg {
  std::string kind;
  std::string payload;
  std::string target;
  std::string raw;
};

struct RuleProviderCfg {
  std::string name;
  std::string vehicle;
  std::string behavior;
  std::string format;
  std::string path;
  std::vector<std::string> payload;
};

struct ListenerCfg {
  std::string name;
  std::string type;  // "mixed", "http", "socks"
  std::string listen;
  int port = 0;
  std::string proxy;
  bool udp = false;
};

struct Model {
  int mixedPort = 0;
  int port = 0;
  int socksPort = 0;
  bool allowLan = false;
  bool ipv6 = false;
  std::string mode = "rule";
  std::string logLevel = "info";
  std::string controller;      // external-controller
  std::string controllerUnix;  // external-controller-unix
  std::string secret;
  std::vector<std::string> authentication;  // "user:pass"
  std::vector<std::string> skipAuthPrefixes;  // networks whose clients need no credentials
  std::vector<NodeCfg> nodes;  // top-level proxies, then every provider's nodes
  std::vector<ProviderCfg> providers;
  std::vector<GroupCfg> groups;
  std::vector<RuleCfg> rules;
  std::vector<RuleProviderCfg> ruleProviders;
  std::vector<ListenerCfg> listeners;
  bool tun = false;
  std::string tunDevice;
  std::vector<std::string> dnsHijack;
  std::map<std::string, std::string> hosts;  // `hosts`: exact names → the address dialled
};

// Reads and checks a configuration file. dir is the core's home directory; files named by the
// configuration must lie inside it or inside one of safePaths.
// With check (the "-t" run), the providers' files are not read, as in the core's check.
zorel::Result<Model> LoadModel(const std::string& file, const std::string& dir,
                               const std::vector<std::string>& safePaths, bool check = false);

// Whether path lies inside dir or one of safePaths (after making it absolute against dir).
bool SafePath(const std::string& path, const std::string& dir, const std::vector<std::string>& safePaths,
              std::string* abs);

// Core type name shown in /proxies for a YAML type ("ss" → "Shadowsocks").
std::string TypeName(const std::string& yamlType);

// Reads a rule-provider file's payload lines.
zorel::Result<std::vector<std::string>> ReadRulePayload(const std::string& path, const std::string& format);

// Matches a backtick-separated list of patterns (any one matching counts).
zorel::Result<bool> MatchAny(const std::string& patterns, const std::string& text);

}  // namespace standin
