/*
 * Builds one picture of the machine's networks: Tailscale and its peers, VPN tunnels with their
 * routes, per-domain resolvers, default DNS servers and the primary interface. Detect drives the
 * work under a lock: it lists the interfaces, asks the tailscale program or reuses its last
 * answer, then collects routes and DNS settings. The parsers turn program output into plain values
 * and skip entries they can't use, so odd output costs those entries and not the whole result.
 * applyRoutes has to run last, because it tells Tailscale's routes from other tunnels' by an
 * interface name that tailscaleByInterface may fill in just before.
 */
#include "devnet/detect.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "base/json.h"
#include "base/process.h"
#include "base/strings.h"

namespace zorel::devnet {

using namespace std::chrono_literals;

namespace {

constexpr Duration kCommandLimit = 3s;
constexpr size_t kMaxOutput = 4 << 20;         // what a program may print that we read
constexpr size_t kMaxResolvConf = 256 << 10;   // the part of resolv.conf that is read
constexpr size_t kMaxLinkWords = 4096;         // words kept of one resolvectl listing
constexpr Duration kTailscaleEvery = 120s;

const Prefix& Cgnat() {
  static const Prefix p = MustPrefix("100.64.0.0/10");
  return p;
}

// The regular-file test matters because directories pass X_OK too. stat follows links, so a link
// to a program counts.
bool Executable(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// The first entry of a tool table that is found: a bare name on the search path, a name with a
// path when it names an executable file.
std::string FindTool(const std::vector<std::string>& table) {
  for (const auto& t : table) {
    if (t.find('/') == std::string::npos && t.find('\\') == std::string::npos) {
      if (std::string p = LookPath(t); !p.empty()) return p;
      continue;
    }
    if (Executable(t)) return t;
  }
  return {};
}

// Runs a program for its standard output (3 s, bounded by ctx).
Result<RunResult> Run(const Context& ctx, const std::vector<std::string>& argv) {
  RunOptions o;
  o.argv = argv;
  o.timeout = kCommandLimit;
  o.ctx = &ctx;
  o.maxOutput = kMaxOutput;
  return RunCommand(o);
}

const Json* Member(const Json& j, std::string_view key) { return j.is_object() ? FindFold(j, key) : nullptr; }

// A missing key and a value of another type both give the empty string, so callers can't tell them
// apart and needn't check.
std::string Text(const Json& j, std::string_view key) {
  const Json* v = Member(j, key);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

bool Flag(const Json& j, std::string_view key) {
  const Json* v = Member(j, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::vector<Addr> Addrs(const Json& j, std::string_view key) {
  std::vector<Addr> out;
  const Json* v = Member(j, key);
  if (!v || !v->is_array()) return out;
  for (const auto& x : *v)
    if (x.is_string())
      if (auto a = ParseAddr(x.get<std::string>())) out.push_back(*a);
  return out;
}

std::string TrimDot(std::string s) {
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s;
}

// Comparing the addresses last makes the order independent of the order in the JSON. It needs each
// peer's IPs sorted already, which parseStatus does before adding the peer.
bool PeerLess(const Peer& a, const Peer& b) {
  if (a.FQDN != b.FQDN) return a.FQDN < b.FQDN;
  if (a.Name != b.Name) return a.Name < b.Name;
  return std::lexicographical_compare(a.IPs.begin(), a.IPs.end(), b.IPs.begin(), b.IPs.end());
}

}  // namespace

std::vector<Iface> SystemIfaces() {
  std::vector<Iface> out;
  struct ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  // getifaddrs gives one entry per address, so entries are gathered by name. The map holds
  // positions, not pointers, because out may move its elements as it grows.
  std::map<std::string, size_t> at;
  for (auto* p = list; p; p = p->ifa_next) {
    if (!p->ifa_name) continue;
    std::string name = p->ifa_name;
    auto it = at.find(name);
    if (it == at.end()) {
      it = at.emplace(name, out.size()).first;
      Iface f;
      f.Name = name;
      out.push_back(std::move(f));
    }
    Iface& f = out[it->second];
    f.Up = f.Up || (p->ifa_flags & IFF_UP);
    f.Loopback = f.Loopback || (p->ifa_flags & IFF_LOOPBACK);
    // An interface without an address stays in the list with its flags.
    if (!p->ifa_addr) continue;
    Addr a;
    if (p->ifa_addr->sa_family == AF_INET) {
      std::memcpy(a.b.data(), &reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr, 4);
    } else if (p->ifa_addr->sa_family == AF_INET6) {
      a.v6 = true;
      std::memcpy(a.b.data(), &reinterpret_cast<sockaddr_in6*>(p->ifa_addr)->sin6_addr, 16);
      if (auto v4 = ParseAddr(a.Text())) a = *v4;  // an IPv4-mapped form counts as IPv4
    } else {
      continue;
    }
    f.Addrs.push_back(a);
  }
  ::freeifaddrs(list);
  return out;
}

// The first interface in list order that holds any of the addresses wins; without a match the name
// is empty.
std::string ifaceOf(const std::vector<Addr>& addrs, const std::vector<Iface>& list) {
  for (const auto& f : list)
    for (const auto& a : f.Addrs)
      if (std::find(addrs.begin(), addrs.end(), a) != addrs.end()) return f.Name;
  return {};
}

// Unreadable JSON gives an empty Tailscale. The state, own addresses and suffix are filled in any
// case, but peers are read only in the state "Running". A suffix inside CurrentTailnet takes
// precedence over the top-level one.
Tailscale parseStatus(std::string_view text) {
  Tailscale t;
  auto parsed = ParseJson(text);
  if (!parsed || !parsed->is_object()) return t;
  const Json& j = *parsed;
  t.State = Text(j, "BackendState");
  t.Self = Addrs(j, "TailscaleIPs");
  t.Suffix = Text(j, "MagicDNSSuffix");
  if (const Json* cur = Member(j, "CurrentTailnet"); cur && cur->is_object()) {
    t.Tailnet = Text(*cur, "Name");
    t.MagicDNS = Flag(*cur, "MagicDNSEnabled");
    if (std::string s = Text(*cur, "MagicDNSSuffix"); !s.empty()) t.Suffix = s;
  }
  t.Suffix = TrimDot(t.Suffix);
  if (t.State != "Running") return t;
  const Json* peers = Member(j, "Peer");
  if (!peers || !peers->is_object()) return t;
  for (const auto& [key, p] : peers->items()) {
    (void)key;
    if (!p.is_object()) continue;
    std::string dns = Text(p, "DNSName");
    // This comes before the HostName fallback, which would otherwise give such a node a name and
    // list it.
    if (Flag(p, "ShareeNode") && dns.empty()) continue;
    Peer peer;
    peer.FQDN = TrimDot(dns);
    // "box.example.ts.net." gives the FQDN "box.example.ts.net" and the name "box".
    peer.Name = peer.FQDN.substr(0, peer.FQDN.find('.'));
    if (peer.Name.empty()) peer.Name = AsciiLower(Text(p, "HostName"));
    // Set before the check below, so an exit node without addresses is still named although it
    // doesn't become a peer.
    if (Flag(p, "ExitNode")) t.ExitNode = peer.Name;
    peer.IPs = Addrs(p, "TailscaleIPs");
    if (peer.Name.empty() || peer.IPs.empty()) continue;
    std::sort(peer.IPs.begin(), peer.IPs.end());
    t.Peers.push_back(std::move(peer));
  }
  std::sort(t.Peers.begin(), t.Peers.end(), PeerLess);
  return t;
}

std::vector<std::pair<std::string, std::vector<std::string>>> resolvedLinks(std::string_view text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  size_t words = 0;
  bool current = false;
  // Needs a link in out already, since it appends to the last one. The word limit is shared by the
  // whole listing, not counted per link.
  auto add = [&](std::string_view rest) {
    for (auto& w : Fields(rest)) {
      if (words >= kMaxLinkWords) return;
      words++;
      out.back().second.emplace_back(w);
    }
  };
  for (std::string_view line : Lines(text)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
    // "Link <digits> (<name>):" and the words after it.
    if (line.starts_with("Link ")) {
      size_t i = 5, d = i;
      while (i < line.size() && line[i] >= '0' && line[i] <= '9') i++;
      if (i > d && line.substr(i).starts_with(" (")) {
        size_t open = i + 2;
        size_t close = line.find(')', open);
        if (close != std::string_view::npos && close > open && line.substr(close).starts_with("):")) {
          out.emplace_back(std::string(line.substr(open, close - open)), std::vector<std::string>{});
          current = true;
          add(line.substr(close + 2));
          continue;
        }
      }
    }
    if (current && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      add(line);
      continue;
    }
    current = false;
  }
  return out;
}

// Joins the two listings by link name and gives one Resolver per domain. A link without a usable
// server adds nothing. Routing domains, marked "~", are taken from each remaining link, while
// plain search domains count only where searchOn agrees: Detect passes isTunnel, so the search
// domain of an ordinary network card is left out.
std::vector<Resolver> parseResolved(std::string_view dns, std::string_view domain,
                                    const std::function<bool(std::string_view)>& dropServer,
                                    const std::function<bool(const std::string&)>& searchOn) {
  std::map<std::string, std::vector<std::string>> servers, domains;
  for (auto& [link, words] : resolvedLinks(dns)) {
    auto& v = servers[link];
    v.insert(v.end(), words.begin(), words.end());
  }
  for (auto& [link, words] : resolvedLinks(domain)) {
    auto& v = domains[link];
    v.insert(v.end(), words.begin(), words.end());
  }
  std::vector<Resolver> out;
  for (const auto& [link, words] : domains) {  // ascending by link name
    std::vector<std::string> usable;
    auto it = servers.find(link);
    if (it != servers.end()) {
      for (std::string s : it->second) {
        if (auto hash = s.find('#'); hash != std::string::npos) s.resize(hash);
        // Cuts the zone, so "fe80::1%eth0" becomes "fe80::1". With a bracket present the text
        // stays whole, as cutting there would also lose the "]" and a port.
        if (s.find('%') != std::string::npos && s.find(']') == std::string::npos) s.resize(s.find('%'));
        if (s.empty() || dropServer(s)) continue;
        usable.push_back(s);
      }
    }
    if (usable.empty()) continue;
    for (const auto& w : words) {
      bool routing = w.starts_with("~");
      std::string d = cleanDomain(routing ? std::string_view(w).substr(1) : std::string_view(w));
      // "local" belongs to multicast DNS and ".arpa" to reverse lookups, so neither becomes a
      // split DNS rule.
      if (d.empty() || d == "local" || d.ends_with(".arpa")) continue;
      if (!routing && !searchOn(link)) continue;
      out.push_back(Resolver{d, usable, link});
    }
  }
  // When two links claim a domain, the link whose name sorts first keeps it, because out follows
  // the map's order: tun0 wins over wg0.
  std::set<std::string> seen;
  std::vector<Resolver> deduped;
  for (auto& r : out)
    if (seen.insert(r.Domain).second) deduped.push_back(std::move(r));
  return deduped;
}

std::vector<std::string> parseResolvConf(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view line : Lines(text)) {
    auto f = Fields(line);
    if (f.size() >= 2 && f[0] == "nameserver") out.emplace_back(f[1]);
  }
  return out;
}

bool proxyDNS(std::string_view server) {
  static const Prefix fake = MustPrefix("198.18.0.0/15");
  auto a = ParseAddr(server);
  return a && fake.Contains(*a);
}

// Puts default routes first, those of the main table ahead of others, then by lower metric;
// applyRoutes relies on this when it takes the first fitting default as primary. The stable sort
// leaves the other routes in their given order.
std::vector<Route> fromSystem(const std::vector<netif::Route>& routes) {
  std::vector<const netif::Route*> sorted;
  for (const auto& r : routes) sorted.push_back(&r);
  std::stable_sort(sorted.begin(), sorted.end(), [](const netif::Route* a, const netif::Route* b) {
    if (a->Default != b->Default) return a->Default;
    if (!a->Default) return false;
    if (a->Main != b->Main) return a->Main;
    return a->Metric < b->Metric;
  });
  std::vector<Route> out;
  for (const auto* r : sorted) {
    Route x;
    x.Default = r->Default;
    x.Iface = r->Iface;
    if (!r->Default) {
      auto p = ParsePrefix(r->Prefix);
      if (!p) {
        // A host route may come without its length.
        if (auto a = ParseAddr(r->Prefix)) p = Prefix{*a, a->Bits()};
      }
      if (!p) continue;
      x.Net = p->Masked();
    }
    out.push_back(std::move(x));
  }
  return out;
}

bool isHalf(const Prefix& p) {
  if (p.addr.Multicast() || p.addr.Private()) return false;
  if (p.bits >= 1 && p.bits <= 7) return true;
  return !p.addr.v6 && p.bits == 8 && p.Masked().addr == ParseAddr("1.0.0.0").value();
}

bool worthRouting(const Prefix& p) {
  if (p.SingleHost()) return false;
  const Addr& a = p.addr;
  return !(a.LinkLocalUnicast() || a.Multicast() || a.Loopback() || a.LinkLocalMulticast());
}

// Comparing lengths first makes sure the whole prefix lies inside: a wider network can start
// within a mesh range and still reach beyond it.
bool inMesh(const Prefix& p) {
  for (auto r : kMeshRanges) {
    Prefix m = MustPrefix(r);
    if (p.bits >= m.bits && m.Contains(p.addr)) return true;
  }
  return false;
}

bool shadowed(const std::vector<Route>& routes, const std::string& tsIface) {
  if (tsIface.empty()) return false;
  const Route* win = nullptr;
  for (const auto& r : routes) {
    if (r.Default || !r.Net || r.Net->addr.v6 || r.Net->SingleHost() || !r.Net->Overlaps(Cgnat())) continue;
    if (!win || r.Net->bits > win->Net->bits || (r.Net->bits == win->Net->bits && r.Iface == tsIface)) win = &r;
  }
  return win && win->Iface != tsIface;
}

// Sorts the routes of tunnel interfaces into Tailscale subnets, VPNs and tunnels that take all
// traffic. It expects the order made by fromSystem and env.Tailscale.Iface already set; with that
// name empty, Tailscale's interface would be handled like any other VPN.
void applyRoutes(Env& env, const std::vector<Route>& routes, const std::function<bool(const std::string&)>& tunnel) {
  const std::string& ts = env.Tailscale.Iface;
  std::map<std::string, std::vector<Prefix>> lists;
  std::vector<std::string> order;
  std::set<std::string> defaults;
  std::map<std::string, bool> isTun;
  auto tun = [&](const std::string& name) {
    auto it = isTun.find(name);
    if (it == isTun.end()) it = isTun.emplace(name, tunnel(name)).first;
    return it->second;
  };
  for (const auto& r : routes) {
    if (!tun(r.Iface)) continue;
    if (r.Default || (r.Net && isHalf(*r.Net))) {
      // Tailscale may hold the default route as well, with an exit node in use, but isn't listed
      // among the default tunnels.
      if (r.Iface != ts) defaults.insert(r.Iface);
      continue;
    }
    if (!r.Net || !worthRouting(*r.Net)) continue;
    if (!lists.contains(r.Iface)) order.push_back(r.Iface);
    lists[r.Iface].push_back(*r.Net);
  }
  env.VPNs.clear();
  env.Tailscale.Subnets.clear();
  for (auto& [name, list] : lists) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    if (!ts.empty() && name == ts) {
      for (const auto& p : list)
        if (!inMesh(p)) env.Tailscale.Subnets.push_back(p);
      continue;
    }
    if (defaults.contains(name)) continue;
    env.VPNs.push_back(Tunnel{name, tunnelKind(name), list});
  }
  env.DefaultTunnels.assign(defaults.begin(), defaults.end());
  env.Tailscale.Shadowed = shadowed(routes, ts);
  env.PrimaryIface.clear();
  for (const auto& r : routes) {
    if (r.Default && !tun(r.Iface)) {
      env.PrimaryIface = r.Iface;
      break;
    }
  }
}

// Fills in for a status that named no interface. An address in the shared range isn't proof, since
// other VPNs can use it, so a resolver must also point to Tailscale's DNS address. A reported
// state other than "Running" is respected, and nothing changes.
void tailscaleByInterface(const std::string& tunnel, const std::vector<Resolver>& resolvers, Tailscale& ts) {
  if (tunnel.empty() || !(ts.State.empty() || ts.State == "Running")) return;
  bool magic = std::any_of(resolvers.begin(), resolvers.end(), [](const Resolver& r) {
    return std::find(r.Servers.begin(), r.Servers.end(), kTailscaleDNS) != r.Servers.end();
  });
  if (!magic) return;
  ts.Installed = true;
  ts.State = "Running";
  ts.Iface = tunnel;
  ts.MagicDNS = true;
}

bool opensApp(const std::string& tool) {
  if (tool.empty()) return false;
  std::error_code ec;
  // Resolves links, so a tool in a bin folder that links into an app bundle is recognised too. If
  // that fails, the path is judged as given.
  auto real = std::filesystem::canonical(tool, ec);
  std::string path = ec ? tool : real.string();
  return path.find(".app/") != std::string::npos;
}

Detector::Detector()
    : tailscaleTools{"tailscale",
                     "/usr/local/bin/tailscale",
                     "/opt/homebrew/bin/tailscale",
                     "/usr/bin/tailscale",
                     "/usr/sbin/tailscale",
                     "/Applications/Tailscale.app/Contents/MacOS/Tailscale"},
      resolvectlTools{"resolvectl", "/usr/bin/resolvectl", "/bin/resolvectl"} {}

std::string Detector::tailscaleBin() { return FindTool(tailscaleTools); }

// Output is parsed even after a failing exit code. Without any, Installed is set but State stays
// empty, which leaves tailscaleByInterface free to decide.
Tailscale Detector::detectTailscale(const Context& ctx, const std::string& tool, const std::vector<Iface>& list) {
  Tailscale t;
  if (tool.empty()) return t;
  auto r = Run(ctx, {tool, "status", "--json"});
  if (r && (r->Ok() || !r->out.empty())) {
    t = parseStatus(r->out);
    t.Installed = true;
    if (t.State == "Running") t.Iface = ifaceOf(t.Self, list);
    return t;
  }
  t.Installed = true;
  return t;
}

Env Detector::Detect(const Context& ctx, bool wantTailscale) {
  // Held while the programs run, up to 3 s each, so a second caller waits for the first.
  std::lock_guard lock(mu_);
  SteadyTime now = this->now ? this->now() : std::chrono::steady_clock::now();
  std::vector<Iface> list = ifaces ? ifaces() : SystemIfaces();

  // A tunnel with an address in the shared range hints that Tailscale is up, without running its
  // program.
  std::string tunnel;
  for (const auto& f : list) {
    if (!isTunnel(f.Name)) continue;
    if (std::any_of(f.Addrs.begin(), f.Addrs.end(), [](const Addr& a) { return Cgnat().Contains(a); })) {
      tunnel = f.Name;
      break;
    }
  }
  std::string tool = tailscaleBin();
  // With no such tunnel, a program inside an app bundle isn't run at all. Clearing tunnel_ makes a
  // tunnel that comes up later count as a change and ask it then.
  if (tunnel.empty() && opensApp(tool)) {
    ts_ = Tailscale{};
    ts_.Installed = !tool.empty();
    tunnel_.clear();
    at_ = now;
  } else {
    // Asks on the first call, when the tunnel changes, or when the caller wants Tailscale and the
    // answer is over 120 s old: one taken at 0 s serves at 60 s and is renewed at 121 s. A failed
    // answer is kept just as long. App bundle programs are exempt from the timed renewal.
    bool refresh = !at_ || tunnel != tunnel_ || (wantTailscale && !opensApp(tool) && now - *at_ > kTailscaleEvery);
    if (refresh) {
      ts_ = detectTailscale(ctx, tool, list);
      tunnel_ = tunnel;
      at_ = now;
    }
  }

  // The system's routes, split DNS and default DNS.
  std::vector<Route> rs = fromSystem(routes ? routes(ctx) : netif::Routes(ctx));
  std::vector<Resolver> resolvers;
  std::vector<std::string> defaultDNS;
  bool resolved = false;
  if (std::string rc = FindTool(resolvectlTools); !rc.empty()) {
    auto dns = Run(ctx, {rc, "dns"});
    auto domain = Run(ctx, {rc, "domain"});
    if (dns && dns->Ok() && domain && domain->Ok()) {
      resolved = true;
      resolvers = parseResolved(dns->out, domain->out, proxyDNS, isTunnel);
    }
  }
  // Under systemd-resolved this file usually names just the local stub, so it is read only when
  // resolvectl gave no usable answer.
  if (!resolved) {
    std::ifstream f(resolvConf, std::ios::binary);
    if (f) {
      std::string text(kMaxResolvConf, '\0');
      f.read(text.data(), static_cast<std::streamsize>(text.size()));
      text.resize(static_cast<size_t>(f.gcount()));
      defaultDNS = parseResolvConf(text);
    }
  }

  Env env;
  env.Tailscale = ts_;
  env.Resolvers = std::move(resolvers);
  env.DefaultDNS = std::move(defaultDNS);
  // Works on the copy in env, so the guess never enters ts_ and each call decides afresh from the
  // current resolvers.
  if (env.Tailscale.Iface.empty()) tailscaleByInterface(tunnel, env.Resolvers, env.Tailscale);
  applyRoutes(env, rs);
  return env;
}

}  // namespace zorel::devnet
