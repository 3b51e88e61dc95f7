// The detected developer-network environment: the system's Tailscale, other VPN tunnels,
// split-DNS resolvers, the default DNS servers and the interface that carries the traffic.
// Plain values, copied freely; written to JSON with the keys the views and agents read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "devnet/ip.h"

namespace zorel::devnet {

// Whether IPv6 can be used, on which interface, or why not ("no-address", "unreachable").
struct IPv6State {
  bool Usable = false;
  std::string Iface;
  std::string Reason;

  // Decided: usable, or a reason why not. The all-empty state means nothing is known yet.
  bool Known() const { return Usable || !Reason.empty(); }
  bool operator==(const IPv6State&) const = default;
};

struct Peer {
  std::string Name;  // short host name
  std::string FQDN;  // full MagicDNS name without its trailing dot
  std::vector<Addr> IPs;
  bool operator==(const Peer&) const = default;
};

struct Tailscale {
  bool Installed = false;
  std::string State;
  std::string Iface;
  std::string Tailnet;
  std::string Suffix;
  bool MagicDNS = false;
  std::vector<Addr> Self;
  std::vector<Peer> Peers;
  std::string ExitNode;
  std::vector<Prefix> Subnets;
  bool Shadowed = false;
  bool operator==(const Tailscale&) const = default;
};

struct Tunnel {
  std::string Iface;
  std::string Kind;  // "wireguard", "zerotier", "ppp", "vpn"
  std::vector<Prefix> Prefixes;
  bool operator==(const Tunnel&) const = default;
};

struct Resolver {
  std::string Domain;
  std::vector<std::string> Servers;
  std::string Iface;
  bool operator==(const Resolver&) const = default;
};

struct Env {
  devnet::Tailscale Tailscale;
  std::vector<Tunnel> VPNs;
  std::vector<Resolver> Resolvers;
  std::vector<std::string> DefaultDNS;
  std::vector<std::string> LocalDNS;
  std::vector<std::string> DefaultTunnels;
  std::string PrimaryIface;
  IPv6State IPv6;

  // Something was detected: Tailscale's interface, a VPN tunnel or a split-DNS resolver.
  bool Detected() const { return !Tailscale.Iface.empty() || !VPNs.empty() || !Resolvers.empty(); }
  bool operator==(const Env&) const = default;
};

Json ToJson(const IPv6State& s);
Json ToJson(const Tailscale& t);
Json ToJson(const Env& e);

// The canonical form of a domain: trimmed, lower case, one leading "+." and then one "*."
// removed, dots trimmed at both ends; empty when the rest is empty or holds a character no
// domain has here (space, tab, , ; / : = # * + @).
std::string cleanDomain(std::string_view text);

// The first name prefixes of tunnel interfaces, in the order they are tried.
inline constexpr std::string_view kTunnelNames[] = {"utun", "ppp",  "ipsec", "tun",      "tap",      "wg",
                                                    "zt",   "feth", "gpd",   "nordlynx", "tailscale"};

// A tunnel interface: its name begins with a tunnel prefix, or its sysfs entry says so.
bool isTunnel(const std::string& name);
// "zerotier", "wireguard", "ppp" or "vpn" from the name.
std::string tunnelKind(std::string_view name);

// Tailscale's address ranges and DNS suffixes, shared by detection, the overlay and the
// built-in tailnet.
inline constexpr std::string_view kMeshRanges[] = {"100.64.0.0/10", "fd7a:115c:a1e0::/48"};
inline constexpr std::string_view kMeshSuffixes[] = {"ts.net", "beta.tailscale.net"};
inline constexpr std::string_view kTailscaleDNS = "100.100.100.100";

}  // namespace zorel::devnet
