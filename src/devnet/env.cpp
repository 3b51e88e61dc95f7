/*
 * Turns the detected environment into JSON and holds the name rules that detection and the overlay
 * share. The ToJson overloads nest: the one for Env calls those for Tailscale and IPv6State, and
 * empty lists, empty strings and false flags are mostly left out, so a reader takes a missing key
 * as "none". cleanDomain gives the one spelling under which domains are compared, and isTunnel and
 * tunnelKind classify interfaces by name prefix.
 */
#include "devnet/env.h"

#include "base/strings.h"
#include "netif/routes.h"

namespace zorel::devnet {

namespace {

Json Texts(const std::vector<std::string>& v) { return Json(v); }

// For element types that have a Text method, such as Addr and Prefix; a vector of strings picks
// the plain overload above, since strings have no Text.
template <class T>
Json Texts(const std::vector<T>& v) {
  Json a = Json::array();
  for (const auto& x : v) a.push_back(x.Text());
  return a;
}

}  // namespace

Json ToJson(const IPv6State& s) {
  Json j = Json::object();
  j["usable"] = s.Usable;
  if (!s.Iface.empty()) j["iface"] = s.Iface;
  if (!s.Reason.empty()) j["reason"] = s.Reason;
  return j;
}

Json ToJson(const Tailscale& t) {
  Json j = Json::object();
  j["installed"] = t.Installed;
  if (!t.State.empty()) j["state"] = t.State;
  if (!t.Iface.empty()) j["iface"] = t.Iface;
  if (!t.Tailnet.empty()) j["tailnet"] = t.Tailnet;
  if (!t.Suffix.empty()) j["suffix"] = t.Suffix;
  if (t.MagicDNS) j["magicDns"] = true;
  if (!t.Self.empty()) j["self"] = Texts(t.Self);
  if (!t.Peers.empty()) {
    Json a = Json::array();
    for (const auto& p : t.Peers) {
      Json pj = Json::object();
      pj["name"] = p.Name;
      if (!p.FQDN.empty()) pj["fqdn"] = p.FQDN;
      pj["ips"] = Texts(p.IPs);
      a.push_back(std::move(pj));
    }
    j["peers"] = std::move(a);
  }
  if (!t.ExitNode.empty()) j["exitNode"] = t.ExitNode;
  if (!t.Subnets.empty()) j["subnets"] = Texts(t.Subnets);
  if (t.Shadowed) j["shadowed"] = true;
  return j;
}

Json ToJson(const Env& e) {
  Json j = Json::object();
  j["tailscale"] = ToJson(e.Tailscale);
  if (!e.VPNs.empty()) {
    Json a = Json::array();
    for (const auto& t : e.VPNs) a.push_back(Json{{"iface", t.Iface}, {"kind", t.Kind}, {"prefixes", Texts(t.Prefixes)}});
    j["vpns"] = std::move(a);
  }
  if (!e.Resolvers.empty()) {
    Json a = Json::array();
    for (const auto& r : e.Resolvers) {
      Json rj = Json{{"domain", r.Domain}, {"servers", Texts(r.Servers)}};
      if (!r.Iface.empty()) rj["iface"] = r.Iface;
      a.push_back(std::move(rj));
    }
    j["resolvers"] = std::move(a);
  }
  if (!e.DefaultDNS.empty()) j["defaultDns"] = Texts(e.DefaultDNS);
  if (!e.LocalDNS.empty()) j["localDns"] = Texts(e.LocalDNS);
  if (!e.DefaultTunnels.empty()) j["defaultTunnels"] = Texts(e.DefaultTunnels);
  if (!e.PrimaryIface.empty()) j["primaryIface"] = e.PrimaryIface;
  j["ipv6"] = ToJson(e.IPv6);
  return j;
}

std::string cleanDomain(std::string_view text) {
  std::string s = AsciiLower(TrimAsciiSpace(text));
  std::string_view v = s;
  // The order matters: "+.*.Example.COM." becomes "example.com", while "*.+.example.com" keeps its
  // "+" and is refused below.
  if (v.size() > 1 && v.starts_with("+.")) v.remove_prefix(2);
  if (v.starts_with("*.")) v.remove_prefix(2);
  while (!v.empty() && v.front() == '.') v.remove_prefix(1);
  while (!v.empty() && v.back() == '.') v.remove_suffix(1);
  if (v.empty() || v.find_first_of(" \t,;/:=#*+@") != std::string_view::npos) return {};
  return std::string(v);
}

bool isTunnel(const std::string& name) {
  for (auto p : kTunnelNames)
    if (name.starts_with(p)) return true;
  // Reached when no prefix fits, so a tunnel with a custom name is still found through sysfs.
  return netif::tunnelIn("/sys/class/net", name);
}

// Knows fewer prefixes than kTunnelNames: "tailscale0", "tun0" and "nordlynx" come out as "vpn".
std::string tunnelKind(std::string_view name) {
  if (name.starts_with("zt") || name.starts_with("feth")) return "zerotier";
  if (name.starts_with("wg")) return "wireguard";
  if (name.starts_with("ppp") || name.starts_with("ipsec")) return "ppp";
  return "vpn";
}

}  // namespace zorel::devnet
