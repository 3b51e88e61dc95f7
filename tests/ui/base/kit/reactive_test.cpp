#include "ui/base/kit/reactive.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zorel::ui::kit {
namespace {

TEST(Reactive, EffectRunsNowAndOncePerFlushAfterTrackedReads) {
  Scope scope;
  WithScope owner(&scope);
  Signal<int> a(1), b(10);
  std::vector<int> seen;
  Effect* e = MakeEffect([&] { seen.push_back(a.Get() + b.Peek()); });
  EXPECT_EQ(seen, (std::vector<int>{11}));
  // Three changes before the loop turns: one run.
  a.Set(2);
  a.Set(3);
  a.Set(4);
  EXPECT_EQ(Scheduled(), 1u);
  EXPECT_EQ(Flush(), 1);
  EXPECT_EQ(seen, (std::vector<int>{11, 14}));
  // Peek does not subscribe; an equal Set notifies nothing.
  b.Set(20);
  a.Set(4);
  EXPECT_EQ(Flush(), 0);
  EXPECT_EQ(e->runs(), 2);
}

TEST(Reactive, MemoIsLazyCachedAndAnEqualResultStopsThere) {
  Scope scope;
  WithScope owner(&scope);
  Signal<int> n(3);
  Memo<bool>* odd = MakeMemo<bool>([&] { return n.Get() % 2 == 1; });
  EXPECT_EQ(odd->computes(), 0);  // lazy
  int runs = 0;
  MakeEffect([&] {
    (void)odd->Get();
    ++runs;
  });
  EXPECT_EQ(odd->computes(), 1);
  EXPECT_EQ(odd->Get(), true);
  EXPECT_EQ(odd->computes(), 1);  // cached
  n.Set(5);                       // still odd
  Flush();
  EXPECT_EQ(odd->computes(), 2);
  EXPECT_EQ(runs, 1);
  n.Set(6);
  Flush();
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(odd->Peek());
}

TEST(Reactive, EffectsFollowOnlyWhatTheirLastRunRead) {
  Scope scope;
  WithScope owner(&scope);
  Signal<bool> which(true);
  Signal<int> left(0), right(0);
  int runs = 0;
  MakeEffect([&] {
    ++runs;
    (void)(which.Get() ? left.Get() : right.Get());
  });
  right.Set(1);
  Flush();
  EXPECT_EQ(runs, 1);
  which.Set(false);
  Flush();
  EXPECT_EQ(runs, 2);
  left.Set(1);
  Flush();
  EXPECT_EQ(runs, 2);
  right.Set(2);
  Flush();
  EXPECT_EQ(runs, 3);
}

struct Snap {
  std::vector<std::string> routes;
  long traffic = 0;
};

TEST(Reactive, StoreSelectionsRerunOnlyForTheirPart) {
  Scope scope;
  WithScope owner(&scope);
  Store<Snap> store;
  auto* routes = store.Select([](const Snap& s) { return s.routes; });
  int routeRuns = 0, trafficRuns = 0;
  MakeEffect([&] {
    (void)routes->Get();
    ++routeRuns;
  });
  auto* traffic = store.Select([](const Snap& s) { return s.traffic; });
  MakeEffect([&] {
    (void)traffic->Get();
    ++trafficRuns;
  });
  store.Update([](Snap& s) { s.traffic = 5; });
  Flush();
  EXPECT_EQ(routeRuns, 1);
  EXPECT_EQ(trafficRuns, 2);
  store.Update([](Snap& s) { s.routes = {"default"}; });
  Flush();
  EXPECT_EQ(routeRuns, 2);
  EXPECT_EQ(trafficRuns, 2);
}

TEST(Reactive, ScopeEndsWhatItOwnsAndEffectsEndTheirChildrenOnRerun) {
  Signal<int> outer(0), inner(0);
  int innerRuns = 0, cleanups = 0;
  {
    Scope scope;
    WithScope owner(&scope);
    MakeEffect([&] {
      (void)outer.Get();
      Scope::current()->onDispose([&] { ++cleanups; });
      MakeEffect([&] {
        (void)inner.Get();
        ++innerRuns;
      });
    });
    EXPECT_EQ(innerRuns, 1);
    outer.Set(1);  // the first inner effect ends, a second is made
    Flush();
    EXPECT_EQ(cleanups, 1);
    EXPECT_EQ(innerRuns, 2);
    inner.Set(1);  // only the live inner effect runs
    Flush();
    EXPECT_EQ(innerRuns, 3);
    EXPECT_EQ(inner.readers(), 1u);
  }
  EXPECT_EQ(cleanups, 2);
  EXPECT_EQ(outer.readers(), 0u);
  EXPECT_EQ(inner.readers(), 0u);
  inner.Set(2);
  EXPECT_EQ(Scheduled(), 0u);
}

TEST(Reactive, AnEffectEndedBeforeTheFlushDoesNotRun) {
  Signal<int> s(0);
  int runs = 0;
  auto scope = std::make_unique<Scope>();
  MakeEffectIn(scope.get(), [&] {
    (void)s.Get();
    ++runs;
  });
  s.Set(1);
  EXPECT_EQ(Scheduled(), 1u);
  scope.reset();
  EXPECT_EQ(Flush(), 0);
  EXPECT_EQ(runs, 1);
}

TEST(Reactive, ChangesMadeByEffectsRunInTheSameFlush) {
  Scope scope;
  WithScope owner(&scope);
  Signal<int> a(0), b(0);
  std::vector<int> seen;
  MakeEffect([&] { b.Set(a.Get() * 2); });
  MakeEffect([&] { seen.push_back(b.Get()); });
  a.Set(4);
  Flush();
  EXPECT_EQ(seen, (std::vector<int>{0, 8}));
}

TEST(Reactive, FlushHookIsAskedOncePerTurn) {
  int asked = 0;
  SetFlushHook([&] { ++asked; });
  {
    Scope scope;
    WithScope owner(&scope);
    Signal<int> a(0), b(0);
    MakeEffect([&] { (void)a.Get(); });
    MakeEffect([&] { (void)b.Get(); });
    a.Set(1);
    b.Set(1);
    EXPECT_EQ(asked, 1);
    Flush();
    a.Set(2);
    EXPECT_EQ(asked, 2);
    Flush();
  }
  SetFlushHook(nullptr);
}

// What a computation reads is recorded per thread: a worker that reads a value of its own
// while an effect runs here adds nothing to the effect's inputs, and nothing it makes is owned
// by this thread's scope.
TEST(Reactive, AReadOnAnotherThreadIsNotTakenForTheRunningComputationsInput) {
  Scope scope;
  WithScope owner(&scope);
  Signal<int> mine(1);
  size_t theirReaders = 99;
  Scope* theirScope = &scope;
  Effect* e = MakeEffect([&] {
    (void)mine.Get();
    std::thread([&] {
      Signal<int> theirs(2);
      (void)theirs.Get();
      theirReaders = theirs.readers();
      theirScope = Scope::current();
    }).join();
  });
  EXPECT_EQ(theirReaders, 0u);
  EXPECT_EQ(theirScope, nullptr);
  EXPECT_EQ(e->inputs(), 1u);
  EXPECT_EQ(mine.readers(), 1u);
}

#if ZOREL_KIT_THREAD_CHECK
// In the checking builds a value used on a thread other than its own ends the program, with a
// message that says what happened, rather than corrupting the GUI thread's lists unseen.
TEST(ReactiveDeathTest, AValueUsedOffItsThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Scope scope;
  WithScope owner(&scope);
  Signal<int> s(1);
  Memo<int>* twice = MakeMemo<int>([&] { return s.Get() * 2; });
  Store<std::string> store(std::string("a"));
  struct {
    const char* what;
    std::function<void()> use;
  } cases[] = {
      {"read", [&] { (void)s.Get(); }},
      {"read", [&] { (void)s.Peek(); }},
      {"written", [&] { s.Set(2); }},
      {"read", [&] { (void)twice->Get(); }},
      {"read", [&] { (void)store.Get(); }},
      {"written", [&] { store.Set("b"); }},
  };
  for (const auto& c : cases)
    EXPECT_DEATH(std::thread(c.use).join(), std::string("reactive value was ") + c.what + " on a thread other than");
  // On its own thread each is fine.
  for (const auto& c : cases) c.use();
  EXPECT_EQ(twice->Get(), 4);
}
#endif

}  // namespace
}  // namespace zorel::ui::kit
