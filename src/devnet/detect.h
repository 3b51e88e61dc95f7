// Developer-network detection: reads the machine's state (the Tailscale tool's status,
// systemd-resolved's split DNS or /etc/resolv.conf, the routes of the ip tool and the
// interfaces with their addresses) into one Env. Read-only and never failing: whatever cannot
// be read is absent from the result. Every program runs from an argument vector with a
// 3-second limit, and its output is read with a size cap.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "devnet/env.h"
#include "netif/routes.h"

namespace zorel::devnet {

// One system interface with its addresses, in the order the system lists them.
struct Iface {
  std::string Name;
  bool Up = false;
  bool Loopback = false;
  std::vector<Addr> Addrs;
};

// The system's interfaces (getifaddrs); empty when they cannot be listed.
std::vector<Iface> SystemIfaces();

// One route as detection uses it.
struct Route {
  std::optional<Prefix> Net;  // none for a default route
  bool Default = false;
  std::string Iface;
};

// The Tailscale facts from the tool's `status --json` output; empty facts when it does not
// parse.
Tailscale parseStatus(std::string_view json);
// For each link of one resolvectl listing, the words given for it.
std::vector<std::pair<std::string, std::vector<std::string>>> resolvedLinks(std::string_view text);
// Split-DNS resolvers from resolvectl's "dns" and "domain" listings. dropServer tells a server
// that must not count (the proxy's own DNS); searchOn tells a link whose search domains count.
std::vector<Resolver> parseResolved(std::string_view dns, std::string_view domain,
                                    const std::function<bool(std::string_view)>& dropServer,
                                    const std::function<bool(const std::string&)>& searchOn);
// The nameserver entries of a resolv.conf text.
std::vector<std::string> parseResolvConf(std::string_view text);
// A DNS server inside 198.18.0.0/15: the proxy's own.
bool proxyDNS(std::string_view server);
// Routes sorted for detection: default routes first (main table first, then lower metric).
std::vector<Route> fromSystem(const std::vector<netif::Route>& routes);
// Fills VPNs, Tailscale's Subnets and Shadowed, DefaultTunnels and PrimaryIface from the routes.
void applyRoutes(Env& env, const std::vector<Route>& routes,
                 const std::function<bool(const std::string&)>& tunnel = isTunnel);
bool isHalf(const Prefix& p);
bool worthRouting(const Prefix& p);
bool inMesh(const Prefix& p);
bool shadowed(const std::vector<Route>& routes, const std::string& tsIface);
// A running Tailscale recognised from its tunnel and a resolver listing only its DNS server.
void tailscaleByInterface(const std::string& tunnel, const std::vector<Resolver>& resolvers, Tailscale& ts);
// Whether the tool lives in an application bundle (never run without a Tailscale tunnel).
bool opensApp(const std::string& tool);

class Detector {
 public:
  Detector();
  // Detects the environment; wantTailscale lets the cached Tailscale status be refreshed every
  // 120 seconds. ctx bounds every command.
  Env Detect(const Context& ctx, bool wantTailscale);

  // Where the programs and files are looked for, and what lists the system's state. Tests
  // replace these before the first detection.
  std::vector<std::string> tailscaleTools;
  std::vector<std::string> resolvectlTools;
  std::string resolvConf = "/etc/resolv.conf";
  std::function<std::vector<Iface>()> ifaces;                      // empty: SystemIfaces
  std::function<std::vector<netif::Route>(const Context&)> routes;  // empty: netif::Routes
  std::function<SteadyTime()> now;                                 // empty: the steady clock

 private:
  std::string tailscaleBin();
  Tailscale detectTailscale(const Context& ctx, const std::string& tool, const std::vector<Iface>& list);

  std::mutex mu_;
  Tailscale ts_;
  std::string tunnel_;
  std::optional<SteadyTime> at_;
};

// The name of an interface that holds one of the addresses; empty when none does.
std::string ifaceOf(const std::vector<Addr>& addrs, const std::vector<Iface>& list);

}  // namespace zorel::devnet
