// The imported configuration's view names each member of a group: a node the core lists under
// the routing provider by its name in the core's list, a group as a group, anything else as it
// is. Those names are gathered once per read of the core's node lists, not once per view: a
// select group of thousands of members made every view walk every node for every member.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/imported_routing.h"
#include "base/format.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

std::string wholeConfig(const std::vector<std::string>& nodes) {
  std::string y = "proxies:\n";
  for (const auto& n : nodes) y += "  - {name: \"" + n + "\", type: socks5, server: 127.0.0.1, port: 1}\n";
  y += "proxy-groups:\n";
  y += "  - {name: Inner, type: select, proxies: [\"" + nodes.front() + "\"]}\n";
  y += "  - {name: Many, type: select, proxies: [Inner";
  for (const auto& n : nodes) y += ", \"" + n + "\"";
  y += "]}\n";
  y += "rules:\n  - MATCH,Many\n";
  return y;
}

// A controller on the stand-in core routing by the configuration: the core lists its nodes
// under the provider, and a read of the core hands them to the views.
struct ImportedApp {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", zorel::testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::unique_ptr<App> app;
  std::string id;
  explicit ImportedApp(const std::vector<std::string>& nodes, bool read = true) {
    i18n::Set("en");
    auto port = core::FreePort();
    EXPECT_TRUE(port);
    if (!port) return;
    zorel::testing::WriteFile(tmp / "data/settings.json",
                              Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","devNetOff":true})", *port));
    zorel::testing::WriteFile(tmp / "whole.yaml", wholeConfig(nodes));
    auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
    EXPECT_TRUE(a) << a.error().message();
    if (!a) return;
    app = std::move(*a);
    auto p = app->providers().AddFile(Context::Background(), tmp / "whole.yaml");
    EXPECT_TRUE(p) << p.error().message();
    if (!p) return;
    id = p->ID;
    route(id, read);
  }
  // Routes by the provider; with read, the core takes the configuration and is read.
  void route(const std::string& by, bool read = true) {
    auto st = app->settings().Update([&](settings::Settings& s) { s.ImportedRouting = by; });
    EXPECT_TRUE(st) << st.error().message();
    if (!read) return;
    auto applied = app->applyConfig();
    EXPECT_TRUE(applied) << applied.error().message();
    app->readNodesNext();
    app->refresh();
  }
  ~ImportedApp() {
    if (app) app->shutdown();
  }
  // The core's record of the group "Many" listing the given members.
  static mihomo::ProxyMap coreGroup(const std::vector<std::string>& members) {
    mihomo::ProxyMap proxies;
    mihomo::Proxy g;
    g.name = "Many";
    g.all = mihomo::NameList(members);
    proxies["Many"] = g;
    return proxies;
  }
};

const Json* memberOf(const Json& view, const std::string& group, const std::string& name) {
  for (const auto& g : view["groups"])
    if (g.value("name", "") == group)
      for (const auto& m : g["members"])
        if (m.value("name", "") == name) return &m;
  return nullptr;
}

TEST(ImportedNames, MembersAreListedByWhatTheyAre) {
  std::vector<std::string> nodes;
  for (int i = 0; i < 300; i++) nodes.push_back("Member " + std::to_string(i));
  ImportedApp w(nodes);
  ASSERT_TRUE(w.app && !w.id.empty());
  auto proxies = ImportedApp::coreGroup({"Inner", "Member 0", "Member 299", "DIRECT", "Elsewhere"});
  auto view = importedView(*w.app, proxies, w.app->settings().Get());
  ASSERT_TRUE(view);

  struct Case {
    std::string member;
    bool group;
    std::string node;  // the name in the core's list; empty for a group
  } cases[] = {
      {"Inner", true, ""},
      {"Member 0", false, config::CoreNodeName("Member 0", w.id)},
      {"Member 299", false, config::CoreNodeName("Member 299", w.id)},
      {"DIRECT", false, "DIRECT"},
      {"Elsewhere", false, "Elsewhere"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.member);
    const Json* m = memberOf(*view, "Many", c.member);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->value("group", false), c.group);
    EXPECT_EQ(m->value("node", ""), c.node);
    EXPECT_EQ(listedNode(*w.app, c.member), c.group ? c.member : c.node);
  }
}

// A node of the configuration is named as the core's node only once the core lists it under
// the routing provider: before the core was read it is named as it is.
TEST(ImportedNames, ANodeIsListedOnlyWhenTheCoreListsIt) {
  ImportedApp w({"A", "B"}, false);
  ASSERT_TRUE(w.app && !w.id.empty());
  EXPECT_EQ(listedNode(*w.app, "A"), "A");
  auto view = importedView(*w.app, ImportedApp::coreGroup({"A", "B"}), w.app->settings().Get());
  ASSERT_TRUE(view);
  EXPECT_EQ(memberOf(*view, "Many", "A")->value("node", ""), "A");
  w.route(w.id);
  EXPECT_EQ(listedNode(*w.app, "A"), config::CoreNodeName("A", w.id));
  view = importedView(*w.app, ImportedApp::coreGroup({"A", "B"}), w.app->settings().Get());
  ASSERT_TRUE(view);
  EXPECT_EQ(memberOf(*view, "Many", "B")->value("node", ""), config::CoreNodeName("B", w.id));
}

TEST(ImportedNames, GatheredOncePerConfigurationNotPerView) {
  ImportedApp w({"A", "B", "C"});
  ASSERT_TRUE(w.app && !w.id.empty());
  auto proxies = ImportedApp::coreGroup({"A", "B", "C"});
  uint64_t before = importedIndexBuilds(*w.app);
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(importedView(*w.app, proxies, w.app->settings().Get()));
    (void)listedNode(*w.app, "B");
    (void)w.app->snapshot();
  }
  EXPECT_LE(importedIndexBuilds(*w.app), before + 1) << "views of one configuration share its names";

  // Another provider's configuration routing is a new configuration: its names are gathered
  // again, once.
  zorel::testing::WriteFile(w.tmp / "whole2.yaml", wholeConfig({"A", "D"}));
  auto other = w.app->providers().AddFile(Context::Background(), w.tmp / "whole2.yaml");
  ASSERT_TRUE(other) << other.error().message();
  w.route(other->ID);
  before = importedIndexBuilds(*w.app);
  for (int i = 0; i < 3; i++) {
    auto view = importedView(*w.app, ImportedApp::coreGroup({"B", "D"}), w.app->settings().Get());
    ASSERT_TRUE(view);
    EXPECT_EQ(memberOf(*view, "Many", "B")->value("node", ""), "B") << "B is not a node of this configuration";
    EXPECT_EQ(memberOf(*view, "Many", "D")->value("node", ""), config::CoreNodeName("D", other->ID));
  }
  EXPECT_LE(importedIndexBuilds(*w.app), before + 1);
}

// The imported configuration's groups pick their members as that configuration says, not by
// Zorel's automatic pick: a select group is not shown as picking by itself.
TEST(ImportedNames, ImportedGroupsAreNotShownAsAutomatic) {
  ImportedApp w({"A", "B"});
  ASSERT_TRUE(w.app && !w.id.empty());
  auto snap = w.app->snapshot();
  auto def = std::find_if(snap.Routes.begin(), snap.Routes.end(), [](const RouteView& r) { return r.ID == "default"; });
  ASSERT_NE(def, snap.Routes.end());
  EXPECT_EQ(def->Group, "Many");
  EXPECT_FALSE(def->Direct);
  EXPECT_FALSE(def->Auto);
}

}  // namespace
}  // namespace zorel::app
