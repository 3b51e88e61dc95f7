#include "ping/ping.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/format.h"
#include "testing/testing.h"
#include "testing/netns.h"

namespace zorel::ping {
namespace {

using namespace std::chrono_literals;

TEST(Ping, ParseTime) {
  struct Case {
    const char* out;
    int64_t ms;
  };
  const Case cases[] = {
      {"64 bytes from 192.0.2.7: icmp_seq=1 ttl=57 time=12.3 ms\n", 13},
      {"64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms", 1},
      {"time=7 ms", 7},
      {"time<1 ms", 1},
      {"time=12,5 ms", 13},
  };
  for (const auto& c : cases) {
    auto got = parseTime(c.out);
    ASSERT_TRUE(got) << c.out;
    EXPECT_EQ(*got, c.ms) << c.out;
  }
  auto none = parseTime("PING 192.0.2.7 56(84) bytes of data.\n1 packets transmitted, 0 received");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "ping: no reply");
}

TEST(Ping, Args) {
  EXPECT_EQ(pingArgs("192.0.2.1", "", 500ms), (std::vector<std::string>{"-n", "-c", "1", "-W", "1", "192.0.2.1"}));
  EXPECT_EQ(pingArgs("192.0.2.1", "eth0", 3s),
            (std::vector<std::string>{"-n", "-c", "1", "-W", "3", "-I", "eth0", "192.0.2.1"}));
}

TEST(Ping, OnlyIPv4) {
  for (const char* a : {"2001:db8::1", "::1", "example.com", ""}) {
    auto r = ICMP(Context::Background(), a, "", 1s);
    ASSERT_FALSE(r) << a;
    EXPECT_EQ(r.error().message(), "ping: not an IPv4 address") << a;
  }
}

// Real echoes over a ping socket inside a namespace the test makes: to loopback, to an
// address of the namespace, and to one that has no route; then with ping sockets denied and
// no ping program, a clear refusal.
TEST(Ping, EchoesInANamespace) {
  // A stand-in for the system's ping, to see when the echo is left to it.
  testing::TempDir tmp;
  std::string fake = tmp / "ping";
  testing::WriteFile(fake, "#!/bin/sh\necho '64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=7.0 ms'\n");
  ASSERT_EQ(::chmod(fake.c_str(), 0755), 0);
  auto r = testing::InNetns([&]() -> std::string {
    if (testing::Sh({"ip", "addr", "add", "10.77.0.1/32", "dev", "lo"}) != 0) return "ip addr add failed";
    // Only this process's own group: in the user namespace of a run without root that is the
    // one group mapped, and the kernel refuses a range holding groups the namespace lacks.
    std::string group = std::to_string(::getgid());
    if (!testing::Put("/proc/sys/net/ipv4/ping_group_range", group + " " + group)) return "cannot open ping sockets";
    Options noProgram;
    noProgram.sockets = true;
    noProgram.programs = {};
    for (const char* a : {"127.0.0.1", "10.77.0.1", "::ffff:127.0.0.1"}) {
      auto ms = ICMP(Context::Background(), a, "", 2s, noProgram);
      if (!ms) return std::string(a) + ": " + ms.error().message();
      if (*ms < 1 || *ms > 2000) return std::string(a) + ": odd time " + std::to_string(*ms);
    }
    auto lo = ICMP(Context::Background(), "127.0.0.1", "lo", 2s, noProgram);
    if (!lo) return "from lo: " + lo.error().message();
    // A socket that can't be bound to the interface leaves the echo to the ping program.
    Options withProgram;
    withProgram.sockets = true;
    withProgram.programs = {fake};
    auto unbound = ICMP(Context::Background(), "127.0.0.1", "nosuch0", 2s, withProgram);
    if (!unbound || *unbound != 7) return "an unbindable socket was not left to the program";
    // Unasked, the echo is the program's even where a ping socket would do.
    Options plain;
    plain.programs = {fake};
    auto byProgram = ICMP(Context::Background(), "127.0.0.1", "", 2s, plain);
    if (!byProgram || *byProgram != 7) return "the echo was not left to the ping program";
    Options none;
    none.programs = {};
    auto noCommand = ICMP(Context::Background(), "127.0.0.1", "", 2s, none);
    if (noCommand || noCommand.error().message() != "ping: no ping command") return "no program, yet no \"no ping command\"";
    auto far = ICMP(Context::Background(), "10.78.0.1", "", 500ms, noProgram);
    if (far) return "an address without a route answered";
    // A fresh network namespace starts with ping sockets closed ("1 0"); writing that range
    // needs a second group, which a run without root does not have in its user namespace.
    if (::unshare(CLONE_NEWNET) != 0) return "cannot close ping sockets";
    if (SocketsAllowed()) return "ping sockets still allowed";
    auto denied = ICMP(Context::Background(), "127.0.0.1", "", 1s, noProgram);
    if (denied) return "a ping without sockets or program answered";
    const std::string& m = denied.error().message();
    if (m.find("net.ipv4.ping_group_range") == std::string::npos || m.find("no ping command") == std::string::npos)
      return "unclear refusal: " + m;
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::ping
