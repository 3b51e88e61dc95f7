// `zorel daemon` run for real against the stand-in core in a temporary data directory.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "base/files.h"
#include "base/process.h"
#include "base/json.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;
using testing::Eventually;

std::string ZorelInDaemonRun() { return testing::BuiltProgram("src/zorel"); }
std::string StandinInDaemonRun() { return testing::BuiltProgram("tools/standin-core/mihomo-standin"); }

// Whether a process exists and has not ended (a zombie counts as ended).
bool Alive(int pid) {
  auto stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return false;
  auto close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] != 'Z';
}

// A data directory whose settings listen on a port nothing else uses, so that daemons of
// tests running side by side do not meet on the default port.
std::string FreshData(const testing::TempDir& tmp) {
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json", "{\"mixedPort\": " + std::to_string(testing::FreePort()) + "}");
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
  // The daemon has no window: the window's module and toolkit are never mapped into it.
  auto maps = ReadFile("/proc/" + std::to_string(d.pid()) + "/maps");
  ASSERT_TRUE(maps);
  EXPECT_EQ(maps->find("libQt6"), std::string::npos);
  EXPECT_EQ(maps->find("zorel-window"), std::string::npos);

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
  auto r = RunCommand({.argv = {ZorelInDaemonRun(), "daemon"},
                       .timeout = 60s,
                       .env = {"ZOREL_DATA_DIR=" + data, "KAVO_CORE=" + StandinInDaemonRun(), "ZOREL_LANG=en"}});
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
  auto r = RunCommand({.argv = {ZorelInDaemonRun(), "stop"}, .timeout = 60s, .env = {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en"}});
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
    auto r = RunCommand({.argv = {ZorelInDaemonRun(), "settings", "set", key, value},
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

// The core opens its controller only at start; a new controller address or secret is
// applied by restarting it, and the daemon keeps reaching it throughout. The data folder's
// path (92 bytes) is too long for the core's socket, so the daemon talks to the core over
// TCP, and short enough for the daemon's own sockets.
TEST(Daemon, ControllerChangesKeepTheCoreReachable) {
  testing::TempDir tmp;
  ASSERT_LT(tmp.path().size(), 80u);
  std::string data = tmp / std::string(92 - tmp.path().size() - 1, 'd');
  testing::WriteFile(data + "/settings.json", "{\"mixedPort\": " + std::to_string(testing::FreePort()) + "}");
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  ASSERT_TRUE(PathExists(data + "/core/controller.json"));
  int port = testing::FreePort();
  auto answers = [&](const std::string& secret) {
    httplib::Client c("127.0.0.1", port);
    c.set_connection_timeout(2);
    if (!secret.empty()) c.set_bearer_token_auth(secret);
    auto r = c.Get("/version");
    return r && r->status == 200;
  };
  auto status = [&] {
    auto r = d.Cmd({"status", "--json"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    return r.out;
  };
  for (auto [key, value] : {std::pair<std::string, std::string>{"extController", "127.0.0.1:" + std::to_string(port)},
                            {"extSecret", "first-secret"},
                            {"extSecret", "second-secret"}}) {
    auto r = d.Cmd({"settings", "set", key, value});
    ASSERT_EQ(r.exitCode, 0) << key << ": " << r.out << r.err << d.Tail();
    // A new endpoint restarts the core, which may still be starting when the setting is stored.
    std::string st;
    EXPECT_TRUE(Eventually([&] { return (st = status()).find("\"running\"") != std::string::npos; }, 30s))
        << key << ": " << st;
    auto nodes = d.Cmd({"routes"});
    EXPECT_EQ(nodes.exitCode, 0) << key << ": " << nodes.out << nodes.err;
  }
  EXPECT_TRUE(Eventually([&] { return answers("second-secret"); }, 20s));
  EXPECT_FALSE(answers("first-secret"));
  EXPECT_NE(d.Log().find("core: the controller endpoint changed, restarting the core"), std::string::npos) << d.Tail();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

// A subscription of share links added from the command line runs on the core, and the
// node names ZorelInDaemonRun lists are the names the core gives (of two links of one name, the
// first keeps it and the second is numbered), so each node is found in the core.
TEST(Daemon, ShareLinkSubscriptionRunsEndToEnd) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  testing::LocalServer web([](httplib::Server& s) {
    s.Get("/links.txt", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("trojan://p@192.0.2.1:443#JP\ntrojan://p@192.0.2.2:443#JP\nvless://u@192.0.2.3:443#HK%2001\n",
                    "text/plain");
    });
  });
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  auto add = d.Cmd({"providers", "add", web.URL("/links.txt")});
  ASSERT_EQ(add.exitCode, 0) << add.out << add.err << d.Tail();
  // the core's own list of the provider's nodes, asked over its controller socket
  auto coreNames = [&] { return testing::CoreNodes(data); };
  std::vector<std::string> names;
  EXPECT_TRUE(Eventually([&] { return (names = coreNames()).size() == 3; }, 20s));
  EXPECT_EQ(names, (std::vector<std::string>{"JP", "JP-01", "HK 01"}));
  auto st = d.Cmd({"status", "--json"});
  auto sj = ParseJson(st.out);
  ASSERT_TRUE(sj) << st.out;
  EXPECT_EQ(GetInt(*sj, "nodes"), 3);
  auto core = ReadFile(data + "/core/core.log").value_or("");
  EXPECT_EQ(core.find("initial proxy provider"), std::string::npos) << core;
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

// One malformed link fails the whole provider in the core, which then has no node at all: the
// provider carries the core's error, so the providers list tells the user why it is empty. The
// status counts the provider and its nodes; a daemon that takes nothing over tells no issue, this
// one neither.
TEST(Daemon, ProviderTheCoreCannotLoadShowsTheCoresError) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  testing::LocalServer web([](httplib::Server& s) {
    s.Get("/links.txt", [](const httplib::Request&, httplib::Response& r) {
      r.set_content("trojan://p@192.0.2.1:443#JP\ntrojan://p@192.0.2.2#NoPort\nvless://u@192.0.2.3:443#HK\n", "text/plain");
    });
  });
  Daemon d(data);
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  auto add = d.Cmd({"providers", "add", web.URL("/links.txt")});
  ASSERT_EQ(add.exitCode, 0) << add.out << add.err << d.Tail();
  const std::string why = "proxy 1 error: missing port";
  std::string providers;
  EXPECT_TRUE(Eventually([&] { return (providers = d.Cmd({"providers", "--json"}).out).find(why) != std::string::npos; }, 20s))
      << providers << d.Tail();
  auto list = ParseJson(providers).value_or(Json::object());
  ASSERT_TRUE(list.contains("providers") && list["providers"].size() == 1u) << providers;
  EXPECT_NE(list["providers"][0].value("error", "").find(why), std::string::npos) << providers;
  EXPECT_TRUE(testing::CoreNodes(data).empty());
  auto st = d.Cmd({"status", "--json"});
  auto sj = ParseJson(st.out);
  ASSERT_TRUE(sj) << st.out;
  EXPECT_EQ(GetInt(*sj, "providers"), 1) << st.out;
  EXPECT_EQ(GetInt(*sj, "nodes"), 0) << st.out;
  EXPECT_EQ(sj->value("state", ""), "off") << st.out;
  EXPECT_TRUE(sj->contains("issue") && (*sj)["issue"].is_null()) << st.out;
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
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
  // Ending at once still ends the core: it is never left running.
  EXPECT_TRUE(Eventually([&] { return core > 1 && !Alive(core); }, 5s)) << d.Tail();
  if (core > 1 && Alive(core)) ::kill(core, SIGKILL);
}

// What opening found wrong in the stored files reaches the status, with where the original
// was kept (`zorel status --json`: the notes are issues, and a daemon that takes nothing over
// shows no issue on its light's line).
TEST(Daemon, KeptAsideNotesReachStatus) {
  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     "{\"mixedPort\": " + std::to_string(testing::FreePort()) + ", \"rules\": [\"a.example\"]}");
  testing::WriteFile(data + "/providers/index.json", "{cut short");
  Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Tail();
  const std::string settingsNote =
      "settings.json has content that can't be read (json: cannot unmarshal string into field rules[0] of type "
      "object); the original was kept as settings.json.broken.json";
  auto j = d.Cmd({"status", "--json"});
  ASSERT_EQ(j.exitCode, 0) << j.err;
  Json st = ParseJson(j.out).value_or(Json::object());
  std::string notes;
  if (st.contains("issue") && st["issue"].is_object()) notes = st["issue"].value("text", "");
  if (st.contains("more") && st["more"].is_array())
    for (const auto& m : st["more"])
      if (m.is_object()) notes += "\n" + m.value("text", "");
  EXPECT_NE(notes.find(settingsNote), std::string::npos) << j.out;
  EXPECT_NE(notes.find("index.json.broken.json"), std::string::npos) << j.out;
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
}

// The data folder's lock decides, for a folder named by ZOREL_DATA_DIR too: while another
// process holds it, a daemon refuses to start at once.
TEST(Daemon, InstanceLockHeldElsewhereRefusesTheStart) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  int fd = ::open((data + "/instance.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto r = RunCommand({.argv = {ZorelInDaemonRun(), "daemon"},
                       .timeout = 10s,
                       .env = {"ZOREL_DATA_DIR=" + data, "KAVO_CORE=" + StandinInDaemonRun(), "ZOREL_LANG=en"}});
  ::close(fd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1) << r->err;
  EXPECT_NE(r->err.find("Zorel is already running"), std::string::npos) << r->err;
  EXPECT_FALSE(PathExists(data + "/core/config.yaml"));
}

// A second window start while the first one still starts (it holds the lock, its hand-over
// not open yet) waits for the hand-over and exits 0 once the first takes its arguments,
// instead of refusing with "already running".
TEST(Daemon, ASecondWindowStartWaitsForTheFirstOneToTakeOver) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  int fd = ::open((data + "/instance.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // The first window's hand-over opens a moment later, takes one start's line and answers.
  std::string got;
  std::thread first([&] {
    std::this_thread::sleep_for(700ms);
    int ls = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = data + "/window.sock";
    std::memcpy(addr.sun_path, path.c_str(), std::min(path.size(), sizeof addr.sun_path - 1));
    if (ls < 0 || ::bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(ls, 4) != 0) return;
    pollfd p{ls, POLLIN, 0};
    if (::poll(&p, 1, 20000) == 1) {
      int c = ::accept(ls, nullptr, nullptr);
      char buf[4096];
      ssize_t n = 0;
      while (c >= 0 && got.find('\n') == std::string::npos && (n = ::read(c, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
      if (c >= 0) {
        (void)!::write(c, "ok", 2);
        ::close(c);
      }
    }
    ::close(ls);
  });
  auto r = RunCommand({.argv = {ZorelInDaemonRun(), "zorel://add?url=https%3A%2F%2Fexample.com%2Fsub"},
                       .timeout = 30s,
                       .env = {"ZOREL_DATA_DIR=" + data, "KAVO_CORE=" + StandinInDaemonRun(), "ZOREL_LANG=en"}});
  first.join();
  ::close(fd);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 0) << r->err;
  EXPECT_NE(got.find("zorel://add?url="), std::string::npos) << "the first window was not handed the start's link";
}

// A daemon whose command-line socket cannot be opened could never be reached (not even to
// stop it): it ends with the reason.
TEST(Daemon, SocketThatCannotOpenIsAFatalStartError) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  ASSERT_TRUE(MakeDirs(data + "/cli.sock"));
  auto r = RunCommand({.argv = {ZorelInDaemonRun(), "daemon"},
                       .timeout = 20s,
                       .env = {"ZOREL_DATA_DIR=" + data, "KAVO_CORE=" + StandinInDaemonRun(), "ZOREL_LANG=en"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1) << r->err;
  EXPECT_NE(r->err.find("mcp: " + data + "/cli.sock is a folder"), std::string::npos) << r->err;
}

// SIGTERM while the first configuration check runs ends the check instead of waiting for it.
TEST(Daemon, SigtermCancelsTheFirstCheck) {
  testing::TempDir tmp;
  std::string data = FreshData(tmp);
  std::string mark = tmp / "checking";
  std::string core = tmp / "slow-core";
  testing::WriteFile(core, "#!/bin/sh\nif [ \"$1\" = -v ]; then echo 'Mihomo Meta v1.19.0'; exit 0; fi\n"
                           "touch '" + mark + "'\nexec sleep 60\n");
  ASSERT_EQ(::chmod(core.c_str(), 0700), 0);
  Daemon d(data, {"KAVO_CORE=" + core});
  ASSERT_TRUE(Eventually([&] { return PathExists(mark); }, 30s)) << d.Tail();
  auto t0 = std::chrono::steady_clock::now();
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << d.Tail();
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
  auto r = RunCommand({.argv = {ZorelInDaemonRun()}, .env = {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en"}});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exitCode, 1);
  EXPECT_EQ(r->err, "zorel: Zorel is already running; see `zorel status`, or `zorel stop` it first\n");
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(), 0) << d.Tail();
}

}  // namespace
}  // namespace zorel
