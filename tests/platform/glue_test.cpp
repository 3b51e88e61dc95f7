// The controller's download transport and the file manager and link calls.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <mutex>

#include "base/files.h"
#include "base/process.h"
#include "platform/proxy_or_direct.h"
#include "platform/reveal.h"
#include "testing/testing.h"

namespace zorel::platform {
namespace {

EnvGet Table(std::map<std::string, std::string> vars) {
  return [vars](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(std::string(name));
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProxyOrDirect, PicksTheProxyOfTheRequest) {
  DesktopProxy desk{true, "127.0.0.1", 7899};
  DesktopProxy off;
  struct Case {
    const char* url;
    std::map<std::string, std::string> env;
    DesktopProxy desktop;
    const char* want;
  } cases[] = {
      {"https://example.com/sub", {}, desk, "http://127.0.0.1:7899"},
      {"https://example.com/sub", {}, off, ""},
      {"http://127.0.0.1:9090/x", {}, desk, ""},
      {"http://localhost/x", {}, desk, ""},
      {"http://[::1]:80/x", {}, desk, ""},
      {"http://[::ffff:127.0.0.1]:80/x", {}, desk, ""},
      {"http://[::ffff:10.0.0.1]:80/x", {}, desk, "http://127.0.0.1:7899"},
      {"https://user@example.com:8443/x", {}, desk, "http://127.0.0.1:7899"},
      // Any proxy variable hands the choice to the environment, even a NO_PROXY alone.
      {"https://example.com/", {{"NO_PROXY", "corp"}}, desk, ""},
      {"https://example.com/", {{"HTTPS_PROXY", "10.0.0.1:3128"}}, desk, "http://10.0.0.1:3128"},
      {"http://example.com/", {{"HTTPS_PROXY", "10.0.0.1:3128"}}, desk, ""},
      {"http://example.com/", {{"http_proxy", "http://p:1"}}, desk, "http://p:1"},
      {"https://example.com/", {{"ALL_PROXY", "socks5://s:1080"}}, desk, "socks5://s:1080"},
      {"https://a.example.com/", {{"ALL_PROXY", "socks5://s:1080"}, {"no_proxy", ".example.com"}}, desk, ""},
      {"https://badexample.com/", {{"ALL_PROXY", "socks5://s:1080"}, {"no_proxy", "example.com"}}, desk,
       "socks5://s:1080"},
      {"https://example.com/", {{"ALL_PROXY", "socks5://s:1080"}, {"NO_PROXY", "*"}}, desk, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pickProxy(c.url, Table(c.env), c.desktop), c.want) << c.url;
}

// The direct fallback exists only for a request that goes through a proxy, and never while
// the exit lock is on; the desktop is read only when the environment leaves it the choice.
TEST(ProxyOrDirect, NeverDirectUnderTheExitLock) {
  bool locked = false;
  int reads = 0;
  std::map<std::string, std::string> env;
  ProxyOrDirect p({.desktop =
                       [&] {
                         reads++;
                         return DesktopProxy{true, "127.0.0.1", 7899};
                       },
                   .locked = [&] { return locked; },
                   .env = [&](std::string_view n) -> std::optional<std::string> {
                     auto it = env.find(std::string(n));
                     if (it == env.end()) return std::nullopt;
                     return it->second;
                   }});
  auto o = p.options("https://example.com/");
  EXPECT_EQ(o.proxy, "http://127.0.0.1:7899");
  EXPECT_TRUE(o.directFallback);
  locked = true;
  o = p.options("https://example.com/");
  EXPECT_EQ(o.proxy, "http://127.0.0.1:7899");
  EXPECT_FALSE(o.directFallback);
  EXPECT_EQ(reads, 2);
  env["HTTPS_PROXY"] = "10.0.0.1:3128";
  EXPECT_EQ(p.options("https://example.com/").proxy, "http://10.0.0.1:3128");
  EXPECT_EQ(reads, 2);
  locked = false;
  EXPECT_FALSE(p.options("http://127.0.0.1/").directFallback);  // direct already
}

// A proxy that refuses connections: with the lock the request fails and names no direct try.
TEST(ProxyOrDirect, ARefusingProxyFailsUnderTheLock) {
  int closed = testing::FreePort();
  ProxyOrDirect p({.desktop = [&] { return DesktopProxy{true, "127.0.0.1", closed}; },
                   .locked = [] { return true; },
                   .env = Table({})});
  provider::HttpRequest req;
  req.url = "http://zorel-test.invalid/sub";
  auto r = p.Get(Context::WithTimeout(Context::Background(), std::chrono::seconds(10)), req);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message().find("directly"), std::string::npos) << r.error().message();
}

class Calls {
 public:
  Calls(bool dbusWorks) {
    SetRunner([this, dbusWorks](const RunOptions& o) -> Result<RunResult> {
      {
        std::lock_guard lock(mu_);
        argv_.push_back(o.argv);
        timeouts_.push_back(o.timeout);
      }
      RunResult r;
      r.exitCode = (o.argv[0] == "dbus-send" && !dbusWorks) ? 1 : 0;
      return r;
    });
  }
  ~Calls() { SetRunner(nullptr); }
  std::vector<std::vector<std::string>> Argv() {
    std::lock_guard lock(mu_);
    return argv_;
  }
  std::vector<Duration> Timeouts() {
    std::lock_guard lock(mu_);
    return timeouts_;
  }

 private:
  std::mutex mu_;
  std::vector<std::vector<std::string>> argv_;
  std::vector<Duration> timeouts_;
};

TEST(Reveal, AsksTheFileManagerOverDBus) {
  EXPECT_EQ(fileURL("/home/a b/x,y%.yaml"), "file:///home/a%20b/x%2Cy%25.yaml");
  auto args = showItemsArgs("/tmp/c,d/config.yaml");
  EXPECT_EQ(args, (std::vector<std::string>{"--session", "--print-reply", "--reply-timeout=5000",
                                            "--dest=org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                            "org.freedesktop.FileManager1.ShowItems",
                                            "array:string:file:///tmp/c%2Cd/config.yaml", "string:"}));
  Calls calls(true);
  ASSERT_TRUE(revealFile("/tmp/c,d/config.yaml"));
  auto got = calls.Argv();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0][0], "dbus-send");
}

// Without a file manager on the bus the folder opens with xdg-open; without xdg-open the
// reveal fails. Links that look like options never reach xdg-open.
TEST(Reveal, FallsBackToOpeningTheFolder) {
  testing::TempDir bin;
  testing::WriteFile(bin / "xdg-open", "#!/bin/sh\nexit 0\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  {
    testing::ScopedEnv path{"PATH", bin.path()};
    Calls calls(false);
    ASSERT_TRUE(revealFile("/tmp/zorel/config.yaml"));
    ASSERT_TRUE(testing::Eventually([&] { return calls.Argv().size() == 2; }));
    EXPECT_EQ(calls.Argv()[1], (std::vector<std::string>{"xdg-open", "/tmp/zorel"}));
    EXPECT_FALSE(openURL("--help"));
    EXPECT_FALSE(openURL("no-scheme"));
    ASSERT_TRUE(openURL("https://example.com/"));
    ASSERT_TRUE(testing::Eventually([&] { return calls.Argv().size() == 3; }));
    // The opener runs as long as it takes: a time-out would kill what it opened.
    auto limits = calls.Timeouts();
    EXPECT_LE(limits[1].count(), 0) << "the folder's opener has a time limit";
    EXPECT_LE(limits[2].count(), 0) << "the link's opener has a time limit";
  }
  testing::ScopedEnv path{"PATH", bin / "none"};
  Calls calls(false);
  EXPECT_FALSE(revealFile("/tmp/zorel/config.yaml"));
}

// A real opener that stays a while runs until it ends by itself and is then reaped: no
// zombie is left behind.
TEST(Reveal, AnOpenerRunsUntilItEndsAndIsReaped) {
  testing::TempDir bin;
  testing::WriteFile(bin / "xdg-open",
                     "#!/bin/sh\necho $$ > \"$OPENER_PID\"\nwhile [ ! -e \"$OPENER_GO\" ]; do sleep 0.05; done\n");
  ::chmod((bin / "xdg-open").c_str(), 0755);
  const char* was = std::getenv("PATH");
  testing::ScopedEnv path{"PATH", bin.path() + ":" + (was ? was : "/usr/bin:/bin")};
  testing::ScopedEnv pidFile{"OPENER_PID", bin / "pid"};
  testing::ScopedEnv goFile{"OPENER_GO", bin / "go"};
  ASSERT_TRUE(openURL("https://example.com/"));
  int pid = 0;
  ASSERT_TRUE(testing::Eventually([&] {
    auto text = ReadFile(bin / "pid");
    pid = text ? std::atoi(text->c_str()) : 0;
    return pid > 0;
  }));
  EXPECT_EQ(::kill(pid, 0), 0) << "the opener is not running";
  testing::WriteFile(bin / "go", "");
  // Reaped: its process entry is gone (a zombie keeps it).
  EXPECT_TRUE(testing::Eventually([&] { return !PathExists("/proc/" + std::to_string(pid)); }))
      << "the opener was left a zombie";
}

}  // namespace
}  // namespace zorel::platform
