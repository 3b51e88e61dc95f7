// The splash's timeline on a clock of the test's own, the logo's drawing, and the rail.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <memory>

#include "i18n/i18n.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/shell/shell.h"
#include "ui/support/render.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;

// Steps run in the order of their times; the reactive state is flushed after each.
struct FakeClock {
  struct Step {
    int at;
    int seq;
    QPointer<QObject> owner;
    bool owned;
    std::function<void()> fn;
  };
  int now = 0, seq = 0;
  std::vector<Step> steps;
  SplashAfter after() {
    return [this](QObject* owner, int ms, std::function<void()> fn) {
      steps.push_back({now + ms, seq++, owner, owner != nullptr, std::move(fn)});
    };
  }
  void at(int t, std::function<void()> fn) { steps.push_back({t, seq++, nullptr, false, std::move(fn)}); }
  // Runs until cond holds or no step is left before limit; the time it held.
  int runUntil(const std::function<bool()>& cond, int limit = 5000) {
    kit::Flush();
    while (!cond()) {
      auto it = std::min_element(steps.begin(), steps.end(),
                                 [](const Step& a, const Step& b) { return a.at != b.at ? a.at < b.at : a.seq < b.seq; });
      if (it == steps.end() || it->at > limit) return -1;
      Step s = std::move(*it);
      steps.erase(it);
      now = s.at;
      if (s.owned && !s.owner) continue;
      s.fn();
      kit::Flush();
    }
    return now;
  }
};

void CoreState(UI& ui, const std::string& state) {
  app::Snapshot s = *ui.snap.Peek();
  s.Core.State = state;
  ui.setSnapshot(s);
}

TEST(PhoneSplash, FadesWhenTheCoreIsReadyBetween550MsAnd1100Ms) {
  struct Case {
    const char* name;
    const char* state;   // at the build
    int changeAt;        // when the state becomes "running" (-1: never)
    int doneAt;          // when the splash is gone
  } cases[] = {
      {"a running core: fade at 550 ms", "running", -1, 800},
      {"a starting core: fade at 1.1 s", "starting", -1, 1350},
      {"a core that starts at 700 ms", "starting", 700, 950},
      {"a core that starts at 300 ms waits for 550 ms", "starting", 300, 800},
      {"no snapshot yet is not ready", "", -1, 1350},
  };
  kit::SetStill(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto ui = UI::newUI(nullptr);
    CoreState(*ui, c.state);
    QWidget host;
    FakeClock clock;
    QWidget* splash = nullptr;
    kit::Build(&host, [&] { splash = phoneSplash(*ui, theme::PaperLight(), &host, clock.after()); });
    ASSERT_NE(splash, nullptr);
    EXPECT_EQ(splash->objectName(), "splash");
    EXPECT_TRUE(splash->testAttribute(Qt::WA_TransparentForMouseEvents));
    if (c.changeAt >= 0) clock.at(c.changeAt, [&] { CoreState(*ui, "running"); });
    int done = clock.runUntil([&] { return ui->phone.splashDone.Peek(); });
    EXPECT_EQ(done, c.doneAt);
    // Once ended, a later build of the shell shows none.
    QWidget again;
    kit::Build(&again, [&] { EXPECT_EQ(phoneSplash(*ui, theme::PaperLight(), &again, clock.after()), nullptr); });
  }
  kit::SetStill(false);
}

TEST(PhoneSplash, TheSplashGoesAwayAfterItEnds) {
  auto ui = UI::newUI(nullptr);
  CoreState(*ui, "running");
  QWidget host;
  FakeClock clock;
  QPointer<QWidget> splash;
  kit::Build(&host, [&] { splash = phoneSplash(*ui, theme::PaperLight(), &host, clock.after()); });
  clock.runUntil([&] { return ui->phone.splashDone.Peek(); });
  Settle();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(splash.isNull());
}

TEST(PhoneSplash, TheLogoDrawsThePartOfItsPolylineThatProgressReached) {
  EXPECT_EQ(logoPointsAt(0), 0);
  EXPECT_EQ(logoPointsAt(1.0 / 468), 0);
  EXPECT_EQ(logoPointsAt(1.99 / 468), 0);
  EXPECT_EQ(logoPointsAt(2.0 / 468), 2);
  EXPECT_EQ(logoPointsAt(0.5), 234);
  EXPECT_EQ(logoPointsAt(1), 468);
  QWidget host;
  QWidget* logo = logoDrawing(&host, [] { return 1.0; }, 96, theme::PaperLight().ink);
  EXPECT_EQ(logo->size(), QSize(100, 96));  // 96 × 194 ÷ 188, rounded up
}

// A splash taken away before its end (the window widened while it played) does not come
// back with the next phone shell.
TEST(PhoneSplash, PlaysOncePerUIEvenWhenTakenAwayEarly) {
  auto ui = UI::newUI(nullptr);
  CoreState(*ui, "starting");
  FakeClock clock;
  {
    QWidget host;
    QWidget* splash = nullptr;
    kit::Build(&host, [&] { splash = phoneSplash(*ui, theme::PaperLight(), &host, clock.after()); });
    ASSERT_NE(splash, nullptr);
    clock.at(300, [] {});
    clock.runUntil([&] { return clock.now >= 300; });
    EXPECT_FALSE(ui->phone.splashDone.Peek());
  }
  EXPECT_TRUE(ui->phone.splashDone.Peek());
  QWidget again;
  kit::Build(&again, [&] { EXPECT_EQ(phoneSplash(*ui, theme::PaperLight(), &again, clock.after()), nullptr); });
}

// On a shown window the mark draws for 450 ms unless the still flag holds (the skin's still
// setting or reduced motion): then it is there whole at once. The 250-ms fade plays either way:
// the splash never blinks out.
TEST(PhoneSplash, TheFadePlaysUnderTheStillFlagAndTheMarkAppearsWhole) {
  struct Case {
    bool skinStill, lessMotion;
    bool draws;
  } cases[] = {{false, false, true}, {true, false, false}, {false, true, false}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "skin still " << c.skinStill << ", reduced motion " << c.lessMotion);
    kit::SetStill(c.skinStill);
    kit::SetLessMotion(c.lessMotion);
    auto ui = UI::newUI(nullptr);
    CoreState(*ui, "running");
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.resize(390, 700);
    host.show();
    FakeClock clock;
    QWidget* splash = nullptr;
    kit::Build(&host, [&] { splash = phoneSplash(*ui, theme::PaperLight(), &host, clock.after()); });
    ASSERT_NE(splash, nullptr);
    splash->setGeometry(host.rect());
    splash->show();
    auto running = [&](int ms) {
      int n = 0;
      for (auto* a : splash->findChildren<QVariantAnimation*>())
        if (a->duration() == ms && a->state() == QAbstractAnimation::Running) ++n;
      return n;
    };
    clock.runUntil([&] { return clock.now >= 0 && clock.steps.size() == 2; });  // the posted draw ran
    EXPECT_EQ(running(450), c.draws ? 1 : 0);
    if (!c.draws) { EXPECT_EQ(logoPointsAt(splash->property("progress").toDouble()), 468); }
    clock.runUntil([&] { return clock.now >= 550; });  // a running core: the fade begins at 550 ms
    EXPECT_EQ(running(250), 1);
    // The fade ends by itself.
    EXPECT_TRUE(ui::testing::WaitUntil([&] { return running(250) == 0; }, std::chrono::milliseconds(2000)));
    clock.runUntil([&] { return ui->phone.splashDone.Peek(); });
    EXPECT_EQ(clock.now, 800);
  }
  kit::SetStill(false);
  kit::SetLessMotion(false);
}

// A window not shown yet (one started in the tray) keeps the same timeline: the mark draws over
// 450 ms and the splash fades over 250 ms, as on a shown one.
TEST(PhoneSplash, AHiddenWindowKeepsTheTimeline) {
  kit::SetStill(false);
  kit::SetLessMotion(false);
  auto ui = UI::newUI(nullptr);
  CoreState(*ui, "running");
  QWidget host;
  host.resize(390, 700);
  FakeClock clock;
  QWidget* splash = nullptr;
  kit::Build(&host, [&] { splash = phoneSplash(*ui, theme::PaperLight(), &host, clock.after()); });
  ASSERT_NE(splash, nullptr);
  ASSERT_FALSE(splash->isVisible());
  auto running = [&](int ms) {
    int n = 0;
    for (auto* a : splash->findChildren<QVariantAnimation*>())
      if (a->duration() == ms && a->state() == QAbstractAnimation::Running) ++n;
    return n;
  };
  clock.runUntil([&] { return clock.now >= 0 && clock.steps.size() == 2; });  // the posted draw ran
  EXPECT_EQ(running(450), 1);
  clock.runUntil([&] { return clock.now >= 550; });
  EXPECT_EQ(running(250), 1);
  clock.runUntil([&] { return ui->phone.splashDone.Peek(); });
  EXPECT_EQ(clock.now, 800);
}

// The real timers, kept short: the splash of a running core ends by itself.
TEST(PhoneSplash, EndsOnTheWindowsOwnTimers) {
  auto ui = UI::newUI(nullptr);
  CoreState(*ui, "running");
  QWidget host;
  kit::Build(&host, [&] { phoneSplash(*ui, theme::PaperLight(), &host); });
  EXPECT_FALSE(ui->phone.splashDone.Peek());
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return ui->phone.splashDone.Peek(); }, std::chrono::milliseconds(2000)));
}

// ---- the rail ----

TEST(NavRail, TappingATabSwitchesThePageOrFoldsTheHomeCell) {
  auto ui = UI::newUI(nullptr);
  railSelect(*ui, "activity");
  EXPECT_EQ(ui->page.Peek(), "activity");
  railSelect(*ui, "activity");
  EXPECT_EQ(ui->page.Peek(), "activity");
  // Another desktop page: home shows as current, and a tap on it goes home.
  ui->page.Set("routes");
  EXPECT_EQ(phoneTab(*ui), "home");
  railSelect(*ui, "home");
  EXPECT_EQ(ui->page.Peek(), "home");
  ui->home.x.Set("routes");
  ui->home.sub.Set("g1");
  railSelect(*ui, "home");
  EXPECT_EQ(ui->home.x.Peek(), "");
  EXPECT_EQ(ui->home.sub.Peek(), "");
  EXPECT_EQ(ui->page.Peek(), "home");
}

TEST(NavRail, TheStateWordNamesTheStateOrTheLeadingIssue) {
  i18n::Set("en");
  struct Case {
    const char* state;
    const char* shortText;  // of the leading issue; null for none
    const char* want;
  } cases[] = {
      {"ok", nullptr, "OK"},
      {"degraded", "DNS not taken", "DNS not taken"},
      {"degraded", "", "Partly working"},
      {"degraded", nullptr, "Partly working"},
      {"error", "Core stopped", "Error"},
      {"off", nullptr, "Off"},
  };
  for (const Case& c : cases) {
    app::Snapshot s;
    s.State = c.state;
    if (c.shortText) {
      app::Issue i;
      i.Short = c.shortText;
      s.FirstIssue = i;
    }
    EXPECT_EQ(railWord(s), c.want) << c.state;
  }
  Pal p = theme::PaperLight();
  EXPECT_EQ(stateColor(p, "off"), p.faint);
}

struct Railed {
  std::shared_ptr<UI> ui = UI::newUI(nullptr);
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
  QWidget* rail = nullptr;
  Railed() {
    i18n::Set("en");
    app::Snapshot s;
    s.State = "off";
    s.Settings = settings::Defaults();
    ui->setSnapshot(s);
    host->setAttribute(Qt::WA_DontShowOnScreen, true);
    host->resize(80, 600);
    Pal p = theme::PaperLight();
    p.setAccent(theme::kDefaultAccent);
    kit::Build(host.get(), [&] { rail = navRail(*ui, p, host.get()); });
    rail->setGeometry(0, 0, 80, 600);
    host->show();
    Settle();
  }
};

TEST(NavRail, HoldsTheStateButtonAndTheFourTabs) {
  Railed r;
  auto* state = r.host->findChild<QAbstractButton*>("rail-state");
  ASSERT_NE(state, nullptr);
  EXPECT_EQ(state->accessibleName(), "See how things stand · Off");
  EXPECT_EQ(r.rail->width(), 80);
  const char* keys[] = {"home", "activity", "providers", "settings"};
  for (const char* k : keys) {
    auto* b = r.host->findChild<QAbstractButton*>(QString("rail:") + k);
    ASSERT_NE(b, nullptr) << k;
    EXPECT_EQ(b->property("selected").toBool(), std::string(k) == "home") << k;
    // 80 x 56: the minimum height, with the icon and label centred in it (no padding of its own).
    EXPECT_EQ(b->size(), QSize(80, 56)) << k;
  }
  r.host->findChild<QAbstractButton*>("rail:providers")->click();
  Settle();
  EXPECT_EQ(r.ui->page.Peek(), "providers");
  EXPECT_TRUE(r.host->findChild<QWidget*>("rail:providers")->property("selected").toBool());
  // The state button opens and closes the state popover through stateOpen.
  state->click();
  EXPECT_TRUE(r.ui->stateOpen.Peek());
  r.ui->quitOpen.Set(true);
  Settle();
  EXPECT_FALSE(r.ui->stateOpen.Peek());
}

TEST(NavRail, ThePopoverClosesWhenTheLastLineGoesAndStaysShut) {
  Railed r;
  auto withIssue = [&](bool on) {
    app::Snapshot s = *r.ui->snap.Peek();
    s.State = on ? "degraded" : "ok";
    if (on) s.FirstIssue = app::Issue{"warn", "Some nodes are down", "3 nodes down", "", "", ""};
    else s.FirstIssue.reset();
    r.ui->setSnapshot(s);
    Settle();
  };
  auto popover = [&] { return r.host->findChild<QWidget*>("rail-state-why"); };
  withIssue(true);
  r.host->findChild<QAbstractButton*>("rail-state")->click();
  Settle();
  ASSERT_TRUE(r.ui->stateOpen.Peek());
  EXPECT_NE(popover(), nullptr);
  // The last line goes: the popover closes.
  withIssue(false);
  EXPECT_FALSE(r.ui->stateOpen.Peek());
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(popover(), nullptr);
  // A line comes back: it stays shut until asked again.
  withIssue(true);
  EXPECT_FALSE(r.ui->stateOpen.Peek());
  EXPECT_EQ(popover(), nullptr);
}

TEST(NavRail, TheFocusHookHearsOfEveryTabChange) {
  std::vector<std::string> heard;
  size_t buttons = 0;
  tvRailFocusHook() = [&](UI&, const std::map<std::string, QWidget*>& m, const std::string& key) {
    heard.push_back(key);
    buttons = m.size();
  };
  {
    Railed r;
    r.ui->page.Set("settings");
    Settle();
    r.ui->page.Set("routes");
    Settle();
    r.ui->page.Set("home");  // still the home tab: no change
    Settle();
  }
  tvRailFocusHook() = nullptr;
  EXPECT_EQ(heard, (std::vector<std::string>{"settings", "home"}));
  EXPECT_EQ(buttons, 4u);
}

TEST(NavRail, TheShellIsTheRailOnWideWindowsOfATouchEdition) {
  auto ui = UI::newUI(nullptr);
  EXPECT_EQ(ui->shellIn(800), "main");
  phoneFlags().tablet = true;
  EXPECT_EQ(ui->shellIn(600), "rail");
  EXPECT_EQ(ui->shellIn(599), "phone");
  EXPECT_EQ(ui->shellIn(0), "main");
  ui->winW.Set(800);
  EXPECT_TRUE(railShown(*ui));
  ui->setup.on.Set(true);
  EXPECT_EQ(ui->shellIn(800), "setup");
  phoneFlags().tablet = false;
  phoneFlags().mobile = true;
  ui->setup.on.Set(false);
  EXPECT_EQ(ui->shellIn(800), "rail");
  phoneFlags().mobile = false;
  EXPECT_EQ(ui->shellIn(800), "main");
}

}  // namespace
}  // namespace zorel::ui
