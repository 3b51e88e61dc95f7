/*
 * Checks the expanded routes view: how its list column shrinks from the width of the board cell to
 * its resting 226, and the ways in which the view closes. The opened view is described by home.x
 * and home.sub, and closing shows as both becoming empty. The starting width is handed over once
 * through home.listFrom. Motion is governed by the process-wide still flag, so tests that set it
 * put it back before they end.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QMouseEvent>

#include "i18n/i18n.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/model.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

// A width above 226 starts there with the other two values at 0; at 226 or below the result is the
// finished state {226, 1, 1}. The comparison is strict, so 226.5 already moves.
TEST(RoutesExpanded, MotionFromTheCellsWidth) {
  struct {
    float listFrom;
    expanded::Motion want;
  } cases[] = {
      {0, {226, 1, 1}},      // no recorded width: nothing moves
      {226, {226, 1, 1}},    // not wider than the list: nothing moves
      {226.5, {226.5, 0, 0}},
      {400, {400, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(expanded::motionFrom(c.listFrom), c.want) << c.listFrom;
  struct {
    double in, want;
  } fades[] = {{0, 0}, {0.5, 0.7}, {0.71428571, 1.0}, {1, 1}};
  // The detail fades in faster than the motion runs: progress times 1.4, capped at 1. Progress 0.5
  // gives 0.7, and from about 0.714 (1 / 1.4) it is fully opaque.
  for (const auto& f : fades) EXPECT_NEAR(expanded::detailOpacity(f.in), f.want, 1e-6) << f.in;
}

// Runs the opening twice, first with motion and then under the still flag, with the collapse
// button pressed in between.
TEST(RoutesExpanded, GrowsFromTheBoardCellAndCollapses) {
  i18n::Set("en");
  settings::Settings s;
  std::string id = s.Routing.AddGroup(s.Rules, "G");
  app::Snapshot snap;
  snap.Settings = s;
  RenderOptions o;
  auto ui = FixtureUI(snap, o);
  ui->home.x.Set("routes");
  ui->home.sub.Set(id);
  // Stands for the width the board cell recorded; anything above 226 would set the motion going.
  ui->home.listFrom = 420;
  QWidget host;
  host.resize(1000, 700);
  QWidget* pane = nullptr;
  kit::Build(&host, [&] { pane = RoutesExpanded(*ui, theme::WindowPal(theme::PaperLight(), [] { return true; }, false), 1000, &host); });
  pane->resize(1000, 700);
  // Building the view resets the recorded width, so a later build does not replay the motion from
  // an old cell.
  EXPECT_EQ(ui->home.listFrom, 0) << "read once";
  auto* list = pane->findChild<QWidget*>("xlist");
  ASSERT_NE(list, nullptr);
  // Read before the wait below lets the animation advance.
  EXPECT_EQ(list->minimumWidth(), 420) << "starts at the cell width";
  ASSERT_TRUE(testing::WaitUntil([&] { return list->minimumWidth() == 226; }, std::chrono::seconds(5)));
  testing::Keep(RenderWidget(pane, 1000, 700), "routes-expanded");
  auto* collapse = pane->findChild<QAbstractButton*>("collapse");
  ASSERT_NE(collapse, nullptr);
  collapse->click();
  EXPECT_EQ(ui->home.x.Peek(), "");
  EXPECT_EQ(ui->home.sub.Peek(), "");
  // Under the still flag nothing moves.
  kit::SetStill(true);
  // A new width is recorded because the first build used up the old one. Without it the list would
  // start at 226 anyway and the still flag would prove nothing.
  ui->home.listFrom = 500;
  QWidget host2;
  QWidget* still = nullptr;
  kit::Build(&host2, [&] { still = RoutesExpanded(*ui, theme::WindowPal(theme::PaperLight(), [] { return true; }, false), 1000, &host2); });
  testing::Settle();
  EXPECT_EQ(still->findChild<QWidget*>("xlist")->minimumWidth(), 226);
  kit::SetStill(false);
}

// In the home cell the head closes the cell on a click of its own; a press that ends outside it
// or a click on a control inside it does not.
TEST(RoutesExpanded, TheHeadInTheCellClosesIt) {
  i18n::Set("en");
  // Without motion the layout is at rest when the clicks are sent.
  kit::SetStill(true);
  settings::Settings s;
  std::string id = s.Routing.AddGroup(s.Rules, "G");
  app::Snapshot snap;
  snap.Settings = s;
  auto ui = FixtureUI(snap, RenderOptions{});
  auto open = [&] {
    ui->home.x.Set("routes");
    ui->home.sub.Set(id);
  };
  open();
  QWidget host;
  host.resize(1000, 700);
  QWidget* pane = nullptr;
  kit::Build(&host, [&] { pane = RoutesExpanded(*ui, theme::WindowPal(theme::PaperLight(), [] { return true; }, false), 1000, &host); });
  pane->resize(1000, 700);
  host.show();
  testing::Settle();
  auto* head = pane->findChild<QWidget*>("title-fold");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->cursor().shape(), Qt::PointingHandCursor);
  // Delivers the event straight to w, with at in that widget's own coordinates. As in Qt's own
  // events, a press reports the left button as held and a release reports none.
  auto send = [](QWidget* w, QEvent::Type t, QPointF at) {
    QMouseEvent e(t, at, w->mapToGlobal(at), Qt::LeftButton, t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                  Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  };
  // Near the bottom right corner, to land on the head itself and not on a control in it.
  QPointF inside(head->width() - 4, head->height() - 2);
  // Pressed on the head, let go outside it: still open.
  send(head, QEvent::MouseButtonPress, inside);
  // Sent to the head although the point lies outside, as Qt does for the widget that took the
  // press.
  send(head, QEvent::MouseButtonRelease, QPointF(-20, -20));
  testing::Settle();
  EXPECT_EQ(ui->home.x.Peek(), "routes");
  // The name field takes its own clicks.
  if (auto* field = head->findChild<QWidget*>("name")) {
    // Qt passes a mouse event that a child ignores on to its parent, so this also shows that the
    // field's clicks do not reach the head as its own.
    send(field, QEvent::MouseButtonPress, QPointF(2, 2));
    send(field, QEvent::MouseButtonRelease, QPointF(2, 2));
    testing::Settle();
    EXPECT_EQ(ui->home.x.Peek(), "routes");
  }
  // A click on the head closes the cell.
  send(head, QEvent::MouseButtonPress, inside);
  send(head, QEvent::MouseButtonRelease, inside);
  ASSERT_TRUE(testing::WaitUntil([&] { return ui->home.x.Peek().empty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(ui->home.sub.Peek(), "");
  kit::SetStill(false);
}

// In the home cell the list column is a button of its own, "Route groups", with the plain
// arrow: a reader's press, Space on it and a click on its empty part each close the cell.
TEST(RoutesExpanded, TheListColumnInTheCellIsAButtonThatClosesIt) {
  i18n::Set("en");
  kit::SetStill(true);
  settings::Settings s;
  std::string id = s.Routing.AddGroup(s.Rules, "G");
  app::Snapshot snap;
  snap.Settings = s;
  auto ui = FixtureUI(snap, RenderOptions{});
  enum Way { Reader, Space, Click };
  // Closing ends the view, so each way opens the state again and builds its own host.
  for (Way way : {Reader, Space, Click}) {
    SCOPED_TRACE(int(way));
    ui->home.x.Set("routes");
    ui->home.sub.Set(id);
    QWidget host;
    host.resize(1000, 700);
    QWidget* pane = nullptr;
    kit::Build(&host, [&] { pane = RoutesExpanded(*ui, theme::WindowPal(theme::PaperLight(), [] { return true; }, false), 1000, &host); });
    pane->resize(1000, 700);
    host.show();
    testing::Settle();
    auto* col = pane->findChild<QWidget*>("xlist");
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->cursor().shape(), Qt::ArrowCursor);
    // Tests the Tab bit alone, so a policy that also takes focus by click passes too.
    EXPECT_TRUE(col->focusPolicy() & Qt::TabFocus);
    // Qt keeps ownership of the interface; it must not be deleted here.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(col);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name).toStdString(), "Route groups");
    QAccessibleActionInterface* act = a->actionInterface();
    ASSERT_NE(act, nullptr);
    // The press action must be offered by name before doAction is asked to run it.
    ASSERT_TRUE(act->actionNames().contains(QAccessibleActionInterface::pressAction()));
    if (way == Reader) {
      act->doAction(QAccessibleActionInterface::pressAction());
    } else if (way == Space) {
      col->setFocus();
      // Both halves of the keystroke are sent, so the check does not depend on which of them
      // closes the cell.
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
      QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
      QCoreApplication::sendEvent(col, &down);
      QCoreApplication::sendEvent(col, &up);
    } else {
      // Middle of the column, 4 pixels above its lower edge, below the rows.
      QPointF at(col->width() / 2.0, col->height() - 4);
      for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(t, at, col->mapToGlobal(at), Qt::LeftButton,
                      t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(col, &e);
      }
    }
    // An EXPECT, so one way that fails to close does not stop the remaining ways from being tried.
    EXPECT_TRUE(testing::WaitUntil([&] { return ui->home.x.Peek().empty(); }, std::chrono::seconds(5)));
  }
  kit::SetStill(false);
}

}  // namespace
}  // namespace zorel::ui
