#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/theme/palette.h"
#include "ui/support/render.h"
#include "ui/window/helpers.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

// A controller stand-in: settings changes wait until the test lets them finish.
struct FakeApp {
  std::mutex mu;
  std::condition_variable cv;
  settings::Settings stored;
  std::set<std::string> allowed;  // the changes (named by what they touch) that may finish
  std::string fail;   // the error of the next change
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> fn) -> Status {
      settings::Settings probe = settings::Defaults();
      fn(probe);
      std::string tag = probe.Mode != settings::Defaults().Mode ? "mode" : "port";
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return allowed.count(tag) > 0; });
      if (!fail.empty()) {
        std::string f = fail;
        fail.clear();
        return Fail(Error(f));
      }
      fn(stored);
      return Ok();
    };
    a->storedSettings = [this] {
      std::lock_guard lock(mu);
      return stored;
    };
    return a;
  }
  void let(const std::string& tag) {
    std::lock_guard lock(mu);
    allowed.insert(tag);
    cv.notify_all();
  }
};

struct WithWindowInRoot {
  QWidget win;
  std::shared_ptr<UI> ui;
  explicit WithWindowInRoot(std::shared_ptr<Actions> a) : ui(UI::newUI(std::move(a))) {
    app::Snapshot s;
    s.Settings = settings::Defaults();
    ui->setSnapshot(s);
    ui->setWindow(&win);
  }
  ~WithWindowInRoot() { ui->setWindow(nullptr); }
};

TEST(Root, TwoQuickChangesShowOnTopOfEachOtherAndOnlyTheLastClearsTheOverlay) {
  FakeApp fake;
  fake.stored = settings::Defaults();
  WithWindowInRoot w(fake.actions());
  UI& ui = *w.ui;
  ui.changeRouting([](settings::Settings& s) { s.MixedPort = 7001; });
  ui.changeRouting([](settings::Settings& s) { s.Mode = "global"; });
  EXPECT_EQ(ui.shownSettings().MixedPort, 7001);  // the second builds on the first
  EXPECT_EQ(ui.shownSettings().Mode, "global");
  fake.let("port");  // the first result arrives: the overlay stays
  ASSERT_TRUE(WaitUntil([&] { return ui.snap.Peek()->Settings->MixedPort == 7001; }));
  Settle();
  EXPECT_NE(ui.over.Peek(), nullptr);
  fake.let("mode");
  ASSERT_TRUE(WaitUntil([&] { return ui.over.Peek() == nullptr; }));
  EXPECT_EQ(ui.shownSettings().MixedPort, 7001);
  EXPECT_EQ(ui.shownSettings().Mode, "global");
}

TEST(Root, ARefusedChangeToastsAndFallsBack) {
  FakeApp fake;
  fake.stored = settings::Defaults();
  fake.fail = "Port 7001 is taken by another program";
  WithWindowInRoot w(fake.actions());
  UI& ui = *w.ui;
  int before = ui.shownSettings().MixedPort;
  ui.changeRouting([](settings::Settings& s) { s.MixedPort = 7001; });
  EXPECT_EQ(ui.shownSettings().MixedPort, 7001);
  fake.let("port");
  ASSERT_TRUE(WaitUntil([&] { return ui.over.Peek() == nullptr; }));
  EXPECT_EQ(ui.shownSettings().MixedPort, before);
  ASSERT_EQ(ui.toasts.Peek().size(), 1u);
  EXPECT_EQ(ui.toasts.Peek()[0], "Port 7001 is taken by another program");
}

// Once traffic stops the ticks come identical: they keep reaching the window one by one, so
// "Last 90 seconds" scrolls the burst out to flat, and after the 90th in a row nothing more is
// posted to the idle window until a tick differs.
TEST(Root, IdenticalTicksScrollTheHistoryFlatThenStop) {
  WithWindowInRoot w(nullptr);
  UI& ui = *w.ui;
  // A burst longer than the history: the newest 90 are kept.
  for (int i = 0; i < 95; ++i) {
    Tick t;
    t.Down = 5000 + i;
    t.ByRoute["default"] = t.Down;
    t.TodayDown = 100000 + i;
    ui.setTick(t);
  }
  Settle();
  ASSERT_EQ(ui.home.hist.size(), 90u);
  EXPECT_EQ(ui.home.hist.front().Down, 5005);
  EXPECT_EQ(ui.home.hist.back().Down, 5094);
  Tick quiet;
  quiet.TodayDown = 200000;  // the day's total stays; nothing flows
  ui.setTick(quiet);
  Settle();
  for (int i = 1; i < 90; ++i) {
    SCOPED_TRACE(i);
    int ver = ui.home.histVer.Peek();
    ui.setTick(quiet);
    Settle();
    ASSERT_EQ(ui.home.histVer.Peek(), ver + 1);
    ASSERT_EQ(ui.home.hist.back(), quiet);
    // The burst is still partly on screen, moving left.
    ASSERT_EQ(ui.home.hist.front().Down, i < 89 ? 5005 + i + 1 : 0);
  }
  // The first quiet tick and the 89 like it: the history is flat.
  ASSERT_EQ(ui.home.hist.size(), 90u);
  EXPECT_TRUE(std::all_of(ui.home.hist.begin(), ui.home.hist.end(), [&](const Tick& t) { return t == quiet; }));
  // The 91st and later are not posted.
  int ver = ui.home.histVer.Peek();
  for (int i = 0; i < 5; ++i) ui.setTick(quiet);
  Settle();
  EXPECT_EQ(ui.home.histVer.Peek(), ver);
  EXPECT_TRUE(ui.tickWait.empty());
  // Every field counts: a tick whose core memory alone moved differs, and so does the one
  // after it, which goes back.
  Tick memory = quiet;
  memory.Memory = 7 << 20;
  ui.setTick(memory);
  ui.setTick(quiet);
  Settle();
  EXPECT_EQ(ui.home.hist[ui.home.hist.size() - 2], memory);
  EXPECT_EQ(ui.home.hist.back(), quiet);
  ver = ui.home.histVer.Peek();
  // The next different tick is posted and starts the count again.
  Tick next = quiet;
  next.Up = 1;
  ui.setTick(next);
  Settle();
  EXPECT_EQ(ui.home.histVer.Peek(), ver + 1);
  ASSERT_EQ(ui.home.hist.size(), 90u);
  EXPECT_EQ(ui.home.hist.back(), next);
  EXPECT_EQ(ui.home.hist[ui.home.hist.size() - 2], quiet);
  EXPECT_EQ(*ui.tick.Peek(), next);
  ui.setTick(next);
  Settle();
  EXPECT_EQ(ui.home.histVer.Peek(), ver + 2);
}

// Identical ticks fill the history to 90 before they stop, quiet ones as much as those that
// show traffic. The window here is never shown: a hidden window is posted its ticks as well.
TEST(Root, IdenticalTicksStopOnlyAfterNinetyInARow) {
  Tick quiet, steady;
  quiet.TodayDown = 4096;
  steady.Down = steady.Up = 300;
  steady.ByRoute["default"] = 600;
  struct Case {
    const char* name;
    Tick t;
  } cases[] = {{"quiet", quiet}, {"steady traffic", steady}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WithWindowInRoot w(nullptr);
    UI& ui = *w.ui;
    for (int i = 0; i < 120; ++i) {
      ui.setTick(c.t);
      if (i % 7 == 0) Settle();
    }
    Settle();
    EXPECT_EQ(ui.home.hist.size(), 90u);
    EXPECT_EQ(*ui.tick.Peek(), c.t);
    int ver = ui.home.histVer.Peek();
    ui.setTick(c.t);
    Settle();
    EXPECT_EQ(ui.home.histVer.Peek(), ver);
  }
}

// Each action runs at once on its own: five long ones all run together, none waits for another.
TEST(Root, EveryActionRunsAtOnceBesideTheOthers) {
  WithWindowInRoot w(nullptr);
  UI& ui = *w.ui;
  std::promise<void> gate;
  std::shared_future<void> held = gate.get_future().share();
  auto running = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 5; ++i)
    ui.doAction([held, running] {
      ++*running;
      held.wait_for(std::chrono::seconds(10));
      return Ok();
    });
  EXPECT_TRUE(WaitUntil([&] { return running->load() == 5; }, std::chrono::milliseconds(3000))) << running->load();
  gate.set_value();
}

// The snapshot a new one replaces is freed where it costs the frame nothing: a large one on a
// worker, a small one at once; one still held elsewhere stays alive.
TEST(Root, AReplacedLargeSnapshotIsFreedOffTheGuiThread) {
  struct Case {
    size_t nodes;
    bool heldElsewhere;
    bool offThread;
  };
  for (const Case& c : {Case{10, false, false}, Case{2000, false, true}, Case{2000, true, false}}) {
    auto ui = UI::newUI(nullptr);
    std::mutex mu;
    std::optional<std::thread::id> freedOn;
    app::Snapshot big;
    big.Nodes.resize(c.nodes);
    std::shared_ptr<const app::Snapshot> first(new app::Snapshot(std::move(big)), [&](const app::Snapshot* p) {
      delete p;
      std::lock_guard lock(mu);
      freedOn = std::this_thread::get_id();
    });
    std::weak_ptr<const app::Snapshot> watch = first;
    std::shared_ptr<const app::Snapshot> elsewhere = c.heldElsewhere ? first : nullptr;
    ui->setSnapshot(std::move(first));
    ui->setSnapshot(std::make_shared<const app::Snapshot>());
    if (c.heldElsewhere) {
      EXPECT_FALSE(watch.expired()) << c.nodes;
      elsewhere.reset();
    }
    ASSERT_TRUE(WaitUntil([&] { return watch.expired(); })) << c.nodes;
    ASSERT_TRUE(WaitUntil([&] {
      std::lock_guard lock(mu);
      return freedOn.has_value();
    }));
    std::lock_guard lock(mu);
    EXPECT_EQ(*freedOn != std::this_thread::get_id(), c.offThread) << c.nodes << " " << c.heldElsewhere;
  }
}

TEST(Root, ToastsNeedAWindowAndDialogWidthsFollowThePhone) {
  auto ui = UI::newUI(nullptr);
  ui->toast("dropped");
  Settle();
  EXPECT_TRUE(ui->toasts.Peek().empty());
  ui->winW.Set(300);
  EXPECT_EQ(ui->dialogW(420), 220);
  ui->winW.Set(250);
  EXPECT_EQ(ui->dialogW(420), 200);
  ui->winW.Set(1060);
  EXPECT_EQ(ui->dialogW(420), 420);
}

TEST(Root, IssueWordsFollowTheirBusyKeys) {
  i18n::Set("en");
  auto ui = UI::newUI(nullptr);
  app::Issue retake{"warn", "x", "", "", "retake", "Take over again"};
  EXPECT_EQ(ui->issueWord(retake).label, "Take over again");
  app::Snapshot s;
  s.Pending = {"retake"};
  ui->setSnapshot(s);
  auto w = ui->issueWord(retake);
  EXPECT_TRUE(w.busy);
  EXPECT_EQ(w.label, "Retaking…");
  s.Pending = {"takeover"};
  ui->setSnapshot(s);
  EXPECT_FALSE(ui->issueWord(retake).busy);
  app::Issue tun{"error", "x", "", "", "tun-update", "Update"};
  s.Pending = {"tun-update"};
  settings::Settings set = settings::Defaults();
  set.Tun = true;
  s.Settings = set;
  s.Takeover.Tun.Detail = "needs rights";
  ui->setSnapshot(s);
  EXPECT_EQ(ui->issueWord(tun).label, "Authorizing…");
  s.Takeover.Tun.Detail.clear();
  ui->setSnapshot(s);
  EXPECT_EQ(ui->issueWord(tun).label, "Updating…");
}

TEST(Root, IssueActionsOpenPagesAndSites) {
  auto a = std::make_shared<Actions>();
  std::mutex mu;
  std::vector<std::string> opened;
  a->openURL = [&](const std::string& u) -> Status {
    std::lock_guard lock(mu);
    opened.push_back(u);
    return Ok();
  };
  auto ui = UI::newUI(a);
  ui->act.tab.Set("conns");
  ui->stateOpen.Set(true);
  ui->issueAction("activity");
  EXPECT_FALSE(ui->stateOpen.Peek());
  EXPECT_EQ(ui->page.Peek(), "activity");
  EXPECT_EQ(ui->act.tab.Peek(), "logs");
  EXPECT_TRUE(ui->openSite("site:example.com/account"));
  EXPECT_TRUE(ui->openSite("site:ftp://example.com"));
  EXPECT_TRUE(ui->openSite("site:https://user:pw@example.com"));
  EXPECT_TRUE(ui->openSite("site:"));
  EXPECT_FALSE(ui->openSite("providers"));
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return !opened.empty();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(mu);
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], "https://example.com/account");
  ui->issueAction("nothing-known");
}

TEST(Root, PasteTakesLinksAndConfigsOutsideTextFields) {
  auto ui = UI::newUI(nullptr);
  EXPECT_TRUE(ui->pasteLink("  vless://abc@host:443  ", false));
  EXPECT_EQ(ui->page.Peek(), "providers");
  EXPECT_EQ(ui->prov.input.Peek(), "vless://abc@host:443");
  ui->page.Set("home");
  EXPECT_FALSE(ui->pasteLink("just words", false));
  EXPECT_FALSE(ui->pasteLink("https://x", true));
  EXPECT_TRUE(ui->pasteLink("proxies:\n  - name: a", false));
  EXPECT_FALSE(ui->pasteLink("https://y", false));  // on the providers page it is not taken
}

TEST(Root, QueriesOverTheSnapshot) {
  auto ui = UI::newUI(nullptr);
  app::Snapshot s;
  s.Mode = "global";
  s.Takeover.On = true;
  app::NodeView n;
  n.Name = "a";
  s.Nodes.push_back(n);
  ui->setSnapshot(s);
  EXPECT_TRUE(ui->active("default"));
  EXPECT_FALSE(ui->active("g1"));
  s.Mode = "direct";
  ui->setSnapshot(s);
  EXPECT_TRUE(ui->active("direct"));
  EXPECT_FALSE(ui->active("default"));
  s.Takeover.On = false;
  ui->setSnapshot(s);
  EXPECT_FALSE(ui->active("direct"));
  EXPECT_TRUE(ui->node("a").has_value());
  EXPECT_FALSE(ui->node("b").has_value());
  EXPECT_EQ(ui->route("nope").ID, "");
}

TEST(Root, EscapeRunsTheNewestLiveRegistration) {
  auto ui = UI::newUI(nullptr);
  std::vector<std::string> ran;
  QWidget root;
  ui->escAway(&root, [&] { ran.push_back("window"); });
  {
    QWidget screen(&root);
    screen.show();
    root.show();
    ui->escAway(&screen, [&] { ran.push_back("screen"); });
    ui->runEscape();
  }
  ui->runEscape();  // the screen's registration ended with it
  EXPECT_EQ(ran, (std::vector<std::string>{"screen", "window"}));
}

// A registration that only acts while something is open steps aside once it is closed: Escape
// then reaches the one beneath (on TV, the remote's Back after a detail was closed).
TEST(Root, EscapeSkipsARegistrationWhoseConditionIsOff) {
  auto ui = UI::newUI(nullptr);
  std::vector<std::string> ran;
  QWidget root;
  root.show();
  bool open = true;
  ui->escAway(&root, [&] { ran.push_back("window"); });
  ui->escAway(&root, [&] { ran.push_back("detail"), open = false; }, [&] { return open; });
  EXPECT_TRUE(ui->runEscape());
  EXPECT_TRUE(ui->runEscape());
  EXPECT_EQ(ran, (std::vector<std::string>{"detail", "window"}));
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

TEST(Helpers, ModeWordsAndPlatformTexts) {
  i18n::Set("en");
  EXPECT_EQ(panelModeWord("rule"), "Rule");
  EXPECT_EQ(panelModeWord("weird"), "weird");
  EXPECT_EQ(panelModeName("global"), "Global mode");
  i18n::Set("zh");
  EXPECT_EQ(panelModeName("direct"), "直连模式");
  i18n::Set("en");
  EXPECT_NE(tunInstallHintOn("linux").find("the system asks"), std::string::npos);
  EXPECT_NE(firewallTipOn("linux").find("ufw"), std::string::npos);
  EXPECT_NE(actIdleNoteOn("linux").find("pointed at its port"), std::string::npos);
}

TEST(Helpers, PinchOpensOrClosesOneCellPerGesture) {
  auto ui = UI::newUI(nullptr);
  ui->shell = "phone";
  auto t0 = std::chrono::steady_clock::now();
  using std::chrono::milliseconds;
  pinchCell(*ui, "traffic", 1.1, t0);
  EXPECT_EQ(ui->home.x.Peek(), "");
  pinchCell(*ui, "traffic", 1.1, t0 + milliseconds(100));  // 1.21
  EXPECT_EQ(ui->home.x.Peek(), "traffic");
  pinchCell(*ui, "apps", 1.5, t0 + milliseconds(200));  // the same gesture: nothing more
  EXPECT_EQ(ui->home.x.Peek(), "traffic");
  // Two pinches in by 0.9 within 300 ms close; 400 ms apart they do not.
  pinchCell(*ui, "traffic", 0.9, t0 + milliseconds(1000));
  pinchCell(*ui, "traffic", 0.9, t0 + milliseconds(1400));
  EXPECT_EQ(ui->home.x.Peek(), "traffic");
  pinchCell(*ui, "traffic", 0.9, t0 + milliseconds(1500));
  EXPECT_EQ(ui->home.x.Peek(), "");
  // Outside the main shell the routes cell opens on the board like any other, and nothing
  // else of the narrow window moves.
  ui->home.fold();
  ui->phone.row.Set("general");
  pinchCell(*ui, "routes", 1.3, t0 + milliseconds(2000));
  EXPECT_EQ(ui->home.x.Peek(), "routes");
  EXPECT_EQ(ui->phone.row.Peek(), "general");
  // The routes cell in the main shell opens the routes page.
  ui->home.fold();
  ui->shell = "main";
  pinchCell(*ui, "routes", 1.3, t0 + milliseconds(3000));
  EXPECT_EQ(ui->page.Peek(), "routes");
}

TEST(Helpers, DroppedFilesByExtension) {
  EXPECT_EQ(dropKind("/a/b/Backup.ZOREL"), "backup");
  EXPECT_EQ(dropKind("/a/Nodes.YAML"), "nodes");
  EXPECT_EQ(dropKind("/a/list.txt"), "nodes");
  EXPECT_EQ(dropKind("/a/README"), "");
  EXPECT_EQ(dropKind("/a.b/noext"), "");
  EXPECT_EQ(dropKind("/a/pic.png"), "");
  EXPECT_EQ(dropKind("/a/.yaml"), "nodes");
  // The name is the base name without its extension, in its own case; blanks are the add's.
  EXPECT_EQ(dropName("/a/Nodes.YAML"), "Nodes");
  EXPECT_EQ(dropName("/a.b/my.list.txt"), "my.list");
  EXPECT_EQ(dropName("/a/.yaml"), "");
  EXPECT_EQ(dropName("/a/ name .yaml"), " name ");
  auto a = std::make_shared<Actions>();
  std::mutex mu;
  std::vector<std::string> added;
  a->addFileAs = [&](const std::string& p, const std::string& name) -> Status {
    std::lock_guard lock(mu);
    added.push_back(p + " as " + name);
    return Ok();
  };
  auto ui = UI::newUI(a);
  ui->drop.pass.Set("old");
  dropFiles(*ui, {"/x/one.zorel", "/x/Nodes.YML", "/x/two.zorel", "/x/skip.png", "/x/more.txt"});
  EXPECT_TRUE(ui->drop.open.Peek());
  EXPECT_EQ(ui->drop.path.Peek(), "/x/two.zorel");  // the last backup
  EXPECT_EQ(ui->drop.pass.Peek(), "");
  // Every node list of the drop is added, in order.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return added.size() == 2;
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(added, (std::vector<std::string>{"/x/Nodes.YML as Nodes", "/x/more.txt as more"}));
  }
  ASSERT_TRUE(WaitUntil([&] { return !ui->pending("add"); }));
}

// Node lists dropped while earlier ones are still being added are added after them, one file
// at a time, also when the snapshot still lists the busy key "add" when the first answer
// comes back (the controller's adds refuse a second add at once).
TEST(Helpers, FilesDroppedWhileOthersAreAddedFollowThem) {
  auto a = std::make_shared<Actions>();
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> added;
  int running = 0, most = 0;
  bool go = false;
  UI* root = nullptr;
  a->addFileAs = [&](const std::string& p, const std::string&) -> Status {
    kit::Post([&] { root->snap.Update([](app::Snapshot& s) { s.Pending = {"add"}; }); });
    std::unique_lock lock(mu);
    most = std::max(most, ++running);
    added.push_back(p);
    cv.wait(lock, [&] { return go; });
    --running;
    return Ok();
  };
  auto ui = UI::newUI(a);
  root = ui.get();
  dropFiles(*ui, {"/x/a.yaml", "/x/b.yaml"});
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return added.size() == 1;
  }));
  Settle();
  dropFiles(*ui, {"/x/c.yaml"});
  {
    std::lock_guard lock(mu);
    go = true;
  }
  cv.notify_all();
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return added.size() == 3;
  })) << "the second drop was not added";
  ASSERT_TRUE(WaitUntil([&] { return ui->inflight.Peek().empty(); }));
  Settle();
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(added, (std::vector<std::string>{"/x/a.yaml", "/x/b.yaml", "/x/c.yaml"}));
    EXPECT_EQ(most, 1);
  }
  // And a drop after they are all in starts afresh.
  ui->snap.Update([](app::Snapshot& s) { s.Pending.clear(); });
  dropFiles(*ui, {"/x/d.yaml"});
  EXPECT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return added.size() == 4;
  }));
  ASSERT_TRUE(WaitUntil([&] { return ui->inflight.Peek().empty(); }));
  Settle();
}

// A drop while another add is under way still hands every file to the controller, which
// refuses each in its own words; a file added selects nothing.
TEST(Helpers, DroppedFilesGoToTheControllerWhateverElseIsAdded) {
  auto a = std::make_shared<Actions>();
  std::mutex mu;
  std::vector<std::string> asked;
  a->addFileAs = [&](const std::string& p, const std::string&) -> Status {
    std::lock_guard lock(mu);
    asked.push_back(p);
    if (p == "/x/ok.yaml") return Ok();
    return Fail("busy adding another");
  };
  WithWindowInRoot w(a);
  UI& ui = *w.ui;
  ui.snap.Update([](app::Snapshot& s) { s.Pending = {"add"}; });
  dropFiles(ui, {"/x/a.yaml", "/x/b.yaml"});
  ASSERT_TRUE(WaitUntil([&] { return ui.toasts.Peek().size() == 2; }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(asked, (std::vector<std::string>{"/x/a.yaml", "/x/b.yaml"}));
  }
  Settle();
  EXPECT_EQ(ui.toasts.Peek(), (std::vector<std::string>{"busy adding another", "busy adding another"}));
  ui.snap.Update([](app::Snapshot& s) { s.Pending.clear(); });
  std::string open = ui.prov.open.Peek();
  dropFiles(ui, {"/x/ok.yaml"});
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return asked.size() == 3;
  }));
  ASSERT_TRUE(WaitUntil([&] { return ui.inflight.Peek().empty(); }));
  Settle();
  EXPECT_EQ(ui.prov.open.Peek(), open);
  EXPECT_TRUE(ui.prov.offer.Peek().empty());
}

// A dropped file that is refused is toasted at once, while the files after it are still being
// added.
TEST(Helpers, ADroppedFilesRefusalIsToastedBeforeTheNextFileIsDone) {
  auto a = std::make_shared<Actions>();
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  a->addFileAs = [&](const std::string& p, const std::string&) -> Status {
    if (p == "/x/bad.yaml") return Fail("not a node list");
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
    return Ok();
  };
  WithWindowInRoot w(a);
  UI& ui = *w.ui;
  dropFiles(ui, {"/x/bad.yaml", "/x/slow.yaml"});
  EXPECT_TRUE(WaitUntil([&] { return ui.toasts.Peek().size() == 1; }));
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  ASSERT_TRUE(WaitUntil([&] { return ui.inflight.Peek().empty(); }));
  Settle();
  EXPECT_EQ(ui.toasts.Peek(), (std::vector<std::string>{"not a node list"}));
}

TEST(Helpers, SwitchFollowsTheRealStateAfterARefusal) {
  QWidget host;
  kit::Signal<bool> real(false);
  std::vector<bool> asked;
  kit::Signal<bool>* shown = nullptr;
  QWidget* sw = appSwitchOf(
      [&](QWidget* parent, kit::Signal<bool>* on) {
        shown = on;
        return controls::Toggle(parent, theme::WindowPal(*theme::Palette(false), nullptr, false), on);
      },
      &host, [&] { return real.Get(); }, [&](bool v) { asked.push_back(v); });
  auto* button = qobject_cast<QAbstractButton*>(sw);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(button, nullptr);
  button->click();  // the user flips it
  Settle();
  EXPECT_EQ(asked, (std::vector<bool>{true}));
  real.Set(true);  // the change was refused: the real state is read again, still off
  real.Set(false);
  Settle();
  EXPECT_FALSE(shown->Peek());
  EXPECT_EQ(asked.size(), 1u);
  // Flipped on and back off before the real state moves, even within one turn of the loop:
  // both flips reach the setter, each with its own value.
  button->click();
  button->click();
  Settle();
  EXPECT_EQ(asked, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(shown->Peek());
  // The real state turning on moves the switch without asking for anything.
  real.Set(true);
  Settle();
  EXPECT_TRUE(shown->Peek());
  EXPECT_EQ(asked.size(), 3u);
}

}  // namespace
}  // namespace zorel::ui
