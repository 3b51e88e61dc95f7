/*
 * Builds the dns mapping from the user's options, the overlay and the locked route groups.
 * dnsSection picks one of three shapes: the full settings when TUN or the DNS option is on, the
 * system resolver when only the overlay has policies, and otherwise the user's or default
 * nameservers. In each shape the patterns from dnsPolicy come first and addLocked only fills gaps,
 * so a user's pattern wins over a locked group's. directDNS and nodeDNS then add their own keys.
 * The listening port is shared by the whole process and is read at build time.
 */
#include "config/dns.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "base/strings.h"

namespace zorel::config {

namespace {
std::atomic<int> dnsPort{kDNSListenPort};
}

int DNSListenPort() { return dnsPort.load(); }

// An IPv6 address needs brackets to keep its colons apart from the port: "fd00::1" gives
// "[fd00::1]:53".
std::string gatewayDNSListen(const std::string& lanAddr) {
  if (lanAddr.empty()) return "0.0.0.0:53";
  if (lanAddr.find(':') != std::string::npos) return "[" + lanAddr + "]:53";
  return lanAddr + ":53";
}
void SetDNSListenPort(int port) { dnsPort.store(port); }

namespace {

// Public resolvers reached by address, for the locked groups' DNS when no fallback server
// can go through a proxy group.
const std::vector<std::string> kLockedDoH = {"https://1.1.1.1/dns-query", "https://8.8.8.8/dns-query"};

const std::vector<std::string>& nameserversOrDefault(const core::Options& o) {
  const auto& list = core::Items(o.Nameservers);
  if (!list.empty()) return list;
  return core::Items(core::DefaultOptions().Nameservers);
}

Node policyNode(const NameserverPolicy& p) {
  Node out = Node::MakeMap();
  for (const auto& [pattern, servers] : p) out[pattern] = Node(servers);
  return out;
}

// A pattern that already has servers keeps them; the locked servers are neither merged in nor put
// in their place.
void addLocked(NameserverPolicy& p, const std::optional<NameserverPolicy>& locked) {
  if (!locked) return;
  for (const auto& [pattern, servers] : *locked)
    if (!p.contains(pattern)) p[pattern] = servers;
}

// The group name ends up in a URL fragment, where a bare percent sign would start an escape, so
// "50%" becomes "50%25".
std::string escapePercent(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '%') out += "%25";
    else out += c;
  }
  return out;
}

}  // namespace

NameserverPolicy dnsPolicy(const std::vector<std::string>& lines, const std::vector<OverlayPolicy>& overlay) {
  NameserverPolicy p;
  for (const auto& line : lines) {
    auto pair = core::Pair(line);
    if (pair.ok) p[pair.key].push_back(pair.value);
  }
  // The user's patterns are noted before any overlay entry goes in. Testing p itself would drop
  // the second overlay server of a pattern, while this way two entries for one pattern both stay.
  std::set<std::string, std::less<>> user;
  for (const auto& [k, v] : p) user.insert(k);
  for (const auto& op : overlay) {
    if (user.contains(op.Pattern)) continue;
    p[op.Pattern].push_back(op.Server);
  }
  return p;
}

// Leaves out "system", servers that already carry a "#" fragment, and schemes outside the list,
// such as dhcp. A server without a scheme is kept. Only the comparison is in lower case; the
// result has the text as written.
std::vector<std::string> proxiable(const std::vector<std::string>& servers) {
  std::vector<std::string> out;
  for (const auto& s : servers) {
    if (s == "system" || s.find('#') != std::string::npos) continue;
    std::string l = AsciiLower(s);
    auto at = l.find("://");
    if (at != std::string::npos) {
      auto scheme = std::string_view(l).substr(0, at);
      if (scheme != "udp" && scheme != "tcp" && scheme != "tls" && scheme != "https" && scheme != "quic")
        continue;
    }
    out.push_back(s);
  }
  return out;
}

std::optional<std::string> policyPattern(const Line& line, const std::map<std::string, std::string>& behaviors) {
  if (!line.Set.empty()) {
    auto it = behaviors.find(line.Set);
    // An ipcidr set holds addresses, not domains, so it cannot serve as a DNS pattern; neither can
    // a set that is not known.
    if (it == behaviors.end() || it->second == "ipcidr") return std::nullopt;
    return "rule-set:" + RuleSetName(line.Set);
  }
  std::string_view text = line.Text;
  auto comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  auto kind = text.substr(0, comma);
  auto rest = text.substr(comma + 1);
  // Without a second comma find gives npos and the whole rest is the value.
  // "DOMAIN-SUFFIX,example.com,x" and "DOMAIN-SUFFIX,example.com" both lead to "+.example.com".
  auto value = rest.substr(0, rest.find(','));
  if (kind == "DOMAIN") return std::string(value);
  if (kind == "DOMAIN-SUFFIX") return "+." + std::string(value);
  if (kind == "GEOSITE") return "geosite:" + std::string(value);
  return std::nullopt;
}

// Sends lookups for a locked group's domains through that group, so they take the same way out as
// the traffic. It walks the rule lines in order, and the first usable locked line for a pattern
// decides. Lines of unlocked or direct routes add nothing, and the result can be an empty policy.
std::optional<NameserverPolicy> lockedDNS(const Input& in, const core::Options& o) {
  if (in.Imported || !in.locks() || in.guarding()) return std::nullopt;
  std::vector<std::string> servers = proxiable(core::Items(o.Fallback));
  if (servers.empty()) servers = kLockedDoH;
  std::map<std::string, std::string> behaviors;
  for (const auto& rs : in.RuleSetRefs) behaviors.emplace(rs.ID, rs.Behavior);
  std::map<std::string_view, const Route*> byID;
  for (const auto& r : in.RouteGroups) byID.emplace(r.ID, &r);
  NameserverPolicy out;
  for (const auto& line : Lines(in.RouteGroups, in.UserRules)) {
    auto it = byID.find(line.Route);
    if (it == byID.end()) continue;
    const Route& g = *it->second;
    if (!g.Locked || g.Direct) continue;
    auto pattern = policyPattern(line, behaviors);
    if (!pattern || out.contains(*pattern)) continue;
    // In the fragment "&" and "=" separate parameters, so a group with either in its name cannot
    // be named there and gets no policy.
    if (g.Name.find('&') != std::string::npos || g.Name.find('=') != std::string::npos) continue;
    std::string via = "#" + escapePercent(g.Name);
    auto& list = out[*pattern];
    for (const auto& s : servers) list.push_back(s + via);
  }
  return out;
}

std::vector<std::string> withoutSTUNFilter(const std::vector<std::string>& filter) {
  std::vector<std::string> out;
  for (const auto& f : filter)
    if (f != "+.stun.*.*") out.push_back(f);
  return out;
}

void directDNS(Node& dns, const std::optional<std::vector<std::string>>& system, const core::Options& o) {
  const auto& direct = core::Items(o.DirectNameservers);
  if (direct.empty()) return;
  std::vector<std::string> list;
  if (system && !(system->size() == 1 && (*system)[0] == "system")) {
    std::set<std::string, std::less<>> seen;
    auto add = [&](const std::string& s) {
      if (seen.insert(s).second) list.push_back(s);
    };
    for (const auto& d : direct) {
      if (d == "system") {
        for (const auto& s : *system) add(s);
      } else {
        add(d);
      }
    }
  } else {
    list = direct;
  }
  dns["direct-nameserver"] = Node(list);
  dns["direct-nameserver-follow-policy"] = true;
}

void nodeDNS(Node& dns, const core::Options& o) {
  bool written = false;
  if (!core::Items(o.ProxyNameservers).empty()) {
    dns["proxy-server-nameserver"] = Node(core::Items(o.ProxyNameservers));
    written = true;
  }
  auto q = dnsPolicy(core::Items(o.ProxyNameserverPolicy), {});
  if (q.empty()) return;
  // The policy needs a proxy-server-nameserver list beside it, so the ordinary nameservers stand
  // in when the user gave none for nodes.
  if (!written) dns["proxy-server-nameserver"] = Node(nameserversOrDefault(o));
  dns["proxy-server-nameserver-policy"] = policyNode(q);
}

Node dnsSection(const Input& in, const core::Options& o, bool ipv6On) {
  const Overlay& ov = in.Overlay;
  // Gateway mode under TUN uses fake-ip whatever DNSMode says.
  std::string mode = (in.TunOn && in.GatewayOn) ? std::string("fake-ip") : o.DNSMode;
  NameserverPolicy p = dnsPolicy(core::Items(o.NameserverPolicy), ov.Policy);
  auto locked = lockedDNS(in, o);
  Node dns = Node::MakeMap();

  if (in.TunOn || o.DNS) {
    dns["enable"] = true;
    dns["ipv6"] = ipv6On;
    dns["enhanced-mode"] = mode;
    dns["default-nameserver"] = Node(core::Items(o.DefaultNameservers));
    dns["nameserver"] = Node(core::Items(o.Nameservers));
    dns["use-hosts"] = o.UseHosts;
    dns["use-system-hosts"] = o.UseSystemHosts;
    dns["prefer-h3"] = o.PreferH3;
    dns["respect-rules"] = o.RespectRules;
    if (mode == "fake-ip") {
      dns["fake-ip-range"] = o.FakeIPRange;
      std::vector<std::string> filter = core::Items(o.FakeIPFilter);
      // Without the filter entry, STUN names get fake addresses like other domains. This is done
      // only in rule mode under TUN and outside gateway mode.
      if (o.BlockSTUN && in.TunOn && in.Mode == "rule" && !in.GatewayOn) filter = withoutSTUNFilter(filter);
      std::set<std::string, std::less<>> have(filter.begin(), filter.end());
      for (const auto& f : ov.FakeIPFilter)
        if (have.insert(f).second) filter.push_back(f);
      dns["fake-ip-filter"] = Node(filter);
    }
    if (!core::Items(o.Fallback).empty()) dns["fallback"] = Node(core::Items(o.Fallback));
    std::vector<std::string> system = {"system"};
    // Under TUN the overlay's LocalDNS servers, if there are any, stand for "system" in the
    // policies here and in directDNS.
    if (in.TunOn && !ov.LocalDNS.empty()) system = ov.LocalDNS;
    for (const auto& d : ov.SystemDNS)
      if (!p.contains(d)) p[d] = system;
    // Added after the SystemDNS patterns, so those also win over a locked group's.
    addLocked(p, locked);
    if (!p.empty()) dns["nameserver-policy"] = policyNode(p);
    if (in.TunOn) {
      dns["listen"] = in.GatewayOn ? gatewayDNSListen(in.GatewayAddr) : "127.0.0.1:" + std::to_string(DNSListenPort());
    }
    directDNS(dns, system, o);
    nodeDNS(dns, o);
    return dns;
  }

  // TUN and the DNS option are both off here, so names outside the policies stay with the system
  // resolver.
  if (!ov.Policy.empty()) {
    addLocked(p, locked);
    dns["enable"] = true;
    dns["ipv6"] = ipv6On;
    dns["enhanced-mode"] = "normal";
    dns["nameserver"] = Node(std::vector<std::string>{"system"});
    dns["use-hosts"] = o.UseHosts;
    dns["use-system-hosts"] = o.UseSystemHosts;
    dns["nameserver-policy"] = policyNode(p);
    directDNS(dns, std::nullopt, o);
    nodeDNS(dns, o);
    return dns;
  }

  dns["enable"] = true;
  dns["ipv6"] = ipv6On;
  dns["enhanced-mode"] = "normal";
  dns["nameserver"] = Node(nameserversOrDefault(o));
  dns["use-hosts"] = o.UseHosts;
  dns["use-system-hosts"] = o.UseSystemHosts;
  addLocked(p, locked);
  if (!p.empty()) dns["nameserver-policy"] = policyNode(p);
  directDNS(dns, std::nullopt, o);
  nodeDNS(dns, o);
  return dns;
}

}  // namespace zorel::config
