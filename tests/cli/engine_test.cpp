// The command line against the real protocol engine and socket service of the instance, with
// tools of the test's own.
#include <gtest/gtest.h>

#include <thread>

#include "mcp/engine.h"
#include "mcp/socket.h"
#include "run_helper.h"
#include "testing/testing.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::RunLine;

// Runs commands in process against the real engine over a socket, with lambdas as its tools.
// EngineInstance fills in the server first, then listens, and only then starts the accepting
// thread, so a command can connect once the constructor is done. Its destructor cancels and joins
// before the members go, because the thread uses them. The client's initialize parameters pass
// from the engine's callback to the test under a mutex.
class EngineInstance {
 public:
  explicit EngineInstance(std::vector<mcp::Tool> tools) {
    srv_.Name = "zorel-cli";
    srv_.Title = "Zorel CLI";
    srv_.Version = "9.9.9";
    srv_.Tools = std::move(tools);
    // Each new session overwrites the parameters, so init() tells only about the latest one.
    srv_.OnInit = [this](mcp::Session&, const Json& params) {
      std::lock_guard lock(mu_);
      init_ = params;
    };
    path_ = tmp_ / "cli.sock";
    auto l = mcp::Listen(path_);
    // Throwing is fine at this point because the thread hasn't been started; a joinable thread
    // destroyed without a join would end the program.
    if (!l) throw std::runtime_error(l.error().message());
    listener_ = std::move(*l);
    th_ = std::thread([this] { mcp::Accept(ctx_, srv_, *listener_); });
  }
  ~EngineInstance() {
    // The cancel is what makes Accept return; without it the join would wait forever.
    ctx_.Cancel();
    th_.join();
  }
  const std::string& path() const { return path_; }
  Json init() {
    std::lock_guard lock(mu_);
    return init_;
  }

 private:
  zorel::testing::TempDir tmp_;
  std::string path_;
  mcp::Server srv_;
  std::unique_ptr<mcp::Listener> listener_;
  Context ctx_ = Context::WithCancel(Context::Background());
  std::mutex mu_;
  Json init_;
  std::thread th_;
};

mcp::Tool MakeTool(std::string name, mcp::Tool::RunFn run) {
  mcp::Tool t;
  t.Name = std::move(name);
  t.Description = "test";
  t.Run = std::move(run);
  return t;
}

TEST(Engine, CommandsOverTheRealProtocol) {
  English en;
  // The tools hold a reference to this, so it is declared before the instance and outlives its
  // thread.
  int port = 7890;
  std::vector<mcp::Tool> tools;
  tools.push_back(MakeTool("get_settings", [&](const Context&, mcp::Session&, const Json&) -> Result<mcp::ToolValue> {
    return mcp::ToolValue(Json{{"settings", {{"mixedPort", port}, {"logLevel", "info"}}}, {"editable", {"mixedPort"}}, {"choices", Json::object()}});
  }));
  tools.push_back(MakeTool("update_settings", [&](const Context&, mcp::Session&, const Json& a) -> Result<mcp::ToolValue> {
    const Json& v = a["changes"]["mixedPort"];
    if (!v.is_number_integer()) return std::unexpected(Error("bad value: json: cannot unmarshal string into Go value of type int"));
    // An unchanged value is answered with plain text and not an object, the other form of answer
    // the command line has to handle.
    if (v.get<int>() == port) return mcp::ToolValue(std::string("Nothing to change: the settings have these values already."));
    port = v.get<int>();
    return mcp::ToolValue(Json{{"changed", Json::array({"mixedPort"})}});
  }));
  tools.push_back(MakeTool("stop", [](const Context&, mcp::Session&, const Json&) -> Result<mcp::ToolValue> {
    return std::unexpected(Error("The user denied this change."));
  }));
  EngineInstance inst(std::move(tools));

  auto set = RunLine({"settings", "set", "mixedPort", "7899"}, {.socket = inst.path(), .env = {{"CLAUDECODE", "1"}}});
  EXPECT_EQ(set.code, 0) << set.err;
  EXPECT_EQ(set.out, "✓ mixedPort\n");
  // Read before the next RunLine, which connects without CLAUDECODE and replaces the stored
  // parameters.
  EXPECT_EQ(inst.init()["agent"], "Claude Code");
  EXPECT_EQ(inst.init()["clientInfo"]["name"], "Claude Code (Zorel CLI)");
  EXPECT_EQ(RunLine({"settings", "get", "mixedPort"}, {.socket = inst.path()}).out, "7899\n");
  // With --json a plain text answer is wrapped: the text becomes message, and ok is true.
  auto again = RunLine({"settings", "set", "mixedPort", "7899", "--json"}, {.socket = inst.path()});
  EXPECT_EQ(again.out, "{\n  \"message\": \"Nothing to change: the settings have these values already.\",\n  \"ok\": true\n}\n");
  // The tool's own error text reaches the user unchanged behind the "zorel: " prefix, with code 1.
  auto refused = RunLine({"stop"}, {.socket = inst.path()});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.err, "zorel: The user denied this change.\n");
  // list_providers isn't among the three tools registered above, so the engine itself rejects the
  // call, and the command line has to turn this into advice to update.
  auto older = RunLine({"providers"}, {.socket = inst.path()});
  EXPECT_EQ(older.code, 1);
  EXPECT_EQ(older.err, "zorel: The running Zorel is older and doesn't know this command (list_providers). Update and restart it.\n");
}

}  // namespace
}  // namespace zorel::cli
