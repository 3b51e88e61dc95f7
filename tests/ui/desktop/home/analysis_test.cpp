#include "ui/desktop/home/analysis.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::ui::home {
namespace analysis_test {
namespace {

using namespace std::chrono_literals;

app::Spent Held(int rng, SysTime since) {
  app::Spent s;
  s.Range = rangeOf(rng);
  s.Since = since;
  s.Hosts = {{"127.0.0.1", "curl", "g1", 500}, {"127.0.0.1", "wget", "g1", 400}, {"example.org", "curl", "", 10}};
  s.ByRoute = {{"g1", 900}, {"default", 300}};
  s.Blocked = 3;
  return s;
}

TEST(Analysis, FreshnessAfterARangeChange) {
  auto s = Held(0, SysTime{});
  EXPECT_TRUE(spentFresh(s, 0));
  EXPECT_EQ(siteRows(s, 0).size(), 3u);
  // Right after 24 hours is picked, the one-minute record is stale: no sites, no note.
  EXPECT_FALSE(spentFresh(s, 3));
  EXPECT_TRUE(siteRows(s, 3).empty());
  EXPECT_EQ(rangeIndex("3"), 3);
  EXPECT_EQ(rangeIndex("x"), 0);
}

TEST(Analysis, StartNoteByRange) {
  i18n::Set("en");
  SysTime now = std::chrono::system_clock::now();
  SysTime since = now - 5min;  // the ledger started five minutes ago
  struct Case {
    int rng;
    bool note;
  } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}};
  for (const auto& c : cases) {
    auto s = Held(c.rng, since);
    EXPECT_EQ(!startNote(s, c.rng, now).empty(), c.note) << c.rng;
  }
  // Ten minutes shows it only during the first nine.
  EXPECT_FALSE(startNote(Held(1, now - 8min), 1, now).empty());
  EXPECT_TRUE(startNote(Held(1, now - 9min - 1s), 1, now).empty());
  EXPECT_EQ(startNote(Held(2, since), 2, now).rfind("Counted from ", 0), 0u);
  // Not fresh: no note.
  EXPECT_TRUE(startNote(Held(2, since), 3, now).empty());
}

TEST(Analysis, PeakWordsAndSiteKeys) {
  i18n::Set("en");
  auto s = Held(0, SysTime{});
  EXPECT_EQ(spentPeak(s), 900);
  EXPECT_EQ(spentPeak(app::Spent{}), 1);
  app::RouteView g1, block, none;
  g1.ID = "g1";
  block.ID = "block";
  block.Reject = true;
  none.ID = "g9";
  EXPECT_EQ(spentWord(s, g1), "900 B");
  EXPECT_EQ(spentWord(s, block), "Blocked 3×");
  EXPECT_EQ(spentWord(s, none), "0 B");
  // One host used by two apps is two rows.
  EXPECT_NE(siteKey(s.Hosts[0]), siteKey(s.Hosts[1]));
}


app::NodeView Node(const std::string& name, const std::string& country, const std::string& city, int64_t delay,
                   bool tested = true) {
  app::NodeView n;
  n.Name = name;
  n.Display = name;
  n.Delay = delay;
  n.Tested = tested;
  if (!country.empty()) n.Where.edit().Place = app::Place{country, city, "", 0, 0};
  return n;
}

app::RouteView Route(const std::string& id, const std::string& node, double share, bool direct = false) {
  app::RouteView r;
  r.ID = id;
  r.Name = "name-" + id;
  r.Node = node;
  r.Share = share;
  r.Direct = direct;
  return r;
}

app::Snapshot Exits() {
  app::Snapshot s;
  s.Takeover.On = true;
  s.Mode = "rule";
  s.Nodes = {Node("hk1", "HK", "香港", 100), Node("hk2", "HK", "香港", 101), Node("jp", "JP", "东京", 0, false),
             Node("lost", "", "", 300)};
  s.Routes = {Route("default", "hk1", 0.2), Route("ai", "hk2", 0.5), Route("media", "jp", 0.5),
              Route("dev", "lost", 0.1), Route("direct", "", 0.3, true), Route("gone", "nowhere", 0.9),
              Route("g7", "hk1", 0.5)};
  return s;
}

TEST(Analysis, ExitPlacesGroupByCityWithTheLargerShareLeading) {
  auto places = exitPlaces(Exits());
  ASSERT_EQ(places.size(), 3u);
  // Hong Kong (0.5, seen first) ties Tokyo (0.5) and keeps its place; the unlocated node is a
  // place of its own; the direct group and the group whose node is unknown are left out.
  EXPECT_EQ(places[0].key, "HK/香港");
  EXPECT_EQ(places[1].key, "JP/东京");
  EXPECT_EQ(places[2].key, "node:lost");
  // Its share is the largest of its groups', not their sum; its node and click target are
  // those of the group with the larger share, the first on a tie.
  EXPECT_DOUBLE_EQ(places[0].share, 0.5);
  EXPECT_EQ(places[0].node.Name, "hk2");
  EXPECT_EQ(busiestRoute(places[0]), "ai");
  ASSERT_EQ(places[0].routes.size(), 3u);
  EXPECT_EQ(places[0].routes[0].ID, "default");
  EXPECT_EQ(places[0].routes[2].ID, "g7");
}

TEST(Analysis, ExitPlacesFollowTakeoverAndMode) {
  struct Case {
    const char* name;
    bool on;
    const char* mode;
    std::vector<std::string> keys;
  };
  for (const auto& c : std::vector<Case>{{"takeover off", false, "rule", {}},
                                         {"global: the default group only", true, "global", {"HK/香港"}},
                                         {"direct mode: nothing goes through a node", true, "direct", {}},
                                         {"rule", true, "rule", {"HK/香港", "JP/东京", "node:lost"}}}) {
    auto s = Exits();
    s.Takeover.On = c.on;
    s.Mode = c.mode;
    std::vector<std::string> keys;
    for (const auto& p : exitPlaces(s)) keys.push_back(p.key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(Analysis, AverageDelayOfTheExitsAndTheSamplesShown) {
  auto s = Exits();
  // hk1 (100) twice (default, g7), hk2 (101) and the unlocated 300 ms node; jp is untested:
  // (601 + 2) / 4.
  EXPECT_EQ(avgDelay(s, exitPlaces(s)), "150 ms");
  s.Routes = {Route("a", "hk1", 0.1), Route("b", "hk2", 0.2)};
  EXPECT_EQ(avgDelay(s, exitPlaces(s)), "101 ms");  // (201 + 1) / 2
  s.Takeover.On = false;
  EXPECT_EQ(avgDelay(s, exitPlaces(s)), "—");
  EXPECT_TRUE(exitPlaces(s).empty());

  std::vector<int64_t> h25;
  for (int i = 1; i <= 25; ++i) h25.push_back(i);
  auto last = lastSamples(h25);
  ASSERT_EQ(last.size(), 10u);
  EXPECT_EQ(last.front(), 16);
  EXPECT_EQ(last.back(), 25);
  EXPECT_EQ(lastSamples({5, 0}).size(), 2u);
  EXPECT_TRUE(lastSamples({}).empty());
}

TEST(Analysis, NodeOfAGroup) {
  auto s = Exits();
  struct Case {
    const char* id;
    bool ok;
    const char* node;
  };
  for (const auto& c : std::vector<Case>{{"ai", true, "hk2"}, {"gone", false, ""}, {"direct", false, ""}, {"none", false, ""}}) {
    auto [n, ok] = routeNode(s, c.id);
    EXPECT_EQ(ok, c.ok) << c.id;
    EXPECT_EQ(n.Name, c.node) << c.id;
  }
  // A direct group's node is returned but does not count.
  s.Routes.push_back(Route("viaDirect", "hk1", 0, true));
  auto [n, ok] = routeNode(s, "viaDirect");
  EXPECT_FALSE(ok);
  EXPECT_EQ(n.Name, "hk1");
}

// The phone's map pane starts where it stood when its form changes (from the height it last
// stood at), and at the target when the form is the same or nothing stood before.
TEST(Analysis, PaneStartsFromTheHeightItStoodAt) {
  struct Case {
    const char* name;
    const char* was;
    float standing;
    const char* form;
    float target;
    float from;
    bool changed;
  };
  const Case cases[] = {
      {"first build", "", 0, "normal", 180, 180, true},
      {"opening", "normal", 180, "expanded", 294, 180, true},
      {"folding mid-way", "expanded", 230.5f, "normal", 180, 230.5f, true},
      {"same form, new size", "expanded", 294, "expanded", 340, 340, false},
      {"new form, no height yet", "normal", 0, "expanded", 294, 294, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string view = c.was;
    PaneStart st = paneStart(view, c.standing, c.form, c.target);
    EXPECT_FLOAT_EQ(st.from, c.from);
    EXPECT_EQ(st.changed, c.changed);
    EXPECT_EQ(view, c.form);
  }
}

}  // namespace
}  // namespace analysis_test
}  // namespace zorel::ui::home
