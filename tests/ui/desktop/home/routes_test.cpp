/*
 * Checks how the home board turns a snapshot of groups and nodes into route rows, share segments,
 * exit words and the developer networks row. Most tests build an app::Snapshot by hand, pass it
 * with a RouteRowsIn holding sizes and order to routeRows, and compare keys and texts. Tests then
 * change the same snapshot or input and call again, so later checks depend on the edits above
 * them. Expected texts are English, which is why tests that compare literal words set the language
 * first.
 */
#include "ui/desktop/home/routes.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::ui::home {
namespace {

// The id is copied into both ID and Name, so it must not be moved from; node is not read again and
// can be. Name becomes "Group g1" for "g1", a text the width test matches on.
app::RouteView Group(std::string id, std::string node = "", bool direct = false) {
  app::RouteView r;
  r.ID = id;
  r.Name = "Group " + id;
  r.Node = std::move(node);
  r.Direct = direct;
  return r;
}

// Display gets a "Shown " prefix so that a check can tell whether a row printed the display text
// or the raw Name that groups refer to.
app::NodeView Node(std::string name, int64_t delay, bool tested = true) {
  app::NodeView n;
  n.Name = name;
  n.Display = "Shown " + name;
  n.Delay = delay;
  n.Tested = tested;
  return n;
}

// Keys have the form kind:id, such as "route:g1" or "more:more", so one comparison covers the
// kind, the identity and the order of the rows.
std::vector<std::string> Keys(const std::vector<RouteRowItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.key());
  return out;
}

// Sets the language on construction and restores nothing on destruction, so the choice outlives
// the test that made it.
struct Lang {
  Lang() { i18n::Set("en"); }
};

TEST(Routes, CutToFitWithAndWithoutDefault) {
  Lang en;
  app::Snapshot s;
  for (const char* id : {"g1", "g2", "g3", "g4"}) s.Routes.push_back(Group(id, "n1"));
  // A delay of 0 on a node marked as tested counts as a failed test, which makes the groups that
  // exit through n1 count as down.
  s.Nodes.push_back(Node("n1", 0));
  s.Routes[3].Locked = true;
  s.Routes[3].Unheld = true;
  RouteRowsIn in;
  in.w = 661;
  // 5 rows wanted (4 + default), 4 slots: two groups hide, the default comes last, then more.
  s.Routes.push_back(Group("default", "n1"));
  // The height is 64 plus 34 for each row: 200 gives four slots here, 98 gives one and 166 gives
  // three in the later steps.
  in.h = 64 + 34 * 4;
  auto rows = routeRows(s, in);
  EXPECT_EQ(Keys(rows), (std::vector<std::string>{"route:g1", "route:g2", "route:default", "more:more"}));
  EXPECT_EQ(rows.back().hidden, (std::vector<std::string>{"g3", "g4"}));
  EXPECT_EQ(rows.back().down, 2);  // g3's node failed its test; g4's lock is not holding
  // Room for fewer than three rows still keeps one group.
  in.h = 64 + 34;
  EXPECT_EQ(Keys(routeRows(s, in)), (std::vector<std::string>{"route:g1", "route:default", "more:more"}));
  // A short board and an unmeasured cell never cut.
  in.isShort = true;
  EXPECT_EQ(routeRows(s, in).size(), 5u);
  in.isShort = false;
  in.h = 0;
  EXPECT_EQ(routeRows(s, in).size(), 5u);
  // Without a default group: keep slots − 1.
  s.Routes.pop_back();
  // The default group was pushed last, so pop_back removed exactly that one. Four groups now
  // compete for three slots: two stay and the third slot goes to the "more" row.
  in.h = 64 + 34 * 3;
  EXPECT_EQ(Keys(routeRows(s, in)), (std::vector<std::string>{"route:g1", "route:g2", "more:more"}));
}

TEST(Routes, PlanOrderImportedOrderDimmingAndWords) {
  Lang en;
  app::Snapshot s;
  s.Routes = {Group("g2", "n1"), Group("direct", "", true), Group("x9"), Group("g1", "gone"), Group("default", "n1")};
  s.Routes.push_back(Group("block", "", true));
  s.Routes.back().Reject = true;
  s.Routes.push_back(Group("g3", "", true));
  s.Nodes.push_back(Node("n1", 120));
  s.Mode = "global";
  s.Pending = {"node:g2"};
  RouteRowsIn in;
  in.order = {"direct", "g1", "g2", "g3", "block"};
  auto rows = routeRows(s, in);
  // x9 is missing from in.order and goes ahead of the ordered groups, while default closes the
  // list although the order does not name it either.
  EXPECT_EQ(Keys(rows), (std::vector<std::string>{"route:x9", "route:direct", "route:g1", "route:g2", "route:g3",
                                                  "route:block", "route:default"}));
  // In global mode only default stays bright. g1 names a node the snapshot does not hold and reads
  // as Direct, just like x9, which names none. g3 is marked direct but is not the built-in group,
  // so it shows a dash for its delay; block shows no delay at all.
  struct Want {
    const char* id;
    const char* exit;
    const char* delay;
    bool dim;
  } want[] = {
      {"x9", "Direct", "Domestic · LAN", true},        {"direct", "Direct", "Domestic · LAN", true},
      {"g1", "Direct", "Domestic · LAN", true},        {"g2", "Shown n1", "120 ms", true},
      {"g3", "Direct", "—", true},                     {"block", "Blocked", "", true},
      {"default", "Shown n1", "120 ms", false},
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].rid, want[i].id);
    EXPECT_EQ(rows[i].exit, want[i].exit) << want[i].id;
    EXPECT_EQ(rows[i].delay, want[i].delay) << want[i].id;
    EXPECT_EQ(rows[i].dim, want[i].dim) << want[i].id;
  }
  EXPECT_TRUE(rows[3].busy);
  EXPECT_FALSE(rows[1].opens);  // the built-in direct group has no exit to choose
  // The dimming swaps with the mode: the built-in direct group, still at index 1, lights up and
  // default goes dim.
  s.Mode = "direct";
  EXPECT_FALSE(routeRows(s, in)[1].dim);
  EXPECT_TRUE(routeRows(s, in).back().dim);
  // Imported: the snapshot's order; direct groups neither open nor read "—".
  s.Imported = Json::object();
  rows = routeRows(s, in);
  EXPECT_EQ(rows[0].rid, "g2");
  EXPECT_EQ(rows[5].rid, "g3");
  EXPECT_EQ(rows[5].delay, "Domestic · LAN");
  EXPECT_FALSE(rows[5].opens);
}

TEST(Routes, LockSlotAndNameColumn) {
  Lang en;
  app::Snapshot s;
  s.Routes = {Group("g1"), Group("g2")};
  RouteRowsIn in;
  in.w = 400;
  // Only the name of g2 is wide. At 300 it exceeds the 128 column and is cut, while 40.4 for g1
  // fits.
  in.measure = [](const std::string& t) { return t == "Group g2" ? 300.0f : 40.4f; };
  auto rows = routeRows(s, in);
  EXPECT_FALSE(rows[0].anyLocked);
  EXPECT_FLOAT_EQ(rows[0].nameW, 128);  // 0.35 × (400 − 32) rounded down
  EXPECT_FALSE(rows[0].cut);
  EXPECT_TRUE(rows[1].cut);
  s.Routes[1].Locked = true;
  // The lock sits on g2 but is read from the row of g1: the flag tells each row about the whole
  // list, not about its own group.
  EXPECT_TRUE(routeRows(s, in)[0].anyLocked);
  // Covers the bounds of the column. 40.2 is raised to the minimum of 58, and 70.2 is rounded up
  // to 71 so the text fits. In a cell of 100 the cap would be 0.35 × 68 = 23.8, and the minimum
  // wins over it. No names and no width also give 58.
  struct Case {
    std::vector<float> widths;
    float cell, want;
  } cases[] = {{{40.2f}, 400, 58}, {{70.2f}, 400, 71}, {{300}, 100, 58}, {{}, 0, 58}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(routeNameColumn(c.widths, c.cell), c.want);
}

TEST(Routes, ShareBarAndCompactRows) {
  Lang en;
  app::Snapshot s;
  s.Routes = {Group("default", "", true), Group("g1", "n1"), Group("g2", "n2"), Group("direct", "", true)};
  s.Routes[0].Share = 0.5;
  s.Routes[1].Share = 0.004;
  s.Routes[2].Share = 0.125;
  s.Routes[3].Share = 0.371;
  s.Routes[2].Broken = "fixed";
  // Policy needs a value before Fixed can be written through the arrow on the next line.
  s.Routes[2].Policy = routes::Policy{};
  s.Routes[2].Policy->Fixed = "n2";
  s.Nodes.push_back(Node("n1", 199));
  // Over 200 px the shares take 100, 0.8, 25 and 74.2. g2 therefore starts at 100 + 0.8 = 100.8,
  // and its drawn width is 25 less a 1.5 gap.
  auto segs = shareSegments(s, 200);
  ASSERT_EQ(segs.size(), 3u);  // the 0.8 px share is skipped but keeps its place
  EXPECT_EQ(segs[1].id, "g2");
  EXPECT_NEAR(segs[1].x, 100.8, 1e-3);
  EXPECT_NEAR(segs[1].w, 25 - 1.5, 1e-3);
  EXPECT_TRUE(shareSegments(app::Snapshot{}, 200).empty());

  // The built-in direct group is left out here although it has a share, and default moves from
  // first in the snapshot to the end.
  auto items = compactRouteItems(s);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].id, "g1");
  EXPECT_EQ(items[1].word, "n2 is down");
  EXPECT_EQ(items[2].id, "default");  // last even when direct
  EXPECT_EQ(items[2].word, "Direct");
  EXPECT_TRUE(items[2].last);
  EXPECT_FALSE(items[1].last);
  // Zero gives no text, while a tiny share still prints "0%", so an idle group differs from a
  // barely used one. 0.125 is 12.5 percent and rounds up to 13.
  struct P {
    double share;
    const char* want;
  } ps[] = {{0, ""}, {0.004, "0%"}, {0.125, "13%"}, {0.5, "50%"}};
  for (const auto& p : ps) EXPECT_EQ(sharePercent(p.share), p.want);
}

TEST(Routes, NodeFinderFindsWhatNodeNamedFinds) {
  app::Snapshot s;
  for (const char* n : {"a", "b", "a", "fixed"}) {
    app::NodeView v;
    v.Name = n;
    // The suffix is the index the node is about to get, giving a0, b1, a2 and fixed3, so the two
    // nodes named "a" can be told apart.
    v.Display = std::string(n) + std::to_string(s.Nodes.size());
    s.Nodes.push_back(v);
  }
  app::RouteView g1, g2, g3;
  g1.ID = "g1";
  g1.Node = "a";
  g2.ID = "g2";
  g2.Node = "gone";
  g3.ID = "g3";
  g3.Node = "b";
  g3.Policy = routes::Policy{};
  // Here "fixed" is reachable only through a policy, not through the Node of a group, so the
  // lookups below cover both places a name can come from.
  g3.Policy->Fixed = "fixed";
  s.Routes = {g1, g2, g3};
  // Built after the nodes and groups are in place, since it answers for the names those groups
  // use.
  NodeFinder f(s);
  // The first node of a name, as nodeNamed; names no group uses are not looked up.
  for (const char* name : {"a", "b", "fixed", "gone", ""}) EXPECT_EQ(f.find(name), nodeNamed(s, name)) << name;
  EXPECT_EQ(f.find("a")->Display, "a0");
  // Passing a finder is only a quicker route to the node; the word must equal the one from the
  // overload that takes none.
  for (const auto& r : s.Routes) EXPECT_EQ(exitWord(s, r, f), exitWord(s, r)) << r.ID;
}

// The board's words are the routes screen's: a down fixed node the snapshot no longer holds
// shows its name without the provider part, a found node leads with its flag.
TEST(Routes, ExitWordsAreTheRoutesScreens) {
  Lang en;
  app::Snapshot s;
  // The raw name carries a zero-width space, an angle quote and the provider part after the
  // visible text. Display is replaced on the next line because the helper would have put "Shown "
  // before the whole raw name.
  app::NodeView tokyo = Node("Tokyo 1\u200b\u2039p1", 80);
  tokyo.Display = "Tokyo 1";
  tokyo.Where.edit().Place = app::Place{};
  tokyo.Where.edit().Place->Flag = "\U0001F1EF\U0001F1F5";
  s.Nodes.push_back(tokyo);
  // No node of this name is added, so the word has to be derived from the name in the policy
  // alone, with the provider part stripped.
  app::RouteView gone = Group("g1", "Osaka 2\u200b\u2039p1");
  gone.Broken = "fixed";
  gone.Policy = routes::Policy{};
  gone.Policy->Fixed = "Osaka 2\u200b\u2039p1";
  app::RouteView up = Group("g2", "Tokyo 1\u200b\u2039p1");
  s.Routes = {gone, up};
  NodeFinder f(s);
  EXPECT_EQ(exitWord(s, gone, f), "Osaka 2 is down");
  EXPECT_EQ(exitWord(s, up, f), "\U0001F1EF\U0001F1F5 Tokyo 1");
  for (const auto& r : s.Routes) EXPECT_EQ(exitWord(s, r, f), routesview::exitWord(s, r)) << r.ID;
}

}  // namespace
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace {

// The settings decide first: with developer networks or just the mesh scenario off, even a running
// mesh reads "Not kept direct". Only then do the facts count, and missing facts read the same as
// not installed.
TEST(DevNets, MeshWordByTheTailscaleFacts) {
  i18n::Set("en");
  settings::Settings on = settings::Defaults();
  on.DevOff = false;
  settings::Settings off = on;
  off.DevOff = true;
  settings::Settings noMesh = on;
  noMesh.DevOffScenarios = std::vector<std::string>{"mesh"};
  Json up = Json::parse(R"({"installed":true,"state":"Running","iface":"tailscale0","peers":[{"name":"a"},{"name":"b"}]})");
  // Has an interface but no state and still reads as connected. Without peers the device count is
  // dropped instead of showing zero.
  Json alone = Json::parse(R"({"installed":true,"iface":"tailscale0"})");
  struct Case {
    const char* name;
    // Held by reference, so the settings objects above must outlive the table.
    const settings::Settings& s;
    Json ts;
    std::string want;
  } cases[] = {
      {"off", off, up, "Not kept direct"},
      {"mesh switched off", noMesh, up, "Not kept direct"},
      {"up with peers", on, up, "Connected · 2 devices"},
      {"up alone", on, alone, "Connected"},
      {"not installed", on, Json::parse(R"({"installed":false})"), "Not found"},
      {"no facts at all", on, Json(), "Not found"},
      {"needs login", on, Json::parse(R"({"installed":true,"state":"NeedsLogin"})"), "Needs login"},
      {"installed, stopped", on, Json::parse(R"({"installed":true,"state":"Stopped"})"), "Not connected"},
  };
  for (const auto& c : cases) EXPECT_EQ(meshWord(c.s, c.ts), c.want) << c.name;
}

TEST(DevNets, RowShownOnlyWithRoutingRulesAndFirstInTheList) {
  i18n::Set("en");
  settings::Settings set = settings::Defaults();
  set.DevOff = false;
  app::Snapshot s;
  s.Routes = {Group("g1"), Group("default")};
  // The overlay as the controller compiles it: empty while developer networks are off.
  devnet::Overlay routing;
  routing.Rules.push_back({"DOMAIN-SUFFIX,corp.example", "DIRECT"});
  bool routes = false;
  // Captures routes and routing by reference, so setting the flag later changes what the same
  // function returns without rebuilding it.
  DevOverlayOf overlay = [&](const settings::Settings& shown) {
    return routes && !shown.DevOff ? routing : devnet::Overlay{};
  };
  EXPECT_FALSE(devNetsShown(s, set, overlay));  // the overlay routes nothing
  routes = true;
  s.Dev = Json::parse(R"({"env":{"tailscale":{"installed":true,"iface":"tailscale0"}}})");
  EXPECT_TRUE(devNetsShown(s, set, overlay));
  EXPECT_EQ(devExit(s, set), "Tailscale Connected");
  settings::Settings off = set;
  off.DevOff = true;
  EXPECT_FALSE(devNetsShown(s, off, overlay));  // switched off in the shown settings before the controller knows
  // Works on a copy, so the import mark does not leak into the checks that reuse s further down.
  app::Snapshot imported = s;
  imported.Imported = Json::object();
  EXPECT_FALSE(devNetsShown(imported, set, overlay));
  app::Snapshot noTs = s;
  noTs.Dev["env"]["tailscale"]["installed"] = false;
  EXPECT_EQ(devExit(noTs, set), "");

  RouteRowsIn in;
  // routeRows takes the decision and the exit word from its input here, so the caller has to fill
  // both from devNetsShown and devExit.
  in.dev = true;
  in.devExit = devExit(s, set);
  in.w = 400;
  in.h = 400;
  in.measure = [](const std::string& t) { return static_cast<float>(t.size() * 7); };
  auto rows = routeRows(s, in);
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front().key(), "dev:devnets");
  EXPECT_EQ(rows.front().name, "Developer networks");
  EXPECT_EQ(rows.front().exit, "Tailscale Connected");
  // An empty exit word, as devExit gives when Tailscale is not installed, makes the row fall back
  // to "Direct".
  in.devExit.clear();
  EXPECT_EQ(routeRows(s, in).front().exit, "Direct");
}

// With the machine's overlay at hand the row follows the shown settings at once, whatever the
// snapshot says; without it (no controller) there is no row.
TEST(DevNets, RowFollowsTheOverlayOfTheShownSettings) {
  settings::Settings set = settings::Defaults();
  set.DevOff = false;
  devnet::Overlay some;
  // A blank rule is enough: the row depends on whether the overlay has rules, not on what they
  // say.
  some.Rules.push_back({});
  struct {
    const char* name;
    int counted;      // the controller's rule count in the snapshot
    bool imported;
    bool overlay;     // the overlay function is there
    bool routes;      // the overlay it gives has a rule
    bool want;
  } cases[] = {
      {"overlay with a rule, count stale at 0", 0, false, true, true, true},
      {"empty overlay, count stale at 3", 3, false, true, false, false},
      {"imported configuration", 3, true, true, true, false},
      {"no controller: no row, whatever the snapshot holds", 3, false, false, false, false},
      {"no controller, nothing counted", 0, false, false, false, false},
  };
  for (const auto& c : cases) {
    app::Snapshot s;
    // The count is set against the overlay on purpose: 0 with a rule still shows the row, and 3
    // with an empty overlay hides it.
    s.Dev = Json{{"rules", c.counted}};
    if (c.imported) s.Imported = Json::object();
    settings::Settings seen;
    // Stays empty when the case has no overlay, which stands for having no controller;
    // devNetsShown must then answer false without calling it.
    DevOverlayOf of;
    if (c.overlay)
      of = [&](const settings::Settings& shown) {
        seen = shown;
        return c.routes ? some : devnet::Overlay{};
      };
    EXPECT_EQ(devNetsShown(s, set, of), c.want) << c.name;
    // Checked only where the answer has to come from the overlay. For an imported configuration
    // the row is hidden anyway, so the test does not require the function to be asked.
    if (c.overlay && !c.imported) { EXPECT_EQ(seen.DevOff, set.DevOff) << c.name << ": asked with the shown settings"; }
  }
}

}  // namespace
}  // namespace zorel::ui::home
