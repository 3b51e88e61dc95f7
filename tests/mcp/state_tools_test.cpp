/*
 * Checks the JSON that the state tools hand to an MCP client. Route and node facts go straight
 * through their record builders, while the tools themselves are built by stateRuns from a
 * StateHost whose hooks are lambdas over local data. Those lambdas capture by reference where a
 * test edits its data and calls the same tool again, so the second answer must reflect the edit.
 * Exact dumps pin member order and masked URL parts as well as values.
 */
#include "mcp/state_tools.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::mcp {
namespace {

// Each call gets a fresh Session, so nothing carries over between calls through it. A failed run
// is recorded with its message and yields a null Json, letting the test go on to its own checks.
Json Call(const Tool::RunFn& run, const Json& args = Json::object()) {
  Session sess;
  auto r = run(Context::Background(), sess, args);
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  if (!r) return Json();
  return std::get<Json>(*r);
}

TEST(StateTools, RecordsLeaveOutWhatIsEmpty) {
  RouteFacts direct;
  direct.id = "direct";
  direct.name = "Direct";
  direct.direct = true;
  EXPECT_EQ(mcpRoute(direct).dump(),
            R"({"id":"direct","name":"Direct","summary":"","direct":true,"userRules":0})");

  RouteFacts ai;
  ai.id = "ai";
  ai.name = "AI";
  ai.autoPick = true;
  ai.node = "hk\u200b\u2039p1";
  ai.nodeLabel = "hk";
  ai.userRules = 2;
  // A delay of 0 and no delay are different: the first site must show "delayMs":0, the second must
  // lack the member, so presence can't be decided by testing for zero.
  ai.sites = {{"main", "https://u:pw@example.com/x?token=abc&a=1", 0, true}, {"other", "https://b.example", std::nullopt}};
  Json j = mcpRoute(ai);
  EXPECT_EQ(j["auto"], true);
  EXPECT_FALSE(j.contains("reject"));
  EXPECT_FALSE(j.contains("locked"));
  EXPECT_EQ(j["sites"][0].dump(),
            "{\"name\":\"main\",\"url\":\"https://\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2@example.com/"
            "x?token=\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2&a=1\",\"delayMs\":0,\"refusedBySite\":true}");
  EXPECT_FALSE(j["sites"][1].contains("delayMs")) << "an untested site has no delay";

  NodeFacts n{"a", "A", "p1", "ss", std::nullopt, false, "", ""};
  EXPECT_EQ(mcpNode(n).dump(), R"({"name":"a","label":"A","provider":"p1","type":"ss"})");
  n.delayMs = 120;
  n.error = "dns";
  EXPECT_EQ(mcpNode(n)["delayMs"], 120);
  EXPECT_EQ(mcpNode(n)["error"], "dns");
}

TEST(StateTools, Status) {
  StatusFacts f;
  f.state = "ok";
  f.mode = "rule";
  f.version = "1.0";
  f.core = Json{{"state", "running"}};
  f.ipv6Mode = "auto";
  f.ipv6Usable = true;
  StateHost host;
  host.status = [&] { return f; };
  auto runs = stateRuns(host);
  ASSERT_TRUE(runs.count("get_status"));
  EXPECT_FALSE(runs.count("list_routes")) << "a tool without its hooks is left out";

  // The count check above has to come first, since operator[] would add an empty entry for a
  // missing name.
  Json j = Call(runs["get_status"]);
  EXPECT_EQ(j["agentPolicy"], "ask") << "an empty policy reads ask";
  EXPECT_EQ(j["mcpHttp"].dump(), R"({"on":false,"enable":"ZOREL_MCP_HTTP=:7900"})");
  EXPECT_TRUE(j["issue"].is_null());
  EXPECT_EQ(j["ipv6"]["enabled"], true);
  EXPECT_EQ(j["ipv6"]["found"]["usable"], true);
  EXPECT_EQ(j["routes"], Json::array());
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  // Json keeps insertion order, as the mcpHttp dump shows with "on" before "enable", so sorted
  // keys here are the tool's own doing.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(keys.size(), 15u);

  f.policy = "deny";
  // With the mode still "auto", "enabled" follows this flag: true above, false now.
  f.ipv6Usable = false;
  f.http = HTTPState{"http://127.0.0.1:7900/mcp", "address in use", ""};
  f.issue = Json{{"text", "The core isn't running"}};
  j = Call(runs["get_status"]);
  EXPECT_EQ(j["agentPolicy"], "deny");
  EXPECT_EQ(j["ipv6"]["enabled"], false);
  EXPECT_EQ(j["mcpHttp"].dump(),
            R"({"on":false,"url":"http://127.0.0.1:7900/mcp","error":"address in use","tls":false})");
  EXPECT_EQ(j["issue"]["text"], "The core isn't running");
}

TEST(StateTools, RulesAndWhitelists) {
  settings::Settings s;
  s.Rules = {{.Kind = "suffix", .Value = "example.com", .Route = "direct"},
             {.Kind = "keyword", .Value = "video", .Route = "media"}};
  s.Bypass = std::vector<std::string>{"*.local"};
  StateHost host;
  host.settings = [&] { return s; };
  host.ruleSets = [] {
    return std::vector<RuleSetFacts>{{"Ads", "reject", "https://rules.example/ads.list?key=secret", true}};
  };
  auto runs = stateRuns(host);

  Json rules = Call(runs["list_rules"]);
  ASSERT_EQ(rules["rules"].size(), 2u);
  EXPECT_EQ(rules["rules"][1]["route"], "media");
  EXPECT_EQ(rules["rules"][1]["mihomo"], s.Rules[1].Core());
  EXPECT_EQ(rules["ruleSets"][0].dump(),
            "{\"name\":\"Ads\",\"off\":true,\"route\":\"reject\",\"source\":\"https://rules.example/"
            "ads.list?key=\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\"}");

  Json w = Call(runs["get_whitelists"]);
  ASSERT_EQ(w["direct"].size(), 1u);
  EXPECT_EQ(w["direct"][0]["value"], "example.com");
  EXPECT_EQ(w["bypass"], Json::array({"*.local"}));
  EXPECT_EQ(w["lan"], Json::array());
  EXPECT_EQ(w["about"].size(), 3u);

  // Dropping the "media" rule and rerouting the other to "ai" leaves no direct rule, so the list
  // must come back as an empty array.
  s.Rules.pop_back();
  s.Rules.front().Route = "ai";
  EXPECT_EQ(Call(runs["get_whitelists"])["direct"], Json::array()) << "never null";
}

}  // namespace
}  // namespace zorel::mcp
