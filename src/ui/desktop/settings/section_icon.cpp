#include "ui/desktop/settings/section_icon.h"

#include <QPainter>
#include <QWidget>

#include <cmath>
#include <utility>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::setwin {

namespace {

void SecIconCircle(QPainterPath& p, double x, double y, double r) { p.addEllipse(QPointF(x, y), r, r); }

void SecIconLine(QPainterPath& p, double x1, double y1, double x2, double y2) {
  p.moveTo(x1, y1);
  p.lineTo(x2, y2);
}

// A terminal window: the frame with its title bar and a ">" prompt.
void SecIconTerminal(QPainterPath& p) {
  p.addRoundedRect(QRectF(3, 4, 18, 16), 2.5, 2.5);
  SecIconLine(p, 3, 8, 21, 8);
  p.moveTo(7, 11.5);
  p.lineTo(10, 14);
  p.lineTo(7, 16.5);
}

// The meridian of a globe centred on (12, 12) with radius 9: two arcs through the poles.
void SecIconMeridian(QPainterPath& p, double bulge) {
  double r = (81 + bulge * bulge) / (2 * bulge), off = r - bulge, half = std::asin(9.0 / r) * 180 / M_PI;
  QRectF right(12 - off - r, 12 - r, 2 * r, 2 * r), left(12 + off - r, 12 - r, 2 * r, 2 * r);
  p.arcMoveTo(right, half);
  p.arcTo(right, half, -2 * half);
  p.arcMoveTo(left, 180 - half);
  p.arcTo(left, 180 - half, 2 * half);
}

// A pair of radio waves around (12, 12): arcs of the radii, on the right or the left.
void SecIconWaves(QPainterPath& p, bool right) {
  for (double r : {4.5, 8.0}) {
    QRectF box(12 - r, 12 - r, 2 * r, 2 * r);
    double start = right ? -45 : 135;
    p.arcMoveTo(box, start);
    p.arcTo(box, start, 90);
  }
}

class SectionIconView : public QWidget {
 public:
  SectionIconView(QWidget* parent, QPainterPath path, int size, controls::ColorFn color)
      : QWidget(parent), path_(std::move(path)), color_(std::move(color)) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    controls::SetA11y(this, controls::A11y::Hidden);
    kit::Watch(this, [this] {
      (void)color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.scale(width() / 24.0, height() / 24.0);
    QColor c = controls::Q(kit::Untracked([&] { return color_(); }));
    g.setPen(QPen(c, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    g.setBrush(Qt::NoBrush);
    g.drawPath(path_);
  }

 private:
  QPainterPath path_;
  controls::ColorFn color_;
};

}  // namespace

QPainterPath SectionIconPath(const std::string& id) {
  QPainterPath p;
  if (id == "general") {
    // Three slider bars, each with its knob at another place.
    const double knobs[3] = {8, 15, 10};
    for (int i = 0; i < 3; ++i) {
      double y = 6 + 6 * i, k = knobs[i];
      SecIconLine(p, 4, y, k - 2, y);
      SecIconLine(p, k + 2, y, 20, y);
      SecIconCircle(p, k, y, 2);
    }
  } else if (id == "look") {
    // A painter's palette: a round board with a bite for the thumb and three paint dots.
    p.moveTo(12, 3);
    p.cubicTo(7, 3, 3, 7, 3, 12);
    p.cubicTo(3, 17, 7, 21, 12, 21);
    p.cubicTo(13.5, 21, 14, 19.8, 13.4, 18.6);
    p.cubicTo(12.8, 17.4, 13.5, 16, 15, 16);
    p.lineTo(17, 16);
    p.cubicTo(19.2, 16, 21, 14.2, 21, 12);
    p.cubicTo(21, 7, 17, 3, 12, 3);
    p.closeSubpath();
    SecIconCircle(p, 7.5, 11, 1.2);
    SecIconCircle(p, 10.5, 7, 1.2);
    SecIconCircle(p, 15.5, 7.5, 1.2);
  } else if (id == "inbound") {
    // An arrow down into a tray.
    SecIconLine(p, 12, 3, 12, 14);
    p.moveTo(8, 10);
    p.lineTo(12, 14);
    p.lineTo(16, 10);
    p.moveTo(3, 14);
    p.lineTo(3, 19);
    p.quadTo(3, 21, 5, 21);
    p.lineTo(19, 21);
    p.quadTo(21, 21, 21, 19);
    p.lineTo(21, 14);
  } else if (id == "core") {
    // A chip with three pins on each side.
    p.addRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
    p.addRect(QRectF(9.5, 9.5, 5, 5));
    for (double t : {9.0, 12.0, 15.0}) {
      SecIconLine(p, t, 2.5, t, 6);
      SecIconLine(p, t, 18, t, 21.5);
      SecIconLine(p, 2.5, t, 6, t);
      SecIconLine(p, 18, t, 21.5, t);
    }
  } else if (id == "dns") {
    // A globe with its equator and a meridian.
    SecIconCircle(p, 12, 12, 9);
    SecIconLine(p, 3, 12, 21, 12);
    SecIconMeridian(p, 4);
  } else if (id == "sniffer") {
    // A magnifier with a minus bar in its glass.
    SecIconCircle(p, 10.5, 10.5, 6.5);
    SecIconLine(p, 15.2, 15.2, 20.5, 20.5);
    SecIconLine(p, 7.5, 10.5, 13.5, 10.5);
  } else if (id == "tun") {
    // Two stacked layers: a diamond sheet over the edge of a second one.
    p.moveTo(12, 3.5);
    p.lineTo(21, 8.5);
    p.lineTo(12, 13.5);
    p.lineTo(3, 8.5);
    p.closeSubpath();
    p.moveTo(3, 13.5);
    p.lineTo(12, 18.5);
    p.lineTo(21, 13.5);
  } else if (id == "devnet") {
    // A terminal window with its prompt and a cursor.
    SecIconTerminal(p);
    SecIconLine(p, 12, 16.5, 16, 16.5);
  } else if (id == "geo") {
    // A globe with two latitude lines and a meridian.
    SecIconCircle(p, 12, 12, 9);
    SecIconLine(p, 4.2, 8, 19.8, 8);
    SecIconLine(p, 4.2, 16, 19.8, 16);
    SecIconMeridian(p, 4);
  } else if (id == "controller") {
    // A terminal window with its prompt.
    SecIconTerminal(p);
  } else if (id == "mcp") {
    // A robot head with an antenna, two eyes and a mouth.
    p.addRoundedRect(QRectF(4, 8, 16, 12), 3, 3);
    SecIconLine(p, 12, 8, 12, 5);
    SecIconCircle(p, 12, 3.5, 1.5);
    SecIconCircle(p, 9, 13, 1);
    SecIconCircle(p, 15, 13, 1);
    SecIconLine(p, 9.5, 16.5, 14.5, 16.5);
  } else if (id == "nearby") {
    // A dot with a pair of radio waves on each side.
    SecIconCircle(p, 12, 12, 1.5);
    SecIconWaves(p, true);
    SecIconWaves(p, false);
  } else if (id == "backup") {
    // A cloud with an up arrow.
    p.moveTo(7, 18);
    p.cubicTo(4.2, 18, 2.5, 16, 2.5, 13.6);
    p.cubicTo(2.5, 11.3, 4.3, 9.5, 6.5, 9.5);
    p.cubicTo(7.3, 6.3, 9.6, 4.5, 12.5, 4.5);
    p.cubicTo(16, 4.5, 18.6, 7.1, 18.8, 10.2);
    p.cubicTo(20.6, 10.6, 21.5, 12.2, 21.5, 14);
    p.cubicTo(21.5, 16.3, 19.8, 18, 17.5, 18);
    SecIconLine(p, 12, 20.5, 12, 11);
    p.moveTo(9, 14);
    p.lineTo(12, 11);
    p.lineTo(15, 14);
  } else if (id == "tailnet") {
    // Seven small rings: three rows of three with the bottom corners left out.
    for (auto [x, y] : {std::pair{5.0, 5.0}, {12.0, 5.0}, {19.0, 5.0}, {5.0, 12.0}, {12.0, 12.0}, {19.0, 12.0}, {12.0, 19.0}})
      SecIconCircle(p, x, y, 1.6);
  } else if (id == "phone") {
    // A phone: its body and a short stroke at the bottom.
    p.addRoundedRect(QRectF(7, 2, 10, 20), 2, 2);
    SecIconLine(p, 11, 18, 13, 18);
  } else if (id == "about") {
    // A circle with an "i".
    SecIconCircle(p, 12, 12, 9);
    SecIconLine(p, 12, 11, 12, 16.5);
    SecIconCircle(p, 12, 7.8, 0.3);
  }
  return p;
}

QWidget* SectionIcon(QWidget* parent, const std::string& id, int size, controls::ColorFn color) {
  auto* w = new SectionIconView(parent, SectionIconPath(id), size, std::move(color));
  w->setObjectName(QString::fromStdString("secicon:" + id));
  return w;
}

}  // namespace zorel::ui::setwin
