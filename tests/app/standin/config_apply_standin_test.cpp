// Applying the configuration after a provider was added, against the stand-in core: the apply
// reads the core's groups and refreshes the whole state like any other.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "app/provider_ops.h"
#include "base/format.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

TEST(ApplyAfterAdding, TheStateHasTheCoresGroupsWithTheNewNodesAtOnce) {
  i18n::Set("en");
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  zorel::testing::WriteFile(tmp / "data/settings.json",
                            Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  struct Down {
    std::unique_ptr<App>& app;
    ~Down() {
      if (app) app->shutdown();
    }
  } down{app};
  zorel::testing::WriteFile(tmp / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
  ASSERT_TRUE(app->providers().AddFile(Context::Background(), tmp / "nodes.yaml"));
  auto st = app->applyConfig();
  ASSERT_TRUE(st) << st.error().message();
  ASSERT_EQ(app->core().Status().state, "running");

  zorel::testing::WriteFile(tmp / "more.yaml", "proxies:\n  - {name: m1, type: socks5, server: 127.0.0.1, port: 3}\n");
  ASSERT_TRUE(addFileAs(*app, tmp / "more.yaml", "More"));
  std::string id;
  for (const auto& p : app->providers().List())
    if (p.Name == "More") id = p.ID;
  ASSERT_FALSE(id.empty());
  std::string m1 = config::CoreNodeName("m1", id);
  std::string group;
  for (const auto& r : *app->routes())
    if (r.ID == "default") group = routes::Group(r);
  // No refresh of the test's own: the apply's gave the state the groups that gained m1.
  auto state = app->proxiesNow();
  ASSERT_TRUE(state->count(group)) << group;
  const auto& all = state->at(group).all;
  EXPECT_NE(std::find(all.begin(), all.end(), m1), all.end());
  EXPECT_TRUE(state->count(m1));
}

}  // namespace
}  // namespace zorel::app
