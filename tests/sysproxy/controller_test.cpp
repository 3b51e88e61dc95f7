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

// An earlier run found its backup unreadable, kept it aside and could not switch the desktop
// off: the next run's first look switches off a desktop still pointing at our port, and leaves
// the user's own proxy as it is. Without such a trace, and with nothing written by this run
// and no backup, no desktop program runs at all.
TEST(Controller, ADesktopLeftPointingAtUsWithOnlyAnAsideBackupIsSwitchedOff) {
  Service left = pointed(UsersOwn(), "127.0.0.1", 7890, {});
  struct Case {
    const char* name;
    Service desk;
    bool aside;
    bool switchedOff;
  } cases[] = {
      {"left pointing at us", left, true, true},
      {"the user's own", UsersOwn(), true, false},
      {"no trace", left, false, false},
  };
  for (const auto& k : cases) {
    TempDir tmp;
    Controller c(tmp.path(), {});
    FakeDesk d{k.desk};
    d.Plug(c);
    if (k.aside) testing::WriteFile(c.backupPath() + ".unreadable", "{\"services\": [{\"name\": \"gno");
    int checks = 0;
    auto read = c.probe.Check;
    c.probe.Check = [&](int port) {
      checks++;
      return read(port);
    };
    c.apply({false, 7890, {}, ""}, {});
    c.apply({false, 7890, {}, ""}, {});
    if (k.switchedOff) {
      EXPECT_FALSE(d.now.Web.On || d.now.Secure.On || d.now.Socks.On) << k.name;
    } else {
      EXPECT_EQ(d.now, k.desk) << k.name;
    }
    EXPECT_EQ(checks, k.aside ? 1 : 0) << k.name << ": the desktop is looked at once, and only with a trace";
    EXPECT_EQ(d.enables, 0) << k.name;
    EXPECT_TRUE(PathExists(c.backupPath() + ".unreadable") == k.aside) << k.name;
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

TEST(Controller, QuitRestoresEvenWhenTheCheckFails) {
  TempDir tmp;
  Controller c(tmp.path(), {});
  FakeDesk d{UsersOwn()};
  d.Plug(c);
  c.apply({true, 7890, {}, ""}, {});
  c.probe.Check = [](int) -> Result<Status> { return Fail("gsettings: timed out"); };
  c.quit(Context::Background(), 7890);
  EXPECT_EQ(d.now, UsersOwn());
  EXPECT_FALSE(PathExists(c.backupPath()));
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
