#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "netif/watch.h"
#include "testing/netns.h"

namespace zorel::netif {
namespace {

// In a namespace of its own nothing else moves: a quiet stretch reads as no change, and each
// kind of change the routes depend on reads as one, once.
TEST(NetWatch, SeesLinkAddressAndRouteChanges) {
  auto r = testing::InNetns([]() -> std::string {
    NetWatch w;
    if (!w.Changed()) return "the first call must report a change";
    if (w.Changed()) return "nothing moved, yet a change was reported";
    struct Step {
      const char* what;
      std::vector<std::string> argv;
    };
    const Step steps[] = {
        {"a new link", {"ip", "link", "add", "zw0", "type", "veth", "peer", "name", "zw1"}},
        {"a link going up", {"ip", "link", "set", "zw1", "up"}},
        {"its peer going up", {"ip", "link", "set", "zw0", "up"}},
        {"an address", {"ip", "addr", "add", "10.77.0.2/24", "dev", "zw0"}},
        {"a route", {"ip", "route", "add", "10.78.0.0/16", "via", "10.77.0.1"}},
        {"an IPv6 route", {"ip", "-6", "route", "add", "fd77::/64", "dev", "zw0"}},
    };
    for (const auto& s : steps) {
      if (testing::Sh(s.argv) != 0) return std::string("could not make ") + s.what;
      if (!w.Changed()) return std::string("missed ") + s.what;
      if (w.Changed()) return std::string("reported ") + s.what + " twice";
    }
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::netif
