#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "gateway/lan.h"
#include "testing/netns.h"

namespace zorel::gateway {
namespace {

TEST(Dns, QueryBytes) {
  auto q = dnsQuery(0x1234, "example.com.");
  std::vector<uint8_t> want = {0x12, 0x34, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 7, 'e', 'x', 'a', 'm', 'p', 'l', 'e',
                               3,    'c',  'o', 'm', 0, 0, 1, 0, 1};
  EXPECT_EQ(q, want);
  EXPECT_EQ(dnsQuery(0x1234, "example.com"), want);
}

TEST(Dns, WhatCountsAsAnAnswer) {
  uint8_t ok[12] = {0x12, 0x34, 0x81, 0x83};  // an error response code still counts
  EXPECT_TRUE(dnsReplyTo(ok, 12, 0x1234));
  EXPECT_FALSE(dnsReplyTo(ok, 11, 0x1234));
  EXPECT_FALSE(dnsReplyTo(ok, 12, 0x1235));
  uint8_t query[12] = {0x12, 0x34, 0x01};
  EXPECT_FALSE(dnsReplyTo(query, 12, 0x1234));
}

// A tiny responder on loopback: it answers once with the id it was asked.
TEST(Dns, ProbeAgainstALocalServer) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  socklen_t n = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &n);
  int port = ntohs(sa.sin_port);
  std::thread t([fd] {
    uint8_t buf[512];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t got = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (got < 12) return;
    buf[2] |= 0x80;
    ::sendto(fd, buf, size_t(got), 0, reinterpret_cast<sockaddr*>(&from), fl);
  });
  EXPECT_TRUE(answersDNS("127.0.0.1:" + std::to_string(port), 1s));
  t.join();
  ::close(fd);
  EXPECT_FALSE(answersDNS("127.0.0.1:" + std::to_string(port), 200ms)) << "nobody listens now";
  EXPECT_FALSE(answersDNS("not an address", 200ms));
}

TEST(Neighbours, ProcArp) {
  auto t = parseProcARP(
      "IP address       HW type     Flags       HW address            Mask     Device\n"
      "192.168.1.1      0x1         0x2         A:b:3:4:5:6           *        eth0\n"
      "192.168.1.2      0x1         0x0         00:11:22:33:44:55     *        eth0\n"
      "192.168.1.3      0x1         0x2         00:00:00:00:00:00     *        eth0\n"
      "garbage          0x1         0x2         00:11:22:33:44:55     *        eth0\n"
      "192.168.1.4      0x1\n"
      // An InfiniBand neighbour's 20-byte address is a neighbour like any other.
      "192.168.1.5      0x20        0x2         80:00:02:08:FE:80:0:0:0:0:0:0:0:2:c9:3:0:1:2:3 *  ib0\n"
      "192.168.1.6      0x1         0x2         00:11:22:33:44:55     *        eth0\n"
      "192.168.1.6      0x1         0x2         00:11:22:33:44:66     *        eth0\n");
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t["192.168.1.1"], "0a:0b:03:04:05:06");
  EXPECT_EQ(t["192.168.1.5"], "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:01:02:03");
  EXPECT_EQ(t["192.168.1.6"], "00:11:22:33:44:66") << "a later line for the same address replaces the earlier";
}

TEST(Devices, CountOtherHosts) {
  EXPECT_EQ(Devices({"192.168.1.20", "192.168.1.20", "::ffff:192.168.1.21", "127.0.0.1", "192.168.1.10", "nonsense", "::1"},
                    {"192.168.1.10"}),
            2);
  // IPv6 sources are compared as addresses: one address written in several forms is one device,
  // and this computer's own, written another way, is none.
  EXPECT_EQ(Devices({"fd00::20", "fd00:0:0:0:0:0:0:20", "FD00::0020", "fe80::1%eth0", "fe80::1", "fd00::1", "::", "::1"},
                    {"fd00:0000::1"}),
            2);
}

TEST(Devices, SourceAddr) {
  struct Row {
    const char* in;
    std::optional<std::string> want;
  };
  const Row rows[] = {
      {"192.168.1.20", "192.168.1.20"},
      {"::ffff:192.168.1.21", "192.168.1.21"},
      {"FD00:0:0:0:0:0:0:0020", "fd00::20"},
      {"fe80::1%wlan0", "fe80::1"},
      {"127.0.0.5", std::nullopt},
      {"0.0.0.0", std::nullopt},
      {"::1", std::nullopt},
      {"::", std::nullopt},
      {"nonsense", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(SourceAddr(r.in), r.want) << r.in;
}

TEST(Lan, SameLAN) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  };
  for (Row r : std::vector<Row>{{"192.168.1.0/24 192.168.1.1 aa:bb", "192.168.1.0/24 192.168.1.1", true},
                                {"192.168.1.0/24 192.168.1.1 aa:bb", "192.168.1.0/24 192.168.1.1 aa:cc", false},
                                {"192.168.1.0/24 192.168.1.1", "192.168.1.0/24 192.168.1.2", false},
                                {"192.168.1.0/24 192.168.1.1", "192.168.2.0/24 192.168.1.1", false},
                                {"", "", false},
                                {"192.168.1.0/24", "192.168.1.0/24", false}})
    EXPECT_EQ(sameLAN(r.a, r.b), r.same) << r.a << " | " << r.b;
  Network n{.IP = "192.168.1.10", .Iface = "eth0", .Router = "192.168.1.1"};
  auto p = *netif::ParsePrefix("192.168.1.0/24");
  EXPECT_EQ(lanKey(n, p), "eth0|192.168.1.10|192.168.1.0/24");
  EXPECT_EQ(lanID(p, n, {{"192.168.1.1", "aa:bb:cc:00:11:22"}}), "192.168.1.0/24 192.168.1.1 aa:bb:cc:00:11:22");
  EXPECT_EQ(lanID(p, n, {}), "192.168.1.0/24 192.168.1.1");
}

// In a namespace of its own, where nothing else moves: the cached list is read once for any
// number of asks, and an address added or removed (IPv4 or IPv6) shows at the next ask, read
// once more. A route added reads nothing again.
TEST(LocalAddrCache, ReadOnceThenOnlyAfterAChange) {
  auto r = testing::InNetns([]() -> std::string {
    using namespace std::chrono_literals;
    LocalAddrCache cache;
    auto has = [](const std::vector<std::string>& l, const std::string& a) {
      return std::find(l.begin(), l.end(), a) != l.end();
    };
    auto first = cache.Get();
    if (!has(first, "127.0.0.1")) return "the loopback address is missing from the first read";
    for (int i = 0; i < 5; ++i) cache.Get();
    if (cache.Reads() != 1) return "read " + std::to_string(cache.Reads()) + " times with nothing changed";
    if (testing::Sh({"ip", "link", "add", "za0", "type", "veth", "peer", "name", "za1"}) != 0)
      return "could not make a link";
    // no link-local addresses of their own, which would come late, after their duplicate check
    for (const char* l : {"za0", "za1"})
      if (testing::Sh({"ip", "link", "set", l, "addrgenmode", "none"}) != 0 || testing::Sh({"ip", "link", "set", l, "up"}) != 0)
        return std::string("could not raise ") + l;
    struct Step {
      std::vector<std::string> argv;
      std::string addr;
      bool there;
    };
    const Step steps[] = {
        {{"ip", "addr", "add", "10.79.0.2/24", "dev", "za0"}, "10.79.0.2", true},
        {{"ip", "-6", "addr", "add", "fd79::2/64", "dev", "za0", "nodad"}, "fd79::2", true},
        {{"ip", "addr", "del", "10.79.0.2/24", "dev", "za0"}, "10.79.0.2", false},
    };
    for (const auto& s : steps) {
      if (testing::Sh(s.argv) != 0) return "could not run ip addr for " + s.addr;
      // The kernel may tell of an IPv6 address a moment after `ip` returned (its notice comes
      // from a queue of work): the change shows within a bounded wait, not always at once.
      auto until = std::chrono::steady_clock::now() + 5s;
      while (has(cache.Get(), s.addr) != s.there) {
        if (std::chrono::steady_clock::now() > until)
          return s.addr + (s.there ? " is missing after it was added" : " stays after it went");
        std::this_thread::sleep_for(10ms);
      }
      uint64_t seen = cache.Reads();
      for (int i = 0; i < 3; ++i) cache.Get();
      if (cache.Reads() != seen) return "read again after " + s.addr + " with nothing changed";
    }
    uint64_t before = cache.Reads();
    if (testing::Sh({"ip", "route", "add", "10.80.0.0/16", "dev", "za0"}) != 0) return "could not add a route";
    cache.Get();
    if (cache.Reads() != before) return "a route change read the addresses again";
    return "";
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::gateway
