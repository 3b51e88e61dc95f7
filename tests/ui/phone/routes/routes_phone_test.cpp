#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLineEdit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/model.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/phone/routes/routes_phone.h"
#include "ui/phone/routes/scene.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

using theme::Pal;
using namespace phonetest;

// ---- a row's face ----

TEST(PhoneRouteFace, LinesExitsAndDelays) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  // "default": the strategy word alone; a group of the plan: its rule count first.
  RouteRowFace def = routeRowFace(*ui, p, "default", false);
  EXPECT_EQ(def.line, "Fastest");
  EXPECT_TRUE(def.canPick);
  RouteRowFace ai = routeRowFace(*ui, p, sc.ai, false);
  EXPECT_EQ(ai.line.rfind(" rules · Fastest"), ai.line.size() - std::string(" rules · Fastest").size()) << ai.line;
  EXPECT_EQ(ai.exitWord, "东京 01 · 很长很长的节点名字 Premium IPLC 专线加速");
  EXPECT_EQ(ai.flag, "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");
  EXPECT_EQ(ai.delay, "86 ms");
  EXPECT_EQ(ai.delayCol, p.good);
  EXPECT_EQ(ai.node, ui->snap.Peek()->Nodes[0].Name);
  // The built-in direct groups are plain rows with a dash.
  for (const char* id : {"direct", "reject"}) {
    RouteRowFace f = routeRowFace(*ui, p, id, false);
    EXPECT_FALSE(f.canPick) << id;
    EXPECT_EQ(f.delay, "\u2014") << id;
  }
  // A group of the plan sent direct by its strategy.
  ui->changeRouting([&](settings::Settings& s) { s.Routing.ChangePolicy(sc.ai, [](routes::Policy& pol) { pol.Direct = true; }); });
  ai = routeRowFace(*ui, p, sc.ai, false);
  EXPECT_EQ(ai.exitWord, "Direct");
  EXPECT_EQ(ai.exitCol, p.ink2);
  EXPECT_TRUE(ai.delay.empty());
  EXPECT_NE(ai.line.find("· Direct"), std::string::npos) << ai.line;

  // Tested delays and their colours.
  struct {
    int64_t ms;
    theme::Color col;
  } tones[] = {{0, p.signal}, {150, p.good}, {200, p.warn}, {499, p.warn}, {500, p.signal}};
  for (const auto& t : tones) {
    ui->snap.Update([&](app::Snapshot& s) {
      s.Nodes[2].Delay = t.ms;
      s.Nodes[2].Tested = true;
    });
    RouteRowFace f = routeRowFace(*ui, p, sc.rtl, false);
    EXPECT_EQ(f.delayCol, t.col) << t.ms;
    EXPECT_EQ(f.col == p.signal, t.ms <= 0) << t.ms;
  }
}

// A group that tests the default group's address reads the default group's result, which
// the snapshot lists once for all such groups; a group with its own entry reads that.
TEST(PhoneRouteFace, SharedTestOfTheDefaultGroup) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  ui->snap.Update([&](app::Snapshot& s) {
    s.Nodes[0].Routes.set("default", speed::NodeTest{.Delay = 320, .Tested = true});
    s.Nodes[2].Routes.set(sc.rtl, speed::NodeTest{.Delay = 0, .Tested = true});
  });
  EXPECT_EQ(routeRowFace(*ui, p, sc.ai, false).delay, "320 ms");
  RouteRowFace rtl = routeRowFace(*ui, p, sc.rtl, false);
  EXPECT_EQ(rtl.delay, "Timeout");
  EXPECT_EQ(rtl.col, p.signal);
  auto rows = quickRows(*ui, p, sc.ai, "").rows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1].delay, "151 ms");  // Tokyo now ranks by its 320 ms, after Frankfurt
}

// A node fixed by a change the controller has not answered yet shows at once, with its own
// delay, and keeps showing until the answer; a group that follows "default" keeps the
// snapshot's node meanwhile.
TEST(PhoneRouteFace, PendingFixedNodeShowsUntilTheAnswer) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  std::string want = ui->snap.Peek()->Nodes[5].Name;
  ui->changeRouting([&](settings::Settings& s) { s.Routing.PickNode(sc.fixedG, want); });
  ASSERT_TRUE(ui->over.Peek());
  RouteRowFace f = routeRowFace(*ui, p, sc.fixedG, false);
  EXPECT_EQ(f.exitWord, "香港 06 · 家宽");
  EXPECT_EQ(f.delay, "620 ms");
  EXPECT_EQ(f.delayCol, p.signal);
  // A snapshot that arrives before the answer still carries the old node: the overlay wins.
  setRoute(*ui, sc.fixedG, [](app::RouteView& r) { r.Rules = 9; });
  f = routeRowFace(*ui, p, sc.fixedG, false);
  EXPECT_EQ(f.exitWord, "香港 06 · 家宽");
  // A group that follows the default group's nodes shows what the snapshot says.
  ui->changeRouting([&](settings::Settings& s) {
    s.Routing.ChangePolicy(sc.ai, [&](routes::Policy& pol) {
      pol.Follow = true;
      pol.Mode = "fixed";
      pol.Fixed = want;
    });
  });
  RouteRowFace follow = routeRowFace(*ui, p, sc.ai, false);
  EXPECT_EQ(follow.exitWord, "东京 01 · 很长很长的节点名字 Premium IPLC 专线加速");
  // The answer: the overlay ends and the snapshot's node shows again.
  ui->over.Set(nullptr);
  f = routeRowFace(*ui, p, sc.fixedG, false);
  EXPECT_EQ(f.exitWord, "Frankfurt Hetzner 02");
}

TEST(PhoneRouteFace, ReorderNeighbours) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  std::vector<std::string> order = ui->shownSettings().Routing.GroupOrder();
  std::vector<std::string> movable;
  for (const auto& id : order)
    if (id != "default") movable.push_back(id);
  ASSERT_GE(movable.size(), 3u);
  for (const auto& id : order) {
    RouteRowFace f = routeRowFace(*ui, p, id, true);
    EXPECT_FALSE(f.canPick) << id;
    EXPECT_TRUE(f.delay.empty()) << id;
    EXPECT_NE(f.up, "default");
    EXPECT_NE(f.down, "default");
    if (id == "default") {
      EXPECT_TRUE(f.up.empty() && f.down.empty());
      continue;
    }
    auto at = std::find(order.begin(), order.end(), id) - order.begin();
    EXPECT_EQ(f.up, at > 0 && order[at - 1] != "default" ? order[at - 1] : "") << id;
  }
  EXPECT_TRUE(routeRowFace(*ui, p, order.front(), true).up.empty());
}

// ---- the quick node sheet's rows ----

TEST(PhoneQuickRows, RankedBySpeedUntestedThenFailed) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  auto rows = quickRows(*ui, p, sc.ai, "").rows();
  ASSERT_EQ(rows.size(), 8u);
  EXPECT_EQ(rows[0].kind, "auto");
  EXPECT_EQ(rows[0].key, std::string("\0auto", 5));
  EXPECT_TRUE(rows[0].chosen);
  EXPECT_EQ(rows[0].sub, "Now: 东京 01 · 很长很长的节点名字 Premium IPLC 专线加速");
  std::vector<std::string> labels;
  for (size_t i = 1; i < rows.size(); ++i) labels.push_back(rows[i].label);
  EXPECT_EQ(labels, (std::vector<std::string>{"东京 01 · 很长很长的节点名字 Premium IPLC 专线加速", "Frankfurt Hetzner 02",
                                              "Los Angeles 07", "תל אביב 03 · צומת ארוך מאוד", "香港 06 · 家宽",
                                              "Singapore 05", "القاهرة 04"}));
  EXPECT_EQ(rows[1].key, "n:" + ui->snap.Peek()->Nodes[0].Name);
  EXPECT_TRUE(rows[1].current);
  EXPECT_FALSE(rows[1].chosen);
  // Place (unless the name says it), protocol and, with two providers, the provider.
  EXPECT_EQ(rows[2].sub, "SS · 我的机场 · My very long subscription name that keeps going");
  EXPECT_EQ(rows[1].sub, "Tokyo · VMess · 我的机场 · My very long subscription name that keeps going");
  EXPECT_EQ(rows.back().delay, "Timeout");

  // A fixed group: the check on its node, no dot.
  auto fixedRows = quickRows(*ui, p, sc.fixedG, "").rows();
  EXPECT_FALSE(fixedRows[0].chosen);
  EXPECT_EQ(fixedRows[0].sub, "Fastest + failover");
  for (const auto& r : fixedRows) {
    EXPECT_EQ(r.chosen, r.name == ui->snap.Peek()->Nodes[1].Name) << r.label;
    EXPECT_FALSE(r.current);
  }

  // A search drops the automatic row; one that matches nothing leaves the no-match line.
  auto hits = quickRows(*ui, p, sc.ai, " TOKYO ").rows();
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].kind, "node");
  auto none = quickRows(*ui, p, sc.ai, "zzz").rows();
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].kind, "empty");
  EXPECT_EQ(none[0].label, "No nodes match");
  // "direct" and an unknown group do not resolve: no rows, no choices.
  EXPECT_TRUE(quickRows(*ui, p, "direct", "").rows().empty());
  EXPECT_EQ(quickCount(*ui, "direct"), 0);
  EXPECT_EQ(quickCount(*ui, sc.ai), 8);
}

// The marks under the other policies: a group that follows the default group's nodes checks
// nothing and dots the node in use; a broken automatic group keeps "Fastest" checked but
// shows the plain sub and no dot.
TEST(PhoneQuickRows, FollowAndBrokenMarks) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  std::string inUse = ui->snap.Peek()->Nodes[0].Name;
  ui->snap.Update([&](app::Snapshot& s) { s.Settings->Routing.ChangePolicy(sc.ai, [](routes::Policy& pol) { pol.Follow = true; }); });
  auto follow = quickRows(*ui, p, sc.ai, "").rows();
  ASSERT_FALSE(follow.empty());
  EXPECT_FALSE(follow[0].chosen);
  EXPECT_EQ(follow[0].sub, "Fastest + failover");
  for (const auto& r : follow) {
    EXPECT_FALSE(r.chosen) << r.label;
    EXPECT_EQ(r.current, r.name == inUse) << r.label;
  }
  ui->snap.Update([&](app::Snapshot& s) { s.Settings->Routing.ChangePolicy(sc.ai, [](routes::Policy& pol) { pol.Follow = false; }); });
  setRoute(*ui, sc.ai, [](app::RouteView& r) { r.Broken = "all"; });
  auto broken = quickRows(*ui, p, sc.ai, "").rows();
  ASSERT_FALSE(broken.empty());
  EXPECT_TRUE(broken[0].chosen);
  EXPECT_EQ(broken[0].sub, "Fastest + failover");
  for (size_t i = 1; i < broken.size(); ++i) EXPECT_FALSE(broken[i].current || broken[i].chosen) << broken[i].label;
}

// The resting height: six choices or fewer fit their content; seven or more (with the search)
// open at no less than 0.55 of the window, even where the content would take less.
TEST(PhoneQuickRows, RestingHeight) {
  i18n::Set("en");  // the sheet's title is measured in the language in force
  Pal p = theme::PaperLight();
  const float W = 390, H = 2000;
  float six = quickSheetHeight(p, 6, W, H, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(six, phoneSheetDetent(p, "Switch node", "", W, H, 0, 0, 0, 0, 6 * 56));
  EXPECT_LT(six, 0.55f);
  EXPECT_FLOAT_EQ(quickSheetHeight(p, 7, W, H, 0, 0, 0, 0), 0.55f);
  // On a short window the content wins over the floor, up to the largest height.
  float tall = quickSheetHeight(p, 40, W, 700, 0, 0, 0, 0);
  EXPECT_FLOAT_EQ(tall, phoneSheetDetent(p, "Switch node", "", W, 700, 0, 0, 0, 0, 40 * 56 + 52));
  EXPECT_GE(tall, 0.55f);
}

// An imported select group lists its members in order, two of the same name told apart by
// their occurrence.
TEST(PhoneQuickRows, MemberKeysCountOccurrences) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  ui->snap.Update([&](app::Snapshot& s) {
    Json members = Json::array();
    for (const char* m : {"HK", "JP", "HK", "Auto"})
      members.push_back({{"name", m}, {"node", std::string(m) == "JP" ? s.Nodes[0].Name : ""}, {"group", std::string(m) == "Auto"}});
    Json groups = Json::array();
    groups.push_back({{"name", "Pick"}, {"kind", "select"}, {"now", "HK"}, {"selectable", true}, {"members", members}});
    s.Imported = Json{{"provider", "p1"}, {"groups", groups}};
  });
  std::string key = "g:Pick";
  EXPECT_TRUE(quickGroup(*ui, key).ok);
  EXPECT_EQ(quickCount(*ui, key), 4);
  auto rows = quickRows(*ui, p, key, "").rows();
  std::vector<std::string> keys;
  for (const auto& r : rows) keys.push_back(r.key);
  EXPECT_EQ(keys, (std::vector<std::string>{"m:HK#1", "m:JP#1", "m:HK#2", "m:Auto#1"}));
  EXPECT_TRUE(rows[0].chosen);
  EXPECT_TRUE(rows[2].chosen);
  EXPECT_EQ(rows[1].label, "东京 01 · 很长很长的节点名字 Premium IPLC 专线加速");
  EXPECT_EQ(rows[3].sub, "Route group");
  // A search matches the shown label or the member's name.
  auto hit = quickRows(*ui, p, key, "东京").rows();
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(hit[0].key, "m:JP#1");
}

// ---- operations and titles ----

TEST(PhoneRoutes, PathsAndTitles) {
  EXPECT_EQ(routesPhonePath("a/b c"), "/home/group/a%2Fb%20c");
  EXPECT_EQ(routesPhonePath("g:名"), "/home/group/g%3A%E5%90%8D");

  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  EXPECT_EQ(routesPhoneTitle(*ui, sc.rtl), "שירותי סטרימינג");
  EXPECT_EQ(routesPhoneTitle(*ui, "no-such-group"), "Route group");
  // A rename being typed shows in the title while it is valid.
  RoutesUI& r = RoutesOf(*ui);
  r.nameOf.Set(sc.rtl);
  r.name.Set("Video");
  EXPECT_EQ(routesPhoneTitle(*ui, sc.rtl), "Video");
  EXPECT_EQ(routesPhoneTitle(*ui, sc.ai), "AI 助手 · 很长很长的路由组名字用来测试省略号");
  r.nameErr.Set("The name can't be empty");
  EXPECT_EQ(routesPhoneTitle(*ui, sc.rtl), "שירותי סטרימינג");
}

// The services header counts the group's services but an empty own-rules one, and offers the
// other groups' services but their own-rules ones, group by group.
TEST(PhoneRoutes, ServicesHeadOffersOtherGroupsServices) {
  auto svc = [](const std::string& id, bool mine, int rules) {
    routes::Service s;
    s.ID = id;
    s.Name = id;
    s.Mine = mine;
    s.Rules.resize(static_cast<size_t>(rules));
    return s;
  };
  auto route = [](const std::string& id, std::vector<routes::Service> svcs) {
    routes::Route r;
    r.ID = id;
    r.Name = id;
    r.Services = std::move(svcs);
    return r;
  };
  std::vector<routes::Route> built = {route("a", {svc("a-mine", true, 0), svc("a1", false, 2)}),
                                      route("b", {svc("b-mine", true, 1), svc("b1", false, 0)}),
                                      route("c", {svc("c-mine", true, 3)})};
  ServicesHeadMemo a = servicesHeadMemo(built, "a");
  EXPECT_EQ(a.n, 1);
  ASSERT_EQ(a.pulls.size(), 1u);
  EXPECT_EQ(a.pulls[0].group, "b");
  ASSERT_EQ(a.pulls[0].svcs.size(), 1u);
  EXPECT_EQ(a.pulls[0].svcs[0].id, "b1");
  ServicesHeadMemo b = servicesHeadMemo(built, "b");
  EXPECT_EQ(b.n, 2);
  ASSERT_EQ(b.pulls.size(), 1u);
  EXPECT_EQ(b.pulls[0].svcs[0].id, "a1");
  EXPECT_TRUE(servicesHeadMemo(built, "c").pulls.size() == 2u);
}

// A node picked in the sheet goes to the controller under the group's busy key (the row
// shimmers until the answer); a group sent direct is switched back through the settings
// first; without a controller the plan is changed in the window.
TEST(PhoneRoutes, PickNodePaths) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  Pal p = theme::PaperLight();
  std::string want = ui->snap.Peek()->Nodes[5].Name;
  phonePickNode(*ui, sc.ai, want);
  routes::Policy pol = shownPolicy(*ui, sc.ai);
  EXPECT_EQ(pol.Mode, "fixed");
  EXPECT_EQ(pol.Fixed, want);
  EXPECT_EQ(routeRowFace(*ui, p, sc.ai, false).exitWord, "香港 06 · 家宽");

  ui->over.Set(nullptr);
  ui->changeRouting([&](settings::Settings& s) { s.Routing.ChangePolicy(sc.rtl, [](routes::Policy& x) { x.Direct = true; }); });
  phonePickNode(*ui, sc.rtl, "");
  pol = shownPolicy(*ui, sc.rtl);
  EXPECT_FALSE(pol.Direct);
  EXPECT_EQ(pol.Mode, "auto");

  auto actions = std::make_shared<Actions>();
  std::atomic<bool> release{false};
  std::atomic<int> calls{0};
  actions->selectNode = [&](const std::string&, const std::string&) {
    calls++;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Ok();
  };
  auto withApp = FixtureUI(*ui->snap.Peek(), o);
  withApp->app = actions;
  phonePickNode(*withApp, sc.fixedG, want);
  EXPECT_TRUE(withApp->pending("node:" + sc.fixedG));
  EXPECT_TRUE(routeRowFace(*withApp, p, sc.fixedG, false).busy);
  phonePickNode(*withApp, sc.fixedG, want);  // a second tap meanwhile is refused
  release = true;
  EXPECT_TRUE(testing::WaitUntil([&] { return !withApp->pending("node:" + sc.fixedG); }));
  EXPECT_EQ(calls.load(), 1);
  withApp->closeWork();
  withApp->joinWork();
}

// Opening the group that is already selected still resets its detail.
TEST(PhoneRoutes, OpenResetsTheDetail) {
  Scene sc;
  RenderOptions o;
  auto ui = sceneUI(&sc, o);
  openGroup(*ui, sc.ai);
  RoutesOf(*ui).svc.Set("svc");
  routesPhoneOpen(*ui, sc.ai);
  EXPECT_EQ(ui->home.sub.Peek(), sc.ai);
  EXPECT_EQ(RoutesOf(*ui).svc.Peek(), "");
}

}  // namespace
}  // namespace zorel::ui
