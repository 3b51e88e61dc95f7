// `zorel daemon` with the system proxy on, against GNOME's real gsettings on a session bus of
// the test's own: it takes the desktop's proxy over, a kill -9 leaves the backup in place, and
// the next run gives the user's own proxy back exactly as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <deque>

#include "base/files.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;
using testing::Eventually;
using testing::ScopedEnv;


std::string Out(std::vector<std::string> argv) {
  auto r = RunCommand({.argv = std::move(argv), .timeout = 10s});
  if (!r || !r->Ok()) return "<failed>";
  return r->out;
}

int PidIn(const std::string& path) {
  auto r = ReadFile(path);
  return r ? std::atoi(r->c_str()) : 0;
}

TEST(Takeover, GnomeProxyTakenOverAndGivenBackAfterACrash) {
  for (const char* p : {"gsettings", "dbus-daemon", "curl"}) {
    if (LookPath(p).empty()) {
      if (testing::OnCI()) FAIL() << p << " is missing (scripts/install-deps.sh)";
      GTEST_SKIP() << p << " is missing";
    }
  }
  testing::TempDir tmp;
  std::deque<ScopedEnv> env;
  env.emplace_back("XDG_CONFIG_HOME", tmp / "config");
  env.emplace_back("GSETTINGS_BACKEND", "dconf");
  env.emplace_back("XDG_CURRENT_DESKTOP", "GNOME");
  env.emplace_back("KDE_FULL_SESSION", std::nullopt);
  auto bus = RunCommand({.argv = {"dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"},
                         .timeout = 10s});
  ASSERT_TRUE(bus && bus->Ok());
  auto nl = bus->out.find('\n');
  int busPid = std::atoi(bus->out.c_str() + nl + 1);
  struct Kill {
    int pid;
    ~Kill() { ::kill(pid, SIGTERM); }
  } killBus{busPid};
  env.emplace_back("DBUS_SESSION_BUS_ADDRESS", bus->out.substr(0, nl));
  if (Out({"gsettings", "get", "org.gnome.system.proxy", "mode"}) == "<failed>") {
    if (testing::OnCI()) FAIL() << "the schema org.gnome.system.proxy is missing";
    GTEST_SKIP() << "the schema org.gnome.system.proxy is missing";
  }
  // The user's own manual proxy.
  for (std::vector<std::string> set : {std::vector<std::string>{"org.gnome.system.proxy.http", "host", "proxy.corp"},
                                       {"org.gnome.system.proxy.http", "port", "3128"},
                                       {"org.gnome.system.proxy", "ignore-hosts", "['corp.local']"},
                                       {"org.gnome.system.proxy", "mode", "'manual'"}}) {
    set.insert(set.begin(), {"gsettings", "set"});
    ASSERT_NE(Out(set), "<failed>");
  }
  std::string before = Out({"gsettings", "list-recursively", "org.gnome.system.proxy"});

  int port = testing::FreePort();
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json", "{\"mixedPort\": " + std::to_string(port) +
                                                  ", \"systemProxy\": true, \"paused\": false}");
  std::string host = "org.gnome.system.proxy mode 'manual'\norg.gnome.system.proxy use-same-proxy true";
  std::string portLine = "org.gnome.system.proxy.socks port " + std::to_string(port);
  auto ours = [&] {
    std::string now = Out({"gsettings", "list-recursively", "org.gnome.system.proxy"});
    return now.find(host) != std::string::npos && now.find(portLine) != std::string::npos;
  };
  {
    Daemon d(data);
    ASSERT_TRUE(Eventually(ours, 40s)) << d.Tail();
    ASSERT_TRUE(PathExists(data + "/sysproxy-before.json"));
    // Through the system proxy, traffic flows while the core runs.
    testing::LocalServer site([](httplib::Server& s) {
      s.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("hello", "text/plain"); });
    });
    std::string url = "http://127.0.0.1:" + std::to_string(site.port()) + "/";
    std::string proxy = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(Out({"curl", "-s", "--max-time", "5", "-x", proxy, url}), "hello") << d.Tail();
    // A crash: the daemon and its core end at once.
    int core = PidIn(data + "/core/mihomo.pid");
    d.Signal(SIGKILL);
    if (core > 1) ::kill(core, SIGKILL);
    d.Wait(10s);
    // The desktop still points at the stopped core: nothing leaves through it directly.
    EXPECT_TRUE(ours());
    EXPECT_EQ(Out({"curl", "-s", "--max-time", "5", "-x", proxy, url}), "<failed>");
  }
  auto backup = ReadFile(data + "/sysproxy-before.json");
  ASSERT_TRUE(backup);
  EXPECT_NE(backup->find("proxy.corp"), std::string::npos) << *backup;

  // The next run keeps the backup (the desktop is still ours) and gives it back on stop.
  Daemon again(data);
  ASSERT_TRUE(again.WaitLog("zorel: config applied")) << again.Tail();
  ASSERT_TRUE(Eventually(ours, 20s));
  EXPECT_NE(ReadFile(data + "/sysproxy-before.json").value_or("").find("proxy.corp"), std::string::npos);
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(40s), 0) << again.Tail();
  EXPECT_EQ(Out({"gsettings", "list-recursively", "org.gnome.system.proxy"}), before);
  EXPECT_FALSE(PathExists(data + "/sysproxy-before.json"));
}

}  // namespace
}  // namespace zorel
