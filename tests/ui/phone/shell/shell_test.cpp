// The phone shell: the page it reports, page and path kept in step, unknown paths, Back and
// Escape, tabs built on first visit, the tab bar's taps and the room of the skin's decoration.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <memory>
#include <optional>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/shell/shell.h"
#include "ui/phone/kit/hooks.h"
#include "ui/base/skin/skins.h"
#include "ui/base/skin/surface.h"
#include "ui/support/render.h"
#include "ui/base/theme/color.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;
using ui::testing::Shows;

constexpr const char* kChosenProp = "selected";

app::Snapshot ShellFixture(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// A sub-page that shows its parameter, and one for settings sections, registered once.
const bool kPages = [] {
  phonePage("/providers/{id}", [](UI&, const Pal& p, std::shared_ptr<kit::Route> r, QWidget* parent) -> QWidget* {
    r->title.Set("Provider " + r->param("id"));
    return controls::MakeText(parent, p, "provider page " + r->param("id"), {13, 400}, controls::Fixed(p.ink));
  });
  phonePage("/settings/sec/{id}", [](UI&, const Pal& p, std::shared_ptr<kit::Route> r, QWidget* parent) -> QWidget* {
    r->title.Set("Section " + r->param("id"));
    return controls::MakeText(parent, p, "section " + r->param("id"), {13, 400}, controls::Fixed(p.ink));
  });
  return true;
}();

// What the window reports: the nodes of the active page.
struct Reported {
  std::vector<std::string> tests;
};

// A UI with the phone shell built in a watched host, at a phone width, without its splash.
struct Phone {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
  QWidget* view = nullptr;
  std::vector<Reported> reports;
  explicit Phone(int w = 390, int h = 844, std::optional<Pal> skinned = std::nullopt) {
    i18n::Set("en");
    auto a = std::make_shared<Actions>();
    a->setViewing = [this](const std::string&, std::vector<speed::Target> t, std::vector<std::string>) {
      Reported r;
      for (auto& x : t) r.tests.push_back(x.Node);
      reports.push_back(r);
    };
    ui = UI::newUI(a);
    app::Snapshot s = ShellFixture("ok.json");
    s.Settings = settings::Defaults();
    ui->setSnapshot(s);
    ui->winW.Set(w);
    ui->winH.Set(h);
    ui->phone.splashDone.Set(true);
    ui->watch(host.get(), "window");
    host->setAttribute(Qt::WA_DontShowOnScreen, true);
    host->resize(w, h);
    auto* l = new QVBoxLayout(host.get());
    l->setContentsMargins(0, 0, 0, 0);
    Pal p = skinned ? *skinned : theme::PaperLight();
    p.setAccent(theme::kDefaultAccent);
    kit::Build(host.get(), [&] { view = phoneView(*ui, p, host.get()); });
    l->addWidget(view);
    host->show();
    Settle();
  }
  ~Phone() {
    host.reset();
    Settle();
  }
  template <class W = QWidget>
  W* find(const char* name) {
    return host->findChild<W*>(name);
  }
  // The node the reported page shows ("" for none).
  std::string reportedNode() { return reports.empty() || reports.back().tests.empty() ? "" : reports.back().tests[0]; }
};

TEST(PhoneShell, ThePageShownFollowsThePath) {
  struct Case {
    const char* path;
    const char* tab;
    const char* want;
  } cases[] = {
      {"/", "activity", "activity"},
      {"/", "home", "home"},
      {"/providers/p1", "providers", "providers"},
      {"/providers/p1", "activity", "providers"},
      {"/settings/sec/look", "settings", "home"},
      {"/home/group/g1", "home", "home"},
  };
  for (const Case& c : cases) EXPECT_EQ(phoneShownPage(c.path, c.tab), c.want) << c.path << " " << c.tab;
}

TEST(PhoneShell, OnlyContentWidthsAboveZeroAndBelow600AreNarrow) {
  auto ui = UI::newUI(nullptr);
  for (auto [w, narrow] : {std::pair{0, false}, {1, true}, {599, true}, {600, false}, {1200, false}}) {
    ui->winW.Set(w);
    EXPECT_EQ(onPhone(*ui), narrow) << w;
    EXPECT_EQ(ui->shellIn(w), narrow ? "phone" : "main") << w;
  }
}

// The window reports the providers page under a provider's page and "home" under the others,
// the tab at the root; "routes" counts as the home tab.
TEST(PhoneShell, ReportsTheProvidersSubPageAsProvidersAndOthersAsHome) {
  Phone ph;
  UI& ui = *ph.ui;
  ui.seeOn(ph.host.get(), "providers", "P-node", "https://p.test/");
  ui.seeOn(ph.host.get(), "home", "H-node", "https://h.test/");
  ui.seeOn(ph.host.get(), "activity", "A-node", "https://a.test/");
  Settle();
  EXPECT_EQ(ph.reportedNode(), "H-node");
  ui.page.Set("activity");
  Settle();
  EXPECT_EQ(ph.reportedNode(), "A-node");
  phonePush(ui, "/providers/p1");
  Settle();
  EXPECT_EQ(ph.reportedNode(), "P-node");
  phonePush(ui, "/settings/sec/look");
  Settle();
  EXPECT_EQ(ph.reportedNode(), "H-node");
  phoneBack(ui);
  phoneBack(ui);
  ui.page.Set("routes");
  Settle();
  EXPECT_EQ(phoneTab(ui), "home");
  EXPECT_EQ(ph.reportedNode(), "H-node");
}

TEST(PhoneShell, APageChangeClosesSubPagesUnlessItReturnsToThePageOfTheLastPush) {
  Phone ph;
  UI& ui = *ph.ui;
  auto& r = *ui.phone.router;
  ui.page.Set("providers");
  Settle();
  phonePush(ui, "/providers/p1");
  Settle();
  EXPECT_EQ(ui.phone.pageAt, "providers");
  EXPECT_TRUE(Shows(ph.host.get(), "provider page p1"));
  // The same page again changes nothing.
  ui.page.Set("providers");
  Settle();
  EXPECT_EQ(r.pathPeek(), "/providers/p1");
  ui.page.Set("activity");
  Settle();
  EXPECT_EQ(r.pathPeek(), "/");
  EXPECT_FALSE(r.canBackPeek());
  // A handler that sets the page and then pushes within one turn keeps its page open.
  ui.page.Set("settings");
  phonePush(ui, "/settings/sec/look");
  Settle();
  EXPECT_EQ(r.pathPeek(), "/settings/sec/look");
  EXPECT_TRUE(Shows(ph.host.get(), "section look"));
  // pageAt stays after Back; the next push replaces it.
  phoneBack(ui);
  Settle();
  EXPECT_EQ(ui.phone.pageAt, "settings");
  ui.page.Set("home");
  Settle();
  phonePush(ui, "/settings/sec/net");
  EXPECT_EQ(ui.phone.pageAt, "home");
}

TEST(PhoneShell, AnUnknownPathRemovesItselfUnlessAnotherPushCameFirst) {
  Phone ph;
  UI& ui = *ph.ui;
  auto& r = *ui.phone.router;
  phonePush(ui, "/nowhere/1");
  kit::Flush();
  EXPECT_EQ(r.pathPeek(), "/nowhere/1");  // drawn as nothing, removed on the next turn
  Settle();
  EXPECT_EQ(r.pathPeek(), "/");
  phonePush(ui, "/nowhere/2");
  kit::Flush();
  phonePush(ui, "/settings/sec/look");
  Settle();
  EXPECT_EQ(r.depth(), 3u);
  EXPECT_EQ(r.pathPeek(), "/settings/sec/look");
}

TEST(PhoneShell, ASubPageHasTheBarWithBackAndItsTitle) {
  Phone ph;
  UI& ui = *ph.ui;
  phonePush(ui, "/providers/p9");
  Settle();
  auto* title = ph.find<controls::Text>("subtitle");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), "Provider p9");
  EXPECT_EQ(kit::RoleOf(title), QAccessible::Heading);
  auto* back = ph.find<QAbstractButton>("back");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->accessibleName(), "Back");
  EXPECT_EQ(back->size(), QSize(44, 44));
  back->click();
  Settle();
  EXPECT_EQ(ui.phone.router->pathPeek(), "/");
}

TEST(PhoneShell, ATabIsBuiltOnItsFirstVisitAndThenKept) {
  Phone ph;
  UI& ui = *ph.ui;
  EXPECT_NE(ph.find("tab-home"), nullptr);
  EXPECT_EQ(ph.find("tab-activity"), nullptr);
  EXPECT_EQ(ph.find("tab-settings"), nullptr);
  ui.page.Set("activity");
  Settle();
  QWidget* act = ph.find("tab-activity");
  ASSERT_NE(act, nullptr);
  EXPECT_TRUE(act->isVisible());
  ui.page.Set("home");
  Settle();
  EXPECT_EQ(ph.find("tab-activity"), act);
  EXPECT_FALSE(act->isVisible());
  EXPECT_TRUE(ph.find("tab-home")->isVisible());
  EXPECT_EQ(ph.find("tab-settings"), nullptr);
}

// A tab's body is the phone part of its name when one is registered; the quick node sheet is
// mounted once beside the router.
TEST(PhoneShell, TabBodiesAndTheNodeSheetComeFromNamedParts) {
  static int sheets = 0, bodies = 0;
  UI::registerPart("phone:nodeSheet", [](UI&, const Pal&, QWidget* parent) -> QWidget* {
    ++sheets;
    auto* w = new QWidget(parent);
    w->setObjectName("test-node-sheet");
    w->hide();
    return w;
  });
  UI::registerPart("phone:settings", [](UI&, const Pal& p, QWidget* parent) -> QWidget* {
    ++bodies;
    return controls::MakeText(parent, p, "phone settings home", {13, 400}, controls::Fixed(p.ink));
  });
  {
    Phone ph;
    EXPECT_EQ(sheets, 1);
    EXPECT_NE(ph.find("test-node-sheet"), nullptr);
    EXPECT_EQ(bodies, 0);
    ph.ui->page.Set("settings");
    Settle();
    ph.ui->page.Set("home");
    Settle();
    ph.ui->page.Set("settings");
    Settle();
    EXPECT_EQ(bodies, 1);
    EXPECT_TRUE(Shows(ph.find("tab-settings"), "phone settings home"));
    phonePush(*ph.ui, "/settings/sec/look");
    Settle();
    EXPECT_EQ(sheets, 1);
  }
  UI::registerPart("phone:nodeSheet", nullptr);
  UI::registerPart("phone:settings", nullptr);
}

// Records what Escape and the tab bar ask of the home board.
struct Hooked {
  std::vector<std::string> calls;
  std::string svc;
  Hooked() {
    auto& h = phoneHomeHooks();
    h.fold = [this](UI& ui) {
      calls.push_back("fold");
      ui.home.fold();
    };
    h.setGroup = [this](UI& ui, const std::string& id) {
      calls.push_back("group:" + id);
      ui.home.sub.Set(id);
    };
    h.service = [this](UI&) { return svc; };
    h.popService = [this](UI&) {
      calls.push_back("popService");
      svc.clear();
    };
  }
  ~Hooked() { phoneHomeHooks() = {}; }
};

TEST(PhoneShell, EscapeTakesTheFirstStepThatApplies) {
  struct Case {
    const char* name;
    bool deeper;
    const char* page;
    const char* x;
    const char* sub;
    const char* dtab;
    const char* svc;
    bool direct;
    const char* want;  // the hook called, or the page after it
  } cases[] = {
      {"a sub-page closes first", true, "home", "routes", "g1", "rules", "s1", false, "back"},
      {"the rules tab's service closes", false, "home", "routes", "g1", "rules", "s1", false, "popService"},
      {"back to the group list", false, "home", "routes", "g1", "rules", "", false, "group:"},
      {"a group opened directly folds", false, "home", "routes", "g1", "rules", "", true, "fold"},
      {"the service of another tab stays", false, "home", "routes", "", "nodes", "s1", false, "fold"},
      {"another cell folds", false, "home", "apps", "", "", "", false, "fold"},
      {"another tab goes home", false, "activity", "", "", "", "", false, "page:home"},
      {"a cell of the home tab while on another tab", false, "settings", "apps", "", "", "", false, "page:home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hooked hooks;
    auto ui = UI::newUI(nullptr);
    ui->page.Set(c.page);
    ui->home.x.Set(c.x);
    ui->home.sub.Set(c.sub);
    ui->home.dtab.Set(c.dtab);
    ui->phone.groupDirect.Set(c.direct);
    hooks.svc = c.svc;
    if (c.deeper) ui->phone.router->push("/settings/sec/look");
    EXPECT_TRUE(phoneTakesBack(*ui));
    phoneEscape(*ui);
    std::string want = c.want;
    if (want == "back") {
      EXPECT_EQ(ui->phone.router->depth(), 1u);
      EXPECT_TRUE(hooks.calls.empty());
    } else if (want.rfind("page:", 0) == 0) {
      EXPECT_EQ(ui->page.Peek(), want.substr(5));
      EXPECT_TRUE(hooks.calls.empty());
    } else {
      ASSERT_EQ(hooks.calls.size(), 1u);
      EXPECT_EQ(hooks.calls[0], want);
      EXPECT_EQ(ui->page.Peek(), c.page);
    }
  }
}

TEST(PhoneShell, EscapeWithoutTheBoardsHooksFoldsTheCellItself) {
  auto ui = UI::newUI(nullptr);
  ui->home.x.Set("routes");
  ui->home.sub.Set("g1");
  ui->phone.groupDirect.Set(true);
  ui->phone.nodePickOpen.Set(true);
  ui->phone.tabTaken = true;
  ui->phone.tabBefore = "nodes";
  ui->home.dtab.Set("rules");
  phoneEscape(*ui);
  EXPECT_EQ(ui->home.x.Peek(), "");
  EXPECT_EQ(ui->home.sub.Peek(), "");
  EXPECT_FALSE(ui->phone.nodePickOpen.Peek());
  EXPECT_EQ(ui->home.dtab.Peek(), "nodes");
  EXPECT_FALSE(ui->phone.tabTaken);
  // Back to the group list without the board: the sub-view closes.
  ui->home.x.Set("routes");
  ui->home.sub.Set("g1");
  ui->phone.groupDirect.Set(false);
  phoneEscape(*ui);
  EXPECT_EQ(ui->home.x.Peek(), "routes");
  EXPECT_EQ(ui->home.sub.Peek(), "");
}

TEST(PhoneShell, BackBelongsToTheShellOnlyWhileThereIsSomewhereToGo) {
  auto ui = UI::newUI(nullptr);
  EXPECT_FALSE(phoneTakesBack(*ui));
  ui->page.Set("activity");
  EXPECT_TRUE(phoneTakesBack(*ui));
  phoneEscape(*ui);
  EXPECT_EQ(ui->page.Peek(), "home");
  EXPECT_FALSE(phoneTakesBack(*ui));
  // Only the quick node sheet open: Back is the shell's, and Escape changes nothing.
  ui->phone.nodePickOpen.Set(true);
  EXPECT_TRUE(phoneTakesBack(*ui));
  phoneEscape(*ui);
  EXPECT_EQ(ui->page.Peek(), "home");
  EXPECT_TRUE(ui->phone.nodePickOpen.Peek());
}

// The window's Escape in the phone shell: the shell's step while Back is its own, nothing for
// a key repeat, and only the focus moved out of a text field.
TEST(PhoneShell, TheWindowsEscapeRunsTheShellsStep) {
  auto ui = UI::newUI(nullptr);
  app::Snapshot s = ShellFixture("ok.json");
  s.Settings = settings::Defaults();
  ui->setSnapshot(s);
  ui->phone.splashDone.Set(true);
  MainWindow win(ui);
  win.setAttribute(Qt::WA_DontShowOnScreen, true);
  // The desktop window stops at its own minimum width; a touch edition's goes down to a phone's.
  win.setMinimumSize(0, 0);
  BuildRoot(*ui, &win);
  win.resize(390, 760);
  win.show();
  Settle();
  ASSERT_EQ(ui->shell, "phone");
  ASSERT_NE(win.findChild<QWidget*>("phone-view"), nullptr);
  auto press = [&](bool repeat) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(&win, &e);
    Settle();
  };
  ui->page.Set("activity");
  Settle();
  press(true);
  EXPECT_EQ(ui->page.Peek(), "activity");
  press(false);
  EXPECT_EQ(ui->page.Peek(), "home");
  EXPECT_TRUE(win.isVisible());  // the phone shell never hides the window on Escape
  press(false);
  EXPECT_TRUE(win.isVisible());
  // In a text field Escape only takes the focus away.
  ui->page.Set("settings");
  Settle();
  auto* field = new QLineEdit(win.findChild<QWidget*>("tab-settings"));
  field->show();
  field->setFocus();
  QApplication::setActiveWindow(&win);
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), field);
  press(false);
  EXPECT_EQ(ui->page.Peek(), "settings");
  EXPECT_NE(QApplication::focusWidget(), field);
  press(false);
  EXPECT_EQ(ui->page.Peek(), "home");
}

TEST(PhoneTabBar, TapsSwitchTheTabOrFoldTheHomeCell) {
  Hooked hooks;
  auto ui = UI::newUI(nullptr);
  phoneTabTap(*ui, "activity");
  EXPECT_EQ(ui->page.Peek(), "activity");
  phoneTabTap(*ui, "activity");
  EXPECT_EQ(ui->page.Peek(), "activity");
  phoneTabTap(*ui, "home");
  EXPECT_EQ(ui->page.Peek(), "home");
  phoneTabTap(*ui, "home");
  EXPECT_TRUE(hooks.calls.empty());  // no cell open: nothing
  ui->home.x.Set("routes");
  phoneTabTap(*ui, "home");
  ASSERT_EQ(hooks.calls.size(), 1u);
  EXPECT_EQ(hooks.calls[0], "fold");
  EXPECT_EQ(ui->page.Peek(), "home");
  // The settings tab with a cell open elsewhere does not fold it.
  ui->home.x.Set("apps");
  ui->page.Set("settings");
  phoneTabTap(*ui, "settings");
  EXPECT_EQ(ui->home.x.Peek(), "apps");
}

TEST(PhoneTabBar, TheBarsButtonsSwitchTabsAndShowWhichIsCurrent) {
  Phone ph;
  UI& ui = *ph.ui;
  auto* bar = ph.find("tabbar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->height(), 81);
  const char* names[] = {"tab:home", "tab:activity", "tab:providers", "tab:settings"};
  const char* labels[] = {"Control", "Activity", "Provider", "Settings"};
  for (int i = 0; i < 4; ++i) {
    auto* b = ph.find<QAbstractButton>(names[i]);
    ASSERT_NE(b, nullptr) << names[i];
    EXPECT_EQ(b->accessibleName(), labels[i]);
    EXPECT_EQ(controls::A11yOf(b), controls::A11y::Tab);
  }
  EXPECT_TRUE(ph.find("tab:home")->property(kChosenProp).toBool());
  EXPECT_FALSE(ph.find("tab:providers")->property(kChosenProp).toBool());
  ph.find<QAbstractButton>("tab:providers")->click();
  Settle();
  EXPECT_EQ(ui.page.Peek(), "providers");
  EXPECT_TRUE(ph.find("tab:providers")->property(kChosenProp).toBool());
  EXPECT_FALSE(ph.find("tab:home")->property(kChosenProp).toBool());
  EXPECT_TRUE(ph.find("tab-providers")->isVisible());
}

// Switching tabs: the new tab's pill grows out and fades in, the old one fades out and only
// then loses its width; a tab chosen again while fading keeps its width.
TEST(PhoneTabBar, ThePillsGrowAndFade) {
  Phone ph;
  UI& ui = *ph.ui;
  auto ind = [&](const char* tab) { return ph.find(tab)->findChild<QWidget*>("ind"); };
  auto width = [&](const char* tab) { return ind(tab)->property("pillWidth").toDouble(); };
  auto opacity = [&](const char* tab) { return ind(tab)->property("pillOpacity").toDouble(); };
  EXPECT_EQ(width("tab:home"), 64);
  EXPECT_EQ(width("tab:activity"), 0);
  ui.page.Set("activity");
  kit::Flush();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return width("tab:activity") > 0; }, std::chrono::milliseconds(500)));
  // The old pill keeps its width while it fades (timings on a busy machine may be coarse).
  if (opacity("tab:home") > 0) { EXPECT_EQ(width("tab:home"), 64); }
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return width("tab:home") == 0; }, std::chrono::milliseconds(1000)));
  EXPECT_EQ(opacity("tab:home"), 0);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return width("tab:activity") == 64; }, std::chrono::milliseconds(1000)));
  EXPECT_EQ(opacity("tab:activity"), 1);
  // Back to home and at once to activity again: activity keeps its width and fades back in.
  ui.page.Set("home");
  kit::Flush();
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return opacity("tab:activity") < 1; }, std::chrono::milliseconds(500)));
  bool faded = opacity("tab:activity") == 0;
  ui.page.Set("activity");
  kit::Flush();
  if (!faded) { EXPECT_EQ(width("tab:activity"), 64); }
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return opacity("tab:activity") == 1; }, std::chrono::milliseconds(1000)));
  EXPECT_EQ(width("tab:activity"), 64);
}

// The pill's width is a move, held back by the still flag (the skin's still setting or reduced
// motion); its fade, the label's ink and the press shade change only colour and opacity, so they
// play under it too, each on CSS's ease-out.
TEST(PhoneTabBar, UnderTheStillFlagOnlyThePillsWidthJumps) {
  for (bool less : {false, true}) {
    SCOPED_TRACE(less ? "reduced motion" : "skin still");
    Phone ph;
    UI& ui = *ph.ui;
    auto ind = [&](const char* tab) { return ph.find(tab)->findChild<QWidget*>("ind"); };
    auto width = [&](const char* tab) { return ind(tab)->property("pillWidth").toDouble(); };
    auto opacity = [&](const char* tab) { return ind(tab)->property("pillOpacity").toDouble(); };
    auto running = [&](const char* tab, int ms) -> QVariantAnimation* {
      for (auto* a : ind(tab)->findChildren<QVariantAnimation*>())
        if (a->duration() == ms && a->state() == QAbstractAnimation::Running) return a;
      return nullptr;
    };
    if (less) {
      kit::SetLessMotion(true);
    } else {
      kit::SetStill(true);
    }
    ui.page.Set("settings");
    kit::Flush();
    EXPECT_EQ(width("tab:settings"), 64);  // at once
    EXPECT_NE(running("tab:settings", 200), nullptr);  // the ink mix
    QVariantAnimation* fade = running("tab:settings", 120);
    ASSERT_NE(fade, nullptr);
    EXPECT_LT(opacity("tab:settings"), 1);
    // cubic-bezier(0, 0, .58, 1), not a cubic ease: about 0.69 halfway, where OutCubic is 0.875.
    EXPECT_NEAR(fade->easingCurve().valueForProgress(0.5), kit::Bezier(0, 0, 0.58, 1).valueForProgress(0.5), 1e-6);
    EXPECT_NEAR(fade->easingCurve().valueForProgress(0.5), 0.69, 0.02);
    ASSERT_NE(running("tab:home", 120), nullptr);  // the old pill fades out, keeping its width
    EXPECT_EQ(width("tab:home"), 64);
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return width("tab:home") == 0; }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(opacity("tab:home"), 0);
    ASSERT_TRUE(ui::testing::WaitUntil([&] { return opacity("tab:settings") == 1; }, std::chrono::milliseconds(1000)));
    // A press shades the button over 90 ms.
    auto* b = ph.find<QAbstractButton>("tab:activity");
    QPointF at(b->width() / 2.0, b->height() / 2.0);
    QMouseEvent down(QEvent::MouseButtonPress, at, b->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(b, &down);
    kit::Flush();
    QVariantAnimation* press = running("tab:activity", 90);
    ASSERT_NE(press, nullptr);
    EXPECT_NEAR(press->easingCurve().valueForProgress(0.5), 0.69, 0.02);
    QMouseEvent up(QEvent::MouseButtonRelease, at, b->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &up);
    Settle();
    kit::SetStill(false);
    kit::SetLessMotion(false);
  }
}

TEST(PhoneTabBar, TheWarningDotShowsOnlyOnProvidersWhileOneNeedsAttention) {
  Phone ph;
  UI& ui = *ph.ui;
  auto dots = ph.host->findChildren<QWidget*>("provider-warn");
  ASSERT_EQ(dots.size(), 1);
  EXPECT_TRUE(ph.find("tab:providers")->isAncestorOf(dots[0]));
  EXPECT_FALSE(dots[0]->isVisible());
  for (auto [err, warn] : {std::pair<const char*, const char*>{"refused", ""}, {"", "expire"}}) {
    app::Snapshot s = *ui.snap.Peek();
    s.Providers[0].Error = err;
    s.Providers[0].Warn = warn;
    ui.setSnapshot(s);
    Settle();
    EXPECT_TRUE(ui.providerWarn()) << err << warn;
    EXPECT_TRUE(dots[0]->isVisible()) << err << warn;
  }
  app::Snapshot s = *ui.snap.Peek();
  s.Providers[0].Error = s.Providers[0].Warn = "";
  ui.setSnapshot(s);
  Settle();
  EXPECT_FALSE(dots[0]->isVisible());
}

TEST(PhoneTabBar, ALargeBottomInsetHidesTheBar) {
  Phone ph;
  UI& ui = *ph.ui;
  ui.phone.safeBottom.Set(120);
  Settle();
  EXPECT_TRUE(phoneTabBarShown(ui));
  ASSERT_NE(ph.find("tabbar"), nullptr);
  EXPECT_EQ(ph.find("tabbar")->height(), 201);
  ui.phone.safeBottom.Set(121);
  Settle();
  EXPECT_FALSE(phoneTabBarShown(ui));
  EXPECT_EQ(ph.find("tabbar"), nullptr);
}

TEST(PhoneTabBar, ThePillStandsOutFromTheCard) {
  Pal p = theme::PaperLight();
  p.accent = p.card;  // an accent as light as the card
  theme::Color c = phoneTabIndicator(p);
  EXPECT_GE(theme::Contrast(c, p.card), 1.45);
  Pal d = theme::PaperDark();
  d.setAccent(theme::kDefaultAccent);
  theme::Color dc = phoneTabIndicator(d);
  EXPECT_GE(theme::Contrast(dc, d.card), 1.45);
}

// The narrow layout is the same window: its skin art is baked under the window's run names.
TEST(PhoneShell, TheSkinsArtIsBakedUnderTheWindowsRunNames) {
  skin::LoadSkins();
  theme::SetCurrentSkin("neon");
  Pal neon = *theme::Palette(true);
  theme::SetCurrentSkin("paper");
  skin::TrimBakes();
  {
    Phone ph(390, 844, neon);
    ASSERT_TRUE(ph.find("phone-deco"));
    (void)ph.host->grab();
    std::vector<std::string> names = skin::BakeNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "window/window/0#0"), names.end());
    for (const auto& n : names) EXPECT_FALSE(n.starts_with("phone/")) << n;
  }
  skin::TrimBakes();
}

// A built-in skin with a label face of its own: every tab's label is printed in it, at weight
// 700 on the current tab and 500 on the others, before and after the tab changes.
TEST(PhoneTabBar, LabelsKeepTheSkinsLabelFaceAsTheTabChanges) {
  skin::LoadSkins();
  theme::SetCurrentSkin("machine");
  Pal machine = *theme::Palette(true);
  theme::SetCurrentSkin("paper");
  ASSERT_EQ(machine.label, "Jost, Calden Sans, PingFang SC, system-ui");
  const QString label = controls::FaceFamilies("jost").value(0);
  ASSERT_NE(label, controls::FaceFamilies(machine.font).value(0));
  Phone ph(390, 844, machine);
  auto word = [&](const char* tab) { return ph.find(tab)->findChild<controls::Text*>("tab-label"); };
  for (const char* go : {"home", "providers", "activity"}) {
    ph.ui->page.Set(go);
    Settle();
    for (const char* tab : {"home", "activity", "providers", "settings"}) {
      std::string key = std::string("tab:") + tab;
      auto* t = word(key.c_str());
      ASSERT_NE(t, nullptr) << tab;
      EXPECT_EQ(t->font().families().value(0), label) << go << " " << tab;
      EXPECT_EQ(t->font().weight(), std::string(tab) == go ? QFont::Bold : QFont::Medium) << go << " " << tab;
      EXPECT_NEAR(t->font().letterSpacing(), 0.6, 0.01) << go << " " << tab;
      EXPECT_EQ(t->font().pixelSize(), 12);
    }
  }
}

TEST(PhoneTabBar, TheSkinsBottomDecorationKeepsRoomByWidth) {
  EXPECT_EQ(decoFootAt(false, 500), 0);
  EXPECT_FLOAT_EQ(decoFootAt(true, 500), 29);
  EXPECT_FLOAT_EQ(decoFootAt(true, 1000), 52);
  EXPECT_FLOAT_EQ(decoFootAt(true, 2400), 52);
  EXPECT_FLOAT_EQ(decoFootAt(true, 0), 6);
  skin::LoadSkins();
  theme::SetCurrentSkin("christmas");
  Pal festive = *theme::Palette(false);
  theme::SetCurrentSkin("paper");
  Pal paper = *theme::Palette(false);
  EXPECT_TRUE(packFoot(festive));
  EXPECT_FALSE(packFoot(paper));
  phoneFlags().tv = true;
  EXPECT_FALSE(packFoot(festive));
  phoneFlags().tv = false;
  auto ui = UI::newUI(nullptr);
  ui->winW.Set(500);
  EXPECT_FLOAT_EQ(decoFoot(*ui, festive), 29);
  EXPECT_EQ(decoFoot(*ui, paper), 0);
}

}  // namespace
}  // namespace zorel::ui
