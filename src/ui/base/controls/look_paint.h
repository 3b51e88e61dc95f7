#pragma once
// How a Box's look (shadow, fill, border) is painted, and the touch faces of the phone layout.

#include <QPainter>
#include <QRectF>

#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

// Without shadow, the look's shadow is left to a layer that draws it outside the frame.
void PaintLook(QPainter& p, const QRectF& frame, const Look& l, bool shadow = true);

// Touch faces of the phone layout: a control is a touch target this high, and the face it shows
// may be shorter, centred in it, so that the whole target takes a finger.
inline constexpr int kTouchTarget = 44;
// The face in an element's rectangle: the element's full width, faceH high, centred in its height.
QRectF TouchFaceRect(const QRectF& element, double faceH);
// Paints that face: a rounded rectangle, its radius at most half the face's height, filled with
// fill, and its border stroked inside it in borderW only when borderW is above 0 and the border
// colour is not clear.
void PaintTouchFace(QPainter& p, const QRectF& element, double faceH, double borderW, double radius, Color fill,
                    Color border);
// The same with a look's fill, border, border width and radius (read now).
void PaintTouchFace(QPainter& p, const QRectF& element, double faceH, const Look& l);

}  // namespace zorel::ui::controls
