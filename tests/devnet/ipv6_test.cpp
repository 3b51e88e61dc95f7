#include "devnet/ipv6.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "devnet/detect.h"
#include "testing/netns.h"

namespace zorel::devnet {
namespace {

using namespace std::chrono_literals;

ipv6Iface If(const std::string& name, std::initializer_list<const char*> addrs) {
  ipv6Iface f{name, {}};
  for (auto a : addrs) f.Addrs.push_back(*ParseAddr(a));
  return f;
}

// A watcher on a fixed interface list, a scripted dialer and a clock the test moves.
struct Rig {
  IPv6Watcher w;
  std::vector<ipv6Iface> ifaces;
  std::atomic<int> dials{0};
  std::function<bool(const std::string&, const std::string&)> answer = [](auto&, auto&) { return true; };
  SteadyTime t = SteadyTime{} + 1h;
  Rig() {
    w.list = [this] { return ifaces; };
    w.dial = [this](const Context&, const std::string& i, const std::string& target) {
      dials++;
      return answer(i, target);
    };
    w.now = [this] { return t; };
    w.tunnel = [](const std::string& n) { return n.starts_with("wg"); };
  }
};

TEST(IPv6Watcher, NoAddressWithoutConnecting) {
  Rig r;
  r.ifaces = {If("eth0", {"2001:db8::5"}), If("wg0", {"2001:db8:1::5"})};
  EXPECT_EQ(r.w.Check("", "eth9"), (IPv6State{false, "", "no-address"}));
  r.ifaces = {If("wg0", {"2001:db8:1::5"})};
  EXPECT_EQ(r.w.Check("", ""), (IPv6State{false, "", "no-address"}));  // a tunnel never counts
  EXPECT_EQ(r.dials, 0);
  EXPECT_TRUE(publicIPv6({*ParseAddr("fe80::1"), *ParseAddr("fd00::1"), *ParseAddr("10.0.0.1")}).empty());
}

TEST(IPv6Watcher, CachesAndNeedsTwoProbesToFlip) {
  Rig r;
  r.ifaces = {If("eth0", {"2001:db8::5"})};
  EXPECT_EQ(r.w.Check("eth0", ""), (IPv6State{true, "eth0", ""}));
  int first = r.dials;
  EXPECT_EQ(r.w.Check("eth0", ""), (IPv6State{true, "eth0", ""}));
  EXPECT_EQ(r.dials, first);  // within a minute, the same addresses: no probe
  // One failed probe keeps "usable"; the next Check probes at once and a second failure flips.
  r.answer = [](auto&, auto&) { return false; };
  r.t += 61s;
  EXPECT_TRUE(r.w.Check("eth0", "").Usable);
  EXPECT_EQ(r.w.Check("eth0", ""), (IPv6State{false, "eth0", "unreachable"}));
  // A new address changes the key: probed again within the minute, and the first probe after
  // a Reset is taken as it is.
  r.answer = [](auto&, auto&) { return true; };
  r.w.Reset();
  EXPECT_TRUE(r.w.Check("eth0", "").Usable);
  int before = r.dials;
  r.ifaces = {If("eth0", {"2001:db8::5", "2001:db8::6"})};
  r.w.Check("eth0", "");
  EXPECT_GT(r.dials, before);
}

TEST(IPv6Watcher, OnlyTheThirdTargetAnswers) {
  Rig r;
  r.ifaces = {If("eth0", {"2001:db8::5"}), If("eth1", {"2001:db8:2::5"})};
  r.answer = [](const std::string& i, const std::string& t) { return i == "eth1" && t == kIPv6Targets[2]; };
  EXPECT_EQ(r.w.Check("", ""), (IPv6State{true, "eth1", ""}));
}

// Whether every IPv6 address of dev is out of its tentative state, waiting up to 20 s.
bool Settled(const std::string& dev) {
  constexpr unsigned kTentative = 0x40;  // IFA_F_TENTATIVE
  for (int i = 0; i < 400; i++) {
    std::ifstream f("/proc/net/if_inet6");
    std::string addr, index, prefix, scope, flags, name;
    bool tentative = false;
    while (f >> addr >> index >> prefix >> scope >> flags >> name)
      if (name == dev && (std::stoul(flags, nullptr, 16) & kTentative)) tentative = true;
    if (!tentative) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

// The real system: an interface with and without a global address and a route to a probe
// target that answers inside the namespace.
TEST(IPv6Netns, AddressesRoutesAndARealProbe) {
  auto res = testing::InNetns([]() -> std::string {
    auto ip = [](std::vector<std::string> a) {
      a.insert(a.begin(), "ip");
      return testing::Sh(a) == 0;
    };
    if (!ip({"link", "add", "eth0", "type", "veth", "peer", "name", "p-eth0"}))
      return "veth pair refused";
    // No duplicate address detection on this private link: its addresses are usable once the
    // link is up, not a second or more later.
    testing::Put("/proc/sys/net/ipv6/conf/eth0/accept_dad", "0");
    if (!ip({"link", "set", "p-eth0", "up"}) || !ip({"link", "set", "eth0", "up"})) return "veth pair refused";
    IPv6Watcher w;
    if (w.Check("eth0", "").Reason != "no-address") return "a link-local address counted";
    if (!ip({"-6", "addr", "add", "2001:db8::2/64", "dev", "eth0", "nodad"})) return "address refused";
    IPv6State s = w.Check("eth0", "");
    if (s.Usable || s.Reason != "unreachable" || s.Iface != "eth0") return "no route yet, but " + s.Reason;
    // A default route, and the first probe target answering on this machine.
    if (!ip({"-6", "route", "add", "default", "dev", "eth0"}) ||
        !ip({"-6", "addr", "add", "2606:4700:4700::1111/128", "dev", "eth0", "nodad"}))
      return "route refused";
    int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 sa{};
    sa.sin6_family = AF_INET6;
    sa.sin6_port = htons(53);
    inet_pton(AF_INET6, "2606:4700:4700::1111", &sa.sin6_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 8) != 0)
      return "listener refused";
    // An address stays tentative, and can't be dialled from, until the link is ready.
    if (!Settled("eth0")) return "eth0's addresses stayed tentative";
    IPv6Watcher fresh;
    s = fresh.Check("eth0", "");
    ::close(fd);
    if (!s.Usable || s.Iface != "eth0") return "a reachable target was not seen: " + s.Reason;
    return "";
  });
  ZOREL_NETNS_OR_SKIP(res);
  EXPECT_EQ(res.why, "");
}

}  // namespace
}  // namespace zorel::devnet
