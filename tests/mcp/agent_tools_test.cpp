#include "mcp/agent_tools.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::mcp {
namespace {

class Host : public GateHost {
 public:
  std::string policy = "ask";
  std::string mcpPolicy() override { return policy; }
  void relocateAfterChange() override {}
};

struct Fixture {
  Host gh;
  Gate gate{gh};
  AgentHost host;
  std::string mode = "rule";
  std::vector<std::string> calls;
  std::vector<std::string> asked;  // details the user was asked about
  Session sess;

  Fixture() {
    i18n::Set("en");
    gate.setAskHook([this](const Context&, const std::string&, const std::string&,
                           const std::string& detail) -> zorel::Result<AskAnswer> {
      asked.push_back(detail);
      return AskAnswer{true, false};
    });
    host.logs = [] {
      std::vector<NumberedLog> v;
      const char* levels[] = {"debug", "info", "warning", "error", "info", "bogus"};
      for (int i = 1; i <= 6; i++) v.push_back({i, levels[i - 1], Json(i)});
      return v;
    };
    host.providerViews = [] { return Json::array({"views"}); };
    host.provider = [](const std::string& id) -> std::optional<ProviderRef> {
      if (id == "p1") return ProviderRef{"p1", "Home"};
      return std::nullopt;
    };
    host.updateProvider = [this](const std::string& id) {
      calls.push_back("update " + id);
      return Ok();
    };
    host.updateAll = [this] {
      calls.push_back("update all");
      return Ok();
    };
    host.mode = [this] { return mode; };
    host.setMode = [this](const std::string& m) {
      calls.push_back("mode " + m);
      mode = m;
      return Ok();
    };
    host.flushDNS = [this] {
      calls.push_back("flush");
      return Ok();
    };
  }
  zorel::Result<ToolValue> Run(const std::string& tool, const std::string& args = "{}") {
    auto runs = agentRuns(gate, host);
    return runs.at(tool)(Context(), sess, Json::parse(args));
  }
  std::string Text(const std::string& tool, const std::string& args = "{}") {
    auto r = Run(tool, args);
    if (!r) return "error: " + r.error().message();
    if (auto* t = std::get_if<std::string>(&*r)) return *t;
    return std::get<Json>(*r).dump();
  }
};

TEST(AgentTools, GetLogs) {
  struct Case {
    std::string args, want;
  };
  const Case cases[] = {
      {"{}", R"({"logs":[1,2,3,4,5,6]})"},
      {R"({"limit":2})", R"({"logs":[5,6]})"},
      {R"({"limit":0})", R"({"logs":[1,2,3,4,5,6]})"},
      {R"({"limit":5000})", R"({"logs":[1,2,3,4,5,6]})"},
      {R"({"level":"warning"})", R"({"logs":[3,4]})"},
      {R"({"level":"info","limit":1})", R"({"logs":[5]})"},
      {R"({"level":"nonsense"})", R"({"logs":[1,2,3,4,5,6]})"},
      {R"({"lines":3})", R"(error: bad arguments: unknown field "lines")"},
  };
  Fixture f;
  for (const auto& c : cases) EXPECT_EQ(f.Text("get_logs", c.args), c.want) << c.args;
}

TEST(AgentTools, SetMode) {
  Fixture f;
  EXPECT_EQ(f.Text("set_mode", R"({"mode":"rule"})"), "The mode is rule already.");
  EXPECT_TRUE(f.asked.empty());
  EXPECT_EQ(f.Text("set_mode", R"({"mode":"global"})"), "The mode is now global.");
  EXPECT_EQ(f.asked, std::vector<std::string>{"mode: rule → global"});
  EXPECT_EQ(f.Text("set_mode", R"({"mode":"sideways"})"), "error: unknown mode \"sideways\": rule, global or direct");
  EXPECT_EQ(f.calls, std::vector<std::string>{"mode global"});
  EXPECT_EQ(f.gate.agentChanges().front().What.en, "Switch the proxy mode");
}

TEST(AgentTools, UpdateProvidersAndFlush) {
  Fixture f;
  EXPECT_EQ(f.Text("update_providers", R"({"id":"nope"})"), "error: no provider \"nope\"");
  EXPECT_EQ(f.Text("update_providers", R"({"id":"p1"})"), R"({"providers":["views"]})");
  EXPECT_EQ(f.Text("update_providers"), R"({"providers":["views"]})");
  EXPECT_EQ(f.asked, (std::vector<std::string>{"Home", "all"}));
  EXPECT_EQ(f.Text("list_providers", R"({"ignored":1})"), R"({"providers":["views"]})");
  EXPECT_EQ(f.Text("flush_dns", R"({"ignored":1})"), "Flushed.");
  EXPECT_EQ(f.calls, (std::vector<std::string>{"update p1", "update all", "flush"}));
  f.gh.policy = "deny";
  EXPECT_TRUE(f.Text("flush_dns").starts_with("error: Zorel is set not to let agents make changes"));
}

TEST(AgentTools, OnlyToolsWithTheirHooks) {
  Host gh;
  Gate gate(gh);
  AgentHost host;
  host.flushDNS = [] { return Ok(); };
  auto runs = agentRuns(gate, host);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs.contains("flush_dns"));
}

}  // namespace
}  // namespace zorel::mcp
