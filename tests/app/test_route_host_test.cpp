// The agents' test_route through the controller's host: the test runs under the call's own
// context (the tests keep their 60-s limit), and only the checks of the names that failed after
// it are held to 6 s, counted from the end of the test.
#include <gtest/gtest.h>

#include <mutex>

#include "app/app.h"
#include "app/operations.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace test_route_host_test {

using namespace std::chrono_literals;

// Node tests that only note the limits they were handed.
class LimitsSeen : public Tests {
 public:
  Status testRoute(const Context& ctx, const std::string& routeID) override {
    std::lock_guard lock(mu);
    testRoutes.push_back(routeID);
    testLimit = ctx.Deadline();
    testEnded = std::chrono::steady_clock::now();
    return Ok();
  }
  void checkFailedNames(const Context& ctx, const std::string& routeID, const Snapshot&) override {
    std::lock_guard lock(mu);
    checkedRoutes.push_back(routeID);
    checkLimit = ctx.Deadline();
  }
  std::mutex mu;
  std::vector<std::string> testRoutes, checkedRoutes;
  std::optional<SteadyTime> testLimit, checkLimit;
  SteadyTime testEnded{};
};

TEST(TestRouteHost, TheTestKeepsTheCallsLimitAndOnlyTheNameChecksHaveSixSeconds) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv lang{"ZOREL_LANG", std::nullopt};
  i18n::Set("en");
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto tests = std::make_shared<LimitsSeen>();
  Services svc;
  svc.tests = tests;
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .services = std::move(svc)});
  ASSERT_TRUE(a) << a.error().message();
  mcp::OpsHost host = opsHost(**a);
  ASSERT_TRUE(host.testRoute);

  struct Case {
    const char* name;
    std::optional<Duration> callLimit;  // none: a call without a deadline
  };
  for (const Case& c : {Case{"no limit", std::nullopt}, Case{"the engine's minute", 60s}, Case{"a short call", 2s}}) {
    SCOPED_TRACE(c.name);
    Context call = c.callLimit ? Context::WithTimeout(Context::Background(), *c.callLimit) : Context::Background();
    (void)host.testRoute(call, "default");
    SteadyTime after = std::chrono::steady_clock::now();
    std::lock_guard lock(tests->mu);
    EXPECT_EQ(tests->testRoutes.back(), "default");
    EXPECT_EQ(tests->checkedRoutes.back(), "default");
    // The test runs under the call's context as it is: no 6-s limit of its own.
    EXPECT_EQ(tests->testLimit, call.Deadline());
    // The checks get 6 s from the end of the test, or less when the call ends sooner.
    ASSERT_TRUE(tests->checkLimit);
    SteadyTime six = tests->testEnded + 6s;
    if (call.Deadline() && *call.Deadline() < six) {
      EXPECT_EQ(*tests->checkLimit, *call.Deadline());
    } else {
      EXPECT_GE(*tests->checkLimit, six);
      EXPECT_LE(*tests->checkLimit, after + 6s);
    }
  }
  (*a)->shutdown();
}

}  // namespace test_route_host_test
}  // namespace zorel::app
