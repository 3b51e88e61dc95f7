// Gateway mode's window pieces without widgets: the status line's ten rows, the automatic
// handing-out block's twelve rows, and the device route picker's choices and words.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/takeover/gateway.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::takeover {
namespace {

// A snapshot whose gateway view is the given JSON.
Snapshot GW(Json view, std::vector<std::string> pending = {}, std::string tunStatus = "off") {
  Snapshot s;
  // The JSON goes in as given, so a key a row leaves out stays absent. That is how the tests reach
  // "no view at all" (an empty object) and a view without an "auto" part.
  s.Takeover.Gateway = std::move(view);
  s.Takeover.Tun.Status = std::move(tunStatus);
  // Pending holds the keys of the changes under way: "gateway" for the mode itself, "gateway:auto"
  // for the handing out of addresses.
  s.Pending = std::move(pending);
  return s;
}

app::RouteView R(const std::string& id, const std::string& name) {
  app::RouteView r;
  r.ID = id;
  r.Name = name;
  return r;
}

// Route and bypass are set independently, so a row can carry both and show which one wins.
// RouteName is left unset, so the word for a route falls back to its id unless a test fills the
// name in.
gateway::DeviceView Dev(const std::string& ip, const std::string& mac, const std::string& route = "", bool bypass = false) {
  gateway::DeviceView d;
  d.IP = ip;
  d.MAC = mac;
  d.Route = route;
  d.Bypass = bypass;
  return d;
}

class GatewayModel : public ::testing::Test {
 protected:
  // The expected texts are English and the language is global to the process. It is put back to
  // "zh" after each test, so a test may switch languages midway without affecting the next one.
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
  theme::Pal pal = *theme::Palette(false);
};

// Each row meets the condition it is named after, and several also meet a later one, so reordering
// the checks in gatewayStatus shows up here. For example, a view with status "error" that is not
// wanted must read "Not in use", not its detail "x".
TEST_F(GatewayModel, StatusTakesTheFirstRowThatHolds) {
  enum Col { Warn, Faint, Signal, Good };
  // This view serves two rows: with "gateway" pending it reads "Applying…", without it "Active ·
  // Manual". Only the pending key makes the difference.
  Json onManual = {{"wanted", true}, {"status", "on"}, {"ready", true}, {"auto", {{"wanted", false}}}};
  Json onAuto = {{"wanted", true}, {"status", "on"}, {"ready", true}, {"auto", {{"wanted", true}, {"status", "on"}}}};
  // The mode itself is "on" here and only the nested auto part has failed. The line must then show
  // the auto part's detail, "two servers", instead of "Active".
  Json autoErr = {{"wanted", true}, {"status", "on"}, {"auto", {{"wanted", true}, {"status", "error"}, {"detail", "two servers"}}}};
  struct Case {
    const char* name;
    Snapshot s;
    // The flip is a switch the user has just made: whether one is in flight, then the value asked
    // for. {true, false} is a turn-off in flight, and {} means the snapshot alone decides.
    GatewayFlip flip;
    std::string text;
    Col col;
  };
  std::vector<Case> cases = {
      {"turning on before the authorization", GW({{"wanted", false}, {"ready", false}}), {true, true},
       "Confirm in the system dialog…", Warn},
      {"turning on while TUN installs", GW({{"wanted", false}, {"ready", true}}, {}, "install"), {true, true},
       "Confirm in the system dialog…", Warn},
      {"turning off never asks for authorization", GW({{"wanted", true}, {"ready", false}}, {}, "install"), {true, false},
       "Applying…", Faint},
      {"turning on, ready", GW({{"wanted", false}, {"ready", true}}), {true, true}, "Applying…", Faint},
      {"the controller is switching", GW(onManual, {"gateway"}), {}, "Applying…", Faint},
      {"not wanted", GW({{"wanted", false}, {"status", "error"}, {"detail", "x"}}), {}, "Not in use", Faint},
      {"no view at all", GW(Json::object()), {}, "Not in use", Faint},
      {"checking", GW({{"wanted", true}, {"status", "checking"}}), {}, "Checking…", Faint},
      {"handing out failed", GW(autoErr), {}, "two servers", Signal},
      {"on, manual", GW(onManual), {}, "Active · Manual", Good},
      {"on, automatic", GW(onAuto), {}, "Active · Automatic", Good},
      {"an auto error while not wanted is ignored",
       GW({{"wanted", true}, {"status", "on"}, {"auto", {{"wanted", false}, {"status", "error"}, {"detail", "x"}}}}), {},
       "Active · Manual", Good},
      {"error", GW({{"wanted", true}, {"status", "error"}, {"detail", "no forwarding"}}), {}, "no forwarding", Signal},
      {"paused is a warning", GW({{"wanted", true}, {"status", "paused"}, {"detail", "Takeover is paused, so the gateway is too"}}),
       {}, "Takeover is paused, so the gateway is too", Warn},
      {"install is a warning", GW({{"wanted", true}, {"status", "install"}, {"detail", "needs TUN"}}), {}, "needs TUN", Warn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto l = gatewayStatus(pal, c.s, c.flip);
    EXPECT_EQ(l.text, c.text);
    // The colour is checked apart from the text because equal sources differ in weight: a detail
    // is shown in the signal colour for "error" but in the warning colour for "paused" and
    // "install".
    Color want = c.col == Warn ? pal.warn : c.col == Faint ? pal.faint : c.col == Signal ? pal.signal : pal.good;
    EXPECT_EQ(l.color, want);
  }
  // The outer "wanted" decides first: with the mode off, an auto part that is still wanted does
  // not count.
  EXPECT_EQ(gatewayStep(Json{{"wanted", false}, {"auto", {{"wanted", true}}}}), "Off");
}

TEST_F(GatewayModel, AutoBlockTakesTheFirstRowThatHolds) {
  enum Col { Signal, Mute, Good, Ink };
  // Wraps an auto part in a gateway that is wanted and on, so the rows differ only in the auto
  // part, the pending keys and the open question.
  auto A = [](Json au) { return Json{{"wanted", true}, {"status", "on"}, {"auto", std::move(au)}}; };
  // The quiet state: supported, checked once, no other DHCP server found. Taken unchanged it gives
  // the last row, the offer to turn on.
  Json idle = {{"supported", true}, {"checked", "2026-12-18T06:00:00Z"}, {"servers", Json::array()}};
  // Lays the extra keys over a copy of the quiet state, replacing those already there. It cannot
  // remove a key, so the "never checked" row builds its JSON by hand to go without "checked".
  auto with = [&](Json extra) {
    Json j = idle;
    for (auto& [k, v] : extra.items()) j[k] = v;
    return j;
  };
  struct Case {
    const char* name;
    Snapshot s;
    // The question being asked, "off" or none. It outranks the pending key: the first two rows
    // share one snapshot, and only the question turns "Turning off…" into the warning about
    // devices losing the network.
    std::string ask;
    std::string title, sub;
    Col col;
    // Names the set of actions offered. It is empty while something is in progress and where the
    // system is not supported, so nothing can be pressed there.
    std::string acts;
  };
  // With "gateway:auto" pending, the direction comes from the auto part's own "wanted": still true
  // reads "Turning off…", not yet true reads "Turning on…". Likewise a running check hides the
  // error "old" left by the one before.
  std::vector<Case> cases = {
      {"a question waits", GW(A(with({{"wanted", true}, {"status", "on"}})), {"gateway:auto"}), "off",
       "Devices that got their address here will lose the network", "Until the router's DHCP is on again", Signal, "ask"},
      {"turning off", GW(A(with({{"wanted", true}, {"status", "on"}})), {"gateway:auto"}), "", "Turning off…", "", Mute, ""},
      {"turning on", GW(A(idle), {"gateway:auto"}), "", "Turning on…", "Checking the LAN, starting to hand out addresses", Mute,
       ""},
      {"on", GW(A(with({{"wanted", true}, {"status", "on"}}))), "", "On", "All of the LAN's traffic goes through this computer",
       Good, "on"},
      {"starting", GW(A(with({{"wanted", true}, {"status", "starting"}, {"detail", "Making sure…"}}))), "", "Making sure…", "",
       Mute, ""},
      {"wanted with an error", GW(A(with({{"wanted", true}, {"status", "error"}, {"detail", "port 67 taken"}}))), "",
       "port 67 taken", "", Signal, "wanted"},
      {"wanted, no detail", GW(A(with({{"wanted", true}, {"status", ""}}))), "", "Not handing out addresses", "", Signal,
       "wanted"},
      {"not supported", GW(A(with({{"supported", false}}))), "", "Not available on this system yet", "", Mute, ""},
      {"checking", GW(A(with({{"checking", true}, {"checkError", "old"}}))), "", "Checking the LAN for DHCP servers…", "", Mute,
       ""},
      {"check failed", GW(A(with({{"checkError", "no LAN interface"}}))), "", "no LAN interface", "", Signal, "recheck"},
      {"never checked", GW(A(Json{{"supported", true}})), "", "The LAN hasn't been checked for DHCP servers yet", "", Mute,
       "check"},
      {"other servers", GW(A(with({{"servers", {"192.168.1.1", "192.168.1.2"}}}))), "", "DHCP server 192.168.1.1, 192.168.1.2",
       "With its DHCP off, this computer can become the LAN's gateway for every device", Ink, "recheck"},
      {"free to turn on", GW(A(idle)), "", "This computer can become the LAN's gateway",
       "All of the LAN's traffic will then go through it", Ink, "turn-on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = gatewayAutoNow(pal, c.s, c.ask);
    EXPECT_EQ(st.title, c.title);
    EXPECT_EQ(st.sub, c.sub);
    EXPECT_EQ(st.acts, c.acts);
    Color want = c.col == Signal ? pal.signal : c.col == Mute ? pal.mute : c.col == Good ? pal.good : pal.ink;
    EXPECT_EQ(st.col, want);
  }
}

TEST_F(GatewayModel, RouteChoicesPutTheDefaultGroupLast) {
  std::vector<app::RouteView> routes = {R("default", "Other"), R("ai", "AI"), R("video", "影音")};
  auto c = deviceRouteChoices(routes, false);
  // The default group comes first in the input but is listed after the others, under its own name
  // "Other". "Follow the rules" and "Leave out" keep the two ends.
  EXPECT_EQ(c.labels, (std::vector<std::string>{"Follow the rules (as every device)", "All to AI", "All to 影音", "All to Other",
                                                "Leave out of the gateway"}));
  EXPECT_EQ(c.values, (std::vector<std::string>{"rules", "ai", "video", "default", "bypass"}));

  // With an imported configuration the groups are dropped and only the two fixed choices remain.
  auto imported = deviceRouteChoices(routes, true);
  EXPECT_EQ(imported.values, (std::vector<std::string>{"rules", "bypass"}));
  // Labels and values are parallel lists, so an index found in one must be valid in the other.
  EXPECT_EQ(imported.labels.size(), imported.values.size());

  auto none = deviceRouteChoices({}, false);
  EXPECT_EQ(none.values, (std::vector<std::string>{"rules", "bypass"}));

  struct Case {
    const char* name;
    gateway::DeviceView d;
    size_t index;
    std::string word;
  };
  // Indexes refer to the five values above: rules 0, ai 1, video 2, default 3, bypass 4. For a
  // group that no longer exists the picker falls back to 0, while the word still names it, "→
  // gone".
  std::vector<Case> cases = {
      {"follows the rules", Dev("10.0.0.2", "aa:bb"), 0, ""},
      {"left out wins over a route", Dev("10.0.0.2", "aa:bb", "ai", true), 4, "Left out"},
      {"a listed group", Dev("10.0.0.2", "aa:bb", "video"), 2, "→ video"},
      {"the default group", Dev("10.0.0.2", "aa:bb", "default"), 3, "→ default"},
      {"a group that is gone", Dev("10.0.0.2", "aa:bb", "gone"), 0, "→ gone"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(deviceRouteIndex(k.d, c), k.index);
    EXPECT_EQ(deviceRouteWord(k.d), k.word);
  }
  // With an imported configuration a recorded group is not offered: the first choice shows.
  EXPECT_EQ(deviceRouteIndex(Dev("10.0.0.2", "", "ai"), imported), 0u);
  auto named = Dev("10.0.0.2", "", "ai");
  named.RouteName = "AI";
  EXPECT_EQ(deviceRouteWord(named), "→ AI");
  // The word for a device left out, in every language.
  for (auto [lang, word] : std::vector<std::pair<std::string, std::string>>{
           {"zh", "不经过网关"}, {"zh-Hant", "不經過閘道"}, {"ja", "ゲートウェイを通さない"}, {"en", "Left out"}}) {
    SCOPED_TRACE(lang);
    i18n::Set(lang);
    EXPECT_EQ(deviceRouteWord(Dev("10.0.0.2", "aa:bb", "", true)), word);
  }
  i18n::Set("en");

  // The pick goes from label to value: "All to Other" stands at index 3, which is "default". A
  // label that is not in the list falls back to "rules".
  EXPECT_EQ(deviceRoutePick(c, "All to Other"), "default");
  EXPECT_EQ(deviceRoutePick(c, "not a label"), "rules");
}

TEST_F(GatewayModel, DeviceKeys) {
  struct Case {
    gateway::DeviceView d;
    std::string row, send;
  };
  // The two keys prefer opposite fields: the row key takes the IP first, the key that is sent
  // takes the MAC first. Each falls back to the other field when its own is empty.
  std::vector<Case> cases = {
      {Dev("10.0.0.2", "aa:bb:cc:dd:ee:ff"), "10.0.0.2", "aa:bb:cc:dd:ee:ff"},
      {Dev("10.0.0.3", ""), "10.0.0.3", "10.0.0.3"},
      {Dev("", "aa:bb:cc:dd:ee:01"), "aa:bb:cc:dd:ee:01", "aa:bb:cc:dd:ee:01"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(devKey(c.d), c.row);
    EXPECT_EQ(deviceSendKey(c.d), c.send);
  }
}

TEST_F(GatewayModel, TextsInChinese) {
  i18n::Set("zh-Hant");
  EXPECT_EQ(gatewayAutoNow(pal, GW(Json{{"auto", {{"supported", true}}}}), "").title, "還沒檢查過區域網路裡的 DHCP 伺服器");
  i18n::Set("zh");
  // A view without an "auto" part counts as manual.
  EXPECT_EQ(gatewayStatus(pal, GW({{"wanted", true}, {"status", "on"}}), {}).text, "生效中 · 手动");
}

}  // namespace
}  // namespace zorel::ui::takeover
