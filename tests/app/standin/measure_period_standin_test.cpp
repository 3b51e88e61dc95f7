// The main loop keeps the nodes' measured results fresh through its refresh: each time the
// providers' nodes are due by their age and read, whether their answer changed or not.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/services.h"
#include "base/format.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

struct CountedTests : Tests {
  void keepMeasured() override { kept++; }
  std::atomic<int> kept{0};
};

TEST(RefreshLoop, MeasuredResultsAreKeptOnTheProvidersPeriodWithNothingElseMoving) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  testing::ScopedEnv container{"ZOREL_CONTAINER", std::nullopt};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  testing::WriteFile(tmp / "data/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
  std::string yaml = "proxies:\n";
  for (int i = 0; i < 20; i++)
    yaml += Sprintf("  - {name: n%02d, type: socks5, server: 127.0.0.1, port: %d}\n", i, 20000 + i);
  testing::WriteFile(tmp / "nodes.yaml", yaml);
  const Duration every = 50ms, nodesEvery = 300ms;
  auto tests = std::make_shared<CountedTests>();
  AppDeps deps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"};
  deps.services.tests = tests;
  deps.refreshEvery = every;
  deps.nodesEvery = nodesEvery;
  auto a = App::newApp(std::move(deps));
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  ASSERT_TRUE(app->providers().AddFile(Context::Background(), tmp / "nodes.yaml"));
  app->startHeadless();
  ASSERT_TRUE(testing::Eventually([&] { return app->proxiesNow()->size() > 20u; }, 60s));
  // The start's own reads settle first; then nothing at the core moves.
  std::this_thread::sleep_for(1s);
  int before = tests->kept.load();
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  int made = tests->kept.load() - before;
  auto took = std::chrono::steady_clock::now() - started;
  int periods = static_cast<int>(took / nodesEvery), refreshes = static_cast<int>(took / every);
  // Once a period, not at every refresh: half the periods is the least a busy machine leaves.
  EXPECT_GE(made, periods / 2) << made << " in " << periods << " periods";
  EXPECT_LT(made, refreshes / 2) << made << " in " << refreshes << " refreshes";
  app->shutdown();
}

}  // namespace
}  // namespace zorel::app
