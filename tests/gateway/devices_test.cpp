/*
 * Checks how the gateway remembers the devices that use it and how routes set for a device stay
 * with it. In the fixture the time is a variable passed to each update, so minutes or a month of
 * silence pass without waiting. Traffic sources, neighbours and leases go in through update, and
 * the records come back through view or the saved file. The route tests need no store: they pass
 * lists, neighbours and settings to the functions and compare the lists and texts returned.
 */
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/json.h"
#include "gateway/device_routes.h"
#include "gateway/devices.h"
#include "testing/testing.h"

namespace zorel::gateway {
namespace {

// A lease that ends at exp, with seen used for both of its last two times. The address must parse,
// as the result is dereferenced directly.
dhcp::Lease L(const char* ip, const char* mac, const char* name, SysTime exp, SysTime seen) {
  return {mac, *netif::ParseIPv4(ip), name, exp, seen, seen};
}

struct DevicesFixture : ::testing::Test {
  testing::TempDir dir;
  SysTime now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  // Declared after dir, which its path is built from. Members are destroyed in reverse order, so
  // the directory outlives the store.
  devices devs{dir / "gateway-devices.json"};
  // The record at this address, or an empty one if there is none. Events may then be empty, so
  // tests check its size before indexing.
  DeviceView One(const std::string& ip) {
    for (auto& v : devs.view({}))
      if (v.IP == ip) return v;
    return {};
  }
};

TEST_F(DevicesFixture, LeaseThenTrafficThenSilence) {
  // No traffic is passed, only a lease: that alone makes a device, and its first event is noted
  // "first".
  devs.update(now, {}, {}, {L("192.168.1.100", "aa:bb:cc:dd:ee:01", "tv", now + 10min, now)});
  DeviceView v = One("192.168.1.100");
  EXPECT_EQ(v.Via, "auto");
  EXPECT_EQ(v.Name, "tv");
  EXPECT_EQ(v.MAC, "aa:bb:cc:dd:ee:01");
  ASSERT_EQ(v.Events.size(), 1u);
  EXPECT_EQ(v.Events[0].Kind, "on");
  EXPECT_EQ(v.Events[0].Note, "first");
  // The lease ends while it keeps sending: manual.
  now += 20min;
  // The 20 minutes since the last update leave no "off" event, because the device is sighted in
  // this one. The count of two further down relies on that: the first "on" and the later "off".
  devs.update(now, {"192.168.1.100"}, {}, {L("192.168.1.100", "aa:bb:cc:dd:ee:01", "tv", now - 1min, now)});
  EXPECT_EQ(One("192.168.1.100").Via, "manual");
  SysTime last = now;
  now += 13min;
  // Nothing is sighted for 13 minutes, long enough to count as offline. The newest event comes
  // first, so the "off" is at index 0.
  devs.update(now, {}, {}, {});
  v = One("192.168.1.100");
  EXPECT_FALSE(v.Online);
  ASSERT_EQ(v.Events.size(), 2u);
  EXPECT_EQ(v.Events[0].Kind, "off");
  EXPECT_EQ(v.Events[0].At, last) << "dated at its last sighting";
  now += 1min;
  devs.update(now, {"192.168.1.100"}, {}, {});
  v = One("192.168.1.100");
  EXPECT_EQ(v.Events[0].Kind, "on");
  // Only the first appearance is noted "first"; a return has an empty note.
  EXPECT_EQ(v.Events[0].Note, "");
  // Thirty-one days of silence remove it.
  now += 31 * 24h;
  devs.update(now, {}, {}, {});
  EXPECT_TRUE(devs.view({}).empty());
}

TEST_F(DevicesFixture, AnotherDeviceTakesTheAddress) {
  devs.update(now, {}, {}, {L("192.168.1.100", "aa:bb:cc:dd:ee:01", "tv", now + 10min, now)});
  // The same address with another hardware address starts a new record. The old name must not
  // stay, even though the new lease brings none.
  devs.update(now, {}, {}, {L("192.168.1.100", "aa:bb:cc:dd:ee:02", "", now + 10min, now)});
  DeviceView v = One("192.168.1.100");
  EXPECT_EQ(v.MAC, "aa:bb:cc:dd:ee:02");
  EXPECT_EQ(v.Name, "");
  EXPECT_EQ(v.Events.size(), 1u) << "the old device's history went with it";
}

TEST_F(DevicesFixture, EventsCappedOrderAndFile) {
  // Each round adds an "on" and an "off", so 40 rounds make 80 events, of which 30 are kept.
  for (int i = 0; i < 40; i++) {
    devs.update(now, {"192.168.1.9"}, {}, {});
    now += 13min;
    devs.update(now, {}, {}, {});
  }
  EXPECT_EQ(One("192.168.1.9").Events.size(), 30u);
  devs.update(now, {"192.168.1.10", "192.168.1.9"}, {{"192.168.1.10", "aa:aa:aa:aa:aa:aa"}}, {});
  now += 13min;
  // Only .10 is sighted now, so .9 has gone offline and the two records differ in state for the
  // ordering check.
  devs.update(now, {"192.168.1.10"}, {}, {});
  testing::WriteFile(dir / "x", "");
  // The second entry is the same address in its IPv4-mapped form, so both count for one device:
  // 100 + 1 bytes down, but one connection, as only the first is marked true.
  auto vs = devs.view({{"192.168.1.10", true, 100, 5}, {"::ffff:192.168.1.10", false, 1, 1}});
  ASSERT_EQ(vs.size(), 2u);
  EXPECT_EQ(vs[0].IP, "192.168.1.10") << "online first";
  EXPECT_EQ(vs[0].MAC, "aa:aa:aa:aa:aa:aa") << "learnt from the neighbour table";
  EXPECT_EQ(vs[0].Conns, 1);
  EXPECT_EQ(vs[0].Down, 101);
  // A device without events still gives an empty array, not null.
  EXPECT_EQ(ToJson(DeviceView{})["events"], Json::array());
  auto j = ParseJson(testing::ReadFileOrDie(dir / "gateway-devices.json"));
  ASSERT_TRUE(j && j->is_array() && j->size() == 2);
  // The file has its own order, by address and not by who is online. As text, .10 would come
  // before .9.
  EXPECT_EQ((*j)[0]["ip"], "192.168.1.9") << "numeric order: .9 before .10";
  // A new run reads the file back.
  devices again(dir / "gateway-devices.json");
  EXPECT_EQ(again.view({}).size(), 2u);
}

TEST_F(DevicesFixture, RecordsStayBounded) {
  std::vector<std::string> many;
  for (int i = 0; i < 1100; i++) many.push_back("10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1));
  devs.update(now, many, {}, {});
  EXPECT_EQ(devs.view({}).size(), devices::kMaxRecords);
}

TEST(DeviceRoutes, FollowTheDevice) {
  using settings::GatewayDevice;
  // Three cases: a device that has moved, one whose address went to another, and one known by its
  // address alone.
  std::vector<GatewayDevice> es = {{"192.168.1.23", "aa:bb:cc:dd:ee:01", "", "media", false},
                                   {"192.168.1.30", "aa:bb:cc:dd:ee:02", "", "media", false},
                                   {"192.168.1.40", "", "old tv", "", true}};
  SysTime now = std::chrono::system_clock::now();
  Neighbours neigh = {{"192.168.1.57", "aa:bb:cc:dd:ee:01"},
                      {"192.168.1.30", "11:11:11:11:11:11"},
                      {"192.168.1.40", "22:22:22:22:22:22"},
                      {"192.168.1.200", "33:33:33:33:33:33"},
                      {"192.168.1.201", "33:33:33:33:33:33"}};
  // The first entry's hardware address is now at .57, so its address follows. The second's is
  // nowhere and .30 belongs to another, so its address is cleared. The third learns the hardware
  // address found at .40.
  auto [out, lines] = followed(es, whereDevices(now, {}, neigh));
  EXPECT_EQ(out[0].IP, "192.168.1.57");
  EXPECT_EQ(out[1].IP, "") << "its address is another device's now";
  EXPECT_EQ(out[2].MAC, "22:22:22:22:22:22");
  // Three entries changed but there are two lines: learning a hardware address isn't reported.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "aa:bb:cc:dd:ee:01 192.168.1.23 → 192.168.1.57");
  EXPECT_EQ(lines[1], "aa:bb:cc:dd:ee:02 192.168.1.30 → —");
  auto w = whereDevices(now, {}, neigh);
  EXPECT_FALSE(w.macAt.count("33:33:33:33:33:33")) << "a MAC at two addresses identifies nothing";
  EXPECT_EQ(ownMAC("192.168.1.200", neigh), "");
  EXPECT_EQ(ownMAC("192.168.1.57", neigh), "aa:bb:cc:dd:ee:01");
}

TEST(DeviceRoutes, ApplyDescribeAndNotes) {
  using settings::GatewayDevice;
  std::vector<GatewayDevice> es = {{"192.168.1.23", "aa:bb:cc:dd:ee:01", "tv", "media", false}};
  // A change without a target removes the device's route, so the list becomes empty.
  deviceChange back{{"192.168.1.23", "aa:bb:cc:dd:ee:01", "tv"}, std::nullopt};
  EXPECT_TRUE(back.apply(es).empty());
  // Removing the route of a device that has none leaves the list as it was.
  deviceChange other{{"192.168.1.99", "", ""}, std::nullopt};
  EXPECT_EQ(other.apply(es), es);
  // Matched by address, as the change has no hardware address. The entry is replaced and not added
  // to.
  deviceChange bypass{{"192.168.1.23", "", "tv"}, GatewayDevice{"192.168.1.23", "", "tv", "", true}};
  auto after = bypass.apply(es);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_TRUE(after[0].Bypass);
  EXPECT_EQ(after[0].MAC, "aa:bb:cc:dd:ee:01") << "keeps the old hardware address";
  // Gives an empty title for an unknown id.
  auto title = [](const std::string& id) { return id == "media" ? std::string("Media") : std::string(); };
  EXPECT_EQ(bypass.describe(title), "tv (192.168.1.23): left out of the gateway");
  deviceChange to{{"192.168.1.50", "", ""}, GatewayDevice{"192.168.1.50", "", "", "media", false}};
  EXPECT_EQ(to.describe(title), "192.168.1.50: all its traffic to Media");
  EXPECT_EQ(back.describe(title), "tv (192.168.1.23): follows the rules, as every device does");
  // No entry matches .50, so it is added after the existing one.
  EXPECT_EQ(to.apply(es).size(), 2u);

  settings::Settings s;
  s.Gateway = true;
  s.Mode = "rule";
  s.GatewayDevices = {{"192.168.1.23", "aa:bb:cc:dd:ee:01", "tv", "media", false},
                      {"", "aa:bb:cc:dd:ee:05", "phone", "", true}};
  // One device is passed in but two rows come back: the phone's entry has no address, so it gets a
  // row of its own, marked away.
  auto views = withRoutes({DeviceView{.IP = "192.168.1.23", .MAC = "aa:bb:cc:dd:ee:01", .Via = "manual"}}, s, title);
  ASSERT_EQ(views.size(), 2u);
  EXPECT_EQ(views[0].RouteName, "Media");
  EXPECT_EQ(views[0].Note, "");
  EXPECT_TRUE(views[1].Away);
  EXPECT_EQ(views[1].Note, "Its address is another device's now: the route follows it when it shows up again");
  struct Row {
    bool gateway, autoOn, bypass;
    std::string route, via, mode;
    std::string note;
  };
  // Each row is one state and the start of its note. The last two differ only in the mode: a route
  // needs no note under "rule" and gets one under "direct".
  for (const Row& r : std::vector<Row>{
           {true, false, false, "", "auto", "global", ""},
           {false, false, false, "media", "auto", "rule", "The gateway is off: this takes effect once it is on"},
           {true, true, true, "", "auto", "rule", "Zorel gives it the router"},
           {true, false, true, "", "auto", "rule", "It was pointed here by hand"},
           {true, false, false, "media", "manual", "rule", ""},
           {true, false, false, "media", "manual", "direct", "A device's route is a rule"},
       }) {
    settings::Settings t;
    t.Gateway = r.gateway;
    t.GatewayAuto = r.autoOn;
    t.Mode = r.mode;
    DeviceView v{.IP = "192.168.1.2", .Via = r.via, .Route = r.route, .Bypass = r.bypass};
    std::string note = deviceNote(v, t);
    // An empty expectation is compared exactly, because every string starts with the empty string
    // and starts_with would pass for any note.
    if (r.note.empty()) EXPECT_EQ(note, "");
    else EXPECT_TRUE(note.starts_with(r.note)) << note;
  }
}

}  // namespace
}  // namespace zorel::gateway
