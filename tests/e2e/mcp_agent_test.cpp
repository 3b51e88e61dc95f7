// An agent of the reference MCP SDK (Node.js, tests/e2e/mcp_client) reaches a running
// `zorel daemon` through `zorel mcp`: it reads the state and the settings, adds and removes a
// provider served on loopback, and changes a setting under the agents' policy.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/testing.h"

extern char** environ;

namespace zorel {
namespace {

using namespace std::chrono_literals;

std::string Zorel() { return testing::BuiltProgram("src/zorel"); }
std::string ClientDir() { return std::string(ZOREL_SOURCE_DIR) + "/tests/e2e/mcp_client"; }

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// The environment of the daemon and of the commands: the test's, with these replaced.
std::vector<std::string> EnvFor(const std::string& data) {
  return {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en", "KAVO_CORE=" + testing::BuiltProgram("tools/standin-core/mihomo-standin"),
          "NO_COLOR=", "ZOREL_CONTAINER=", "ZOREL_AGENT=", "CLAUDECODE=", "CLAUDE_CODE_ENTRYPOINT=", "CODEX_SANDBOX=",
          "CODEX_THREAD_ID=", "CURSOR_AGENT=", "GEMINI_CLI=", "OPENCODE=", "AI_AGENT=", "AGENT="};
}

// `zorel daemon` as a child, its standard error in a file; killed when the test leaves early.
class Daemon {
 public:
  explicit Daemon(const std::string& data) : data_(data), errPath_(data + ".err") {
    std::vector<std::string> vars = EnvFor(data);
    for (char** e = environ; *e; e++) {
      std::string kv = *e;
      std::string key = kv.substr(0, kv.find('=') + 1);
      if (std::none_of(vars.begin(), vars.end(), [&](const std::string& v) { return v.starts_with(key); }))
        vars.push_back(kv);
    }
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string prog = Zorel(), cmd = "daemon";
    char* argv[] = {prog.data(), cmd.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Daemon() {
    if (Running()) {
      ::kill(pid_, SIGTERM);
      if (!Ended(20s)) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
  }
  RunResult Cmd(std::vector<std::string> args) const {
    std::vector<std::string> argv = {Zorel()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunCommand({.argv = argv, .timeout = 60s, .env = EnvFor(data_)});
    return r ? *r : RunResult{.exitCode = -1, .err = r.error().message()};
  }
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  // Waits until the daemon answers `zorel status`.
  bool Ready() {
    auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (!Running()) return false;
      if (Cmd({"status"}).exitCode == 0) return true;
      std::this_thread::sleep_for(200ms);
    }
    return false;
  }
  bool Ended(Duration wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (!Running()) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  std::string Err() const {
    auto t = ReadFile(errPath_);
    return t ? *t : "";
  }

 private:
  std::string data_, errPath_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// A loopback port nothing listens on now.
int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// A raw JSON-RPC connection to a unix socket, one message a line.
class RawRpc {
 public:
  explicit RawRpc(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect " << path;
  }
  ~RawRpc() { ::close(fd_); }
  Json Request(const std::string& method, const Json& params) {
    std::string line = Json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}}.dump() + "\n";
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return Json();
    auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        auto j = ParseJson(buf_.substr(0, nl));
        buf_.erase(0, nl + 1);
        return j ? *j : Json();
      }
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 1000) <= 0) continue;
      char tmp[65536];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return Json();
      buf_.append(tmp, static_cast<size_t>(n));
    }
    return Json();
  }
  // The structured answer of a tool, or "error: " and the text of an error result.
  Json Call(const std::string& tool, const Json& args) {
    Json r = Request("tools/call", {{"name", tool}, {"arguments", args}});
    const Json& res = r["result"];
    if (!res.is_object()) return "rpc: " + r.dump();
    if (res.value("isError", false)) return "error: " + res["content"][0]["text"].get<std::string>();
    return res.value("structuredContent", Json());
  }

 private:
  int fd_ = -1;
  int id_ = 0;
  std::string buf_;
};

std::string StoredSetting(const std::string& data, const std::string& key) {
  auto j = ParseJson(ReadFile(data + "/settings.json").value_or(""));
  if (!j || !j->contains(key)) return "";
  return (*j)[key].is_string() ? (*j)[key].get<std::string>() : (*j)[key].dump();
}

// The roles of the command-line socket: a session naming no agent is the user's and passes
// under the policy "deny"; one naming an agent is refused with the policy's text.
TEST(McpAgentE2E, RolesOnTheDaemonsCommandLineSocket) {
  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", FreePort()}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"logLevel", "info"}, {"mcpPolicy", "deny"}}));
  Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Err();
  auto init = [](RawRpc& rpc, const std::string& agent) {
    return rpc.Request("initialize", {{"protocolVersion", "2025-06-18"}, {"agent", agent}, {"terminal", false},
                                      {"clientInfo", {{"name", "raw"}, {"version", "1"}}}});
  };
  {
    RawRpc agent(data + "/cli.sock");
    EXPECT_EQ(init(agent, "claude")["result"]["serverInfo"]["name"], "zorel-cli");
    EXPECT_EQ(agent.Call("update_settings", {{"changes", {{"logLevel", "debug"}}}}),
              "error: Zorel is set not to let agents make changes (Settings > MCP). Ask the user to make the change, or "
              "to change that setting.");
    EXPECT_EQ(StoredSetting(data, "logLevel"), "info");
    EXPECT_EQ(agent.Call("stop", Json::object()).get<std::string>().find("error: Zorel is set not to"), 0u);
  }
  RawRpc user(data + "/cli.sock");
  init(user, "");
  Json changed = user.Call("update_settings", {{"changes", {{"logLevel", "debug"}}}});
  EXPECT_EQ(changed["changed"], Json::array({"logLevel: info → debug"})) << changed.dump();
  EXPECT_EQ(StoredSetting(data, "logLevel"), "debug");
  Json health = user.Call("health", Json::object());
  EXPECT_EQ(health["core"], "running") << health.dump();
  Json stop = user.Call("stop", Json::object());
  EXPECT_EQ(stop, (Json{{"headless", true}, {"stopping", true}}));
  EXPECT_TRUE(d.Ended(30s)) << d.Err();
}

TEST(McpAgentE2E, ReferenceClientReadsAndChangesTheDaemon) {
  std::string node = LookPath("node");
  if (node.empty()) GTEST_SKIP() << "no node on this machine";
  if (!Exists(ClientDir() + "/node_modules/@modelcontextprotocol/sdk/package.json"))
    GTEST_SKIP() << "the MCP SDK is not installed: run npm ci in tests/e2e/mcp_client (scripts/install-deps.sh does)";

  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", FreePort()},
                                   {"paused", true},
                                   {"systemProxy", false},
                                   {"tun", false},
                                   {"language", "en"},
                                   {"logLevel", "info"},
                                   {"mcpPolicy", "allow"}}));
  Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Err();

  std::vector<std::string> env = EnvFor(data);
  auto run = RunCommand({.argv = {node, ClientDir() + "/agent.mjs", Zorel()}, .timeout = 180s, .dir = ClientDir(), .env = env});
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_EQ(run->exitCode, 0) << run->err << "\ndaemon:\n" << d.Err();
  auto parsed = ParseJson(run->out);
  ASSERT_TRUE(parsed) << run->out;
  const Json& out = *parsed;

  EXPECT_EQ(out["server"]["name"], "zorel");
  EXPECT_TRUE(out["instructions"].get<std::string>().starts_with("Zorel is the user's client")) << out["instructions"];
  std::vector<std::string> tools;
  for (const auto& t : out["tools"]) tools.push_back(t["name"]);
  EXPECT_EQ(tools.front(), "get_status");
  for (const char* want : {"get_settings", "list_providers", "update_settings", "provider_add", "provider_remove"})
    EXPECT_NE(std::find(tools.begin(), tools.end(), want), tools.end()) << want;
  EXPECT_EQ(out["tools"][0]["readOnly"], true);

  const Json& status = out["status"];
  EXPECT_EQ(status["headless"], true) << status.dump();
  EXPECT_EQ(status["agentPolicy"], "allow");
  EXPECT_EQ(status["mode"], "rule");
  EXPECT_TRUE(status["routes"].is_array() && !status["routes"].empty()) << status.dump();

  const Json& settings = out["settings"];
  EXPECT_EQ(settings["settings"]["logLevel"], "info") << settings.dump();
  const Json& editable = settings["editable"];
  EXPECT_NE(std::find(editable.begin(), editable.end(), "logLevel"), editable.end());
  EXPECT_EQ(std::find(editable.begin(), editable.end(), "mcpPolicy"), editable.end());

  // The subscription's token never comes back to the agent.
  const Json& added = out["added"];
  ASSERT_TRUE(added.contains("provider")) << added.dump();
  EXPECT_EQ(added["provider"]["nodes"], 2) << added.dump();
  EXPECT_EQ(added.dump().find("s3cret"), std::string::npos) << added.dump();
  EXPECT_EQ(added.dump().find("abcdefgh12345678"), std::string::npos) << added.dump();
  EXPECT_EQ(out["providersAfterAdd"]["providers"].size(), 1u);
  EXPECT_EQ(out["removed"]["removed"]["id"], added["provider"]["id"]) << out["removed"].dump();
  EXPECT_EQ(out["providersAfterRemove"]["providers"].size(), 0u);

  EXPECT_EQ(out["changed"]["changed"], Json::array({"logLevel: info → debug"})) << out["changed"].dump();
  auto stored = ParseJson(ReadFile(data + "/settings.json").value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["logLevel"], "debug");
  EXPECT_EQ(out["refusedPolicy"]["error"], "mcpPolicy can't be changed here (only the user sets it, in Settings > MCP)");
  EXPECT_EQ(out["badArgs"]["error"], "bad arguments: unknown field \"extra\"");

  auto stop = d.Cmd({"stop"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_TRUE(d.Ended(30s)) << d.Err();
}

}  // namespace
}  // namespace zorel
