// The mode icons: line drawings on a 24-unit square, stroked in one colour.
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/home/hero.h"

namespace zorel::ui::home {

namespace {

QPainterPath Circle(double x, double y, double r) {
  QPainterPath p;
  p.addEllipse(QPointF(x, y), r, r);
  return p;
}

// A branch of the rule icon from the fork at (10, 12) to the arrow at y; up: the upper one.
void Branch(QPainterPath& p, bool up) {
  // Mirrors about the middle line y = 12, so 7 becomes 17 and one set of points serves both
  // branches.
  auto Y = [up](double y) { return up ? y : 24 - y; };
  p.moveTo(10, 12);
  p.quadTo(13, 12, 14, Y(9));
  p.quadTo(14.5, Y(7), 15, Y(7));
  p.lineTo(19, Y(7));
  p.moveTo(17, Y(5));
  p.lineTo(19, Y(7));
  p.lineTo(17, Y(9));
}

}  // namespace

// A mode other than these three gives an empty path, and the icon then paints nothing.
QPainterPath modeIconPath(const std::string& mode) {
  QPainterPath p;
  if (mode == "rule") {
    p.addPath(Circle(5, 12, 2));
    // Starts on the rim of the circle, 5 + 2, so the line does not run into the ring.
    p.moveTo(7, 12);
    p.lineTo(10, 12);
    Branch(p, true);
    Branch(p, false);
  } else if (mode == "global") {
    p.addPath(Circle(12, 12, 9));
    p.moveTo(3, 12);
    p.lineTo(21, 12);
    // The meridian: two arcs of radius 14 through (12, 3) and (12, 21).
    double off = std::sqrt(14.0 * 14 - 9 * 9), half = std::asin(9.0 / 14) * 180 / M_PI;
    // The circles' centres lie about 10.72 to either side of x = 12, and half is about 40°. Qt
    // counts angles anticlockwise from three o'clock, so the right arc runs from 40° through −80°
    // and the left one from 140° through +80°, both from top to bottom.
    QRectF right(12 - off - 14, 12 - 14, 28, 28), left(12 + off - 14, 12 - 14, 28, 28);
    p.arcMoveTo(right, half);
    // Without the arcMoveTo before it, arcTo would draw a joining line from the end of the
    // equator.
    p.arcTo(right, half, -2 * half);
    p.arcMoveTo(left, 180 - half);
    p.arcTo(left, 180 - half, 2 * half);
  } else if (mode == "direct") {
    p.addPath(Circle(5, 12, 2));
    p.addPath(Circle(19, 12, 2));
    p.moveTo(7, 12);
    p.lineTo(17, 12);
  }
  return p;
}

namespace {

class ModeIconView : public QWidget {
 public:
  ModeIconView(QWidget* parent, const std::string& mode, double size, theme::Color c)
      : QWidget(parent), path_(modeIconPath(mode)), size_(size), c_(c) {
    // Rounded up so that a fractional size is not cut off: 15.5 takes 16 pixels.
    int s = static_cast<int>(std::ceil(size));
    setFixedSize(s, s);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(this, controls::A11y::Hidden);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    // The pen is scaled as well, so at size 16 the 1.8-unit stroke is 1.2 pixels wide.
    g.scale(size_ / 24, size_ / 24);
    g.setPen(QPen(controls::Q(c_), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    g.drawPath(path_);
  }

 private:
  QPainterPath path_;
  double size_;
  theme::Color c_;
};

}  // namespace

QWidget* ModeIcon(QWidget* parent, const std::string& mode, double size, theme::Color c) {
  auto* w = new ModeIconView(parent, mode, size, c);
  w->setObjectName(QString::fromStdString("modeicon-" + mode));
  Share(w, modeIconMatch(mode));
  return w;
}

}  // namespace zorel::ui::home
