// The wording of the route-group tools (what the approval dialog and the change log show) and
// the test that says an edit changed nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "app/route_tools.h"
#include "app/snapshot.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "mcp/gate.h"
#include "routes/build.h"
#include "routes/services.h"
#include "settings/settings.h"
#include "testing/testing.h"

namespace zorel::app {
namespace route_tools_test {

// Checks the words and checks behind the route-group tools, from plain helpers up to a whole tool.
// The early tests call policyWords, sameGroups, orderWords and nodesOf directly on hand-built
// policies, settings and a two-node snapshot; the last one starts a real App and runs
// set_route_strategy with arguments it must refuse. The language set through i18n is shared by the
// whole process, so the fixture puts English back on both sides of each test, also after one that
// ended in Chinese.
class RouteTools : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("en"); }
};

// A provider's node as the controller names it: its label, the mark, the provider.
std::string node(const std::string& label, const std::string& provider) {
  // The result is the long form that policies store. The wording tests expect only the label back,
  // so node("JP 1", "p1") has to read as "JP 1".
  return label + std::string(config::kNodeMark) + provider;
}

// An id it doesn't know comes back as it is, which is why the expected words below hold "Alpha"
// for p1 but plain "p9".
std::string providerName(const std::string& id) { return id == "p1" ? "Alpha" : id; }

TEST_F(RouteTools, PolicyWordsNameEachChangedSettingInOrder) {
  using routes::Policy;
  // One expected line per changed setting. The whole list is compared, so an extra line, a missing
  // one or another order fails the case.
  struct Case {
    const char* name;
    std::string lang;
    Policy before, after;
    std::vector<std::string> want;
  };
  Policy fastFixed;
  fastFixed.Mode = "fixed";
  fastFixed.Fixed = node("JP 1", "p1");
  // Differs from a default Policy in every setting the words cover. Direct and Follow are both on,
  // yet one Exit line is expected and it says Direct, so Direct wins over Follow.
  Policy everything;
  everything.Direct = true;
  everything.Follow = true;
  everything.Mode = "order";
  everything.Fixed = node("JP 1", "p1");
  // One entry carries the mark and a provider, the other is a bare label; both must come out as
  // labels, "HK 2, US 3".
  everything.Order = {node("HK 2", "p1"), "US 3"};
  everything.Regions = {"JP", "US"};
  everything.Providers = {"p1", "p9"};
  everything.ExceptProviders = true;
  everything.Nodes = {node("SG 4", "p9")};
  everything.ExceptNodes = true;
  // Hours between download tests. A value of 12 reads as "download speed, every 12 h", while the
  // default and the -3 of a later case both read as choosing by delay.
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
    // Set for each case before the words are made, since both the setting names and the list
    // separator follow the language: "JP, US" in English, "JP、US" in Chinese.
    i18n::Set(c.lang);
    EXPECT_EQ(policyWords(c.before, c.after, providerName), c.want) << c.name;
  }
}

TEST_F(RouteTools, SameGroupsComparesPlanRulesAndTestSites) {
  settings::Settings base;
  // The group is added to base before any copy is taken, so the id in g is valid in each copy the
  // edits below work on.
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
    // A fresh copy for each case keeps one edit from showing up in the next comparison.
    settings::Settings after = base;
    c.edit(after);
    EXPECT_EQ(sameGroups(base, after), c.same) << c.name;
    // Swapping the sides matters for settings held in a map: a group's test sites may be present
    // on one side only, and a comparison that walked just the first side's entries would miss
    // them.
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
  // Builds the titles independently of orderWords, to give the number of groups the joined text
  // must hold.
  auto titles = [](const settings::Settings& st) {
    std::vector<std::string> out;
    for (const auto& r : routes::Build(st.Routing, st.Rules)) out.push_back(routes::Title(r));
    return out;
  };
  std::string g = s.Routing.AddGroup(s.Rules, "Work 工作");
  std::string words = orderWords(s);
  std::string def;
  // The default group is found by its id, since its title is a translated word.
  for (const auto& r : routes::Build(s.Routing, s.Rules))
    if (r.ID == "default") def = routes::Title(r);
  ASSERT_FALSE(def.empty());
  EXPECT_TRUE(words.ends_with(" → " + def)) << words;
  EXPECT_NE(words.find("Work 工作 → "), std::string::npos) << words;
  // Every group once, joined by arrows.
  size_t arrows = 0;
  // Counts the separators: n titles are joined by n - 1 arrows, so three titles give two. This
  // holds as long as no title contains " → " itself.
  for (size_t at = words.find(" → "); at != std::string::npos; at = words.find(" → ", at + 1)) ++arrows;
  EXPECT_EQ(arrows + 1, titles(s).size()) << words;
  // Moving the group first puts its title in front.
  ASSERT_TRUE(s.Routing.PlaceGroup(g, 0));
  EXPECT_TRUE(orderWords(s).starts_with("Work 工作 → ")) << orderWords(s);
}

// The nodes a strategy's order or list names: blanks around an entry are not part of the name,
// a node named twice (by name or label, in any case) is listed once, the first miss is the error.
TEST_F(RouteTools, NodesOfTrimsEachNameAndListsANodeOnce) {
  Snapshot sn;
  // Label and provider differ between the two nodes, so a result naming the wrong node can't pass.
  for (const auto& [label, provider] : std::vector<std::pair<std::string, std::string>>{{"HK 01", "p1"}, {"JP-1", "p2"}}) {
    NodeView n;
    n.Name = node(label, provider);
    n.Display = label;
    sn.Nodes.push_back(n);
  }
  // An empty err means the call must succeed and give want; otherwise only the message is
  // compared. For {"JP-1 ", "jp-1"}, the first entry loses its blank and matches the label, the
  // second matches the same node in another case, and one whole name is left.
  struct Case {
    const char* name;
    std::vector<std::string> in;
    std::vector<std::string> want;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"a label with blanks around it", {" HK 01 "}, {node("HK 01", "p1")}, ""},
      {"a trailing blank, then the label in another case", {"JP-1 ", "jp-1"}, {node("JP-1", "p2")}, ""},
      {"a whole name with a tab before it", {"\t" + node("JP-1", "p2"), "HK 01"}, {node("JP-1", "p2"), node("HK 01", "p1")}, ""},
      {"the first miss is the error", {"HK 01", " nowhere ", "elsewhere"}, {}, "No such node: nowhere"},
  };
  for (const Case& c : cases) {
    auto got = nodesOf(sn, c.in);
    if (!c.err.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().message(), c.err) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().message();
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

// A gate that never needs to ask: every case below is refused before anything is asked.
class NoAsk : public mcp::GateHost {
 public:
  std::string mcpPolicy() override { return "deny"; }
  void relocateAfterChange() override {}
};

// set_route_strategy checks its arguments in order and refuses with the first problem, before
// anything is asked or stored.
TEST_F(RouteTools, StrategyRefusalsComeFirstAndLeaveTheSettings) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  auto made = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(made) << made.error().message();
  std::unique_ptr<App> app = std::move(*made);
  i18n::Set("en");  // the new controller took the stored settings' language
  NoAsk host;
  mcp::Gate gate(host);
  std::vector<mcp::Tool> tools = routeGroupTools(*app, gate);
  // Looked up by name, so the test doesn't depend on the tool's place in the list.
  auto tool = std::find_if(tools.begin(), tools.end(), [](const mcp::Tool& t) { return t.Name == "set_route_strategy"; });
  ASSERT_NE(tool, tools.end());
  // The encoded text covers the whole settings record, so a refusal that stored any encoded part
  // of its arguments shows in the comparison at the end.
  std::string before = settings::Encode(app->settings().Get());
  struct Case {
    const char* args;
    std::string err;
  };
  // The messages also fix how each argument is read. Node names are trimmed, region codes are
  // trimmed and put in capitals (" xx " is reported as XX), but an unknown mode or "by" is quoted
  // just as it was given, blanks included. The "\t" is a JSON escape inside a raw string, so it
  // becomes a tab only when the arguments are parsed.
  const std::vector<Case> cases = {
      {R"({"route":"direct","mode":"auto"})", "Route group direct never uses a node, so it has no strategy"},
      {R"({"route":"reject"})", "Route group reject never uses a node, so it has no strategy"},
      {R"({"route":"default","mode":" Fastest "})", "Unknown node strategy:  Fastest "},
      {R"({"route":"default","node":"nowhere"})", "No such node: nowhere"},
      {R"({"route":"default","order":[" nowhere "]})", "No such node: nowhere"},
      {R"({"route":"default","nodes":["elsewhere\t"]})", "No such node: elsewhere"},
      {R"({"route":"default","regions":["jpn"]})", "Not a country code: JPN (write two letters, as JP or US)"},
      {R"({"route":"default","regions":["JP"," xx "]})", "Not a country code: XX (write two letters, as JP or US)"},
      {R"({"route":"default","by":"Speed"})", "by is delay or download, not Speed"},
      {R"({"route":"default","downloadEvery":8})", "Download tests are every [6 12 24] hours"},
      {R"({"route":"default","by":"DELAY","downloadEvery":12})", "Choosing by delay has no download test interval"},
      {R"({"route":"default","follow":true})", "The default route can't follow itself"},
      // The mode is checked before the node, the node before the regions.
      {R"({"route":"default","mode":"best","node":"nowhere"})", "Unknown node strategy: best"},
      {R"({"route":"default","node":"nowhere","regions":["XX"]})", "No such node: nowhere"},
  };
  mcp::Session sess;
  for (const Case& c : cases) {
    auto got = tool->Run(Context::Background(), sess, Json::parse(c.args));
    ASSERT_FALSE(got) << c.args;
    EXPECT_EQ(got.error().message(), c.err) << c.args;
  }
  // Compared once after all the cases, which share one app and one session, so a failure here
  // doesn't tell which case changed the settings.
  EXPECT_EQ(settings::Encode(app->settings().Get()), before);
  EXPECT_TRUE(gate.agentChanges().empty());
  app->shutdown();
}

}  // namespace route_tools_test
}  // namespace zorel::app
