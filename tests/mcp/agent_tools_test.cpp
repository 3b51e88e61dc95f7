/*
 * Calls the agents' tool functions directly, without a server, over a host whose hooks are small
 * fakes. A tool that changes something first goes through the gate, whose ask hook notes the
 * detail and says yes, and then reaches a host hook that notes the call. Comparing asked with
 * calls shows whether the user was asked and whether the change was carried out. Refusals, from
 * the tool, the gate or the hook, come back as errors.
 */
#include "mcp/agent_tools.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::mcp {
namespace {

class Host : public GateHost {
 public:
  // Can be changed after the gate is built: the gate gets it through mcpPolicy, and "deny" makes
  // it refuse agents' changes.
  std::string policy = "ask";
  std::string mcpPolicy() override { return policy; }
  void relocateAfterChange() override {}
};

// The hooks capture this, so a Fixture has to stay where it was built; a copy's hooks would still
// write to the first one.
struct Fixture {
  // Declared before gate, which is built from it.
  Host gh;
  Gate gate{gh};
  AgentHost host;
  std::string mode = "rule";
  // The changes that reached the host, in order. A refused one leaves no entry.
  std::vector<std::string> calls;
  std::vector<std::string> asked;  // details the user was asked about
  Session sess;
  std::optional<Context> updateCtx;  // the context an update ran under

  Fixture() {
    // The tests compare whole messages, so the language has to be fixed first.
    i18n::Set("en");
    gate.setAskHook([this](const Context&, const std::string&, const std::string&,
                           const std::string& detail) -> zorel::Result<AskAnswer> {
      asked.push_back(detail);
      return AskAnswer{true, false};
    });
    host.logs = [] {
      std::vector<NumberedLog> v;
      // Entry 6 has a level that doesn't exist, to show that it comes through without a level
      // filter and is left out with one.
      const char* levels[] = {"debug", "info", "warning", "error", "info", "bogus"};
      for (int i = 1; i <= 6; i++) v.push_back({i, levels[i - 1], Json(i)});
      return v;
    };
    host.providerViews = [] { return Json::array({"views"}); };
    host.provider = [](const std::string& id) -> std::optional<ProviderRef> {
      if (id == "p1") return ProviderRef{"p1", "Home"};
      return std::nullopt;
    };
    host.updateProvider = [this](const Context& ctx, const std::string& id) {
      calls.push_back("update " + id);
      updateCtx = ctx;
      return Ok();
    };
    host.updateAll = [this](const Context& ctx) {
      calls.push_back("update all");
      updateCtx = ctx;
      return Ok();
    };
    host.mode = [this] { return mode; };
    // As the controller's: a mode that doesn't exist is refused.
    host.setMode = [this](const std::string& m) -> Status {
      if (m != "rule" && m != "global" && m != "direct") return Fail(std::string(i18n::T("未知模式: ", "Unknown mode: ")) + m);
      calls.push_back("mode " + m);
      mode = m;
      return Ok();
    };
    host.flushDNS = [this] {
      calls.push_back("flush");
      return Ok();
    };
  }
  zorel::Result<ToolValue> Run(const std::string& tool, const std::string& args = "{}",
                               const Context& ctx = Context()) {
    // Built anew for each call, from the hooks as they are at that moment. at() throws for a tool
    // that has no run.
    auto runs = agentRuns(gate, host);
    return runs.at(tool)(ctx, sess, Json::parse(args));
  }
  // Turns the three outcomes into one string to compare: an error gets the prefix "error: ", text
  // stays as it is, and JSON is dumped.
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
  // A level lets through itself and the more severe ones, and the limit then keeps the newest:
  // "info" leaves 2, 3, 4 and 5, and limit 1 leaves 5. A limit of 0 or 5000 still gives all six,
  // and an unknown level filters nothing, but an unknown field is refused.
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
  // Asking for the mode already set changes nothing, so the user isn't bothered.
  EXPECT_EQ(f.Text("set_mode", R"({"mode":"rule"})"), "The mode is rule already.");
  EXPECT_TRUE(f.asked.empty());
  EXPECT_EQ(f.Text("set_mode", R"({"mode":"global"})"), "The mode is now global.");
  EXPECT_EQ(f.asked, std::vector<std::string>{"mode: rule → global"});
  // A mode that doesn't exist is asked about like any other, and the controller refuses it.
  EXPECT_EQ(f.Text("set_mode", R"({"mode":"sideways"})"), "error: Unknown mode: sideways");
  {
    // Just the refusal changes language; the detail the user is asked about reads the same in
    // both.
    i18n::Scope zh("zh");
    EXPECT_EQ(f.Text("set_mode", R"({"mode":"sideways"})"), "error: 未知模式: sideways");
  }
  // Three questions but a single change: the refused mode was asked about twice and left the mode
  // at global.
  EXPECT_EQ(f.asked, (std::vector<std::string>{"mode: rule → global", "mode: global → sideways", "mode: global → sideways"}));
  EXPECT_EQ(f.calls, std::vector<std::string>{"mode global"});
  EXPECT_EQ(f.gate.agentChanges().front().What.en, "Switch the proxy mode");
}

// The downloads run under the call's own context: when the client cancels the call (or its
// connection ends), the update in flight sees it and stops.
TEST(AgentTools, UpdateProvidersRunsUnderTheCallsContext) {
  // With an id and without one, since each goes through its own host hook.
  for (const char* args : {R"({"id":"p1"})", "{}"}) {
    Fixture f;
    Context call = Context::WithCancel(Context::Background());
    ASSERT_TRUE(f.Run("update_providers", args, call)) << args;
    ASSERT_TRUE(f.updateCtx) << args;
    EXPECT_FALSE(f.updateCtx->Done()) << args;
    call.Cancel();
    // The hook's copy of the context has to follow the original, so cancelling the call shows in
    // it.
    EXPECT_TRUE(f.updateCtx->Done()) << args;
  }
}

TEST(AgentTools, UpdateProvidersAndFlush) {
  Fixture f;
  // An unknown id is refused before the question, so asked gets no entry for it.
  EXPECT_EQ(f.Text("update_providers", R"({"id":"nope"})"), "error: no provider \"nope\"");
  EXPECT_EQ(f.Text("update_providers", R"({"id":"p1"})"), R"({"providers":["views"]})");
  EXPECT_EQ(f.Text("update_providers"), R"({"providers":["views"]})");
  EXPECT_EQ(f.asked, (std::vector<std::string>{"Home", "all"}));
  EXPECT_EQ(f.Text("list_providers", R"({"ignored":1})"), R"({"providers":["views"]})");
  // flush_dns takes no arguments and ignores any it is given: the call still asks and flushes.
  EXPECT_EQ(f.Text("flush_dns", R"({"ignored":1})"), "Flushed.");
  EXPECT_EQ(f.asked, (std::vector<std::string>{"Home", "all", "DNS"}));
  EXPECT_EQ(f.Text("flush_dns"), "Flushed.");
  EXPECT_EQ(f.asked, (std::vector<std::string>{"Home", "all", "DNS", "DNS"}));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"update p1", "update all", "flush", "flush"}));
  f.gh.policy = "deny";
  EXPECT_TRUE(f.Text("flush_dns").starts_with("error: Zorel is set not to let agents make changes"));
}

TEST(AgentTools, OnlyToolsWithTheirHooks) {
  Host gh;
  Gate gate(gh);
  AgentHost host;
  // The one hook set, so flush_dns is the one tool that gets a run.
  host.flushDNS = [] { return Ok(); };
  auto runs = agentRuns(gate, host);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_TRUE(runs.contains("flush_dns"));
}

}  // namespace
}  // namespace zorel::mcp
