// The TV shell in a whole window: which shell a width gets, the tab and picked-group watches,
// the page area's key, the overlays over it, the state kept across a theme pass, and Back.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QVBoxLayout>

#include "ui/tv/shell/support.h"
#include "ui/base/controls/widgets.h"
#include "ui/window/view.h"
#include "app/nearby.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using ui::testing::Settle;

// A stand-in for a tab body or an overlay: one focusable button keyed after the part.
void FakePart(const std::string& name) {
  UI::registerPart(name, [name](UI&, const Pal& p, QWidget* parent) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromStdString("fake:" + name));
    auto* l = new QVBoxLayout(w);
    auto* b = controls::MakeButton(w, p, name, 0, 40);
    b->setObjectName(QString::fromStdString("fake-btn:" + name));
    b->setFocusPolicy(Qt::StrongFocus);
    l->addWidget(b, 0, Qt::AlignLeft | Qt::AlignTop);
    l->addStretch(1);
    return w;
  });
}

QWidget* PageShown(const TvWindow& w) {
  QWidget* area = w.find("tv-pages");
  if (!area) return nullptr;
  for (QWidget* c : area->findChildren<QWidget*>())
    if (c->objectName().startsWith("tv-page:") && c->isVisibleTo(area)) return c;
  return nullptr;
}

TEST(TvShell, TheWidthChoosesPhoneBelow600AndTheTvFrom600) {
  for (auto [width, shell] : {std::pair{599, "phone"}, {600, "tv"}, {1280, "tv"}}) {
    RenderOptions o;
    o.width = width;
    o.height = 720;
    TvWindow w = OpenTv(o);
    SCOPED_TRACE(width);
    EXPECT_EQ(w.ui->shell, shell);
    EXPECT_EQ(w.find("tv-view") != nullptr, std::string(shell) == "tv");
  }
  // First-run setup comes first, whatever the width.
  TvOn();
  auto ui = FixtureUI(Fixture(), RenderOptions{});
  ui->setup.on.Set(true);
  EXPECT_EQ(ui->shellIn(1280), "setup");
}

TEST(TvShell, APageNameOfAnotherLayoutBecomesHome) {
  TvWindow w = OpenTv({}, "routes");
  EXPECT_EQ(w.ui->page.Peek(), "home");
  ASSERT_NE(PageShown(w), nullptr);
  EXPECT_EQ(PageShown(w)->objectName(), "tv-page:home:");
  w.ui->page.Set("nowhere");
  Settle();
  EXPECT_EQ(w.ui->page.Peek(), "home");
  for (const char* tab : {"activity", "providers", "settings"}) {
    w.ui->page.Set(tab);
    Settle();
    EXPECT_EQ(w.ui->page.Peek(), tab);
    EXPECT_EQ(PageShown(w)->objectName().toStdString(), std::string("tv-page:") + tab + ":");
  }
}

TEST(TvShell, MissingPartsLeaveAnEmptyPageAndTheSettingsTabIsATvPage) {
  TvWindow w = OpenTv({}, "activity");
  // No library of this test binary registers "tv:activity".
  EXPECT_NE(w.find("tv-missing:tv:activity"), nullptr);
  w.ui->page.Set("settings");
  Settle();
  EXPECT_NE(w.find("tv-settings"), nullptr);
}

TEST(TvShell, APickedGroupThatLeavesTheSnapshotClosesThePicker) {
  FakePart("tv:picker");
  TvWindow w = OpenTv();
  tvShell& s = tvs(*w.ui);
  s.pick.Set("g1");
  Settle();
  EXPECT_EQ(s.pick.Peek(), "g1");
  ASSERT_NE(w.find("fake:tv:picker"), nullptr);
  EXPECT_TRUE(w.find("tv:picker")->isVisible());
  // A group the snapshot does not have closes at once.
  s.pick.Set("gone");
  Settle();
  EXPECT_EQ(s.pick.Peek(), "");
  EXPECT_FALSE(w.find("tv:picker")->isVisible());
  // So does the open group when a snapshot without it comes.
  s.pick.Set("g1");
  Settle();
  app::Snapshot snap = *w.ui->snap.Peek();
  std::erase_if(snap.Routes, [](const app::RouteView& r) { return r.ID == "g1"; });
  w.ui->setSnapshot(snap);
  Settle();
  EXPECT_EQ(s.pick.Peek(), "");
  EXPECT_EQ(w.find("fake:tv:picker"), nullptr);
}

TEST(TvShell, TheOverlaysShowWhileTheirStateHolds) {
  for (const char* part : {"tv:choicePanel", "tv:editPanel", "tv:nearbyCode"}) FakePart(part);
  TvWindow w = OpenTv();
  tvShell& s = tvs(*w.ui);
  for (const char* part : {"tv:picker", "tv:choicePanel", "tv:editPanel", "tv:nearbyCode"})
    EXPECT_FALSE(w.find(part)->isVisible()) << part;
  s.choice.Set(std::make_shared<tvChoice>());
  s.edit.Set(std::make_shared<tvEdit>());
  s.nearCode.Set(true);
  Settle();
  for (const char* part : {"tv:choicePanel", "tv:editPanel", "tv:nearbyCode"}) {
    EXPECT_TRUE(w.find(part)->isVisible()) << part;
    EXPECT_NE(w.find(std::string("fake:") + part), nullptr) << part;
  }
  s.choice.Set(nullptr);
  s.edit.Set(nullptr);
  s.nearCode.Set(false);
  Settle();
  for (const char* part : {"tv:choicePanel", "tv:editPanel", "tv:nearbyCode"})
    EXPECT_FALSE(w.find(part)->isVisible()) << part;
}

TEST(TvShell, ChoosingTheCurrentTabClosesItsFullPage) {
  FakePart("tv:full");
  TvWindow w = OpenTv({}, "settings");
  tvShell& s = tvs(*w.ui);
  s.full.Set("settings");
  s.setSec.Set("general");
  Settle();
  EXPECT_EQ(PageShown(w)->objectName(), "tv-page:settings:settings");
  EXPECT_NE(w.find("fake:tv:full"), nullptr);
  auto* tab = w.find<QAbstractButton>("tv-tab:settings");
  ASSERT_NE(tab, nullptr);
  tab->click();
  Settle();
  EXPECT_EQ(s.full.Peek(), "");
  EXPECT_EQ(s.setSec.Peek(), "");
  EXPECT_EQ(w.ui->page.Peek(), "settings");
  EXPECT_TRUE(tab->property("selected").toBool());
  EXPECT_EQ(PageShown(w)->objectName(), "tv-page:settings:");
  EXPECT_EQ(w.find("fake:tv:full"), nullptr);
}

TEST(TvShell, AThemePassRebuildsTheViewButKeepsTheShellState) {
  FakePart("tv:full");
  TvWindow w = OpenTv({}, "activity");
  tvShell* before = &tvs(*w.ui);
  before->full.Set("activity");
  before->pick.Set("g1");
  Settle();
  QPointer<QWidget> oldView = w.find("tv-view");
  ASSERT_TRUE(oldView);
  w.ui->dark.Set(true);
  Settle();
  EXPECT_TRUE(oldView.isNull());
  ASSERT_NE(w.find("tv-view"), nullptr);
  EXPECT_EQ(&tvs(*w.ui), before);
  EXPECT_EQ(before->full.Peek(), "activity");
  EXPECT_EQ(before->pick.Peek(), "g1");
  EXPECT_EQ(PageShown(w)->objectName(), "tv-page:activity:activity");
  // The registry holds the rebuilt tabs, not the old ones.
  ASSERT_TRUE(before->els["tv-tab:home"]);
  EXPECT_EQ(before->els["tv-tab:home"].data(), w.find("tv-tab:home"));
}

TEST(TvShell, EscapeStepsBackWhileTheShellTakesBack) {
  FakePart("tv:full");
  TvWindow w = OpenTv({}, "providers");
  tvShell& s = tvs(*w.ui);
  s.full.Set("providers");
  Settle();
  w.ui->runEscape();
  Settle();
  EXPECT_EQ(s.full.Peek(), "");
  EXPECT_EQ(w.ui->page.Peek(), "providers");
  w.ui->runEscape();
  Settle();
  EXPECT_EQ(w.ui->page.Peek(), "home");
  // Home with nothing open: Back does nothing here (and the window is not hidden).
  EXPECT_FALSE(tvTakesBack(*w.ui));
  w.ui->runEscape();
  Settle();
  EXPECT_EQ(w.ui->page.Peek(), "home");
  EXPECT_TRUE(w.host->isVisible());
}

// A look change runs the TV step of the theme pass while the old view still stands (so the
// focused key can be remembered), sets the TV scale by the LargeText setting, and keeps the
// theme's own large-text scale off.
TEST(TvShell, TheThemePassRunsBeforeTheRebuildAndSetsTheTvScale) {
  TvWindow w = OpenTv({}, "providers");
  std::string seen;
  int passes = 0;
  tvHooks().keepFocus = [&](UI&) {
    ++passes;
    QWidget* f = QApplication::focusWidget();
    seen = f ? f->objectName().toStdString() : "";
  };
  w.find("tv-tab:activity")->setFocus();
  Settle();
  w.ui->dark.Set(true);
  Settle();
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(seen, "tv-tab:activity");
  EXPECT_EQ(tvScale.body, 16);

  app::Snapshot snap = *w.ui->snap.Peek();
  settings::Settings set = snap.Settings ? *snap.Settings : settings::Defaults();
  set.LargeText = true;
  snap.Settings = set;
  w.ui->setSnapshot(snap);
  Settle();
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(tvScale.body, 18);
  EXPECT_EQ(tvScale.extra, 4);
  // The words take the TV's large size alone: 18, not 18 scaled once more by the theme.
  EXPECT_NEAR(w.find("tv-tab-word:home")->font().pixelSize(), 18, 1);
  // A change that is no look change runs no pass.
  w.ui->page.Set("home");
  Settle();
  EXPECT_EQ(passes, 2);
  set.LargeText = false;
  snap.Settings = set;
  w.ui->setSnapshot(snap);
  Settle();
  EXPECT_EQ(tvScale.body, 16);
  tvInstall();
}

// Beside the shell the window mounts receiving from a phone and the TV offer dialog, which
// takes the place of the desktop one; the layer holding them shows only while one of them does.
TEST(TvShell, TheWindowMountsTheTvFrameAndOfferDialogInsteadOfTheDesktopOne) {
  UI::registerPart("tv:frame", [](UI&, const Pal&, QWidget* parent) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName("fake-frame");
    w->hide();
    return w;
  });
  UI::registerPart("tv:nearbyAsk", [](UI& ui, const Pal&, QWidget* parent) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName("fake-ask");
    UI* u = &ui;
    kit::Watch(w, [u, w] { w->setVisible(u->near.ask.Get() != nullptr); });
    return w;
  });
  TvWindow w = OpenTv();
  QWidget* mounts = w.find("tv-mounts");
  ASSERT_NE(mounts, nullptr);
  ASSERT_NE(w.find("fake-frame"), nullptr);
  ASSERT_NE(w.find("fake-ask"), nullptr);
  EXPECT_FALSE(mounts->isVisible());
  w.ui->near.ask.Set(std::make_shared<app::NearbyAsk>());
  Settle();
  EXPECT_TRUE(w.find("fake-ask")->isVisible());
  EXPECT_TRUE(mounts->isVisible());
  EXPECT_EQ(w.find("nearby-ask"), nullptr);
  w.ui->near.ask.Set(nullptr);
  Settle();
  EXPECT_FALSE(mounts->isVisible());
  UI::registerPart("tv:frame", nullptr);
  UI::registerPart("tv:nearbyAsk", nullptr);
}

// In the real window the remote's Back key and Escape both step back, and Escape on home with
// nothing open leaves the window where it is.
TEST(TvShell, TheWindowsBackAndEscapeKeysStepBack) {
  TvOn();
  auto ui = FixtureUI(Fixture(), RenderOptions{.width = 1280, .height = 720});
  static std::vector<std::shared_ptr<UI>> kept;
  kept.push_back(ui);
  ui->page.Set("settings");
  MainWindow win(ui);
  win.setAttribute(Qt::WA_DontShowOnScreen, true);
  win.resize(1280, 720);
  BuildRoot(*ui, &win);
  win.show();
  win.activateWindow();
  QApplication::setActiveWindow(&win);
  Settle();
  ASSERT_EQ(ui->shell, "tv");
  tvs(*ui).full.Set("settings");
  Settle();
  // Keys go where a keyboard's go: to the focused widget, else the window.
  auto press = [&](int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QWidget* to = QApplication::focusWidget() ? QApplication::focusWidget() : &win;
    QApplication::sendEvent(to, &e);
    Settle();
  };
  press(Qt::Key_Back);
  EXPECT_EQ(tvs(*ui).full.Peek(), "");
  EXPECT_EQ(ui->page.Peek(), "settings");
  press(Qt::Key_Escape);
  EXPECT_EQ(ui->page.Peek(), "home");
  EXPECT_EQ(win.focusWidget(), win.findChild<QWidget*>("tv-tab:home")) << "the focus goes back to Home";
  press(Qt::Key_Escape);
  EXPECT_EQ(ui->page.Peek(), "home");
  EXPECT_TRUE(win.isVisible());
}

}  // namespace
}  // namespace zorel::ui
