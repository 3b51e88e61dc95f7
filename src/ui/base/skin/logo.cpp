/*
 * Turns the flat x, y list from LogoPoints into a round-capped stroke, either bare or on a
 * coloured tile. Mark sends each paint through PaintLogo and LogoPath, while Tile builds its own
 * path because it centres the mark with other offsets. LogoTile asks TileColors once and the tile
 * keeps that pair, so a changed palette needs a new tile.
 */
#include "ui/base/skin/logo.h"

#include <QPainter>

#include "settings/settings.h"
#include "skin/logo.h"
#include "ui/base/kit/access.h"

namespace zorel::ui::skin {

QPainterPath LogoPath(double height, double x, double y) {
  auto pts = zorel::skin::LogoPoints();
  double s = height / 188.0;
  QPainterPath path;
  // Values are taken in pairs: an odd one at the end is skipped, and an empty list gives an empty
  // path.
  for (size_t i = 0; i + 1 < pts.size(); i += 2) {
    // The point (3, 6) lands on (x, y) at any scale.
    QPointF q((pts[i] - 3) * s + x, (pts[i + 1] - 6) * s + y);
    if (i == 0) {
      path.moveTo(q);
    } else {
      path.lineTo(q);
    }
  }
  return path;
}

void PaintLogo(QPainter& p, double height, double x, double y, QColor color) {
  // The stroke scales with the mark: at height 47 it is 24 · 47 / 188 = 6 wide.
  QPen pen(color, 24 * height / 188.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  // The caller's painter gets its own render hints back afterwards.
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.strokePath(LogoPath(height, x, y), pen);
  p.restore();
}

namespace {

class Mark : public QWidget {
 public:
  Mark(QWidget* parent, int h, QColor c) : QWidget(parent), h_(h), c_(c) {
    // Rounded to whole pixels: height 20 gives 20.6, so 21 wide.
    setFixedSize(int(std::lround(h / 188.0 * 194)), h);
    setAccessibleName("Zorel");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    PaintLogo(p, h_, 0, 0, c_);
  }

 private:
  int h_;
  QColor c_;
};

class Tile : public QWidget {
 public:
  Tile(QWidget* parent, theme::Color bg, theme::Color fg, int size) : QWidget(parent), bg_(bg), fg_(fg), size_(size) {
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(bg_.r, bg_.g, bg_.b, bg_.a));
    double r = 0.225 * size_;
    p.drawRoundedRect(QRectF(0, 0, size_, size_), r, r);
    // The mark at t = 0.72 · min(size / 194, size / 188), centred as a 200-unit square.
    double t = 0.72 * std::min(size_ / 194.0, size_ / 188.0);
    // At size 194, t is 0.72 and the square 144 wide, which leaves 25 on each side.
    double ox = (size_ - 200 * t) / 2, oy = (size_ - 200 * t) / 2;
    auto pts = zorel::skin::LogoPoints();
    QPainterPath path;
    for (size_t i = 0; i + 1 < pts.size(); i += 2) {
      QPointF q(pts[i] * t + ox, pts[i + 1] * t + oy);
      if (i == 0) {
        path.moveTo(q);
      } else {
        path.lineTo(q);
      }
    }
    p.strokePath(path, QPen(QColor(fg_.r, fg_.g, fg_.b, fg_.a), 24 * t, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }

 private:
  theme::Color bg_, fg_;
  int size_;
};

}  // namespace

std::pair<theme::Color, theme::Color> TileColors(const theme::Pal& pal) {
  // The first-run colours: the accent as the user set it (not as adjusted for the appearance),
  // with white or near-black on it, whichever stands out more.
  if (pal.accentOf == "ink" || !settings::ValidAccent(pal.accentOf)) return {pal.ink, pal.paper};
  theme::Color bg = *theme::ParseHex(pal.accentOf);
  // Made opaque before the contrasts are measured; on a tie the dark mark wins.
  bg.a = 255;
  theme::Color white{255, 255, 255, 255}, dark{0x17, 0x16, 0x15, 255};
  return {bg, theme::Contrast(white, bg) > theme::Contrast(dark, bg) ? white : dark};
}

// The parent deletes the widget; with a null parent that falls to the caller.
QWidget* LogoMark(QWidget* parent, int height, QColor color) { return new Mark(parent, height, color); }

QWidget* LogoTile(QWidget* parent, const theme::Pal& pal, int size) {
  auto [bg, fg] = TileColors(pal);
  auto* t = new Tile(parent, bg, fg, size);
  t->setObjectName("logo-tile");
  // A picture of the name beside it: not listed for screen readers.
  kit::SetRole(t, QAccessible::NoRole);
  return t;
}

}  // namespace zorel::ui::skin
