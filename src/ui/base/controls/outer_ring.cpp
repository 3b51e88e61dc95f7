#include "ui/base/controls/outer_ring.h"

#include <QEvent>
#include <QPainter>

#include "ui/base/controls/accessible.h"

namespace zorel::ui::controls {

namespace {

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

OuterRing::OuterRing(QWidget* frame, const Pal& p, float radius, QWidget* host) : QObject(frame), frame_(frame) {
  host_ = host ? host : frame->parentWidget();
  layer_ = new RingLayer(host_, p, radius);
  frame->installEventFilter(this);
  // The frame's place on the host moves with every widget between them.
  for (QWidget* w = frame->parentWidget(); w && w != host_; w = w->parentWidget()) w->installEventFilter(this);
}

OuterRing* OuterRing::WhereRoom(QWidget* frame, const Pal& p, float radius) {
  auto* r = new OuterRing(frame, p, radius);
  r->seek_ = true;
  // Every ancestor's move can change which one has the room.
  for (QWidget* w = frame->parentWidget(); w; w = w->parentWidget()) w->installEventFilter(r);
  return r;
}

QWidget* OuterRing::roomy() const {
  for (QWidget* a = frame_->parentWidget(); a; a = a->parentWidget()) {
    QRect at = QRect(frame_->mapTo(a, QPoint(0, 0)), frame_->size()).adjusted(-kRing, -kRing, kRing, kRing);
    if (a->rect().contains(at) || a->isWindow()) return a;
  }
  return nullptr;
}

OuterRing::~OuterRing() {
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
  return false;
}

void OuterRing::place() {
  if (!layer_ || !frame_) return;
  bool shown = on_ && frame_->isVisible();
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
    if (top->parentWidget() == host_) layer_->stackUnder(top);
  }
  layer_->setVisible(shown);
}

}  // namespace zorel::ui::controls
