// The developer-network overlay: for every place where traffic could reach the proxy (the
// core's rules and DNS, the system proxy's bypass list, the terminals' no-proxy list, TUN),
// what must stay direct. Compile makes it from the settings' lists and a detected Env; it is
// pure, so the same inputs give the same overlay element for element.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.h"
#include "devnet/env.h"
#include "devnet/ip.h"

namespace zorel::devnet {

struct Policy {
  std::string Pattern;  // "+." and a domain
  std::string Server;   // a DNS server, optionally "#" and an outbound name
  bool operator==(const Policy&) const = default;
};

struct Rule {
  std::string Text;    // a core rule line without target, may end in ",no-resolve"
  std::string Target;  // "DIRECT", "Tailscale-net" or "VPN-" and an interface
  bool operator==(const Rule&) const = default;
};

// The built-in tailnet node (set only by the tailnet's own overlay).
struct Tsnet {
  std::string Hostname;
  std::string AuthKey;  // a secret: masked wherever an overlay is shown
  std::string ControlURL;
  std::string Domain;
  std::string StateDir;
  bool operator==(const Tsnet&) const = default;
};

struct Outbound {
  std::string Name;
  std::string Iface;
  std::optional<devnet::Tsnet> Tsnet;
  bool operator==(const Outbound&) const = default;
};

inline constexpr std::string_view kTailscaleOut = "Tailscale-net";
// "VPN-" and the interface name.
std::string tunnelOutbound(std::string_view iface);

struct Overlay {
  std::vector<std::string> Bypass;
  std::vector<std::string> NoProxy;
  std::vector<std::string> FakeIPFilter;
  std::vector<devnet::Policy> Policy;
  std::vector<std::string> SystemDNS;
  std::vector<std::string> LocalDNS;
  std::map<std::string, std::vector<std::string>> Hosts;
  std::vector<Rule> Rules;
  std::vector<Outbound> Outbounds;
  std::vector<std::string> TunExclude;
  std::vector<std::string> SniffSkip;
  // What the overlay keeps, first occurrence only: cleaned domains and networks in prefix form
  // reduced to their network address.
  std::vector<std::string> domains;
  std::vector<std::string> prefixes;

  bool Empty() const { return Rules.empty(); }
  // A text that changes whenever a serialised field changes.
  std::string Fingerprint() const;
  // Whether the overlay already keeps what a core rule line matches direct.
  bool Covers(std::string_view line) const;
  // Whether a connection (its rule payload and outbound chain) goes the overlay's own way.
  bool Keeps(std::string_view payload, const std::vector<std::string>& chain) const;
  // The first rule that matches a host name or address: its text and target.
  std::optional<std::pair<std::string, std::string>> Match(std::string_view host) const;
  // The bypass list followed by the overlay's bypass entries it lacks.
  std::vector<std::string> MergeBypass(const std::vector<std::string>& list) const;
};

// The overlay as JSON; with mask, a tailnet node's auth key is shown as "••••".
Json ToJson(const Overlay& o, bool mask = true);
Json ToJson(const Outbound& o, bool mask = true);

// One built-in scenario of the catalog.
struct Scenario {
  std::string_view ID;
  std::string_view NameZH, NameEN;
  std::string_view DescZH, DescEN;
  std::vector<std::string_view> Domains;
  std::vector<std::string_view> CIDRs;
  std::vector<std::string_view> SkipTun;
  std::vector<std::string_view> BypassEntries;
  bool ResolveLocally = false;

  std::string Name() const;
  std::string Desc() const;
};

// The catalog, in the order of the settings section and of compilation.
const std::vector<Scenario>& Scenarios();
bool Valid(std::string_view id);

// One of the user's own internal networks: a network (reduced) or a domain; none when unusable.
struct Extra {
  std::optional<Prefix> Net;
  std::string Domain;
};
std::optional<Extra> parseExtra(std::string_view text);

// A copy of the list followed by each further entry not yet in the result.
std::vector<std::string> Merge(const std::vector<std::string>& list, const std::vector<std::string>& more);

// The overlay of the settings' lists (scenarios switched off, own internal networks, the core
// rule lines of the user's proxied rules) and a detected environment.
Overlay Compile(const std::vector<std::string>& off, const std::vector<std::string>& extra,
                const std::vector<std::string>& proxied, const Env& env);

// The compiler's working state; the built-in tailnet fills one by its own steps and finishes it.
class builder {
 public:
  Overlay out;
  std::vector<std::pair<std::string, std::string>> exact, suffix;  // name or domain, and target
  struct cidrRule {
    Prefix net;
    std::string target;
  };
  std::vector<cidrRule> nets;
  std::vector<std::string> wantDomains;
  std::vector<Prefix> wantNets;
  int shortCount = 0;
  bool stopShort = false;

  void want(const std::vector<std::string>& proxied);
  bool domain(std::string_view text, const std::string& target);
  void shortName(std::string_view name, const std::string& target);
  void cidr(const Prefix& net, const std::string& target, bool skipTun);
  // Marks a domain or network taken without adding rules (the tailnet's own steps).
  bool takeDomain(const std::string& d);
  bool takeNet(const Prefix& p);
  Overlay finish();

 private:
  bool wantsUnder(const std::string& d) const;
  bool wantsNet(const Prefix& p) const;
  std::set<std::string> domainSet_;
  std::set<std::string> netSet_;
};

}  // namespace zorel::devnet
