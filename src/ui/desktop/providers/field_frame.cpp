#include "ui/desktop/providers/field_frame.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>

#include "ui/base/controls/accessible.h"

namespace zorel::ui::providers {

using namespace controls;

namespace {

// The soft ring: the accent at 0.16 in a rounded box kRing px larger than the frame.
class FocusRing final : public QWidget {
 public:
  FocusRing(QWidget* host, const Pal& p) : QWidget(host), pal_(p) {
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
    float r = pal_.r(7) + FieldFrame::kRing;
    g.drawRoundedRect(QRectF(rect()), r, r);
  }

 private:
  Pal pal_;
};

}  // namespace

FieldFrame::FieldFrame(QWidget* parent, const Pal& p, QWidget* host) : QWidget(parent), pal_(p) {
  host_ = host ? host : parent;
  ring_ = new FocusRing(host_, p);
  installEventFilter(this);
  // The frame's place on the host moves with every widget between them.
  for (QWidget* w = parent; w && w != host_; w = w->parentWidget()) w->installEventFilter(this);
  connect(this, &QObject::destroyed, ring_.data(), &QObject::deleteLater);
  focus_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    bool on = inner_ && now && (now == inner_ || inner_->isAncestorOf(now));
    if (on == focused_) return;
    focused_ = on;
    placeRing();
    update();
  });
}

// A frame deleted while its area has the focus gets no focus change in the middle of its end.
FieldFrame::~FieldFrame() { disconnect(focus_); }

void FieldFrame::setInner(QWidget* inner) { inner_ = inner; }

Color FieldFrame::borderNow() const { return focused_ ? pal_.accentLine : hovered_ ? pal_.mute : pal_.hair; }

void FieldFrame::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  float r = pal_.r(7);
  g.setPen(QPen(Q(borderNow()), 1));
  g.setBrush(Q(pal_.card));
  g.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

void FieldFrame::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QWidget::enterEvent(e);
}

void FieldFrame::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(e);
}

bool FieldFrame::eventFilter(QObject*, QEvent* e) {
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
      placeRing();
      break;
    default:
      break;
  }
  return false;
}

void FieldFrame::placeRing() {
  if (!ring_ || !host_) return;
  bool shown = focused_ && isVisible();
  if (shown) {
    QPoint at = mapTo(host_, QPoint(0, 0));
    ring_->setGeometry(QRect(at, size()).adjusted(-kRing, -kRing, kRing, kRing));
    // Under the frame, or under the host's child that holds it.
    QWidget* top = this;
    while (top->parentWidget() && top->parentWidget() != host_) top = top->parentWidget();
    if (top->parentWidget() == host_) ring_->stackUnder(top);
  }
  ring_->setVisible(shown);
}

}  // namespace zorel::ui::providers
