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

// The still flag: every animation (a Motion, below) jumps to its end and looping timers stop. It is on while the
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

// What an animation is, for the still flag. A Motion (most of them) jumps to its end under the
// flag. A WindowMotion, a move of the window's own chrome that no skin draws, jumps only when
// the desktop asks for reduced motion: the skin's still setting stops the skin's decorations.
// A NonMotion, a change of colour or opacity where nothing moves, always plays.
enum class Moves { Motion, WindowMotion, NonMotion };

// Animates a number from `from` to `to` over ms, calling onValue on every frame; owned by
// owner. Where the still flag holds it back (see Moves) onValue(to) runs at once and no
// animation is made (null).
QVariantAnimation* Animate(QObject* owner, double from, double to, int ms, const QEasingCurve& curve,
                           std::function<void(double)> onValue, Moves kind = Moves::Motion);

// An entry animation: onValue(from) now, and when `to` differs, a step posted to the owner's
// loop (after delayMs) that animates from `from` to `to` with Animate. A view calls it while it
// is built, so the motion starts once the view stands; equal values post nothing, and under
// the still flag onValue(to) runs at once instead. Nothing runs once the owner is gone.
void AnimateIn(QObject* owner, double from, double to, int ms, const QEasingCurve& curve,
               std::function<void(double)> onValue, int delayMs = 0);

// A blurred rounded-rectangle shadow for a box of the given size, cached by size, radius,
// blur, spread and colour. The image is larger than the box by blur + spread on every side.
QImage ShadowImage(QSizeF box, qreal radius, qreal blur, qreal spread, QColor color);
// Blurs an image's alpha channel by three box blurs of radius r (about a Gaussian) and leaves
// the colour black: the mask of a glow or a shadow.
void BlurAlpha(QImage& img, int r);
// Paints the shadow of rect offset by (dx, dy).
void PaintShadow(QPainter& p, const QRectF& rect, qreal radius, qreal dx, qreal dy, qreal blur, qreal spread,
                 QColor color);
// Cached shadow images (for tests and the memory trim).
int ShadowCacheSize();
void ClearShadowCache();

}  // namespace zorel::ui::kit
