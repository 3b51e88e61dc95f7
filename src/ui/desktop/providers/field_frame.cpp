/*
 * Draws a rounded card frame whose border follows focus and hover. The application-wide focus
 * signal sets focused_, which switches the outer ring and the border together, while the enter and
 * leave events set hovered_. Each change only asks for a repaint, and paintEvent then reads both
 * flags through borderNow, where focus outranks hover. Until setInner names an area, no focus
 * change counts.
 */
#include "ui/desktop/providers/field_frame.h"

#include <QApplication>
#include <QPainter>

namespace zorel::ui::providers {

using namespace controls;

FieldFrame::FieldFrame(QWidget* parent, const Pal& p, QWidget* host) : QWidget(parent), pal_(p) {
  ring_ = new OuterRing(this, p, p.r(7), host ? host : parent);
  focus_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    bool on = inner_ && now && (now == inner_ || inner_->isAncestorOf(now));
    if (on == focused_) return;
    focused_ = on;
    ring_->setOn(on);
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
  // The half-pixel inset keeps the whole 1 px line inside the widget and on pixel centres.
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

}  // namespace zorel::ui::providers
