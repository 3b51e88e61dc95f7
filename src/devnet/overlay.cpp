/*
 * Compiles the detected networks, the scenario catalog and the user's own entries into one Overlay
 * of rules, outbounds, DNS policy and bypass lists. Compile feeds a builder in order of
 * precedence: the first source to claim a domain or network fixes its target, and later claims of
 * the same one are dropped. What the user wants proxied is recorded first, because it decides
 * which claims stay out of the bypass lists. finish then orders the rules from specific to
 * general, which Match relies on when it returns the first hit.
 */
#include "devnet/overlay.h"

#include <algorithm>

#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::devnet {

namespace {

constexpr size_t kMaxPeers = 256;
// Limits the short names put into the bypass lists; names beyond it still get their rule.
constexpr int kMaxShortNames = 64;
constexpr std::string_view kMasked = "••••";

// Kind and value of a core rule line: cut at the first two commas.
std::pair<std::string_view, std::string_view> KindValue(std::string_view line) {
  auto c1 = line.find(',');
  if (c1 == std::string_view::npos) return {line, {}};
  auto rest = line.substr(c1 + 1);
  return {line.substr(0, c1), rest.substr(0, rest.find(','))};
}

bool Has(const std::vector<std::string>& v, std::string_view x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The character before the suffix must be a dot, so "nas.lan" is under "lan" but "wlan" is not.
bool Under(std::string_view name, std::string_view d) {
  return name == d || (name.size() > d.size() && name.ends_with(d) && name[name.size() - d.size() - 1] == '.');
}

// IPv6 addresses are used just for a host that has no IPv4 one.
std::vector<std::string> hostIPs(const std::vector<Addr>& ips) {
  std::vector<std::string> v4, v6;
  for (const auto& a : ips) (a.v6 ? v6 : v4).push_back(a.Text());
  return v4.empty() ? v6 : v4;
}

}  // namespace

// Rules and DNS policy refer to an outbound by this exact text, so it must stay the one place that
// builds the name.
std::string tunnelOutbound(std::string_view iface) { return "VPN-" + std::string(iface); }

// ---- the catalog ----

std::string Scenario::Name() const { return std::string(i18n::T(NameZH, NameEN)); }
std::string Scenario::Desc() const { return std::string(i18n::T(DescZH, DescEN)); }

// Built once, on first use. Order counts, since an earlier scenario claims a domain or network
// first. The ids "mesh" and "vpn" are also tested by name in Compile, where they switch the
// detected parts off as well.
const std::vector<Scenario>& Scenarios() {
  static const std::vector<Scenario> list = {
      {"loopback", "本机回环", "This Mac", "localhost 和 127.0.0.1 上的开发服务",
       "Development servers on localhost and 127.0.0.1", {"localhost"}, {"127.0.0.0/8", "::1/128"}, {},
       {"localhost", "127.0.0.1", "::1"}, false},
      {"lan", "局域网地址", "LAN addresses", "内网网段、链路本地和组播，这些流量不进 TUN",
       "Private ranges, link-local and multicast; none of it enters TUN", {},
       {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "224.0.0.0/4", "fc00::/7", "fe80::/10",
        "ff00::/8"},
       {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16", "224.0.0.0/4", "fc00::/7", "fe80::/10",
        "ff00::/8"},
       {}, false},
      {"lan-names", "局域网域名", "LAN names", ".local、.lan、.home.arpa、.corp 这类内网后缀",
       "Internal suffixes such as .local, .lan, .home.arpa and .corp",
       {"local", "lan", "home", "home.arpa", "localdomain", "intranet", "corp"}, {}, {}, {}, true},
      {"dev-tld", "本地开发域名", "Local development names", ".test 这类保留域名，Valet、puma-dev 和 dnsmasq 常用",
       "Reserved names such as .test, as Valet, puma-dev and dnsmasq use", {"test", "example", "invalid"}, {}, {}, {},
       true},
      {"containers", "容器和虚拟机", "Containers and VMs",
       "Docker 的 host.docker.internal、Kubernetes 的 .svc 名字和 OrbStack 的机器名",
       "Docker's host.docker.internal, Kubernetes' .svc names and OrbStack's machine names",
       {"internal", "svc", "cluster", "docker"}, {}, {}, {}, true},
      {"rebind", "指向本机的公共域名", "Public names for local addresses",
       "nip.io、sslip.io、localtest.me 这类公共域名，解析出来是本机或内网地址",
       "Public names such as nip.io, sslip.io and localtest.me that resolve to local addresses",
       {"nip.io", "sslip.io", "xip.io", "localtest.me", "lvh.me", "vcap.me", "traefik.me"}, {}, {}, {}, false},
      {"mesh", "Tailscale 和组网", "Tailscale and mesh networks", "对端、MagicDNS、子网路由和短主机名，运行时自动识别",
       "Peers, MagicDNS, subnet routes and short names, detected as they change",
       {kMeshSuffixes[0], kMeshSuffixes[1]}, {kMeshRanges[0], kMeshRanges[1]}, {kMeshRanges[0], kMeshRanges[1]}, {},
       false},
      {"vpn", "其他 VPN 和分流 DNS", "Other VPNs and split DNS", "读取本机的 VPN 路由和 /etc/resolver 这类分流配置",
       "Reads this Mac's VPN routes and split DNS, such as /etc/resolver", {}, {}, {}, {}, false},
  };
  return list;
}

bool Valid(std::string_view id) {
  for (const auto& s : Scenarios())
    if (s.ID == id) return true;
  return false;
}

std::optional<Extra> parseExtra(std::string_view text) {
  std::string_view t = TrimAsciiSpace(text);
  if (auto p = ParsePrefix(t)) return Extra{p->Masked(), {}};
  if (auto a = ParseAddr(t)) return Extra{Prefix{*a, a->Bits()}, {}};
  std::string d = cleanDomain(t);
  if (d.empty()) return std::nullopt;
  return Extra{std::nullopt, d};
}

// Repeats already inside list stay; entries of more are added once, in their order. Merging into
// an empty list therefore removes duplicates.
std::vector<std::string> Merge(const std::vector<std::string>& list, const std::vector<std::string>& more) {
  std::vector<std::string> out = list;
  std::set<std::string> seen(list.begin(), list.end());
  for (const auto& m : more)
    if (seen.insert(m).second) out.push_back(m);
  return out;
}

// ---- the builder ----

void builder::want(const std::vector<std::string>& proxied) {
  // Must run before the first claim, as domain and cidr consult these lists while they add
  // entries. Rule kinds other than the four here are ignored.
  for (const auto& line : proxied) {
    auto [kind, value] = KindValue(line);
    if (kind == "DOMAIN" || kind == "DOMAIN-SUFFIX") {
      if (std::string d = cleanDomain(value); !d.empty()) wantDomains.push_back(d);
    } else if (kind == "IP-CIDR" || kind == "IP-CIDR6") {
      if (auto p = ParsePrefix(value)) wantNets.push_back(p->Masked());
    }
  }
}

// True when a proxied name is d itself or lies below it. With "api.corp" proxied, bypassing
// "*.corp" would keep that name from reaching the proxy; a proxied "corp" does not hold back a
// claim on "dev.corp".
bool builder::wantsUnder(const std::string& d) const {
  return std::any_of(wantDomains.begin(), wantDomains.end(), [&](const std::string& w) { return Under(w, d); });
}

bool builder::wantsNet(const Prefix& p) const {
  return std::any_of(wantNets.begin(), wantNets.end(), [&](const Prefix& w) { return w.Overlaps(p); });
}

// Suffixes and short names share one set, and the accepted ones also form the list that Covers
// searches. Expects the cleaned form.
bool builder::takeDomain(const std::string& d) {
  if (d.empty() || !domainSet_.insert(d).second) return false;
  out.domains.push_back(d);
  return true;
}

bool builder::takeNet(const Prefix& p) {
  Prefix m = p.Masked();
  if (!netSet_.insert(m.Text()).second) return false;
  out.prefixes.push_back(m.Text());
  return true;
}

bool builder::domain(std::string_view text, const std::string& target) {
  std::string d = cleanDomain(text);
  // False for an unusable or already claimed name; callers use it to avoid attaching DNS settings
  // to a domain that another source owns.
  if (!takeDomain(d)) return false;
  suffix.emplace_back(d, target);
  // A wanted name loses just the bypass entries. The rule and the fake-IP exception remain, so the
  // traffic enters the proxy and is routed there.
  if (!wantsUnder(d)) {
    out.Bypass.push_back("*." + d);
    out.NoProxy.push_back("." + d);
  }
  out.FakeIPFilter.push_back("+." + d);
  return true;
}

void builder::shortName(std::string_view name, const std::string& target) {
  std::string n = cleanDomain(name);
  // Single labels only: "nas" is taken, "nas.example" is not.
  if (n.empty() || n.find('.') != std::string::npos) return;
  if (!takeDomain(n)) return;
  exact.emplace_back(n, target);
  out.FakeIPFilter.push_back(n);
  // The rule and fake-IP entry are already in place; past this point it is just about the bypass
  // lists, which stopShort closes altogether.
  if (stopShort || shortCount >= kMaxShortNames) return;
  shortCount++;
  out.Bypass.push_back(n);
  out.NoProxy.push_back(n);
}

void builder::cidr(const Prefix& net, const std::string& target, bool skipTun) {
  Prefix m = net.Masked();
  if (!takeNet(m)) return;
  nets.push_back({m, target});
  std::string text = m.Text();
  if (!wantsNet(m)) {
    out.NoProxy.push_back(text);
    // IPv6 networks go to NoProxy but not to Bypass.
    if (!m.addr.v6) out.Bypass.push_back(text);
    if (skipTun) out.TunExclude.push_back(text);
  }
  if (!m.addr.Loopback()) out.SniffSkip.push_back(text);
}

Overlay builder::finish() {
  // Sorts indexes by length, longest suffix first, so that "dev.corp" is tried before "corp". The
  // sort is stable, so equal lengths keep the order in which they were claimed.
  std::vector<size_t> si(suffix.size());
  for (size_t i = 0; i < si.size(); i++) si[i] = i;
  std::stable_sort(si.begin(), si.end(), [&](size_t a, size_t b) { return suffix[a].first.size() > suffix[b].first.size(); });
  std::vector<size_t> ni(nets.size());
  for (size_t i = 0; i < ni.size(); i++) ni[i] = i;
  std::stable_sort(ni.begin(), ni.end(), [&](size_t a, size_t b) { return nets[a].net.bits > nets[b].net.bits; });
  for (const auto& [name, target] : exact) out.Rules.push_back({"DOMAIN," + name, target});
  for (size_t i : si) out.Rules.push_back({"DOMAIN-SUFFIX," + suffix[i].first, suffix[i].second});
  for (size_t i : ni) {
    const auto& n = nets[i];
    out.Rules.push_back({std::string(n.net.addr.v6 ? "IP-CIDR6," : "IP-CIDR,") + n.net.Text() + ",no-resolve", n.target});
  }
  // Catalog bypass entries are appended without passing the claim sets, so repeats are removed
  // here.
  out.Bypass = Merge({}, out.Bypass);
  out.NoProxy = Merge({}, out.NoProxy);
  // out is a member and would be copied without the move; the builder is spent afterwards.
  return std::move(out);
}

// ---- compiling ----

namespace {

void tailscale(builder& b, const Env& env) {
  const Tailscale& ts = env.Tailscale;
  // Without an interface there is no outbound to name. The catalog's mesh entry then claims the
  // same suffixes and ranges for DIRECT.
  if (ts.Iface.empty()) return;
  const std::string out(kTailscaleOut);
  b.out.Outbounds.push_back(Outbound{out, ts.Iface, std::nullopt});
  std::vector<std::string> domains;
  if (!ts.Suffix.empty()) domains.push_back(ts.Suffix);
  for (auto s : kMeshSuffixes) domains.emplace_back(s);
  // Marks the mesh suffixes and the IPv4 range as wanted, which keeps them out of the bypass lists
  // and the TUN exclusions while their rules stay. This has to precede the domain and cidr calls
  // below, which read those lists.
  if (ts.Shadowed) {
    for (const auto& d : domains)
      if (std::string c = cleanDomain(d); !c.empty()) b.wantDomains.push_back(c);
    b.wantNets.push_back(MustPrefix(kMeshRanges[0]));
    b.stopShort = true;
  }
  // The DNS policy is added for newly claimed suffixes while MagicDNS is on; the part after "#"
  // names the outbound that the query leaves by.
  for (const auto& d : domains)
    if (b.domain(d, out) && ts.MagicDNS)
      b.out.Policy.push_back({"+." + cleanDomain(d), std::string(kTailscaleDNS) + "#" + out});
  for (auto r : kMeshRanges) b.cidr(MustPrefix(r), out, true);
  // Subnet routes get rules but, unlike the mesh ranges, no TUN exclusion.
  for (const auto& s : ts.Subnets) b.cidr(s, out, false);
  size_t n = 0;
  for (const auto& p : ts.Peers) {
    if (n++ >= kMaxPeers) break;
    std::vector<std::string> ips = hostIPs(p.IPs);
    std::string key = AsciiLower(p.Name);
    // The first peer with a name keeps it; a later one of the same name adds nothing, not even its
    // full name.
    if (b.out.Hosts.contains(key)) continue;
    b.out.Hosts[key] = ips;
    // With MagicDNS on, the policy above covers the full names under those suffixes, so fixed
    // entries are needed just when it is off.
    if (!p.FQDN.empty() && !ts.MagicDNS) b.out.Hosts[AsciiLower(p.FQDN)] = ips;
    b.shortName(p.Name, out);
  }
}

// Runs after the mesh, whose claims on the same networks hold, and before resolvers, which looks
// up the outbounds added here.
void tunnels(builder& b, const Env& env) {
  for (const auto& t : env.VPNs) {
    std::string name = tunnelOutbound(t.Iface);
    b.out.Outbounds.push_back(Outbound{name, t.Iface, std::nullopt});
    for (const auto& p : t.Prefixes) b.cidr(p, name, false);
  }
}

// The outbound a resolver's queries and names leave by; empty for none. A resolver of
// Tailscale's link while the mesh is off names no outbound (the overlay has none for it): it
// goes direct, as the user's own network would send it.
std::string outboundFor(const builder& b, const Resolver& r, const Env& env) {
  auto has = [&](std::string_view name) {
    return std::any_of(b.out.Outbounds.begin(), b.out.Outbounds.end(), [&](const Outbound& o) { return o.Name == name; });
  };
  const std::string& ts = env.Tailscale.Iface;
  // Either sign is enough: the link is Tailscale's interface, or its DNS address is among the
  // servers.
  bool tsLink = (!ts.empty() && r.Iface == ts) || Has(r.Servers, kTailscaleDNS);
  if (tsLink && has(kTailscaleOut)) return std::string(kTailscaleOut);
  if (tsLink && !ts.empty()) return {};
  if (!r.Iface.empty())
    for (const auto& o : b.out.Outbounds)
      if (!o.Tsnet && o.Iface == r.Iface) return tunnelOutbound(r.Iface);
  return {};
}

void resolvers(builder& b, const Env& env) {
  for (const auto& r : env.Resolvers) {
    std::string out = outboundFor(b, r, env);
    // A domain claimed earlier keeps its target, and this resolver's servers are not added for it.
    if (!b.domain(r.Domain, out.empty() ? std::string("DIRECT") : out)) continue;
    std::string pattern = "+." + cleanDomain(r.Domain);
    for (const auto& s : r.Servers) b.out.Policy.push_back({pattern, out.empty() ? s : s + "#" + out});
  }
}

}  // namespace

Overlay Compile(const std::vector<std::string>& off, const std::vector<std::string>& extra,
                const std::vector<std::string>& proxied, const Env& env) {
  builder b;
  b.want(proxied);
  // Detected networks go before the catalog, so a split-DNS "corp" keeps its VPN target instead of
  // the catalog's DIRECT.
  if (!Has(off, "mesh")) tailscale(b, env);
  if (!Has(off, "vpn")) {
    tunnels(b, env);
    resolvers(b, env);
  }
  const std::string direct = "DIRECT";
  for (const auto& sc : Scenarios()) {
    if (Has(off, sc.ID)) continue;
    for (auto e : sc.BypassEntries) {
      b.out.Bypass.emplace_back(e);
      b.out.NoProxy.emplace_back(e);
    }
    // A domain enters SystemDNS only when this scenario is the one that claimed it, which leaves
    // names owned by a VPN resolver alone.
    for (auto d : sc.Domains)
      if (b.domain(d, direct) && sc.ResolveLocally) b.out.SystemDNS.push_back("+." + cleanDomain(d));
    for (auto c : sc.CIDRs)
      b.cidr(MustPrefix(c), direct, std::find(sc.SkipTun.begin(), sc.SkipTun.end(), c) != sc.SkipTun.end());
  }
  // The user's entries come last and cannot redirect what is already claimed; those that do not
  // parse are skipped.
  for (const auto& e : extra) {
    auto x = parseExtra(e);
    if (!x) continue;
    if (x->Net) b.cidr(*x->Net, direct, true);
    else if (b.domain(x->Domain, direct)) b.out.SystemDNS.push_back("+." + x->Domain);
  }
  // The local servers are of use just for the names listed in SystemDNS, so without any the field
  // stays empty.
  if (!b.out.SystemDNS.empty()) b.out.LocalDNS = env.LocalDNS;
  return b.finish();
}

// ---- reading an overlay ----

Json ToJson(const Outbound& o, bool mask) {
  Json j = Json::object();
  j["name"] = o.Name;
  j["iface"] = o.Iface;
  if (o.Tsnet) {
    Json t = Json::object();
    const Tsnet& n = *o.Tsnet;
    if (!n.Hostname.empty()) t["hostname"] = n.Hostname;
    // The mask hides the value but still shows that a key is set.
    if (!n.AuthKey.empty()) t["authKey"] = mask ? std::string(kMasked) : n.AuthKey;
    if (!n.ControlURL.empty()) t["controlUrl"] = n.ControlURL;
    if (!n.Domain.empty()) t["domain"] = n.Domain;
    if (!n.StateDir.empty()) t["stateDir"] = n.StateDir;
    j["tsnet"] = std::move(t);
  }
  return j;
}

// Bypass, NoProxy, FakeIPFilter, Rules, TunExclude and SniffSkip are written even when empty; the
// other lists appear when they hold something.
Json ToJson(const Overlay& o, bool mask) {
  Json j = Json::object();
  j["bypass"] = o.Bypass;
  j["noProxy"] = o.NoProxy;
  j["fakeIpFilter"] = o.FakeIPFilter;
  if (!o.Policy.empty()) {
    Json a = Json::array();
    for (const auto& p : o.Policy) a.push_back(Json{{"pattern", p.Pattern}, {"server", p.Server}});
    j["policy"] = std::move(a);
  }
  if (!o.SystemDNS.empty()) j["systemDns"] = o.SystemDNS;
  if (!o.LocalDNS.empty()) j["localDns"] = o.LocalDNS;
  if (!o.Hosts.empty()) {
    Json h = Json::object();
    for (const auto& [k, v] : o.Hosts) h[k] = v;  // std::map: ascending keys
    j["hosts"] = std::move(h);
  }
  Json rules = Json::array();
  for (const auto& r : o.Rules) rules.push_back(Json{{"text", r.Text}, {"target", r.Target}});
  j["rules"] = std::move(rules);
  if (!o.Outbounds.empty()) {
    Json a = Json::array();
    for (const auto& ob : o.Outbounds) a.push_back(ToJson(ob, mask));
    j["outbounds"] = std::move(a);
  }
  j["tunExclude"] = o.TunExclude;
  j["sniffSkip"] = o.SniffSkip;
  return j;
}

// Unmasked, because masked output would look the same after a change of auth key. The text
// therefore contains that key.
std::string Overlay::Fingerprint() const { return DumpJson(ToJson(*this, false), -1); }

bool Overlay::Covers(std::string_view line) const {
  auto [kind, value] = KindValue(line);
  if (kind == "DOMAIN" || kind == "DOMAIN-SUFFIX") {
    std::string v = AsciiLower(value);
    return std::any_of(domains.begin(), domains.end(), [&](const std::string& d) { return Under(v, d); });
  }
  if (kind == "IP-CIDR" || kind == "IP-CIDR6") {
    auto inner = ParsePrefix(value);
    if (!inner) return false;
    for (const auto& p : prefixes) {
      auto outer = ParsePrefix(p);
      if (outer && outer->bits <= inner->bits && outer->Contains(inner->addr)) return true;
    }
  }
  return false;
}

bool Overlay::Keeps(std::string_view payload, const std::vector<std::string>& chain) const {
  // A chain that passes through one of the overlay's outbounds is enough. DIRECT is not among
  // them, so such connections are recognised by their payload equalling a rule's value.
  for (const auto& c : chain)
    for (const auto& o : Outbounds)
      if (o.Name == c) return true;
  if (payload.empty()) return false;
  return std::any_of(Rules.begin(), Rules.end(), [&](const Rule& r) { return KindValue(r.Text).second == payload; });
}

std::optional<std::pair<std::string, std::string>> Overlay::Match(std::string_view host) const {
  std::string h(host);
  // "NAS." is compared as "nas", the form the rules are stored in.
  if (!h.empty() && h.back() == '.') h.pop_back();
  h = AsciiLower(h);
  // Names are not resolved here, so network rules can hit only when the host is itself an address.
  auto addr = ParseAddr(h);
  for (const auto& r : Rules) {
    auto [kind, value] = KindValue(r.Text);
    bool hit = false;
    if (kind == "DOMAIN") hit = h == value;
    else if (kind == "DOMAIN-SUFFIX") hit = Under(h, value);
    else if ((kind == "IP-CIDR" || kind == "IP-CIDR6") && addr) {
      auto p = ParsePrefix(value);
      hit = p && p->Contains(*addr);
    }
    if (hit) return std::make_pair(r.Text, r.Target);
  }
  return std::nullopt;
}

// The given list comes first and keeps its order; the overlay adds what it lacks.
std::vector<std::string> Overlay::MergeBypass(const std::vector<std::string>& list) const { return Merge(list, Bypass); }

}  // namespace zorel::devnet
