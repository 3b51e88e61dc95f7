#include "ping/resolve.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/process.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::ping {
namespace {

using namespace std::chrono_literals;

TEST(Resolve, LiteralsComeBackUnchanged) {
  for (const char* a : {"192.0.2.9", "2001:db8::1"}) {
    auto r = ResolveIPv4(Context::Background(), a, 1s);
    ASSERT_TRUE(r) << a;
    EXPECT_EQ(*r, a);
  }
}

// The system resolver against dnsmasq on the namespace's loopback: a name that resolves, one
// that does not exist, and one whose server never answers, which is not "does not exist".
TEST(Resolve, ThroughALocalDNSServer) {
  std::string dnsmasq = LookPath("dnsmasq");
  if (dnsmasq.empty() && ::access("/usr/sbin/dnsmasq", X_OK) == 0) dnsmasq = "/usr/sbin/dnsmasq";
  if (dnsmasq.empty()) {
    if (testing::OnCI()) FAIL() << "dnsmasq is not installed";
    GTEST_SKIP() << "dnsmasq is not installed";
  }
  testing::TempDir tmp;
  auto r = testing::InNetns([&]() -> std::string {
    // A server for slow.test that reads nothing and answers nothing.
    int silent = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(5399);
    a.sin_addr.s_addr = htonl(0x7f000001);
    if (::bind(silent, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return "bind the silent server";
    // No group change (empty --group): a run without root has its user namespace's groups
    // locked, and dnsmasq gives up when it cannot change its group.
    testing::Start({dnsmasq, "--keep-in-foreground", "--no-resolv", "--no-hosts", "--user=root", "--group=",
                    "--listen-address=127.0.0.1", "--bind-interfaces", "--port=53", "--pid-file=",
                    "--address=/good.test/10.1.2.3", "--address=/gone.test/", "--server=/slow.test/127.0.0.1#5399"});
    std::string conf = tmp / "resolv.conf";
    if (!testing::Put(conf, "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n")) return "write resolv.conf";
    if (::mount(conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) return "bind resolv.conf";
    // Wait for the server.
    Result<std::string> good = Fail("not asked");
    for (int i = 0; i < 100; i++) {
      good = ResolveIPv4(Context::Background(), "good.test", 3s);
      if (good) break;
      std::this_thread::sleep_for(20ms);
    }
    if (!good) return "good.test: " + good.error().message();
    if (*good != "10.1.2.3") return "good.test gave " + *good;
    auto gone = ResolveIPv4(Context::Background(), "gone.test", 3s);
    if (gone) return "gone.test resolved";
    if (!gone.error().Is(kNoSuchName)) return "gone.test: " + gone.error().message() + " (" + gone.error().kind() + ")";
    auto slow = ResolveIPv4(Context::Background(), "slow.test", 3s);
    if (slow) return "slow.test resolved";
    if (slow.error().Is(kNoSuchName)) return "slow.test counted as a missing name";
    auto cut = ResolveIPv4(Context::Background(), "slow.test", 200ms);
    if (cut || cut.error().Is(kNoSuchName)) return "a cut-off lookup counted as an answer";
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::ping
