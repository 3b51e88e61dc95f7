/*
 * Finds which edges of a window the pointer is near and turns a press there into a resize.
 * EdgeResize puts an event filter on the widget and, through it, on the native window; moves over
 * that window set the cursor, and a left press is offered to the window system first. If that
 * declines, the press starts a drag, and later moves set the geometry until a button is released.
 */
#include "ui/window/edges.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace zorel::ui {

// With a size of 800 x 600 and a grip of 6, x = 5 is on the left edge, x = 6 on none and x = 794
// on the right one; (2, 597) gives left and bottom together. An empty size or a point outside
// gives no edges.
Qt::Edges gripEdges(QPoint at, QSize size, int grip) {
  Qt::Edges e;
  if (size.isEmpty()) return e;
  if (at.x() < 0 || at.y() < 0 || at.x() >= size.width() || at.y() >= size.height()) return e;
  if (at.x() < grip) e |= Qt::LeftEdge;
  if (at.x() >= size.width() - grip) e |= Qt::RightEdge;
  if (at.y() < grip) e |= Qt::TopEdge;
  if (at.y() >= size.height() - grip) e |= Qt::BottomEdge;
  return e;
}

Qt::CursorShape gripCursor(Qt::Edges e) {
  bool l = e & Qt::LeftEdge, r = e & Qt::RightEdge, t = e & Qt::TopEdge, b = e & Qt::BottomEdge;
  if ((l && t) || (r && b)) return Qt::SizeFDiagCursor;
  if ((r && t) || (l && b)) return Qt::SizeBDiagCursor;
  if (l || r) return Qt::SizeHorCursor;
  if (t || b) return Qt::SizeVerCursor;
  return Qt::ArrowCursor;
}

QRect gripResize(QRect start, Qt::Edges e, QPoint moved, QSize min, QSize max) {
  QRect g = start;
  // std::clamp needs its upper bound to be no lower than its lower one, so a maximum below the
  // minimum is raised to it.
  auto clampW = [&](int w) { return std::clamp(w, min.width(), std::max(min.width(), max.width())); };
  auto clampH = [&](int h) { return std::clamp(h, min.height(), std::max(min.height(), max.height())); };
  if (e & Qt::RightEdge) g.setWidth(clampW(start.width() + moved.x()));
  if (e & Qt::LeftEdge) {
    int w = clampW(start.width() - moved.x());
    // QRect::right() is the last column inside, so right() + 1 is the border that stays put. From
    // x 100 and width 400 with a minimum of 380, moving by 50 asks for 350, gets 380 and puts the
    // left at 500 - 380 = 120.
    g.setLeft(start.right() + 1 - w);
  }
  if (e & Qt::BottomEdge) g.setHeight(clampH(start.height() + moved.y()));
  if (e & Qt::TopEdge) {
    int h = clampH(start.height() - moved.y());
    g.setTop(start.bottom() + 1 - h);
  }
  return g;
}

namespace {

// Watches the native window's own mouse events: they arrive there before any child widget
// sees them, wherever the pointer is, so the band works over every page.
class Grip : public QObject {
 public:
  explicit Grip(QWidget* w) : QObject(w), w_(w) { w->installEventFilter(this); attach(); }
  ~Grip() override { restoreCursor(); }

  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_) {
      if (e->type() == QEvent::WinIdChange || e->type() == QEvent::Show) attach();
      return false;
    }
    if (o != win_) return false;
    switch (e->type()) {
      case QEvent::MouseMove: return move(static_cast<QMouseEvent*>(e));
      case QEvent::MouseButtonPress: return press(static_cast<QMouseEvent*>(e));
      case QEvent::MouseButtonRelease:
        if (dragging_) {
          dragging_ = {};
          return true;
        }
        return false;
      case QEvent::Leave:
        if (!dragging_) restoreCursor();
        return false;
      default: return false;
    }
  }

 private:
  // The handle is null until the native window exists and can change later, so Show and
  // WinIdChange both come here; the filter then leaves the old window for the new one.
  void attach() {
    QWindow* h = w_ ? w_->windowHandle() : nullptr;
    if (!h || h == win_) return;
    if (win_) win_->removeEventFilter(this);
    win_ = h;
    win_->installEventFilter(this);
  }
  bool resizable() const {
    return w_ && !(w_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
           w_->minimumSize() != w_->maximumSize();
  }
  Qt::Edges edgesAt(QPointF p) const { return resizable() ? gripEdges(p.toPoint(), w_->size()) : Qt::Edges(); }
  void showCursor(Qt::Edges e) {
    if (!e) {
      restoreCursor();
      return;
    }
    Qt::CursorShape c = gripCursor(e);
    if (cursorOn_ && shown_ == c) return;
    // Override cursors form a stack: one entry is pushed, then changed in place, so a single
    // restore takes it off again.
    if (cursorOn_) QGuiApplication::changeOverrideCursor(QCursor(c));
    else QGuiApplication::setOverrideCursor(QCursor(c));
    cursorOn_ = true;
    shown_ = c;
  }
  void restoreCursor() {
    if (!cursorOn_) return;
    QGuiApplication::restoreOverrideCursor();
    cursorOn_ = false;
  }
  bool move(QMouseEvent* m) {
    if (dragging_) {
      // Global positions, because the window's own origin shifts while its left or top edge is
      // dragged.
      QPoint moved = m->globalPosition().toPoint() - from_;
      QRect g = gripResize(start_, dragging_, moved, w_->minimumSize(), w_->maximumSize());
      if (g != w_->geometry()) w_->setGeometry(g);
      return true;
    }
    if (m->buttons() != Qt::NoButton) return false;
    showCursor(edgesAt(m->position()));
    return false;
  }
  bool press(QMouseEvent* m) {
    if (m->button() != Qt::LeftButton) return false;
    Qt::Edges e = edgesAt(m->position());
    if (!e) return false;
    if (win_->startSystemResize(e)) return true;
    // No window system to take it: the window follows the drag.
    dragging_ = e;
    from_ = m->globalPosition().toPoint();
    start_ = w_->geometry();
    return true;
  }

  QPointer<QWidget> w_;
  QPointer<QWindow> win_;
  bool cursorOn_ = false;
  Qt::CursorShape shown_ = Qt::ArrowCursor;
  Qt::Edges dragging_;
  QPoint from_;
  QRect start_;
};

}  // namespace

void EdgeResize(QWidget* w) {
  if (w) new Grip(w);
}

}  // namespace zorel::ui
