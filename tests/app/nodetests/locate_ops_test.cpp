// Locating the exits through the stand-in core's probe listener, and the provider
// operations on the fixture's file provider.
#include <atomic>

#include "app/operations.h"
#include "app/provider_ops.h"
#include "fixture.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Points the locator at a loopback trace page that gives one answer for whichever exit asks. The
// answer says JP while the node these tests pin is named for the US, so a place of JP can come
// only from a probe, not from a guess by name.
class LocateFixture : public NodeFixture {
 protected:
  void SetUp() override {
    NodeFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function only; without this check the
    // code below could go on to use a null tests_.
    if (HasFatalFailure()) return;
    trace_ = std::make_unique<testing::LocalServer>([this](httplib::Server& s) {
      s.Get("/trace", [this](const httplib::Request&, httplib::Response& res) {
        // The handler runs on the server's thread while the test reads the count, so the counter
        // is atomic.
        hits_++;
        res.set_content("ip=198.51.100.9\nloc=JP\ncolo=NRT\n", "text/plain");
      });
    });
    tests_->locator().SetTraceURL(trace_->URL("/trace"));
  }
  std::unique_ptr<testing::LocalServer> trace_;
  std::atomic<int> hits_{0};
};

TEST_F(LocateFixture, LocateExitsMeasuresTheUserAndTheDefaultExit) {
  Pin(Node("US Seattle"));
  app_->readNodesNext();
  app_->refresh();
  tests_->locateExits(true);
  // A lower bound and not an exact count, because background probes may ask the page too.
  EXPECT_GE(hits_.load(), 2) << "the user's own exit and the pinned node";
  // A start of the core locates in the background as well: wait until no probe runs.
  Snapshot s;
  ASSERT_TRUE(testing::Eventually([&] {
    // The snapshot is assigned to the outer variable so that the checks below read the very one
    // that met the condition.
    s = app_->snapshot();
    return s.You && s.Exit && s.Exit->Where.Source == "probe";
  }));
  EXPECT_EQ(s.You->Source, "probe");
  EXPECT_EQ(s.You->IP, "198.51.100.9");
  EXPECT_EQ(s.Exit->Node, Node("US Seattle"));
  ASSERT_TRUE(s.Exit->Where.Place);
  EXPECT_EQ(s.Exit->Where.Place->Country, "JP");
  Json j = ToJson(s);
  EXPECT_EQ(j["exit"]["where"]["source"], "probe");
  EXPECT_EQ(j["you"]["ip"], "198.51.100.9");
}

// After an agent's change the node a group now names as fixed is located through the core.
TEST_F(LocateFixture, AChangeLocatesTheFixedNodeAgain) {
  Pin(Node("US Seattle"));
  relocateAfterChange(*app_);
  // The node's own record and the exit's record are separate views, so the wait ends only when one
  // snapshot shows both as probed.
  ASSERT_TRUE(testing::Eventually([&] {
    auto s = app_->snapshot();
    auto* n = Find(s, Node("US Seattle"));
    return n && n->Where->Source == "probe" && s.Exit && s.Exit->Where.Source == "probe";
  }, 30s));
  auto s = app_->snapshot();
  ASSERT_TRUE(Find(s, Node("US Seattle"))->Where->Place);
  EXPECT_EQ(Find(s, Node("US Seattle"))->Where->Place->Country, "JP");
}

TEST_F(NodeFixture, HidingNodesNamesTheGroupsThatPickedThem) {
  Pin(Node("US Seattle"));
  // A name without a provider mark stops everything before any change.
  auto bad = hideNodes(*app_, {Node("东京 01"), "plain"}, true);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message().find("plain is no Provider's node"), std::string::npos);
  // The valid name comes first in the list, so hiding names one by one as they are checked would
  // have left 东京 01 hidden here.
  EXPECT_TRUE(app_->providers().Get(provider_)->Hidden.empty());

  auto titles = hideNode(*app_, Node("US Seattle"), true);
  ASSERT_TRUE(titles) << titles.error().message();
  // The result holds a second status, applied, beside its own success; both are checked before the
  // groups are counted.
  ASSERT_TRUE(titles->applied) << titles->applied.error().message();
  ASSERT_EQ(titles->pickedBy.size(), 1u);
  // The provider keeps the name as its file spells it, not the core's name that Node() builds with
  // the provider's id.
  EXPECT_EQ(app_->providers().Get(provider_)->Hidden, std::vector<std::string>{"US Seattle"});
  auto shown = hideNode(*app_, Node("US Seattle"), false);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->pickedBy.empty()) << "showing names no group";
}

TEST_F(NodeFixture, ProviderOperationsRefuseWhatIsUnderWayAndUnknownIds) {
  {
    // The key includes the provider's id. Unlike a node pick or a group test, this operation
    // refuses while its key is held, and the provider stays enabled.
    auto busy = BusyKey::Take(*app_, "provider:" + provider_);
    ASSERT_TRUE(busy);
    auto st = setProviderEnabled(*app_, provider_, false);
    ASSERT_FALSE(st) << "a second run of a busy operation is refused";
    EXPECT_TRUE(app_->providers().Get(provider_)->Enabled);
  }
  EXPECT_TRUE(setProviderEnabled(*app_, provider_, false));
  EXPECT_FALSE(app_->providers().Get(provider_)->Enabled);
  EXPECT_FALSE(app_->pendingHas("provider:" + provider_)) << "the key is cleared on the way out";

  auto st = reloadFile(*app_, "ffffff", "");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "No such Provider: ffffff");
  EXPECT_TRUE(moveProvider(*app_, provider_, provider_)) << "moving onto itself changes nothing";
  // Deletion comes last because the steps above need the provider to exist.
  EXPECT_TRUE(deleteProvider(*app_, provider_));
  EXPECT_FALSE(app_->providers().Get(provider_));
}

TEST_F(NodeFixture, ARenewalErrorNeverCarriesTheSubscriptionToken) {
  // Declared before the server, so it is destroyed after it: the handler holds a reference to this
  // flag.
  std::atomic<bool> fail{false};
  testing::LocalServer sub([&fail](httplib::Server& s) {
    s.Get("/sub", [&fail](const httplib::Request&, httplib::Response& res) {
      if (fail) {
        res.status = 500;
        return;
      }
      res.set_content("proxies:\n  - {name: \"n1\", type: socks5, server: 127.0.0.1, port: 3}\n", "text/yaml");
    });
  });
  std::string link = sub.URL("/sub?token=SECRET-TOKEN-123");
  auto added = addProvider(*app_, Context::Background(), link);
  ASSERT_TRUE(added) << added.error().message();
  // Only scheme, host and port are shown: /sub?token=SECRET-TOKEN-123 is cut down to /… as a
  // whole, path included.
  EXPECT_EQ(added->Source, "http://127.0.0.1:" + std::to_string(sub.port()) + "/…");
  // The server now fails: the errors speak of the address without its token.
  fail = true;
  auto st = updateProvider(*app_, Context::Background(), added->ID);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message().find("SECRET-TOKEN-123"), std::string::npos) << st.error().message();
  // Renewing one and renewing all build their messages separately, so both are searched for the
  // token; this one also puts the provider's name before the error.
  auto all = updateAll(*app_, Context::Background());
  ASSERT_FALSE(all);
  EXPECT_EQ(all.error().message().find("SECRET-TOKEN-123"), std::string::npos) << all.error().message();
  EXPECT_NE(all.error().message().find(added->Name + ": "), std::string::npos) << all.error().message();
}

// A caller that gave up renews nothing: every subscription left reports the cancellation
// under its name, so the run is no success.
TEST_F(NodeFixture, RenewingAllStopsWithTheCallersCancellation) {
  std::atomic<int> hits{0};
  testing::LocalServer sub([&hits](httplib::Server& s) {
    s.Get("/sub", [&hits](const httplib::Request&, httplib::Response& res) {
      hits++;
      res.set_content("proxies:\n  - {name: \"n1\", type: socks5, server: 127.0.0.1, port: 3}\n", "text/yaml");
    });
  });
  auto added = addProvider(*app_, Context::Background(), sub.URL("/sub"));
  ASSERT_TRUE(added) << added.error().message();
  // Adding the subscription may already have fetched it, so later counts are compared with this
  // one, not with zero.
  int before = hits.load();
  Context ctx = Context::WithCancel(Context::Background());
  // Cancelled before the call, so the outcome does not depend on timing.
  ctx.Cancel();
  auto all = updateAll(*app_, ctx);
  ASSERT_FALSE(all);
  // rfind with position 0 matches only at the start: the message must open with the subscription's
  // name, so the fixture's file provider is not reported ahead of it.
  EXPECT_EQ(all.error().message().rfind(added->Name + ": ", 0), 0u) << all.error().message();
  EXPECT_EQ(hits.load(), before) << "nothing was fetched after the caller gave up";
  // A key left behind would not stop the next renewal, which runs even beside a holder, so only
  // this check would show it.
  EXPECT_FALSE(app_->pendingHas("providers"));
  EXPECT_TRUE(updateAll(*app_, Context::Background())) << "a live context renews as before";
  EXPECT_GT(hits.load(), before);
}

}  // namespace
}  // namespace zorel::app
