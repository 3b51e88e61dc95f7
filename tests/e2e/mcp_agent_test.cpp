// An agent of the reference MCP SDK (Node.js, tests/e2e/mcp_client) reaches a running
// `zorel daemon` through `zorel mcp`: it reads the state and the settings, adds and removes a
// provider served on loopback, and changes a setting under the agents' policy.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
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
