/*
 * Checks how bursts of changes become few snapshots. Emit arms a timer unless one is already
 * waiting; when it fires, the state is built, and receivers get it with a rising sequence number
 * unless it equals the last one sent. The tests replace the clock with a queue they fire by hand,
 * so each step happens at a chosen moment. Latest, which keeps the newest snapshot by sequence
 * number, and the SHA-256 helpers are checked on their own.
 */
#include "app/emitter.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

namespace zorel::app {
namespace {

// Timers that fire only when the test says so.
class FakeTimers : public Timers {
 public:
  void After(Duration d, std::function<void()> fn) override {
    std::lock_guard lock(mu);
    armed.push_back({d, std::move(fn)});
  }
  size_t Armed() {
    std::lock_guard lock(mu);
    return armed.size();
  }
  // Runs the oldest timer on the calling thread. The callback is taken out under the lock but
  // called after it is released: a build may call Emit, which comes back to After and would
  // deadlock on mu.
  void FireOne() {
    std::function<void()> fn;
    {
      std::lock_guard lock(mu);
      ASSERT_FALSE(armed.empty());
      EXPECT_EQ(armed.front().first, std::chrono::milliseconds(100));
      fn = std::move(armed.front().second);
      armed.pop_front();
    }
    fn();
  }
  std::mutex mu;
  std::deque<std::pair<Duration, std::function<void()>>> armed;
};

struct Fixture {
  FakeTimers timers;
  int state = 0;
  int builds = 0;
  std::function<void()> duringBuild;
  std::vector<std::pair<uint64_t, int>> got;
  // Declared last, so the timers and fields it refers to exist before it and outlive it. The hook
  // runs before state is read, so a state it sets goes into that same build.
  Emitter<int> em{[this] {
                    builds++;
                    if (duringBuild) duringBuild();
                    return state;
                  },
                  [](const int& s) { return std::to_string(s); }, timers};
  Fixture() {
    em.AddReceiver([this](uint64_t seq, const int& s) { got.push_back({seq, s}); });
  }
};

TEST(Emitter, BurstCoalescesIntoOneBuild) {
  Fixture f;
  for (int i = 0; i < 10; i++) f.em.Emit();
  EXPECT_EQ(f.timers.Armed(), 1u);
  // Set after the ten calls but before the timer fires: the build reads the state at firing time,
  // so receivers see 1, not 0.
  f.state = 1;
  f.timers.FireOne();
  EXPECT_EQ(f.builds, 1);
  ASSERT_EQ(f.got.size(), 1u);
  EXPECT_EQ(f.got[0].second, 1);
}

TEST(Emitter, UnchangedStateReachesNobody) {
  Fixture f;
  f.em.Emit();
  f.timers.FireOne();  // first snapshot always goes out, even a zero state
  f.em.Emit();
  f.timers.FireOne();
  // The second build did run, since only its result can show that nothing changed; it just wasn't
  // handed on.
  EXPECT_EQ(f.builds, 2);
  EXPECT_EQ(f.got.size(), 1u);
  f.state = 5;
  f.em.Emit();
  f.timers.FireOne();
  ASSERT_EQ(f.got.size(), 2u);
  EXPECT_EQ(f.got[1].second, 5);
  EXPECT_GT(f.got[1].first, f.got[0].first);
}

TEST(Emitter, EmitDuringBuildArmsTheNextTimer) {
  Fixture f;
  bool once = true;
  f.state = 1;
  f.duringBuild = [&] {
    // Without this guard the second build would arm a third timer, and the final count of 0 would
    // fail.
    if (!once) return;
    once = false;
    f.em.Emit();  // a change arrives while the first build runs: its timer is armed at once
    f.em.Emit();
    EXPECT_EQ(f.timers.Armed(), 1u);
  };
  f.em.Emit();
  f.timers.FireOne();
  EXPECT_EQ(f.timers.Armed(), 1u);
  f.state = 2;
  f.timers.FireOne();
  ASSERT_EQ(f.got.size(), 2u);
  EXPECT_EQ(f.got.back().second, 2);
  EXPECT_EQ(f.timers.Armed(), 0u);
  f.em.Emit();
  EXPECT_EQ(f.timers.Armed(), 1u);
}

// A timer that fires while the build before it still runs waits for that build and its
// hand-over: two builds never run side by side, and the later one still goes out.
TEST(Emitter, ARunWhoseTimerFiresDuringABuildWaitsForIt) {
  Fixture f;
  std::atomic<int> building{0}, most{0};
  std::thread second;
  bool first = true;
  f.duringBuild = [&] {
    int now = ++building;
    most = std::max(most.load(), now);
    if (first) {
      first = false;
      f.em.Emit();
      EXPECT_EQ(f.timers.Armed(), 1u);
      second = std::thread([&] { f.timers.FireOne(); });
      // Gives the second thread time to reach the emitter while this build is still inside; an
      // overlapping build would raise most to 2. Joining here instead would hang, as that thread
      // waits for this build to end.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } else {
      f.state = 2;
    }
    --building;
  };
  f.state = 1;
  f.em.Emit();
  f.timers.FireOne();
  second.join();
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(f.builds, 2);
  ASSERT_EQ(f.got.size(), 2u);
  EXPECT_EQ(f.got.back().second, 2);
}

TEST(Latest, OlderSnapshotNeverReplacesNewer) {
  Latest<int> l;
  int v = 0;
  EXPECT_FALSE(l.Get(&v));
  EXPECT_TRUE(l.Offer(2, std::make_shared<const int>(20)));
  EXPECT_FALSE(l.Offer(1, std::make_shared<const int>(10)));
  // An equal sequence number is refused too, so the value stays 20 and not 21.
  EXPECT_FALSE(l.Offer(2, std::make_shared<const int>(21)));
  uint64_t seq = 0;
  ASSERT_TRUE(l.Get(&v, &seq));
  EXPECT_EQ(v, 20);
  EXPECT_EQ(seq, 2u);
  EXPECT_TRUE(l.Offer(3, std::make_shared<const int>(30)));
}

TEST(Sha256, KnownDigest) {
  Digest d = Sha256("abc");
  EXPECT_EQ(d[0], 0xba);
  EXPECT_EQ(d[31], 0xad);
}

TEST(Emitter, ADigestOfPiecesIsTheDigestOfTheWhole) {
  std::string whole;
  for (int i = 0; i < 5000; i++) whole += "node " + std::to_string(i) + ",";
  // A cut of 0 is raised to 1 below, so the loop advances. 63 falls one byte short of SHA-256's
  // 64-byte block, and 4096 is exactly 64 blocks.
  for (size_t cut : {size_t{0}, size_t{1}, size_t{63}, size_t{4096}, whole.size()}) {
    Sha256Stream h;
    for (size_t at = 0; at < whole.size(); at += std::max<size_t>(cut, 1)) h.Add(std::string_view(whole).substr(at, std::max<size_t>(cut, 1)));
    EXPECT_EQ(h.Finish(), Sha256(whole)) << cut;
  }
  Sha256Stream none;
  EXPECT_EQ(none.Finish(), Sha256(""));
}

// The value built is the one every shared receiver keeps: no copy per receiver.
TEST(Emitter, SharedReceiversKeepTheBuiltValueItself) {
  struct Counted {
    int copies = 0;
    Counted() = default;
    Counted(const Counted& o) : copies(o.copies + 1) {}
    Counted(Counted&&) = default;
  };
  FakeTimers timers;
  Emitter<Counted> em{[] { return Counted{}; }, [](const Counted&) { return std::string("x"); }, timers};
  std::vector<std::shared_ptr<const Counted>> kept;
  int plain = 0;
  em.AddSharedReceiver([&](uint64_t, const std::shared_ptr<const Counted>& c) { kept.push_back(c); });
  em.AddSharedReceiver([&](uint64_t, const std::shared_ptr<const Counted>& c) { kept.push_back(c); });
  // Adds 1 per call plus the copies made, so a total of 1 means one call with an uncopied value.
  em.AddReceiver([&](uint64_t, const Counted& c) { plain += 1 + c.copies; });
  em.Emit();
  timers.FireOne();
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], kept[1]);
  EXPECT_EQ(kept[0]->copies, 0);
  EXPECT_EQ(plain, 1);
}

}  // namespace
}  // namespace zorel::app
