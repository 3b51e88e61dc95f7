/*
 * Draws focus rings outside a control's own rectangle, on separate layers that belong to an
 * ancestor with enough room. One kind is a soft band under a single frame, switched on and off by
 * its owner. The other is one line per window that follows the application's focus among its
 * buttons and switches. Both filter the events of the widgets between control and host, and work
 * out the layer's place again when one of them moves, resizes, shows or hides.
 */
#include "ui/base/controls/outer_ring.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/base/controls/accessible.h"

namespace zorel::ui::controls {

namespace {

// Fills its whole rectangle with the translucent accent colour instead of stroking a line. The
// layer reaches kRing past the frame on each side and lies beneath it, and adding kRing to the
// radius keeps the corners concentric.
class RingLayer final : public QWidget {
 public:
  RingLayer(QWidget* host, const Pal& p, float radius) : QWidget(host), pal_(p), radius_(radius) {
    setObjectName("field-ring");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    SetA11y(this, A11y::Hidden);
    hide();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(theme::Alpha(pal_.accentLine, 0.16)));
    float r = radius_ + OuterRing::kRing;
    g.drawRoundedRect(QRectF(rect()), r, r);
  }

 private:
  Pal pal_;
  float radius_;
};

}  // namespace

// The ring is the frame's child and goes with it, while the layer is the host's child. Without a
// given host, the frame's parent is used.
OuterRing::OuterRing(QWidget* frame, const Pal& p, float radius, QWidget* host) : QObject(frame), frame_(frame) {
  host_ = host ? host : frame->parentWidget();
  layer_ = new RingLayer(host_, p, radius);
  frame->installEventFilter(this);
  // The frame's place on the host moves with every widget between them.
  for (QWidget* w = frame->parentWidget(); w && w != host_; w = w->parentWidget()) w->installEventFilter(this);
}

OuterRing* OuterRing::WhereRoom(QWidget* frame, const Pal& p, float radius) {
  auto* r = new OuterRing(frame, p, radius);
  // From now on place() looks for the host again whenever the ring is shown; the parent set by the
  // constructor is just the start.
  r->seek_ = true;
  // Every ancestor's move can change which one has the room.
  for (QWidget* w = frame->parentWidget(); w; w = w->parentWidget()) w->installEventFilter(r);
  return r;
}

QWidget* OuterRing::roomy() const {
  for (QWidget* a = frame_->parentWidget(); a; a = a->parentWidget()) {
    // The frame's box in the ancestor's coordinates, grown by the ring. A frame flush with its
    // parent's edge fails there and the next ancestor is tried. The window is accepted even if the
    // ring is cut off.
    QRect at = QRect(frame_->mapTo(a, QPoint(0, 0)), frame_->size()).adjusted(-kRing, -kRing, kRing, kRing);
    if (a->rect().contains(at) || a->isWindow()) return a;
  }
  return nullptr;
}

OuterRing::~OuterRing() {
  // The layer hangs on the host, so the frame's end alone would leave it behind.
  if (layer_) layer_->deleteLater();
}

void OuterRing::setOn(bool on) {
  if (on == on_) return;
  on_ = on;
  place();
}

bool OuterRing::eventFilter(QObject*, QEvent* e) {
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      place();
      break;
    default:
      break;
  }
  // The event is only observed, and the watched widget still handles it. The layer is not
  // filtered, so moving it does not lead back here.
  return false;
}

void OuterRing::place() {
  if (!layer_ || !frame_) return;
  bool shown = on_ && frame_->isVisible();
  // The host is chosen before the geometry, which is given in the host's coordinates. Changing the
  // parent hides a widget in Qt, and the setVisible at the end brings it back.
  if (seek_ && shown)
    if (QWidget* h = roomy(); h && h != host_) {
      host_ = h;
      layer_->setParent(h);
    }
  if (!host_) return;
  if (shown) {
    QPoint at = frame_->mapTo(host_, QPoint(0, 0));
    layer_->setGeometry(QRect(at, frame_->size()).adjusted(-kRing, -kRing, kRing, kRing));
    // Under the frame, or under the host's child that holds it.
    QWidget* top = frame_;
    while (top->parentWidget() && top->parentWidget() != host_) top = top->parentWidget();
    // stackUnder works between siblings only, hence the climb: with host, A, B and frame nested in
    // that order, the layer goes under A.
    if (top->parentWidget() == host_) layer_->stackUnder(top);
  }
  layer_->setVisible(shown);
}

namespace {

// Set on a window by SetFocusLook and read by WindowDrawsFocus.
constexpr const char* kFocusLookProp = "zorel-focus-look";

// The ring as a window draws it: a line around the control's box, at the offset.
class FocusRingLayer final : public QWidget {
 public:
  explicit FocusRingLayer(QWidget* host) : QWidget(host) {
    setObjectName("focus-ring");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    SetA11y(this, A11y::Hidden);
    hide();
  }
  // Both fields are filled in by the follower before it shows the layer.
  FocusLook look;
  float radius = 0;  // the control's corner radius

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Q(look.color), look.width));
    g.setBrush(Qt::NoBrush);
    // A pen is centred on its path, so the path is inset by half the width to keep the line inside
    // the layer. With offset 2 and width 2 the layer reaches 4 past the control, and the line
    // covers the outer 2 at the control's radius plus 3.
    float half = look.width / 2;
    float r = radius + look.offset + half;
    g.drawRoundedRect(QRectF(rect()).adjusted(half, half, -half, -half), r, r);
  }
};

// Follows the focus in one window and rings the button or switch that has it.
class FocusFollower final : public QObject {
 public:
  FocusFollower(QWidget* window, const FocusLook& look) : QObject(window), window_(window), look_(look) {
    setObjectName("focus-follower");
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
  }
  void setLook(const FocusLook& look) {
    look_ = look;
    if (layer_) {
      layer_->look = look;
      layer_->update();
    }
  }
  // Moves the watch from the old control to the new one. A null widget, another window's widget or
  // a control without a ring leaves no target, and the ring hides. The window itself is not
  // watched, as moving it does not change places inside it.
  void follow(QWidget* now) {
    for (const QPointer<QWidget>& w : watched_)
      if (w) w->removeEventFilter(this);
    watched_.clear();
    target_ = now && now->window() == window_ && Ringed(now) ? now : nullptr;
    if (target_)
      for (QWidget* w = target_; w && w != window_; w = w->parentWidget()) {
        w->installEventFilter(this);
        watched_.push_back(w);
      }
    place();
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::FocusOut:
        place();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // The controls whose ring the window draws, with their corner radius.
  static bool Ringed(QWidget* w, float* radius = nullptr) {
    if (auto* b = dynamic_cast<Button*>(w)) {
      if (!b->focusRing || !b->ring) return false;
      // The cap keeps the corner from exceeding a half circle: radius 7 at height 30 gives 8,
      // radius 20 gives 15.
      if (radius) *radius = std::min<float>(b->rest.radius + 1, b->height() / 2.0f);
      return true;
    }
    if (dynamic_cast<Switch*>(w)) {
      if (radius) *radius = w->height() / 2.0f;
      return true;
    }
    return false;
  }
  // Rounded up to whole pixels so the line is not clipped: 1.5 plus 2 gives 4.
  int reach() const { return static_cast<int>(std::ceil(look_.offset + look_.width)); }
  // The nearest widget round the control that holds the whole ring (else the window).
  QWidget* roomy() const {
    int k = reach();
    for (QWidget* a = target_->parentWidget(); a; a = a->parentWidget()) {
      QRect at = QRect(target_->mapTo(a, QPoint(0, 0)), target_->size()).adjusted(-k, -k, k, k);
      if (a->rect().contains(at) || a == window_) return a;
    }
    return window_;
  }
  void place() {
    bool shown = target_ && target_->hasFocus() && target_->isVisible();
    if (!shown) {
      if (layer_) layer_->hide();
      return;
    }
    QWidget* host = roomy();
    // Made on first need and then moved from host to host. A new parent leaves it hidden until the
    // show() below.
    if (!layer_) layer_ = new FocusRingLayer(host);
    else if (layer_->parentWidget() != host) layer_->setParent(host);
    layer_->look = look_;
    Ringed(target_, &layer_->radius);
    int k = reach();
    layer_->setGeometry(QRect(target_->mapTo(host, QPoint(0, 0)), target_->size()).adjusted(-k, -k, k, k));
    // Unlike the band under a frame, this line lies above its siblings.
    layer_->raise();
    layer_->show();
    layer_->update();
  }
  QWidget* window_;
  FocusLook look_;
  QPointer<QWidget> target_;
  // The layer is deleted along with its current host; the pointer then turns null and place()
  // makes a new layer.
  QPointer<FocusRingLayer> layer_;
  std::vector<QPointer<QWidget>> watched_;
};

}  // namespace

void SetFocusLook(QWidget* window, const FocusLook& look) {
  // The follower is found by the object name its constructor sets, so a second call for the same
  // window changes the look and adds no second follower.
  auto* f = window->findChild<FocusFollower*>("focus-follower", Qt::FindDirectChildrenOnly);
  if (f) {
    f->setLook(look);
  } else {
    f = new FocusFollower(window, look);
    window->setProperty(kFocusLookProp, true);
  }
  // Rings a control that already has the focus, without waiting for the next focus change.
  f->follow(QApplication::focusWidget());
}

bool WindowDrawsFocus(const QWidget* w) {
  // A null widget gives false.
  const QWidget* win = w ? w->window() : nullptr;
  return win && win->property(kFocusLookProp).toBool();
}

}  // namespace zorel::ui::controls
