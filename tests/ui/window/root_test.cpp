#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "i18n/i18n.h"
#include "ui/kit/qt.h"
#include "ui/support/render.h"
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
  int release = 0;    // how many changes may finish
  std::string fail;   // the error of the next change
  // Which change may finish next, judged by what it would store (changes run on their own
  // threads, so the order they arrive in is not the order they were made in).
  std::function<bool(const settings::Settings&)> next;
  std::shared_ptr<Actions> actions() {
    auto a = std::make_shared<Actions>();
    a->updateSettings = [this](std::function<void(settings::Settings&)> fn) -> Status {
      std::unique_lock lock(mu);
      cv.wait(lock, [&] {
        if (release <= 0) return false;
        if (!next) return true;
        settings::Settings probe = stored;
        fn(probe);
        return next(probe);
      });
      --release;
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
  void let(int n) {
    std::lock_guard lock(mu);
    release += n;
    cv.notify_all();
  }
};

struct WithWindow {
  QWidget win;
  std::shared_ptr<UI> ui;
  explicit WithWindow(std::shared_ptr<Actions> a) : ui(UI::newUI(std::move(a))) {
    app::Snapshot s;
    s.Settings = settings::Defaults();
    ui->setSnapshot(s);
    ui->setWindow(&win);
  }
  ~WithWindow() { ui->setWindow(nullptr); }
};

TEST(Root, TwoQuickChangesShowOnTopOfEachOtherAndOnlyTheLastClearsTheOverlay) {
  FakeApp fake;
  fake.stored = settings::Defaults();
  WithWindow w(fake.actions());
  UI& ui = *w.ui;
  ui.changeRouting([](settings::Settings& s) { s.MixedPort = 7001; });
  ui.changeRouting([](settings::Settings& s) { s.Mode = "global"; });
  EXPECT_EQ(ui.shownSettings().MixedPort, 7001);  // the second builds on the first
  EXPECT_EQ(ui.shownSettings().Mode, "global");
  {
    std::lock_guard lock(fake.mu);
    fake.next = [](const settings::Settings& s) { return s.MixedPort == 7001; };
  }
  fake.let(1);  // the first change's result arrives: the overlay stays
  ASSERT_TRUE(WaitUntil([&] { return ui.snap.Peek()->Settings->MixedPort == 7001; }));
  Settle();
  EXPECT_NE(ui.over.Peek(), nullptr);
  {
    std::lock_guard lock(fake.mu);
    fake.next = nullptr;
  }
  fake.let(1);
  ASSERT_TRUE(WaitUntil([&] { return ui.over.Peek() == nullptr; }));
  EXPECT_EQ(ui.shownSettings().MixedPort, 7001);
  EXPECT_EQ(ui.shownSettings().Mode, "global");
}

TEST(Root, ARefusedChangeToastsAndFallsBack) {
  FakeApp fake;
  fake.stored = settings::Defaults();
  fake.fail = "Port 7001 is taken by another program";
  WithWindow w(fake.actions());
  UI& ui = *w.ui;
  int before = ui.shownSettings().MixedPort;
  ui.changeRouting([](settings::Settings& s) { s.MixedPort = 7001; });
  EXPECT_EQ(ui.shownSettings().MixedPort, 7001);
  fake.let(1);
  ASSERT_TRUE(WaitUntil([&] { return ui.over.Peek() == nullptr; }));
  EXPECT_EQ(ui.shownSettings().MixedPort, before);
  ASSERT_EQ(ui.toasts.Peek().size(), 1u);
  EXPECT_EQ(ui.toasts.Peek()[0], "Port 7001 is taken by another program");
}

TEST(Root, IdenticalTicksStopAfterNinetyAndHistoryKeepsNinety) {
  WithWindow w(nullptr);
  UI& ui = *w.ui;
  Tick t;
  t.Down = 5;
  int posted = 0;
  for (int i = 0; i < 95; ++i) ui.setTick(t);
  Settle();
  posted = static_cast<int>(ui.home.hist.size());
  EXPECT_EQ(posted, 90);  // the first and the next 89 identical ones
  EXPECT_EQ(ui.tickSame, 94);
  Tick u = t;
  u.Up = 1;
  ui.setTick(u);
  Settle();
  EXPECT_EQ(ui.tickSame, 0);
  EXPECT_EQ(ui.home.hist.size(), 90u);  // the newest pushed the oldest out
  EXPECT_EQ(ui.home.hist.back(), u);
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

}  // namespace
}  // namespace zorel::ui
