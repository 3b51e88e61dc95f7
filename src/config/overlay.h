// The developer-network overlay as the configuration builder reads it: the rules, DNS,
// hosts, outbounds and networks that keep developer networks direct. This record mirrors
// the field set of the overlay compiler's `Overlay` that the builder needs; the compiler
// fills it, an empty record means no developer network is kept.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorel::config {

struct OverlayPolicy {
  std::string Pattern;  // "+." and a domain
  std::string Server;   // a DNS server, optionally "#" and an outbound name
  bool operator==(const OverlayPolicy&) const = default;
};

struct OverlayRule {
  std::string Text;    // a rule without target, may end in ",no-resolve"
  std::string Target;  // "DIRECT" or an outbound's name
  bool operator==(const OverlayRule&) const = default;
};

// Settings of the built-in tailnet node.
struct Tsnet {
  std::string Hostname;
  std::string AuthKey;
  std::string ControlURL;
  std::string Domain;
  std::string StateDir;
  bool operator==(const Tsnet&) const = default;
};

struct Outbound {
  std::string Name;
  std::string Iface;
  std::optional<config::Tsnet> Tsnet;
  bool operator==(const Outbound&) const = default;
};

struct Overlay {
  std::vector<std::string> FakeIPFilter;
  std::vector<OverlayPolicy> Policy;
  std::vector<std::string> SystemDNS;
  std::vector<std::string> LocalDNS;
  std::map<std::string, std::vector<std::string>> Hosts;
  std::vector<OverlayRule> Rules;
  std::vector<Outbound> Outbounds;
  std::vector<std::string> TunExclude;
  std::vector<std::string> SniffSkip;
  // Hosts, domains and address ranges that developer tools' proxy settings must bypass.
  std::vector<std::string> NoProxy;
  // What the overlay keeps direct, for Covers: cleaned lower-case domains and networks in
  // prefix form.
  std::vector<std::string> domains;
  std::vector<std::string> prefixes;

  // The overlay has no rules of its own.
  bool Empty() const { return Rules.empty(); }
  // Whether the overlay keeps the traffic of a rule ("DOMAIN", "DOMAIN-SUFFIX", "IP-CIDR",
  // "IP-CIDR6" with its value) direct already.
  bool Covers(std::string_view rule) const;
};

}  // namespace zorel::config
