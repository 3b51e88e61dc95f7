// Busy keys form a set: most operations only mark theirs, so a second run beside one that
// holds the key still runs; the few whose overlap would lose what the other wrote refuse.
#include <functional>

#include "app/operations.h"
#include "app/provider_ops.h"
#include "fixture.h"

namespace zorel::app {
namespace {

TEST_F(NodeFixture, ASecondRunBesideTheKeyHolderStillRuns) {
  app_->refresh();
  struct Case {
    const char* name;
    std::string key;
    std::function<Status()> run;
    std::function<void()> check;
  };
  // Each key must be the one its operation marks itself: with any other string, the key taken in
  // the loop would still be pending at the loop's last check and the case would fail.
  const Case cases[] = {
      {"node pick", "node:default", [&] { return selectNode(*app_, "default", Node("US Seattle")); },
       [&] {
         // Success alone would not show that the pick was written, so the stored policy is read
         // back.
         auto s = app_->settings().Get();
         const auto* g = s.Routing.group("default");
         ASSERT_NE(g, nullptr);
         EXPECT_EQ(g->Policy.Mode, "fixed");
         EXPECT_EQ(g->Policy.Fixed, Node("US Seattle")) << "the second pick is kept, not lost";
       }},
      {"group test", "test:default", [&] { return tests_->testRoute(Context::Background(), "default"); }, [] {}},
      {"renew all", "providers", [&] { return updateAll(*app_, Context::Background()); }, [] {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto held = BusyKey::Take(*app_, c.key);
    ASSERT_TRUE(held);
    Status st = c.run();
    EXPECT_TRUE(st) << st.error().message();
    c.check();
    // The holder is still in scope here, yet the key is gone: the run's own end removed it, since
    // a set keeps no count of holders.
    EXPECT_FALSE(app_->pendingHas(c.key)) << "the first of the two to end clears the key";
  }
}

TEST_F(NodeFixture, AnAddBesideAnotherAddIsRefused) {
  testing::WriteFile(tmp_ / "more.yaml", "proxies:\n  - {name: \"n9\", type: socks5, server: 127.0.0.1, port: 9}\n");
  size_t before = app_->providers().List().size();
  {
    // The inner scope bounds the hold: the key is released at the closing brace, so the same call
    // can succeed right after it.
    auto held = BusyKey::Take(*app_, "add");
    ASSERT_TRUE(held);
    auto st = addFileAs(*app_, tmp_ / "more.yaml", "More");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "This is already under way; wait for it to finish");
    EXPECT_EQ(app_->providers().List().size(), before);
  }
  EXPECT_TRUE(addFileAs(*app_, tmp_ / "more.yaml", "More"));
  EXPECT_EQ(app_->providers().List().size(), before + 1);
}

}  // namespace
}  // namespace zorel::app
