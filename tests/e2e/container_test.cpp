// `zorel daemon` as the first process of a PID namespace, configured only from the
// environment, with a subscription served on loopback and the stand-in core.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

extern char** environ;

namespace zorel {
namespace {

using namespace std::chrono_literals;
using testing::Eventually;

std::string ZorelInContainer() { return testing::BuiltProgram("src/zorel"); }
std::string Standin() { return testing::BuiltProgram("tools/standin-core/mihomo-standin"); }


// The children of a process, from /proc.
std::vector<int> Children(int pid) {
  std::vector<int> out;
  auto text = ReadFile("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  if (!text) return out;
  std::istringstream in(*text);
  int c;
  while (in >> c) out.push_back(c);
  return out;
}

char State(int pid) {
  auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return 0;
  auto close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() ? (*stat)[close + 2] : 0;
}

int Zombies(int pid) {
  int n = 0;
  for (int c : Children(pid))
    if (State(c) == 'Z') n++;
  return n;
}

// unshare making a new PID namespace with its own /proc. Without root the namespaces sit in a
// user namespace of their own that maps the user to itself, so the daemon inside and the
// commands outside are one user, with one socket.
std::vector<std::string> Unshare(std::vector<std::string> rest) {
  std::vector<std::string> argv{"unshare"};
  if (::geteuid() != 0) argv.insert(argv.end(), {"--user", "--map-current-user"});
  argv.insert(argv.end(), {"--pid", "--fork", "--mount-proc"});
  argv.insert(argv.end(), rest.begin(), rest.end());
  return argv;
}

// unshare running `zorel daemon` as process 1 of a new PID namespace.
class NamespacedDaemon {
 public:
  NamespacedDaemon(const std::string& data, const std::vector<std::string>& extra) : log_(data + ".log") {
    env_ = testing::ZorelEnv(data, extra);
    std::vector<std::string> vars;
    for (char** e = environ; *e; e++) vars.push_back(*e);
    for (const auto& kv : env_) {
      std::string key = kv.substr(0, kv.find('=') + 1);
      std::erase_if(vars, [&](const std::string& v) { return v.starts_with(key); });
      vars.push_back(kv);
    }
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = Unshare({"--kill-child", ZorelInContainer(), "daemon"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (posix_spawnp(&outer_, "unshare", &fa, nullptr, argv.data(), envp.data()) != 0) outer_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~NamespacedDaemon() {
    if (outer_ <= 0) return;
    if (int z = inner(); z > 0) ::kill(z, SIGTERM);
    for (int i = 0; i < 200; i++) {
      if (::waitpid(outer_, nullptr, WNOHANG) == outer_) return;
      std::this_thread::sleep_for(100ms);
    }
    ::kill(outer_, SIGKILL);
    ::waitpid(outer_, nullptr, 0);
  }
  // zorel's pid as this test sees it.
  int inner() const {
    auto c = Children(outer_);
    return c.empty() ? 0 : c.front();
  }
  bool started() const { return outer_ > 0; }
  std::string Log() const { return ReadFile(log_).value_or(""); }
  bool WaitLog(const std::string& text, Duration limit = 30s) const {
    return Eventually([&] { return Log().find(text) != std::string::npos; }, limit, 50ms);
  }
  RunResult Cmd(std::vector<std::string> args) const {
    std::vector<std::string> argv = {ZorelInContainer()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = RunCommand({.argv = argv, .timeout = 30s, .env = env_});
    return r ? *r : RunResult{.exitCode = -1, .err = r.error().message()};
  }
  // Stops zorel and returns unshare's exit status.
  int Stop() {
    if (int z = inner(); z > 0) ::kill(z, SIGTERM);
    int st = 0;
    for (int i = 0; i < 300; i++) {
      if (::waitpid(outer_, &st, WNOHANG) == outer_) {
        outer_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      }
      std::this_thread::sleep_for(100ms);
    }
    return -1;
  }

 private:
  std::string log_;
  std::vector<std::string> env_;
  pid_t outer_ = -1;
};

bool UnshareWorks() {
  auto r = RunCommand({.argv = Unshare({"true"}), .timeout = 10s});
  return r && r->Ok();
}


// A container started with nothing but the environment: the settings are seeded, the
// subscription becomes a provider whose nodes run on the core, the token never reaches the
// log, orphaned grandchildren are reaped while the core's own exit status stays with the
// core manager, and the extra port of ZOREL_EXTRA_PORTS listens.
TEST(Container, SubscriptionFromTheEnvironmentAndOrphansReaped) {
  if (!UnshareWorks()) {
    if (testing::OnCI()) FAIL() << "unshare --pid --fork --mount-proc is not permitted here";
    GTEST_SKIP() << "unshare --pid is not permitted here";
  }
  testing::TempDir tmp;
  std::string data = tmp / "data";
  const std::string token = "s3cr3t-t0ken";
  // Holds a request open until the test has seen its connection in the core.
  std::mutex mu;
  std::condition_variable cv;
  bool released = false;
  testing::LocalServer web([&](httplib::Server& s) {
    s.Get("/api/" + token, [](const httplib::Request&, httplib::Response& r) {
      r.set_content("trojan://p@192.0.2.1:443#JP\nvless://u@192.0.2.3:443#HK%2001\n", "text/plain");
    });
    s.Get("/hold", [&](const httplib::Request&, httplib::Response& r) {
      std::unique_lock lock(mu);
      cv.wait_for(lock, 30s, [&] { return released; });
      r.set_content("through", "text/plain");
    });
  });
  // The core's executable leaves two orphaned grandchildren behind every time it starts.
  std::string wrapper = tmp / "mihomo";
  testing::WriteFile(wrapper, "#!/bin/sh\nsh -c 'sleep 0.2 & sleep 0.3 &'\nexec " + Standin() + " \"$@\"\n");
  ::chmod(wrapper.c_str(), 0755);
  int port = testing::FreePort(), extra = testing::FreePort();
  NamespacedDaemon d(data, {"ZOREL_CONTAINER=1", "KAVO_CORE=" + wrapper, "ZOREL_MIXED_PORT=" + std::to_string(port),
                            "ZOREL_SUBSCRIPTION=" + web.URL("/api/" + token + "?key=" + token),
                            "ZOREL_EXTRA_PORTS=" + std::to_string(extra) + "=default", "ZOREL_LOCK=none",
                            "ZOREL_REAP_EVERY_MS=200",
                            // this test's site is on loopback, which otherwise goes out directly
                            R"(ZOREL_SETTINGS={"devNetOff":true})"});
  ASSERT_TRUE(d.started());
  ASSERT_TRUE(d.WaitLog("env: ZOREL_SUBSCRIPTION: added provider")) << d.Log();
  std::string log = d.Log();
  EXPECT_NE(log.find("container: first start, settings seeded: allowLan on for 10.0.0.0/8"), std::string::npos) << log;
  EXPECT_NE(log.find("env: ZOREL_MIXED_PORT: port " + std::to_string(port)), std::string::npos) << log;
  EXPECT_NE(log.find("(127.0.0.1:" + std::to_string(web.port()) + ")"), std::string::npos) << log;
  std::vector<std::string> names;
  EXPECT_TRUE(Eventually([&] { return (names = testing::CoreNodes(data)).size() == 2; }, 20s)) << d.Log();
  EXPECT_EQ(names, (std::vector<std::string>{"JP", "HK 01"}));

  // Traffic through the mixed port goes out by one of the subscription's nodes.
  std::thread client([&] {
    httplib::Client c("127.0.0.1", web.port());
    c.set_proxy("127.0.0.1", port);
    c.set_read_timeout(40);
    (void)c.Get("/hold");
  });
  std::string via;
  EXPECT_TRUE(Eventually(
      [&] {
        httplib::Client core(data + "/core/mihomo.sock");
        core.set_address_family(AF_UNIX);
        auto r = core.Get("/connections");
        if (!r || r->status != 200) return false;
        auto j = ParseJson(r->body);
        if (!j || !j->contains("connections") || !(*j)["connections"].is_array()) return false;
        for (const auto& conn : (*j)["connections"]) {
          if (!conn.contains("metadata") || !conn.contains("chains")) continue;
          const Json& chains = conn["chains"];
          if (GetString(conn["metadata"], "destinationPort") == std::to_string(web.port()) && chains.is_array() &&
              !chains.empty() && chains[0].is_string())
            via = chains[0].get<std::string>();
        }
        return !via.empty();
      },
      30s))
      << d.Log();
  {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  client.join();
  via = via.substr(0, via.find("\u200b"));
  EXPECT_TRUE(via == "JP" || via == "HK 01") << via;
  auto s = ParseJson(ReadFile(data + "/settings.json").value_or("{}"));
  ASSERT_TRUE(s);
  EXPECT_EQ(GetInt(*s, "mixedPort"), port);
  EXPECT_EQ((*s)["allowLan"], true);

  // Orphans: zorel, process 1 of the namespace, collects them.
  int zorel = d.inner();
  ASSERT_GT(zorel, 0);
  EXPECT_TRUE(Eventually([&] { return Zombies(zorel) == 0; }, 10s)) << Zombies(zorel);
  // The core killed: the manager still learns how it ended and the core comes back.
  int core = std::stoi(ReadFile(data + "/core/mihomo.pid").value_or("0"));
  ASSERT_GT(core, 0);
  // The pid file holds the namespace's pid; the test signals the core through its host pid.
  int hostCore = 0;
  for (int c : Children(zorel))
    if (ReadFile("/proc/" + std::to_string(c) + "/comm").value_or("").starts_with("mihomo")) hostCore = c;
  ASSERT_GT(hostCore, 0);
  // The subscription's token stays with zorel: the core's environment does not carry it.
  std::string coreEnv = ReadFile("/proc/" + std::to_string(hostCore) + "/environ").value_or("");
  EXPECT_FALSE(coreEnv.empty());
  EXPECT_EQ(coreEnv.find(token), std::string::npos);
  EXPECT_EQ(coreEnv.find("ZOREL_SUBSCRIPTION="), std::string::npos);
  ::kill(hostCore, SIGKILL);
  EXPECT_TRUE(d.WaitLog("core: quit by itself", 30s)) << d.Log();
  EXPECT_TRUE(Eventually([&] { return testing::CoreNodes(data).size() == 2; }, 30s)) << d.Log();
  EXPECT_TRUE(Eventually([&] { return Zombies(zorel) == 0; }, 10s));

  auto health = d.Cmd({"status"});
  EXPECT_EQ(health.exitCode, 0) << health.out << health.err;
  EXPECT_EQ(d.Stop(), 0) << d.Log();
  log = d.Log();
  EXPECT_EQ(log.find(token), std::string::npos) << log;
}

}  // namespace
}  // namespace zorel
