// Building the controller: the TUN copy's path and a container's first start.
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/files.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "tun/tun.h"

namespace zorel::app {
namespace construction_test {
namespace {

struct Built {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  std::unique_ptr<App> app;
  void Make() {
    auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app = std::move(*a);
  }
  ~Built() {
    if (app) app->shutdown();
  }
};

// An ordinary user's TUN copy of the core sits in the data folder's root-owned "bin/tun";
// root runs the core itself, which needs no capabilities.
TEST(Construction, TheTunCopyFollowsTheEffectiveUser) {
  struct Case {
    uid_t euid;
    bool self;
  } cases[] = {{0, true}, {1000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.euid);
    tun::hooks().euid = [uid = c.euid] { return uid; };
    Built b;
    b.Make();
    tun::resetHooks();
    ASSERT_TRUE(b.app);
    EXPECT_EQ(b.app->coreBin(), b.tmp / "no-core");
    EXPECT_EQ(b.app->tunBin(), c.self ? b.tmp / "no-core" : b.tmp / "data/bin/tun/no-core");
  }
}

// A container's first start seeds the settings (the LAN allowed, no process lookup); a start
// that finds settings.json leaves them as stored.
TEST(Construction, AContainerSeedsTheSettingsOnItsFirstStartOnly) {
  testing::ScopedEnv container{"ZOREL_CONTAINER", "1"};
  for (bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "first start" : "settings.json there");
    Built b;
    if (!fresh) testing::WriteFile(b.tmp / "data/settings.json", R"({"language":"en","allowLan":false})");
    b.Make();
    ASSERT_TRUE(b.app);
    auto s = b.app->settings().Get();
    EXPECT_EQ(s.AllowLan, fresh);
    EXPECT_EQ(s.FindProcess == "off", fresh) << s.FindProcess;
  }
  i18n::Set("zh");
}

}  // namespace
}  // namespace construction_test
}  // namespace zorel::app
