/*
 * Checks the routing helpers on fixed input: text in the form of `ip route` and /proc/net/route,
 * hand-built route lists, a fake sysfs tree and IPv4 strings. Nothing here reads the machine's own
 * routes or interfaces, so results don't depend on the host. Routes are compared by index, so a
 * parser that kept or dropped a different line would shift the later expectations too.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "netif/routes.h"
#include "testing/testing.h"

namespace zorel::netif {
namespace {

TEST(ParseRoutes, LinesOfIp) {
  auto r = ParseRoutes(
      "default via 192.168.1.1 dev wlan0 proto dhcp src 192.168.1.23 metric 600\n"
      "unicast 10.0.0.0/8 dev eth0 table 100\n"
      "10.1.2.3 dev tun0 scope link\n"
      "0.0.0.0/0 dev wg0\n"
      "blackhole 10.0.0.0/8\n"
      "10.9.0.0/16 via 10.0.0.1\n"
      "192.168.1.0/24 dev eth0 proto kernel linkdown scope link metric 5\n"
      "10.20.30.40/8 dev eth1 metric\n"
      "fe80::1%eth0/64 dev eth0 metric 256\n");
  // Nine lines give seven routes: the blackhole line and the one without a dev yield none, so r[4]
  // comes from the seventh line.
  ASSERT_EQ(r.size(), 7u);
  EXPECT_TRUE(r[0].Default);
  EXPECT_EQ(r[0].Iface, "wlan0");
  EXPECT_EQ(r[0].Gateway, "192.168.1.1");
  EXPECT_EQ(r[0].Metric, 600);
  EXPECT_TRUE(r[0].Main);
  EXPECT_EQ(r[1].Prefix, "10.0.0.0/8");
  EXPECT_FALSE(r[1].Main);
  EXPECT_EQ(r[2].Prefix, "10.1.2.3/32");
  EXPECT_TRUE(r[3].Default);
  EXPECT_EQ(r[3].Prefix, "");
  EXPECT_EQ(r[4].Iface, "eth0");
  EXPECT_EQ(r[4].Metric, 5) << "pairs go on after the linkdown flag";
  EXPECT_EQ(r[5].Prefix, "10.0.0.0/8") << "host bits cleared; a key without a value is not read";
  EXPECT_EQ(r[5].Metric, 0);
  EXPECT_EQ(r[6].Prefix, "fe80::/64");
}

TEST(ParseProcRoute, FlagsGatewayAndMask) {
  std::string head = "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\tMTU\tWindow\tIRTT\n";
  // One literal appended to the head (GCC 12 misreads a chain of `+` on strings at -O2).
  head += "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
          "eth1\t00000000\t0101A8C0\t0001\t0\t0\t100\t00000000\t0\t0\t0\n"
          "eth2\t00000000\t0101A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n"
          "eth0\t0001A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
          "eth0\tZZ01A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n";
  // Addresses are hex with the bytes reversed: 0101A8C0 reads from the end as C0.A8.01.01, or
  // 192.168.1.1. Flag 1 means up and 2 means gateway, so eth1 (0001) keeps its route but loses the
  // gateway, eth2 (0002) is dropped, and so is the row with ZZ.
  auto r = parseProcRoute(head);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].Default);
  EXPECT_EQ(r[0].Gateway, "192.168.1.1");
  EXPECT_EQ(r[0].Metric, 100);
  EXPECT_TRUE(r[1].Default);
  EXPECT_EQ(r[1].Gateway, "");
  EXPECT_EQ(r[2].Prefix, "192.168.1.0/24");
  EXPECT_EQ(hexAddr("0101A8C0"), ParseIPv4("192.168.1.1"));
  EXPECT_FALSE(hexAddr("0101A8C"));
}

TEST(Default, LowestMetricAndNoTunnel) {
  std::vector<Route> rs = {{.Default = true, .Iface = "tun0", .Metric = 1},
                           {.Default = true, .Iface = "wlan0", .Gateway = "b", .Metric = 600},
                           {.Default = true, .Iface = "eth0", .Gateway = "a", .Metric = 100},
                           {.Default = true, .Iface = "eth9", .Metric = 0, .Main = false}};
  // eth9 has the lowest metric but is not in the main table, and tun0 is ruled out by the
  // callback, so eth0 wins with 100 against 600.
  auto [iface, gw] = Default(rs, [](const std::string& n) { return n == "tun0"; });
  EXPECT_EQ(iface, "eth0");
  EXPECT_EQ(gw, "a");
  EXPECT_EQ(Default({}, [](const std::string&) { return false; }).first, "");
}

TEST(Interfaces, KindsFromSysfs) {
  testing::TempDir d;
  std::string dir = d.path();
  testing::WriteFile(dir + "/tun0/tun_flags", "0x1001\n");
  testing::WriteFile(dir + "/wg0/type", "65534\n");
  testing::WriteFile(dir + "/eth0/type", "1\n");
  // The empty x files only bring the directories device and phy80211 into being.
  testing::WriteFile(dir + "/eth0/device/x", "");
  testing::WriteFile(dir + "/wlan0/device/x", "");
  testing::WriteFile(dir + "/wlan0/phy80211/x", "");
  EXPECT_TRUE(tunnelIn(dir, "tun0"));
  EXPECT_TRUE(tunnelIn(dir, "wg0"));
  EXPECT_FALSE(tunnelIn(dir, "eth0"));
  EXPECT_TRUE(physicalIn(dir, "eth0"));
  EXPECT_FALSE(physicalIn(dir, "tun0"));
  EXPECT_TRUE(wifiIn(dir, "wlan0"));
  EXPECT_FALSE(wifiIn(dir, "eth0"));
  // Names become part of a path, so an empty one or one with a slash could point outside an
  // interface's own directory.
  for (std::string bad : {"", "../eth0", "a/b"}) {
    EXPECT_FALSE(tunnelIn(dir, bad));
    EXPECT_FALSE(physicalIn(dir, bad));
    EXPECT_FALSE(wifiIn(dir, bad));
  }
}

TEST(IPv4, ParseAndPrefix) {
  EXPECT_EQ(ParseIPv4("192.168.1.1"), 0xc0a80101u);
  for (std::string bad : {"192.168.1", "192.168.1.256", "01.2.3.4", "1.2.3.4 ", "a.b.c.d", "1..2.3"})
    EXPECT_FALSE(ParseIPv4(bad)) << bad;
  EXPECT_EQ(ParseIPv4Mapped("::ffff:10.0.0.1"), 0x0a000001u);
  auto p = ParsePrefix("192.168.1.77/24");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->Masked().String(), "192.168.1.0/24");
  EXPECT_EQ(IPv4String(p->Broadcast()), "192.168.1.255");
  EXPECT_TRUE(PrivateIPv4(*ParseIPv4("172.31.0.1")));
  EXPECT_FALSE(PrivateIPv4(*ParseIPv4("172.32.0.1")));
  EXPECT_FALSE(PrivateIPv4(*ParseIPv4("100.64.0.1")));
}

}  // namespace
}  // namespace zorel::netif
