/*
 * Strokes a padlock outline in 24-unit coordinates scaled to its target, and wraps that drawing in
 * a fixed-size widget. The widget's watcher reads the colour so that a change schedules a repaint;
 * the paint handler then reads it untracked and passes it to the shared painting function.
 */
#include "ui/base/controls/padlock.h"

#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"

namespace zorel::ui::controls {

void PaintPadlock(QPainter& g, const QRectF& box, const QColor& c) {
  g.save();
  g.setRenderHint(QPainter::Antialiasing);
  g.translate(box.topLeft());
  // The shorter side sets the scale and the origin is the top left: a 48 by 24 box gets scale 1
  // and leaves its right half empty.
  double s = std::min(box.width(), box.height()) / 24.0;
  g.scale(s, s);
  QPen pen(c, 1.8);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  g.setPen(pen);
  g.setBrush(Qt::NoBrush);
  g.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
  QPainterPath shackle;
  shackle.moveTo(8, 11);
  shackle.lineTo(8, 7);
  // Starts at the circle's left point and sweeps clockwise over the top to (16, 7).
  shackle.arcTo(QRectF(8, 3, 8, 8), 180, -180);
  shackle.lineTo(16, 11);
  g.drawPath(shackle);
  g.restore();
}

namespace {

class PadlockMark : public QWidget {
 public:
  PadlockMark(QWidget* parent, int size, ColorFn color) : QWidget(parent), color_(std::move(color)) {
    setFixedSize(size, size);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::SetRole(this, QAccessible::Graphic);
    kit::Watch(this, [this] {
      (void)color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    PaintPadlock(g, QRectF(rect()), Q(kit::Untracked([&] { return color_(); })));
  }

 private:
  ColorFn color_;
};

}  // namespace

QWidget* Padlock(QWidget* parent, int size, ColorFn color) { return new PadlockMark(parent, size, std::move(color)); }

}  // namespace zorel::ui::controls
