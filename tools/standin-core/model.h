// The configuration the stand-in understands, read from the YAML that Zorel writes, and the
// checks that refuse what it cannot accept (with messages in the core's words).
#pragma once

#include <cstddef>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/index_iterator.h"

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
  // When the provider was last loaded or updated (RFC 3339): its answer says so, and is the
  // same bytes from one read to the next while the provider stays as it is.
  std::string updatedAt;
};

// A group's members: its own proxies, then the nodes of the providers it uses (after its
// filters). Groups that use the same providers through the same filters share that second
// run: with tens of thousands of nodes and a hundred groups, a copy for each would be
// millions of names to make and free on every reload.
class Members {
 public:
  using Run = std::shared_ptr<const std::vector<std::string>>;
  using const_iterator = zorel::IndexIterator<Members, const std::string&>;

  size_t size() const { return own_.size() + (run_ ? run_->size() : 0); }
  bool empty() const { return size() == 0; }
  const std::string& operator[](size_t i) const { return i < own_.size() ? own_[i] : (*run_)[i - own_.size()]; }
  const std::string& front() const { return (*this)[0]; }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, static_cast<std::ptrdiff_t>(size())); }
  void push_back(std::string name) { own_.push_back(std::move(name)); }
  // The shared run that follows the group's own members.
  void share(Run run) { run_ = std::move(run); }

 private:
  std::vector<std::string> own_;
  Run run_;
};

// A member list written as a JSON array.
template <typename BasicJson>
void to_json(BasicJson& j, const Members& m) {
  j = BasicJson::array();
  for (const auto& n : m) j.push_back(n);
}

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
  Members members;  // resolved: proxies, then the filtered provider nodes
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
  std::string updatedAt;  // when last loaded or updated, as a proxy provider's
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
