// The core's configuration as the controller builds it: each route group that picks its own
// node tests its nodes against its own first test site.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include "app/app.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "settings/settings.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// A real App over a temporary data folder holding two nodes. Members are destroyed in reverse
// order, so the app goes before the environment value and the folder it was built from.
struct ConfigApp {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  std::unique_ptr<App> app;
  ConfigApp() {
    i18n::Set("en");
    // Written before newApp, so that the app finds its settings when it starts.
    zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
    zorel::testing::WriteFile(tmp / "nodes.txt", "trojan://p@192.0.2.1:443#Tokyo\ntrojan://p@192.0.2.2:443#Seattle\n");
    auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
    EXPECT_TRUE(a) << a.error().message();
    // A constructor cannot use the ASSERT macros, which return from the function. On failure app
    // stays null, and the test checks it before going on.
    if (!a) return;
    app = std::move(*a);
    auto p = app->providers().AddFile(Context::Background(), tmp / "nodes.txt");
    EXPECT_TRUE(p) << p.error().message();
  }
  ~ConfigApp() {
    if (app) app->shutdown();
  }
};

TEST(ConfigBuild, AnAutomaticGroupTestsAgainstItsOwnMainSite) {
  ConfigApp w;
  ASSERT_TRUE(w.app);
  const std::string own = "http://127.0.0.1:9/own-site";
  struct Case {
    const char* name;
    std::function<void(settings::Settings&)> edit;
    std::string group, url;  // the route group and the url its url-test group carries
  } cases[] = {
      {"an automatic group with a site of its own",
       [&](settings::Settings& s) { s.RouteTargets["ai"] = {{"Own", own}, {"Second", "http://127.0.0.1:9/second"}}; },
       "ai", own},
      {"the default group with a site of its own",
       [&](settings::Settings& s) { s.RouteTargets["default"] = {{"Own", own}}; }, "default", own},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The edits go to a copy handed to buildConfig, so the app's stored settings are the same for
    // each case.
    settings::Settings s = w.app->settings().Get();
    s.Routing.ensure();
    auto* g = s.Routing.group(c.group);
    ASSERT_TRUE(g);
    // Only a group that picks its own node gets a url-test group, so the policy is set to auto and
    // the lock taken off.
    g->Policy = routes::Policy{.Mode = "auto"};
    g->Locked = false;
    c.edit(s);
    auto yaml = w.app->buildConfig(s, {});
    ASSERT_TRUE(yaml) << yaml.error().message();
    YAML::Node doc = YAML::Load(*yaml);
    // The url-test group's name is derived from the built route and not spelled out, so the test
    // does not depend on how such names are formed.
    std::string autoName;
    for (const auto& r : routes::Build(s.Routing, s.Rules))
      if (r.ID == c.group) autoName = routes::Auto(r);
    ASSERT_FALSE(autoName.empty());
    auto named = [&]() -> YAML::Node {
      for (const auto& pg : doc["proxy-groups"])
        if (pg["name"].as<std::string>() == autoName) return pg;
      // An empty node is not a map, so a missing group fails the check below with the whole
      // configuration printed.
      return YAML::Node();
    };
    YAML::Node found = named();
    ASSERT_TRUE(found.IsMap()) << autoName << " is not in\n" << *yaml;
    EXPECT_EQ(found["type"].as<std::string>(), "url-test");
    EXPECT_EQ(found["url"].as<std::string>(), c.url);
  }
}

// A change of an automatic group's main site reaches the core; one of a later site does not.
TEST(ConfigBuild, AMainSiteChangeIsOneTheCoreSees) {
  settings::Settings base = settings::Defaults();
  base.Routing.ensure();
  base.Routing.group("ai")->Policy = routes::Policy{.Mode = "auto"};
  base.RouteTargets["ai"] = {{"One", "http://127.0.0.1:9/one"}, {"Two", "http://127.0.0.1:9/two"}};
  struct Case {
    const char* name;
    std::function<void(settings::Settings&)> edit;
    bool appOnly;
  } cases[] = {
      {"the main site of an automatic group",
       [](settings::Settings& s) { s.RouteTargets["ai"][0].URL = "http://127.0.0.1:9/other"; }, false},
      {"a later site of an automatic group",
       [](settings::Settings& s) { s.RouteTargets["ai"][1].URL = "http://127.0.0.1:9/other"; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings b = base.Clone();
    c.edit(b);
    // mainURLs supplies what counts as a main site. Changing entry 0 of the automatic group alters
    // it, so the change is not the app's alone; changing entry 1 leaves it equal, and appOnly is
    // true.
    EXPECT_EQ(appOnly(base, b, [](const settings::Settings& s) { return mainURLs(s); }), c.appOnly);
  }
}

}  // namespace
}  // namespace zorel::app
