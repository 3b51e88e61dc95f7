// Delay tests through the stand-in core: what is kept measured, route tests, test sites,
// failures with their name marks, and tests that could not be made.
#include <set>

#include "fixture.h"
#include "app/operations.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

TEST_F(NodeFixture, APinnedNodeIsKeptMeasured) {
  std::string n1 = Node("东京 01");
  Pin(n1);
  tests_->keepMeasured();
  ASSERT_TRUE(Eventually([&] {
    auto s = app_->snapshot();
    auto* n = Find(s, n1);
    return n && n->Tested && n->Delay > 0 && n->Routes.count("default");
  }, 15s));
  // The other node is not pinned, so nothing tested it.
  auto s = app_->snapshot();
  ASSERT_TRUE(Find(s, Node("US Seattle")));
  EXPECT_FALSE(Find(s, Node("US Seattle"))->Tested);
  Json j = ToJson(*Find(s, n1));
  EXPECT_TRUE(j["tested"].get<bool>());
  EXPECT_TRUE(j["routes"].contains("default"));
}

TEST_F(NodeFixture, RouteTestMeasuresEveryNodeAndMarksFailures) {
  // One delay test can miss its time limit on a loaded machine: test again until both
  // nodes have answered.
  Snapshot s;
  ASSERT_TRUE(Eventually([&] {
    if (!tests_->testRoute(Context::Background(), "default")) return false;
    s = app_->snapshot();
    for (const char* name : {"东京 01", "US Seattle"}) {
      auto* n = Find(s, Node(name));
      if (!n || !n->Tested || n->Delay <= 0) return false;
    }
    return true;
  }, 30s));
  // The test address stops answering: two failed tests in a row are a failure, and the
  // server name (an address literal) resolves, so the mark is "tcp".
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) { st.TestURL = Dead(); }));
  ASSERT_TRUE(tests_->testRoute(Context::Background(), "default"));
  ASSERT_TRUE(tests_->testRoute(Context::Background(), "default"));
  s = app_->snapshot();
  auto* n = Find(s, Node("东京 01"));
  ASSERT_TRUE(n);
  EXPECT_TRUE(n->Tested);
  EXPECT_EQ(n->Delay, 0);
  tests_->checkFailedNames(Context::WithTimeout(Context::Background(), 6s), "default", s);
  s = app_->snapshot();
  EXPECT_EQ(Find(s, Node("东京 01"))->Error, "tcp");
  EXPECT_EQ(Find(s, Node("东京 01"))->Routes.at("default").Error, "tcp");
}

// Servers given by name: a failed node is marked by a check of its server's name, "tcp" when
// the name resolves (localhost, from the hosts file) and "dns" when it cannot be a name at all
// (longer than any name may be). Nothing is asked beyond this machine.
class NamedServers : public NodeFixture {
  std::string Nodes() override {
    return "proxies:\n"
           "  - {name: \"东京 01\", type: socks5, server: localhost, port: 1}\n"
           "  - {name: \"US Seattle\", type: socks5, server: " +
           std::string(254, 'x') + ", port: 2}\n";
  }
};

TEST_F(NamedServers, AFailedNodeIsMarkedByWhetherItsServerNameResolves) {
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) { st.TestURL = Dead(); }));
  ASSERT_TRUE(tests_->testRoute(Context::Background(), "default"));
  ASSERT_TRUE(tests_->testRoute(Context::Background(), "default"));
  Snapshot s = app_->snapshot();
  for (const char* name : {"东京 01", "US Seattle"}) {
    auto* n = Find(s, Node(name));
    ASSERT_TRUE(n) << name;
    ASSERT_TRUE(n->Tested) << name;
    ASSERT_EQ(n->Delay, 0) << name;
  }
  tests_->checkFailedNames(Context::WithTimeout(Context::Background(), 6s), "default", s);
  s = app_->snapshot();
  EXPECT_EQ(Find(s, Node("东京 01"))->Error, "tcp");
  EXPECT_EQ(Find(s, Node("US Seattle"))->Error, "dns");
  EXPECT_EQ(Find(s, Node("US Seattle"))->Routes.at("default").Error, "dns");
}

// A route test runs only for a group that picks its own node, on a running core.
TEST_F(NodeFixture, RouteTestIsRefusedWhereItCannotRun) {
  struct Case {
    const char* route;
    const char* error;
  } cases[] = {
      {"nope", "No such route"},
      {"direct", "No such route"},
      {"reject", "No such route"},
  };
  for (const auto& c : cases) {
    auto st = tests_->testRoute(Context::Background(), c.route);
    ASSERT_FALSE(st) << c.route;
    EXPECT_EQ(st.error().message(), c.error) << c.route;
  }
  app_->core().Close();
  auto down = app_->core().Client();
  ASSERT_FALSE(down);
  auto st = tests_->testRoute(Context::Background(), "default");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), down.error().message());
  EXPECT_FALSE(app_->pendingHas("test:default")) << "no busy key is left behind";
}

TEST_F(NodeFixture, TestSitesAreCheckedThroughTheNodeInUse) {
  Pin(Node("东京 01"));
  auto st = tests_->setRouteTargets("default", std::vector<routes::Target>{{"dead", Dead()}});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "This address didn't answer through the current node, so it can't be the main target");
  EXPECT_FALSE(tests_->setRouteTargets("default", std::vector<routes::Target>{}));
  EXPECT_FALSE(tests_->setRouteTargets("direct", std::vector<routes::Target>{{"ok", OK()}}));
  ASSERT_TRUE(tests_->setRouteTargets("default", std::vector<routes::Target>{{"ok", OK()}, {"slow", Slow()}}));
  EXPECT_EQ(app_->settings().Get().TargetsOf("default").size(), 2u);
  ASSERT_TRUE(Eventually([&] {
    auto s = app_->snapshot();
    auto* r = FindRoute(s, "default");
    return r && r->Sites.size() == 1 && r->Sites[0].Tested && r->Sites[0].Delay >= 300;
  }, 20s));
  // No sites: back to the built-in ones.
  ASSERT_TRUE(tests_->setRouteTargets("default", std::nullopt));
  EXPECT_EQ(app_->settings().Get().RouteTargets.count("default"), 0u);
}

// A group no node serves still lists its other sites, each untested; a direct one lists none.
TEST_F(NodeFixture, SitesOfAGroupWithNoNodeStandUntested) {
  Snapshot out;
  RouteView none;
  none.ID = "none";
  none.Targets = {{"main", OK()}, {"slow", Slow()}, {"dead", Dead()}};
  RouteView direct = none;
  direct.ID = "direct";
  direct.Direct = true;
  out.Routes = {none, direct};
  tests_->fill(out, app_->settings().Get());
  ASSERT_EQ(out.Routes[0].Sites.size(), 2u);
  EXPECT_EQ(out.Routes[0].Sites[0].Name, "slow");
  EXPECT_EQ(out.Routes[0].Sites[1].Name, "dead");
  for (const auto& site : out.Routes[0].Sites) EXPECT_FALSE(site.Tested) << site.Name;
  EXPECT_TRUE(out.Routes[1].Sites.empty());
}

// A test the core could not be asked for is no result: the node stays untested, and its test
// carries the test's own keys only.
TEST_F(NodeFixture, ATestThatCouldNotBeMadeIsNotAResult) {
  app_->core().Close();
  speed::Target t{Node("东京 01"), OK()};
  EXPECT_FALSE(tests_->testTarget(t));
  auto s = app_->snapshot();
  auto* n = Find(s, t.Node);
  ASSERT_TRUE(n);
  ASSERT_TRUE(n->Routes.count("default"));
  EXPECT_FALSE(n->Routes.at("default").Tested);
  std::set<std::string> keys;
  Json j = ToJson(*n);
  for (const auto& [k, v] : j["routes"]["default"].items()) keys.insert(k);
  EXPECT_EQ(keys, (std::set<std::string>{"delay", "tested", "history"}));
}

}  // namespace
}  // namespace zorel::app
