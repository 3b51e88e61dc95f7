// Served provider configurations whose sub-rules fan out into each other, lead back to
// themselves, or whose logic rules hold a great many conditions: added and routed by (or
// refused) through the whole path to the stand-in core, without unbounded work on the way.
#include <gtest/gtest.h>
#include <httplib.h>

#include "app/app.h"
#include "app/imported_routing.h"
#include "app/provider_ops.h"
#include "base/files.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// Shared start of the three configurations. Other is a second group beside Proxy, so a rule deep
// in the sub-rules can have a target of its own to look for.
const std::string kHead = R"(proxies:
  - {name: A, type: socks5, server: 127.0.0.1, port: 1}
proxy-groups:
  - {name: Proxy, type: select, proxies: [A]}
  - {name: Other, type: select, proxies: [A, DIRECT]}
)";

// Eight layers of sub-rules, each listing the next one forty times.
std::string FanOut() {
  std::string y = kHead + "sub-rules:\n";
  // Layers s0 to s6 each name the next one 40 times, so the text has only 280 such lines but 40^7,
  // about 164 billion, paths down to s7. Code that follows every path would not finish; each
  // sub-rule has to be handled once.
  for (int i = 0; i < 7; i++) {
    y += "  s" + std::to_string(i) + ":\n";
    for (int k = 0; k < 40; k++) y += "    - SUB-RULE,(DST-PORT," + std::to_string(1000 + k) + "),s" + std::to_string(i + 1) + "\n";
  }
  // The last layer is the only place where deep.example appears and the only one whose rules point
  // to Other, so the test can tell whether it was reached.
  y += "  s7:\n    - DOMAIN-SUFFIX,deep.example,Other\n    - MATCH,Proxy\n";
  return y + "rules:\n  - SUB-RULE,(NETWORK,tcp),s0\n  - MATCH,Proxy\n";
}

// Every one of the 40 lines leads back to the same sub-rule, so following them without remembering
// what was already entered would never end.
std::string SelfLoop() {
  std::string y = kHead + "sub-rules:\n  self:\n";
  for (int k = 0; k < 40; k++) y += "    - SUB-RULE,(DST-PORT," + std::to_string(1000 + k) + "),self\n";
  return y + "    - MATCH,Proxy\nrules:\n  - SUB-RULE,(NETWORK,tcp),self\n  - MATCH,Proxy\n";
}

std::string ManyConditions() {
  std::string p = "AND,(";
  // The first condition takes no comma before it. The modulo keeps ports valid: i = 59999 gives
  // port 60000 and i = 60000 starts again at 1. The 100000 conditions are ten times the limit
  // named in the expected message.
  for (int i = 0; i < 100000; i++) p += (i ? ",(" : "(") + std::string("DST-PORT,") + std::to_string(1 + i % 60000) + ")";
  return kHead + "rules:\n  - '" + p + "),Other'\n  - MATCH,Proxy\n";
}

TEST(ImportedCostWithCore, FanningSubRulesRouteAndLoopsOrHugeLogicRulesAreRefused) {
  i18n::Set("en");
  // Declared before the server because its handlers capture these strings by reference; they are
  // destroyed after it.
  const std::string fan = FanOut(), loop = SelfLoop(), many = ManyConditions();
  testing::LocalServer site([&](httplib::Server& srv) {
    srv.Get("/fan", [&](const httplib::Request&, httplib::Response& res) { res.set_content(fan, "text/yaml"); });
    srv.Get("/loop", [&](const httplib::Request&, httplib::Response& res) { res.set_content(loop, "text/yaml"); });
    srv.Get("/many", [&](const httplib::Request&, httplib::Response& res) { res.set_content(many, "text/yaml"); });
  });
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  testing::WriteFile(tmp / "data/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","devNetOff":true})", *port));
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  // Brings the core up before any provider is added, so the refusals below can be checked against
  // a running core.
  ASSERT_TRUE(app->applyConfig());

  // The fan-out is taken and routes: its groups are the routes, its sub-rules reach the core.
  auto added = addProvider(*app, Context::Background(), site.URL("/fan"));
  ASSERT_TRUE(added) << added.error().message();
  auto st = setImportedRouting(*app, added->ID);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(app->settings().Get().ImportedRouting, added->ID);
  // Reads the file the core is given, since the stored setting alone would not show that the
  // sub-rules were carried over.
  std::string config = ReadFile(tmp / "data/core/config.yaml").value_or("");
  EXPECT_NE(config.find("sub-rules:"), std::string::npos);
  EXPECT_NE(config.find("deep.example"), std::string::npos);
  bool other = false;
  for (const auto& r : *app->routes()) other = other || r.Name == "Other";
  EXPECT_TRUE(other) << "the target eight sub-rules down is a route";
  // Clears the choice, so each refused case starts from an empty ImportedRouting and must leave it
  // empty.
  ASSERT_TRUE(setImportedRouting(*app, ""));

  struct Case {
    const char* path;
    std::string want;
  };
  for (const Case& c : {Case{"/loop", "The sub-rule self leads back to itself"},
                        Case{"/many", "has too many conditions; at most 10000"}}) {
    SCOPED_TRACE(c.path);
    std::string settingsBefore = ReadFile(tmp / "data/settings.json").value_or("");
    auto p = addProvider(*app, Context::Background(), site.URL(c.path));
    // The refusal may come while adding the provider or while routing by it. Either error ends up
    // in the same Status, so the test does not depend on which step notices.
    Status routed = p ? setImportedRouting(*app, p->ID) : Status(Fail(p.error()));
    ASSERT_FALSE(routed);
    EXPECT_NE(routed.error().message().find(c.want), std::string::npos) << routed.error().message();
    EXPECT_EQ(app->settings().Get().ImportedRouting, "");
    // A refused configuration must not take down the core that is already serving.
    EXPECT_EQ(app->core().Status().state, "running");
  }
  app->shutdown();
}

}  // namespace
}  // namespace zorel::app
