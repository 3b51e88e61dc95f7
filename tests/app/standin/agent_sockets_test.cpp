// The controller's two sockets served for real (daemon mode, the stand-in core): the roles
// the command-line socket gives its sessions, and agents' changes on the agent socket under
// the user's policy, each noted in the log of agents' changes.
#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

#include "app/app.h"
#include "base/files.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "mcp/helpers.h"
#include "mcp/socket.h"
#include "qr/qr.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Runs a real headless App over a temporary data directory and talks to it as a client does, in
// JSON-RPC over its sockets. Each test calls Start first, which writes the settings with the
// wanted policy, loads these two nodes, applies the configuration and then opens the servers that
// an Rpc dials. What a call did is read from its answer, from settings.json on disk or from the
// App's log of agents' changes.
const char* kNodesAgentSockets = R"(proxies:
  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}
  - {name: n2, type: socks5, server: 127.0.0.1, port: 2}
)";

// Compared in full, after the "error: " that Rpc::Call puts in front, so a change of wording must
// be made here too.
const char* kDenyText =
    "Zorel is set not to let agents make changes (Settings > MCP). Ask the user to make the change, or to change that "
    "setting.";

// One JSON-RPC connection to a socket.
class Rpc {
 public:
  explicit Rpc(const std::string& path) {
    auto fd = mcp::Dial(path, 5s);
    EXPECT_TRUE(fd) << (fd ? "" : fd.error().message());
    // A failed dial leaves -1, which the destructor takes as nothing to close.
    fd_ = fd ? *fd : -1;
    lc_ = mcp::testing::LineClient(fd_);
  }
  ~Rpc() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Ids count up from 1, but the answer's id is not compared: the next line read within 60 s is
  // taken as the answer, so requests on one connection go strictly one after another.
  Json Request(const std::string& method, const Json& params) {
    Json req = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
    lc_.Send(req.dump());
    return lc_.ReadJson(60s);
  }
  // Keys in extra are laid over the top level of the parameters: {"agent": "codex"} is added
  // beside clientInfo, while a key already there would be replaced.
  Json Init(const Json& extra = Json::object()) {
    Json p = {{"protocolVersion", "2025-06-18"}, {"capabilities", Json::object()},
              {"clientInfo", {{"name", "test agent"}, {"version", "1"}}}};
    for (auto it = extra.begin(); it != extra.end(); ++it) p[it.key()] = it.value();
    return Request("initialize", p);
  }
  // A tool's answer: its structured content, or "error: " and the text of an error result.
  Json Call(const std::string& tool, const Json& args = Json::object()) {
    Json r = Request("tools/call", {{"name", tool}, {"arguments", args}});
    // A protocol-level error has no "result"; the lookup then yields null, and the next line turns
    // the whole reply into an "rpc: " string instead of failing on it.
    const Json& res = r["result"];
    if (!res.is_object()) return "rpc: " + r.dump();
    // Looked at before the structured content, so that an error result carrying both is still
    // reported as an error.
    if (res.value("isError", false)) return "error: " + res["content"][0]["text"].get<std::string>();
    if (res.contains("structuredContent")) return res["structuredContent"];
    return res["content"][0]["text"];
  }

 private:
  int fd_ = -1;
  int id_ = 0;
  mcp::testing::LineClient lc_{-1};
};

class Sockets : public ::testing::Test {
 protected:
  // Called by each test instead of SetUp, since the policy has to be in settings.json before the
  // App reads it and differs from test to test.
  void Start(const std::string& policy) {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"mcpPolicy":"%s","testUrl":"http://127.0.0.1:9/"})", *port,
                               policy));
    auto a = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    testing::WriteFile(tmp_ / "nodes.yaml", kNodesAgentSockets);
    ASSERT_TRUE(app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml"));
    ASSERT_TRUE(app_->applyConfig());
    // Set before the servers start, so that the first session already meets a daemon, which has
    // nobody to ask under the "ask" policy.
    app_->setHeadless();
    app_->startServers();
  }
  void TearDown() override {
    // app_ is null when Start stopped early or when the test has already destroyed the App itself.
    if (app_) app_->shutdown();
    app_.reset();
  }
  std::string Data() { return tmp_ / "data"; }
  // Reads the file and not the App's memory, so it proves that a change was saved. A string comes
  // back bare, another value as its JSON text; a missing file, bad JSON and an absent key all give
  // "".
  std::string Stored(const std::string& key) {
    auto text = ReadFile(Data() + "/settings.json");
    if (!text) return "";
    auto j = ParseJson(*text);
    if (!j || !j->contains(key)) return "";
    return (*j)[key].is_string() ? (*j)[key].get<std::string>() : (*j)[key].dump();
  }

  // Members are destroyed in reverse order, so the environment and the directory declared above
  // app_ outlast it.
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  // Emptied so that a run inside a container does not change the roles the sessions get.
  testing::ScopedEnv container_{"ZOREL_CONTAINER", ""};
  testing::TempDir tmp_;
  std::unique_ptr<App> app_;
};

TEST_F(Sockets, RolesOnTheCommandLineSocket) {
  Start("deny");
  std::string cli = mcp::cliSocketIn(Data(), Data());
  struct Case {
    std::string name;
    std::string container;  // ZOREL_CONTAINER
    std::optional<Json> init;  // none: the session never says initialize
    std::string level;         // the logLevel asked for
    std::string wantError;     // empty: the change goes through
  };
  const std::string note =
      "A command through `docker exec` with no terminal counts as an agent's, since Zorel can't tell who ran it. The "
      "user can run it at their own terminal with `docker exec -it`; an agent can't. ";
  // The cases share one App and their order matters. Each allowed level differs from the stored
  // one (debug, then warning), so exactly one change is reported; each refused "info" would also
  // have been a real change. A named agent is refused even with a terminal.
  const Case cases[] = {
      {"no agent: the user", "", Json{{"agent", ""}, {"terminal", false}}, "debug", ""},
      {"an agent", "", Json{{"agent", "claude"}, {"terminal", true}}, "info", kDenyText},
      {"no initialize: an agent", "", std::nullopt, "info", kDenyText},
      {"container without a terminal", "1", Json{{"agent", ""}, {"terminal", false}}, "info", note + kDenyText},
      {"container with a terminal", "1", Json{{"agent", ""}, {"terminal", true}}, "warning", ""},
      {"an agent in a container", "1", Json{{"agent", "codex"}, {"terminal", true}}, "info", kDenyText},
  };
  for (const auto& c : cases) {
    // The controller runs in this same process, so it sees the variable; it is set before the dial
    // and outlives the connection, being declared first.
    testing::ScopedEnv container("ZOREL_CONTAINER", c.container);
    Rpc rpc(cli);
    if (c.init) {
      EXPECT_EQ(rpc.Init(*c.init)["result"]["serverInfo"]["name"], "zorel-cli") << c.name;
    }
    Json got = rpc.Call("update_settings", {{"changes", {{"logLevel", c.level}}}});
    if (c.wantError.empty()) {
      EXPECT_EQ(got["changed"].size(), 1u) << c.name << ": " << got.dump();
      EXPECT_EQ(Stored("logLevel"), c.level) << c.name;
    } else {
      EXPECT_EQ(got, "error: " + c.wantError) << c.name;
    }
  }
  auto log = app_->agentChanges();
  // Four of the six cases are refused, and only those leave an entry.
  ASSERT_EQ(log.size(), 4u) << "the user's own changes are not noted";
  for (const auto& e : log) {
    EXPECT_EQ(e.Outcome, "denied");
    EXPECT_EQ(e.What.en, "Change settings");
  }
  // The newest entry comes first, so back() is the first refusal, the "claude" case, and index 2
  // is the session without initialize. The name joins clientInfo's name and version.
  EXPECT_EQ(log.back().Client, "test agent 1");
  EXPECT_EQ(log[2].Client, "agent") << "a session that never said initialize";
}

TEST_F(Sockets, AgentChangesUnderThePolicy) {
  Start("allow");
  Rpc rpc(mcp::mcpSocketIn(Data()));
  Json init = rpc.Init();
  EXPECT_EQ(init["result"]["serverInfo"]["name"], "zorel");
  EXPECT_TRUE(init["result"].contains("instructions"));
  Json tools = rpc.Request("tools/list", Json::object())["result"]["tools"];
  std::vector<std::string> names;
  for (const auto& t : tools) names.push_back(t["name"]);
  for (const char* want : {"get_status", "get_settings", "list_routes", "list_providers", "provider_add",
                           "provider_remove", "update_settings"})
    EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
  EXPECT_EQ(std::find(names.begin(), names.end(), "stop"), names.end()) << "stop is the command line's alone";

  Json st = rpc.Call("get_status");
  EXPECT_EQ(st["agentPolicy"], "allow");
  EXPECT_EQ(st["headless"], true);
  EXPECT_EQ(st["providers"], 1);
  EXPECT_EQ(st["core"]["state"], "running");

  testing::WriteFile(tmp_ / "more.yaml", "proxies:\n  - {name: m1, type: socks5, server: 127.0.0.1, port: 3}\n");
  Json added = rpc.Call("provider_add", {{"file", tmp_ / "more.yaml"}});
  ASSERT_TRUE(added.contains("provider")) << added.dump();
  std::string id = added["provider"]["id"];
  EXPECT_EQ(added["provider"]["nodes"], 1);
  EXPECT_EQ(rpc.Call("list_providers")["providers"].size(), 2u);
  Json removed = rpc.Call("provider_remove", {{"id", id}});
  EXPECT_EQ(removed["removed"]["id"], id) << removed.dump();
  EXPECT_EQ(rpc.Call("list_providers")["providers"].size(), 1u);

  // Nodes the core refuses (an inline provider's, which go into the configuration itself):
  // the provider is taken out again.
  testing::WriteFile(tmp_ / "bad.yaml",
                     "proxy-providers:\n  x:\n    type: inline\n    payload:\n"
                     "      - {name: b1, type: nosuchtype, server: 127.0.0.1, port: 4}\n");
  // The file itself is readable; it is the core that refuses the node type once the configuration
  // is applied. The count must then be back at 1 and the core still running.
  Json refusedAdd = rpc.Call("provider_add", {{"file", tmp_ / "bad.yaml"}});
  EXPECT_TRUE(refusedAdd.is_string() &&
              refusedAdd.get<std::string>().starts_with("error: Not added: with this Provider, the core refuses the new config."))
      << refusedAdd.dump();
  EXPECT_EQ(rpc.Call("list_providers")["providers"].size(), 1u);
  EXPECT_EQ(app_->core().Status().state, "running");

  // A file is read as a provider's file: a picture is refused, not searched for QR codes.
  auto pic = qr::Encode("trojan://pw@127.0.0.1:443#qr");
  ASSERT_TRUE(pic.has_value());
  auto png = qr::EncodePNG(*pic, 4);
  ASSERT_TRUE(png.has_value());
  testing::WriteFile(tmp_ / "code.png", *png);
  // The picture holds a well-formed trojan link, so a search for codes would have found a node and
  // raised the count to 2.
  Json picture = rpc.Call("provider_add", {{"file", tmp_ / "code.png"}});
  EXPECT_TRUE(picture.is_string() && picture.get<std::string>().starts_with("error: ")) << picture.dump();
  EXPECT_EQ(rpc.Call("list_providers")["providers"].size(), 1u);

  Json changed = rpc.Call("update_settings", {{"changes", {{"logLevel", "debug"}}}});
  EXPECT_EQ(changed["changed"], Json::array({"logLevel: info → debug"})) << changed.dump();
  EXPECT_EQ(Stored("logLevel"), "debug");
  // Refused even though the policy is "allow": an agent can't widen its own permission.
  EXPECT_EQ(rpc.Call("update_settings", {{"changes", {{"mcpPolicy", "allow"}}}}),
            "error: mcpPolicy can't be changed here (only the user sets it, in Settings > MCP)");

  // Asking is the rule now; a daemon can't ask and refuses.
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.MCPPolicy = "ask"; }));
  Json refused = rpc.Call("update_settings", {{"changes", {{"logLevel", "error"}}}});
  EXPECT_TRUE(refused.is_string() && refused.get<std::string>().starts_with("error: ")) << refused.dump();
  // Still the level applied earlier, so the refused "error" never reached the file.
  EXPECT_EQ(Stored("logLevel"), "debug");

  auto log = app_->agentChanges();
  // Seven changes were attempted, but the one to mcpPolicy leaves no entry. Both lists below read
  // from the newest to the oldest: the refusal under "ask" first, the first provider added last.
  ASSERT_EQ(log.size(), 6u);
  std::vector<std::string> what, outcome;
  for (const auto& e : log) {
    what.push_back(e.What.en);
    outcome.push_back(e.Outcome);
    EXPECT_EQ(e.Client, "test agent 1");
  }
  EXPECT_EQ(what, (std::vector<std::string>{"Change settings", "Change settings", "Add Provider", "Add Provider",
                                             "Remove Provider", "Add Provider"}));
  EXPECT_EQ(outcome, (std::vector<std::string>{"denied", "applied", "failed", "failed", "applied", "applied"}));
}

// list_nodes on the command-line socket as the controller answers it.
TEST_F(Sockets, ListNodesOfTheDefaultRouteAndNoneForADirectOne) {
  Start("ask");
  Rpc rpc(mcp::cliSocketIn(Data(), Data()));
  rpc.Init(Json{{"agent", ""}, {"terminal", true}});
  // With no route named, the answer is for the default one.
  Json def = rpc.Call("list_nodes");
  ASSERT_TRUE(def.is_object()) << def.dump();
  EXPECT_EQ(def["route"], "default");
  EXPECT_TRUE(def.contains("current") && def.contains("auto")) << def.dump();
  EXPECT_FALSE(def["nodes"].empty()) << def.dump();
  // The test flag alone brings the refusal, as the next call for the same route shows.
  EXPECT_EQ(rpc.Call("list_nodes", {{"route", "direct"}, {"test", true}}), "error: This route uses no node");
  // Without a test a direct route is listed, not refused.
  EXPECT_EQ(rpc.Call("list_nodes", {{"route", "direct"}})["route"], "direct");
}

// stop answers, and its quit comes a moment later from a thread of its own; a controller that
// goes in that moment must not be reached by it.
TEST_F(Sockets, AStopWhoseControllerGoesFirstQuitsNothing) {
  Start("ask");
  {
    // The inner block closes the connection before the controller is shut down.
    Rpc rpc(mcp::cliSocketIn(Data(), Data()));
    rpc.Init(Json{{"agent", ""}, {"terminal", true}});
    Json got = rpc.Call("stop");
    ASSERT_TRUE(got.is_object()) << got.dump();
    EXPECT_EQ(got["stopping"], true);
  }
  app_->shutdown();
  app_.reset();
  // Keeps the process alive after the App is destroyed, so that a late quit still reaching for it
  // would happen within this test.
  std::this_thread::sleep_for(400ms);  // past the quit's delay
}

}  // namespace
}  // namespace zorel::app
