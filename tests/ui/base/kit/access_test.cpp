// Roles given to painted controls reach assistive technology with their state and actions.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPainter>
#include <QWidget>

#include "ui/base/kit/access.h"

namespace zorel::ui::kit {
namespace {

// QAbstractButton leaves paintEvent pure virtual, so an empty override is the least that makes a
// usable button; it draws nothing and adds no accessible description of its own.
class Painted : public QAbstractButton {
 public:
  using QAbstractButton::QAbstractButton;

 protected:
  void paintEvent(QPaintEvent*) override {}
};

TEST(Access, AGivenRoleKeepsTheButtonsStateAndPressAction) {
  QWidget host;
  auto* b = new Painted(&host);
  SetRole(b, QAccessible::MenuItem);
  b->setAccessibleName("Copy");
  b->setCheckable(true);
  int clicks = 0;
  QObject::connect(b, &QAbstractButton::clicked, [&] { ++clicks; });
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(RoleOf(b), QAccessible::MenuItem);
  EXPECT_EQ(a->role(), QAccessible::MenuItem);
  EXPECT_EQ(a->text(QAccessible::Name), QString("Copy"));
  EXPECT_TRUE(a->state().checkable);
  EXPECT_FALSE(a->state().checked);
  QAccessibleActionInterface* act = a->actionInterface();
  ASSERT_NE(act, nullptr);
  ASSERT_TRUE(act->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // The button is checkable, so one press has to do two things: emit clicked once and turn checked
  // from false to true.
  act->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(clicks, 1);
  EXPECT_TRUE(a->state().checked);
  // An unavailable control offers no press.
  b->setEnabled(false);
  // act and a were fetched while the button was enabled, so these checks need both to read its
  // state anew when asked.
  EXPECT_FALSE(act->actionNames().contains(QAccessibleActionInterface::pressAction()));
  EXPECT_TRUE(a->state().disabled);
}

TEST(Access, WidgetsWithoutARoleKeepTheToolkitsDescription) {
  QWidget host;
  auto* b = new Painted(&host);
  // NoRole is the answer for a widget on which SetRole was not called; the toolkit's own Button
  // role then stands.
  EXPECT_EQ(RoleOf(b), QAccessible::NoRole);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(b);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Button);
}

}  // namespace
}  // namespace zorel::ui::kit
