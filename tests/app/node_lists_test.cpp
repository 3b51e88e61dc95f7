// The nodes the core's route groups are given: every visible node of the enabled providers, the
// ranges of scoped groups and the backup orders.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/app.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

struct ListsApp {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  std::unique_ptr<App> app;
  std::string on, off;  // the enabled and the disabled provider
  ListsApp() {
    i18n::Set("en");
    zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
    zorel::testing::WriteFile(tmp / "a.txt",
                              "trojan://p@192.0.2.1:443#Tokyo\ntrojan://p@192.0.2.2:443#Seattle\n"
                              "trojan://p@192.0.2.3:443#Node%207\n");
    zorel::testing::WriteFile(tmp / "b.txt", "trojan://p@192.0.2.4:443#Osaka\n");
    auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
    EXPECT_TRUE(a) << a.error().message();
    if (!a) return;
    app = std::move(*a);
    auto pa = app->providers().AddFile(Context::Background(), tmp / "a.txt");
    auto pb = app->providers().AddFile(Context::Background(), tmp / "b.txt");
    EXPECT_TRUE(pa && pb);
    if (!pa || !pb) return;
    on = pa->ID;
    off = pb->ID;
    EXPECT_TRUE(app->providers().SetEnabled(off, false).ok());
    EXPECT_TRUE(app->providers().Hide(on, "Seattle", true).ok());
  }
  ~ListsApp() {
    if (app) app->shutdown();
  }
  std::string coreName(const std::string& node, const std::string& provider) const {
    return config::CoreNodeName(node, provider);
  }
};

routes::Route Group(std::string id, routes::Policy p, bool direct = false) {
  routes::Route r;
  r.ID = std::move(id);
  r.Name = r.ID;
  r.Direct = direct;
  r.Policy = std::move(p);
  return r;
}

TEST(NodeLists, OnlyVisibleNodesOfEnabledProvidersInRangesAndOrders) {
  ListsApp w;
  ASSERT_TRUE(w.app && !w.on.empty());
  std::string tokyo = w.coreName("Tokyo", w.on), seven = w.coreName("Node 7", w.on);
  std::vector<std::string> all = {tokyo, seven};
  std::sort(all.begin(), all.end());
  EXPECT_EQ(w.app->fileNodes(), all) << "no hidden node, none of a disabled provider";

  routes::Policy order;
  order.Mode = "order";
  order.Order = {w.coreName("Osaka", w.off), tokyo, "gone"};
  routes::Policy emptyOrder;
  emptyOrder.Mode = "order";
  routes::Policy japan;
  japan.Regions = {"JP"};
  routes::Policy exceptNone;
  exceptNone.ExceptProviders = true;
  auto [ranges, orders] = w.app->nodeLists({Group("backup", order), Group("empty", emptyOrder), Group("jp", japan),
                                            Group("except", exceptNone), Group("direct", japan, true)});
  EXPECT_EQ(orders["backup"], (std::vector<std::string>{tokyo})) << "entries no enabled provider supplies are dropped";
  ASSERT_TRUE(orders.count("empty"));
  EXPECT_TRUE(orders["empty"].empty());
  EXPECT_EQ(ranges["jp"], (std::vector<std::string>{tokyo})) << "a node with no guessed place is outside a region";
  EXPECT_FALSE(ranges.count("except")) << "only ExceptProviders is no scope";
  EXPECT_FALSE(ranges.count("direct")) << "a direct group chooses no node";
  EXPECT_FALSE(ranges.count("backup"));
}

}  // namespace
}  // namespace zorel::app
