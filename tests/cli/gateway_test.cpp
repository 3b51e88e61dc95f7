// gateway on|off|check|auto|manual|devices|device against a stand-in instance.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/render.h"
#include "fake_instance.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::FakeInstance;
using testing::Object;
using testing::RunLine;

Json Gateway(bool wanted, std::string autoStatus, std::string ip = "192.168.1.2") {
  return {{"wanted", wanted}, {"status", wanted ? "on" : "off"}, {"ip", ip}, {"router", "192.168.1.1"},
          {"auto", {{"wanted", autoStatus == "on"}, {"status", autoStatus}, {"pool", "192.168.1.100-192.168.1.200"}}}};
}

// The sentence depends on two things: whether check_dhcp lists a server and whether automatic mode
// is on. With automatic mode on a listed server is a rival; with it off, the same server is what
// has to be switched off first.
TEST(Gateway, Check) {
  English en;
  struct Case {
    Json servers;
    std::string autoStatus, out;
  };
  // The four rows cross a filled or empty server list with automatic mode on or off. The first row
  // has two servers to show that they are joined with a comma into one sentence.
  const Case cases[] = {
      {Json::array({"192.168.1.1", "192.168.1.9"}), "on",
       "192.168.1.1, 192.168.1.9 hands out addresses too. Two DHCP servers fight over devices: turn that one off, or run `zorel gateway manual`.\n"},
      {Json::array({"192.168.1.1"}), "off",
       "The DHCP server of this network is 192.168.1.1. Once its DHCP service is off, `zorel gateway auto` makes this computer the LAN's gateway for every device.\n"},
      {Json::array(), "on", "Only Zorel hands out addresses.\n"},
      {Json::array(), "off", "No DHCP server answers on the LAN. `zorel gateway auto` is possible: all of the LAN's traffic will then go through this computer.\n"},
  };
  for (const auto& c : cases) {
    // Each case gets its own instance; its destructor stops the serving thread and removes the
    // socket before the next case begins.
    FakeInstance fake;
    fake.On("check_dhcp", Object({{"servers", c.servers}, {"gateway", Gateway(true, c.autoStatus)}}));
    auto r = RunLine({"gateway", "check"}, {.socket = fake.path()});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, c.out);
  }
}

// The two tools answer in different shapes: set_gateway_auto puts the gateway at the top of its
// answer, set_gateway nests it inside "takeover". A change to one shape has to be made in the
// matching rows alone.
TEST(Gateway, AutoManualAndSwitch) {
  English en;
  struct Case {
    std::vector<std::string> args;
    std::string tool;
    testing::Reply reply;
    int code;
    std::string out, err;
  };
  // A healthy takeover. The copy below is a deep one, so writing an error into tBad leaves the
  // status in t at "on" for the rows that expect success.
  Json t = {{"on", true}, {"system", {{"wanted", true}, {"status", "on"}}}, {"gateway", Gateway(true, "off")}};
  Json tBad = t;
  tBad["gateway"]["status"] = "error";
  tBad["gateway"]["detail"] = "no forwarding";
  // "changed": false leads to the "already" sentences. In the tBad row "changed" is true, yet the
  // error status decides: exit code 1, nothing on standard output, and the detail in brackets on
  // standard error. The off row reuses t, which still says on, so its sentence must come from the
  // command word and "changed".
  const Case cases[] = {
      {{"manual"}, "set_gateway_auto", Object({{"changed", false}, {"gateway", Gateway(true, "off")}}), 0, "✓ The gateway is manual already\n", ""},
      {{"manual"}, "set_gateway_auto", Object({{"changed", true}, {"gateway", Gateway(true, "off")}}), 0,
       "✓ Back to manual. Devices that got their address here need another DHCP server on to get out again\n"
       "  Router  192.168.1.2\n  DNS   192.168.1.2\n", ""},
      {{"auto"}, "set_gateway_auto", Object({{"changed", true}, {"gateway", Gateway(true, "on")}}), 0,
       "✓ This computer is now the LAN's gateway: all of the LAN's traffic goes through it\n"
       "  New devices get addresses from 192.168.1.100-192.168.1.200\n", ""},
      {{"on"}, "set_gateway", Object({{"changed", true}, {"takeover", t}}), 0, "✓ Gateway mode is on\n", ""},
      {{"on"}, "set_gateway", Object({{"changed", true}, {"takeover", tBad}}), 1, "",
       "! gateway: error (no forwarding)\nzorel: Couldn't turn gateway mode on\n"},
      {{"off"}, "set_gateway", Object({{"changed", false}, {"takeover", t}}), 0, "✓ Gateway mode is off already\n", ""},
  };
  for (const auto& c : cases) {
    FakeInstance fake;
    fake.On(c.tool, c.reply);
    // The rows leave out the leading "gateway", so c.args[0] is the subcommand and can label a
    // failed check.
    std::vector<std::string> args = {"gateway"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunLine(args, {.socket = fake.path()});
    EXPECT_EQ(r.code, c.code) << c.args[0];
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

// Each row lacks something different, to show the fallbacks: the first is complete, the second has
// no name, the third has no address and an empty name, the fourth has no "via" or route. Order
// matters: the Device test takes row 1 by index and expects the first of the two TVs to win.
Json Devices() {
  return Json::parse(R"([
    {"ip": "192.168.1.50", "mac": "aa:bb:cc:dd:ee:ff", "name": "TV", "via": "auto", "online": true, "route": "media",
     "routeName": "Media", "conns": 3, "down": 2048, "up": 10},
    {"ip": "192.168.1.51", "mac": "11:22:33:44:55:66", "via": "manual", "bypass": true},
    {"mac": "77:88:99:aa:bb:cc", "name": "", "route": "ai", "away": true},
    {"ip": "192.168.1.53", "mac": "00:00:00:00:00:01", "name": "TV"}
  ])");
}

// Covers three states with separate instances: gateway off, gateway on without devices, and a full
// table.
TEST(Gateway, Devices) {
  English en;
  FakeInstance off;
  // The answer carries four devices although the gateway is off, which shows that the off state
  // wins over the list.
  off.On("list_devices", Object({{"devices", Devices()}, {"gateway", Gateway(false, "off")}}));
  EXPECT_EQ(RunLine({"gateway", "devices"}, {.socket = off.path()}).out, "The gateway is off.\n");
  FakeInstance none;
  none.On("list_devices", Object({{"devices", Json::array()}, {"gateway", Gateway(true, "off")}}));
  EXPECT_EQ(RunLine({"gateway", "devices"}, {.socket = none.path()}).out,
            "No device has come through yet.\n  Router  192.168.1.2\n  DNS   192.168.1.2\n");
  FakeInstance fake;
  fake.On("list_devices", Object({{"devices", Devices()}, {"gateway", Gateway(true, "on")}}));
  auto r = RunLine({"gateway", "devices"}, {.socket = fake.path()});
  // Traces the fallbacks: 2048 bytes become 2.00 KB, missing counters become 0, a missing "via"
  // reads as manual, and a missing or empty name becomes a dash while a missing address stays
  // blank. A route without "routeName" shows its id, as in "ai (waiting for it)". Column widths
  // follow the longest cell, so a longer name in Devices() shifts this whole text.
  EXPECT_EQ(r.out,
            "State    Device  Address       MAC                Via        Route                Conns  Traffic         Last seen\n"
            "online   TV      192.168.1.50  aa:bb:cc:dd:ee:ff  automatic  Media                3      ↓2.00 KB ↑10 B  —\n"
            "offline  —       192.168.1.51  11:22:33:44:55:66  manual     left out             0      ↓0 B ↑0 B       —\n"
            "offline  —                     77:88:99:aa:bb:cc  manual     ai (waiting for it)  0      ↓0 B ↑0 B       —\n"
            "offline  TV      192.168.1.53  00:00:00:00:00:01  manual     rules                0      ↓0 B ↑0 B       —\n");
}

// One instance serves all cases, since the canned answers don't change between commands and the
// check at the end looks at the recorded calls.
TEST(Gateway, Device) {
  English en;
  FakeInstance fake;
  fake.On("list_devices", Object({{"devices", Devices()}, {"gateway", Gateway(true, "on")}}));
  fake.On("set_device_route", Object({{"device", Devices()[1]}, {"closedConnections", 2}, {"note", "It reconnects now."}}));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  const Case cases[] = {
      {{"AA:BB:CC:DD:EE:FF"}, 0, "TV (192.168.1.50)  Media\n", ""},
      {{"tv"}, 0, "TV (192.168.1.50)  Media\n", ""},  // the first of two of that name
      {{"77:88:99:AA:BB:CC"}, 0, "77:88:99:aa:bb:cc  ai (waiting for it)\n", ""},
      {{"192.168.1.5"}, 1, "", "zorel: No such device: 192.168.1.5 (zorel gateway devices lists them)\n"},
      {{"192.168.1.51", "bypass"}, 0, "✓ 192.168.1.51 is left out of the gateway\n", "! It reconnects now.\n"},
      {{}, 2, "", "zorel: Missing arguments: zorel gateway device <device> [<route group>|bypass|rules]\nSee `zorel gateway --help` for usage.\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"gateway", "device"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunLine(args, {.socket = fake.path()});
    EXPECT_EQ(r.code, c.code) << args.back();
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // The row after the bypass case must make no tool call, or back() would return that one. The
  // route goes out as the word "bypass", and the device by its address.
  EXPECT_EQ(fake.Calls().back(), (std::pair<std::string, Json>{"set_device_route", {{"device", "192.168.1.51"}, {"route", "bypass"}}}));
}

// Names in any script are found without regard to letter case, MACs in either case; an IP only
// as written.
TEST(Gateway, DeviceNamesInAnyScript) {
  English en;
  FakeInstance fake;
  // One name in Cyrillic, one starting with a non-ASCII capital and one with ß: folding ASCII
  // letters alone would fail the first two.
  Json devs = Json::parse(R"([
    {"ip": "192.168.1.60", "mac": "aa:bb:cc:00:00:60", "name": "Телефон", "route": "media", "routeName": "Media"},
    {"ip": "192.168.1.61", "mac": "aa:bb:cc:00:00:61", "name": "Über-PC", "bypass": true},
    {"ip": "192.168.1.62", "mac": "aa:bb:cc:00:00:62", "name": "straße"}
  ])");
  fake.On("list_devices", Object({{"devices", devs}, {"gateway", Gateway(true, "on")}}));
  struct Case {
    std::string who;
    int code;
    std::string out;
  };
  // The last row is one letter short of a real name, so a beginning is not enough for names
  // either.
  const Case cases[] = {
      {"телефон", 0, "Телефон (192.168.1.60)  Media\n"},
      {"ТЕЛЕФОН", 0, "Телефон (192.168.1.60)  Media\n"},
      {"über-pc", 0, "Über-PC (192.168.1.61)  left out\n"},
      {"ÜBER-pc", 0, "Über-PC (192.168.1.61)  left out\n"},
      {"AA:BB:CC:00:00:61", 0, "Über-PC (192.168.1.61)  left out\n"},
      {"STRASSE", 1, ""},  // letter case only: ß is not "ss"
      {"телефо", 1, ""},
  };
  for (const auto& c : cases) {
    auto r = RunLine({"gateway", "device", c.who}, {.socket = fake.path()});
    EXPECT_EQ(r.code, c.code) << c.who;
    EXPECT_EQ(r.out, c.out) << c.who;
    // The error repeats the word as it was typed, not in a folded form.
    if (c.code) {
      EXPECT_EQ(r.err, "zorel: No such device: " + c.who + " (zorel gateway devices lists them)\n");
    }
  }
}

}  // namespace
}  // namespace zorel::cli
