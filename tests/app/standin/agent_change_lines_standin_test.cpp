// The lines the user approves for an agent's rule and route-group changes, asked through the
// controller's real agent socket (the stand-in core): groups named as the window shows them,
// and the route-group tools' refusals and no-op answers.
#include <gtest/gtest.h>

#include <mutex>
#include <unistd.h>

#include "app/app.h"
#include "base/files.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "mcp/helpers.h"
#include "mcp/socket.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

class AgentRpc {
 public:
  explicit AgentRpc(const std::string& path) {
    auto fd = mcp::Dial(path, 5s);
    EXPECT_TRUE(fd) << (fd ? "" : fd.error().message());
    fd_ = fd ? *fd : -1;
    lc_ = mcp::testing::LineClient(fd_);
  }
  ~AgentRpc() {
    if (fd_ >= 0) ::close(fd_);
  }
  Json Request(const std::string& method, const Json& params) {
    Json req = {{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}};
    lc_.Send(req.dump());
    return lc_.ReadJson(60s);
  }
  // A tool's answer: its structured content, its text, or "error: " and an error's text.
  Json Call(const std::string& tool, const Json& args = Json::object()) {
    Json r = Request("tools/call", {{"name", tool}, {"arguments", args}});
    const Json& res = r["result"];
    if (!res.is_object()) return "rpc: " + r.dump();
    if (res.value("isError", false)) return "error: " + res["content"][0]["text"].get<std::string>();
    if (res.contains("structuredContent")) return res["structuredContent"];
    return res["content"][0]["text"];
  }

 private:
  int fd_ = -1;
  int id_ = 0;
  mcp::testing::LineClient lc_{-1};
};

class ChangeLines : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"mcpPolicy":"ask","testUrl":"http://127.0.0.1:9/"})", *port));
    auto a = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    testing::WriteFile(tmp_ / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
    ASSERT_TRUE(app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml"));
    ASSERT_TRUE(app_->applyConfig());
    // The user says yes to everything; what they were shown is kept.
    app_->setAskHook([this](const Context&, const std::string&, const std::string&,
                            const std::string& detail) -> Result<mcp::AskAnswer> {
      std::lock_guard lock(mu_);
      asked_.push_back(detail);
      return mcp::AskAnswer{.allow = true};
    });
    app_->startServers();
    rpc_ = std::make_unique<AgentRpc>(mcp::mcpSocketIn(tmp_ / "data"));
    rpc_->Request("initialize", {{"protocolVersion", "2025-06-18"},
                                 {"capabilities", Json::object()},
                                 {"clientInfo", {{"name", "test agent"}, {"version", "1"}}}});
  }
  void TearDown() override {
    rpc_.reset();
    if (app_) app_->shutdown();
    app_.reset();
  }
  // What the user was shown for the last question, and whether one was asked since the last look.
  std::vector<std::string> Asked() {
    std::lock_guard lock(mu_);
    auto out = asked_;
    asked_.clear();
    return out;
  }

  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  testing::ScopedEnv container_{"ZOREL_CONTAINER", ""};
  testing::TempDir tmp_;
  std::unique_ptr<App> app_;
  std::unique_ptr<AgentRpc> rpc_;
  std::mutex mu_;
  std::vector<std::string> asked_;
};

// A rule's line names its group as the window does: a group of the user's by the name they
// gave it (not its internal id), a built-in group by its title in the current language.
TEST_F(ChangeLines, RuleLinesNameGroupsByTheirTitles) {
  Json made = rpc_->Call("create_route_group", {{"name", "Build Farm"}});
  ASSERT_TRUE(made.is_object() && made["created"].is_string()) << made.dump();
  std::string id = made["created"];
  ASSERT_NE(id, "Build Farm");
  Asked();

  struct Case {
    const char* name;
    std::string tool;
    Json args;
    std::string line;  // a part of the line shown
  };
  const Case cases[] = {
      {"to the user's group", "add_rule", {{"target", "x.example.com"}, {"route", id}}, "x.example.com → Build Farm"},
      {"to a built-in group", "add_rule", {{"target", "y.example.com"}, {"route", "ai"}}, "y.example.com → AI"},
      {"moved between them", "add_rule", {{"target", "x.example.com"}, {"route", "ai"}}, "x.example.com Build Farm → AI"},
      {"to the direct whitelist", "whitelist_add", {{"list", "direct"}, {"entries", {"z.example.com"}}},
       "z.example.com → Direct"},
      {"removed", "remove_rule", {{"target", "y.example.com"}}, "y.example.com → AI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json got = rpc_->Call(c.tool, c.args);
    EXPECT_FALSE(got.is_string() && got.get<std::string>().starts_with("error")) << got.dump();
    auto asked = Asked();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked[0].find("rules: "), std::string::npos) << asked[0];
    EXPECT_NE(asked[0].find(c.line), std::string::npos) << asked[0];
    EXPECT_EQ(asked[0].find(id), std::string::npos) << "the group's internal id is not shown: " << asked[0];
    EXPECT_EQ(asked[0].find("AI 服务"), std::string::npos) << asked[0];
  }
}

// The route-group tools' refusals come before anything is asked; a change that changes
// nothing asks nothing either.
TEST_F(ChangeLines, RouteGroupRefusalsAndNoOps) {
  Json made = rpc_->Call("create_route_group", {{"name", "Build Farm"}});
  ASSERT_TRUE(made.is_object()) << made.dump();
  std::string id = made["created"];
  Asked();
  struct Case {
    const char* name;
    std::string tool;
    Json args;
    std::string error;  // empty: an answer
  };
  const Case cases[] = {
      {"two places", "create_route_group", {{"name", "Other Farm"}, {"before", "ai"}, {"after", "media"}},
       "Give only one of before, after and position"},
      {"after default", "move_route_group", {{"route", id}, {"after", "default"}},
       "The default route is always last: nothing goes after it"},
      {"before itself", "move_route_group", {{"route", id}, {"before", "Build Farm"}},
       "A group can't go before or after itself"},
      {"a name taken", "create_route_group", {{"name", "Build Farm"}}, "*"},
      {"no such group", "move_route_group", {{"route", "nowhere"}, {"position", 1}}, "No such route: \"nowhere\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Json got = rpc_->Call(c.tool, c.args);
    ASSERT_TRUE(got.is_string()) << got.dump();
    std::string text = got;
    EXPECT_TRUE(text.starts_with("error: ")) << text;
    if (c.error != "*") {
      EXPECT_NE(text.find(c.error), std::string::npos) << text;
    }
    EXPECT_TRUE(Asked().empty()) << "nothing is asked before a refusal";
  }

  // Before default puts it last among the others; asked once. Again: nothing to ask.
  Json moved = rpc_->Call("move_route_group", {{"route", "Build Farm"}, {"before", "default"}});
  ASSERT_TRUE(moved.is_object()) << moved.dump();
  EXPECT_EQ(Asked().size(), 1u);
  Json groups = rpc_->Call("list_route_groups")["groups"];
  ASSERT_TRUE(groups.is_array() && groups.size() >= 2) << groups.dump();
  EXPECT_EQ(groups.back()["id"], "default");
  EXPECT_EQ(groups[groups.size() - 2]["id"], id);
  Json again = rpc_->Call("move_route_group", {{"route", id}, {"before", "default"}});
  EXPECT_TRUE(Asked().empty()) << again.dump();
  if (again.is_object() && again.contains("changed")) {
    EXPECT_EQ(again["changed"], false) << again.dump();
  }
}

}  // namespace
}  // namespace zorel::app
