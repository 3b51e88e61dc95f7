#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QTextEdit>

#include <limits>

#include "ui/tv/shell.h"

namespace zorel::ui {

namespace {

bool Focusable(QWidget* w) {
  return w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) && !w->isWindow() &&
         w->focusProxy() == nullptr;
}

QRect InWindow(QWidget* w) { return QRect(w->mapTo(w->window(), QPoint(0, 0)), w->size()); }

// Whether the rest of the window lies under an open modal layer that w is not in: a sheet or a
// dialog marks its scrim with the property "tvModal".
QWidget* TopModal(QWidget* window) {
  QWidget* top = nullptr;
  for (QWidget* w : window->findChildren<QWidget*>())
    if (w->property("tvModal").toBool() && w->isVisible()) top = w;
  return top;
}

// An arrow the focused widget uses itself (a caret, a list, a spin box) is left to it.
bool KeepsArrow(QWidget* f, int key) {
  bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
  if (qobject_cast<QAbstractItemView*>(f) || qobject_cast<QAbstractSpinBox*>(f)) return true;
  if (qobject_cast<QPlainTextEdit*>(f) || qobject_cast<QTextEdit*>(f)) return true;
  if (auto* e = qobject_cast<QLineEdit*>(f)) {
    if (!horizontal) return false;
    // The caret moves until it reaches the end it is heading to.
    return key == Qt::Key_Left ? e->cursorPosition() > 0 : e->cursorPosition() < e->text().size();
  }
  return false;
}

void Reveal(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(p)) area->ensureWidgetVisible(w, 24, 24);
}

class SpatialFilter : public QObject {
 public:
  explicit SpatialFilter(QWidget* owner) : QObject(owner), owner_(owner) {}

  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress || !owner_) return false;
    auto* w = qobject_cast<QWidget*>(o);
    if (!w || w->window() != owner_->window() || !owner_->isVisible()) return false;
    // Only the focus widget's own event, once (the filter sees it before it propagates).
    if (w != QApplication::focusWidget()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->modifiers() & ~Qt::KeypadModifier) return false;
    int key = k->key();
    if (key == Qt::Key_Select) {
      if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        if (!k->isAutoRepeat()) b->click();
        return true;
      }
      return false;
    }
    if (key != Qt::Key_Left && key != Qt::Key_Right && key != Qt::Key_Up && key != Qt::Key_Down) return false;
    if (KeepsArrow(w, key)) return false;
    if (QWidget* next = tvNextFocus(w, key)) {
      next->setFocus(Qt::OtherFocusReason);
      Reveal(next);
    }
    return true;
  }

 private:
  QPointer<QWidget> owner_;
};

}  // namespace

QWidget* tvNextFocus(QWidget* from, int key) {
  if (!from) return nullptr;
  QWidget* window = from->window();
  QWidget* scope = TopModal(window);
  if (scope && !scope->isAncestorOf(from)) {
    // The focus was left beneath an open layer: any arrow goes into the layer, to its first
    // element (top, then left).
    QWidget* first = nullptr;
    for (QWidget* c : scope->findChildren<QWidget*>()) {
      if (!Focusable(c)) continue;
      QRect r = InWindow(c);
      if (!first || r.top() < InWindow(first).top() ||
          (r.top() == InWindow(first).top() && r.left() < InWindow(first).left()))
        first = c;
    }
    return first;
  }
  QWidget* root = scope ? scope : window;
  QRect f = InWindow(from);
  QWidget* best = nullptr;
  double bestScore = std::numeric_limits<double>::max();
  for (QWidget* c : root->findChildren<QWidget*>()) {
    if (c == from || !Focusable(c) || c->isAncestorOf(from)) continue;
    QRect r = InWindow(c);
    if (r.isEmpty()) continue;
    // How far it lies that way (its near edge past our centre), and how far off the line.
    double along = 0, off = 0;
    switch (key) {
      case Qt::Key_Right:
        if (r.center().x() <= f.center().x() || r.left() < f.center().x()) continue;
        along = std::max(0, r.left() - f.right());
        off = r.bottom() < f.top() ? f.top() - r.bottom() : r.top() > f.bottom() ? r.top() - f.bottom() : 0;
        break;
      case Qt::Key_Left:
        if (r.center().x() >= f.center().x() || r.right() > f.center().x()) continue;
        along = std::max(0, f.left() - r.right());
        off = r.bottom() < f.top() ? f.top() - r.bottom() : r.top() > f.bottom() ? r.top() - f.bottom() : 0;
        break;
      case Qt::Key_Down:
        if (r.center().y() <= f.center().y() || r.top() < f.center().y()) continue;
        along = std::max(0, r.top() - f.bottom());
        off = r.right() < f.left() ? f.left() - r.right() : r.left() > f.right() ? r.left() - f.right() : 0;
        break;
      case Qt::Key_Up:
        if (r.center().y() >= f.center().y() || r.bottom() > f.center().y()) continue;
        along = std::max(0, f.top() - r.bottom());
        off = r.right() < f.left() ? f.left() - r.right() : r.left() > f.right() ? r.left() - f.right() : 0;
        break;
      default:
        return nullptr;
    }
    // Off the line counts more than along it; the centres' distance breaks ties.
    QPoint d = r.center() - f.center();
    double score = along + 3 * off + 0.001 * (std::abs(d.x()) + std::abs(d.y()));
    if (score < bestScore) {
      bestScore = score;
      best = c;
    }
  }
  return best;
}

void tvSpatialFocus(QWidget* owner) {
  if (!owner || owner->property("tvSpatial").toBool() || !qApp) return;
  owner->setProperty("tvSpatial", true);
  qApp->installEventFilter(new SpatialFilter(owner));
}

}  // namespace zorel::ui
