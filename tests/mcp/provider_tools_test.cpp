/*
 * Runs the tools that add and remove Providers against a fake host, from the arguments through the
 * gate to the hooks. Text finds a tool in a freshly built table and runs it with the fixture's
 * session, whose "remote" and "local" marks change what is allowed and asked. The tests compare
 * the answer, the questions, the host calls and the gate's list of agent changes.
 */
#include "mcp/provider_tools.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"

namespace zorel::mcp {
namespace {

class HostInProviderTools : public GateHost {
 public:
  std::string policy = "ask";
  std::string mcpPolicy() override { return policy; }
  void relocateAfterChange() override {}
};

struct FixtureInProviderTools {
  // Must stay above gate, which is built from it.
  HostInProviderTools gh;
  Gate gate{gh};
  ProviderHost host;
  // p2 and p3 have the same name apart from letter case, so "work" fits both and only an id can
  // choose one.
  std::vector<ProviderRef> stored = {{"p1", "Home"}, {"p2", "Work"}, {"p3", "work"}};
  std::vector<std::string> calls;
  std::vector<std::string> asked;
  Error addError;  // what the next add fails with, when its message is not empty
  Session sess;

  FixtureInProviderTools() {
    i18n::Set("en");
    gate.setAskHook([this](const Context&, const std::string&, const std::string&,
                           const std::string& detail) -> zorel::Result<AskAnswer> {
      asked.push_back(detail);
      return AskAnswer{true, false};
    });
    host.providers = [this] { return stored; };
    host.view = [](const std::string& id) { return Json{{"id", id}}; };
    // Notes the call before it may fail, so a failed add still counts as having reached the host.
    host.addSource = [this](const Context&, const std::string& source) -> zorel::Result<Json> {
      calls.push_back("add " + source);
      if (!addError.message().empty()) return Fail(addError);
      return Json{{"id", "new"}};
    };
    host.addFile = [this](const Context&, const std::string& path) -> zorel::Result<Json> {
      calls.push_back("file " + path);
      return Json{{"id", "file"}};
    };
    host.remove = [this](const std::string& id) {
      calls.push_back("remove " + id);
      return Ok();
    };
  }
  // Expects a JSON answer: a tool that answered with plain text would make std::get throw. An
  // unknown tool gives "no tool".
  std::string Text(const std::string& tool, const std::string& args) {
    auto tools = providerTools(gate, host);
    for (const auto& t : tools) {
      if (t.Name != tool) continue;
      auto r = t.Run(Context::Background(), sess, Json::parse(args));
      if (!r) return "error: " + r.error().message();
      return std::get<Json>(*r).dump();
    }
    return "no tool";
  }
};

TEST(ProviderTools, Table) {
  FixtureInProviderTools f;
  auto tools = providerTools(f.gate, f.host);
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].Name, "provider_add");
  EXPECT_FALSE(tools[0].Destructive);
  EXPECT_EQ(tools[1].Name, "provider_remove");
  EXPECT_TRUE(tools[1].Destructive);
  EXPECT_EQ((*tools[1].Input)["required"], Json::array({"id"}));
  // Without the remove hook the whole table is empty, so provider_add isn't offered either.
  f.host.remove = nullptr;
  EXPECT_TRUE(providerTools(f.gate, f.host).empty()) << "no tool without its run";
}

// The short form of a source keeps host and port but drops user, password, path and query. A link
// of another scheme, or one with no host, is named by its scheme, and text without a scheme
// becomes "?".
TEST(ProviderTools, SourceHost) {
  struct Case {
    std::string source, want;
  };
  const Case cases[] = {
      {"https://sub.example.com:8443/api/v1?token=abc", "sub.example.com:8443"},
      {"HTTP://user:pw@sub.example.com/x", "sub.example.com"},
      {"vmess://eyJ2IjoyfQ==", "vmess link"},
      {"just text", "?"},
      {"https:///nohost", "https link"},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceHost(c.source), c.want) << c.source;
}

TEST(ProviderTools, Add) {
  struct Case {
    std::string args, want, asked;
  };
  // Exactly one of source and file must be given, and unknown fields are refused, all before the
  // question. For a source the user sees only the host, without the token; for a file, the full
  // path.
  const Case cases[] = {
      {"{}", "error: give source or file", ""},
      {R"({"source":"https://a.example/s","file":"/x"})", "error: give source or file", ""},
      {R"({"source":"https://a.example/s?token=t"})", R"({"provider":{"id":"new"}})", "a.example"},
      {R"({"file":"/home/u/nodes.yaml"})", R"({"provider":{"id":"file"}})", "/home/u/nodes.yaml"},
      {R"({"url":"x"})", R"(error: bad arguments: unknown field "url")", ""},
  };
  for (const auto& c : cases) {
    FixtureInProviderTools f;
    EXPECT_EQ(f.Text("provider_add", c.args), c.want) << c.args;
    EXPECT_EQ(f.asked, c.asked.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.asked}) << c.args;
  }
}

TEST(ProviderTools, AddOverHTTPTakesNoFile) {
  FixtureInProviderTools f;
  // Marks the session as one over HTTP. The file is refused before the host is called.
  f.sess.Set("remote", true);
  EXPECT_EQ(f.Text("provider_add", R"({"file":"/etc/passwd"})"),
            "error: Over HTTP, a file on the machine Zorel runs on can't be added: give a subscription URL or a node "
            "link (source)");
  EXPECT_TRUE(f.calls.empty());
}

TEST(ProviderTools, AddErrorsHideTheSource) {
  FixtureInProviderTools f;
  std::string src = "https://sub.example.com/api/v1/client/abc123?token=secret";
  // The message holds the source three ways: as the whole URL, as its path and as its query. Each
  // must be cut out by itself, since replacing the whole URL would leave the other two.
  f.addError = Error("download " + src + ": 404; path /api/v1/client/abc123, query token=secret");
  std::string got = f.Text("provider_add", Json{{"source", src}}.dump());
  EXPECT_EQ(got, "error: download …: 404; path /…, query …");
  // The failed add is logged as well, and its logged error must not hold the token either.
  EXPECT_EQ(f.gate.agentChanges().front().Outcome, "failed");
  EXPECT_EQ(f.gate.agentChanges().front().Error.find("secret"), std::string::npos);
}

TEST(ProviderTools, Remove) {
  FixtureInProviderTools f;
  EXPECT_EQ(f.Text("provider_remove", R"({"id":"work"})"),
            "error: Several Providers are called work; use the id");
  EXPECT_EQ(f.Text("provider_remove", R"({"id":"nope"})"), "error: No such Provider: nope");
  EXPECT_EQ(f.Text("provider_remove", R"({"id":"home"})"), R"({"removed":{"id":"p1"}})");
  EXPECT_EQ(f.Text("provider_remove", R"({"id":"p3"})"), R"({"removed":{"id":"p3"}})");
  EXPECT_EQ(f.calls, (std::vector<std::string>{"remove p1", "remove p3"}));
  EXPECT_EQ(f.asked, (std::vector<std::string>{"Home", "work"}));
  // Only the two removals are logged; the calls that found no single Provider left no entry.
  ASSERT_EQ(f.gate.agentChanges().size(), 2u);
  EXPECT_EQ(f.gate.agentChanges().front().What.en, "Remove Provider");

  f.gh.policy = "deny";
  EXPECT_TRUE(f.Text("provider_remove", R"({"id":"p2"})").starts_with("error: Zorel is set not to let agents"));
  EXPECT_EQ(f.calls.size(), 2u) << "a refused change does nothing";
  // The list has the newest entry first, and the refused call is logged too.
  EXPECT_EQ(f.gate.agentChanges().front().Outcome, "denied");
}

// A session marked local goes past the gate: the removal runs even under the policy "deny", with
// no question and no log entry.
TEST(ProviderTools, LocalSessionIsNotAskedNorLogged) {
  FixtureInProviderTools f;
  f.sess.Set("local", true);
  f.gh.policy = "deny";
  EXPECT_EQ(f.Text("provider_remove", R"({"id":"p2"})"), R"({"removed":{"id":"p2"}})");
  EXPECT_TRUE(f.asked.empty());
  EXPECT_TRUE(f.gate.agentChanges().empty());
}

}  // namespace
}  // namespace zorel::mcp
