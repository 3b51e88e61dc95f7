// The TV home tab's queries: how a group card says where its traffic leaves, the picker's
// node order, the traffic legend, the hero's record and state line, the mode explanation.
#include <gtest/gtest.h>

#include "support.h"
#include "ui/tv/home/tv_home.h"

namespace zorel::ui {
namespace {

using tvtest::Base;
using tvtest::Node;
using tvtest::Route;
using tvtest::UIOf;

bool same(theme::Color a, theme::Color b) { return a == b; }

TEST(TvGroupExit, SaysHowEachGroupLeaves) {
  theme::Pal p = tvtest::Light();
  struct Case {
    const char* what;
    // Changes the snapshot and a copy of its first route. Changes to the route must go through the
    // second argument, since that copy then overwrites s.Routes[0].
    std::function<void(app::Snapshot&, app::RouteView&)> dress;
    std::string text, delay;
    theme::Color color;
  };
  // The delays sit on both sides of each color limit: 199 is good, 200 and 499 are warn, 500 is
  // signal. Text and delay are compared separately, so a blocked, direct or untested group must
  // leave the delay empty.
  std::vector<Case> cases = {
      {"blocks", [](app::Snapshot&, app::RouteView& r) { r.Reject = true; }, "Blocked", "", p.mute},
      {"direct", [](app::Snapshot&, app::RouteView& r) { r.Direct = true; }, "Direct", "", p.mute},
      {"core starting",
       [](app::Snapshot& s, app::RouteView& r) {
         // With no node named, the core's state decides the wording: a core still starting gives a
         // muted "Starting" and not the missing-node message.
         s.Core.State = "starting";
         r.Node = "";
       },
       "Starting", "", p.mute},
      {"core stopped while taken over",
       [](app::Snapshot& s, app::RouteView& r) {
         // A stopped core reads as "Starting" while takeover is on; the next case turns takeover
         // off and gets "No node available" for the same core state.
         s.Core.State = "stopped";
         r.Node = "";
       },
       "Starting", "", p.mute},
      {"core stopped, takeover off",
       [](app::Snapshot& s, app::RouteView& r) {
         s.Core.State = "stopped";
         s.Takeover.On = false;
         r.Node = "";
       },
       "No node available", "", p.signal},
      {"node gone", [](app::Snapshot&, app::RouteView& r) { r.Node = "gone"; }, "No node available", "", p.signal},
      {"untested", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Tested = false; }, "Frankfurt 02", "", p.mute},
      {"199 ms", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 199; }, "Frankfurt 02", "199 ms", p.good},
      {"200 ms", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 200; }, "Frankfurt 02", "200 ms", p.warn},
      {"499 ms", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 499; }, "Frankfurt 02", "499 ms", p.warn},
      {"500 ms", [](app::Snapshot& s, app::RouteView&) { s.Nodes[1].Delay = 500; }, "Frankfurt 02", "500 ms", p.signal},
      {"refused",
       [](app::Snapshot& s, app::RouteView&) {
         // A delay of 0 on a tested node is a failure; Refused only selects the word, which is
         // otherwise "Timeout".
         s.Nodes[1].Delay = 0;
         s.Nodes[1].Refused = true;
       },
       "Frankfurt 02", "Refused", p.signal},
      {"the group's own result wins",
       [](app::Snapshot& s, app::RouteView&) {
         // The node's general 40 ms would be shown as good, but the entry for g1 is a tested 0, so
         // this group shows "Timeout".
         s.Nodes[1].Delay = 40;
         s.Nodes[1].Routes.set("g1", speed::NodeTest{.Delay = 0, .Tested = true});
       },
       "Frankfurt 02", "Timeout", p.signal},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    app::RouteView r = s.Routes[0];
    c.dress(s, r);
    // Written back so that the route inside the snapshot and the one passed to tvGroupExit agree.
    s.Routes[0] = r;
    auto ui = UIOf(s);
    tvExit e = tvGroupExit(*ui, p, r);
    EXPECT_EQ(e.text, c.text) << c.what;
    EXPECT_EQ(e.delay, c.delay) << c.what;
    EXPECT_TRUE(same(e.color, c.color)) << c.what;
  }
}

TEST(TvGroupExit, AutoStrategyNamesItself) {
  app::Snapshot s = Base();
  settings::Settings set = *s.Settings;
  // The route inserted below must carry the id returned here, since that id ties it to the auto
  // strategy.
  std::string id = set.Routing.AddGroup(set.Rules, "Media");
  set.Routing.SetStrategy(id, "auto", "");
  s.Settings = set;
  // Inserted at the front, so s.Routes[0] is now the new group and the fixture's own routes move
  // up by one.
  s.Routes.insert(s.Routes.begin(), Route(id, "Media", s.Nodes[0].Name));
  auto ui = UIOf(s);
  EXPECT_EQ(tvGroupExit(*ui, tvtest::Light(), s.Routes[0]).text, "Auto · Tokyo 01");
}

TEST(TvNodes, FastestFirstThenUntestedThenFailed) {
  i18n::Set("en");
  // The input is deliberately unsorted. Nodes of equal rank keep their input order, so u1 comes
  // before u2, and f before g50, which is appended later.
  std::vector<app::NodeView> nodes = {Node("a120", 120), Node("u1", 0, false), Node("f", 0), Node("b80", 80),
                                      Node("u2", 0, false)};
  // Its general result is fast, but its result for this group failed.
  app::NodeView g = Node("g50", 50);
  g.Routes.set("g1", speed::NodeTest{.Delay = 0, .Tested = true, .Refused = true});
  nodes.push_back(g);
  std::vector<std::string> order;
  // Each item holds an index into nodes rather than a copy, so the list must not be reordered or
  // shortened while items are in use.
  for (const tvNodeItem& it : tvNodeOrder(nodes, "g1")) order.push_back(nodes[it.index].Display);
  EXPECT_EQ(order, (std::vector<std::string>{"b80", "a120", "u1", "u2", "f", "g50"}));
  auto items = tvNodeOrder(nodes, "g1");
  // The last item is g50 as g1 sees it: delay 0, tested and refused. The three calls after it
  // cover the other outcomes, where an untested node is never reported as failed although its
  // delay is 0 too.
  EXPECT_EQ(tvDelayState(items.back().delay, items.back().tested, items.back().refused), "failed:Refused");
  EXPECT_EQ(tvDelayState(0, false, false), "untested");
  EXPECT_EQ(tvDelayState(80, true, false), "ms");
  EXPECT_EQ(tvDelayState(0, true, false), "failed:Timeout");
  // Another group sees the node's own result.
  EXPECT_EQ(nodes[tvNodeOrder(nodes, "g2")[0].index].Display, "g50");
}

TEST(TvNodes, InUseNeedsAGroupThatIsNotBroken) {
  app::RouteView r = Route("g1", "AI", "n1");
  EXPECT_TRUE(tvInUse(r, "n1"));
  EXPECT_FALSE(tvInUse(r, "n2"));
  // Any traffic would no longer leave through n1 as chosen, so a non-empty Broken overrides the
  // matching node name.
  r.Broken = "all";
  EXPECT_FALSE(tvInUse(r, "n1"));
}

TEST(TvLegend, MostTrafficFirstRejectLeftOut) {
  std::vector<app::RouteView> routes = {Route("g1", "AI"), Route("g2", "Media"), Route("reject", "Block"),
                                        Route("g3", "Dev"), Route("g4", "Games"), Route("default", "Other")};
  routes[2].Reject = true;
  // No traffic: the display order.
  auto [none, noneMore] = tvLegendItems(routes, {});
  // Five routes remain once the rejecting one is left out; three are listed and the other two, g4
  // and default, are only counted.
  EXPECT_EQ(none, (std::vector<tvLegend>{{"g1", "AI"}, {"g2", "Media"}, {"g3", "Dev"}}));
  EXPECT_EQ(noneMore, 2);
  std::deque<app::Tick> hist(2);
  // The rejecting route gets by far the most traffic here, so the test would fail if it were
  // ranked before being left out.
  hist[0].ByRoute = {{"default", 500}, {"reject", 9000}, {"g3", 10}};
  hist[1].ByRoute = {{"default", 100}, {"g4", 300}};
  // Sums each route over all ticks: default gets 500 + 100 = 600, g4 gets 300 and g3 gets 10.
  auto traffic = tvLegendTraffic(hist);
  EXPECT_EQ(traffic["default"], 600);
  auto [items, more] = tvLegendItems(routes, traffic);
  EXPECT_EQ(items, (std::vector<tvLegend>{{"default", "Other"}, {"g4", "Games"}, {"g3", "Dev"}}));
  // The two left over are g1 and g2, which have no traffic.
  EXPECT_EQ(more, 2);
  // Leaves g1, g2 and the rejecting route. Traffic recorded for routes that are gone adds no
  // entries, so two items remain and nothing is left to count.
  routes.resize(3);
  auto [three, threeMore] = tvLegendItems(routes, traffic);
  EXPECT_EQ(three.size(), 2u);
  EXPECT_EQ(threeMore, 0);
}

TEST(TvHeroNow, HeadlineFollowsTakeoverExitAndCore) {
  theme::Pal p = tvtest::Light();
  {
    auto ui = UIOf(Base());
    tvHeroState h = tvHeroNow(*ui, p);
    EXPECT_TRUE(h.on);
    EXPECT_EQ(h.rid, "default");
    EXPECT_EQ(h.headline, "Tokyo 01");
    EXPECT_TRUE(h.ok);
    EXPECT_FALSE(h.bad);
    // The label joins what pressing the hero does with the current state, so it offers to stop
    // while takeover is on.
    EXPECT_EQ(tvHeroLabel(h), "Stop taking over · OK");
    auto line = tvStateLineOf(*ui, p, h.rid);
    EXPECT_EQ(line.text, "Taking over · Other · leaves here");
  }
  {
    app::Snapshot s = Base();
    // Turning takeover off keeps the exit's name as headline; only the label and the state line
    // change.
    s.Takeover.On = false;
    auto ui = UIOf(s);
    tvHeroState h = tvHeroNow(*ui, p);
    EXPECT_EQ(h.headline, "Tokyo 01");
    EXPECT_TRUE(h.ok);
    EXPECT_EQ(tvHeroLabel(h), "Take over · Off");
    auto line = tvStateLineOf(*ui, p, h.rid);
    EXPECT_EQ(line.text, "Apps go online directly");
    EXPECT_TRUE(same(line.color, p.mute));
  }
  // Without nodes, rule mode reports that there are none, while direct mode needs no node and
  // names itself.
  for (auto [mode, want] : std::vector<std::pair<std::string, std::string>>{{"rule", "No nodes yet"}, {"direct", "Direct"}}) {
    app::Snapshot s = Base();
    s.Takeover.On = false;
    s.Mode = mode;
    s.Nodes.clear();
    // The routes must forget their nodes as well, or they would still name nodes that are no
    // longer in the list.
    for (auto& r : s.Routes) r.Node.clear();
    auto ui = UIOf(s);
    EXPECT_EQ(tvHeroNow(*ui, p).headline, want) << mode;
  }
  for (auto [core, want] : std::vector<std::pair<std::string, std::string>>{
           {"starting", "Starting"}, {"stopped", "Starting"}, {"running", ""}}) {
    app::Snapshot s = Base();
    s.Core.State = core;
    for (auto& r : s.Routes) r.Node.clear();
    // The snapshot records the exit separately from the routes, so both are cleared to leave the
    // headline nothing but the core's state.
    s.Exit.reset();
    auto ui = UIOf(s);
    tvHeroState h = tvHeroNow(*ui, p);
    EXPECT_FALSE(h.ok) << core;
    // An empty want marks the running core, for which the test fixes no headline and only rules
    // out "Starting".
    if (!want.empty()) EXPECT_EQ(h.headline, want) << core;
    else EXPECT_NE(h.headline, "Starting") << core;
  }
  {
    app::Snapshot s = Base();
    // Takeover is still on here, yet the changed system proxy outranks the exit's name in the
    // headline and turns the state line to the signal color.
    s.Takeover.System.Status = "hijacked";
    auto ui = UIOf(s);
    tvHeroState h = tvHeroNow(*ui, p);
    EXPECT_EQ(h.headline, "Takeover lost");
    EXPECT_TRUE(h.bad);
    auto line = tvStateLineOf(*ui, p, h.rid);
    EXPECT_EQ(line.text, "The system proxy was changed");
    EXPECT_TRUE(same(line.color, p.signal));
  }
}

TEST(TvStateLine, WordsByTakeoverAndMode) {
  theme::Pal p = tvtest::Light();
  struct Case {
    bool on;
    bool busy;
    std::string mode, rid, text;
  };
  // While a takeover change is pending, On already holds the value being moved to: off reads
  // "Stopping" and on reads "Taking over…". The last case names a route that does not exist, and
  // the line falls back to the bare "Taking over".
  std::vector<Case> cases = {
      {false, true, "rule", "default", "Stopping"},
      {true, true, "rule", "default", "Taking over…"},
      {true, false, "direct", "g1", "Taking over · Direct mode"},
      {true, false, "global", "default", "Taking over · Global"},
      {true, false, "rule", "g1", "Taking over · AI · leaves here"},
      {true, false, "rule", "nowhere", "Taking over"},
  };
  for (const auto& c : cases) {
    app::Snapshot s = Base();
    s.Takeover.On = c.on;
    s.Mode = c.mode;
    if (c.busy) s.Pending = {"takeover"};
    auto ui = UIOf(s);
    auto line = tvStateLineOf(*ui, p, c.rid);
    EXPECT_EQ(line.text, c.text);
    // The line shimmers exactly while the change is pending.
    EXPECT_EQ(line.shimmer, c.busy) << c.text;
  }
  app::Snapshot s = Base();
  s.Mode = "global";
  EXPECT_EQ(tvHeroNow(*UIOf(s), p).rid, "default");
}

TEST(TvModeSays, RuleCountImportedAndOthers) {
  i18n::Set("en");
  app::Snapshot s = Base();
  s.RuleCount = 1;
  EXPECT_EQ(tvModeSaysOf(s), "1 rule sort the traffic\nWhat none matches is Other");
  s.RuleCount = 12;
  EXPECT_EQ(tvModeSaysOf(s), "12 rules sort the traffic\nWhat none matches is Other");
  // An imported configuration takes precedence: the text now uses its 340 rules and its name,
  // although RuleCount is still 12.
  s.Imported = Json{{"name", "work.yaml"}, {"rules", 340}};
  EXPECT_EQ(tvModeSaysOf(s), "Split by the 340 rules of work.yaml.");
  // Imported is still set, so this also shows that global mode is decided before the imported
  // rules are considered.
  s.Mode = "global";
  EXPECT_EQ(tvModeSaysOf(s), "All traffic goes through the current exit; rules are paused.");
  // A mode the function does not know gives an empty text.
  s.Mode = "other";
  EXPECT_EQ(tvModeSaysOf(s), "");
  // The heading leaves the number out for 4 groups and shows it for 5.
  EXPECT_EQ(tvGroupsHeading(4), "Route groups");
  EXPECT_EQ(tvGroupsHeading(5), "Route groups · 5");
}

}  // namespace
}  // namespace zorel::ui
