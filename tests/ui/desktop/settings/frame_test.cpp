// The frames of the settings and changelog windows: their own close button where a hidden
// title bar has its window buttons, and the header paddings around it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLayout>

#include "fixture.h"
#include "ui/desktop/settings/changelog.h"

namespace zorel::ui::setwin {
namespace {

using zorel::ui::testing::WaitUntil;

// The button's 14 px mark at 18, 18 of the window: its centre at 25, 25.
void ExpectWindowButton(QWidget* win, const char* name) {
  auto* close = win->findChild<QAbstractButton*>(name);
  ASSERT_TRUE(close) << name;
  EXPECT_TRUE(close->isVisible()) << name;
  EXPECT_EQ(close->mapTo(win, close->rect().center() + QPoint(1, 1)), QPoint(25, 25)) << name;
  EXPECT_EQ(close->accessibleName(), "Close");
  // Nothing lies over it: a click there reaches it.
  QWidget* at = win->childAt(QPoint(25, 25));
  EXPECT_TRUE(at == close || close->isAncestorOf(at)) << name;
}

TEST(SettingsFrame, CloseButtonAtTheTitleBarsButtonsAndSidePaddingOnBothSides) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  StateOf(*ui).section.Set("core");
  OpenSettings(*ui);
  QWidget* w = SettingsWindow(*ui);
  ASSERT_TRUE(w);
  w->resize(760, 600);
  w->show();
  testing::Settle();
  ExpectWindowButton(w, "settings-close");
  auto* head = w->findChild<QWidget*>("settings-head");
  ASSERT_TRUE(head && head->layout());
  for (auto [width, pad] : std::vector<std::pair<int, int>>{{760, 26}, {700, 14}, {720, 26}}) {
    w->resize(width, 600);
    ASSERT_TRUE(WaitUntil([&] { return head->layout()->contentsMargins().left() == pad; })) << width;
    EXPECT_EQ(head->layout()->contentsMargins().right(), pad) << width;
    EXPECT_EQ(head->height(), 50);
  }
  w->findChild<QAbstractButton*>("settings-close")->click();
  EXPECT_TRUE(WaitUntil([&] { return SettingsWindow(*ui) == nullptr; }));
}

TEST(ChangelogFrame, CloseButtonAtTheTitleBarsButtonsAndTheHeaderLeavesRoomForIt) {
  fx::Store store;
  auto ui = fx::MakeUI(store.actions());
  ShowChangelog(*ui, "", false);
  QWidget* c = ChangelogWindow(*ui);
  ASSERT_TRUE(c);
  c->show();
  testing::Settle();
  ExpectWindowButton(c, "changelog-close");
  auto* head = c->findChild<QWidget*>("changelog-head");
  ASSERT_TRUE(head && head->layout());
  EXPECT_EQ(head->layout()->contentsMargins().left(), 92);
  EXPECT_EQ(head->layout()->contentsMargins().right(), 26);
  EXPECT_EQ(head->height(), 50);
  c->findChild<QAbstractButton*>("changelog-close")->click();
  EXPECT_TRUE(WaitUntil([&] { return ChangelogWindow(*ui) == nullptr; }));
}

}  // namespace
}  // namespace zorel::ui::setwin
