// The exit lock's padlock: one drawing for every place that marks a locked route group.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

// Paints the padlock into box (a square of any size): drawn in a 24-unit square, an outline
// 1.8 wide with round ends and joins, a body 14 by 10 with corners of 2 at (5, 11), and a
// shackle from (8, 11) up to 7, over a half circle of radius 4 and down to (16, 11).
void PaintPadlock(QPainter& g, const QRectF& box, const QColor& c);

// The padlock as a widget size wide and high, never shrunk, in the colour color gives (followed
// as it changes). Its tooltip and accessible label are the caller's.
QWidget* Padlock(QWidget* parent, int size, ColorFn color);

}  // namespace zorel::ui::controls
