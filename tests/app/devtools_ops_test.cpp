// The controller's developer-tools operations on a home folder of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "base/files.h"
#include "base/log.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

class QuitFrontend : public Frontend {
 public:
  bool hasUI() const override { return true; }
  void quitApp() override { quits++; }
  void confirmQuit(const std::vector<devtools::Tool>& atRisk) override { asked = atRisk; }
  std::atomic<int> quits{0};
  std::vector<devtools::Tool> asked;
};

// Every registry on loopback ports held closed for the test: no probe leaves the machine, and
// none reaches a server another test of a parallel run happens to open there.
std::vector<devtools::SourceSpec> loopbackTable(const std::string& official, const std::string& mirror,
                                                const std::string& npmMirror) {
  std::map<std::string, std::pair<std::string, std::vector<std::string>>> urls;
  for (const char* id : {"npm", "pypi", "golang", "rust"}) urls[id] = {official, {mirror}};
  urls["npm"] = {official, {npmMirror}};
  return devtools::sourcesWith(urls);
}

// The variables that move the tools' files out of the home folder: the test's own
// environment must not decide which files the sources read.
bool MovesAFile(std::string_view name) {
  for (const char* v : {"NPM_CONFIG_USERCONFIG", "npm_config_userconfig", "XDG_CONFIG_HOME", "PIP_CONFIG_FILE", "GOENV",
                        "CARGO_HOME"})
    if (name == v) return true;
  return false;
}

struct ToolsController {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  testing::ScopedEnv shell{"SHELL", "/bin/bash"};
  // The controller skips probing when this is set; the probes here reach only loopback.
  testing::ScopedEnv probe{"ZOREL_NO_PROBE", std::nullopt};
  std::shared_ptr<QuitFrontend> fe = std::make_shared<QuitFrontend>();
  testing::RefusingPort closedA, closedB;
  std::vector<devtools::SourceSpec> table;  // outlives the controller's background probes
  std::unique_ptr<App> app;
  ToolsController() {
    i18n::Set("en");
    testing::WriteFile(tmp / "data/settings.json", R"({"language":"en","mixedPort":17890})");
    auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .frontend = fe});
    EXPECT_TRUE(a) << a.error().message();
    if (!a) return;
    app = std::move(*a);
    table = loopbackTable(closedA.URL("/"), closedA.URL("/m/"), closedA.URL("/a/"));
    app->setToolOptionsHook([this](devtools::Options& o) {
      o.Home = tmp / "home";
      o.Getenv = [](std::string_view name) -> std::string {
        if (MovesAFile(name)) return "";
        const char* v = std::getenv(std::string(name).c_str());
        return v ? v : "";
      };
      o.Netcat = "openbsd";
      o.Sources = &table;
    });
  }
  ~ToolsController() {
    if (app) app->shutdown();
    app.reset();
  }
  const devtools::Tool* find(const std::vector<devtools::Tool>& list, const std::string& id) {
    for (const auto& t : list)
      if (t.ID == id) return &t;
    return nullptr;
  }
};

TEST(DevtoolsOps, DetectCommitUndoAndTheSnapshot) {
  ToolsController c;
  ASSERT_TRUE(c.app);
  c.app->refreshTools();
  auto tools = c.app->toolsView();
  ASSERT_FALSE(tools.empty());
  EXPECT_EQ(c.find(tools, "shell")->State, "off");
  EXPECT_EQ(c.find(tools, "shell")->File, "~/.bashrc");
  EXPECT_EQ(c.find(tools, "dockerd"), nullptr);  // no Colima here

  auto plan = c.app->planTool("shell", "apply");
  ASSERT_TRUE(plan);
  EXPECT_FALSE(PathExists(c.tmp / "home/.bashrc"));  // a plan writes nothing
  ASSERT_TRUE(c.app->commitTool(*plan));
  EXPECT_EQ(c.find(c.app->toolsView(), "shell")->State, "on");
  EXPECT_EQ(c.find(c.app->toolsView(), "shell")->Port, 17890);
  Json snap = ToJson(c.app->snapshot());
  ASSERT_TRUE(snap.contains("tools"));
  EXPECT_EQ(snap["tools"][0]["id"], "shell");

  // The shell goes direct while nothing listens on the port: the quit warning leaves it out,
  // and the window quits without asking.
  EXPECT_EQ(c.find(c.app->toolsView(), "shell")->Guard, "auto");
  EXPECT_TRUE(c.app->quitWarning().empty());
  c.app->requestQuit();
  EXPECT_TRUE(c.fe->asked.empty());
  EXPECT_EQ(c.fe->quits.load(), 1);

  // A stale preview is refused and the busy key is cleared again.
  auto again = c.app->planTool("shell", "undo");
  ASSERT_TRUE(again);
  testing::WriteFile(c.tmp / "home/.bashrc", "changed\n");
  auto st = c.app->commitTool(*again);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is("stale-preview"));
  EXPECT_TRUE(c.app->snapshot().Pending.empty());

  ASSERT_TRUE(c.app->changeTool("shell", "apply"));
  ASSERT_TRUE(c.app->undoAllTools());
  EXPECT_EQ(testing::ReadFileOrDie(c.tmp / "home/.bashrc"), "changed\n");
  EXPECT_TRUE(c.app->quitWarning().empty());
  c.app->requestQuit();
  EXPECT_EQ(c.fe->quits.load(), 2);
}

TEST(DevtoolsOps, SourcesAndTheirProbes) {
  ToolsController c;
  ASSERT_TRUE(c.app);
  c.app->probeSourcesIfOlder(60s);
  auto list = c.app->sourcesView();
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].ID, "npm");
  ASSERT_EQ(list[0].Probes.size(), 1u);  // the core is stopped: the mirror only
  EXPECT_FALSE(list[0].Probes[0].OK);
  std::string probed = list[0].Probes[0].Mirror;

  // Within the minute nothing is probed again, even for a changed table.
  const std::string other = c.closedB.URL("/b/");
  c.table = loopbackTable(c.closedA.URL("/"), c.closedA.URL("/m/"), other);
  c.app->probeSourcesIfOlder(60s);
  EXPECT_EQ(c.app->sourcesView()[0].Probes[0].Mirror, probed);

  // Switching a source writes its file and keeps the probes of that source.
  ASSERT_TRUE(c.app->setSource("npm", other));
  EXPECT_EQ(testing::ReadFileOrDie(c.tmp / "home/.npmrc"), "registry=" + other + "\n");
  EXPECT_EQ(c.app->sourcesView()[0].Mirror, other);
  EXPECT_EQ(c.app->sourcesView()[0].File, "~/.npmrc");
  auto bad = c.app->setSource("npm", "http://elsewhere/");
  ASSERT_FALSE(bad);
  EXPECT_TRUE(c.app->snapshot().Pending.empty());
}

// A probe asked for while one runs returns at once without probing: the run under way
// publishes its results when done.
TEST(DevtoolsOps, AskingWhileAProbeRunsReturnsAtOnce) {
  for (bool ifOlder : {true, false}) {
    SCOPED_TRACE(ifOlder ? "if older than a minute" : "now");
    ToolsController c;
    ASSERT_TRUE(c.app);
    std::atomic<int> hits{0};
    std::atomic<bool> asked{false};
    // npm's mirror holds its first answer until the test has asked.
    testing::LocalServer mirror([&](httplib::Server& srv) {
      srv.Get(".*", [&](const httplib::Request&, httplib::Response& res) {
        hits++;
        for (int i = 0; i < 1000 && !asked; i++) std::this_thread::sleep_for(5ms);
        res.set_content("{}", "application/json");
      });
    });
    c.table = loopbackTable(c.closedA.URL("/"), c.closedA.URL("/m/"), mirror.URL("/npm/"));
    std::atomic<bool> firstDone{false};
    std::thread first([&] {
      c.app->probeSources();
      firstDone = true;
    });
    bool underWay = testing::Eventually([&] { return hits > 0; });
    if (underWay) {
      if (ifOlder)
        c.app->probeSourcesIfOlder(60s);
      else
        c.app->probeSources();
    }
    bool heldBack = !firstDone;  // returned while the first run still waited for the mirror
    auto during = c.app->sourcesView();
    asked = true;
    first.join();
    ASSERT_TRUE(underWay) << "the first probe never reached the mirror";
    EXPECT_TRUE(heldBack);
    EXPECT_EQ(hits.load(), 1);
    for (const auto& s : during) EXPECT_TRUE(s.Probes.empty()) << s.ID;
    auto npm = c.app->sourcesView()[0];
    ASSERT_EQ(npm.Probes.size(), 1u);
    EXPECT_EQ(npm.Probes[0].Mirror, mirror.URL("/npm/"));
    EXPECT_TRUE(npm.Probes[0].OK);
  }
}

// The developer-network loop's ticks: every 15th counted one detects the tools again (then
// probes the sources); a controller without a window never does.
TEST(DevtoolsOps, EveryFifteenthDeveloperNetworkTickDetectsTheToolsAgain) {
  ToolsController c;
  ASSERT_TRUE(c.app);
  ASSERT_TRUE(c.app->changeTool("shell", "apply"));
  ASSERT_EQ(c.find(c.app->toolsView(), "shell")->State, "on");
  testing::RemoveAll(c.tmp / "home/.bashrc");  // changed behind Zorel's back
  for (int i = 1; i < 15; i++) ASSERT_FALSE(c.app->devTicked()) << i;
  EXPECT_EQ(c.find(c.app->toolsView(), "shell")->State, "on") << "not detected again before the 15th tick";
  ASSERT_TRUE(c.app->devTicked());
  EXPECT_TRUE(testing::Eventually([&] { return c.find(c.app->toolsView(), "shell")->State == "off"; }));
  for (int i = 1; i < 15; i++) ASSERT_FALSE(c.app->devTicked()) << i;
  ASSERT_TRUE(c.app->devTicked()) << "the 30th";

  c.app->setHeadless();
  for (int i = 0; i < 30; i++) EXPECT_FALSE(c.app->devTicked()) << i;
}

// The shell's block goes direct while nothing listens on the port, so quitting with it on puts
// nothing at risk: the daemon logs no quit warning for it.
TEST(DevtoolsOps, DaemonLogsNoQuitWarningForTheShell) {
  std::vector<std::string> lines;
  std::mutex mu;
  SetLogSink([&](std::string_view l) {
    std::lock_guard lock(mu);
    lines.emplace_back(l);
  });
  {
    ToolsController c;
    ASSERT_TRUE(c.app);
    ASSERT_TRUE(c.app->changeTool("shell", "apply"));
    c.app->setHeadless();
    c.app->shutdown();
  }
  SetLogSink(nullptr);
  bool warned = false;
  for (const auto& l : lines) warned = warned || l.find("devtools: after quitting") != std::string::npos;
  EXPECT_FALSE(warned) << Join(lines, "\n");
}

}  // namespace
}  // namespace zorel::app
