// `zorel daemon` run for real against the stand-in core in a temporary data directory.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "testing/testing.h"

extern char** environ;

namespace zorel {
namespace {

using namespace std::chrono_literals;

std::string Zorel() { return testing::BuiltProgram("src/zorel"); }
std::string Standin() { return testing::BuiltProgram("tools/standin-core/mihomo-standin"); }

// Whether a process exists and has not ended (a zombie counts as ended).
bool Alive(int pid) {
  auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  auto close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

template <class F>
bool Eventually(F f, Duration limit) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return f();
}

// One daemon process with its standard error in a file.
class Daemon {
 public:
  Daemon(const std::string& dataDir, const std::vector<std::string>& env = {}) : logPath_(dataDir + ".log") {
    std::vector<std::string> vars;
    for (char** e = environ; *e; e++) vars.push_back(*e);
    std::vector<std::string> add = {"ZOREL_DATA_DIR=" + dataDir, "KAVO_CORE=" + Standin(), "ZOREL_LANG=en"};
    add.insert(add.end(), env.begin(), env.end());
    for (const auto& a : add) {
      std::string key = a.substr(0, a.find('=') + 1);
      std::erase_if(vars, [&](const std::string& v) { return v.starts_with(key); });
      vars.push_back(a);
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
    posix_spawn_file_actions_addopen(&fa, 2, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, prog.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Daemon() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  int pid() const { return pid_; }
  std::string Log() const {
    auto r = ReadFile(logPath_);
    return r ? *r : "";
  }
  // The end of the log, for failure messages.
  std::string Tail() const {
    std::string l = Log();
    return l.size() > 4096 ? l.substr(l.size() - 4096) : l;
  }
  bool WaitLog(const std::string& text, Duration limit = 60s) const {
    return Eventually([&] { return Log().find(text) != std::string::npos; }, limit);
  }
  void Signal(int sig) const { ::kill(pid_, sig); }
  // The exit status, or -1 when it has not ended within the limit.
  int Wait(Duration limit = 40s) {
    if (status_) return *status_;
    int st = 0;
    bool done = Eventually([&] { return ::waitpid(pid_, &st, WNOHANG) == pid_; }, limit);
    if (!done) return -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return *status_;
  }

 private:
  std::string logPath_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// A data directory whose settings listen on a port nothing else uses, so that daemons of
// tests running side by side do not meet on the default port.
std::string FreshData(const testing::TempDir& tmp) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  ::close(fd);
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json", "{\"mixedPort\": " + std::to_string(ntohs(sa.sin_port)) + "}");
  return data;
}

int CorePid(const std::string& dataDir) {
  auto r = ReadFile(dataDir + "/core/mihomo.pid");
  if (!r) return 0;
  try {
    return std::stoi(*r);
  } catch (...) {
    return 0;
  }
}

TEST(Daemon, RunsTheCoreAndStopsEverythingOnSigterm) {
  testing::TempDir tmp;
  std::string data = tmp / "data";
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  EXPECT_NE(d.Log().find("zorel daemon: pid " + std::to_string(d.pid()) + ", data " + data + ", port "), std::string::npos)
      << d.Tail();
  EXPECT_TRUE(PathExists(data + "/settings.json") || PathExists(data + "/core/config.yaml"));
  auto config = ReadFile(data + "/core/config.yaml");
  ASSERT_TRUE(config);
  EXPECT_NE(config->find("mixed-port:"), std::string::npos);
  int core = CorePid(data);
  ASSERT_GT(core, 1);
  EXPECT_TRUE(Alive(core));

  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
  std::string log = d.Log();
  EXPECT_NE(log.find("zorel daemon: terminated, stopping"), std::string::npos) << log;
  auto quit = log.find("quit: ");
  ASSERT_NE(quit, std::string::npos) << log;
  std::string line = log.substr(quit, log.find('\n', quit) - quit);
  for (const char* step : {"gateway ", "system proxy ", "system dns ", "core ", "update "})
    EXPECT_NE(line.find(step), std::string::npos) << line;
  EXPECT_TRUE(Eventually([&] { return !Alive(core); }, 5s));
}

TEST(Daemon, SecondDaemonOnTheSameDataIsRefused) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel daemon: pid")) << d.Tail();
  // The sockets are up once the servers started; give them a moment on a slow machine.
  ASSERT_TRUE(Eventually([&] { return PathExists(data + "/cli.sock"); }, 10s));
  auto r = RunCommand({.argv = {Zorel(), "daemon"},
                       .timeout = 60s,
                       .env = {"ZOREL_DATA_DIR=" + data, "KAVO_CORE=" + Standin(), "ZOREL_LANG=en"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_NE(r->err.find("zorel: Zorel is already running; see `zorel status`, or `zorel stop` it first"),
            std::string::npos)
      << r->err;
  EXPECT_TRUE(Alive(d.pid()));
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0);
}

TEST(Daemon, StopCommandEndsIt) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  auto r = RunCommand({.argv = {Zorel(), "stop"}, .timeout = 60s, .env = {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 0) << r->out << r->err;
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
  EXPECT_NE(d.Log().find("zorel daemon: stopping"), std::string::npos) << d.Tail();
}

int Reloads(const std::string& data) {
  auto log = ReadFile(data + "/core/core.log");
  int n = 0;
  if (!log) return 0;
  for (size_t i = log->find("configuration reloaded"); i != std::string::npos; i = log->find("configuration reloaded", i + 1))
    n++;
  return n;
}

TEST(Daemon, SettingsChangedFromTheCommandLineReachTheCore) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  auto set = [&](const std::string& key, const std::string& value) {
    auto r = RunCommand({.argv = {Zorel(), "settings", "set", key, value},
                         .timeout = 60s,
                         .env = {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en"}});
    EXPECT_TRUE(r);
    return r ? r->exitCode : -1;
  };
  // The core never sees the accent: nothing is reloaded.
  std::string config = *ReadFile(data + "/core/config.yaml");
  ASSERT_EQ(set("accent", "#123456"), 0);
  EXPECT_EQ(Reloads(data), 0);
  EXPECT_EQ(*ReadFile(data + "/core/config.yaml"), config);
  EXPECT_NE(ReadFile(data + "/settings.json")->find("#123456"), std::string::npos);
  // The log level is the core's: a new configuration is loaded.
  ASSERT_EQ(set("logLevel", "debug"), 0);
  EXPECT_EQ(Reloads(data), 1);
  EXPECT_NE(ReadFile(data + "/core/config.yaml")->find("log-level: debug"), std::string::npos);
  // An invalid value changes nothing.
  std::string saved = *ReadFile(data + "/settings.json");
  EXPECT_EQ(set("mixedPort", "70000"), 1);
  EXPECT_EQ(*ReadFile(data + "/settings.json"), saved);
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0);
}

TEST(Daemon, KilledCoreIsRevived) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  int core = CorePid(data);
  ASSERT_GT(core, 1);
  ::kill(core, SIGKILL);
  ASSERT_TRUE(d.WaitLog("core: quit by itself, starting it again (waited 1s)")) << d.Tail();
  ASSERT_TRUE(Eventually(
      [&] {
        int now = CorePid(data);
        return now > 1 && now != core && Alive(now);
      },
      30s))
      << d.Tail();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0);
}

TEST(Daemon, RefusedFirstConfigurationIsLoggedAndTheDaemonStays) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data, {"STANDIN_REFUSE=not today"});
  ASSERT_TRUE(d.WaitLog("zorel: config not applied")) << d.Tail();
  ASSERT_TRUE(d.WaitLog("core: ")) << d.Tail();
  EXPECT_NE(d.Log().find("not today"), std::string::npos) << d.Tail();
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(Alive(d.pid()));
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

TEST(Daemon, SecondInterruptDuringShutdownEndsAtOnce) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  // A core that ignores SIGTERM makes the shutdown wait for it.
  Daemon d(data, {"STANDIN_IGNORE_TERM=1"});
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  int core = CorePid(data);
  d.Signal(SIGINT);
  ASSERT_TRUE(d.WaitLog("zorel daemon: interrupt, stopping")) << d.Tail();
  d.Signal(SIGINT);
  EXPECT_EQ(d.Wait(40s), 1) << d.Tail();
  if (core > 1 && Alive(core)) ::kill(core, SIGKILL);
}

}  // namespace
}  // namespace zorel

namespace zorel {
namespace {

// A window start on a folder a daemon serves must not hand over to a process with no window.
TEST(Daemon, WindowStartWhileItRunsSaysSoAndFails) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel daemon: pid")) << d.Tail();
  ASSERT_TRUE(Eventually([&] { return PathExists(data + "/cli.sock"); }, 30s)) << d.Tail();
  auto r = RunCommand({.argv = {Zorel()}, .env = {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_EQ(r->err, "zorel: Zorel is already running; see `zorel status`, or `zorel stop` it first\n");
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(), 0) << d.Tail();
}

}  // namespace
}  // namespace zorel
