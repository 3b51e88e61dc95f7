// Composite nodes through the stand-in core: the landing node dials through its own entry
// group of the entry provider's nodes, traffic picked for the landing goes through it, and a
// composite whose landing provider is off is left out of the configuration.
#include <gtest/gtest.h>
#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/provider_ops.h"
#include "base/files.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Runs an App with two file providers, entry with e1 and e2 and landing with l1 and l2, plus a
// local site that holds requests open. Tests join the two providers into a composite and look at
// the result in the written configuration, in the core's proxies and in a live connection.
class CompositeWithCore : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    // Kept because the traffic test sends its request through this port as a proxy.
    mixed_ = *port;
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","devNetOff":true})",
                               mixed_));
    auto a = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    entry_ = Add("entry.yaml",
                 "proxies:\n"
                 "  - {name: e1, type: socks5, server: 127.0.0.1, port: 1}\n"
                 "  - {name: e2, type: socks5, server: 127.0.0.1, port: 2}\n");
    landing_ = Add("landing.yaml",
                   "proxies:\n"
                   "  - {name: l1, type: socks5, server: 127.0.0.1, port: 3}\n"
                   "  - {name: l2, type: socks5, server: 127.0.0.1, port: 4}\n");
    auto st = app_->applyConfig();
    ASSERT_TRUE(st) << st.error().message();
  }
  void TearDown() override {
    // Comes before the shutdown so that a request still held by the site is let go, even when a
    // test stopped before its own Release. Calling it twice does no harm.
    Release();
    if (app_) app_->shutdown();
    // site_ is declared after app_ and would be destroyed first; the reset ends the app while the
    // site still exists.
    app_.reset();
  }
  // Returns the id the store gave the provider, or an empty string after recording the failure.
  std::string Add(const std::string& file, const std::string& content) {
    testing::WriteFile(tmp_ / file, content);
    auto p = app_->providers().AddFile(Context::Background(), tmp_ / file);
    EXPECT_TRUE(p) << p.error().message();
    return p ? p->ID : "";
  }
  std::string Config() {
    auto r = ReadFile(tmp_ / "data/core/config.yaml");
    return r ? *r : "";
  }
  template <class T>
  Status Call(T&& fn) {
    return app_->coreCall(10s, std::forward<T>(fn));
  }
  // A failed call is recorded as a test failure and gives an empty map, so the callers' count
  // checks fail too instead of reading old data.
  mihomo::ProxyMap Proxies() {
    mihomo::ProxyMap out;
    auto st = Call([&](const Context& ctx, mihomo::Client& c) -> Status {
      auto r = c.Proxies(ctx);
      if (!r) return Fail(r.error());
      out = *r;
      return Ok();
    });
    EXPECT_TRUE(st) << st.error().message();
    return out;
  }
  // The chains of the first open connection to the site; empty until one is open.
  std::vector<std::string> OpenChains() {
    // The result of the call is ignored on purpose: this is polled, and a failed read looks like
    // no connection yet, so the next round tries again.
    std::vector<std::string> chains;
    (void)Call([&](const Context& ctx, mihomo::Client& c) -> Status {
      auto r = c.Connections(ctx);
      if (!r) return Fail(r.error());
      // Connections are told apart by destination port, which is the site's own, so other traffic
      // in the core doesn't count.
      for (const auto& conn : r->connections)
        if (conn.metadata.destinationPort == std::to_string(site_.port())) chains = conn.chains;
      return Ok();
    });
    return chains;
  }
  void Release() {
    // The flag changes under the mutex the handler waits with, so the wake-up can't fall between
    // its check and its wait. It stays true, and later requests pass at once.
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::unique_ptr<App> app_;
  int mixed_ = 0;
  std::string entry_, landing_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  // Holds each request open until the test has seen its connection in the core.
  testing::LocalServer site_{[this](httplib::Server& s) {
    s.Get("/hold", [this](const httplib::Request&, httplib::Response& r) {
      std::unique_lock lock(mu_);
      // The predicate covers a release that came before the request. After 30 seconds the answer
      // is sent anyway, so a stuck test doesn't hang the server.
      cv_.wait_for(lock, 30s, [this] { return released_; });
      r.set_content("landed", "text/plain");
    });
  }};
};

TEST_F(CompositeWithCore, LandingDialsThroughTheEntryGroupAndCarriesTraffic) {
  // The empty fifth argument means no fixed entry node; the edit further down passes e2 there.
  auto v = addComposite(*app_, "l1", landing_, entry_, "", "");
  ASSERT_TRUE(v) << v.error().message();
  const std::string id = v->ID;
  const std::string group = config::EntryGroupName(id);
  // The core name is built with the composite's id, not the landing provider's, so this is a
  // different node from the landing provider's own l1.
  const std::string landingNode = config::CoreNodeName("l1", id);

  std::string config = Config();
  EXPECT_NE(config.find("dialer-proxy: " + group), std::string::npos) << config;
  auto proxies = Proxies();
  // Checked before the map is indexed, because operator[] would quietly add an empty entry for a
  // missing name.
  ASSERT_TRUE(proxies.count(landingNode)) << "the composite brings its landing node";
  EXPECT_FALSE(proxies.count(config::CoreNodeName("l2", id))) << "and no other node of the landing's file";
  EXPECT_EQ(proxies[landingNode].dialerProxy, group);
  ASSERT_TRUE(proxies.count(group));
  EXPECT_EQ(proxies[group].type, "URLTest") << "no fixed entry: the fastest entry node is picked";
  // The members carry the entry provider's id, so the group uses that provider's nodes and not
  // copies under the composite.
  EXPECT_EQ(std::vector<std::string>(proxies[group].all.begin(), proxies[group].all.end()),
            (std::vector<std::string>{config::CoreNodeName("e1", entry_), config::CoreNodeName("e2", entry_)}));

  // Traffic whose route picks the composite goes out by its landing node.
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
    // The default group stops following and is fixed on the landing node, so the request below has
    // one known way out.
    auto* g = s.Routing.group("default");
    g->Policy.Follow = false;
    g->Policy.Mode = "fixed";
    g->Policy.Fixed = landingNode;
  }));
  // The request needs its own thread: it blocks in the site's handler until Release, while this
  // thread watches the core.
  std::thread client([this] {
    httplib::Client c("127.0.0.1", site_.port());
    c.set_proxy("127.0.0.1", mixed_);
    // Longer than the 30 seconds the handler may wait, so the client doesn't give up first.
    c.set_read_timeout(40);
    (void)c.Get("/hold");
  });
  std::vector<std::string> chains;
  ASSERT_TRUE(testing::Eventually([&] { return !(chains = OpenChains()).empty(); }, 30s)) << "no connection seen";
  // The order matters: the chains are read while the connection is open, the release lets the
  // answer through, and only then can the join finish quickly.
  Release();
  client.join();
  EXPECT_EQ(chains.front(), landingNode);

  // A fixed entry makes the entry group a choice of that one node.
  auto st = editComposite(*app_, id, "", "l1", landing_, entry_, "e2");
  ASSERT_TRUE(st) << st.error().message();
  proxies = Proxies();
  ASSERT_TRUE(proxies.count(group));
  EXPECT_EQ(proxies[group].type, "Selector");
  EXPECT_EQ(proxies[group].now, config::CoreNodeName("e2", entry_));
}

TEST_F(CompositeWithCore, CompositeWithAProblemIsLeftOutUntilMended) {
  auto v = addComposite(*app_, "l2", landing_, entry_, "e1", "");
  ASSERT_TRUE(v) << v.error().message();
  const std::string id = v->ID;
  EXPECT_EQ(v->Error, "");

  ASSERT_TRUE(setProviderEnabled(*app_, landing_, false));
  std::string config = Config();
  // Read right after the switch with no apply by the test, so turning a provider off must itself
  // rewrite the configuration.
  EXPECT_EQ(config.find(config::EntryGroupName(id)), std::string::npos) << config;
  EXPECT_EQ(config.find(config::ProviderName(id)), std::string::npos);
  Snapshot s = app_->snapshot();
  // Without this flag the loop would pass unnoticed if the composite had vanished from the
  // snapshot. It must stay listed, with its error, while the configuration leaves it out.
  bool seen = false;
  for (const auto& p : s.Providers)
    if (p.ID == id) {
      seen = true;
      ASSERT_TRUE(p.Chain);
      EXPECT_EQ(p.Error, "landing, which has the landing node, is turned off");
    }
  EXPECT_TRUE(seen);

  // Turning the landing provider on again is enough: the composite returns with the same group
  // name and needs no edit.
  ASSERT_TRUE(setProviderEnabled(*app_, landing_, true));
  EXPECT_NE(Config().find(config::EntryGroupName(id)), std::string::npos);
  EXPECT_EQ(Proxies()[config::CoreNodeName("l2", id)].dialerProxy, config::EntryGroupName(id));
}

// The composite's one node is its landing node: a hide mark on it (left from the landing's own
// list) does not empty the composite.
TEST_F(CompositeWithCore, AHiddenMarkLeavesTheLandingNodeInTheCore) {
  auto v = addComposite(*app_, "l1", landing_, entry_, "", "");
  ASSERT_TRUE(v) << v.error().message();
  const std::string id = v->ID;
  (void)app_->providers().Hide(id, "l1", true);
  // The mark was set on the provider store directly, so the test applies the configuration itself
  // before asking the core.
  ASSERT_TRUE(app_->applyConfig());
  auto proxies = Proxies();
  ASSERT_TRUE(proxies.count(config::CoreNodeName("l1", id))) << Config();
  EXPECT_EQ(proxies[config::CoreNodeName("l1", id)].dialerProxy, config::EntryGroupName(id));
}

}  // namespace
}  // namespace zorel::app
