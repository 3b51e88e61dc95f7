/*
 * Runs timed number animations behind a shared still flag, and makes soft shadows by blurring an
 * alpha mask. Animate is where an animation is started or skipped; AnimateIn sets the first value
 * and hands over to it on a later loop turn. PaintShadow asks ShadowImage for a picture, which
 * comes out of a process-wide cache or is drawn, blurred by BoxBlurAlpha and stored there. The
 * cache has no lock, so its callers need to be on one thread.
 */
#include "ui/base/kit/motion.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include "ui/base/kit/reactive.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace zorel::ui::kit {

namespace {
std::atomic<bool> gStill{false};
std::atomic<bool> gLess{false};

Signal<bool>& LessSignal() {
  static auto* less = new Signal<bool>(false);  // kept to the end: views may read it while closing
  return *less;
}
}  // namespace

void SetStill(bool on) { gStill = on; }
bool Still() { return gStill.load() || gLess.load(); }

void SetLessMotion(bool on) {
  // The atomic is written first, so whatever the signal wakes already sees the new value through
  // Still().
  gLess = on;
  LessSignal().Set(on);
}
bool LessMotion() { return LessSignal().Get(); }

QEasingCurve Bezier(double x1, double y1, double x2, double y2) {
  QEasingCurve c(QEasingCurve::BezierSpline);
  c.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return c;
}

QEasingCurve Smooth() { return Bezier(0.32, 0.86, 0.22, 1); }

QVariantAnimation* Animate(QObject* owner, double from, double to, int ms, const QEasingCurve& curve,
                           std::function<void(double)> onValue, Moves kind) {
  bool held = kind == Moves::Motion ? Still() : kind == Moves::WindowMotion ? gLess.load() : false;
  // In these cases onValue runs before Animate returns, so the caller must be ready for the
  // callback by then, and for a null result.
  if (held || ms <= 0 || from == to) {
    onValue(to);
    return nullptr;
  }
  auto* a = new QVariantAnimation(owner);
  a->setStartValue(from);
  a->setEndValue(to);
  a->setDuration(ms);
  a->setEasingCurve(curve);
  QObject::connect(a, &QVariantAnimation::valueChanged, a, [fn = std::move(onValue)](const QVariant& v) { fn(v.toDouble()); });
  // The animation deletes itself when it stops, so a caller that keeps the pointer needs a
  // QPointer, as RowGlide has.
  a->start(QAbstractAnimation::DeleteWhenStopped);
  return a;
}

void AnimateIn(QObject* owner, double from, double to, int ms, const QEasingCurve& curve,
               std::function<void(double)> onValue, int delayMs) {
  if (from == to) {
    onValue(from);
    return;
  }
  if (Still()) {
    onValue(to);
    return;
  }
  onValue(from);
  QPointer<QObject> o(owner);
  // Animate tests the flag again after the delay, so motion switched off meanwhile still ends at
  // `to`. A negative delay counts as 0.
  QTimer::singleShot(std::max(0, delayMs), owner, [o, from, to, ms, curve, fn = std::move(onValue)]() mutable {
    if (o) Animate(o, from, to, ms, curve, std::move(fn));
  });
}

namespace {

// Three box blurs approximate a Gaussian of the given radius.
void BoxBlurAlpha(std::vector<float>& a, int w, int h, int r) {
  if (r <= 0) return;
  std::vector<float> tmp(a.size());
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < h; ++y) {
      float sum = 0;
      int n = 2 * r + 1;
      // The window of 2r + 1 cells is summed once per row, then slid by adding one cell and
      // dropping one, so a larger r costs no more per pixel. With r = 1 the row 0 0 9 0 0 becomes
      // 0 3 3 3 0. Past either end the edge cell is repeated.
      for (int x = -r; x <= r; ++x) sum += a[y * w + std::clamp(x, 0, w - 1)];
      for (int x = 0; x < w; ++x) {
        tmp[y * w + x] = sum / n;
        sum += a[y * w + std::clamp(x + r + 1, 0, w - 1)] - a[y * w + std::clamp(x - r, 0, w - 1)];
      }
    }
    // The columns read tmp and write back into a, so the next pass blurs the result of this one.
    for (int x = 0; x < w; ++x) {
      float sum = 0;
      int n = 2 * r + 1;
      for (int y = -r; y <= r; ++y) sum += tmp[std::clamp(y, 0, h - 1) * w + x];
      for (int y = 0; y < h; ++y) {
        a[y * w + x] = sum / n;
        sum += tmp[std::clamp(y + r + 1, 0, h - 1) * w + x] - tmp[std::clamp(y - r, 0, h - 1) * w + x];
      }
    }
  }
}

QHash<QString, QImage>& Cache() {
  static QHash<QString, QImage> c;
  return c;
}

}  // namespace

void BlurAlpha(QImage& img, int r) {
  int w = img.width(), h = img.height();
  if (r <= 0 || w <= 0 || h <= 0) return;
  std::vector<float> a(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) a[y * w + x] = qAlpha(line[x]);
  }
  BoxBlurAlpha(a, w, h, r);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) line[x] = qRgba(0, 0, 0, static_cast<int>(std::lround(a[y * w + x])));
  }
}

QImage ShadowImage(QSizeF box, qreal radius, qreal blur, qreal spread, QColor color) {
  // Sizes are written with QString's default six significant digits, so boxes that differ only
  // beyond those share one image.
  QString key = QString("%1x%2/%3/%4/%5/%6")
                    .arg(box.width())
                    .arg(box.height())
                    .arg(radius)
                    .arg(blur)
                    .arg(spread)
                    .arg(color.rgba(), 0, 16);
  auto& cache = Cache();
  if (auto it = cache.find(key); it != cache.end()) return *it;
  // A negative spread shrinks the shape but not the margin. A 100 x 40 box with blur 12 and spread
  // 2 gets margin 14 and an image of 128 x 68.
  int margin = static_cast<int>(std::ceil(blur + std::max<qreal>(spread, 0)));
  int w = static_cast<int>(std::ceil(box.width())) + 2 * margin;
  int h = static_cast<int>(std::ceil(box.height())) + 2 * margin;
  if (w <= 0 || h <= 0) return {};
  QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
  mask.fill(Qt::transparent);
  {
    // The painter has a block of its own so that it has finished before the mask's pixels are
    // read.
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    QRectF r(margin - spread, margin - spread, box.width() + 2 * spread, box.height() + 2 * spread);
    p.drawRoundedRect(r, radius + spread, radius + spread);
  }
  std::vector<float> a(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<const QRgb*>(mask.constScanLine(y));
    for (int x = 0; x < w; ++x) a[y * w + x] = qAlpha(line[x]) / 255.0f;
  }
  // A CSS blur of b px is a Gaussian with sigma b / 2; three boxes of radius ~sigma match it.
  BoxBlurAlpha(a, w, h, static_cast<int>(std::round(blur / 2.0)));
  QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // The running float sums can drift slightly outside 0 … 1, hence the clamp before the
      // colour's own alpha is applied.
      float al = std::clamp(a[y * w + x], 0.0f, 1.0f) * color.alphaF();
      line[x] = qPremultiply(qRgba(color.red(), color.green(), color.blue(), static_cast<int>(std::lround(al * 255))));
    }
  }
  // Past 256 images the whole cache is dropped. Pictures already handed out live on, since QImage
  // counts references to its data.
  if (cache.size() > 256) cache.clear();
  cache.insert(key, out);
  return out;
}

void PaintShadow(QPainter& p, const QRectF& rect, qreal radius, qreal dx, qreal dy, qreal blur, qreal spread,
                 QColor color) {
  QImage img = ShadowImage(rect.size(), radius, blur, spread, color);
  if (img.isNull()) return;
  // Must match the margin in ShadowImage, or the shadow lands off its box. With dx 0, dy 4, blur
  // 12 and spread 2, a rect at (10, 20) has its image drawn at (-4, 10).
  int margin = static_cast<int>(std::ceil(blur + std::max<qreal>(spread, 0)));
  p.drawImage(QPointF(rect.x() + dx - margin, rect.y() + dy - margin), img);
}

int ShadowCacheSize() { return Cache().size(); }
void ClearShadowCache() { Cache().clear(); }

}  // namespace zorel::ui::kit
