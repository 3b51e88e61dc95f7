// Motion and soft shadows shared by every view.
#pragma once

#include <QColor>
#include <QEasingCurve>
#include <QImage>
#include <QRectF>

#include <functional>

class QObject;
class QPainter;
class QVariantAnimation;

namespace zorel::ui::kit {

// The still flag: every animation jumps to its end and looping timers stop. It is on while the
// skin's still setting is (SetStill, copied from the settings whenever a window applies its
// look) or the desktop asks for reduced motion (SetLessMotion, from the desktop's settings).
void SetStill(bool on);
bool Still();
// The desktop's reduced-motion preference (GUI thread). LessMotion is a tracked read: a view
// keyed on it is built again when the desktop's setting changes, so its running loops stop or
// start with it.
void SetLessMotion(bool on);
bool LessMotion();

// cubic-bezier(x1, y1, x2, y2) as a Qt easing curve.
QEasingCurve Bezier(double x1, double y1, double x2, double y2);
// The shared animation: 520 ms, cubic-bezier(0.32, 0.86, 0.22, 1).
constexpr int kSmoothMs = 520;
QEasingCurve Smooth();

// Animates a number from `from` to `to` over ms, calling onValue on every frame; owned by
// owner. Under the still flag onValue(to) runs at once and no animation is made (null).
QVariantAnimation* Animate(QObject* owner, double from, double to, int ms, const QEasingCurve& curve,
                           std::function<void(double)> onValue);

// An entry animation: onValue(from) now, and when `to` differs, a step posted to the owner's
// loop (after delayMs) that animates from `from` to `to` with Animate. A view calls it while it
// is built, so the motion starts once the view stands; equal values post nothing, and under
// the still flag onValue(to) runs at once instead. Nothing runs once the owner is gone.
void AnimateIn(QObject* owner, double from, double to, int ms, const QEasingCurve& curve,
               std::function<void(double)> onValue, int delayMs = 0);

// A blurred rounded-rectangle shadow for a box of the given size, cached by size, radius,
// blur, spread and colour. The image is larger than the box by blur + spread on every side.
QImage ShadowImage(QSizeF box, qreal radius, qreal blur, qreal spread, QColor color);
// Paints the shadow of rect offset by (dx, dy).
void PaintShadow(QPainter& p, const QRectF& rect, qreal radius, qreal dx, qreal dy, qreal blur, qreal spread,
                 QColor color);
// Cached shadow images (for tests and the memory trim).
int ShadowCacheSize();
void ClearShadowCache();

}  // namespace zorel::ui::kit
