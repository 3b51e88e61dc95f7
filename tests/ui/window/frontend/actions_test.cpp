// The window's actions reach the controller's own operations: the takeover service for the
// switches, the mode and the issues' actions, the route operations for node picks and the
// node tests for what the window shows.
#include <gtest/gtest.h>

#include <mutex>

#include "app/app.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/window/frontend/actions.h"

namespace zorel::ui {
namespace {

// Stands in for the takeover service and writes each operation down as a short word, so a test can
// tell both which operation an action reached and with what argument: setTun(false) is kept as
// "tun off".
struct RecordingTakeover : app::Takeover {
  std::mutex mu;
  std::vector<std::string> calls;
  // Reports success each time, so an action under test fails only for reasons of its own. The lock
  // pairs with the one the tests take on mu when they read the last call.
  Status note(std::string c) {
    std::lock_guard lock(mu);
    calls.push_back(std::move(c));
    return Ok();
  }
  Status setTakeover(bool on) override { return note(on ? "takeover on" : "takeover off"); }
  Status setSystemProxy(bool on) override { return note(on ? "sys on" : "sys off"); }
  Status setTun(bool on) override { return note(on ? "tun on" : "tun off"); }
  Status setMode(const std::string& m) override { return note("mode " + m); }
  Status setWay(const std::string& w) override { return note("way " + w); }
  Status setBoth(bool on) override { return note(on ? "both on" : "both off"); }
  Status setLan(bool on) override { return note(on ? "lan on" : "lan off"); }
  Status retake() override { return note("retake"); }
  Status updateTun() override { return note("tun-update"); }
  Status authorizeNetsetup() override { return note("authorize-net"); }
  // This operation has no result to return, so the Status from note is dropped on purpose.
  void applySystemDNS(const settings::Settings&) override { (void)note("dns"); }
};

// Keeps only what the last setViewing call passed; an earlier view is overwritten, not added to.
// Nothing else is overridden, so other test operations get the base class's answer.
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

// A real controller on a temporary directory, with recording services plugged in. The member order
// matters: members are destroyed in reverse, so the actions, which were given a bare pointer to
// the app, go before it, and the environment override and the directory outlast both.
struct Wired {
  zorel::testing::TempDir tmp;
  // Points the core at a path in the fresh directory where nothing is created, so the tests run
  // without a core whatever the machine has installed.
  zorel::testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  std::shared_ptr<RecordingTakeover> takeover = std::make_shared<RecordingTakeover>();
  std::shared_ptr<RecordingTests> tests = std::make_shared<RecordingTests>();
  std::unique_ptr<app::App> app;
  std::shared_ptr<Actions> actions;
  Wired() {
    i18n::Set("en");
    // Has to be written before the app is made, since it lies in the data directory the app is
    // given. It names the same language as the call above, because later checks compare English
    // message text.
    zorel::testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
    app::Services svc;
    // The services are shared with the app while Wired keeps its own pointers, which is how a test
    // reads the recordings afterwards.
    svc.takeover = takeover;
    svc.tests = tests;
    auto a = app::App::newApp(app::AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .services = svc});
    // A constructor cannot use the ASSERT macros, which return from the function. A failed start
    // is therefore only noted here and app stays null, and each test begins by asserting w.app.
    EXPECT_TRUE(a) << a.error().message();
    if (a) app = std::move(*a);
    actions = ActionsOf(app.get(), [] {}, [] {});
  }
  ~Wired() {
    // Shut down while the recording services and the temporary directory still exist; the members
    // are released only after this body.
    if (app) app->shutdown();
  }
};

TEST(FrontendActions, SwitchesModeAndIssueActionsGoThroughTheTakeover) {
  Wired w;
  ASSERT_TRUE(w.app);
  // The recording takeover changes no settings, so a difference found at the end could only come
  // from an action that wrote them itself.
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
      {[](Actions& a) { return a.setWay("tun"); }, "way tun"},
      {[](Actions& a) { return a.setBoth(true); }, "both on"},
      {[](Actions& a) { return a.setLan(false); }, "lan off"},
      {[](Actions& a) { return a.issue("retake"); }, "retake"},
      {[](Actions& a) { return a.issue("tun-update"); }, "tun-update"},
      {[](Actions& a) { return a.issue("authorize-net"); }, "authorize-net"},
      {[](Actions& a) { return a.issue("take-dns"); }, "dns"},
  };
  // Only the newest call is compared, so earlier ones, from previous rows or the app's start, do
  // not disturb a row. There is no wait either: an action has to reach the service before it
  // returns. The lock is released at the end of each round, so the next action can record.
  for (const auto& c : cases) {
    EXPECT_TRUE(c.run(*w.actions)) << c.call;
    std::lock_guard lock(w.takeover->mu);
    ASSERT_FALSE(w.takeover->calls.empty()) << c.call;
    EXPECT_EQ(w.takeover->calls.back(), c.call);
  }
  // An unknown word does nothing.
  size_t n = w.takeover->calls.size();
  // An unknown word counts as success, not as an error, and must leave the number of recorded
  // calls as it was.
  EXPECT_TRUE(w.actions->issue("nonsense"));
  EXPECT_EQ(w.takeover->calls.size(), n);
  // The window did not edit the settings behind the takeover's back.
  settings::Settings after = w.app->settings().Get();
  EXPECT_EQ(after.Paused, before.Paused);
  EXPECT_EQ(after.SystemProxy, before.SystemProxy);
  EXPECT_EQ(after.Mode, before.Mode);
}

TEST(FrontendActions, NodePicksAreRouteOperationsThatRefuseUnknownGroups) {
  Wired w;
  ASSERT_TRUE(w.app);
  // The group does not exist, so the pick must fail on the name alone.
  Status st = w.actions->selectNode("no-such-route", "Tokyo 01");
  EXPECT_FALSE(st);
  // Without a running core a pick is refused too, and nothing is stored.
  st = w.actions->selectNode("default", "Tokyo 01");
  EXPECT_FALSE(st);
  settings::Settings now = w.app->settings().Get();
  const routes::GroupConf* g = now.Routing.group("default");
  // The settings may hold no group of this name, and then there is nothing that could have been
  // stored.
  if (g) {
    EXPECT_NE(g->Policy.Fixed, "Tokyo 01");
  }
}

TEST(FrontendActions, ViewingReachesTheNodeTests) {
  Wired w;
  ASSERT_TRUE(w.app);
  // The three arguments must arrive unchanged and in their places: the view's word, the node with
  // its address, and the separate list of pings. They are read straight after the call, so the
  // action must pass them on before it returns.
  w.actions->setViewing("window", {{"n", "https://u.test/"}}, {"p"});
  std::lock_guard lock(w.tests->mu);
  EXPECT_EQ(w.tests->view, "window");
  ASSERT_EQ(w.tests->tests.size(), 1u);
  EXPECT_EQ(w.tests->tests[0].Node, "n");
  EXPECT_EQ(w.tests->pings, std::vector<std::string>{"p"});
}

TEST(FrontendActions, EveryOperationTheScreensCallIsWired) {
  Wired w;
  ASSERT_TRUE(w.app);
  Actions& a = *w.actions;
  // The frontend adds the shortcut's pause and resume itself; everything else comes from here.
  std::pair<const char*, bool> wired[] = {
      {"updateSettings", bool(a.updateSettings)}, {"storedSettings", bool(a.storedSettings)},
      {"setOpenAtLogin", bool(a.setOpenAtLogin)}, {"updateGeo", bool(a.updateGeo)},
      {"flushDNS", bool(a.flushDNS)}, {"revealConfig", bool(a.revealConfig)},
      {"setTakeover", bool(a.setTakeover)}, {"setSystemProxy", bool(a.setSystemProxy)},
      {"setTun", bool(a.setTun)}, {"setBoth", bool(a.setBoth)}, {"setLan", bool(a.setLan)},
      {"setMode", bool(a.setMode)}, {"setWay", bool(a.setWay)}, {"issue", bool(a.issue)},
      {"selectNode", bool(a.selectNode)}, {"setLocked", bool(a.setLocked)}, {"addRule", bool(a.addRule)},
      {"removeRule", bool(a.removeRule)}, {"closeRoute", bool(a.closeRoute)},
      {"closeUnmatched", bool(a.closeUnmatched)}, {"testRoute", bool(a.testRoute)},
      {"setRouteTargets", bool(a.setRouteTargets)}, {"planBandwidth", bool(a.planBandwidth)},
      {"testBandwidth", bool(a.testBandwidth)}, {"addProvider", bool(a.addProvider)}, {"addFile", bool(a.addFile)},
      {"addFileAs", bool(a.addFileAs)},
      {"addProviderFileAs", bool(a.addProviderFileAs)}, {"addComposite", bool(a.addComposite)},
      {"editComposite", bool(a.editComposite)}, {"updateProvider", bool(a.updateProvider)},
      {"updateAll", bool(a.updateAll)}, {"setProviderSource", bool(a.setProviderSource)},
      {"reloadProvider", bool(a.reloadProvider)}, {"setProviderEnabled", bool(a.setProviderEnabled)},
      {"renameProvider", bool(a.renameProvider)}, {"moveProvider", bool(a.moveProvider)},
      {"setAutoUpdate", bool(a.setAutoUpdate)}, {"deleteProvider", bool(a.deleteProvider)},
      {"changeHidden", bool(a.changeHidden)}, {"pickedBy", bool(a.pickedBy)}, {"testProviderOn", bool(a.testProviderOn)},
      {"stopProviderTest", bool(a.stopProviderTest)}, {"saveQR", bool(a.saveQR)},
      {"importRuleSet", bool(a.importRuleSet)}, {"updateRuleSet", bool(a.updateRuleSet)},
      {"setImportedRouting", bool(a.setImportedRouting)}, {"selectMember", bool(a.selectMember)},
      {"fillImportedDNS", bool(a.fillImportedDNS)}, {"setGateway", bool(a.setGateway)},
      {"setGatewayAuto", bool(a.setGatewayAuto)}, {"tools", bool(a.tools)}, {"changeTool", bool(a.changeTool)},
      {"testTool", bool(a.testTool)}, {"undoAllTools", bool(a.undoAllTools)}, {"redetectTools", bool(a.redetectTools)},
      {"probeSources", bool(a.probeSources)}, {"setToolSource", bool(a.setToolSource)},
      {"detectDevNets", bool(a.detectDevNets)}, {"exportConfig", bool(a.exportConfig)},
      {"importConfig", bool(a.importConfig)}, {"importConfigMode", bool(a.importConfigMode)},
      {"undoImport", bool(a.undoImport)}, {"webdavConfig", bool(a.webdavConfig)}, {"saveWebDAV", bool(a.saveWebDAV)},
      {"webdavBackup", bool(a.webdavBackup)}, {"webdavRestore", bool(a.webdavRestore)}, {"spent", bool(a.spent)},
      {"connections", bool(a.connections)}, {"closeConns", bool(a.closeConns)}, {"logs", bool(a.logs)},
      {"openURL", bool(a.openURL)}, {"setViewing", bool(a.setViewing)}, {"showWindow", bool(a.showWindow)},
      {"openSettings", bool(a.openSettings)}, {"quit", bool(a.quit)}, {"addLinked", bool(a.addLinked)},
      {"nearbyHello", bool(a.nearbyHello)}, {"nearbySend", bool(a.nearbySend)}, {"nearbyBrowse", bool(a.nearbyBrowse)},
      {"nearbySetName", bool(a.nearbySetName)}, {"nearbyLink", bool(a.nearbyLink)}, {"qrScreen", bool(a.qrScreen)},
      {"qrImageFile", bool(a.qrImageFile)}, {"qrClipboard", bool(a.qrClipboard)}, {"openCamera", bool(a.openCamera)},
      {"update", bool(a.update)},
  };
  // An unset std::function converts to false, so a forgotten operation is reported here by its
  // name instead of throwing when a screen calls it. A new operation needs a row in the table to
  // be covered.
  for (const auto& [name, on] : wired) EXPECT_TRUE(on) << name;

  // They reach the controller's own operations: its refusals come back as they are.
  Status st = a.deleteProvider("no-such-provider");
  EXPECT_FALSE(st);
  auto added = a.addProvider(Context::Background(), "no link at all");
  EXPECT_FALSE(added);
  st = a.setRouteTargets("default", std::nullopt);
  // Asserted rather than expected, because the next line reads the error, which only a failed
  // result holds.
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "node tests are not available");  // the plugged-in tests slot answered
  EXPECT_TRUE(a.pickedBy("Tokyo 01").empty());
  EXPECT_TRUE(a.connections().empty());
  // The refused apply above left its outcome in the controller's activity log, and only that.
  auto logs = a.logs(0);
  // Exactly one entry also shows that the refused deletion and the refused link wrote nothing to
  // the log. The assertion protects the access to logs[0] as well.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].Text.find("config not applied"), std::string::npos) << logs[0].Text;
  // No core has run, so nothing was blocked and no host has any traffic to list.
  app::Spent sp = a.spent(std::chrono::hours(1), 5);
  EXPECT_EQ(sp.Blocked, 0);
  EXPECT_TRUE(sp.Hosts.empty());
}

}  // namespace
}  // namespace zorel::ui
