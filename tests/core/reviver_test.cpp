/*
 * Runs a Reviver against scripted callbacks and a hand-moved clock, so waits of up to a minute are
 * checked without real sleeping. A World supplies the callbacks through Funcs(), and its r must
 * point at the Reviver before the first report, because Report and apply both go through r->note.
 * A "running" report followed by "error" starts a loop on another thread that sleeps and then
 * applies. Tests call WaitIdle before their final checks, since those read sleeps and applies
 * without taking mu.
 */
#include "core/reviver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "base/log.h"
#include "helpers.h"

namespace zorel::core {
namespace {

// A scripted world for the reviver: a clock moved by hand, sleeps that are recorded and
// advance the clock, and an apply that succeeds or fails as told.
struct World {
  // Guards the scripted values and the recorded calls, which the test's thread and the reviver's
  // loop both use. It is not recursive, so no callback or hook may be called while it is held.
  std::mutex mu;
  std::condition_variable cv;
  SteadyTime clock{};
  std::string state = "stopped";
  bool quitting = false;
  bool applyOK = true;
  std::vector<Duration> sleeps;
  int applies = 0;
  Reviver* r = nullptr;
  std::function<void()> duringSleep;

  Reviver::Funcs Funcs() {
    return {.state =
                [this] {
                  std::lock_guard lock(mu);
                  return state;
                },
            .quitting =
                [this] {
                  std::lock_guard lock(mu);
                  return quitting;
                },
            .apply =
                [this]() -> zorel::Status {
                  bool ok;
                  {
                    std::lock_guard lock(mu);
                    applies++;
                    ok = applyOK;
                    state = ok ? "running" : "error";
                  }
                  cv.notify_all();
                  // Reported with mu released: a state or now callback made from inside note would
                  // otherwise lock mu a second time.
                  r->note(Status{.state = ok ? "running" : "error"});
                  if (!ok) return Fail("no luck");
                  return Ok();
                },
            .sleep =
                [this](Duration d) {
                  std::function<void()> f;
                  {
                    std::lock_guard lock(mu);
                    sleeps.push_back(d);
                    clock += d;
                    // Copied under the lock but called after it, since the hooks lock mu
                    // themselves. The sleep is already recorded by then, so a hook sees the
                    // current wait in sleeps.
                    f = duringSleep;
                  }
                  if (f) f();
                  cv.notify_all();
                },
            .now =
                [this] {
                  std::lock_guard lock(mu);
                  return clock;
                }};
  }
  void Advance(Duration d) {
    std::lock_guard lock(mu);
    clock += d;
  }
  void Report(const std::string& s) {
    {
      std::lock_guard lock(mu);
      state = s;
    }
    r->note(Status{.state = s});
  }
  void WaitIdle() {
    // Gives up after 2000 polls of 5 ms, about ten seconds, without failing by itself; the checks
    // that follow show a loop that hung.
    for (int i = 0; i < 2000 && r->Waiting(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

class ReviverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(logMu_);
      logs_.emplace_back(l);
    });
  }
  // The sink captures the fixture, so it has to be removed before the fixture is destroyed.
  void TearDown() override { SetLogSink(nullptr); }
  std::vector<std::string> Logs() {
    std::lock_guard lock(logMu_);
    return logs_;
  }
  std::mutex logMu_;
  std::vector<std::string> logs_;
};

TEST_F(ReviverTest, QuitsInARowWaitLongerUnlessTheCoreRanAMinute) {
  World w;
  Reviver r(w.Funcs());
  w.r = &r;
  w.Report("running");
  // A successful apply reports "running", so each round is a 10s run ending in an error. That is
  // under a minute, so the wait moves on a step: 1s, 2s, 5s.
  for (int i = 0; i < 3; i++) {
    w.Advance(10s);
    w.Report("error");
    w.WaitIdle();
  }
  EXPECT_EQ(w.sleeps, (std::vector<Duration>{1s, 2s, 5s}));
  EXPECT_EQ(w.applies, 3);
  // Nothing else moves the clock after the third apply, so this run lasts exactly 60s, which is
  // enough to bring the wait back to 1s.
  w.Advance(60s);
  w.Report("error");
  w.WaitIdle();
  EXPECT_EQ(w.sleeps.back(), Duration(1s));
  auto logs = Logs();
  ASSERT_FALSE(logs.empty());
  EXPECT_NE(logs[0].find("core: quit by itself, starting it again (waited 1s)"), std::string::npos) << logs[0];
}

TEST_F(ReviverTest, FailingAppliesBackOffToOneMinute) {
  World w;
  w.applyOK = false;
  std::vector<Duration> want = {1s, 2s, 5s, 15s, 30s, 60s, 60s, 60s};
  w.duringSleep = [&] {
    std::lock_guard lock(w.mu);
    // With applyOK false the loop has no success to end on, so quitting is what stops it.
    if (w.sleeps.size() >= want.size()) w.quitting = true;
  };
  Reviver r(w.Funcs());
  w.r = &r;
  w.Report("running");
  w.Report("error");
  w.WaitIdle();
  EXPECT_EQ(w.sleeps, want);
  EXPECT_EQ(w.applies, 7);  // the eighth wait ended with the application quitting
  bool sawError = false, sawMinute = false;
  for (const auto& l : Logs()) {
    sawError = sawError || l.find("core: starting it again: no luck") != std::string::npos;
    sawMinute = sawMinute || l.find("(waited 1m0s)") != std::string::npos;
  }
  EXPECT_TRUE(sawError);
  EXPECT_TRUE(sawMinute);
}

TEST_F(ReviverTest, RunningDuringTheWaitEndsTheLoopQuietly) {
  World w;
  w.duringSleep = [&] {
    // Changes the state without a note, so the loop can learn of it only by asking state again
    // after its wait.
    std::lock_guard lock(w.mu);
    w.state = "running";
  };
  Reviver r(w.Funcs());
  w.r = &r;
  w.Report("running");
  w.Report("error");
  w.WaitIdle();
  EXPECT_EQ(w.applies, 0);
  EXPECT_TRUE(Logs().empty());
}

TEST_F(ReviverTest, NoRevivalWithoutAnEarlierRunOrAfterAStop) {
  World w;
  Reviver r(w.Funcs());
  w.r = &r;
  w.Report("starting");
  w.Report("error");  // a first start that failed
  w.WaitIdle();
  w.Report("running");
  // Cancels the effect of the "running" before it, so the next error starts nothing.
  w.Report("stopped");  // stopped by the user
  w.Report("error");
  w.WaitIdle();
  EXPECT_EQ(w.applies, 0);
  EXPECT_TRUE(w.sleeps.empty());
}

TEST_F(ReviverTest, TwoErrorsStartOneLoop) {
  World w;
  std::mutex gate;
  // Locked before the first report, so the loop cannot get past its first sleep. The hook waits on
  // gate with mu free, which lets the reports below still set the state.
  gate.lock();
  w.duringSleep = [&] {
    std::lock_guard g(gate);  // holds the first wait until both reports are in
  };
  Reviver r(w.Funcs());
  w.r = &r;
  w.Report("running");
  w.Report("error");
  w.Report("running");
  {
    std::lock_guard lock(w.mu);
    // The state must be "error" again when the gate opens; on "running" the loop would end without
    // an apply.
    w.state = "error";
  }
  r.note(Status{.state = "error"});
  gate.unlock();
  w.WaitIdle();
  EXPECT_EQ(w.applies, 1);
}

TEST_F(ReviverTest, QuittingDuringTheWaitEndsWithoutApply) {
  World w;
  w.duringSleep = [&] {
    std::lock_guard lock(w.mu);
    w.quitting = true;
  };
  Reviver r(w.Funcs());
  w.r = &r;
  w.Report("running");
  w.Report("error");
  w.WaitIdle();
  EXPECT_EQ(w.applies, 0);
  EXPECT_FALSE(r.Waiting());
}

}  // namespace
}  // namespace zorel::core
