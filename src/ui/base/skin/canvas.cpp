#include "ui/base/skin/canvas.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <mutex>

#include "skin/values.h"

namespace zorel::ui::skin {

namespace sk = zorel::skin;

QColor ToQ(sk::Color c) { return QColor(c.r, c.g, c.b, c.a); }

namespace {

QBrush BrushOf(const sk::Fill& f) {
  if (f.kind == sk::Fill::Solid) return QBrush(ToQ(f.color));
  QGradientStops stops;
  for (const auto& s : f.stops) stops.append({std::clamp<double>(s.offset, 0, 1), ToQ(s.color)});
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  if (f.kind == sk::Fill::Linear) {
    QLinearGradient g(f.x1, f.y1, f.x2, f.y2);
    g.setStops(stops);
    return QBrush(g);
  }
  QRadialGradient g(f.cx, f.cy, std::max(f.r, 0.0001f));
  g.setStops(stops);
  return QBrush(g);
}

}  // namespace

QPainterPath ToPath(const zorel::skin::PathData& d) {
  QPainterPath path;
  for (const auto& e : d.els) {
    switch (e.op) {
      case zorel::skin::PathEl::Move: path.moveTo(e.p[0], e.p[1]); break;
      case zorel::skin::PathEl::Line: path.lineTo(e.p[0], e.p[1]); break;
      case zorel::skin::PathEl::Cubic: path.cubicTo(e.p[0], e.p[1], e.p[2], e.p[3], e.p[4], e.p[5]); break;
      case zorel::skin::PathEl::Close: path.closeSubpath(); break;
    }
  }
  return path;
}

void QtCanvas::Save() { p_.save(); }
void QtCanvas::Restore() { p_.restore(); }

void QtCanvas::Concat(const zorel::skin::Affine& m) {
  p_.setTransform(QTransform(m.m11, m.m12, m.m21, m.m22, m.dx, m.dy), true);
}

void QtCanvas::ClipRoundRect(float x, float y, float w, float h, float r) {
  QPainterPath path;
  path.addRoundedRect(QRectF(x, y, w, h), r, r);
  p_.setClipPath(path, Qt::IntersectClip);
}

void QtCanvas::ClipPath(const zorel::skin::PathData& d) { p_.setClipPath(ToPath(d), Qt::IntersectClip); }

void QtCanvas::FillRoundRect(float x, float y, float w, float h, float r, const sk::Fill& f) {
  QRectF rc(x, y, w, h);
  if (r <= 0) {
    p_.fillRect(rc, BrushOf(f));
    return;
  }
  p_.setPen(Qt::NoPen);
  p_.setBrush(BrushOf(f));
  p_.drawRoundedRect(rc, r, r);
}

void QtCanvas::StrokeRoundRect(float x, float y, float w, float h, float r, float width, sk::Color c) {
  QPen pen(ToQ(c), width);
  pen.setJoinStyle(Qt::MiterJoin);
  p_.setPen(pen);
  p_.setBrush(Qt::NoBrush);
  p_.drawRoundedRect(QRectF(x, y, w, h), r, r);
}

void QtCanvas::Line(float x0, float y0, float x1, float y1, float width, sk::Color c) {
  QPen pen(ToQ(c), width);
  pen.setCapStyle(Qt::FlatCap);
  p_.setPen(pen);
  p_.drawLine(QPointF(x0, y0), QPointF(x1, y1));
}

void QtCanvas::FillPath(const zorel::skin::PathData& d, const sk::Fill& f) {
  p_.fillPath(ToPath(d), BrushOf(f));
}

void QtCanvas::StrokePath(const zorel::skin::PathData& d, const zorel::skin::Stroke& s, const sk::Fill& f) {
  QPen pen(BrushOf(f), s.width);
  pen.setCapStyle(s.cap == "round" ? Qt::RoundCap : s.cap == "square" ? Qt::SquareCap : Qt::FlatCap);
  pen.setJoinStyle(s.join == "round" ? Qt::RoundJoin : s.join == "bevel" ? Qt::BevelJoin : Qt::MiterJoin);
  if ((s.on > 0 || s.off > 0) && s.width > 0) {
    // Qt measures dashes in pen widths.
    pen.setDashPattern({std::max(s.on / s.width, 0.0001f), std::max(s.off / s.width, 0.0001f)});
  }
  p_.strokePath(ToPath(d), pen);
}

void QtCanvas::DrawImage(const zorel::skin::Bitmap& b, float x, float y, float w, float h) {
  auto img = std::static_pointer_cast<const QImage>(b.native);
  if (!img || img->isNull()) return;
  p_.save();
  p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p_.drawImage(QRectF(x, y, w, h), *img);
  p_.restore();
}

void QtCanvas::Text(const std::string& text, const zorel::skin::TextStyle& st, float x, float y) {
  QFont font;
  QStringList families;
  for (const QString& f : QString::fromStdString(st.family).split(',')) {
    QString t = f.trimmed();
    if (t == "system-ui") t = "sans-serif";
    if (!t.isEmpty()) families << t;
  }
  font.setFamilies(families);
  font.setPixelSize(std::max(1, sk::Saturate<int>(std::round(st.size))));
  font.setItalic(st.italic);
  if (st.weight > 0) font.setWeight(QFont::Weight(std::clamp(st.weight, 1, 1000)));
  p_.setFont(font);
  p_.setPen(ToQ(st.color));
  QFontMetricsF fm(font);
  QString s = QString::fromStdString(text);
  QString shown = fm.elidedText(s, Qt::ElideRight, st.maxWidth);
  p_.drawText(QPointF(x, y + fm.ascent()), shown);
}

namespace {

// The dot's sprite, drawn once: its coverage fades from 35 % of its radius to the rim, a falloff
// that scales with the dot, so one large sprite scaled down draws every size. The other shapes
// end in an edge one device pixel soft whatever their size, which a scaled sprite would make
// sharper or blurrier with the box: they are drawn as shapes (StarRays, SoftShape) instead.
const QImage& DotSprite() {
  static QImage sprite;
  static std::once_flag once;
  std::call_once(once, [] {
    const int N = 64;
    const double r = N / 2.0;
    auto smooth = [](double a, double b, double x) {
      double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
      return t * t * (3 - 2 * t);
    };
    QImage img(N, N, QImage::Format_ARGB32_Premultiplied);
    for (int j = 0; j < N; j++) {
      auto* line = reinterpret_cast<QRgb*>(img.scanLine(j));
      for (int i = 0; i < N; i++) {
        double d = std::hypot(i + 0.5 - r, j + 0.5 - r);
        int a = int(std::lround(std::clamp(1 - smooth(0.35 * r, r, d), 0.0, 1.0) * 255));
        line[i] = qRgba(a, a, a, a);  // white, premultiplied
      }
    }
    sprite = img;
  });
  return sprite;
}

// The six rays of a star of box b (its radius r = b / 2) at angle (cos, sin), centred at the
// origin, for a painter that draws px logical units to a device pixel: three lines through the
// centre whose half width is 0.09 r but never under 0.6 px, with a soft edge of one pixel, that
// end at the circle of radius r. One path, so where the rays cross the star is not drawn twice.
QPainterPath StarRays(double b, double cs, double sn, double px, double& penWidth) {
  double r = b / 2;
  double w = std::max(0.09 * r, 0.6 * px);
  // An antialiased stroke is full up to half its width less half a pixel and gone half a
  // pixel past it: a pen of 2w + px is full to w and gone at w + px, as the coverage asks.
  penWidth = 2 * w + px;
  // The round cap reaches half the pen past the line's end; the ray fades out at r.
  double len = std::max(r - px / 2 - penWidth / 2, 0.01);
  QPainterPath path;
  for (int k = 0; k < 3; k++) {
    double a = k * M_PI / 3;
    double dx = cs * std::cos(a) - sn * std::sin(a), dy = sn * std::cos(a) + cs * std::sin(a);
    path.moveTo(-dx * len, -dy * len);
    path.lineTo(dx * len, dy * len);
  }
  return path;
}

// Draws a petal (shape 2) or a square (shape 3) of box b centred at the origin of a painter
// already turned to the particle's angle, px logical units to a device pixel. Both fade out over
// the last device pixel inside their outline: a petal is an ellipse of half axes r and 0.55 r
// (r = b / 2), full to 1 - px / r of its normalised radius; a square has the half side 0.7 r,
// full to 0.7 r - px. An antialiased fill covers each pixel by the shape's area in it, a ramp
// one pixel wide about its outline, so the outline is drawn where the fade is half way and
// widened by what the fade's far side adds: a soft band of width w about an outline c holds as
// much ink as a hard outline at sqrt(c² + 0.05 w²) (0.05 is the smoothstep's second moment),
// which is what keeps a petal or square of a few pixels as heavy as its coverage says.
void SoftShape(QPainter& p, int shape, double b, double px) {
  double r = b / 2;
  auto widened = [](double c, double w) { return std::sqrt(std::max(c, 0.0) * std::max(c, 0.0) + 0.05 * w * w); };
  if (shape == 2) {
    double k = widened(1 - px / (2 * r), px / r);
    p.drawEllipse(QPointF(0, 0), r * k, 0.55 * r * k);
  } else {
    double h = widened(0.7 * r - px / 2, px);
    p.drawRect(QRectF(-h, -h, 2 * h, 2 * h));
  }
}

}  // namespace

void QtCanvas::Particles(const std::vector<float>& sq, const std::vector<float>& inst, sk::Color c) {
  if (c.a == 0) return;
  // Tint the dot's white sprite with the colour once, then stamp it per dot.
  QImage dot = DotSprite().copy();
  {
    QPainter tp(&dot);
    tp.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tp.fillRect(dot.rect(), QColor(c.r, c.g, c.b));
  }
  p_.save();
  p_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  p_.setRenderHint(QPainter::Antialiasing, true);
  // One device pixel in the drawing's units (the layer may be baked at a scale of its own).
  double scale = std::sqrt(std::fabs(p_.deviceTransform().determinant()));
  double px = scale > 1e-6 ? 1 / scale : 1;
  QPen rays(QColor(c.r, c.g, c.b), 1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  double base = c.a / 255.0;
  for (size_t i = 0; i * 3 + 2 < sq.size() && i * 4 + 3 < inst.size(); i++) {
    float x = sq[i * 3], y = sq[i * 3 + 1], b = sq[i * 3 + 2];
    double a = base * inst[i * 4];
    int shape = int(std::lround(inst[i * 4 + 1]));
    if (a <= 0 || b <= 0) continue;
    p_.setOpacity(std::min(1.0, a));
    if (shape <= 0) {
      p_.drawImage(QRectF(x, y, b, b), dot);
    } else if (shape == 1) {
      double width = 1;
      QPainterPath star = StarRays(b, inst[i * 4 + 2], inst[i * 4 + 3], px, width);
      rays.setWidthF(width);
      p_.setPen(rays);
      p_.setBrush(Qt::NoBrush);
      p_.drawPath(star.translated(x + b / 2.0, y + b / 2.0));
    } else {
      float cx = x + b / 2, cy = y + b / 2;
      QTransform t = p_.transform();
      p_.translate(cx, cy);
      p_.rotate(std::atan2(inst[i * 4 + 3], inst[i * 4 + 2]) * 180 / M_PI);
      p_.setPen(Qt::NoPen);
      p_.setBrush(QColor(c.r, c.g, c.b));
      SoftShape(p_, std::min(shape, 3), b, px);
      p_.setTransform(t);
    }
  }
  p_.restore();
}

void InstallImageDecoder() {
  static std::once_flag once;
  std::call_once(once, [] {
    zorel::skin::SetImageDecoder([](std::string_view bytes, int w, int h) -> std::shared_ptr<const zorel::skin::Bitmap> {
      QByteArray data(bytes.data(), qsizetype(bytes.size()));
      QBuffer buf(&data);
      buf.open(QIODevice::ReadOnly);
      QImageReader reader(&buf);
      reader.setAutoTransform(false);
      QSize size = reader.size();
      if (size.isValid() && (size.width() != w || size.height() != h) && w > 0) return nullptr;
      if (w == 0) {  // an SVG without a size of its own
        if (!size.isValid() || size.width() > 4096 || size.height() > 4096) return nullptr;
      }
      auto img = std::make_shared<QImage>();
      if (!reader.read(img.get()) || img->isNull()) return nullptr;
      *img = img->convertToFormat(QImage::Format_ARGB32_Premultiplied);
      auto bm = std::make_shared<zorel::skin::Bitmap>();
      bm->w = img->width();
      bm->h = img->height();
      bm->native = img;
      return bm;
    });
  });
}

}  // namespace zorel::ui::skin
