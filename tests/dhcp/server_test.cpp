#include <gtest/gtest.h>

#include <atomic>

#include "base/files.h"
#include "base/json.h"
#include "dhcp/server.h"
#include "testing/testing.h"

namespace zorel::dhcp {
namespace {

using netif::IPv4String;

IPv4 A(const char* s) { return *netif::ParseIPv4(s); }

Bytes Mac(int n) { return {0xaa, 0xbb, 0xcc, 0xdd, 0xee, uint8_t(n)}; }

Message Req(uint8_t type, int mac, IPv4 requested = 0, IPv4 server = 0) {
  Message m;
  m.Op = 1;
  m.XID = 42;
  m.CHAddr = Mac(mac);
  m.Opts[kOptMessageType] = {type};
  if (requested) m.Opts[kOptRequestedIP] = U32(requested);
  if (server) m.Opts[kOptServerID] = U32(server);
  return m;
}

struct Fixture : ::testing::Test {
  testing::TempDir dir;
  SysTime now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::unique_ptr<Server> srv;
  std::map<IPv4, std::string> taken;  // what the neighbour table shows

  Config Cfg() {
    Config c;
    c.Iface = "veth0";
    c.Self = A("192.168.1.10");
    c.Prefix = *netif::ParsePrefix("192.168.1.77/24");
    c.Own = Mac(99);
    c.Avoid = {A("192.168.1.1")};
    c.Router = A("192.168.1.1");
    c.LeaseTime = 1200s;
    c.Path = dir / "gateway-leases.json";
    c.InUse = [this](IPv4 a, const std::string& mac) {
      auto it = taken.find(a);
      return it != taken.end() && it->second != mac;
    };
    return c;
  }
  void Make(Config c) {
    srv.reset();  // the old server saves what it has before the new one reads it
    auto s = Server::New(std::move(c));
    ASSERT_TRUE(s) << s.error().message();
    srv = std::move(*s);
    srv->setClock([this] { return now; });
  }
  void SetUp() override { Make(Cfg()); }

  std::optional<Reply> Do(const Message& m) { return srv->handle(m); }
  IPv4 Offer(int mac, IPv4 requested = 0) {
    auto r = Do(Req(kDiscover, mac, requested));
    if (!r || r->msg.Type() != kOffer) return 0;
    return r->msg.YIAddr;
  }
  // DISCOVER then REQUEST; the acknowledged address or 0.
  IPv4 Lease(int mac, IPv4 requested = 0) {
    IPv4 o = Offer(mac, requested);
    if (!o) return 0;
    auto r = Do(Req(kRequest, mac, o, A("192.168.1.10")));
    return r && r->msg.Type() == kAck ? r->msg.YIAddr : 0;
  }
};

TEST_F(Fixture, PoolSizes) {
  struct Row {
    int bits;
    uint32_t first, last;
  };
  for (Row r : std::vector<Row>{{16, 25600, 63999}, {22, 400, 999}, {23, 200, 499}, {24, 100, 249}, {25, 50, 124},
                                {26, 25, 62},       {27, 12, 30},    {28, 6, 14},     {29, 3, 6},      {30, 1, 2}}) {
    auto [f, l] = PoolOf(netif::Prefix{A("10.0.0.0"), r.bits});
    EXPECT_EQ(f - A("10.0.0.0"), r.first) << r.bits;
    EXPECT_EQ(l - A("10.0.0.0"), r.last) << r.bits;
  }
  for (const char* p : {"192.168.0.0/31", "10.0.0.0/8"}) {
    Config c = Cfg();
    c.Prefix = *netif::ParsePrefix(p);
    c.Self = c.Prefix.Addr + 1;
    auto s = Server::New(c);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "dhcp: a LAN of this size is not served");
  }
  Config c = Cfg();
  c.Self = A("10.0.0.5");
  EXPECT_EQ(Server::New(c).error().message(), "dhcp: this computer's address is not on the LAN to serve");
}

TEST_F(Fixture, OffersAndAcks) {
  EXPECT_EQ(Offer(1), A("192.168.1.100"));
  EXPECT_EQ(Offer(2), A("192.168.1.101")) << "the first device's offer is pending";
  auto r = Do(Req(kRequest, 1, A("192.168.1.100"), A("192.168.1.10")));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->msg.Type(), kAck);
  EXPECT_EQ(r->to, 0xffffffffu);
  EXPECT_EQ(r->port, 68);
  EXPECT_EQ(r->msg.Opts.at(kOptLeaseTime), U32(1200));
  EXPECT_EQ(r->msg.Opts.at(kOptRenewal), U32(600));
  EXPECT_EQ(r->msg.Opts.at(kOptRebinding), U32(1050));
  EXPECT_EQ(r->msg.Opts.at(kOptSubnetMask), U32(0xffffff00));
  EXPECT_EQ(r->msg.Opts.at(kOptRouter), U32(A("192.168.1.10")));
  EXPECT_EQ(r->msg.Opts.at(kOptDNS), U32(A("192.168.1.10")));
  EXPECT_EQ(r->msg.Opts.at(kOptServerID), U32(A("192.168.1.10")));
  // On disk before the answer goes out.
  auto j = ParseJson(testing::ReadFileOrDie(dir / "gateway-leases.json"));
  ASSERT_TRUE(j && j->is_array() && j->size() == 1);
  EXPECT_EQ((*j)[0]["ip"], "192.168.1.100");
  EXPECT_EQ((*j)[0]["mac"], "aa:bb:cc:dd:ee:01");
}

// A device that floods renewals costs one change notice a period, on the one notice thread,
// while the file follows every renewal; nothing reaches the owner once the server has stopped.
TEST_F(Fixture, RenewalFloodIsToldCoalescedAndStopsWithTheServer) {
  std::atomic<int> told{0};
  std::atomic<bool> stopped{false};
  std::atomic<bool> lateTell{false};
  Config c = Cfg();
  c.TellEvery = 1h;
  c.OnChange = [&] {
    if (stopped) lateTell = true;
    told++;
  };
  Make(c);
  ASSERT_EQ(Lease(1), A("192.168.1.100"));
  for (int i = 0; i < 500; i++) {
    now += 1s;  // every renewal moves the lease's expiry: a change each time
    auto r = Do(Req(kRequest, 1, A("192.168.1.100"), A("192.168.1.10")));
    ASSERT_TRUE(r && r->msg.Type() == kAck);
    if (i % 100 == 0) {
      auto j = ParseJson(testing::ReadFileOrDie(dir / "gateway-leases.json"));
      ASSERT_TRUE(j && j->is_array() && j->size() == 1);
      EXPECT_EQ((*j)[0]["expires"], FormatRFC3339Nano(now + 1200s)) << "renewal " << i << " is not on disk";
    }
  }
  EXPECT_TRUE(testing::Eventually([&] { return told >= 1; }));
  EXPECT_LE(told.load(), 2) << "every renewal was told on its own";
  auto j = ParseJson(testing::ReadFileOrDie(dir / "gateway-leases.json"));
  ASSERT_TRUE(j && j->is_array() && j->size() == 1);
  EXPECT_EQ((*j)[0]["expires"], FormatRFC3339Nano(now + 1200s));
  now += 1s;
  ASSERT_TRUE(Do(Req(kRequest, 1, A("192.168.1.100"), A("192.168.1.10"))));
  srv->Stop();
  stopped = true;
  j = ParseJson(testing::ReadFileOrDie(dir / "gateway-leases.json"));
  ASSERT_TRUE(j && j->is_array() && j->size() == 1);
  EXPECT_EQ((*j)[0]["expires"], FormatRFC3339Nano(now + 1200s));
  now += 1s;
  ASSERT_TRUE(Do(Req(kRequest, 1, A("192.168.1.100"), A("192.168.1.10"))));
  srv.reset();
  EXPECT_FALSE(lateTell.load()) << "a change was told after the server stopped";
}

TEST_F(Fixture, RememberedLeaseAndRelease) {
  ASSERT_EQ(Lease(5, A("192.168.1.105")), A("192.168.1.105"));
  EXPECT_FALSE(Do(Req(kRelease, 5)));
  auto ls = srv->Leases();
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_FALSE(ls[0].Active(now)) << "a release ends the lease at once but keeps the record";
  now += 2h;
  EXPECT_EQ(Offer(5, A("192.168.1.120")), A("192.168.1.105")) << "a device gets its old address back";
  // Another device finds the remembered address skipped on the first scan.
  EXPECT_EQ(Offer(6), A("192.168.1.100"));
  // The lease file survives a new server.
  ASSERT_EQ(Lease(5), A("192.168.1.105"));
  Make(Cfg());
  EXPECT_EQ(srv->Leases().size(), 1u);
}

TEST_F(Fixture, ReservationsAndBypass) {
  srv->Reserve({{"aa:bb:cc:dd:ee:07", A("192.168.1.50"), false}, {"aa:bb:cc:dd:ee:08", 0, true}});
  EXPECT_EQ(Offer(7), A("192.168.1.50"));
  auto nak = Do(Req(kRequest, 7, A("192.168.1.100"), A("192.168.1.10")));
  ASSERT_TRUE(nak);
  EXPECT_EQ(nak->msg.Type(), kNak);
  EXPECT_EQ(nak->msg.YIAddr, 0u);
  auto ack = Do(Req(kRequest, 7, A("192.168.1.50"), A("192.168.1.10")));
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->msg.Type(), kAck) << "a reserved address outside the pool is the device's own";
  // The left-out device is told the LAN's router.
  ASSERT_TRUE(Offer(8));
  auto r = Do(Req(kDiscover, 8));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->msg.Opts.at(kOptRouter), U32(A("192.168.1.1")));
  EXPECT_EQ(r->msg.Opts.at(kOptDNS), U32(A("192.168.1.1")));
  // Nobody else gets the reserved address.
  EXPECT_NE(Offer(9, A("192.168.1.50")), A("192.168.1.50"));
}

TEST_F(Fixture, RequestsWeMustNotAcknowledge) {
  // Another server chosen: no answer, and the offer is dropped.
  ASSERT_TRUE(Offer(1));
  EXPECT_FALSE(Do(Req(kRequest, 1, A("192.168.1.100"), A("192.168.1.2"))));
  EXPECT_EQ(Offer(2), A("192.168.1.100")) << "the dropped offer frees its address";
  // A device we never dealt with: silence, in every state.
  EXPECT_FALSE(Do(Req(kRequest, 3, A("192.168.1.130"))));
  Message renew = Req(kRequest, 3);
  renew.CIAddr = A("192.168.1.130");
  EXPECT_FALSE(Do(renew));
  // INIT-REBOOT for another network: NAK, so the device starts over at once.
  auto nak = Do(Req(kRequest, 4, A("10.9.9.9")));
  ASSERT_TRUE(nak);
  EXPECT_EQ(nak->msg.Type(), kNak);
  // A device we know, asking for an address inside the prefix but outside the pool: it is
  // acknowledged when nothing else holds it.
  ASSERT_EQ(Lease(5), A("192.168.1.101"));
  auto out = Do(Req(kRequest, 5, A("192.168.1.50")));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->msg.Type(), kAck);
  EXPECT_EQ(out->msg.YIAddr, A("192.168.1.50"));
  // Our own address and the router's are never given.
  EXPECT_FALSE(Do(Req(kRequest, 5, A("192.168.1.10"))));
  // Relayed requests, replies and our own hardware address: no answer.
  Message relayed = Req(kDiscover, 6);
  relayed.GIAddr = A("10.1.1.1");
  EXPECT_FALSE(Do(relayed));
  Message reply = Req(kDiscover, 6);
  reply.Op = 2;
  EXPECT_FALSE(Do(reply));
  EXPECT_FALSE(Do(Req(kDiscover, 99)));
  // Option overload is not honoured, but the message is still answered.
  Message overload = Req(kDiscover, 6);
  overload.Opts[kOptOverload] = {3};
  EXPECT_TRUE(Do(overload));
  // A requested address outside the pool is offered when it may be given.
  EXPECT_EQ(Offer(7, A("192.168.1.60")), A("192.168.1.60"));
}

TEST_F(Fixture, InUseAndDecline) {
  taken[A("192.168.1.100")] = "11:22:33:44:55:66";
  EXPECT_EQ(Offer(1), A("192.168.1.101")) << "a host the neighbour table shows keeps its address";
  ASSERT_EQ(Lease(2), A("192.168.1.102"));
  EXPECT_FALSE(Do(Req(kDecline, 2, A("192.168.1.102"))));
  EXPECT_TRUE(srv->Leases().empty()) << "the declining device's lease is deleted";
  EXPECT_NE(Offer(3), A("192.168.1.102"));
  EXPECT_NE(Offer(2), A("192.168.1.102")) << "held for an hour";
  now += 61min;
  EXPECT_EQ(Offer(4, A("192.168.1.102")), A("192.168.1.102"));
}

TEST_F(Fixture, InformAndUnicastRenewal) {
  Message inf = Req(kInform, 1);
  inf.CIAddr = A("192.168.1.30");
  auto r = Do(inf);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->msg.Type(), kAck);
  EXPECT_EQ(r->msg.YIAddr, 0u);
  EXPECT_EQ(r->msg.CIAddr, A("192.168.1.30"));
  EXPECT_FALSE(r->msg.Opts.count(kOptLeaseTime));
  EXPECT_EQ(r->to, A("192.168.1.30"));
  inf.Flags = 0x8000;
  EXPECT_EQ(Do(inf)->to, 0xffffffffu);
  // Any address the device already has is answered, this network's or not.
  Message away = Req(kInform, 1);
  away.CIAddr = A("10.9.9.9");
  auto far = Do(away);
  ASSERT_TRUE(far);
  EXPECT_EQ(far->msg.Type(), kAck);

  ASSERT_EQ(Lease(2), A("192.168.1.100"));
  Message renew = Req(kRequest, 2);
  renew.CIAddr = A("192.168.1.100");
  auto ack = Do(renew);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->msg.Type(), kAck);
  EXPECT_EQ(ack->to, A("192.168.1.100"));
}

TEST_F(Fixture, LeasesStayBounded) {
  Config c = Cfg();
  c.Prefix = *netif::ParsePrefix("192.168.1.0/28");
  c.Self = A("192.168.1.1");
  c.Avoid = {};
  c.Path = "";
  Make(c);
  // Ever new hardware addresses take and release leases: the map keeps its cap, and the
  // newest leases stay.
  for (int i = 0; i < 600; i++) {
    Message d = Req(kDiscover, 0);
    d.CHAddr = {0x02, 0, 0, 0, uint8_t(i >> 8), uint8_t(i)};
    auto o = Do(d);
    ASSERT_TRUE(o) << i;
    Message q = d;
    q.Opts[kOptMessageType] = {kRequest};
    q.Opts[kOptRequestedIP] = U32(o->msg.YIAddr);
    q.Opts[kOptServerID] = U32(A("192.168.1.1"));
    ASSERT_EQ(Do(q)->msg.Type(), kAck);
    Message rel = d;
    rel.Opts[kOptMessageType] = {kRelease};
    Do(rel);
    now += 1s;
  }
  EXPECT_LE(srv->Leases().size(), srv->leaseCap());
}

TEST_F(Fixture, LeaseFileFromOutside) {
  testing::WriteFile(dir / "gateway-leases.json",
                     R"([{"mac":"aa:bb:cc:dd:ee:01","ip":"192.168.1.120","expires":"2000-01-01T00:00:00Z"},
                         {"mac":"x","ip":"10.0.0.1","expires":"2099-01-01T00:00:00Z"},
                         {"ip":"192.168.1.121"}, 7, null])");
  Make(Cfg());
  EXPECT_TRUE(srv->Leases().empty()) << "too old, outside the LAN, incomplete: none kept";
  testing::WriteFile(dir / "gateway-leases.json", "{not json");
  Make(Cfg());
  EXPECT_TRUE(srv->Leases().empty());
}

}  // namespace
}  // namespace zorel::dhcp

namespace zorel::dhcp {
namespace {

TEST_F(Fixture, NamesInTheLeaseFileAreOutsideText) {
  testing::WriteFile(dir / "gateway-leases.json",
                     R"([{"mac":"aa:bb:cc:dd:ee:01","ip":"192.168.1.120","name":"tv\u001b[2J; rm -rf /\n","expires":"2099-01-01T00:00:00Z"}])");
  Make(Cfg());
  auto ls = srv->Leases();
  ASSERT_EQ(ls.size(), 1u);
  EXPECT_EQ(ls[0].Name, "tv[2J; rm -rf /");
}

}  // namespace
}  // namespace zorel::dhcp
