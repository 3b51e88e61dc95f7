// The top bar: the tabs as a person and a screen reader meet them, the first focus, arrows
// between the tabs and down into the page, and the clock's words and ticking.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QKeyEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/tv/shell/support.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/focus.h"
#include "ui/window/ago_clock.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;

TEST(TvTopBar, TheTabWordsFollowTheLanguage) {
  struct Case {
    const char* lang;
    std::vector<const char*> words;
    const char* list;
  };
  for (const Case& c : {Case{"en", {"Home", "Activity", "Providers", "Settings"}, "Pages"},
                        Case{"zh", {"主页", "活动", "提供商", "设置"}, "页面"}}) {
    RenderOptions o;
    o.lang = c.lang;
    TvWindow w = OpenTv(o);
    SCOPED_TRACE(c.lang);
    QWidget* tabs = w.find("tv-tabs");
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->accessibleName().toStdString(), c.list);
    EXPECT_EQ(controls::RoleOf(tabs), QAccessible::PageTabList);
    for (size_t i = 0; i < tvTabs().size(); ++i) {
      auto* tab = w.find<QAbstractButton>("tv-tab:" + tvTabs()[i].id);
      ASSERT_NE(tab, nullptr);
      EXPECT_TRUE(Shows(tab, c.words[i])) << c.words[i];
      EXPECT_EQ(tab->accessibleName().toStdString(), c.words[i]);
      EXPECT_EQ(controls::RoleOf(tab), QAccessible::PageTab);
      EXPECT_EQ(tab->property("selected").toBool(), i == 0);
    }
  }
}

// A skin that names a label face writes the tab words in it, the current tab's too, before
// and after the current tab changes; only the weight marks the current one.
TEST(TvTopBar, TabWordsKeepTheSkinsLabelFace) {
  RenderOptions o;
  o.skin = "machine";  // body face "plex", label face "jost"
  TvWindow w = OpenTv(o);
  const QString label = controls::FaceFamilies("jost").value(0);
  ASSERT_NE(label, controls::FaceFamilies("plex").value(0));
  auto word = [&](const char* id) { return w.find<controls::Text>(std::string("tv-tab-word:") + id); };
  ASSERT_TRUE(word("home") && word("activity"));
  auto check = [&](const char* current, const char* other) {
    SCOPED_TRACE(current);
    EXPECT_EQ(word(current)->font().families().value(0), label);
    EXPECT_EQ(word(other)->font().families().value(0), label);
    EXPECT_EQ(word(current)->font().weight(), QFont::Bold);
    EXPECT_EQ(word(other)->font().weight(), QFont::Medium);
  };
  check("home", "activity");
  w.find<QAbstractButton>("tv-tab:activity")->click();
  Settle();
  ASSERT_EQ(w.ui->page.Peek(), "activity");
  check("activity", "home");
}

TEST(TvTopBar, OkOnATabMovesThePageAndItsCheck) {
  TvWindow w = OpenTv();
  auto* home = w.find<QAbstractButton>("tv-tab:home");
  auto* activity = w.find<QAbstractButton>("tv-tab:activity");
  activity->setFocus();
  QKeyEvent ok(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(activity, &ok);
  Settle();
  EXPECT_EQ(w.ui->page.Peek(), "activity");
  EXPECT_TRUE(activity->property("selected").toBool());
  EXPECT_FALSE(home->property("selected").toBool());
  // The remote's Select does what OK does.
  auto* providers = w.find<QAbstractButton>("tv-tab:providers");
  providers->setFocus();
  QKeyEvent select(QEvent::KeyPress, Qt::Key_Select, Qt::NoModifier);
  QApplication::sendEvent(providers, &select);
  Settle();
  EXPECT_EQ(w.ui->page.Peek(), "providers");
}

TEST(TvTopBar, TheFirstFocusGoesToTheCurrentTabUnlessItIsHome) {
  for (const char* page : {"activity", "settings"}) {
    TvWindow w = OpenTv({}, page);
    SCOPED_TRACE(page);
    EXPECT_EQ(w.host->focusWidget(), w.find(std::string("tv-tab:") + page));
    EXPECT_TRUE(tvs(*w.ui).focused);
  }
  // On home the tabs leave it to the home page (its hero card).
  TvWindow w = OpenTv({}, "home");
  EXPECT_FALSE(tvs(*w.ui).focused);
}

TEST(TvTopBar, ArrowsMoveAlongTheTabsAndDownIntoThePage) {
  UI::registerPart("tv:home", [](UI&, const Pal& p, QWidget* parent) -> QWidget* {
    auto* w = new QWidget(parent);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(40, 20, 40, 20);
    for (const char* key : {"hero", "below"}) {
      auto* b = controls::MakeButton(w, p, key, 0, 60);
      b->setObjectName(key);
      b->setFocusPolicy(Qt::StrongFocus);
      b->setFixedWidth(600);
      l->addWidget(b, 0, Qt::AlignLeft);
    }
    l->addStretch(1);
    return w;
  });
  TvWindow w = OpenTv();
  auto press = [&](int key) {
    QWidget* f = QApplication::focusWidget();
    EXPECT_NE(f, nullptr);
    if (!f) return std::string();
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(f, &e);
    Settle();
    return QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : std::string();
  };
  w.find("tv-tab:home")->setFocus();
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), w.find("tv-tab:home"));
  EXPECT_EQ(press(Qt::Key_Right), "tv-tab:activity");
  EXPECT_EQ(press(Qt::Key_Right), "tv-tab:providers");
  EXPECT_EQ(press(Qt::Key_Left), "tv-tab:activity");
  EXPECT_EQ(press(Qt::Key_Left), "tv-tab:home");
  // The row goes round: left of Home is Settings, right of Settings is Home.
  EXPECT_EQ(press(Qt::Key_Left), "tv-tab:settings");
  EXPECT_EQ(press(Qt::Key_Right), "tv-tab:home");
  EXPECT_EQ(press(Qt::Key_Down), "hero");
  EXPECT_EQ(press(Qt::Key_Down), "below");
  // Nothing further down: the focus stays.
  EXPECT_EQ(press(Qt::Key_Down), "below");
  EXPECT_EQ(press(Qt::Key_Up), "hero");
  EXPECT_EQ(press(Qt::Key_Up).rfind("tv-tab:", 0), 0u);
  UI::registerPart("tv:home", nullptr);
}

TEST(TvTopBar, TheClockReadsHoursAndMinutesAndTicksOnlyWhileShown) {
  for (auto [t, text] : {std::pair{QTime(9, 5, 0), "09:05"}, {QTime(0, 0, 0), "00:00"}, {QTime(23, 59, 59), "23:59"},
                         {QTime(13, 7, 30), "13:07"}})
    EXPECT_EQ(tvClockText(t), text);
  EXPECT_EQ(tvClockText(QTime()), "--:--");

  QTime now(9, 5, 0);
  auto saved = tvClockSource();
  tvClockSource() = [&now] { return now; };
  TvWindow w = OpenTv();
  auto* clock = w.find<controls::Text>("tv-clock");
  ASSERT_NE(clock, nullptr);
  EXPECT_EQ(clock->text(), "09:05");
  auto* tick = clock->findChild<QTimer*>();
  ASSERT_NE(tick, nullptr);
  EXPECT_EQ(tick->interval(), kTvClockTickMs);
  EXPECT_TRUE(tick->isActive());
  // Midnight comes: the next tick reads it.
  now = QTime(0, 0, 0);
  ASSERT_TRUE(QMetaObject::invokeMethod(tick, "timeout", Qt::DirectConnection));
  EXPECT_EQ(clock->text(), "00:00");
  // A hidden window: no tick; shown again, the time at once.
  w.host->hide();
  EXPECT_FALSE(tick->isActive());
  now = QTime(7, 30, 0);
  w.host->show();
  Settle();
  EXPECT_TRUE(tick->isActive());
  EXPECT_EQ(clock->text(), "07:30");
  // The bar gone, its clock goes with it.
  QPointer<QTimer> gone = tick;
  w.ui->dark.Set(true);
  Settle();
  EXPECT_TRUE(gone.isNull());
  tvClockSource() = saved;
}

// An idle TV window wakes for its clock alone: the window's clock of relative times rests
// while the TV clock shows, which moves relative times on every third reading instead; with the
// TV shell gone (a narrow window) the window's clock runs again.
TEST(TvTopBar, TheClockMovesRelativeTimesWhileTheWindowsClockRests) {
  TvWindow w = OpenTv();
  auto* ago = w.host->findChild<QTimer*>("ago-clock");
  ASSERT_NE(ago, nullptr);
  EXPECT_FALSE(ago->isActive());
  auto* tick = w.find<controls::Text>("tv-clock")->findChild<QTimer*>();
  ASSERT_NE(tick, nullptr);
  int before = AgoClock().Peek();
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(QMetaObject::invokeMethod(tick, "timeout", Qt::DirectConnection));
    EXPECT_EQ(AgoClock().Peek(), before + i / 3) << "reading " << i;
  }
  w.ui->winW.Set(500);
  Settle();
  ASSERT_EQ(w.ui->shell, "phone");
  EXPECT_EQ(w.find("tv-clock"), nullptr);
  EXPECT_TRUE(ago->isActive());
  w.ui->winW.Set(1280);
  Settle();
  ASSERT_EQ(w.ui->shell, "tv");
  EXPECT_FALSE(ago->isActive());
}

}  // namespace
}  // namespace zorel::ui
