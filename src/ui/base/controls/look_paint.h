#pragma once
// Shared by the controls' own files: how a Box's look (shadow, fill, border) is painted.

#include <QPainter>
#include <QRectF>

#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

void PaintLook(QPainter& p, const QRectF& frame, const Look& l);

}  // namespace zorel::ui::controls
