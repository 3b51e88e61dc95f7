// The facts agents read of the routes and nodes (get_status, list_routes, test_route): each
// route's lock state, its sites as the route's node did on them, and each node's test on the
// route asked for.
#include "app/agent_hosts.h"

#include <gtest/gtest.h>

#include "app/snapshot.h"
#include "i18n/i18n.h"

namespace zorel::app {
namespace {

NodeView FactNode(const std::string& name, int64_t ownDelay) {
  NodeView n;
  n.Name = name;
  n.Display = name + " label";
  n.Provider = "p1";
  n.Type = "ss";
  n.Delay = ownDelay;
  n.Tested = true;
  n.History = {ownDelay};
  return n;
}

Snapshot Sample() {
  Snapshot s;
  // hk is tested on the default group's address (fast) and on the ai group's own (refused).
  NodeView hk = FactNode("hk", 40);
  hk.Routes["default"] = speed::NodeTest{.Delay = 40, .Tested = true};
  hk.Routes["ai"] = speed::NodeTest{.Delay = 0, .Tested = true, .Refused = true};
  s.Nodes.push_back(hk);
  // jp failed on the default address because its server's name did not resolve.
  NodeView jp = FactNode("jp", 0);
  jp.Routes["default"] = speed::NodeTest{.Delay = 0, .Tested = true, .Error = "dns"};
  jp.Where = Located{.Place = Place{.Country = "JP", .City = ""}, .Source = "name"};
  s.Nodes.push_back(jp);
  // us was never tested.
  NodeView us;
  us.Name = "us";
  us.Display = "us";
  us.Routes["default"] = speed::NodeTest{};
  us.Where = Located{.Place = Place{.Country = "US", .City = "Seattle"}, .Source = "probe"};
  s.Nodes.push_back(us);

  RouteView def;
  def.ID = "default";
  def.Name = "Other";
  def.Node = "hk";
  def.Main = {"Google", "https://www.google.com/generate_204"};
  def.Targets = {def.Main};
  s.Routes.push_back(def);

  RouteView ai;
  ai.ID = "ai";
  ai.Name = "AI";
  ai.Node = "hk";
  ai.Locked = true;
  ai.Refused = true;
  ai.Unheld = true;
  ai.Main = {"OpenAI", "https://user:pw@api.openai.com/"};
  ai.Targets = {ai.Main, {"Claude", "https://api.anthropic.com/"}, {"Gemini", "https://gemini.example/"},
                {"Mistral", "https://mistral.example/"}};
  ai.Sites = {speed::SiteDelay{"Claude", "https://api.anthropic.com/", 120, true, false},
              speed::SiteDelay{"Gemini", "https://gemini.example/", 0, true, true},
              speed::SiteDelay{"Mistral", "https://mistral.example/", 0, false, false}};
  s.Routes.push_back(ai);

  RouteView direct;
  direct.ID = "direct";
  direct.Name = "Direct";
  direct.Direct = true;
  direct.Main = {"Baidu", "https://www.baidu.com/"};
  direct.Targets = {direct.Main};
  s.Routes.push_back(direct);
  return s;
}

TEST(AgentFacts, RoutesCarryTheirLockAndTheirSitesAsTheNodeDidOnThem) {
  i18n::Set("en");
  Snapshot s = Sample();
  std::vector<mcp::RouteFacts> facts = routeFacts(s, {});
  ASSERT_EQ(facts.size(), 3u);

  Json def = mcp::mcpRoute(facts[0]);
  EXPECT_FALSE(def.contains("refused")) << def.dump();
  EXPECT_FALSE(def.contains("unheld")) << def.dump();
  ASSERT_EQ(def["sites"].size(), 1u) << def.dump();
  EXPECT_EQ(def["sites"][0]["delayMs"], 40) << def.dump();

  Json ai = mcp::mcpRoute(facts[1]);
  EXPECT_EQ(ai["refused"], true) << ai.dump();
  EXPECT_EQ(ai["unheld"], true) << ai.dump();
  EXPECT_EQ(ai["nodeLabel"], "hk label");
  // The main site takes the node's test on this group, not its fast general test.
  ASSERT_EQ(ai["sites"].size(), 4u) << ai.dump();
  EXPECT_EQ(ai["sites"][0]["name"], "OpenAI");
  EXPECT_EQ(ai["sites"][0]["url"], "https://••••@api.openai.com/");
  EXPECT_EQ(ai["sites"][0]["delayMs"], 0) << ai.dump();
  EXPECT_EQ(ai["sites"][0]["refusedBySite"], true) << ai.dump();
  // Each further site has its own delay and refusal; an untested one has neither.
  EXPECT_EQ(ai["sites"][1]["delayMs"], 120) << ai.dump();
  EXPECT_FALSE(ai["sites"][1].contains("refusedBySite")) << ai.dump();
  EXPECT_EQ(ai["sites"][2]["delayMs"], 0) << ai.dump();
  EXPECT_EQ(ai["sites"][2]["refusedBySite"], true) << ai.dump();
  EXPECT_FALSE(ai["sites"][3].contains("delayMs")) << ai.dump();
  EXPECT_FALSE(ai["sites"][3].contains("refusedBySite")) << ai.dump();

  Json direct = mcp::mcpRoute(facts[2]);
  for (const char* key : {"node", "nodeLabel", "sites", "refused", "unheld"})
    EXPECT_FALSE(direct.contains(key)) << key << " " << direct.dump();
}

TEST(AgentFacts, AGroupWhoseNodeLeftTheListHasItsMainSiteUntested) {
  Snapshot s = Sample();
  s.Routes[1].Node = "gone";
  Json ai = mcp::mcpRoute(routeFacts(s, {})[1]);
  EXPECT_EQ(ai["nodeLabel"], "gone");
  ASSERT_FALSE(ai["sites"].empty()) << ai.dump();
  EXPECT_FALSE(ai["sites"][0].contains("delayMs")) << ai.dump();
}

TEST(AgentFacts, NodesCarryTheirTestOnTheRouteAskedForWithItsCauseAndPlace) {
  Snapshot s = Sample();
  struct Case {
    size_t node;
    std::string route;
    Json want;
  };
  for (const Case& c : std::vector<Case>{
           {0, "default", {{"name", "hk"}, {"label", "hk label"}, {"provider", "p1"}, {"type", "ss"}, {"delayMs", 40}}},
           {0, "ai", {{"name", "hk"}, {"label", "hk label"}, {"provider", "p1"}, {"type", "ss"}, {"delayMs", 0}, {"refusedBySite", true}}},
           // A group that tests the default group's address shares its entry.
           {0, "media", {{"name", "hk"}, {"label", "hk label"}, {"provider", "p1"}, {"type", "ss"}, {"delayMs", 40}}},
           // An empty city leaves two blanks before the source.
           {1, "default",
            {{"name", "jp"}, {"label", "jp label"}, {"provider", "p1"}, {"type", "ss"}, {"delayMs", 0}, {"error", "dns"},
             {"where", "JP  (name)"}}},
           {2, "default", {{"name", "us"}, {"label", "us"}, {"provider", ""}, {"type", ""}, {"where", "US Seattle (probe)"}}},
       }) {
    Json got = mcp::mcpNode(nodeFacts(s.Nodes[c.node], c.route));
    EXPECT_EQ(got, c.want) << c.route << ": " << got.dump();
  }
}

}  // namespace
}  // namespace zorel::app
