// The summary the status and the other light readers take: the same judgement as the whole
// snapshot, built from the few nodes the route groups name.
#include "fixture.h"

#include <set>

#include "app/issues.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

// What differs between a summary and the whole snapshot taken just before it, or empty.
std::string Differences(const Snapshot& sum, const Snapshot& full) {
  if (!sum.Summary || full.Summary) return "not a summary and a whole snapshot";
  if (sum.NodeCount != static_cast<int64_t>(full.Nodes.size()))
    return "node count " + std::to_string(sum.NodeCount) + " of " + std::to_string(full.Nodes.size());
  std::set<std::string> named;
  for (const auto& r : full.Routes) {
    named.insert(r.Node);
    if (!r.Policy) continue;
    named.insert(r.Policy->Fixed);
    named.insert(r.Policy->Order.begin(), r.Policy->Order.end());
    named.insert(r.Policy->Nodes.begin(), r.Policy->Nodes.end());
  }
  for (const auto& n : sum.Nodes) {
    if (!named.count(n.Name)) return "an unnamed node in the summary: " + n.Name;
    auto same = std::find_if(full.Nodes.begin(), full.Nodes.end(), [&](const NodeView& f) { return f.Name == n.Name; });
    if (same == full.Nodes.end()) return "a node the whole list lacks: " + n.Name;
    if (ToJson(n) != ToJson(*same)) return "node " + n.Name + ": " + DumpJson(ToJson(n), -1) + " vs " + DumpJson(ToJson(*same), -1);
  }
  for (const auto& name : named)
    if (!name.empty() &&
        std::any_of(full.Nodes.begin(), full.Nodes.end(), [&](const NodeView& f) { return f.Name == name; }) &&
        std::none_of(sum.Nodes.begin(), sum.Nodes.end(), [&](const NodeView& n) { return n.Name == name; }))
      return "a named node missing from the summary: " + name;
  // Everything else reads the same, but the providers' unresolved-names mark.
  auto rest = [](const Snapshot& s) {
    Json j = ToJson(s);
    j.erase("nodes");
    for (auto& p : j["providers"]) p.erase("namesUnresolved");
    return j;
  };
  Json a = rest(sum), b = rest(full);
  if (a != b) return "summary " + DumpJson(a, -1) + "\nwhole " + DumpJson(b, -1);
  return "";
}

const RouteView* Group(const Snapshot& s, const std::string& id) {
  for (const auto& r : s.Routes)
    if (r.ID == id) return &r;
  return nullptr;
}

TEST_F(NodeFixture, TheSummaryJudgesAsTheWholeSnapshot) {
  std::string tokyo = Node("东京 01"), seattle = Node("US Seattle");
  // Both nodes fail: the test address stops answering, and two failed tests in a row are a
  // failure.
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) { st.TestURL = Dead(); }));
  ASSERT_TRUE(Eventually([&] {
    (void)tests_->testRoute(Context::Background(), "default");
    auto s = app_->snapshot();
    auto *a = Find(s, tokyo), *b = Find(s, seattle);
    return a && b && a->Tested && a->Delay == 0 && b->Tested && b->Delay == 0;
  }, 30s));

  struct Case {
    std::string name;
    std::string group;
    std::function<void(routes::Policy&)> edit;
    bool lock;
    std::optional<std::string> broken;  // the group's, in both; none: whatever the whole one says
  } cases[] = {
      {"automatic", "default", [](routes::Policy& p) { p.Mode = "auto"; }, false, ""},
      {"fixed on a failed node", "default", [&](routes::Policy& p) { p.Mode = "fixed", p.Fixed = tokyo; }, false, "fixed"},
      {"backup list", "default", [&](routes::Policy& p) { p.Mode = "order", p.Order = {seattle, tokyo}; }, false, "order"},
      {"range of one node", "default", [&](routes::Policy& p) { p.Mode = "auto", p.Nodes = {seattle}; }, false, "scope"},
      {"range of a region", "default", [](routes::Policy& p) { p.Mode = "auto", p.Regions = {"ZZ"}; }, false, "scope"},
      // A locked group is judged over every node (its own test address may leave them untested).
      {"locked", "ai", [](routes::Policy& p) { p.Mode = "auto"; }, true, std::nullopt},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& st) {
      auto* g = st.Routing.group(c.group);
      ASSERT_TRUE(g) << c.group;
      g->Policy = routes::Policy{};
      g->Policy.Follow = false;
      c.edit(g->Policy);
      g->Locked = c.lock;
    })) << c.name;
    // A refresh may land between the two builds: compare until a pair agrees.
    std::string diff;
    Snapshot sum, full;
    bool same = Eventually([&] {
      full = app_->snapshot();
      sum = app_->summary();
      diff = Differences(sum, full);
      const RouteView* r = Group(full, c.group);
      return diff.empty() && r && r->Locked == c.lock && (!c.broken || r->Broken == *c.broken);
    }, 20s);
    EXPECT_TRUE(same) << c.name << ": " << diff;
    ASSERT_TRUE(Group(sum, c.group)) << c.name;
    if (c.broken) { EXPECT_EQ(Group(sum, c.group)->Broken, *c.broken) << c.name; }
    EXPECT_EQ(sum.NodeCount, 2) << c.name;
    EXPECT_LE(sum.Nodes.size(), 2u) << c.name;
  }
}

}  // namespace
}  // namespace zorel::app
