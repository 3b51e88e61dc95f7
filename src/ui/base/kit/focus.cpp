#include "ui/base/kit/focus.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShortcut>
#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <vector>

#include "ui/base/kit/qt.h"

namespace zorel::ui::kit {

namespace {

constexpr const char* kSpatialProp = "zorelSpatialFocus";
constexpr const char* kGroupProp = "zorelFocusGroup";

// Every modal layer in the order it was last shown (the last shown is on top).
std::vector<QPointer<ModalLayer>>& Stack() {
  static std::vector<QPointer<ModalLayer>> s;
  return s;
}

// Every cover (HoldBeneath) in the order it was last shown.
std::vector<QPointer<QWidget>>& Covers() {
  static std::vector<QPointer<QWidget>> s;
  return s;
}

// The topmost shown cover of a window (null when none).
QWidget* TopCover(const QWidget* window) {
  auto& s = Covers();
  std::erase_if(s, [](const QPointer<QWidget>& c) { return !c; });
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if ((*it)->isVisible() && (*it)->window() == window) return it->data();
  return nullptr;
}

// Moves its cover to the top of the covers each time it is shown.
class CoverTrack : public QObject {
 public:
  explicit CoverTrack(QWidget* w) : QObject(w) {
    w->installEventFilter(this);
    if (w->isVisible()) raise(w);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parent() && e->type() == QEvent::Show) raise(static_cast<QWidget*>(o));
    return false;
  }

 private:
  static void raise(QWidget* w) {
    auto& s = Covers();
    std::erase_if(s, [w](const QPointer<QWidget>& c) { return !c || c.data() == w; });
    s.push_back(w);
  }
};

bool Arrow(int key) { return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down; }

// Whether the focused widget uses this arrow itself now.
bool KeepsArrow(QWidget* w, int key) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (key == Qt::Key_Up || key == Qt::Key_Down) return false;
    if (e->hasSelectedText()) return true;
    bool back = (key == Qt::Key_Left) != (e->layoutDirection() == Qt::RightToLeft);
    return back ? e->cursorPosition() > 0 : e->cursorPosition() < e->text().size();
  }
  QTextCursor c;
  if (auto* t = qobject_cast<QPlainTextEdit*>(w)) c = t->textCursor();
  else if (auto* t2 = qobject_cast<QTextEdit*>(w)) c = t2->textCursor();
  else {
    if (qobject_cast<QAbstractItemView*>(w) || qobject_cast<QAbstractSlider*>(w)) return true;
    if ((qobject_cast<QAbstractSpinBox*>(w) || qobject_cast<QComboBox*>(w)) && (key == Qt::Key_Up || key == Qt::Key_Down))
      return true;
    return false;
  }
  if (c.hasSelection()) return true;
  QTextCursor::MoveOperation op = key == Qt::Key_Left    ? QTextCursor::Left
                                  : key == Qt::Key_Right ? QTextCursor::Right
                                  : key == Qt::Key_Up    ? QTextCursor::Up
                                                         : QTextCursor::Down;
  return c.movePosition(op);
}

QRectF RectIn(const QWidget* w, const QWidget* win) {
  return QRectF(QPointF(w->mapTo(win, QPoint(0, 0))), QSizeF(w->size()));
}

// The widget focus moves within: the window's top modal layer, else the window.
QWidget* Root(QWidget* win) {
  if (ModalLayer* top = ModalLayer::Top(win)) return top;
  return win;
}

std::vector<QWidget*> FocusablesIn(QWidget* root) {
  std::vector<QWidget*> out;
  for (QWidget* c : root->findChildren<QWidget*>())
    if (Focusable(c)) out.push_back(c);
  return out;
}

// The first focusable widget of root in reading order.
QWidget* FirstIn(QWidget* root) {
  QWidget* win = root->window();
  QWidget* best = nullptr;
  QRectF br;
  for (QWidget* c : FocusablesIn(root)) {
    QRectF r = RectIn(c, win);
    if (!best || std::make_pair(r.top(), r.left()) < std::make_pair(br.top(), br.left())) {
      best = c;
      br = r;
    }
  }
  return best;
}

class Keys : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Shortcut) {
      if ((qobject_cast<QShortcut*>(o) || qobject_cast<QAction*>(o)) && Held(o)) return true;
      return false;
    }
    if (e->type() != QEvent::KeyPress || !o->isWidgetType()) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    bool remote = k->key() == Qt::Key_Back || k->key() == Qt::Key_Select;
    if ((!Arrow(k->key()) && !remote) || (k->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* w = static_cast<QWidget*>(o);
    QWidget* win = w->window();
    if (!SpatialFocusOn(win)) return false;
    QWidget* focus = QApplication::focusWidget();
    // Only the first delivery: to the focused widget, or to the window when nothing has it.
    if (focus ? focus != w : w != win) return false;
    if (remote) {
      // A remote's Back is Escape and its Select is Return, for every widget of the window.
      QKeyEvent alias(QEvent::KeyPress, k->key() == Qt::Key_Back ? Qt::Key_Escape : Qt::Key_Return, Qt::NoModifier,
                      QString(), k->isAutoRepeat());
      QApplication::sendEvent(w, &alias);
      return true;
    }
    if (focus && KeepsArrow(focus, k->key())) return false;
    QWidget* root = Root(win);
    QWidget* to = nullptr;
    if (!focus || (root != win && !root->isAncestorOf(focus)) || !Focusable(focus)) to = FirstIn(root);
    else to = NextFocus(focus, k->key());
    if (to) FocusOn(to);
    return true;
  }
};

void InstallKeys() {
  static QPointer<Keys> keys;
  if (keys || !qApp) return;
  keys = new Keys(qApp);
  qApp->installEventFilter(keys);
}

// Focuses its widget once, on the loop turn after the widget is shown.
class ShowFocus : public QObject {
 public:
  explicit ShowFocus(QWidget* w) : QObject(w) { w->installEventFilter(this); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parent() && e->type() == QEvent::Show) {
      QPointer<QWidget> w = static_cast<QWidget*>(o);
      Post([w] {
        if (w && w->isVisible() && w->isEnabled()) FocusOn(w);
      });
      o->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }
};

// Deletes the layer when its anchor goes.
class LayerGuard : public QObject {
 public:
  LayerGuard(QWidget* anchor, ModalLayer* l) : QObject(anchor), layer(l) {}
  ~LayerGuard() override { delete layer.data(); }
  QPointer<ModalLayer> layer;
};

}  // namespace

// ---- spatial focus ----

void SpatialFocus(QWidget* w, bool on) {
  if (!w) return;
  w->window()->setProperty(kSpatialProp, on);
  InstallKeys();
}

bool SpatialFocusOn(const QWidget* w) { return w && w->window()->property(kSpatialProp).toBool(); }

bool Focusable(const QWidget* w) {
  return w && !w->isWindow() && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && w->isVisible() &&
         w->isEnabled() && w->width() > 0 && w->height() > 0 && !Held(w);
}

QWidget* NextFocus(QWidget* from, int key) {
  if (!from || !Arrow(key)) return nullptr;
  QWidget* win = from->window();
  bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
  bool forward = key == Qt::Key_Right || key == Qt::Key_Down;
  // The innermost focus group around from: along its axis the arrows stay in it.
  for (QWidget* g = from->parentWidget(); g; g = g->parentWidget()) {
    QVariant v = g->property(kGroupProp);
    if (!v.isValid()) {
      if (g->isWindow()) break;
      continue;
    }
    bool along = (v.toInt() == Qt::Horizontal) == horizontal;
    if (!along) break;
    std::vector<QWidget*> members = FocusablesIn(g);
    std::vector<std::pair<QRectF, QWidget*>> placed;
    for (QWidget* m : members) placed.emplace_back(RectIn(m, win), m);
    std::stable_sort(placed.begin(), placed.end(), [horizontal](const auto& a, const auto& b) {
      QPointF ca = a.first.center(), cb = b.first.center();
      return horizontal ? std::make_pair(ca.x(), ca.y()) < std::make_pair(cb.x(), cb.y())
                        : std::make_pair(ca.y(), ca.x()) < std::make_pair(cb.y(), cb.x());
    });
    int n = static_cast<int>(placed.size());
    int at = -1;
    for (int i = 0; i < n; ++i)
      if (placed[i].second == from || placed[i].second->isAncestorOf(from)) at = i;
    if (at < 0) break;
    if (n < 2) return nullptr;
    return placed[(at + (forward ? 1 : n - 1)) % n].second;
  }
  // Spatially: the nearest candidate that way, overlapping across the axis first.
  QRectF r = RectIn(from, win);
  QWidget* root = Root(win);
  QWidget* best = nullptr;
  std::tuple<int, double, double> bestKey{2, 0, 0};
  for (QWidget* c : FocusablesIn(root)) {
    if (c == from) continue;
    QRectF d = RectIn(c, win);
    bool beyond = false;
    double major = 0, minor = 0;
    bool overlap = false;
    switch (key) {
      case Qt::Key_Right:
        beyond = (r.left() < d.left() || r.right() <= d.left()) && r.right() < d.right();
        major = std::max(0.0, d.left() - r.right());
        break;
      case Qt::Key_Left:
        beyond = (r.right() > d.right() || r.left() >= d.right()) && r.left() > d.left();
        major = std::max(0.0, r.left() - d.right());
        break;
      case Qt::Key_Down:
        beyond = (r.top() < d.top() || r.bottom() <= d.top()) && r.bottom() < d.bottom();
        major = std::max(0.0, d.top() - r.bottom());
        break;
      default:
        beyond = (r.bottom() > d.bottom() || r.top() >= d.bottom()) && r.top() > d.top();
        major = std::max(0.0, r.top() - d.bottom());
        break;
    }
    if (!beyond) continue;
    if (horizontal) {
      overlap = d.top() < r.bottom() && d.bottom() > r.top();
      minor = std::abs(d.center().y() - r.center().y());
    } else {
      overlap = d.left() < r.right() && d.right() > r.left();
      minor = std::abs(d.center().x() - r.center().x());
    }
    std::tuple<int, double, double> k =
        overlap ? std::tuple<int, double, double>{0, major, minor}
                : std::tuple<int, double, double>{1, 13 * major * major + minor * minor, 0};
    if (!best || k < bestKey) {
      best = c;
      bestKey = k;
    }
  }
  return best;
}

void FocusOn(QWidget* w) {
  if (!w) return;
  w->setFocus(Qt::OtherFocusReason);
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* sa = qobject_cast<QScrollArea*>(p); sa && sa->widget() && sa->widget()->isAncestorOf(w))
      sa->ensureWidgetVisible(w, 24, 40);
}

// ---- focus groups ----

void FocusGroup(QWidget* w, Qt::Orientation axis) {
  if (w) w->setProperty(kGroupProp, static_cast<int>(axis));
}

// ---- focus when shown ----

void FocusWhenShown(QWidget* w) {
  if (!w) return;
  if (w->isVisible()) {
    QPointer<QWidget> p = w;
    Post([p] {
      if (p && p->isVisible() && p->isEnabled()) FocusOn(p);
    });
    return;
  }
  new ShowFocus(w);
}

// ---- modal layers ----

ModalLayer* ModalLayer::Open(QWidget* parent) {
  auto* anchor = new QWidget(parent);
  anchor->setObjectName("modal-anchor");
  anchor->setFixedSize(0, 0);
  anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* layer = new ModalLayer(anchor);
  new LayerGuard(anchor, layer);
  return layer;
}

ModalLayer::ModalLayer(QWidget* anchor) : QWidget(nullptr), anchor_(anchor) {
  InstallKeys();
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  anchor->installEventFilter(this);
  follow();
}

ModalLayer::~ModalLayer() {
  if (auto gone = std::move(onGone)) gone();
  auto& s = Stack();
  std::erase_if(s, [this](const QPointer<ModalLayer>& l) { return !l || l.data() == this; });
}

ModalLayer* ModalLayer::Top(const QWidget* window) {
  if (!window) return nullptr;
  auto& s = Stack();
  for (auto it = s.rbegin(); it != s.rend(); ++it)
    if (*it && (*it)->isVisible() && (*it)->window() == window) return it->data();
  return nullptr;
}

void ModalLayer::follow() {
  if (!anchor_) return;
  QWidget* win = anchor_->window();
  if (win == anchor_) {
    // Not in a window yet: it follows when the anchor is placed and shown.
    if (parentWidget()) setParent(nullptr);
    hide();
    return;
  }
  if (parentWidget() != win) {
    if (window_) window_->removeEventFilter(this);
    setParent(win);
    window_ = win;
    win->installEventFilter(this);
  }
  setGeometry(win->rect());
  if (anchor_->isVisible()) {
    show();
    raise();
  }
}

void ModalLayer::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  auto& s = Stack();
  std::erase_if(s, [this](const QPointer<ModalLayer>& l) { return !l || l.data() == this; });
  s.push_back(this);
  // The focus moves into the layer when nothing in it took it by the next turn.
  QPointer<ModalLayer> self = this;
  Post([self] {
    if (!self || !self->isVisible()) return;
    QWidget* f = QApplication::focusWidget();
    if (f && self->isAncestorOf(f)) return;
    if (QWidget* first = FirstIn(self)) FocusOn(first);
  });
}

void ModalLayer::hideEvent(QHideEvent* e) { QWidget::hideEvent(e); }

void ModalLayer::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (onResize) onResize(size());
}

bool ModalLayer::eventFilter(QObject* o, QEvent* e) {
  if (o == window_ && o != anchor_) {
    if (e->type() == QEvent::Resize) setGeometry(window_->rect());
    if (e->type() == QEvent::ChildAdded && isVisible()) {
      // Layers stay above whatever the window adds later, in their order.
      QPointer<QWidget> win = window_;
      Post([win] {
        if (!win) return;
        for (auto& l : Stack())
          if (l && l->window() == win && l->parentWidget() == win) l->raise();
      });
    }
  }
  if (o == anchor_) {
    if (e->type() == QEvent::Show || e->type() == QEvent::ParentChange) follow();
    if (e->type() == QEvent::Hide) hide();
  }
  return QWidget::eventFilter(o, e);
}

void ModalLayer::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape && (e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    e->accept();
    if (e->isAutoRepeat()) return;
    if (onEscape) onEscape();
    return;
  }
  QWidget::keyPressEvent(e);
}

void HoldBeneath(QWidget* w) {
  if (!w || w->findChild<CoverTrack*>(QString(), Qt::FindDirectChildrenOnly)) return;
  InstallKeys();
  new CoverTrack(w);
}

bool Held(const QObject* o) {
  while (o && !o->isWidgetType()) o = o->parent();
  if (!o) return false;
  auto* w = static_cast<const QWidget*>(o);
  QWidget* top = ModalLayer::Top(w->window());
  if (!top) top = TopCover(w->window());
  if (!top) return false;
  return w != top && !top->isAncestorOf(w);
}

// ---- motion ----

double SpringAt(double t, double bounce) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  double zeta = std::clamp(1 - bounce, 0.05, 1.0);
  double w = 2 * std::numbers::pi;
  if (zeta >= 1) return 1 - std::exp(-w * t) * (1 + w * t);
  double wd = w * std::sqrt(1 - zeta * zeta);
  return 1 - std::exp(-zeta * w * t) * (std::cos(wd * t) + zeta * w / wd * std::sin(wd * t));
}

}  // namespace zorel::ui::kit
