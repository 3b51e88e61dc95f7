#include "speed/queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "testing/testing.h"

namespace zorel::speed {
namespace {

using namespace std::chrono_literals;
using zorel::testing::Eventually;

// A test operation that blocks every key until the test releases it, and counts.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  std::set<std::string> open;
  bool all = false;
  std::vector<std::string> ran;
  int running = 0, most = 0;
  bool result = true;

  bool Run(const std::string& k) {
    std::unique_lock lock(mu);
    ran.push_back(k);
    running++;
    most = std::max(most, running);
    cv.wait(lock, [&] { return all || open.count(k); });
    running--;
    return result;
  }
  void Release(const std::string& k) {
    std::lock_guard lock(mu);
    open.insert(k);
    cv.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard lock(mu);
    all = true;
    cv.notify_all();
  }
  int Ran(const std::string& k) {
    std::lock_guard lock(mu);
    return static_cast<int>(std::count(ran.begin(), ran.end(), k));
  }
  size_t Total() {
    std::lock_guard lock(mu);
    return ran.size();
  }
  int Running() {
    std::lock_guard lock(mu);
    return running;
  }
};

TEST(Queue, WantKeepsPlacesAppendsNewAndWithdrawsDropped) {
  Gate g;
  Queue<std::string> q(1, [&](const std::string& k) { return g.Run(k); });
  q.Want(1h, {"a", "b", "c"});
  ASSERT_TRUE(Eventually([&] { return g.Running() == 1; }));
  // "a" runs; b and c wait. A new list keeps c, drops b, appends d and e (d listed twice).
  q.Want(1h, {"c", "d", "d", "e"});
  EXPECT_EQ(q.Queued(), (std::vector<std::string>{"c", "d", "e"}));
  g.ReleaseAll();
  ASSERT_TRUE(Eventually([&] { return q.Busy() == 0; }));
  EXPECT_EQ(g.Ran("b"), 0);
  EXPECT_EQ(g.Ran("d"), 1);
}

TEST(Queue, RecentResultsAreNotDue) {
  Gate g;
  g.ReleaseAll();
  Queue<std::string> q(2, [&](const std::string& k) { return g.Run(k); });
  SysTime now = std::chrono::system_clock::now();
  // "old" has an outside result older than maxAge, "fresh" a young one.
  q.Want(1min, {"old", "fresh"}, [&](const std::string& k) { return k == "old" ? now - 2min : now - 10s; });
  ASSERT_TRUE(Eventually([&] { return q.Busy() == 0 && g.Total() == 1; }));
  EXPECT_EQ(g.Ran("fresh"), 0);
  // Tested here just now: not again within maxAge, even when the outside result is older.
  q.Want(1min, {"old"}, [&](const std::string&) { return now - 2min; });
  q.Want(0s, {"other"});
  ASSERT_TRUE(Eventually([&] { return q.Busy() == 0; }));
  EXPECT_EQ(g.Ran("old"), 1);
  // maxAge 0 queues everything not queued or running.
  q.Want(0s, {"old"});
  ASSERT_TRUE(Eventually([&] { return g.Ran("old") == 2 && q.Busy() == 0; }));
}

TEST(Queue, FailedTestsStayDue) {
  Gate g;
  g.result = false;
  g.ReleaseAll();
  Queue<std::string> q(2, [&](const std::string& k) { return g.Run(k); });
  q.Want(1h, {"x"});
  ASSERT_TRUE(Eventually([&] { return g.Ran("x") == 1 && q.Busy() == 0; }));
  q.Want(1h, {"x"});
  ASSERT_TRUE(Eventually([&] { return g.Ran("x") == 2 && q.Busy() == 0; }));
}

TEST(Queue, NowJumpsAheadWaitsAndIsNotWithdrawn) {
  Gate g;
  Queue<std::string> q(1, [&](const std::string& k) { return g.Run(k); });
  q.Want(1h, {"a", "b", "c"});
  ASSERT_TRUE(Eventually([&] { return g.Running() == 1; }));  // a runs
  std::atomic<bool> back{false};
  std::thread waiter([&] {
    q.Now(Context::Background(), {"c", "c", "a"});  // c listed twice; a is running
    back = true;
  });
  ASSERT_TRUE(Eventually([&] { return q.Queued().size() == 2 && q.Queued().front() == "c"; }));
  q.Want(1h, {});  // does not withdraw c (asked for now), withdraws b
  EXPECT_EQ(q.Queued(), (std::vector<std::string>{"c"}));
  EXPECT_FALSE(back);
  g.Release("a");
  ASSERT_TRUE(Eventually([&] { return g.Ran("c") == 1; }));
  EXPECT_FALSE(back);
  g.Release("c");
  waiter.join();
  EXPECT_TRUE(back);
  EXPECT_EQ(g.Ran("a"), 1);
  EXPECT_EQ(g.Ran("c"), 1);
  EXPECT_EQ(g.Ran("b"), 0);
}

TEST(Queue, NowWithEndedContextStartsButDoesNotWait) {
  Gate g;
  Queue<std::string> q(2, [&](const std::string& k) { return g.Run(k); });
  Context ctx = Context::WithCancel(Context::Background());
  ctx.Cancel();
  q.Now(ctx, {"k"});
  ASSERT_TRUE(Eventually([&] { return g.Running() == 1; }));
  g.ReleaseAll();
}

TEST(Queue, ForgetDropsTimesAndRunningResults) {
  Gate g;
  Queue<std::string> q(2, [&](const std::string& k) { return g.Run(k); });
  g.Release("done");
  q.Want(1h, {"done", "slow"});
  ASSERT_TRUE(Eventually([&] { return g.Ran("done") == 1 && g.Running() == 1; }));
  q.Forget();  // "slow" is running: its result is from the old generation
  g.Release("slow");
  ASSERT_TRUE(Eventually([&] { return q.Busy() == 0; }));
  q.Want(1h, {"done", "slow"});
  ASSERT_TRUE(Eventually([&] { return g.Ran("done") == 2 && g.Ran("slow") == 2 && q.Busy() == 0; }));
  // Recorded in this generation: not due again.
  q.Want(1h, {"done", "slow"});
  EXPECT_EQ(q.Waiting(), 0u);
}

// Now after Forget waits for a test of this generation, not for the one still running from
// before; that new test starts only when the old one has ended, so the key is never tested
// twice at once, though a worker is free.
TEST(Queue, NowAfterForgetDoesNotWaitForATestFromBefore) {
  // The counts of each key's runs, so that the second run of "k" can be told from the first.
  std::mutex mu;
  std::condition_variable cv;
  int runs = 0, inside = 0, most = 0;
  bool firstGo = false, secondGo = false;
  Queue<std::string> q(2, [&](const std::string&) {
    std::unique_lock lock(mu);
    int mine = ++runs;
    most = std::max(most, ++inside);
    cv.notify_all();
    cv.wait(lock, [&] { return mine == 1 ? firstGo : secondGo; });
    inside--;
    return true;
  });
  q.Want(1h, {"k"});
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return runs == 1; }));
  }
  q.Forget();  // a reload: the running test measures a node the core no longer has
  std::atomic<bool> back{false};
  std::thread waiter([&] {
    q.Now(Context::Background(), {"k"});
    back = true;
  });
  // The new test waits in the queue while the old one runs.
  EXPECT_TRUE(Eventually([&] { return q.Waiting() == 1; }, 5s)) << "the key's new test did not wait for the old one";
  {
    std::unique_lock lock(mu);
    EXPECT_EQ(runs, 1) << "the key ran twice at once";
    firstGo = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(lock, 5s, [&] { return runs == 2; })) << "Now joined the test from before Forget";
  }
  // The old test ending does not answer the caller; the new one does.
  EXPECT_FALSE(back);
  {
    std::lock_guard lock(mu);
    secondGo = true;
    cv.notify_all();
  }
  waiter.join();
  EXPECT_TRUE(back);
  ASSERT_TRUE(Eventually([&] { return q.Busy() == 0; }));
  EXPECT_EQ(most, 1) << "the key ran twice at once";
  // Recorded in this generation: not due again.
  q.Want(1h, {"k"});
  EXPECT_EQ(q.Waiting(), 0u);
}

TEST(Queue, LimitBoundsWorkersAndIdleRunsOnceAfterTheLast) {
  Gate g;
  std::atomic<int> idles{0};
  std::atomic<size_t> ranAtIdle{0};
  Queue<std::string> q(8, [&](const std::string& k) { return g.Run(k); });
  q.SetIdle([&] {
    ranAtIdle = g.Total();
    idles++;
  });
  std::vector<std::string> keys;
  for (int i = 0; i < 20; i++) keys.push_back("k" + std::to_string(i));
  q.Want(1h, keys);
  ASSERT_TRUE(Eventually([&] { return g.Running() == 8; }));
  EXPECT_EQ(q.Busy(), 8);
  g.ReleaseAll();
  ASSERT_TRUE(Eventually([&] { return idles.load() == 1; }));
  EXPECT_EQ(g.most, 8);
  EXPECT_EQ(ranAtIdle.load(), 20u);
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(idles.load(), 1);
}

TEST(Queue, CloseWaitsForRunningTestsAndDropsTheRest) {
  Gate g;
  auto q = std::make_unique<Queue<std::string>>(1, [&](const std::string& k) { return g.Run(k); });
  q->Want(1h, {"a", "b"});
  ASSERT_TRUE(Eventually([&] { return g.Running() == 1; }));
  std::thread closer([&] { q.reset(); });
  std::this_thread::sleep_for(20ms);
  g.Release("a");
  closer.join();
  EXPECT_EQ(g.Ran("b"), 0);
}

}  // namespace
}  // namespace zorel::speed
