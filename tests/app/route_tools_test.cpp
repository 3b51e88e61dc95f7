// The wording of the route-group tools (what the approval dialog and the change log show) and
// the test that says an edit changed nothing.
#include <gtest/gtest.h>

#include "app/route_tools.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"

namespace zorel::app {
namespace route_tools_test {

class RouteTools : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("en"); }
};

// A provider's node as the controller names it: its label, the mark, the provider.
std::string node(const std::string& label, const std::string& provider) {
  return label + std::string(config::kNodeMark) + provider;
}

std::string providerName(const std::string& id) { return id == "p1" ? "Alpha" : id; }

TEST_F(RouteTools, PolicyWordsNameEachChangedSettingInOrder) {
  using routes::Policy;
  struct Case {
    const char* name;
    std::string lang;
    Policy before, after;
    std::vector<std::string> want;
  };
  Policy fastFixed;
  fastFixed.Mode = "fixed";
  fastFixed.Fixed = node("JP 1", "p1");
  Policy everything;
  everything.Direct = true;
  everything.Follow = true;
  everything.Mode = "order";
  everything.Fixed = node("JP 1", "p1");
  everything.Order = {node("HK 2", "p1"), "US 3"};
  everything.Regions = {"JP", "US"};
  everything.Providers = {"p1", "p9"};
  everything.ExceptProviders = true;
  everything.Nodes = {node("SG 4", "p9")};
  everything.ExceptNodes = true;
  everything.DownloadEvery = 12;
  const Case cases[] = {
      {"nothing changed", "en", {}, {}, {}},
      {"an empty mode reads as auto", "en", Policy{.Mode = ""}, Policy{.Mode = "auto"}, {}},
      {"fastest to a fixed node: strategy, then the node's label",
       "en",
       {},
       fastFixed,
       {"Strategy: Fastest → Fixed node", "Fixed node: — → JP 1"}},
      {"every setting, in the table's order",
       "en",
       {},
       everything,
       {"Exit: Via a node → Direct", "Strategy: Fastest → Backup order", "Fixed node: — → JP 1",
        "Backup order: All → HK 2, US 3", "Regions: All → JP, US", "Providers: All → all but Alpha, p9",
        "Picked nodes: All → all but SG 4", "By: Delay → download speed, every 12 h"}},
      {"following the default route", "en", {}, Policy{.Follow = true}, {"Exit: Via a node → Same as Other"}},
      {"direct back to a node", "en", Policy{.Direct = true}, {}, {"Exit: Direct → Via a node"}},
      {"left out with no nodes picked",
       "en",
       {},
       Policy{.ExceptNodes = true},
       {"Picked nodes: All → Exclude (no nodes picked)"}},
      {"picked nodes no longer left out",
       "en",
       Policy{.Nodes = {"a"}, .ExceptNodes = true},
       Policy{.Nodes = {"a"}},
       {"Picked nodes: all but a → a"}},
      {"an interval below one hour is by delay", "en", Policy{.DownloadEvery = -3}, {}, {}},
      {"download speed back to delay", "en", Policy{.DownloadEvery = 6}, {}, {"By: download speed, every 6 h → Delay"}},
      {"Chinese lists and words",
       "zh",
       {},
       Policy{.Regions = {"JP", "US"}, .Providers = {"p1"}, .ExceptProviders = true},
       {"地区: 全部 → JP、US", "来源: 全部 → 排除 Alpha"}},
      {"Chinese strategy and fixed node",
       "zh",
       Policy{.Mode = "order", .Order = {"x"}},
       fastFixed,
       {"节点策略: 顺序备用 → 固定节点", "固定节点: — → JP 1", "备用顺序: x → 全部"}},
  };
  for (const auto& c : cases) {
    i18n::Set(c.lang);
    EXPECT_EQ(policyWords(c.before, c.after, providerName), c.want) << c.name;
  }
}

TEST_F(RouteTools, SameGroupsComparesPlanRulesAndTestSites) {
  settings::Settings base;
  std::string g = base.Routing.AddGroup(base.Rules, "Work");
  struct Case {
    const char* name;
    std::function<void(settings::Settings&)> edit;
    bool same;
  };
  const Case cases[] = {
      {"untouched", [](settings::Settings&) {}, true},
      {"renamed", [&](settings::Settings& s) { s.Routing.RenameGroup(g, "Play"); }, false},
      {"another group", [](settings::Settings& s) { s.Routing.AddGroup(s.Rules, "More"); }, false},
      {"a strategy changed",
       [&](settings::Settings& s) { s.Routing.ChangePolicy(g, [](routes::Policy& p) { p.Mode = "order"; }); }, false},
      {"a rule added",
       [&](settings::Settings& s) { s.Rules.push_back({.Kind = "suffix", .Value = "example.com", .Route = g}); }, false},
      {"test sites given", [&](settings::Settings& s) { s.RouteTargets[g] = {{"example.com", "https://example.com"}}; },
       false},
      {"an empty test-site list is no list", [&](settings::Settings& s) { s.RouteTargets[g] = {}; }, true},
      {"another setting only", [](settings::Settings& s) { s.MixedPort = s.MixedPort + 1; }, true},
  };
  for (const auto& c : cases) {
    settings::Settings after = base;
    c.edit(after);
    EXPECT_EQ(sameGroups(base, after), c.same) << c.name;
    EXPECT_EQ(sameGroups(after, base), c.same) << c.name << " (the other way)";
  }
  // Two lists of sites that differ only in their order are a change (the first is the main one).
  settings::Settings a = base, b = base;
  a.RouteTargets[g] = {{"a.com", "https://a.com"}, {"b.com", "https://b.com"}};
  b.RouteTargets[g] = {{"b.com", "https://b.com"}, {"a.com", "https://a.com"}};
  EXPECT_FALSE(sameGroups(a, b));
}

TEST_F(RouteTools, OrderWordsListTheTitlesWithTheDefaultLast) {
  settings::Settings s;
  auto titles = [](const settings::Settings& st) {
    std::vector<std::string> out;
    for (const auto& r : routes::Build(st.Routing, st.Rules)) out.push_back(routes::Title(r));
    return out;
  };
  std::string g = s.Routing.AddGroup(s.Rules, "Work 工作");
  std::string words = orderWords(s);
  std::string def;
  for (const auto& r : routes::Build(s.Routing, s.Rules))
    if (r.ID == "default") def = routes::Title(r);
  ASSERT_FALSE(def.empty());
  EXPECT_TRUE(words.ends_with(" → " + def)) << words;
  EXPECT_NE(words.find("Work 工作 → "), std::string::npos) << words;
  // Every group once, joined by arrows.
  size_t arrows = 0;
  for (size_t at = words.find(" → "); at != std::string::npos; at = words.find(" → ", at + 1)) ++arrows;
  EXPECT_EQ(arrows + 1, titles(s).size()) << words;
  // Moving the group first puts its title in front.
  ASSERT_TRUE(s.Routing.PlaceGroup(g, 0));
  EXPECT_TRUE(orderWords(s).starts_with("Work 工作 → ")) << orderWords(s);
}

}  // namespace route_tools_test
}  // namespace zorel::app
