// What the route views and the node views show from real tests through the stand-in core:
// the default group in global mode, a locked group whose nodes all fail, and the history a
// node shows when the default group tests another address than testUrl.
#include "fixture.h"

#include "app/operations.h"
#include "speed/targets.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

// In global mode every connection takes the default group, even one set to go direct: the
// view shows it as not direct, and the exit names its node.
TEST_F(NodeFixture, GlobalModeShowsADirectDefaultGroupWithItsExit) {
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    s.Mode = "global";
    auto* g = s.Routing.group("default");
    g->Policy.Follow = false;
    g->Policy.Direct = true;
  }));
  Snapshot s;
  ASSERT_TRUE(Eventually([&] {
    s = app_->snapshot();
    auto* d = FindRoute(s, "default");
    return d && !d->Node.empty();
  }, 10s));
  auto* d = FindRoute(s, "default");
  EXPECT_FALSE(d->Direct);
  EXPECT_TRUE(d->Policy);
  ASSERT_TRUE(s.Exit);
  EXPECT_EQ(s.Exit->Node, d->Node);
  EXPECT_TRUE(Find(s, s.Exit->Node));

  // In rule mode the same group goes direct, and nothing is named as the exit.
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) { st.Mode = "rule"; }));
  s = app_->snapshot();
  d = FindRoute(s, "default");
  ASSERT_TRUE(d);
  EXPECT_TRUE(d->Direct);
  EXPECT_TRUE(d->Node.empty());
  EXPECT_FALSE(s.Exit);
}

// A locked group may not fall back to going direct: when every node failed its test and no
// narrower reason is found, the group is broken for "all"; with no node at all there is
// nothing to call broken.
TEST_F(NodeFixture, ALockedGroupWhoseNodesAllFailedIsBrokenForAll) {
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    auto* g = s.Routing.group("ai");
    ASSERT_TRUE(g);
    g->Locked = true;
    g->Policy = routes::Policy{};
    g->Policy.Mode = "auto";
  }));
  ASSERT_TRUE(tests_->setRouteTargets("ai", std::vector<routes::Target>{{"dead", Dead()}}));
  // The settings change may have set the controller's own round of tests going, against the
  // targets of before: a test asked while it holds the route is refused as busy, and the
  // round's late answer can land after ours. Test again until every node's last test of the
  // group is the dead target's.
  auto allFailed = [&](const Snapshot& snap) {
    for (const char* name : {"东京 01", "US Seattle"}) {
      auto* n = Find(snap, Node(name));
      if (!n || !n->Routes.count("ai") || !n->Routes.at("ai").Tested || n->Routes.at("ai").Delay > 0) return false;
    }
    return true;
  };
  Snapshot s;
  EXPECT_TRUE(testing::Eventually(
      [&] {
        for (int round = 0; round < 2; ++round)
          if (!tests_->testRoute(Context::Background(), "ai")) return false;
        s = app_->snapshot();
        return allFailed(s);
      },
      std::chrono::seconds(30), std::chrono::milliseconds(50)));
  for (const char* name : {"东京 01", "US Seattle"}) {
    auto* n = Find(s, Node(name));
    ASSERT_TRUE(n && n->Routes.count("ai")) << name;
    EXPECT_TRUE(n->Routes.at("ai").Tested) << name;
    EXPECT_LE(n->Routes.at("ai").Delay, 0) << name;
  }
  auto* ai = FindRoute(s, "ai");
  ASSERT_TRUE(ai);
  EXPECT_TRUE(ai->Locked);
  EXPECT_EQ(ai->Broken, "all");
  EXPECT_EQ(ToJson(*ai)["broken"], "all");

  // The same group unlocked may go direct: no reason to call it broken.
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) { st.Routing.group("ai")->Locked = false; }));
  s = app_->snapshot();
  ASSERT_TRUE(FindRoute(s, "ai"));
  EXPECT_EQ(FindRoute(s, "ai")->Broken, "");

  // Locked again with the only provider off: no node view at all.
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) { st.Routing.group("ai")->Locked = true; }));
  ASSERT_TRUE(app_->providers().SetEnabled(provider_, false).ok());
  ASSERT_TRUE(app_->applyConfig());
  s = app_->snapshot();
  EXPECT_TRUE(s.Nodes.empty());
  ai = FindRoute(s, "ai");
  ASSERT_TRUE(ai);
  EXPECT_TRUE(ai->Locked);
  EXPECT_EQ(ai->Broken, "");
  EXPECT_FALSE(ToJson(*ai).contains("broken"));
}

// Only a group that may follow another is shown as following: a follow flag left on
// "default" by a hand-edited settings file changes nothing, and the group still picks its own
// node by delay. A group that follows shows no pick of its own.
TEST_F(NodeFixture, OnlyAGroupThatMayFollowIsShownAsNotPickingItsOwn) {
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    for (const char* id : {"default", "ai"}) {
      auto* g = s.Routing.group(id);
      ASSERT_TRUE(g) << id;
      g->Policy = routes::Policy{};
      g->Policy.Mode = "auto";
      g->Policy.Follow = true;
    }
  }));
  Snapshot s = app_->snapshot();
  auto* d = FindRoute(s, "default");
  auto* ai = FindRoute(s, "ai");
  ASSERT_TRUE(d && ai);
  ASSERT_TRUE(d->Policy);
  EXPECT_TRUE(d->Policy->Follow);
  EXPECT_FALSE(d->Direct);
  EXPECT_TRUE(d->Auto);
  EXPECT_TRUE(ToJson(*d)["auto"].get<bool>());
  EXPECT_FALSE(ai->Auto);
}

// A node's own delay and history are those of its test for the default group. Tested on
// testUrl first, then with the default group moved to another address that nothing has
// tested yet, the node shows no history and no delay rather than testUrl's.
TEST_F(NodeFixture, ANodeShowsOnlyTheDefaultGroupsHistory) {
  std::string tokyo = Node("东京 01");
  // A fixed node: the core runs no checks of its own that could test the new address.
  Pin(tokyo);
  Snapshot s;
  ASSERT_TRUE(Eventually([&] {
    if (!tests_->testRoute(Context::Background(), "default")) return false;
    s = app_->snapshot();
    auto* n = Find(s, tokyo);
    return n && n->Tested && n->Delay > 0 && !n->History.empty();
  }, 30s));

  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) {
    st.RouteTargets["default"] = std::vector<routes::Target>{{"slow", Slow()}};
  }));
  s = app_->snapshot();
  auto* n = Find(s, tokyo);
  ASSERT_TRUE(n);
  ASSERT_TRUE(n->Routes.count("default"));
  EXPECT_TRUE(n->Routes.at("default").History.empty());
  EXPECT_FALSE(n->Tested);
  EXPECT_TRUE(n->History.empty());
  EXPECT_EQ(n->Delay, 0);
  EXPECT_TRUE(ToJson(*n)["history"].is_array());
  EXPECT_TRUE(ToJson(*n)["history"].empty());
}

// Every group that picks its own node has the node's test under its id in what the views and
// agents read: the groups testing the default group's address carry the default group's
// result, a group testing another address its own.
TEST_F(NodeFixture, ANodeListsItsTestForEveryGroupThatPicksItsOwnNode) {
  std::string tokyo = Node("东京 01");
  Pin(tokyo);
  // "ai" picks its own node and tests its own address; "media" picks its own and tests the
  // default group's.
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    for (const char* id : {"ai", "media"}) {
      auto* g = s.Routing.group(id);
      ASSERT_TRUE(g) << id;
      g->Policy = routes::Policy{};
      g->Policy.Mode = "auto";
    }
  }));
  auto set = tests_->setRouteTargets("ai", std::vector<routes::Target>{{"slow", Slow()}});
  ASSERT_TRUE(set) << set.error().message();
  set = tests_->setRouteTargets("media", std::vector<routes::Target>{{"ok", OK()}});
  ASSERT_TRUE(set) << set.error().message();
  auto urls = speed::MainURLs(app_->settings().Get());
  ASSERT_TRUE(urls.count("default"));
  size_t sharing = 0;
  for (const auto& [id, url] : urls) sharing += id != "default" && url == urls.at("default");
  ASSERT_GT(sharing, 0u) << "no group tests the default group's address";
  Snapshot s;
  ASSERT_TRUE(Eventually([&] {
    if (!tests_->testRoute(Context::Background(), "default")) return false;
    s = app_->snapshot();
    auto* n = Find(s, tokyo);
    return n && n->Tested && n->Delay > 0;
  }, 30s));
  Json routes = ToJson(*Find(s, tokyo))["routes"];
  for (const auto& [id, url] : urls) {
    ASSERT_TRUE(routes.contains(id)) << id << ": " << routes.dump();
    if (url == urls.at("default")) { EXPECT_EQ(routes[id], routes["default"]) << id; }
  }
  EXPECT_NE(routes["ai"], routes["default"]);
  std::string whole = EncodeSnapshot(s);
  EXPECT_EQ(whole, DumpJson(ToJson(s), -1));
}

}  // namespace
}  // namespace zorel::app
