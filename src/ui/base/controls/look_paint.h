#pragma once
// Shared by the controls' own files: how a Box's look (shadow, fill, border) is painted.

#include <QPainter>
#include <QRectF>

#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

// Without shadow, the look's shadow is left to a layer that draws it outside the frame.
void PaintLook(QPainter& p, const QRectF& frame, const Look& l, bool shadow = true);

}  // namespace zorel::ui::controls
