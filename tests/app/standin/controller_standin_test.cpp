// The controller driving the stand-in core: every reach of a settings change and the
// roll-back when the core refuses the new configuration.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/imported_routing.h"
#include "app/node_tests.h"
#include "app/operations.h"
#include "app/takeover.h"
#include "app/provider_ops.h"
#include "base/files.h"
#include "config/input.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

const char* kNodes = R"(proxies:
  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}
  - {name: n2, type: socks5, server: 127.0.0.1, port: 2}
)";

class WithCore : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json", Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
    AppDeps deps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"};
    Plug(deps);
    auto a = App::newApp(std::move(deps));
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    testing::WriteFile(tmp_ / "nodes.yaml", kNodes);
    auto p = app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml");
    ASSERT_TRUE(p) << p.error().message();
    provider_ = p->ID;
    auto st = app_->applyConfig();
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_EQ(app_->core().Status().state, "running");
  }
  void TearDown() override {
    if (app_) app_->shutdown();
    app_.reset();
  }

  virtual void Plug(AppDeps&) {}

  std::string CoreFile(const std::string& name) {
    auto r = ReadFile(tmp_ / ("data/core/" + name));
    return r ? *r : "";
  }
  int Reloads() {
    std::string log = CoreFile("core.log");
    int n = 0;
    for (size_t i = log.find("configuration reloaded"); i != std::string::npos;
         i = log.find("configuration reloaded", i + 1))
      n++;
    return n;
  }
  mihomo::ProxyMap Proxies() {
    mihomo::ProxyMap out;
    auto st = app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
      auto r = c.Proxies(ctx);
      if (!r) return Fail(r.error());
      out = *r;
      return Ok();
    });
    EXPECT_TRUE(st) << st.error().message();
    return out;
  }
  const routes::Route& Route(const std::string& id) {
    routes_ = app_->routes();
    for (const auto& r : *routes_)
      if (r.ID == id) return r;
    throw std::runtime_error("no route " + id);
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::unique_ptr<App> app_;
  std::string provider_;
  std::shared_ptr<const std::vector<routes::Route>> routes_;
};

TEST_F(WithCore, FirstApplyWritesTheConfigurationAndAdoptsSelections) {
  std::string config = CoreFile("config.yaml");
  EXPECT_NE(config.find(config::ProviderName(provider_)), std::string::npos);
  EXPECT_NE(config.find("KAVO-PROBE"), std::string::npos);
  // Every node-choosing group without a mode got one from the core's selection.
  auto s = app_->settings().Get();
  bool any = false;
  for (const auto& g : s.Routing.Groups)
    if (g.ID == "default") {
      any = true;
      EXPECT_FALSE(g.Policy.Mode.empty());
    }
  EXPECT_TRUE(any);
}

TEST_F(WithCore, AppOnlyChangeNeverReloads) {
  std::string config = CoreFile("config.yaml");
  int reloads = Reloads();
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.Accent = "#123456"; }));
  EXPECT_EQ(app_->settings().Get().Accent, "#123456");
  EXPECT_EQ(CoreFile("config.yaml"), config);
  EXPECT_EQ(Reloads(), reloads);
}

TEST_F(WithCore, FixedNodeIsSelectedWithoutANewConfiguration) {
  int reloads = Reloads();
  std::string node = config::CoreNodeName("n2", provider_);
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    auto* g = s.Routing.group("default");
    g->Policy.Follow = false;
    g->Policy.Mode = "fixed";
    g->Policy.Fixed = node;
  }));
  EXPECT_EQ(Reloads(), reloads);
  auto proxies = Proxies();
  std::string group = routes::Group(Route("default"));
  ASSERT_TRUE(proxies.count(group)) << group;
  EXPECT_EQ(proxies[group].now, node);
  // The state the views read shows the choice at once, without waiting for a read of the core.
  auto known = app_->proxiesNow();
  ASSERT_TRUE(known->count(group)) << group;
  EXPECT_EQ(known->at(group).now, node);

  // A fixed node the core lacks is refused by its group, which keeps its member: the pick
  // did not take, and the change says so, naming the node and the group.
  const std::string gone = config::CoreNodeName("gone", provider_);
  auto st = app_->updateSettingsAnd([&](settings::Settings& s) { s.Routing.group("default")->Policy.Fixed = gone; });
  ASSERT_FALSE(st) << "a pick the core refused reported success";
  EXPECT_NE(st.error().message().find("proxy not exist"), std::string::npos) << st.error().message();
  EXPECT_NE(st.error().message().find(gone), std::string::npos) << st.error().message();
  EXPECT_EQ(Proxies()[group].now, node);
  EXPECT_EQ(app_->proxiesNow()->at(group).now, node);
  // The same through the node pick.
  st = selectNode(*app_, "default", config::CoreNodeName("gone too", provider_));
  ASSERT_FALSE(st) << "a node pick the core refused reported success";
  EXPECT_EQ(Proxies()[group].now, node);
  // A later change of another group is no error for the choice the core refused before.
  st = app_->updateSettingsAnd([&](settings::Settings& s) {
    auto* ai = s.Routing.group("ai");
    ai->Policy.Follow = false;
    ai->Policy.Mode = "fixed";
    ai->Policy.Fixed = node;
  });
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(Proxies()[routes::Group(Route("ai"))].now, node);
  EXPECT_EQ(Proxies()[group].now, node);
}

// The core's requests noted, to see which selections are sent.
class TracedCore : public WithCore {
 protected:
  int Selections() {
    auto r = ReadFile(trace_);
    int n = 0;
    if (!r) return n;
    for (size_t i = r->find(" PUT /proxies/"); i != std::string::npos; i = r->find(" PUT /proxies/", i + 1)) n++;
    return n;
  }
  std::string trace_ = tmp_ / "trace.txt";
  testing::ScopedEnv traced_{"STANDIN_TRACE", trace_};
};

// Following the policies reads the core's groups: only a group that lists its member and has
// another selected is told. A group already on its member, or one that lacks it (a node since
// gone), is sent nothing.
TEST_F(TracedCore, PoliciesAreFollowedOnlyWhereTheGroupListsTheMemberAndHasAnother) {
  const std::string n1 = config::CoreNodeName("n1", provider_), n2 = config::CoreNodeName("n2", provider_);
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    auto* g = s.Routing.group("default");
    g->Policy.Follow = false;
    g->Policy.Mode = "fixed";
    g->Policy.Fixed = n2;
  }));
  std::string group = routes::Group(Route("default"));
  ASSERT_EQ(Proxies()[group].now, n2);
  int before = Selections();
  ASSERT_TRUE(app_->followPolicies());
  EXPECT_EQ(Selections(), before) << "groups already on their member were told again";

  // The core's group moved away (by hand, or by the core): it is told again.
  ASSERT_TRUE(app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) { return c.Select(ctx, group, n1); }));
  ASSERT_EQ(Proxies()[group].now, n1);
  ASSERT_TRUE(app_->followPolicies());
  EXPECT_EQ(Proxies()[group].now, n2);

  // A stored choice the group does not list: nothing is sent for it, and it is no error.
  const std::string gone = config::CoreNodeName("gone", provider_);
  (void)app_->updateSettingsAnd([&](settings::Settings& s) { s.Routing.group("default")->Policy.Fixed = gone; });
  before = Selections();
  EXPECT_TRUE(app_->followPolicies());
  EXPECT_EQ(Selections(), before) << "a member the group lacks was asked for";
  EXPECT_EQ(Proxies()[group].now, n2);
}

// Node tests whose download pick notes the map it was judged against.
class PickSeen : public Tests {
 public:
  std::string downloadWant(const mihomo::ProxyMap& proxies, const routes::Route& r, const settings::Settings&) override {
    if (r.ID != "default") return {};
    std::lock_guard lock(mu);
    auto it = proxies.find(routes::Group(r));
    seenNow = it == proxies.end() ? "(no group)" : it->second.now;
    return pick;
  }
  std::mutex mu;
  std::string pick, seenNow;
};

class PickedCore : public WithCore {
 protected:
  void Plug(AppDeps& deps) override { deps.services.tests = tests_; }
  std::shared_ptr<PickSeen> tests_ = std::make_shared<PickSeen>();
};

// The download pick is judged against the core's groups as just read, not the last refresh's:
// a group the core moved since is seen where it is now, and the pick is then held there.
TEST_F(PickedCore, TheDownloadPickIsJudgedOnTheGroupsJustRead) {
  const std::string n1 = config::CoreNodeName("n1", provider_), n2 = config::CoreNodeName("n2", provider_);
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    auto* g = s.Routing.group("default");
    g->Policy.Follow = false;
    g->Policy.Mode = "fixed";
    g->Policy.Fixed = n2;
  }));
  std::string group = routes::Group(Route("default"));
  ASSERT_EQ(Proxies()[group].now, n2);
  // Moved in the core behind the controller's back: its last read still says n2.
  ASSERT_TRUE(app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) { return c.Select(ctx, group, n1); }));
  {
    std::lock_guard lock(tests_->mu);
    tests_->pick = n2;
    tests_->seenNow.clear();
  }
  ASSERT_TRUE(app_->followPolicies());
  {
    std::lock_guard lock(tests_->mu);
    EXPECT_EQ(tests_->seenNow, n1) << "the pick was judged on a stale read";
  }
  EXPECT_EQ(Proxies()[group].now, n2);
}

// In global mode everything leaves through "default"'s node even while its own switch sends it
// direct, so the menus offer its nodes then; a group that follows "default" takes a node of its
// own whatever "default" does. Only groups without a node of their own refuse a pick.
TEST_F(WithCore, NodesArePickedForEveryGroupThatCanHaveOne) {
  const std::string n1 = config::CoreNodeName("n1", provider_), n2 = config::CoreNodeName("n2", provider_);
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) {
    s.Mode = "global";
    s.Routing.group("default")->Policy.Direct = true;
    auto* ai = s.Routing.group("ai");
    ai->Policy.Direct = false;
    ai->Policy.Follow = true;
    auto* media = s.Routing.group("media");
    media->Policy.Follow = false;
    media->Policy.Direct = true;
  }));
  ASSERT_TRUE(Route("default").Direct);
  ASSERT_TRUE(Route("ai").Direct) << "a follower goes direct with \"default\"";

  auto st = selectNode(*app_, "default", n2);
  ASSERT_TRUE(st) << st.error().message();
  auto def = app_->settings().Get().Routing.group("default")->Policy.clone();
  EXPECT_EQ(def.Mode, "fixed");
  EXPECT_EQ(def.Fixed, n2);
  EXPECT_TRUE(def.Direct) << "the pick leaves the group's direct switch alone";
  std::string group = routes::Group(Route("default"));
  EXPECT_EQ(Proxies()[group].now, n2);
  EXPECT_EQ(Proxies()["GLOBAL"].now, group);

  st = selectNode(*app_, "default", "");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(app_->settings().Get().Routing.group("default")->Policy.Mode, "auto");

  st = selectNode(*app_, "ai", n1);
  ASSERT_TRUE(st) << st.error().message();
  auto ai = app_->settings().Get().Routing.group("ai")->Policy.clone();
  EXPECT_FALSE(ai.Follow);
  EXPECT_EQ(ai.Mode, "fixed");
  EXPECT_EQ(ai.Fixed, n1);
  EXPECT_EQ(Proxies()[routes::Group(Route("ai"))].now, n1);

  for (const char* id : {"direct", "reject", "media", "nowhere"}) {
    st = selectNode(*app_, id, n1);
    ASSERT_FALSE(st) << id;
    EXPECT_EQ(st.error().message(), "No such route") << id;
  }
}

// Deleting the provider whose configuration routes clears the setting and applies once, with
// Zorel's own routing.
TEST_F(WithCore, DeletingTheProviderThatRoutesAppliesOnce) {
  testing::WriteFile(tmp_ / "whole.yaml",
                     "proxies:\n  - {name: w1, type: socks5, server: 127.0.0.1, port: 3}\n"
                     "proxy-groups:\n  - {name: Pick, type: select, proxies: [w1]}\n"
                     "rules:\n  - MATCH,Pick\n");
  auto p = app_->providers().AddFile(Context::Background(), tmp_ / "whole.yaml");
  ASSERT_TRUE(p) << p.error().message();
  auto st = setImportedRouting(*app_, p->ID);
  ASSERT_TRUE(st) << st.error().message();
  ASSERT_NE(CoreFile("config.yaml").find("Pick"), std::string::npos);

  int reloads = Reloads();
  st = deleteProvider(*app_, p->ID);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Reloads(), reloads + 1);
  EXPECT_TRUE(app_->settings().Get().ImportedRouting.empty());
  EXPECT_FALSE(app_->providers().Get(p->ID));
  EXPECT_EQ(CoreFile("config.yaml").find("Pick"), std::string::npos);
}

// Turning TUN on waits a few seconds for the device; a quit that starts meanwhile ends the
// wait at once instead of being held by it.
TEST_F(WithCore, AQuitEndsTheWaitForTunToComeUp) {
  if (::geteuid() != 0 || !PathExists("/dev/net/tun")) {
    if (testing::OnCI()) FAIL() << "needs root and /dev/net/tun";
    GTEST_SKIP() << "needs root and /dev/net/tun";
  }
  std::atomic<int> asks{0};
  std::thread quitter;
  // The core never reports TUN up; the first question starts the quit.
  setTunUpQuery([&](core::Manager&, const Context&) -> std::pair<bool, bool> {
    if (asks++ == 0) {
      quitter = std::thread([&] { app_->shutdown(); });
      EXPECT_TRUE(testing::Eventually([&] { return app_->isQuitting(); }));
    }
    return {false, true};
  });
  struct Reset {
    ~Reset() { setTunUpQuery(nullptr); }
  } reset;
  auto st = app_->services().takeover->setTun(true);
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ(asks.load(), 1) << "the wait went on asking after the quit began";
  if (quitter.joinable()) quitter.join();
}

// A core that refuses any configuration hiding n2.
class WithPickyCore : public WithCore {
 protected:
  testing::ScopedEnv refuse_{"STANDIN_REFUSE_TEXT", "n2)"};
};

// The hide is stored even when the core refuses the configuration that follows, so the
// groups that had picked the node have lost it all the same and are still named, beside the
// core's refusal.
TEST_F(WithPickyCore, HidingNamesThePickingGroupsWhenTheReapplyFails) {
  const std::string n2 = config::CoreNodeName("n2", provider_);
  ASSERT_TRUE(selectNode(*app_, "default", n2));
  auto r = changeHidden(*app_, {n2}, true);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->pickedBy, std::vector<std::string>{routes::Title(Route("default"))});
  ASSERT_FALSE(r->applied);
  EXPECT_NE(r->applied.error().message().find("n2)"), std::string::npos) << r->applied.error().message();
  EXPECT_EQ(app_->providers().Get(provider_)->Hidden, std::vector<std::string>{"n2"});
  // Hiding it once more names the same groups beside the same refusal.
  auto again = hideNode(*app_, n2, true);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->pickedBy, r->pickedBy);
  ASSERT_FALSE(again->applied);
  EXPECT_EQ(again->applied.error().message(), r->applied.error().message());
}

TEST_F(WithCore, RoutingAndFullChangesReloadTheCore) {
  int reloads = Reloads();
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) {
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "example.com", .Route = "direct"});
  }));
  EXPECT_EQ(Reloads(), reloads + 1);
  EXPECT_NE(CoreFile("config.yaml").find("example.com"), std::string::npos);

  auto port = core::FreePort();
  ASSERT_TRUE(port);
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    s.MixedPort = *port;
    s.LogLevel = "debug";
  }));
  EXPECT_EQ(Reloads(), reloads + 2);
  std::string config = CoreFile("config.yaml");
  EXPECT_NE(config.find(Sprintf("mixed-port: %d", *port)), std::string::npos) << config;
  EXPECT_NE(config.find("log-level: debug"), std::string::npos);
  EXPECT_EQ(app_->core().Status().state, "running");
}

// A routing change reloads the core, which makes its proxies anew without their results: the
// reads after it keep what was known before, until the core has results of its own again, and
// a full change lets them go.
TEST_F(WithCore, ARoutingChangeKeepsTheNodesResultsAndAFullChangeDropsThem) {
  const std::string n1 = config::CoreNodeName("n1", provider_), n2 = config::CoreNodeName("n2", provider_);
  // One test of the node, recorded by the core whether it passed or failed. The answer may come
  // after the client gave up on a loaded machine, so the test waits for the core's record.
  auto test = [&](const std::string& node) {
    size_t before = Proxies()[node].history.size();
    ASSERT_TRUE(app_->coreCall(10s, [&](const Context& ctx, mihomo::Client& c) -> Status {
      (void)c.ProxyDelay(ctx, node, "http://127.0.0.1:9/", "", 5s);
      return Ok();
    }));
    ASSERT_TRUE(testing::Eventually([&] { return Proxies()[node].history.size() > before; })) << node;
  };
  auto known = [&](const std::string& node) {
    app_->refresh();
    return app_->proxiesNow()->at(node).history.size();
  };
  test(n1);
  ASSERT_EQ(known(n1), 1u);
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) {
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "example.com", .Route = "direct"});
  }));
  ASSERT_TRUE(Proxies()[n1].history.empty()) << "the reloaded core starts afresh";
  EXPECT_EQ(known(n1), 1u);
  EXPECT_EQ(known(n1), 1u) << "read after read";
  test(n1);
  test(n2);
  EXPECT_EQ(known(n1), 2u) << "the core's new result joins the kept one";
  EXPECT_EQ(known(n2), 1u);

  ASSERT_TRUE(app_->applyConfig());
  EXPECT_EQ(known(n1), 0u);
  EXPECT_EQ(known(n2), 0u);
}

TEST_F(WithCore, RefusedConfigurationRollsBackAndTheCoreKeepsRunning) {
  std::string settingsBefore = testing::ReadFileOrDie(tmp_ / "data/settings.json");
  std::string config = CoreFile("config.yaml");
  // The provider's file goes bad, as after a broken download, with nodes that go into the
  // configuration itself (an inline provider's): the core refuses the configuration. (Nodes
  // read from a provider's file would only be logged: the core reads those files after it
  // has taken the configuration.)
  testing::WriteFile(app_->providers().Path(provider_),
                     "proxy-providers:\n  x:\n    type: inline\n    payload:\n      - {name: x, type: carrier-pigeon}\n");
  auto st = app_->updateSettingsAnd([](settings::Settings& s) {
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "refused.example", .Route = "direct"});
  });
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("carrier-pigeon"), std::string::npos) << st.error().message();
  EXPECT_EQ(testing::ReadFileOrDie(tmp_ / "data/settings.json"), settingsBefore);
  EXPECT_EQ(CoreFile("config.yaml"), config);
  // The previous settings' configuration was tried again.
  EXPECT_EQ(CoreFile("config.next.yaml").find("refused.example"), std::string::npos);
  EXPECT_EQ(app_->core().Status().state, "running");
}

// The exit lock exists so that a group never leaves without a node: locking a group that goes
// direct (or follows the default group) takes it off both, in the settings and in the core.
TEST_F(WithCore, LockingAGroupThatGoesDirectSendsItThroughItsNodes) {
  struct Case {
    const char* name;
    bool direct, follow;
  };
  for (const Case& c : {Case{"direct", true, false}, Case{"follows", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(setLocked(*app_, "ai", false));
    ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
      s.Routing.ChangePolicy("ai", [&](routes::Policy& p) {
        p.Direct = c.direct;
        p.Follow = c.follow;
      });
    }));
    ASSERT_TRUE(setLocked(*app_, "ai", true));
    auto s = app_->settings().Get();
    const routes::GroupConf* g = s.Routing.group("ai");
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Locked);
    EXPECT_FALSE(g->Policy.Direct);
    EXPECT_FALSE(g->Policy.Follow);
    const routes::Route& r = Route("ai");
    EXPECT_FALSE(r.Direct);
    auto proxies = Proxies();
    std::string group = routes::Group(r);
    ASSERT_TRUE(proxies.count(group)) << group;
    const auto& all = proxies[group].all;
    EXPECT_EQ(std::find(all.begin(), all.end(), "DIRECT"), all.end()) << "a locked group never lists DIRECT";
  }
  // The fixed groups are refused and keep their switches.
  auto st = setLocked(*app_, "direct", true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "Route group direct can't have its exit locked");
}

// The issue action "take-dns" clears the setting that keeps the system's DNS, and with it
// clear it only refreshes.
TEST_F(WithCore, TakingTheDNSNowClearsKeepingTheSystemsDNS) {
  ASSERT_TRUE(app_->settings().Update([](settings::Settings& s) { s.TunKeepDNS = true; }));
  auto st = takeDNSNow(*app_);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_FALSE(app_->settings().Get().TunKeepDNS);
  EXPECT_EQ(testing::ReadFileOrDie(tmp_ / "data/settings.json").find("\"tunKeepSystemDns\": true"), std::string::npos);
  st = takeDNSNow(*app_);
  EXPECT_TRUE(st) << st.error().message();
}

TEST_F(WithCore, UnchangedConfigurationIsKeptWhenAsked) {
  int reloads = Reloads();
  std::vector<std::string> lines;
  std::mutex mu;
  SetLogSink([&](std::string_view l) {
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  });
  auto st = app_->applyConfigKeep(true, false);
  SetLogSink(nullptr);
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(Reloads(), reloads);
  bool unchanged = false;
  for (const auto& l : lines) {
    if (l.find("zorel: config unchanged, the core keeps it (build ") != std::string::npos) unchanged = true;
    EXPECT_EQ(l.find("zorel: config applied"), std::string::npos) << l;
  }
  EXPECT_TRUE(unchanged);
  // Without keeping, the same configuration is loaded again.
  ASSERT_TRUE(app_->applyConfig());
  EXPECT_EQ(Reloads(), reloads + 1);
}

TEST_F(WithCore, RefreshReadsTheProvidersNodesIntoTheSnapshot) {
  app_->refresh();
  Snapshot s = app_->snapshot();
  EXPECT_EQ(s.Core.State, "running");
  ASSERT_EQ(s.Providers.size(), 1u);
  EXPECT_EQ(s.Providers[0].Nodes, 2);
  ASSERT_EQ(s.Nodes.size(), 2u);
  EXPECT_EQ(s.Nodes[0].Display, "n1");
  EXPECT_EQ(s.Nodes[0].Provider, provider_);
  bool served = false;
  for (const auto& r : s.Routes)
    if (r.ID == "default") served = !r.Node.empty();
  EXPECT_TRUE(served);
}

// A test the core ran behind the controller's back shows with the next refresh, after
// refreshes that found the answer as it was (and so left it undecoded).
TEST_F(WithCore, AChangedAnswerIsReadAfterUnchangedOnes) {
  std::string node = config::CoreNodeName("n1", provider_);
  app_->refresh();
  app_->refresh();
  app_->refresh();
  auto first = app_->proxiesNow();
  ASSERT_TRUE(first->count(node));
  size_t had = first->at(node).history.size();
  auto st = app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    (void)c.ProxyDelay(ctx, node, "http://127.0.0.1:9/", "", 2s);
    return Ok();
  });
  ASSERT_TRUE(st) << st.error().message();
  auto core = Proxies();
  ASSERT_GT(core[node].history.size(), had);
  app_->refresh();
  auto now = app_->proxiesNow();
  ASSERT_TRUE(now->count(node));
  EXPECT_NE(now, first);
  EXPECT_GE(now->at(node).history.size(), core[node].history.size());
}

// An added provider's nodes are listed at once, without a read of every group's members;
// the groups, who gained them as members, come with the next refresh.
TEST_F(WithCore, AddedProvidersNodesShowAtOnceAndTheGroupsFollow) {
  testing::WriteFile(tmp_ / "more.yaml", "proxies:\n  - {name: m1, type: socks5, server: 127.0.0.1, port: 3}\n"
                                          "  - {name: m2, type: socks5, server: 127.0.0.1, port: 4}\n");
  ASSERT_TRUE(addFileAs(*app_, tmp_ / "more.yaml", "More"));
  std::string id;
  for (const auto& p : app_->providers().List())
    if (p.Name == "More") id = p.ID;
  ASSERT_FALSE(id.empty());
  std::string m1 = config::CoreNodeName("m1", id);

  Snapshot s = app_->snapshot();
  ASSERT_EQ(s.Providers.size(), 2u);
  EXPECT_EQ(s.Providers[1].Nodes, 2);
  EXPECT_EQ(std::count_if(s.Nodes.begin(), s.Nodes.end(), [&](const auto& n) { return n.Provider == id; }), 2);
  auto home = app_->nodeHomeNow();
  ASSERT_TRUE(home->count(m1));
  EXPECT_EQ(home->at(m1), config::ProviderName(id));

  // The core's groups list them; the app's state has them after its next refresh.
  std::string group = routes::Group(Route("default"));
  auto core = Proxies();
  ASSERT_TRUE(core.count(group));
  EXPECT_NE(std::find(core[group].all.begin(), core[group].all.end(), m1), core[group].all.end());
  app_->refresh();
  auto state = app_->proxiesNow();
  ASSERT_TRUE(state->count(group));
  const auto& all = state->at(group).all;
  EXPECT_NE(std::find(all.begin(), all.end(), m1), all.end());
}

// A core slow to reload while it still answers: no refusal, nothing is rolled back, and the
// loading window is open until the core has the configuration.
class SlowCore : public WithCore {
 protected:
  testing::ScopedEnv slow_{"STANDIN_RELOAD_DELAY", "3s"};
};

TEST_F(SlowCore, ASlowReloadKeepsTheChangeAndTheAddedProvider) {
  app_->core().limits.reload = 1s;
  int reloads = Reloads();
  auto st = app_->updateSettingsAnd([](settings::Settings& s) {
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "slow.example", .Route = "direct"});
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(app_->settings().Get().Rules.size(), 1u);
  EXPECT_TRUE(app_->core().Loading());
  EXPECT_NE(CoreFile("config.yaml").find("slow.example"), std::string::npos);

  testing::WriteFile(tmp_ / "big.yaml", "proxies:\n  - {name: b1, type: socks5, server: 127.0.0.1, port: 5}\n");
  st = addFileAs(*app_, tmp_ / "big.yaml", "Big");
  ASSERT_TRUE(st) << st.error().message();
  bool kept = false;
  for (const auto& p : app_->providers().List()) kept = kept || p.Name == "Big";
  EXPECT_TRUE(kept) << "a slow load is no refusal: the provider stays";
  // The core finishes both loads in its own time.
  EXPECT_TRUE(testing::Eventually([&] { return Reloads() >= reloads + 2; }, 30s)) << CoreFile("core.log");
  EXPECT_EQ(app_->core().Status().state, "running");
}

// A core that takes its time and then refuses: while it takes its time, another writer changes
// a setting the refused change never touched; the roll-back keeps that.
class SlowRefusingCore : public WithCore {
 protected:
  testing::ScopedEnv slow_{"STANDIN_RELOAD_DELAY", "2s"};
  testing::ScopedEnv refuse_{"STANDIN_RELOAD_REFUSE", "reload went wrong"};
};

TEST_F(SlowRefusingCore, RollBackUndoesOnlyTheFailedChange) {
  std::thread other([&] {
    ASSERT_TRUE(testing::Eventually([&] { return CoreFile("config.next.yaml").find("refused.example") != std::string::npos; }, 30s));
    ASSERT_TRUE(app_->settings().Update([](settings::Settings& s) { s.Nearby.Name = "laptop"; }));
  });
  auto st = app_->updateSettingsAnd([](settings::Settings& s) {
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "refused.example", .Route = "direct"});
  });
  other.join();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "mihomo: reload went wrong");
  auto s = app_->settings().Get();
  EXPECT_TRUE(s.Rules.empty());
  EXPECT_EQ(s.Nearby.Name, "laptop");
  EXPECT_NE(testing::ReadFileOrDie(tmp_ / "data/settings.json").find("laptop"), std::string::npos);
}

// The roll-back can't be saved (settings.json became something no file can replace while the
// core took its time): the refused change still leaves the settings in memory, so the running
// program, its language and the re-apply follow the settings the core runs.
TEST_F(SlowRefusingCore, ARollBackThatCantBeSavedStillPutsTheSettingsBack) {
  std::string file = tmp_ / "data/settings.json";
  std::thread other([&] {
    ASSERT_TRUE(testing::Eventually([&] { return CoreFile("config.next.yaml").find("unsaved.example") != std::string::npos; }, 30s));
    ASSERT_EQ(::rename(file.c_str(), (file + ".aside").c_str()), 0);
    ASSERT_EQ(::mkdir(file.c_str(), 0700), 0);
  });
  auto st = app_->updateSettingsAnd([](settings::Settings& s) {
    s.Language = "ja";
    s.Rules.push_back(routes::UserRule{.Kind = "suffix", .Value = "unsaved.example", .Route = "direct"});
  });
  other.join();
  ::rmdir(file.c_str());
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "mihomo: reload went wrong");
  auto s = app_->settings().Get();
  EXPECT_TRUE(s.Rules.empty());
  EXPECT_EQ(s.Language, "en");
  EXPECT_EQ(i18n::Lang(), "en");
}

}  // namespace
}  // namespace zorel::app

namespace zorel::app {
namespace {

// A desktop whose proxy always points at us; records what the controller asks of it.
class RecordingProxy : public SystemProxy {
 public:
  bool wanted(const settings::Settings&) override { return true; }
  void apply(const settings::Settings& s, const std::vector<int>& old) override {
    std::lock_guard lock(mu);
    applied.push_back({s.MixedPort, old});
  }
  Result<ProxyStatus> check(int port) override { return ProxyStatus{.on = true, .host = "127.0.0.1", .port = port, .ours = true}; }
  Status enable(const settings::Settings& s, const std::vector<int>&) override {
    std::lock_guard lock(mu);
    enabled.push_back(core::Items(s.Bypass));
    return Ok();
  }
  void quit(const Context&, int port) override {
    std::lock_guard lock(mu);
    quitPort = port;
  }
  std::mutex mu;
  std::vector<std::pair<int, std::vector<int>>> applied;
  std::vector<std::vector<std::string>> enabled;
  int quitPort = 0;
};

class WithProxy : public WithCore {
 protected:
  void Plug(AppDeps& d) override { d.services.proxy = proxy_; }
  std::shared_ptr<RecordingProxy> proxy_ = std::make_shared<RecordingProxy>();
};

// A desktop that notes the ways each apply of the system proxy was asked for.
class WaysProxy : public SystemProxy {
 public:
  void apply(const settings::Settings& s, const std::vector<int>&) override {
    std::lock_guard lock(mu);
    ways.push_back({s.SystemProxy, s.Tun});
  }
  std::mutex mu;
  std::vector<std::pair<bool, bool>> ways;  // {system proxy, TUN}
};

class WithWays : public WithCore {
 protected:
  void Plug(AppDeps& d) override { d.services.proxy = proxy_; }
  std::shared_ptr<WaysProxy> proxy_ = std::make_shared<WaysProxy>();
  testing::ScopedEnv tunUp_{"STANDIN_TUN", "up"};
};

// Both ways are taken one after the other: first TUN alone (the system proxy let go), then the
// system proxy beside it.
TEST_F(WithWays, BothWaysTakeTunAloneFirstThenTheSystemProxy) {
  if (::geteuid() != 0 || !PathExists("/dev/net/tun")) {
    if (testing::OnCI()) FAIL() << "needs root and /dev/net/tun";
    GTEST_SKIP() << "needs root and /dev/net/tun";
  }
  setTunUpQuery([](core::Manager&, const Context&) -> std::pair<bool, bool> { return {true, true}; });
  struct Reset {
    ~Reset() { setTunUpQuery(nullptr); }
  } reset;
  ASSERT_TRUE(app_->services().takeover->setSystemProxy(true));
  {
    std::lock_guard lock(proxy_->mu);
    proxy_->ways.clear();
  }
  auto st = app_->services().takeover->setBoth(true);
  ASSERT_TRUE(st) << st.error().message();
  settings::Settings s = app_->settings().Get();
  EXPECT_TRUE(s.SystemProxy);
  EXPECT_TRUE(s.Tun);
  std::lock_guard lock(proxy_->mu);
  EXPECT_EQ(proxy_->ways, (std::vector<std::pair<bool, bool>>{{false, true}, {true, true}}));
}

TEST_F(WithProxy, PortAndBypassChangesRepointTheSystemProxy) {
  int oldPort = app_->settings().Get().MixedPort;
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  {
    std::lock_guard lock(proxy_->mu);
    proxy_->applied.clear();
  }
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { s.MixedPort = *port; }));
  {
    std::lock_guard lock(proxy_->mu);
    bool moved = false;
    for (const auto& [p, old] : proxy_->applied)
      if (p == *port && old == std::vector<int>{oldPort}) moved = true;
    EXPECT_TRUE(moved);
  }
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.Bypass = std::vector<std::string>{"example.org"}; }));
  {
    std::lock_guard lock(proxy_->mu);
    ASSERT_EQ(proxy_->enabled.size(), 1u);
    EXPECT_EQ(proxy_->enabled[0], std::vector<std::string>{"example.org"});
  }
  app_->shutdown();
  std::lock_guard lock(proxy_->mu);
  EXPECT_EQ(proxy_->quitPort, *port);
  EXPECT_EQ(app_->core().Status().state, "stopped");
}

}  // namespace
}  // namespace zorel::app

namespace zorel::app {
namespace {

// A record whose id was edited by hand into a path stays in index.json and among the
// providers shown, and is left out of the core's configuration (which the core then accepts);
// it makes no issue of its own.
TEST(HandEditedProviders, InvalidIdIsLeftOutOfTheCoresConfiguration) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  testing::WriteFile(tmp / "data/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
  const std::string index =
      R"([{"id":"../../x","name":"edited","kind":"file","source":"/tmp/x.yaml","enabled":true,"autoUpdate":0,)"
      R"("updatedAt":"2026-01-01T00:00:00Z"}])";
  testing::WriteFile(tmp / "data/providers/index.json", index);
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  auto st = (*a)->applyConfig();
  EXPECT_TRUE(st) << st.error().message();
  EXPECT_EQ((*a)->core().Status().state, "running");
  Snapshot s = (*a)->snapshot();
  bool listed = false;
  for (const auto& p : s.Providers) listed = listed || p.ID == "../../x";
  EXPECT_TRUE(listed);
  if (s.FirstIssue) s.More.push_back(*s.FirstIssue);
  for (const auto& i : s.More) EXPECT_EQ(i.Detail.find("../../x"), std::string::npos) << i.Text;
  auto kept = ReadFile(tmp / "data/providers/index.json");
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->find("../../x"), std::string::npos);
  (*a)->shutdown();
}

// A settings.json cut short (not JSON at all) reads as defaults. Starting on it, the first
// apply adopts the core's selections, yet the user's file stays as it was, and the status
// tells why, until the user changes a setting.
TEST(Startup, TruncatedSettingsAreNotOverwrittenWithDefaults) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  // The defaults' mixed port may be taken on this machine: the core reports it, as it would.
  testing::ScopedEnv bind{"STANDIN_BIND_ERROR", "1"};
  const std::string truncated = "{\n  \"language\": \"en\",\n  \"mixedPort\": 17899,\n  \"mode\": \"glo";
  testing::WriteFile(tmp / "data/settings.json", truncated);
  AppDeps deps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"};
  auto a = App::newApp(std::move(deps));
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  testing::WriteFile(tmp / "nodes.yaml", kNodes);
  ASSERT_TRUE(app->providers().AddFile(Context::Background(), tmp / "nodes.yaml"));
  (void)app->applyConfig();
  ASSERT_NE(app->core().Status().state, "stopped");

  // The selections were adopted in memory only.
  bool adopted = false;
  for (const auto& g : app->settings().Get().Routing.Groups)
    if (g.ID == "default") adopted = !g.Policy.Mode.empty();
  EXPECT_TRUE(adopted);
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "data/settings.json"), truncated);
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "data/settings.json.broken.json"), truncated);
  auto told = [&] {
    Snapshot s = app->snapshot();
    std::vector<Issue> all = s.More;
    if (s.FirstIssue) all.push_back(*s.FirstIssue);
    return std::any_of(all.begin(), all.end(), [](const Issue& i) {
      return i.Text.find("not written over until you change a setting") != std::string::npos;
    });
  };
  EXPECT_TRUE(told());

  // The user's own change writes the file, and the note goes.
  ASSERT_TRUE(app->updateSettingsAnd([](settings::Settings& s) { s.Accent = "#123456"; }));
  auto d = settings::Decode(testing::ReadFileOrDie(tmp / "data/settings.json"));
  EXPECT_TRUE(d.err) << d.err.error().message();
  EXPECT_EQ(d.settings.Accent, "#123456");
  EXPECT_FALSE(told());
  EXPECT_EQ(testing::ReadFileOrDie(tmp / "data/settings.json.broken.json"), truncated);
  app->shutdown();
}

// The main loop's refresh reads the core's proxies every time, with nobody watching and
// however long a read takes: the core moves its automatic and backup groups by itself, and a
// read that finds the answer as it was only hashes it. (A loop that spaced its reads by their
// cost left a daemon of thousands of nodes minutes behind the core.)
TEST(RefreshLoop, EveryRefreshReadsTheCoresProxies) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  testing::ScopedEnv container{"ZOREL_CONTAINER", std::nullopt};
  testing::ScopedEnv trace{"STANDIN_TRACE", tmp / "trace.txt"};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  testing::WriteFile(tmp / "data/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
  // Enough nodes that a read takes milliseconds: more than a two-hundredth of the loop's period.
  const int nodes = 3000;
  std::string yaml = "proxies:\n";
  for (int i = 0; i < nodes; i++)
    yaml += Sprintf("  - {name: n%04d, type: socks5, server: 127.0.0.1, port: %d}\n", i, 20000 + i);
  testing::WriteFile(tmp / "nodes.yaml", yaml);
  const Duration every = 100ms;
  AppDeps deps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"};
  deps.refreshEvery = every;
  auto a = App::newApp(std::move(deps));
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  ASSERT_TRUE(app->providers().AddFile(Context::Background(), tmp / "nodes.yaml"));
  auto reads = [&] {
    std::ifstream f(tmp / "trace.txt");
    std::string line;
    int n = 0;
    while (std::getline(f, line))
      if (line.find(" GET /proxies ") != std::string::npos) n++;
    return n;
  };
  app->startHeadless();
  ASSERT_TRUE(testing::Eventually([&] { return app->proxiesNow()->size() > static_cast<size_t>(nodes); }, 60s));
  // The start's own work (the first reads, the providers, the node tests) settles first.
  std::this_thread::sleep_for(2s);
  int before = reads();
  const Duration span = 3s;
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(span);
  int made = reads() - before;
  auto took = std::chrono::steady_clock::now() - started;
  // Every refresh reads; half of them is the least a busy machine's slower reads leave.
  int refreshes = static_cast<int>(took / every);
  EXPECT_GE(made, refreshes / 2) << made << " reads in " << refreshes << " refreshes";
  app->shutdown();
}

// The providers' nodes are read again on their period even when nothing else moved, and an
// answer that is the last one again is only hashed, never decoded; a provider updated at the
// core (its answer tells a new update time) is decoded at the next period.
TEST(RefreshLoop, ProvidersAreReadOnTheirPeriodAndDecodedOnlyWhenChanged) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  testing::ScopedEnv container{"ZOREL_CONTAINER", std::nullopt};
  testing::ScopedEnv trace{"STANDIN_TRACE", tmp / "trace.txt"};
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  testing::WriteFile(tmp / "data/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
  std::string yaml = "proxies:\n";
  for (int i = 0; i < 50; i++)
    yaml += Sprintf("  - {name: n%02d, type: socks5, server: 127.0.0.1, port: %d}\n", i, 20000 + i);
  testing::WriteFile(tmp / "nodes.yaml", yaml);
  const Duration every = 50ms, nodesEvery = 300ms;
  AppDeps deps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"};
  deps.refreshEvery = every;
  deps.nodesEvery = nodesEvery;
  auto a = App::newApp(std::move(deps));
  ASSERT_TRUE(a) << a.error().message();
  std::unique_ptr<App> app = std::move(*a);
  auto added = app->providers().AddFile(Context::Background(), tmp / "nodes.yaml");
  ASSERT_TRUE(added);
  std::string id = app->providers().List().at(0).ID;
  auto reads = [&] {
    std::ifstream f(tmp / "trace.txt");
    std::string line;
    int n = 0;
    while (std::getline(f, line))
      if (line.find(" GET /providers/proxies ") != std::string::npos) n++;
    return n;
  };
  app->startHeadless();
  ASSERT_TRUE(testing::Eventually([&] { return app->proxiesNow()->size() > 50u; }, 60s));
  // The start's own work (the first reads, the node tests) settles first: the nodes' results
  // change the providers' answer, and each change is decoded once.
  uint64_t decoded = 0;
  for (int i = 0; i < 30; i++) {
    decoded = app->providersDecoded();
    std::this_thread::sleep_for(nodesEvery * 3);
    if (app->providersDecoded() == decoded) break;
  }
  int before = reads();
  decoded = app->providersDecoded();
  auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  int made = reads() - before;
  auto took = std::chrono::steady_clock::now() - started;
  int periods = static_cast<int>(took / nodesEvery), refreshes = static_cast<int>(took / every);
  // On their period, not at every refresh: half the periods is the least a busy machine leaves.
  EXPECT_GE(made, periods / 2) << made << " reads in " << periods << " periods";
  EXPECT_LT(made, refreshes / 2) << made << " reads in " << refreshes << " refreshes";
  EXPECT_EQ(app->providersDecoded(), decoded) << "an unchanged answer was decoded";

  // An update at the core gives the provider a new time: the next period's read decodes it.
  auto st = app->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    auto r = c.Do(ctx, "PUT", "/providers/proxies/" + config::ProviderName(id), nullptr, false);
    if (!r) return Fail(r.error());
    return Ok();
  });
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_TRUE(testing::Eventually([&] { return app->providersDecoded() > decoded; }, 10s));
  app->shutdown();
}

}  // namespace
}  // namespace zorel::app
