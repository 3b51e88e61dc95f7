// Routing by a served provider configuration whose subscription and rule set the core has not
// got yet: the refresh finds them empty and the snapshot's issue says what waits, until the
// core has them; the subscription's nodes are listed under the provider that routes; the rule
// count is the configuration's own; a route's node choice and an extra port go to its groups.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>

#include "app/app.h"
#include "app/imported_routing.h"
#include "app/operations.h"
#include "app/provider_ops.h"
#include "base/files.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

constexpr const char* kConfig = R"(proxies:
  - {name: A, type: socks5, server: 127.0.0.1, port: 1}
proxy-providers:
  up:
    type: http
    url: %s
    interval: 3600
proxy-groups:
  - {name: Proxy, type: select, proxies: [A], use: [up]}
rule-providers:
  ads:
    type: http
    behavior: domain
    url: %s
rules:
  - RULE-SET,ads,REJECT
  - DOMAIN-SUFFIX,example.org,DIRECT
  - MATCH,Proxy
)";

const Issue* waitingIssue(const Snapshot& s) {
  auto waiting = [](const Issue& i) {
    return i.Text.starts_with("This config's subscription") || i.Text.find("rule sets haven't") != std::string::npos;
  };
  if (s.FirstIssue && waiting(*s.FirstIssue)) return &*s.FirstIssue;
  for (const auto& i : s.More)
    if (waiting(i)) return &i;
  return nullptr;
}

TEST(ImportedWaitingWithCore, EmptySubscriptionAndRuleSetShowUntilTheCoreHasThem) {
  i18n::Set("en");
  std::atomic<bool> filled{false};
  std::string config;
  testing::LocalServer site([&](httplib::Server& srv) {
    srv.Get("/sub", [&](const httplib::Request&, httplib::Response& res) { res.set_content(config, "text/yaml"); });
    srv.Get("/up.yaml", [&](const httplib::Request&, httplib::Response& res) {
      if (!filled) res.status = 404;
      else res.set_content("proxies:\n  - {name: U1, type: socks5, server: 127.0.0.1, port: 5}\n", "text/yaml");
    });
    srv.Get("/ads.yaml", [&](const httplib::Request&, httplib::Response& res) {
      if (!filled) res.status = 404;
      else res.set_content("payload:\n  - '+.ads.example'\n", "text/yaml");
    });
  });
  config = Sprintf(kConfig, site.URL("/up.yaml"), site.URL("/ads.yaml"));

  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  // Issues are told only while the traffic is taken over; a container takes it over without a
  // desktop proxy to point.
  testing::ScopedEnv container{"ZOREL_CONTAINER", "1"};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  testing::WriteFile(tmp / "data/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","devNetOff":true})", *port));
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  auto st = app->applyConfig();
  ASSERT_TRUE(st) << st.error().message();

  // Zorel's routing counts the user's rules in effect too.
  int before = app->snapshot().RuleCount;
  EXPECT_GE(before, 1) << "the catch-all line";
  st = app->updateSettingsAnd([](settings::Settings& s) {
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "counted.example", .Route = "direct"});
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(app->snapshot().RuleCount, before + 1);

  auto added = addProvider(*app, Context::Background(), site.URL("/sub"));
  ASSERT_TRUE(added) << added.error().message();
  std::string id = added->ID;
  st = setImportedRouting(*app, id);
  ASSERT_TRUE(st) << st.error().message();
  app->readNodesNext();
  app->refresh();

  auto waiting = app->impWaitingNow();
  EXPECT_EQ(waiting.subs, (std::vector<std::string>{"up"}));
  EXPECT_EQ(waiting.sets, (std::vector<std::string>{"ads"}));
  Snapshot s = app->snapshot();
  EXPECT_EQ(s.RuleCount, 3) << "the configuration's own lines";
  const Issue* found = waitingIssue(s);
  ASSERT_TRUE(found) << "no waiting issue";
  EXPECT_EQ(found->Text, "This config's subscription up has no nodes yet");
  EXPECT_EQ(found->Action, "providers");
  EXPECT_NE(found->Detail.find(Sprintf("straight from 127.0.0.1:%d and", site.port())), std::string::npos) << found->Detail;
  EXPECT_NE(found->Detail.find("Subscriptions without nodes: up."), std::string::npos) << found->Detail;
  EXPECT_NE(found->Detail.find("Empty rule sets: ads."), std::string::npos) << found->Detail;

  // The core gets both at its next load: nothing waits, and the subscription's node is listed
  // under the provider that routes.
  filled = true;
  st = app->applyConfig();
  ASSERT_TRUE(st) << st.error().message();
  app->readNodesNext();
  app->refresh();
  waiting = app->impWaitingNow();
  EXPECT_TRUE(waiting.subs.empty() && waiting.sets.empty());
  s = app->snapshot();
  EXPECT_FALSE(waitingIssue(s)) << waitingIssue(s)->Text;
  auto nodes = app->provNodesNow();
  ASSERT_TRUE(nodes->count(id));
  const auto& listed = nodes->at(id);
  EXPECT_NE(std::find(listed.begin(), listed.end(), "U1"), listed.end());
  bool shown = std::any_of(s.Nodes.begin(), s.Nodes.end(), [](const NodeView& n) { return n.Name == "U1"; });
  EXPECT_TRUE(shown) << "the subscription's node is in the node list";

  // A route's node choice is a member choice in the configuration's group behind it.
  st = selectNode(*app, "default", "U1");
  ASSERT_TRUE(st) << st.error().message();
  std::string now;
  st = app->coreCall(10s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    auto r = c.Proxies(ctx);
    if (!r) return Fail(r.error());
    if (auto it = r->find("Proxy"); it != r->end()) now = it->second.now;
    return Ok();
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(now, "U1");
  // A node of the routing provider's own file is chosen by its name there, and the route row
  // shows it as the node list does; the user's rules are paused.
  std::string listedA = config::CoreNodeName("A", id);
  st = selectNode(*app, "default", listedA);
  ASSERT_TRUE(st) << st.error().message();
  app->readNodesNext();
  app->refresh();
  s = app->snapshot();
  for (const auto& r : s.Routes) {
    EXPECT_EQ(r.Mine, 0) << r.ID;
    if (r.ID != "default") continue;
    EXPECT_EQ(r.Group, "Proxy");
    EXPECT_EQ(r.Node, listedA);
  }
  auto editable = rulesEditable(*app);
  ASSERT_FALSE(editable);
  EXPECT_EQ(editable.error().message(),
            "An imported config's routing is in use and your rules are paused. Go back to Zorel's routing to change them");

  // An extra port may send its traffic to one of the configuration's groups, not to a group
  // that is nowhere.
  auto extra = core::FreePort();
  ASSERT_TRUE(extra);
  for (const auto& [route, ok] : std::vector<std::pair<std::string, bool>>{{"Nowhere", false}, {"Proxy", true}}) {
    st = app->updateSettingsAnd([&](settings::Settings& s) { s.ExtraPorts = std::vector<core::ExtraPort>{{*extra, route, false}}; });
    EXPECT_EQ(bool(st), ok) << route << ": " << (st ? "" : st.error().message());
  }
  EXPECT_NE(ReadFile(tmp / "data/core/config.yaml").value_or("").find("proxy: Proxy"), std::string::npos);

  // Back to Zorel's routing: nothing of the configuration waits or is listed.
  st = setImportedRouting(*app, "");
  ASSERT_TRUE(st) << st.error().message();
  app->readNodesNext();
  app->refresh();
  nodes = app->provNodesNow();
  if (nodes->count(id)) { EXPECT_EQ(std::find(nodes->at(id).begin(), nodes->at(id).end(), "U1"), nodes->at(id).end()); }
  EXPECT_FALSE(waitingIssue(app->snapshot()));
  app->shutdown();
}

}  // namespace
}  // namespace zorel::app
