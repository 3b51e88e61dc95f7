// The system proxy controller against a desktop held in memory: the backup file's life, the
// retry schedule of a failed write, and the restore of a crash's backup.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/log.h"
#include "sysproxy/controller.h"
#include "testing/testing.h"

namespace zorel::sysproxy {
namespace {

using testing::TempDir;

// One GNOME desktop in memory.
struct FakeDesk {
  Service now;
  int enables = 0;
  bool failEnable = false;

  void Plug(Controller& c) {
    c.ops.Enable = [this](const std::string& h, int p, const std::vector<std::string>& b) -> zorel::Status {
      enables++;
      if (failEnable) return Fail("gsettings set: access denied\nmore");
      now = pointed(now, h, p, b);
      return Ok();
    };
    c.ops.Disable = [this]() -> zorel::Status {
      now.Web.On = now.Secure.On = now.Socks.On = false;
      return Ok();
    };
    c.ops.Snapshot = [this]() -> Result<Saved> { return Saved{{now}}; };
    c.ops.Restore = [this](const Context&, const std::vector<Service>& s) -> zorel::Status {
      for (const auto& x : s)
        if (x.Name == now.Name) now = x;
      return Ok();
    };
    c.probe.Check = [this](int port) -> Result<Status> { return serviceStatus(now, port); };
    c.probe.Listening = [](const Context&, const std::string&, int) { return false; };
  }
};

Service UsersOwn() {
  Service s;
  s.Name = "gnome";
  s.Web = {true, "proxy.corp", 3128};
  s.Secure = {true, "proxy.corp", 3128};
  s.Bypass = {"corp.local"};
  return s;
}

TEST(Controller, BackupWrittenWholeAndPrivateThenRemovedOnRestore) {
  TempDir tmp;
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.Plug(c);
  c.apply({true, 7890, {}, ""}, {});
  ASSERT_TRUE(serviceStatus(d.now, 7890).Ours);
  struct stat st;
  ASSERT_EQ(::stat(c.backupPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Pointing again while ours keeps the first backup (no copy of our own settings).
  c.apply({true, 7891, {}, ""}, {7890});
  auto saved = SavedFromJson(*ParseJson(*ReadFile(c.backupPath())));
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->Services.at(0), UsersOwn());
  // A new controller (the restart after a crash) restores from the file.
  Controller after(tmp.path(), {});
  d.Plug(after);
  after.apply({false, 7891, {}, ""}, {});
  EXPECT_EQ(d.now, UsersOwn());
  EXPECT_FALSE(PathExists(c.backupPath()));
}

TEST(Controller, UnreadableBackupIsKeptAsideAndNeverRestoredFrom) {
  TempDir tmp;
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.Plug(c);
  c.apply({true, 7890, {}, ""}, {});
  testing::WriteFile(c.backupPath(), "{\"services\": [{\"name\": \"gno");  // torn by hand
  c.apply({false, 7890, {}, ""}, {});
  // Switched off rather than restored from a guess; the user's file is kept aside.
  EXPECT_FALSE(d.now.Web.On);
  EXPECT_EQ(d.now.Web.Host, "127.0.0.1");
  auto aside = ReadFile(c.backupPath() + ".unreadable");
  ASSERT_TRUE(aside);
  EXPECT_EQ(*aside, "{\"services\": [{\"name\": \"gno");

  // A later takeover never overwrites a kept-aside file.
  testing::WriteFile(c.backupPath(), "garbage");
  d.now = UsersOwn();
  c.apply({true, 7890, {}, ""}, {});
  EXPECT_EQ(*ReadFile(c.backupPath() + ".unreadable"), "{\"services\": [{\"name\": \"gno");
  // The second unreadable file goes beside the first, under a name of its own.
  std::vector<std::string> asides;
  const std::string prefix = BaseName(c.backupPath()) + ".unreadable.";
  for (const auto& e : std::filesystem::directory_iterator(tmp.path()))
    if (e.path().filename().string().starts_with(prefix)) asides.push_back(e.path().string());
  ASSERT_EQ(asides.size(), 1u);
  EXPECT_EQ(ReadFile(asides[0]).value_or(""), "garbage");
  EXPECT_TRUE(SavedFromJson(*ParseJson(*ReadFile(c.backupPath()))));
}

// A quit that could not give the desktop back leaves it pointing at our port; the next start,
// with the system proxy not wanted, gives it back or switches it off, though this run never
// wrote the desktop and may hold no backup. The user's own proxy is left as it is.
TEST(Controller, ADesktopLeftPointingAtUsIsGivenBackAtTheNextStart) {
  Service left = pointed(UsersOwn(), "127.0.0.1", 7890, {});
  struct Case {
    const char* name;
    bool takeOver;      // the earlier run took the desktop over, then quit
    int checkFailsAt;   // the quit's check that fails (1: its first; 2: the one after a failed restore; 0: none)
    bool restoreFails;  // the quit's restore fails
    bool aside;         // an unreadable backup was kept aside
    Service desk;       // the desktop without a take-over
    bool backupAfterQuit;
    bool switchedOff;   // the next start finds it pointing at us with nothing to restore
    bool usersOwn;      // the next start gives the user's own proxy back
  } cases[] = {
      {"restore and its check failed at quit", true, 2, true, false, {}, false, true, false},
      {"check failed at quit", true, 1, false, false, {}, true, false, true},
      {"left pointing at us, only an aside backup", false, 0, false, true, left, false, true, false},
      {"left pointing at us, no trace", false, 0, false, false, left, false, true, false},
      {"the user's own", false, 0, false, false, UsersOwn(), false, false, true},
  };
  for (const auto& k : cases) {
    TempDir tmp;
    FakeDesk d{k.takeOver ? UsersOwn() : k.desk};
    if (k.takeOver) {
      Controller c(tmp.path(), {});
      d.Plug(c);
      c.apply({true, 7890, {}, ""}, {});
      ASSERT_TRUE(serviceStatus(d.now, 7890).Ours) << k.name;
      int checks = 0;
      auto read = c.probe.Check;
      c.probe.Check = [&](int port) -> Result<Status> {
        if (++checks == k.checkFailsAt) return Fail("gsettings: timed out");
        return read(port);
      };
      if (k.restoreFails)
        c.ops.Restore = [](const Context&, const std::vector<Service>&) -> zorel::Status { return Fail("gsettings set: timed out"); };
      c.quit(Context::Background(), 7890);
      EXPECT_TRUE(serviceStatus(d.now, 7890).Ours) << k.name << ": the quit gave nothing back";
      EXPECT_EQ(PathExists(JoinPath(tmp.path(), "sysproxy-before.json")), k.backupAfterQuit) << k.name;
    }
    Controller next(tmp.path(), {});
    d.Plug(next);
    if (k.aside) testing::WriteFile(next.backupPath() + ".unreadable", "{\"services\": [{\"name\": \"gno");
    next.apply({false, 7890, {}, ""}, {});
    if (k.switchedOff) {
      EXPECT_FALSE(d.now.Web.On || d.now.Secure.On || d.now.Socks.On) << k.name;
    }
    if (k.usersOwn) {
      EXPECT_EQ(d.now, UsersOwn()) << k.name;
    }
    EXPECT_FALSE(PathExists(next.backupPath())) << k.name;
    EXPECT_EQ(d.enables, k.takeOver ? 1 : 0) << k.name;
  }
}

// A rewrite for a new bypass list reads and writes under the system-proxy lock: the system
// proxy turned off by another task while the rewrite reads the desktop stays off.
TEST(Controller, RewriteNeverPointsBackADesktopTurnedOffMeanwhile) {
  TempDir tmp;
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.Plug(c);
  c.apply({true, 7890, {"a.example"}, ""}, {});
  ASSERT_TRUE(serviceStatus(d.now, 7890).Ours);

  // While the rewrite reads the desktop, another task turns the system proxy off, as soon
  // as it can take the lock.
  bool offInBetween = false;
  auto read = c.probe.Check;
  c.probe.Check = [&](int port) -> Result<Status> {
    auto st = read(port);
    if (!offInBetween) {
      std::thread([&] {
        if (!c.mu().try_lock()) return;
        c.mu().unlock();
        offInBetween = true;
        c.apply({false, 7890, {}, ""}, {});
      }).join();
    }
    return st;
  };
  auto st = c.rewrite({true, 7890, {"b.example"}, ""});
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_FALSE(offInBetween) << "the desktop was turned off between the rewrite's read and its write";
  c.probe.Check = read;
  c.apply({false, 7890, {}, ""}, {});
  EXPECT_EQ(d.now, UsersOwn());
  EXPECT_FALSE(PathExists(c.backupPath()));
}

TEST(Controller, WriteCutShortByACrashKeepsTheBackup) {
  TempDir tmp;
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.Plug(c);
  c.apply({true, 7890, {}, ""}, {});
  // The desktop as a crash between two commands of the write left it: web ours, the rest not.
  d.now = UsersOwn();
  d.now.Web = {false, "127.0.0.1", 3128};
  Controller after(tmp.path(), {});
  d.Plug(after);
  after.apply({true, 7890, {}, ""}, {});
  ASSERT_TRUE(serviceStatus(d.now, 7890).Ours);
  after.apply({false, 7890, {}, ""}, {});
  EXPECT_EQ(d.now, UsersOwn());
}

TEST(Controller, FailedWriteRetriesOnAGrowingScheduleThenGivesUp) {
  TempDir tmp;
  std::vector<std::string> logs;
  SetLogSink([&](std::string_view l) { logs.emplace_back(l); });
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.failEnable = true;
  d.Plug(c);
  Want w{true, 7890, {}, "in"};
  c.apply(w, {});
  EXPECT_EQ(c.error(), "gsettings set: access denied");
  ASSERT_TRUE(c.failed());
  std::vector<int> triedAt;
  for (int pass = 1; pass <= 40; pass++) {
    int before = d.enables;
    std::lock_guard lock(c.mu());
    c.retryWrite(w);
    if (d.enables > before) triedAt.push_back(pass);
  }
  EXPECT_EQ(triedAt, (std::vector<int>{1, 3, 7, 15, 31}));
  bool gaveUp = false;
  for (const auto& l : logs) gaveUp = gaveUp || l.find("system proxy: giving up after 6 tries: gsettings set: access denied") != std::string::npos;
  EXPECT_TRUE(gaveUp);
  // Changed inputs start again at once; a success clears the error.
  d.failEnable = false;
  w.inputs = "other";
  {
    std::lock_guard lock(c.mu());
    c.retryWrite(w);
  }
  EXPECT_TRUE(serviceStatus(d.now, 7890).Ours);
  EXPECT_EQ(c.error(), "");
  SetLogSink({});
}

TEST(Controller, DesktopChangedAfterAFailedWriteStopsRetrying) {
  TempDir tmp;
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.failEnable = true;
  d.Plug(c);
  Want w{true, 7890, {}, "in"};
  c.apply(w, {});
  d.now.Web.Host = "hand.set";
  int before = d.enables;
  std::lock_guard lock(c.mu());
  c.retryWrite(w);
  EXPECT_EQ(d.enables, before);
  EXPECT_FALSE(c.failed());
}

}  // namespace
}  // namespace zorel::sysproxy

namespace zorel::sysproxy {
namespace {

// A write's report is logged only for a refusal or an entry dropped for another reason than
// IPv6, and only when its line changed; an empty report logs nothing.
TEST(Controller, AWritesReportIsLoggedOnceAndOnlyWhenItTellsSomething) {
  TempDir tmp;
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.Plug(c);
  Written report;
  c.probe.LastWrite = [&report] { return report; };
  std::vector<std::string> lines;
  SetLogSink([&lines](std::string_view l) {
    if (l.find("system proxy: ") != std::string_view::npos && l.find("bypass") != std::string_view::npos)
      lines.emplace_back(l.substr(l.find("system proxy: ")));
  });
  struct Step {
    const char* name;
    Written report;
    size_t logged;  // lines logged so far
  };
  Written v6;
  v6.Bypass = "localhost";
  v6.Dropped = {{"::1", "ipv6"}};
  Written refused = v6;
  refused.Refused = sysproxy::Refused{"a,b", "[a, b]", "too long", "a"};
  Written dropped;
  dropped.Dropped = {{"*.corp", "pattern"}};
  const std::vector<Step> steps = {
      {"empty", {}, 0},   {"dropped for IPv6 only", v6, 0}, {"refused", refused, 1},
      {"the same again", refused, 1}, {"another reason", dropped, 2},
  };
  int port = 7890;
  for (const auto& st : steps) {
    SCOPED_TRACE(st.name);
    report = st.report;
    c.apply({true, port, {}, ""}, {port - 1});
    port++;
    EXPECT_EQ(lines.size(), st.logged);
  }
  SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "system proxy: the bypass list a,b was refused: too long; wrote a instead");
  EXPECT_EQ(lines[1], "system proxy: left out of the bypass list: *.corp (pattern)");
  EXPECT_TRUE(Written{}.Empty());
  EXPECT_FALSE(v6.Empty());
  EXPECT_EQ(ToJson(refused).dump(),
            R"({"bypass":"localhost","dropped":[{"entry":"::1","why":"ipv6"}],"refused":{"value":"a,b","content":"[a, b]","error":"too long","instead":"a"}})");
  EXPECT_EQ(ToJson(Written{}).dump(), R"({"bypass":""})");
}

}  // namespace
}  // namespace zorel::sysproxy
