/*
 * Tests the resize band of a frameless window, first as plain geometry and then through real mouse
 * events. A point in the window gives the edges it grips, the edges give a cursor, and a drag of
 * those edges turns a start rectangle into a new one. The last test installs the band on a live
 * window and sends events to its native handle, so the order of move, press, move and release
 * matters.
 */
#include "ui/window/edges.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "ui/support/render.h"

namespace zorel::ui {
namespace {

// The right-hand cases pin the band at six pixels: in a width of 1060 the columns run 0 to 1059,
// so x = 1054 still grips and x = 1053 does not. Points near two edges grip both, and the cursor
// follows the diagonal they lie on.
TEST(EdgeResize, EdgesAndCursorsOfTheBand) {
  QSize size(1060, 760);
  struct Case {
    QPoint at;
    Qt::Edges edges;
    Qt::CursorShape cursor;
  } cases[] = {
      {{500, 300}, {}, Qt::ArrowCursor},
      {{1059, 300}, Qt::RightEdge, Qt::SizeHorCursor},
      {{1054, 300}, Qt::RightEdge, Qt::SizeHorCursor},
      {{1053, 300}, {}, Qt::ArrowCursor},
      {{0, 300}, Qt::LeftEdge, Qt::SizeHorCursor},
      {{500, 0}, Qt::TopEdge, Qt::SizeVerCursor},
      {{500, 759}, Qt::BottomEdge, Qt::SizeVerCursor},
      {{2, 2}, Qt::LeftEdge | Qt::TopEdge, Qt::SizeFDiagCursor},
      {{1058, 758}, Qt::RightEdge | Qt::BottomEdge, Qt::SizeFDiagCursor},
      {{1058, 1}, Qt::RightEdge | Qt::TopEdge, Qt::SizeBDiagCursor},
      {{1, 758}, Qt::LeftEdge | Qt::BottomEdge, Qt::SizeBDiagCursor},
      {{1060, 300}, {}, Qt::ArrowCursor},  // outside the window
      {{-1, 300}, {}, Qt::ArrowCursor},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(gripEdges(c.at, size), c.edges) << c.at.x() << "," << c.at.y();
    EXPECT_EQ(gripCursor(gripEdges(c.at, size)), c.cursor) << c.at.x() << "," << c.at.y();
  }
}

TEST(EdgeResize, DragsKeepTheOppositeEdgesAndTheLimits) {
  QRect start(100, 50, 1060, 760);
  // QWIDGETSIZE_MAX is Qt's value for no maximum, so only the minimum can stop a drag here.
  QSize min(360, 660), max(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  struct Case {
    Qt::Edges edges;
    QPoint moved;
    QRect want;
  } cases[] = {
      {Qt::RightEdge, {40, 9}, QRect(100, 50, 1100, 760)},
      {Qt::LeftEdge, {40, 0}, QRect(140, 50, 1020, 760)},
      {Qt::LeftEdge, {-30, 0}, QRect(70, 50, 1090, 760)},
      {Qt::BottomEdge, {0, -200}, QRect(100, 50, 1060, 660)},  // stops at the minimum height
      {Qt::TopEdge, {0, 20}, QRect(100, 70, 1060, 740)},
      {Qt::RightEdge, {-900, 0}, QRect(100, 50, 360, 760)},    // down to the narrow window
      {Qt::LeftEdge | Qt::TopEdge, {-10, -10}, QRect(90, 40, 1070, 770)},
      {Qt::LeftEdge, {900, 0}, QRect(800, 50, 360, 760)},      // the right edge stays put
  };
  // Movement across the gripped edge's axis is ignored, as in {40, 9} on the right edge. Dragging
  // the left edge by 900 would leave a width of 160; it is held at 360 and x becomes 100 + 1060 -
  // 360 = 800.
  for (const auto& c : cases) EXPECT_EQ(gripResize(start, c.edges, c.moved, min, max), c.want) << c.moved.x();
}

// A press on the right edge of a window covered by its content, then a drag: the window is
// wider, and the content under the band never saw the press.
TEST(EdgeResize, APressOnTheEdgeDragsTheWindowWider) {
  QWidget win;
  win.setWindowFlag(Qt::FramelessWindowHint, true);
  win.setMinimumSize(360, 660);
  win.resize(1060, 760);
  auto* content = new QWidget(&win);
  content->setGeometry(0, 0, 1060, 760);
  int pressed = 0;
  // Counts the presses that get as far as the content; returning false lets each one go on to it.
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseButtonPress) ++*n;
      return false;
    }
  } counter(&pressed);
  content->installEventFilter(&counter);
  EdgeResize(&win);
  win.show();
  ASSERT_TRUE(testing::WaitUntil([&] { return win.windowHandle() != nullptr; }));
  QWindow* h = win.windowHandle();
  int before = win.width();
  QPoint origin = win.geometry().topLeft();
  // Events go to the native window rather than to a widget, so they pass through Qt's own dispatch
  // and the band can take them before the content does.
  auto send = [&](QEvent::Type t, QPoint at, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(t, QPointF(at), QPointF(origin + at), b, bs, Qt::NoModifier);
    QApplication::sendEvent(h, &e);
  };
  // Hovering alone must set the cursor, before any button is down.
  send(QEvent::MouseMove, {1058, 300}, Qt::NoButton, Qt::NoButton);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
  send(QEvent::MouseButtonPress, {1058, 300}, Qt::LeftButton, Qt::LeftButton);
  // The pointer moves 100 to the right and 10 down; only the 100 may show in the geometry.
  send(QEvent::MouseMove, {1158, 310}, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {1158, 310}, Qt::LeftButton, Qt::NoButton);
  testing::Settle();
  EXPECT_EQ(win.width(), before + 100);
  EXPECT_EQ(win.x(), origin.x());
  EXPECT_EQ(pressed, 0);
  // Back inside the band's inner side the cursor is the content's again; a press there is the
  // content's.
  send(QEvent::MouseMove, {500, 300}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  send(QEvent::MouseButtonPress, {500, 300}, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, {500, 300}, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(pressed, 1);
  EXPECT_EQ(win.width(), before + 100);
  // A maximised window has no band.
  win.setWindowState(Qt::WindowMaximized);
  // In a normal window this point would grip the left edge and set a cursor.
  send(QEvent::MouseMove, {2, 300}, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace zorel::ui
