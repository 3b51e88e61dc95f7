// The command line against a real `zorel daemon` running the stand-in core. Skipped while
// this build's daemon is not available.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include <thread>

#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/testing.h"

namespace zorel::cli {
namespace {

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

// `zorel daemon` as a child of the test, ended with SIGTERM (as a service manager does) so
// that it shuts its core down too.
class Daemon {
 public:
  explicit Daemon(const std::string& data) : data_(data) {
    std::string prog = zorel::testing::BuiltProgram("src/zorel");
    std::vector<std::string> envs = Env();
    for (char** e = environ; *e; e++) {
      std::string kv = *e;
      std::string key = kv.substr(0, kv.find('='));
      bool replaced = false;
      for (const auto& mine : envs) replaced = replaced || mine.starts_with(key + "=");
      if (!replaced) envs.push_back(kv);
    }
    std::vector<char*> envp, argv = {prog.data(), const_cast<char*>("daemon"), nullptr};
    for (auto& kv : envs) envp.push_back(kv.data());
    envp.push_back(nullptr);
    errPath_ = data_ + "/daemon.err";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Daemon() {
    if (Running()) {
      ::kill(pid_, SIGTERM);
      if (!Ended(std::chrono::seconds(20))) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
      }
    }
  }
  std::vector<std::string> Env() const {
    return {"ZOREL_DATA_DIR=" + data_, "ZOREL_LANG=en", "KAVO_CORE=" + zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin"),
            "NO_COLOR=", "ZOREL_AGENT=", "CLAUDECODE=", "CLAUDE_CODE_ENTRYPOINT=", "CODEX_SANDBOX=", "CODEX_THREAD_ID=",
            "CURSOR_AGENT=", "GEMINI_CLI=", "OPENCODE=", "AI_AGENT=", "AGENT="};
  }
  RunResult Cmd(std::vector<std::string> args) const {
    std::vector<std::string> argv = {zorel::testing::BuiltProgram("src/zorel")};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunCommand({.argv = argv, .timeout = std::chrono::seconds(60), .env = Env()});
    return r ? *r : RunResult{};
  }
  bool Running() {
    if (pid_ <= 0 || exited_) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) exited_ = true;
    return !exited_;
  }
  // Waits until the daemon answers on its command-line socket (any answer but the
  // not-running one); false when it ended first or never answered.
  bool Ready() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      if (!Running()) return false;
      auto r = Cmd({"status"});
      if (r.exitCode == 0 || r.err.find("isn't running") == std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  bool Ended(std::chrono::seconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      if (!Running()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  std::string err() const {
    auto t = ReadFile(errPath_);
    return t ? *t : "";
  }

 private:
  std::string data_, errPath_;
  pid_t pid_ = -1;
  bool exited_ = false;
};

// Starts a daemon for the data folder, or says why the test can't run it yet.
std::unique_ptr<Daemon> Start(const std::string& data, std::string* skip, const std::vector<std::vector<std::string>>& needs) {
  auto d = std::make_unique<Daemon>(data);
  if (!d->Ready()) {
    if (d->Ended(std::chrono::seconds(5)) && d->err().find("daemon: not available") != std::string::npos) {
      *skip = "this build has no daemon yet";
      return nullptr;
    }
    ADD_FAILURE() << "the daemon did not answer: " << d->err();
    return nullptr;
  }
  // The daemon's tools arrive one by one: skip until those used by the test are there.
  for (const auto& probe : needs) {
    auto r = d->Cmd(probe);
    if (r.err.find("doesn't know this command") != std::string::npos) {
      *skip = r.err;
      return nullptr;
    }
  }
  return d;
}

void WriteSettings(const std::string& data, int port) {
  zorel::testing::WriteFile(data + "/settings.json",
                            DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false}, {"language", "en"}}));
}

TEST(DaemonE2E, Settings) {
  zorel::testing::TempDir tmp;
  int newPort = FreePort();
  WriteSettings(tmp.path(), FreePort());
  std::string skip;
  auto d = Start(tmp.path(), &skip, {{"settings", "get", "mixedPort"}});
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(d);
  auto set = d->Cmd({"settings", "set", "mixedPort", std::to_string(newPort)});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_TRUE(set.out.starts_with("✓ ")) << set.out;
  EXPECT_EQ(d->Cmd({"settings", "get", "mixedPort"}).out, std::to_string(newPort) + "\n");
  auto again = d->Cmd({"settings", "set", "mixedPort", std::to_string(newPort)});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "✓ mixedPort is " + std::to_string(newPort) + " already\n");
  auto level = d->Cmd({"settings", "set", "logLevel", "debug"});
  EXPECT_EQ(level.exitCode, 0) << level.err;
  EXPECT_EQ(d->Cmd({"settings", "get", "logLevel"}).out, "debug\n");
  auto bad = d->Cmd({"settings", "set", "logLevl", "debug"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "zorel: No such setting: logLevl. Did you mean logLevel?\n");
  auto list = d->Cmd({"settings"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("mixedPort  "), std::string::npos) << list.out;
}

// Serves one subscription on loopback for the length of the test.
struct Subscription {
  httplib::Server srv;
  int port = 0;
  std::thread th;
  Subscription() {
    srv.Get("/sub", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("proxies:\n  - {name: one, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                      "  - {name: two, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: y}\n",
                      "text/yaml");
    });
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
  }
  ~Subscription() {
    srv.stop();
    th.join();
  }
};

TEST(DaemonE2E, WatchAndChangeTheDaemon) {
  zorel::testing::TempDir tmp;
  int newPort = FreePort();
  WriteSettings(tmp.path(), FreePort());
  Subscription sub;
  std::string skip;
  auto dp = Start(tmp.path(), &skip, {{"status"}, {"settings", "get", "mixedPort"}, {"providers"}, {"health"}});
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(dp);
  Daemon& d = *dp;
  {
    auto st = d.Cmd({"status"});
    EXPECT_EQ(st.exitCode, 0) << st.err;
    EXPECT_TRUE(st.out.find("Version") != std::string::npos) << st.out;
    auto js = d.Cmd({"status", "--json"});
    EXPECT_EQ(js.exitCode, 0);
    auto j = ParseJson(js.out);
    ASSERT_TRUE(j) << js.out;
    EXPECT_TRUE(j->contains("state")) << js.out;

    auto set = d.Cmd({"settings", "set", "mixedPort", std::to_string(newPort)});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(d.Cmd({"settings", "get", "mixedPort"}).out, std::to_string(newPort) + "\n");

    auto add = d.Cmd({"providers", "add", "http://127.0.0.1:" + std::to_string(sub.port) + "/sub"});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    EXPECT_TRUE(add.out.starts_with("✓ Added ")) << add.out;
    auto list = d.Cmd({"providers"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("127.0.0.1"), std::string::npos) << list.out;

    auto stop = d.Cmd({"stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "✓ Zorel is quitting\n");
    EXPECT_TRUE(d.Ended(std::chrono::seconds(30))) << d.err();
    EXPECT_EQ(d.Cmd({"status"}).exitCode, 1);
  }
}

}  // namespace
}  // namespace zorel::cli
