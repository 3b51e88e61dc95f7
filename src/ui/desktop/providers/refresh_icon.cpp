/*
 * Draws the refresh arrow with vector strokes on a 24-unit grid scaled to the widget, and repaints
 * when the watched colour changes.
 */
#include "ui/desktop/providers/refresh_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "ui/base/kit/qt.h"

namespace zorel::ui {

using controls::ColorFn;

RefreshIcon::RefreshIcon(QWidget* parent, int size, ColorFn color) : QWidget(parent), color_(std::move(color)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Reading the colour here subscribes to it; the value itself is fetched again while painting.
  kit::Watch(this, [this] {
    (void)color_();
    update();
  });
}

void RefreshIcon::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  // The pen scales too: at 12 px the factor is 0.5 and the 1.8 stroke becomes 0.9 px.
  double s = width() / 24.0;
  g.scale(s, s);
  g.setPen(QPen(controls::Q(kit::Untracked(color_)), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(Qt::NoBrush);
  // An arc of three quarters with an arrow head at its end.
  g.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 290 * 16);
  QPainterPath head;
  head.moveTo(20.5, 3.5);
  head.lineTo(19.2, 8.6);
  head.lineTo(14.2, 7.2);
  g.drawPath(head);
}

}  // namespace zorel::ui
