// Interface and routing facts of this Linux machine, read from sysfs, /proc and the ip
// program: which routes exist, which default route leads out without a tunnel, and what kind
// of device an interface is. Nothing here fails loudly: missing files and odd lines give
// empty results.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "netif/ipv4.h"

namespace zorel::netif {

struct Route {
  std::string Prefix;  // masked destination ("10.0.0.0/8", "fd00::/64"); empty for a default route
  bool Default = false;
  std::string Iface;
  std::string Gateway;  // empty for a directly attached route
  int Metric = 0;
  bool Main = true;
};

// All IPv4 then all IPv6 routes of all tables (ip route show table all).
std::vector<Route> Routes(const Context& ctx);
// ip's route listing.
std::vector<Route> ParseRoutes(std::string_view text);
// The content of /proc/net/route (IPv4 only).
std::vector<Route> parseProcRoute(std::string_view text);
// Eight hex digits of /proc/net/route in this machine's byte order.
std::optional<IPv4> hexAddr(std::string_view s);

// The preferred default route that does not go through a tunnel: interface and gateway.
std::pair<std::string, std::string> DefaultRoute();
std::pair<std::string, std::string> Default(const std::vector<Route>& routes,
                                            const std::function<bool(const std::string&)>& tunnel);

bool Tunnel(const std::string& iface);
bool tunnelIn(const std::string& sysClassNet, const std::string& iface);
bool physicalIn(const std::string& sysClassNet, const std::string& iface);
bool WiFi(const std::string& iface);
bool wifiIn(const std::string& sysClassNet, const std::string& iface);

// Runs ip with the arguments (3 s at most, and bounded by ctx): its standard output.
Result<std::string> IP(const Context& ctx, const std::vector<std::string>& args);
// The interface's IPv4 address has a limited lifetime, as DHCP clients set it.
bool Leased(const Context& ctx, const std::string& iface);

}  // namespace zorel::netif
