// The update policy: checks, the states of a found update, progress, cancelling, the restart's
// wait and the marker files, with the updater's hooks replaced.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/update.h"
#include "base/files.h"
#include "i18n/i18n.h"
#include "settings/settings.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// An updater whose feed and install the test steers.
struct Rig {
  // Members are destroyed in reverse order, so the folder, declared first, outlasts the updater
  // that uses it.
  testing::TempDir tmp;
  // Guards next and released while a task may be running. The install settings are read under it
  // too, but the tests write them without it, so they must be set before startUpdate.
  std::mutex mu;
  std::optional<FoundUpdate> next;  // what the next check finds
  Status installResult = Ok();
  bool installWaits = false;  // install waits until cancelled or released
  bool released = false;
  std::condition_variable cv;
  // Atomic because the hooks run on task threads as well as on the test's own.
  std::atomic<int> finds{0}, installs{0}, notices{0}, relaunches{0}, handOvers{0};
  std::atomic<bool> quitting{false};
  std::atomic<int> busy{0};
  std::string blocker;
  // The vector has no lock: work must be started from the same thread that later calls settled.
  std::vector<std::thread> tasks;
  std::shared_ptr<SelfUpdate> u;
  Duration findTakes{};

  FoundUpdate Found(const std::string& version) {
    FoundUpdate f;
    f.Version = version;
    f.Notes = "notes of " + version;
    // The install reports half, optionally waits, then reports the whole and returns
    // installResult. It holds the Rig's address, so it must not run after the Rig is gone.
    f.install = [this](const Context& ctx, std::function<void(int64_t, int64_t)> progress) -> Status {
      installs++;
      // Reported before mu is taken, so the callback runs without the lock and a test can see 50
      // percent while the install waits.
      progress(50, 100);
      std::unique_lock lock(mu);
      // Cancelling the context does not wake cv, so the wait looks again every 5 ms. It gives up
      // mu while waiting, which lets offer() change the next find during a download.
      if (installWaits) {
        while (!released && !ctx.Done()) cv.wait_for(lock, 5ms);
        if (ctx.Done()) return Fail(Error("context canceled", 0, Error::kKindCanceled));
      }
      progress(100, 100);
      return installResult;
    };
    return f;
  }

  explicit Rig(bool enabled = true, UpdateTiming timing = {}) {
    // The tests compare English messages, so the language is fixed first.
    i18n::Set("en");
    UpdateHost h;
    h.dataDir = tmp.path();
    h.running = "1.0.0";
    h.quitting = [this] { return quitting.load(); };
    h.busy = [this] { return static_cast<size_t>(busy.load()); };
    h.settleSettings = [](Duration) { return true; };
    h.handOver = [this] { handOvers++; };
    // Background work gets a real thread, which settled() or the destructor must join.
    h.go = [this](std::function<void()> fn) { tasks.emplace_back(std::move(fn)); };
    UpdateHooks k;
    k.updatesEnabled = [enabled] { return enabled; };
    k.findUpdate = [this](const Context&) -> Result<std::optional<FoundUpdate>> {
      finds++;
      // The delay comes before the lock, so a slow check does not hold up offer() or an install.
      if (findTakes > Duration::zero()) std::this_thread::sleep_for(findTakes);
      std::lock_guard lock(mu);
      return next;
    };
    k.relaunchApp = [this] { relaunches++; };
    k.updateBlocker = [this] { return blocker; };
    u = std::make_shared<SelfUpdate>(std::move(h), std::move(k), timing);
    u->setNotify([this] { notices++; });
  }
  ~Rig() {
    // Released before joining: an install still waiting would otherwise keep the join from ever
    // returning.
    release();
    for (auto& t : tasks) t.join();
  }
  void offer(std::optional<std::string> version) {
    std::lock_guard lock(mu);
    next = version ? std::optional<FoundUpdate>(Found(*version)) : std::nullopt;
  }
  void release() {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  }
  // Waits until the download task has ended.
  void settled() {
    for (auto& t : tasks)
      if (t.joinable()) t.join();
    // Emptied because the destructor joins whatever is left here, and joining a thread twice
    // throws.
    tasks.clear();
  }
  std::string status() { return u->status(); }
};

TEST(SelfUpdate, WithUpdatesOffNothingIsCheckedByItselfButTheButtonWorks) {
  // The first check is due after 1 ms, so a loop that wrongly went on would soon be counted in
  // finds.
  Rig r(false, UpdateTiming{.first = 1ms});
  r.offer("1.2.0");
  r.u->updateLoop(Context::Background());  // returns at once
  EXPECT_EQ(r.finds.load(), 0);
  EXPECT_EQ(r.u->updateInfo()["can"], false);
  ASSERT_TRUE(r.u->checkUpdateNow());
  EXPECT_EQ(r.status(), "available");
  Json v = r.u->updateView();
  EXPECT_EQ(v["version"], "1.2.0");
  EXPECT_EQ(v["notes"], "notes of 1.2.0");
  EXPECT_FALSE(v.contains("percent"));
  // An update was found, so the info must not claim that the running version is the latest.
  EXPECT_FALSE(r.u->updateInfo().contains("latest"));
}

TEST(SelfUpdate, TheLoopSetsCanAndChecksUntilItsContextEnds) {
  Rig r(true, UpdateTiming{.first = 1ms, .every = 1ms, .retry = 1ms});
  r.offer("1.2.0");
  Context ctx = Context::WithCancel(Context::Background());
  std::thread loop([&] { r.u->updateLoop(ctx); });
  EXPECT_TRUE(testing::Eventually([&] { return r.finds.load() >= 2; }));
  ctx.Cancel();
  loop.join();
  // Read after the join, so the loop can no longer be changing the state.
  EXPECT_EQ(r.u->updateInfo()["can"], true);
  EXPECT_EQ(r.status(), "available");
}

TEST(SelfUpdate, AFailedVersionStaysFailedUntilANewerOneOrNothingIsFound) {
  Rig r;
  r.installResult = Fail(Error("Update refused: the download's SHA-256 differs from the signed one"));
  r.offer("1.2.0");
  ASSERT_TRUE(r.u->checkUpdate());
  r.u->startUpdate();
  r.settled();
  EXPECT_EQ(r.status(), "failed");
  EXPECT_EQ(r.u->updateView()["error"], "Update refused: the download's SHA-256 differs from the signed one");
  EXPECT_FALSE(r.u->updateView().contains("percent"));
  // The marker belongs to a successful install; a failed one must not leave the next start
  // something to report.
  EXPECT_FALSE(PathExists(r.tmp / "update-restart.json"));

  ASSERT_TRUE(r.u->checkUpdate());  // the same version again
  EXPECT_EQ(r.status(), "failed");
  EXPECT_TRUE(r.u->updateView().contains("error"));

  r.offer("1.3.0");
  ASSERT_TRUE(r.u->checkUpdate());
  EXPECT_EQ(r.status(), "available");
  EXPECT_FALSE(r.u->updateView().contains("error"));
  EXPECT_EQ(r.u->updateView()["version"], "1.3.0");

  r.offer(std::nullopt);
  ASSERT_TRUE(r.u->checkUpdateNow());
  EXPECT_EQ(r.status(), "");
  EXPECT_TRUE(r.u->updateView().is_null());
  EXPECT_EQ(r.u->updateInfo()["latest"], true);
}

TEST(SelfUpdate, ADownloadIsNotDisturbedByChecksAndCancelsBackToAvailable) {
  Rig r;
  r.installWaits = true;
  r.offer("1.2.0");
  ASSERT_TRUE(r.u->checkUpdate());
  r.u->startUpdate();
  // The 50 comes from the install's first report. Waiting for it ensures that the download is
  // under way before the checks below try to disturb it.
  ASSERT_TRUE(testing::Eventually([&] { return r.installs.load() == 1 && r.u->updateView().value("percent", 0) == 50; }));
  EXPECT_EQ(r.status(), "downloading");
  // First nothing is found, then a newer version: the one must not clear the running download, nor
  // the other replace its version.
  r.offer(std::nullopt);
  ASSERT_TRUE(r.u->checkUpdate());
  r.offer("1.4.0");
  ASSERT_TRUE(r.u->checkUpdate());
  EXPECT_EQ(r.status(), "downloading");
  EXPECT_EQ(r.u->updateView()["version"], "1.2.0");
  r.u->startUpdate();  // a second start changes nothing
  EXPECT_EQ(r.installs.load(), 1);

  r.u->cancelUpdate();
  // Nothing released the install, so only the cancellation can end this join. It must count as a
  // return to the offer, not as a failure with an error.
  r.settled();
  EXPECT_EQ(r.status(), "available");
  Json v = r.u->updateView();
  EXPECT_FALSE(v.contains("percent"));
  EXPECT_FALSE(v.contains("error"));
}

TEST(SelfUpdate, ASecondManualCheckWhileOneRunsStartsNothing) {
  Rig r;
  // Long enough for the test to catch the first check while it is still running.
  r.findTakes = 200ms;
  r.offer("1.2.0");
  std::thread first([&] { EXPECT_TRUE(r.u->checkUpdateNow()); });
  ASSERT_TRUE(testing::Eventually([&] { return r.u->updateInfo().value("checking", false); }));
  // The second call reports success without asking the feed, which is why finds stays at 1.
  EXPECT_TRUE(r.u->checkUpdateNow());
  first.join();
  EXPECT_EQ(r.finds.load(), 1);
  EXPECT_FALSE(r.u->updateInfo().contains("checking"));
}

TEST(SelfUpdate, ProgressIsAPercentCappedAtAHundredAndSentOnChange) {
  Rig r;
  r.offer("1.2.0");
  ASSERT_TRUE(r.u->checkUpdate());
  // The check may have sent notices of its own, so only those after this point are counted.
  int before = r.notices.load();
  // Traced: 150 of 100 is capped to 100 and sent; 5 of 0 has no percentage and is ignored; 1 of 3
  // becomes 33 and is sent; the same again changes nothing. That makes two notices.
  r.u->updateProgress(150, 100);
  EXPECT_EQ(r.u->updateView()["percent"], 100);
  r.u->updateProgress(5, 0);
  EXPECT_EQ(r.u->updateView()["percent"], 100);
  r.u->updateProgress(1, 3);
  r.u->updateProgress(1, 3);
  EXPECT_EQ(r.u->updateView()["percent"], 33);
  EXPECT_EQ(r.notices.load() - before, 2);
}

TEST(SelfUpdate, TheSystemCheckRefusesBeforeAnythingIsDownloaded) {
  Rig r;
  r.blocker = "The new version needs GTK 4.14 or later";
  r.offer("1.2.0");
  ASSERT_TRUE(r.u->checkUpdate());
  r.u->startUpdate();
  r.settled();
  EXPECT_EQ(r.installs.load(), 0);
  EXPECT_EQ(r.status(), "failed");
  EXPECT_EQ(r.u->updateView()["error"], "The new version needs GTK 4.14 or later");
}

TEST(SelfUpdate, ASuccessfulInstallLeavesTheMarkerAndTheNextStartReadsIt) {
  {
    Rig r;
    r.offer("1.2.0");
    ASSERT_TRUE(r.u->checkUpdate());
    r.u->startUpdate();
    r.settled();
    EXPECT_EQ(r.status(), "ready");
    std::string marker = r.tmp / "update-restart.json";
    // The old version is the Rig's running one, the new one is the version found. The text is
    // compared exactly, so the member order and spacing count.
    EXPECT_EQ(testing::ReadFileOrDie(marker), R"({"from":"1.0.0","to":"1.2.0"})");
    struct stat sb {};
    ASSERT_EQ(::stat(marker.c_str(), &sb), 0);
    // The mask drops the file type bits and leaves the permissions: readable and writable by the
    // owner only.
    EXPECT_EQ(sb.st_mode & 0777, 0600u);

    // The restart came up with the version asked for.
    r.u->loadUpdateOutcome("1.2.0");
    // Reading the marker uses it up, so the result is announced by one start only.
    EXPECT_FALSE(PathExists(marker));
    Json info = r.u->updateInfo();
    EXPECT_EQ(info["just"], (Json{{"from", "1.0.0"}, {"to", "1.2.0"}, {"ok", true}}));
    EXPECT_EQ(info["from"], "1.0.0");
    // Every later start of that version still names the old one; the notice is gone.
    r.u->loadUpdateOutcome("1.2.0");
    EXPECT_FALSE(r.u->updateInfo().contains("just"));
    EXPECT_EQ(r.u->updateInfo()["from"], "1.0.0");
    r.u->dismissUpdated();
    // The next version drops the note.
    r.u->loadUpdateOutcome("1.3.0");
    EXPECT_FALSE(r.u->updateInfo().contains("from"));
  }
  {
    Rig r;
    ASSERT_TRUE(r.u->writeUpdateMarker("1.0.0", "1.2.0"));
    r.u->loadUpdateOutcome("1.0.0");  // the restart brought up another version
    EXPECT_EQ(r.u->updateInfo()["just"]["ok"], false);
    // An update that did not come up leaves no note of an old version for later starts to name.
    EXPECT_FALSE(PathExists(r.tmp / "update-last.json"));
    // A marker that does not decode is ignored and removed.
    testing::WriteFile(r.tmp / "update-restart.json", "{not json");
    r.u->loadUpdateOutcome("1.0.0");
    // The failed outcome loaded above must be gone too: each load replaces what the previous one
    // reported.
    EXPECT_FALSE(r.u->updateInfo().contains("just"));
    EXPECT_FALSE(PathExists(r.tmp / "update-restart.json"));
  }
}

TEST(SelfUpdate, TheRestartWaitsForBusyWorkButNotForever) {
  // The limit is short so that the second half, where the work never ends, takes about 300 ms.
  Rig r(true, UpdateTiming{.settleLimit = 300ms, .settleStep = 5ms});
  r.offer("1.2.0");
  ASSERT_TRUE(r.u->checkUpdate());
  r.u->startUpdate();
  r.settled();
  ASSERT_EQ(r.status(), "ready");

  // A busy key that clears: the relaunch comes after it.
  r.busy = 1;
  std::thread clear([&] {
    std::this_thread::sleep_for(50ms);
    r.busy = 0;
  });
  r.u->restartUpdate();
  clear.join();
  EXPECT_EQ(r.status(), "restarting");
  EXPECT_EQ(r.handOvers.load(), 1);
  EXPECT_EQ(r.relaunches.load(), 1);

  // A busy key that never clears holds the restart for the limit only.
  r.busy = 1;
  auto t0 = std::chrono::steady_clock::now();
  r.u->restartForUpdate(Context::Background());
  // Far above the 300 ms limit, so a slow machine does not fail the test but an endless wait would
  // show.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  EXPECT_EQ(r.relaunches.load(), 2);
}

TEST(SelfUpdate, NoRestartWhileQuittingAndTheQuitCancelsADownload) {
  Rig r;
  r.installWaits = true;
  r.offer("1.2.0");
  ASSERT_TRUE(r.u->checkUpdate());
  r.u->startUpdate();
  ASSERT_TRUE(testing::Eventually([&] { return r.installs.load() == 1; }));
  r.quitting = true;
  r.u->startUpdate();
  r.u->restartUpdate();
  // The install is never released, so the quit must cancel it. The status is read straight
  // afterwards without settled(), so the call must also wait for the download to end, within its
  // 20 seconds.
  r.u->quitUpdate(Context::WithTimeout(Context::Background(), 20s));
  EXPECT_EQ(r.status(), "available");
  EXPECT_EQ(r.relaunches.load(), 0);
  EXPECT_EQ(r.handOvers.load(), 0);
}

TEST(SelfUpdate, TheSystemCheckReadsGtkFromTheLibraryNames) {
  // The version is read from the file name: 1200.4 means 4.12.4, which is too old, and 1400.0
  // means 4.14, which is enough. With several libraries the newest counts. GTK 3 alone, or a GTK 4
  // name with no readable number, gives the message that there is none; finding no files at all
  // gives no message.
  struct Case {
    std::vector<std::string> files;
    std::string want;
  } cases[] = {
      {{"libgtk-4.so.1.1200.4"}, "this computer has GTK 4.12.4"},
      {{"libgtk-4.so.1.1400.0"}, ""},
      {{"libgtk-4.so.1.1200.4", "libgtk-4.so.1.1602.1"}, ""},
      {{"libgtk-3.so.0"}, "has no GTK 4: install it"},
      {{"libgtk-3.so.0.2400.38", "libgtk-4.so.1.bad"}, "has no GTK 4"},
      {{}, ""},
  };
  i18n::Set("en");
  for (const auto& c : cases) {
    testing::TempDir a, b;
    // Files go to the two folders in turn, so the cases with two names pass only if both folders
    // are searched. The third folder does not exist and must do no harm.
    for (size_t i = 0; i < c.files.size(); i++) testing::WriteFile((i % 2 ? b : a) / c.files[i], "");
    std::string why = gtkTooOld(gtkInstalled({a.path(), b.path(), a / "missing"}));
    if (c.want.empty()) EXPECT_EQ(why, "") << c.files.size();
    else EXPECT_NE(why.find(c.want), std::string::npos) << why;
  }
  auto f = libFolders("amd64");
  EXPECT_EQ(f.front(), "/usr/lib/x86_64-linux-gnu");
  EXPECT_EQ(f[1], "/lib/x86_64-linux-gnu");
  // An architecture without a folder of its own in the list starts with the general one.
  EXPECT_EQ(libFolders("riscv64").front(), "/usr/lib64");
}

// The release feed is the installation's, not a setting: a feed an older settings.json kept
// moves to the data folder's "update-feed" once, and the settings record leaves it out.
TEST(ReleaseFeed, AFeedKeptInOldSettingsMovesToItsOwnFileOnce) {
  testing::TempDir tmp;
  std::string dir = tmp.path();
  std::string feedFile = JoinPath(dir, "update-feed");
  EXPECT_EQ(releaseFeed(dir), "") << "a build made with no feed";

  // The member's capital U and the spaces around the address are deliberate input: the move must
  // still find it, and the feed must come back trimmed.
  testing::WriteFile(tmp / "settings.json", R"({"language": "en", "UpdateFeed": " https://releases.example/feed.json "})");
  moveFeedOutOfSettings(dir);
  ASSERT_TRUE(PathExists(feedFile));
  EXPECT_EQ(releaseFeed(dir), "https://releases.example/feed.json");
  // Decoded and encoded again, so this checks the settings record and not just the text of the
  // file.
  auto s = settings::DecodeJson(Json::parse(testing::ReadFileOrDie(JoinPath(dir, "settings.json"))));
  EXPECT_EQ(settings::Encode(s.settings).find("updateFeed"), std::string::npos) << "the record has no feed";

  // Once moved, the file is the installation's own: a settings member no longer replaces it.
  testing::WriteFile(tmp / "update-feed", "https://mine.example/feed.json\n");
  testing::WriteFile(tmp / "settings.json", R"({"updateFeed": "https://old.example/feed.json"})");
  moveFeedOutOfSettings(dir);
  // The line break at the end of the file is not part of the answer.
  EXPECT_EQ(releaseFeed(dir), "https://mine.example/feed.json");

  // No member, an empty one or one that is no text: nothing is written.
  for (const char* text : {R"({"language": "en"})", R"({"updateFeed": ""})", R"({"updateFeed": 3})", "not json"}) {
    SCOPED_TRACE(text);
    // A new folder for each text, so that no case can see a file written by another.
    testing::TempDir other;
    testing::WriteFile(other / "settings.json", text);
    moveFeedOutOfSettings(other.path());
    EXPECT_FALSE(PathExists(JoinPath(other.path(), "update-feed")));
  }
}

}  // namespace
}  // namespace zorel::app
