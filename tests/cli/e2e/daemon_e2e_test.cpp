// The command line against a real `zorel daemon` running the stand-in core. Skipped while
// this build's daemon is not available.
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "base/context.h"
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

class Daemon {
 public:
  Daemon(const std::string& data) : data_(data) {
    std::vector<std::string> env = Env();
    th_ = std::thread([this, env] {
      auto r = RunCommand({.argv = {zorel::testing::BuiltProgram("src/zorel"), "daemon"},
                           .timeout = std::chrono::seconds(120), .ctx = &ctx_, .env = env});
      std::lock_guard lock(mu_);
      done_ = true;
      if (r) result_ = *r;
    });
  }
  ~Daemon() {
    ctx_.Cancel();
    th_.join();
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
  // Waits until `zorel status` answers; false when the daemon ended first.
  bool Ready() {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mu_);
        if (done_) return false;
      }
      if (Cmd({"status"}).exitCode == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }
  bool Ended(std::chrono::seconds wait) {
    auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      {
        std::lock_guard lock(mu_);
        if (done_) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
  }
  RunResult result() {
    std::lock_guard lock(mu_);
    return result_;
  }

 private:
  std::string data_;
  Context ctx_ = Context::WithCancel(Context::Background());
  std::mutex mu_;
  bool done_ = false;
  RunResult result_;
  std::thread th_;
};

TEST(DaemonE2E, WatchAndChangeTheDaemon) {
  zorel::testing::TempDir tmp;
  int port = FreePort(), newPort = FreePort();
  zorel::testing::WriteFile(tmp / "settings.json",
                            DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false}, {"language", "en"}}));
  // A subscription on loopback.
  httplib::Server sub;
  sub.Get("/sub", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("proxies:\n  - {name: one, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                    "  - {name: two, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: y}\n",
                    "text/yaml");
  });
  int subPort = sub.bind_to_any_port("127.0.0.1");
  std::thread subThread([&] { sub.listen_after_bind(); });

  {
    Daemon d(tmp.path());
    bool ready = d.Ready();
    if (!ready && d.Ended(std::chrono::seconds(5)) && d.result().err.find("daemon: not available") != std::string::npos) {
      sub.stop();
      subThread.join();
      GTEST_SKIP() << "this build has no daemon yet";
    }
    ASSERT_TRUE(ready) << d.result().err;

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

    auto add = d.Cmd({"providers", "add", "http://127.0.0.1:" + std::to_string(subPort) + "/sub"});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    EXPECT_TRUE(add.out.starts_with("✓ Added ")) << add.out;
    auto list = d.Cmd({"providers"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("127.0.0.1"), std::string::npos) << list.out;

    auto stop = d.Cmd({"stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "✓ Zorel is quitting\n");
    EXPECT_TRUE(d.Ended(std::chrono::seconds(30)));
    EXPECT_EQ(d.Cmd({"status"}).exitCode, 1);
  }
  sub.stop();
  subThread.join();
}

}  // namespace
}  // namespace zorel::cli
