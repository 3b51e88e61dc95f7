/*
 * Checks how a Context ends, by Cancel or by its deadline, and how that end passes from parent to
 * child but not to an unrelated context.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zorel {
namespace {

TEST(Context, CancelReachesChildrenNotParents) {
  Context root = Context::WithCancel(Context::Background());
  Context child = Context::WithCancel(root);
  Context other = Context::WithCancel(Context::Background());
  std::atomic<int> calls = 0;
  child.OnCancel([&] { calls++; });
  EXPECT_FALSE(child.Done());
  root.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(child.Err().error().Is("canceled"));
  EXPECT_EQ(child.Err().error().message(), "context canceled");
  EXPECT_FALSE(other.Done());
  // a child of a cancelled parent starts cancelled
  EXPECT_TRUE(Context::WithCancel(root).Done());
  child.OnCancel([&] { calls++; });  // runs at once
  EXPECT_EQ(calls, 2);
}

TEST(Context, DeadlinesAndWaits) {
  Context c = Context::WithTimeout(Context::Background(), 50ms);
  EXPECT_FALSE(c.Done());
  // The 50ms deadline ends this wait long before its own 10s; true means the context ended, false
  // that the wait ran out first.
  EXPECT_TRUE(c.WaitFor(10s));
  EXPECT_EQ(c.Err().error().message(), "context deadline exceeded");
  // a child never outlives its parent's deadline
  Context tight = Context::WithTimeout(Context::Background(), 20ms);
  Context loose = Context::WithTimeout(tight, 1h);
  // The hour asked for is cut to what is left of the parent's 20ms.
  EXPECT_LE(*loose.Deadline(), *tight.Deadline());
  Context live = Context::WithCancel(Context::Background());
  EXPECT_FALSE(live.WaitFor(10ms));
  std::thread t([&] { live.Cancel(); });
  // Holds whether Cancel runs before or during the wait.
  EXPECT_TRUE(live.WaitFor(10s));
  t.join();
}

}  // namespace
}  // namespace zorel
