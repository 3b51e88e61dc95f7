// Rule sets end to end: a list served on loopback is imported into a route group, reaches the
// built configuration as a rule provider that the stand-in core checks and loads, and decides
// where traffic through the core's mixed port goes; updating it reloads the provider.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "app/app.h"
#include "app/operations.h"
#include "app/rulesets.h"
#include "base/files.h"
#include "base/format.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "ruleset/store.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

class RuleSetsWithCore : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    mixed_ = *port;
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","devNetOff":true})", mixed_));
    auto a = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    auto st = app_->applyConfig();
    ASSERT_TRUE(st) << st.error().message();
  }
  void TearDown() override {
    if (app_) app_->shutdown();
    app_.reset();
  }
  std::string Config() {
    auto r = ReadFile(tmp_ / "data/core/config.yaml");
    return r ? *r : "";
  }
  // A GET through the core's mixed port to the loopback site; its status, 0 when refused.
  int ThroughCore() {
    httplib::Client c("127.0.0.1", site_.port());
    c.set_proxy("127.0.0.1", mixed_);
    c.set_connection_timeout(3);
    c.set_read_timeout(3);
    auto r = c.Get("/hello");
    return r ? r->status : 0;
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::unique_ptr<App> app_;
  int mixed_ = 0;
  testing::LocalServer site_{[](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& r) { r.set_content("hi", "text/plain"); });
  }};
  std::string list_;
  testing::LocalServer lists_{[this](httplib::Server& s) {
    s.Get("/block.yaml", [this](const httplib::Request&, httplib::Response& r) { r.set_content(list_, "text/yaml"); });
  }};
};

TEST_F(RuleSetsWithCore, ImportedListRoutesTrafficAndUpdates) {
  ASSERT_EQ(ThroughCore(), 200);
  list_ = Sprintf("payload:\n  - DST-PORT,%d\n  - DOMAIN-SUFFIX,blocked.example\n", site_.port());
  provider::CurlClient http;
  auto c = ruleset::Fetch(Context::Background(), http, lists_.URL("/block.yaml"));
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->Set.Behavior, "classical");

  auto id = importRuleSet(*app_, *c, "reject");
  ASSERT_TRUE(id) << id.error().message();
  EXPECT_EQ(*id, "s1");
  std::string config = Config();
  EXPECT_NE(config.find("rule-providers"), std::string::npos) << config;
  EXPECT_NE(config.find("rs-s1"), std::string::npos);
  EXPECT_NE(config.find("RULE-SET,rs-s1"), std::string::npos);
  // The core's own check accepts the configuration, and it serves the provider.
  RunOptions run;
  run.argv = {testing::BuiltProgram("tools/standin-core/mihomo-standin"), "-t", "-d", tmp_ / "data/core", "-f",
              tmp_ / "data/core/config.yaml"};
  run.env = {"SAFE_PATHS=" + (tmp_ / "data/rulesets") + ":" + (tmp_ / "data/providers")};
  auto check = RunProcess(run);
  ASSERT_TRUE(check);
  EXPECT_EQ(check->exitCode, 0) << check->out << check->err;
  std::map<std::string, mihomo::RuleProvider> providers;
  ASSERT_TRUE(app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& cl) -> Status {
    auto r = cl.RuleProviders(ctx);
    if (!r) return Fail(r.error());
    providers = *r;
    return Ok();
  }));
  ASSERT_TRUE(providers.contains("rs-s1"));
  EXPECT_EQ(providers["rs-s1"].behavior, "Classical");  // as the core names it
  EXPECT_EQ(providers["rs-s1"].ruleCount, 2);
  EXPECT_NE(ThroughCore(), 200);  // the set sends it to the blocking group

  // The snapshot's view and the matcher behind it.
  Json views = ruleSetViews(*app_, app_->settings().Get());
  ASSERT_TRUE(views.contains("s1"));
  EXPECT_EQ(views["s1"]["count"], 2);
  EXPECT_EQ(views["s1"]["preview"][0]["Kind"], "suffix");

  // Asked where a host of the set would go, the agents' explain answers by the set, as the
  // core decided above; a host outside it falls through to the data and the default route.
  auto e = explain(*app_, "https://www.blocked.example/x");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_EQ(e->value("route", ""), "reject") << e->dump();
  EXPECT_NE(e->value("rule", "").find("blocked.example"), std::string::npos) << e->dump();
  EXPECT_TRUE(e->value("sure", false)) << e->dump();
  EXPECT_FALSE(e->value("userRule", true)) << e->dump();
  e = explain(*app_, "unlisted.example");
  ASSERT_TRUE(e) << e.error().message();
  EXPECT_NE(e->value("route", ""), "reject") << e->dump();

  // The same source again is refused, naming the group it went to.
  auto again = importRuleSet(*app_, *c, "ai");
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message().find("Already imported to"), std::string::npos);

  // A new version of the list is fetched and the core reloads the provider.
  list_ = "payload:\n  - DST-PORT,1\n";
  ASSERT_TRUE(updateRuleSet(*app_, Context::Background(), "s1"));
  EXPECT_EQ(app_->ruleSets().Get("s1")->Count, 1);
  EXPECT_TRUE(testing::Eventually([&] { return ThroughCore() == 200; }, 10s));
  EXPECT_EQ(updateRuleSet(*app_, Context::Background(), "s9").error().message(), "No such rule set");

  // Switched off, the set leaves the configuration but its copy is kept.
  ASSERT_TRUE(app_->updateSettingsWith([](settings::Settings& s) -> Status {
    s.Routing.ToggleService("s1");
    return Ok();
  }));
  EXPECT_EQ(Config().find("rs-s1"), std::string::npos);
  EXPECT_TRUE(app_->ruleSets().Get("s1"));
  keepRuleSets(*app_);
  EXPECT_TRUE(app_->ruleSets().Get("s1"));
  // Removed from the plan, the copy goes at the next prune.
  ASSERT_TRUE(app_->updateSettingsWith([](settings::Settings& s) -> Status {
    s.Rules = s.Routing.RemoveService(s.Rules, "s1");
    return Ok();
  }));
  keepRuleSets(*app_);
  EXPECT_FALSE(app_->ruleSets().Get("s1"));
}

TEST_F(RuleSetsWithCore, RefusedImportLeavesNothing) {
  list_ = "payload:\n  - '+.example.com'\n";
  provider::CurlClient http;
  auto c = ruleset::Fetch(Context::Background(), http, lists_.URL("/block.yaml"));
  ASSERT_TRUE(c);
  settings::Settings before = app_->settings().Get();
  // An unknown group is refused before anything is stored or changed.
  EXPECT_FALSE(importRuleSet(*app_, *c, "nope"));
  EXPECT_EQ(app_->settings().Get(), before);
  EXPECT_TRUE(app_->ruleSets().Records().empty());
  // A copy that can't be stored deletes itself; the settings change that went through keeps
  // the new service, whose row then reads that its saved copy is gone.
  ASSERT_TRUE(app_->updateSettingsWith([](settings::Settings& s) -> Status {
    s.Routing.AddGroup(s.Rules, "Work");
    return Ok();
  }));
  before = app_->settings().Get();
  // The rule-set index cannot be written (as on a full disk).
  SetWriteHook([](std::string_view stage, const std::string& path) -> Status {
    if (stage == "before" && path.ends_with("/rulesets/index.json")) return Fail("no space left on device");
    return Ok();
  });
  auto r = importRuleSet(*app_, *c, "g1");
  SetWriteHook(nullptr);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("no space left on device"), std::string::npos) << r.error().message();
  EXPECT_TRUE(app_->ruleSets().Records().empty());
  EXPECT_EQ(Config().find("rule-providers"), std::string::npos);
  settings::Settings after = app_->settings().Get();
  std::vector<routes::ServiceConf> added;
  for (const auto& svc : after.Routing.Services)
    if (std::find(before.Routing.Services.begin(), before.Routing.Services.end(), svc) == before.Routing.Services.end())
      added.push_back(svc);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].Group, "g1");
  EXPECT_EQ(added[0].Source, c->Source);
  EXPECT_FALSE(app_->ruleSets().Get(added[0].ID));
  after.Routing.Services = before.Routing.Services;
  after.Rules = before.Rules;
  EXPECT_EQ(after, before) << "nothing but the service changed";
}

}  // namespace
}  // namespace zorel::app
