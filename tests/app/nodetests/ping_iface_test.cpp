// The interface pings leave by while TUN is on, on a machine whose tunnels carry default routes
// too: the choice is netif's, made in a network namespace the test builds.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "app/node_tests.h"
#include "netif/routes.h"
#include "testing/netns.h"

namespace zorel::app {
namespace {

using testing::Sh;

TEST(PingInterface, IsTheDefaultRouteAroundEveryTunnel) {
  auto r = testing::InNetns([]() -> std::string {
    // sysfs of this namespace, so that its devices' kinds can be read.
    if (::mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) return std::string("mount sysfs: ") + std::strerror(errno);
    auto ip = [](std::vector<std::string> args) {
      args.insert(args.begin(), "ip");
      return Sh(args) == 0;
    };
    // A TUN device whose name says nothing of it, with the cheapest default route, and the
    // plain link out.
    if (!ip({"tuntap", "add", "vpn0", "mode", "tun"}) || !ip({"link", "set", "vpn0", "up"}) ||
        !ip({"addr", "add", "10.8.0.2/24", "dev", "vpn0"}) || !ip({"route", "add", "default", "dev", "vpn0", "metric", "5"}))
      return "could not make the tunnel";
    if (!ip({"link", "add", "eth7", "type", "veth", "peer", "name", "eth8"}) || !ip({"link", "set", "eth7", "up"}) ||
        !ip({"link", "set", "eth8", "up"}) || !ip({"addr", "add", "192.168.7.2/24", "dev", "eth7"}) ||
        !ip({"route", "add", "default", "via", "192.168.7.1", "dev", "eth7", "metric", "100"}))
      return "could not make the link out";
    std::string got = pingInterface();
    if (got != netif::DefaultRoute().first) return "pings leave by " + got + ", netif chose " + netif::DefaultRoute().first;
    if (got != "eth7") return "pings leave by \"" + got + "\", not by eth7";
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::app
