// The debug driver: commands from a file, answers in another, the page captured to a third.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/debug_driver.h"
#include "config/dns.h"
#include "base/files.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// A window that notes what the driver asked of it.
struct FakeWindow : Frontend {
  bool ui = true;
  std::mutex mu;
  std::vector<std::string> calls;
  Result<std::string> shot = std::string("\x89PNG fake");
  bool hasUI() const override { return ui; }
  void note(std::string s) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(s));
  }
  void debugUI(const std::string& cmd, const std::string& arg) override { note(cmd + "=" + arg); }
  void showWindow() override { note("show"); }
  void hideWindow() override { note("hide"); }
  void hideWindows() override { note("hide all"); }
  // With hold on, posted work waits (as on the window's loop) until run() runs it.
  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu);
      if (hold) {
        held.push_back(std::move(fn));
        return;
      }
    }
    fn();
  }
  void run() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard lock(mu);
      now.swap(held);
    }
    for (auto& f : now) f();
  }
  bool hold = false;
  std::vector<std::function<void()>> held;
  Result<std::string> captureWindow() override { return shot; }
  std::vector<std::string> seen() {
    std::lock_guard lock(mu);
    return calls;
  }
};

// Given the controller's show, "show" goes through it (which counts the shows), not past it.
TEST(DebugDriver, ShowGoesThroughTheControllersShow) {
  testing::TempDir dir;
  FakeWindow w;
  int shows = 0;
  EXPECT_EQ(debugRun(w, dir.path(), "show", [&shows] { shows++; }), "ok");
  EXPECT_EQ(shows, 1);
  EXPECT_TRUE(w.seen().empty());
}

TEST(DebugDriver, RunsEachCommandAndAnswers) {
  testing::TempDir dir;
  FakeWindow w;
  struct Case {
    const char* line;
    const char* answer;
    const char* call;
  } cases[] = {
      {"page routes", "ok", "page=routes"},
      {"x   traffic ", "ok", "x=traffic"},
      {"sub group-1", "ok", "sub=group-1"},
      {"tools", "ok", "tools="},
      {"show", "ok", "show"},
      {"hide", "ok", "hide"},
      {"dance now", "error: unknown command", nullptr},
      {"", "error: unknown command", nullptr},
  };
  for (const auto& c : cases) {
    size_t before = w.seen().size();
    EXPECT_EQ(debugRun(w, dir.path(), c.line), c.answer) << c.line;
    if (c.call) {
      ASSERT_EQ(w.seen().size(), before + 1) << c.line;
      EXPECT_EQ(w.seen().back(), c.call);
    } else {
      EXPECT_EQ(w.seen().size(), before) << c.line;
    }
  }
  EXPECT_EQ(debugRun(w, dir.path(), "shot"), "ok");
  EXPECT_EQ(testing::ReadFileOrDie(dir / "shot.png"), "\x89PNG fake");
  struct stat sb {};
  ASSERT_EQ(::stat((dir / "shot.png").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
  w.shot = Fail("the window did not answer");
  EXPECT_EQ(debugRun(w, dir.path(), "shot"), "error: the window did not answer");
  w.ui = false;
  EXPECT_EQ(debugRun(w, dir.path(), "page home"), "error: no window");
}

// The driver runs on a thread of its own: a change of the window, hiding the main window
// included, is posted to the window's loop, and only the main window goes.
TEST(DebugDriver, WindowChangesWaitForTheWindowsLoop) {
  testing::TempDir dir;
  FakeWindow w;
  w.hold = true;
  for (const char* line : {"page routes", "hide"}) EXPECT_EQ(debugRun(w, dir.path(), line), "ok") << line;
  EXPECT_TRUE(w.seen().empty());
  w.run();
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"page=routes", "hide"}));
}

TEST(DebugDriver, TakesTheCommandFileAndLeavesTheAnswer) {
  testing::TempDir dir;
  FakeWindow w;
  Context ctx = Context::WithCancel(Context::Background());
  std::thread driver([&] { debugDriver(w, ctx, dir.path(), 5ms); });
  // Written whole, as the developer's tool does, so the driver never reads half a command.
  ASSERT_TRUE(WriteFileAtomic(dir / "cmd", "  page settings\n"));
  bool answered = testing::Eventually([&] { return PathExists(dir / "out"); });
  ctx.Cancel();
  driver.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(testing::ReadFileOrDie(dir / "out"), "ok");
  EXPECT_FALSE(PathExists(dir / "cmd"));
  EXPECT_FALSE(PathExists(dir / "out.tmp"));
  EXPECT_EQ(w.seen(), (std::vector<std::string>{"page=settings"}));
  struct stat sb {};
  ASSERT_EQ(::stat((dir / "out").c_str(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

// A development run moves out of an installed release's way: the takeover starts paused, the
// DNS listener and (only while it is the default) the mixed port move.
TEST(DevSeparation, PausesAndMovesThePortsOnlyFromTheirDefaults) {
  struct Case {
    const char* stored;
    int port;
  } cases[] = {
      {R"({"language":"en","paused":false,"mixedPort":7899})", 17899},
      {R"({"language":"en","paused":false,"mixedPort":7890})", 7890},
  };
  for (const auto& c : cases) {
    testing::TempDir tmp;
    testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
    testing::WriteFile(tmp / "data/settings.json", c.stored);
    auto made = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
    ASSERT_TRUE(made) << made.error().message();
    (*made)->separateFromRelease();
    settings::Settings s = (*made)->settings().Get();
    EXPECT_TRUE(s.Paused) << c.stored;
    EXPECT_EQ(s.MixedPort, c.port) << c.stored;
    EXPECT_EQ(config::DNSListenPort(), 11053);
    // The change is stored, not only held.
    Json stored = Json::parse(testing::ReadFileOrDie(tmp / "data/settings.json"));
    EXPECT_EQ(stored.value("paused", false), true) << c.stored;
    EXPECT_EQ(stored.value("mixedPort", 0), c.port) << c.stored;
    config::SetDNSListenPort(config::kDNSListenPort);
  }
  // Already separated: the file is left as it is.
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  const std::string stored = R"({"language":"en","paused":true,"mixedPort":17899})";
  testing::WriteFile(tmp / "data/settings.json", stored);
  auto made = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(made) << made.error().message();
  (*made)->separateFromRelease();
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "data/settings.json"), stored);
  config::SetDNSListenPort(config::kDNSListenPort);
}

}  // namespace
}  // namespace zorel::app
