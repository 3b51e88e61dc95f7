// The window's actions reach the controller's own operations: the takeover service for the
// switches, the mode and the issues' actions, the route operations for node picks and the
// node tests for what the window shows.
#include <gtest/gtest.h>

#include <mutex>

#include "app/app.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/frontend/actions.h"

namespace zorel::ui {
namespace {

// Stands in for the takeover service: each override turns its call into a short phrase such as
// "tun off" and appends it to calls, so a test can tell which operation ran.
struct RecordingTakeover : app::Takeover {
  std::mutex mu;
  std::vector<std::string> calls;
  // Appends under the lock and reports success, so the actions under test see an operation that
  // worked.
  Status note(std::string c) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
    return Ok();
  }
  Status setTakeover(bool on) override { return note(on ? "takeover on" : "takeover off"); }
  Status setSystemProxy(bool on) override { return note(on ? "sys on" : "sys off"); }
  Status setTun(bool on) override { return note(on ? "tun on" : "tun off"); }
  Status setMode(const std::string& m) override { return note("mode " + m); }
  Status retake() override { return note("retake"); }
  Status updateTun() override { return note("tun-update"); }
  Status authorizeNetsetup() override { return note("authorize-net"); }
  // The interface returns nothing here, so the Status from note is dropped on purpose, and the
  // settings passed in are not recorded.
  void applySystemDNS(const settings::Settings&) override { (void)note("dns"); }
};

// Keeps just the last setViewing call: a second one overwrites all three fields.
struct RecordingTests : app::Tests {
  std::mutex mu;
  std::string view;
  std::vector<speed::Target> tests;
  std::vector<std::string> pings;
  void setViewing(const std::string& v, std::vector<speed::Target> t, std::vector<std::string> p) override {
    std::lock_guard lock(mu);
    view = v;
    tests = std::move(t);
    pings = std::move(p);
  }
};

// Builds a real App over a temporary directory with the two recorders as its services. Member
// order matters: tmp comes first because core and the app's directories are paths inside it, and
// so it is destroyed last.
struct Wired {
  zorel::testing::TempDir tmp;
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  std::shared_ptr<RecordingTakeover> takeover = std::make_shared<RecordingTakeover>();
  std::shared_ptr<RecordingTests> tests = std::make_shared<RecordingTests>();
  std::unique_ptr<app::App> app;
  std::shared_ptr<Actions> actions;
  Wired() {
    i18n::Set("en");
    zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
    app::Services svc;
    svc.takeover = takeover;
    svc.tests = tests;
    auto a = app::App::newApp(app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .services = svc});
    // EXPECT, because gtest's fatal ASSERT macros cannot be used in a constructor. On failure app
    // stays null, which is why each test asserts w.app before going on.
    EXPECT_TRUE(a) << a.error().message();
    if (a) app = std::move(*a);
    actions = ActionsOf(app.get(), [] {}, [] {});
  }
  // Shuts down before any member is destroyed, while the recorders and the temporary directory
  // still exist.
  ~Wired() {
    if (app) app->shutdown();
  }
};

TEST(FrontendActions, SwitchesModeAndIssueActionsGoThroughTheTakeover) {
  Wired w;
  ASSERT_TRUE(w.app);
  settings::Settings before = w.app->settings().Get();
  struct Case {
    std::function<Status(Actions&)> run;
    std::string call;
  } cases[] = {
      {[](Actions& a) { return a.setTakeover(true); }, "takeover on"},
      {[](Actions& a) { return a.setTakeover(false); }, "takeover off"},
      {[](Actions& a) { return a.setSystemProxy(true); }, "sys on"},
      {[](Actions& a) { return a.setTun(false); }, "tun off"},
      {[](Actions& a) { return a.setMode("global"); }, "mode global"},
      {[](Actions& a) { return a.issue("retake"); }, "retake"},
      {[](Actions& a) { return a.issue("tun-update"); }, "tun-update"},
      {[](Actions& a) { return a.issue("authorize-net"); }, "authorize-net"},
      {[](Actions& a) { return a.issue("take-dns"); }, "dns"},
  };
  // All cases share one recorder and their phrases differ, so an action that records nothing is
  // caught: the previous case's phrase is still at the back. The lock is taken after run returns,
  // since note locks the same non-recursive mutex.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.run(*w.actions)) << c.call;
    std::lock_guard lock(w.takeover->mu);
    ASSERT_FALSE(w.takeover->calls.empty()) << c.call;
    EXPECT_EQ(w.takeover->calls.back(), c.call);
  }
  // An unknown word does nothing.
  size_t n = w.takeover->calls.size();
  EXPECT_TRUE(w.actions->issue("nonsense"));
  EXPECT_EQ(w.takeover->calls.size(), n);
  // The window did not edit the settings behind the takeover's back.
  settings::Settings after = w.app->settings().Get();
  // The recorder changes no settings, so a difference here would mean an action wrote them itself.
  EXPECT_EQ(after.Paused, before.Paused);
  EXPECT_EQ(after.SystemProxy, before.SystemProxy);
  EXPECT_EQ(after.Mode, before.Mode);
}

TEST(FrontendActions, NodePicksAreRouteOperationsThatRefuseUnknownGroups) {
  Wired w;
  ASSERT_TRUE(w.app);
  Status st = w.actions->selectNode("no-such-route", "Tokyo 01");
  EXPECT_FALSE(st);
  // Without a running core a pick is refused too, and nothing is stored.
  st = w.actions->selectNode("default", "Tokyo 01");
  EXPECT_FALSE(st);
  settings::Settings now = w.app->settings().Get();
  const routes::GroupConf* g = now.Routing.group("default");
  // group gives a pointer that may be null; with no "default" group stored there is no fixed node
  // to compare.
  if (g) {
    EXPECT_NE(g->Policy.Fixed, "Tokyo 01");
  }
}

TEST(FrontendActions, ViewingReachesTheNodeTests) {
  Wired w;
  ASSERT_TRUE(w.app);
  w.actions->setViewing("window", {{"n", "https://u.test/"}}, {"p"});
  std::lock_guard lock(w.tests->mu);
  EXPECT_EQ(w.tests->view, "window");
  // Fatal on a wrong size, since the next line indexes the first element.
  ASSERT_EQ(w.tests->tests.size(), 1u);
  EXPECT_EQ(w.tests->tests[0].Node, "n");
  EXPECT_EQ(w.tests->pings, std::vector<std::string>{"p"});
}

}  // namespace
}  // namespace zorel::ui
