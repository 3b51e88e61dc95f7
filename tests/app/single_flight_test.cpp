#include "app/single_flight.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace zorel::app {
namespace {

TEST(SingleFlight, OneTokenAtATimeFreedWhereverItGoes) {
  SingleFlight f;
  auto t = f.Take();
  ASSERT_TRUE(t);
  EXPECT_FALSE(f.Take()) << "a second run while the first is out";
  // The task that held it ends on another thread.
  std::thread([t = std::move(t)]() mutable { t.reset(); }).join();
  EXPECT_FALSE(f.Busy());

  // A task dropped without running (the application is quitting) frees it as well.
  {
    std::function<void()> task = [t = f.Take()] {};
    EXPECT_TRUE(f.Busy());
  }
  EXPECT_FALSE(f.Busy());
  EXPECT_TRUE(f.Take());

  // A token that outlives its owner frees nothing that is gone.
  SingleFlight::Token late;
  {
    SingleFlight g;
    late = g.Take();
  }
  late.reset();
}

}  // namespace
}  // namespace zorel::app
