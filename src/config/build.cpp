/*
 * Turns one Input into the core's YAML text by filling a single map, top, and emitting it at the
 * end. build takes a filled copy of the options and writes the plain settings, then the hosts,
 * overlay proxies and proxy providers. Routing comes next, from the imported configuration or from
 * the route groups, and the imported kind adds to top and to the list of provider names. Groups,
 * listeners, TUN and DNS follow, because the entry and probe groups need that finished list. A
 * payload that cannot be parsed or a routing error ends the build with an error, not a partial
 * configuration.
 */
#include "config/build.h"

#include "base/net.h"
#include "provider/nodes.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "config/dns.h"
#include "config/imported_build.h"
#include "config/patterns.h"
#include "config/routing.h"
#include "config/yaml_writer.h"

namespace zorel::config {

const std::string_view kInfoPattern = provider::kInfoPattern;

std::string WildcardListen() { return WildcardListenAddress(); }

namespace {

const std::vector<std::string>& items(const core::StringList& l) { return core::Items(l); }

// Gives fixed addresses to the resolvers that the DNS options name by host, so that reaching them
// needs no lookup first. For the same name a later write replaces an earlier one: the built-in
// table, then the overlay's hosts, then the user's own lines.
Node hostsTable(const Input& in, const core::Options& o) {
  std::vector<std::string> servers;
  auto add = [&](const std::vector<std::string>& list) { servers.insert(servers.end(), list.begin(), list.end()); };
  add(items(o.Nameservers));
  add(items(o.Fallback));
  add(items(o.ProxyNameservers));
  add(items(o.DirectNameservers));
  // dnsSection can fall back to the default nameservers when the user has none, so their hosts are
  // covered too.
  if (items(o.Nameservers).empty()) add(items(core::DefaultOptions().Nameservers));
  for (const auto& [pattern, list] : dnsPolicy(items(o.NameserverPolicy), in.Overlay.Policy)) add(list);
  for (const auto& [pattern, list] : dnsPolicy(items(o.ProxyNameserverPolicy), {})) add(list);

  Node hosts = Node::MakeMap();
  const auto& table = core::resolverAddrs();
  for (const auto& s : servers) {
    std::string host = core::nameserverHost(s);
    if (host.empty()) continue;
    auto it = table.find(host);
    if (it == table.end()) continue;
    hosts[host] = Node(std::vector<std::string>{it->second.first, it->second.second});
  }
  for (const auto& [name, addrs] : in.Overlay.Hosts) hosts[name] = Node(addrs);
  for (const auto& line : items(o.Hosts)) {
    auto pair = core::Pair(line);
    if (pair.ok) hosts[pair.key] = pair.value;
  }
  return hosts;
}

// An outbound with Tsnet becomes a tailscale proxy; one without it becomes a direct connection
// bound to its Iface.
Node overlayProxies(const Overlay& ov) {
  Node list = Node::MakeSeq();
  for (const auto& ob : ov.Outbounds) {
    Node p = Node::MakeMap();
    p["name"] = ob.Name;
    if (ob.Tsnet) {
      p["type"] = "tailscale";
      p["state-dir"] = ob.Tsnet->StateDir.empty() ? std::string("tailscale") : ob.Tsnet->StateDir;
      p["udp"] = true;
      if (!ob.Tsnet->Hostname.empty()) p["hostname"] = ob.Tsnet->Hostname;
      if (!ob.Tsnet->AuthKey.empty()) p["auth-key"] = ob.Tsnet->AuthKey;
      if (!ob.Tsnet->ControlURL.empty()) p["control-url"] = ob.Tsnet->ControlURL;
    } else {
      p["type"] = "direct";
      p["interface-name"] = ob.Iface;
    }
    list.Push(std::move(p));
  }
  return list;
}

Node sniffer(const Input& in, const core::Options& o) {
  Node s = Node::MakeMap();
  s["enable"] = true;
  s["override-destination"] = o.SniffOverride;
  s["force-dns-mapping"] = o.SniffForceDNSMapping;
  s["parse-pure-ip"] = o.SniffParsePureIP;
  Node kinds = Node::MakeMap();
  kinds["HTTP"]["ports"] = Node(items(o.SniffHTTP));
  kinds["TLS"]["ports"] = Node(items(o.SniffTLS));
  kinds["QUIC"]["ports"] = Node(items(o.SniffQUIC));
  s["sniff"] = std::move(kinds);
  s["skip-domain"] = Node(items(o.SniffSkip));
  if (!in.Overlay.SniffSkip.empty()) s["skip-dst-address"] = Node(in.Overlay.SniffSkip);
  return s;
}

// Describes one provider for the core, read from ref.Path or, when ref.Payload is set, written out
// inline. Parsing a payload record can throw, and build catches that.
Node proxyProvider(const ProviderRef& ref, const Input& in, const core::Options& o) {
  Node p = Node::MakeMap();
  p["type"] = "file";
  p["path"] = ref.Path;
  Node health = Node::MakeMap();
  health["enable"] = true;
  health["url"] = in.TestURL;
  health["interval"] = o.HealthInterval;
  health["lazy"] = true;
  if (auto e = Expected(in.TestURL); !e.empty()) health["expected-status"] = e;
  p["health-check"] = std::move(health);
  Node override = Node::MakeMap();
  // The provider's ID in the suffix keeps equal node names from two providers apart.
  override["additional-suffix"] = std::string(kNodeMark) + ref.ID;
  if (!ref.Via.empty()) override["dialer-proxy"] = ref.Via;
  p["override"] = std::move(override);
  std::string exclude(kInfoPattern);
  // A backtick separates patterns within one filter, so a node matching either of them is left
  // out.
  if (!ref.Hidden.empty()) exclude += "`" + hiddenPattern(ref.Hidden);
  p["exclude-filter"] = exclude;
  if (!ref.Only.empty()) p["filter"] = exactly(ref.Only);
  if (ref.Payload) {
    // An inline provider carries its nodes in payload, so the path and type set above have to give
    // way.
    p.Erase("path");
    p["type"] = "inline";
    Node payload = Node::MakeSeq();
    for (const auto& rec : *ref.Payload) payload.Push(Node::FromYaml(rec));
    p["payload"] = std::move(payload);
  }
  return p;
}

// Builds the hidden group for one entry, narrowing its provider to the wanted nodes by name. A
// Fastest entry lets a latency test choose among all its nodes; any other entry uses only the
// first, so Nodes {a, b} gives a filter for a alone.
Node entryGroup(const Entry& e, const Input& in, const core::Options& o,
                const std::vector<std::string>& providerNames) {
  Node g = Node::MakeMap();
  g["name"] = EntryGroupName(e.ID);
  g["hidden"] = true;
  g["use"] = Node(std::vector<std::string>{ProviderName(e.Provider)});
  g["empty-fallback"] = "REJECT";
  std::vector<std::string> members;
  members.reserve(e.Nodes.size());
  // An entry provider missing from the configuration offers no node (naming it would make
  // the core refuse the whole configuration).
  bool present = std::find(providerNames.begin(), providerNames.end(), ProviderName(e.Provider)) != providerNames.end();
  if (present)
    for (const auto& n : e.Nodes) members.push_back(CoreNodeName(n, e.Provider));
  if (members.empty()) {
    // With no members there is no name to filter by, and using the provider unfiltered would offer
    // all its nodes, so the group rejects traffic instead.
    g["type"] = "select";
    g["proxies"] = Node(std::vector<std::string>{"REJECT"});
    g.Erase("use");
    g.Erase("empty-fallback");
  } else if (e.Fastest) {
    g["type"] = "url-test";
    g["filter"] = exactly(members);
    g["url"] = in.TestURL;
    g["interval"] = o.URLTestInterval;
    g["lazy"] = true;
    g["tolerance"] = o.URLTestTolerance;
    if (auto x = Expected(in.TestURL); !x.empty()) g["expected-status"] = x;
  } else {
    g["type"] = "select";
    g["filter"] = exactly({members.front()});
  }
  return g;
}

Node tunSection(const Input& in, const core::Options& o) {
  Node t = Node::MakeMap();
  t["enable"] = true;
  t["stack"] = o.TunStack;
  t["auto-route"] = true;
  t["auto-detect-interface"] = o.AutoDetectInterface;
  t["strict-route"] = o.StrictRoute;
  t["dns-hijack"] = Node(items(o.DNSHijack));
  t["mtu"] = o.TunMTU;
  t["endpoint-independent-nat"] = o.EndpointIndependentNAT;
  if (!o.TunDevice.empty()) t["device"] = o.TunDevice;
  if (!in.Overlay.TunExclude.empty()) t["route-exclude-address"] = Node(in.Overlay.TunExclude);
  return t;
}

Result<std::string> build(const Input& in) {
  // Fill changes the options, so it works on a clone and the Input stays as it was.
  core::Options o = in.Options.Clone();
  o.Fill();

  const bool anyLocked = in.anyLocked();
  const bool ipv6On = core::Enabled(o.IPv6, in.IPv6Usable);
  // With TUN on and a route locked, the core's own IPv6 switch is on even when ipv6On is false. In
  // that case top says ipv6 true while the dns section, which is passed ipv6On, still says false.
  const bool topIPv6 = ipv6On || (in.TunOn && anyLocked);
  std::string mode = in.Mode;
  // The core follows the rule list only in rule mode, so overlay rules and locks force that mode.
  // in.Mode keeps the requested one for the routing step: with overlay rules and an imported
  // configuration, "global" is written as mode "rule" with a final MATCH,GLOBAL.
  if (!in.Overlay.Rules.empty() || anyLocked) mode = "rule";

  Node top = Node::MakeMap();
  top["mixed-port"] = in.MixedPort;
  top["allow-lan"] = in.AllowLan;
  top["mode"] = mode;
  top["log-level"] = in.LogLevel;
  top["ipv6"] = topIPv6;
  top["unified-delay"] = o.UnifiedDelay;
  top["tcp-concurrent"] = o.TCPConcurrent;
  top["find-process-mode"] = o.FindProcess;
  top["keep-alive-interval"] = o.KeepAliveInterval;
  top["disable-keep-alive"] = o.DisableKeepAlive;
  top["profile"]["store-selected"] = true;
  top["geodata-mode"] = true;
  top["geodata-loader"] = "memconservative";
  top["geo-auto-update"] = o.GeoAutoUpdate;
  top["geo-update-interval"] = o.GeoUpdateInterval;
  Node geox = Node::MakeMap();
  geox["geoip"] = o.GeoIPURL;
  geox["geosite"] = o.GeoSiteURL;
  geox["mmdb"] = o.MMDBURL;
  top["geox-url"] = std::move(geox);
  // Zero means the port is off, and its key is left out.
  if (o.HTTPPort > 0) top["port"] = o.HTTPPort;
  if (o.SocksPort > 0) top["socks-port"] = o.SocksPort;
  if (in.AllowLan) top["lan-allowed-ips"] = Node(items(o.LanAllowedIPs));
  if (!items(o.Authentication).empty()) {
    top["authentication"] = Node(items(o.Authentication));
    // Programs on this machine connect from loopback and are not asked for a password.
    top["skip-auth-prefixes"] = Node(std::vector<std::string>{"127.0.0.1/8", "::1/128"});
  }
  if (!o.Interface.empty()) top["interface-name"] = o.Interface;
  if (!o.Fingerprint.empty()) top["global-client-fingerprint"] = o.Fingerprint;

  bool haveController = false;
  for (const auto& [key, value] : in.ControllerFields) {
    if (value.empty()) continue;
    top[key] = value;
    if (key == "external-controller") haveController = true;
  }
  // The options' controller is used only when the input supplied no address, so its secret is not
  // paired with some other controller's address.
  if (!haveController && !o.ExtController.empty()) {
    top["external-controller"] = o.ExtController;
    top["secret"] = o.ExtSecret;
  }

  Node hosts = hostsTable(in, o);
  if (!hosts.empty()) top["hosts"] = std::move(hosts);

  Node proxies = overlayProxies(in.Overlay);
  if (!proxies.empty()) top["proxies"] = std::move(proxies);

  if (o.Sniff) top["sniffer"] = sniffer(in, o);

  std::vector<std::string> providerNames;
  if (!in.ProviderRefs.empty()) {
    Node providers = Node::MakeMap();
    try {
      for (const auto& ref : in.ProviderRefs) {
        providers[ProviderName(ref.ID)] = proxyProvider(ref, in, o);
        providerNames.push_back(ProviderName(ref.ID));
      }
    } catch (const std::exception& e) {
      return Fail(std::string("yaml: ") + e.what());
    }
    top["proxy-providers"] = std::move(providers);
  }

  // Gives a route group its sources. providerNames is held by reference, so the list is read as it
  // stands at the time of the call. With no providers and no members the group gets DIRECT,
  // because the core refuses a group that has no source.
  MemberCompletion complete = [&providerNames](Node& g, const std::vector<std::string>& members) {
    if (!providerNames.empty()) g["use"] = Node(providerNames);
    if (!members.empty()) g["proxies"] = Node(members);
    else if (providerNames.empty()) g["proxies"] = Node(std::vector<std::string>{"DIRECT"});
  };
  // This has to come after the proxies and providers above, since importedRouting appends to both
  // and checks its provider names against those already written.
  auto routing = in.Imported ? importedRouting(top, providerNames, in, o)
                             : templateRouting(top, providerNames, complete, in, o);
  if (!routing) return std::unexpected(routing.error());

  Node groups = Node::MakeSeq();
  for (auto& g : routing->groups) groups.Push(std::move(g));
  for (const auto& e : in.Entries) groups.Push(entryGroup(e, in, o, providerNames));
  // The probe group offers every provider's nodes plus DIRECT. Its listener below stays on
  // loopback whatever AllowLan says, and sends what arrives on ProbePort through the group's
  // current choice.
  Node probe = Node::MakeMap();
  probe["name"] = kProbeGroup;
  probe["type"] = "select";
  if (!providerNames.empty()) probe["use"] = Node(providerNames);
  probe["proxies"] = Node(std::vector<std::string>{"DIRECT"});
  groups.Push(std::move(probe));
  top["proxy-groups"] = std::move(groups);
  top["rules"] = Node(routing->rules);

  Node listeners = Node::MakeSeq();
  Node probeListener = Node::MakeMap();
  probeListener["name"] = kProbeListener;
  probeListener["type"] = "mixed";
  probeListener["listen"] = "127.0.0.1";
  probeListener["port"] = in.ProbePort;
  probeListener["proxy"] = kProbeGroup;
  listeners.Push(std::move(probeListener));
  if (o.ExtraPorts) {
    for (const auto& ep : *o.ExtraPorts) {
      Exit e;
      if (in.Imported) e = {ep.Route, importedGroup(in, ep.Route)};
      else e = exitOf(in.RouteGroups, ep.Route, false);
      // A port whose route or imported group cannot be found is dropped, since its listener would
      // name a proxy the core does not know.
      if (!e.found) continue;
      Node l = Node::MakeMap();
      l["name"] = PortListenerName(ep.Port);
      l["type"] = "mixed";
      // Leaving loopback takes both the port's own flag and AllowLan: with Lan true and AllowLan
      // false the port still listens on 127.0.0.1.
      l["listen"] = (ep.Lan && in.AllowLan) ? WildcardListen() : std::string("127.0.0.1");
      l["port"] = ep.Port;
      l["proxy"] = e.target;
      l["udp"] = true;
      listeners.Push(std::move(l));
    }
  }
  top["listeners"] = std::move(listeners);

  if (in.TunOn) top["tun"] = tunSection(in, o);
  top["dns"] = dnsSection(in, o, ipv6On);

  return EmitYaml(top);
}

}  // namespace

Result<std::string> BuildConfig(Input in) { return build(in); }

}  // namespace zorel::config
