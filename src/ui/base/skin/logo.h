// The logo mark as a widget at any height, on a coloured tile, and as a painter path.
#pragma once

#include <QColor>
#include <QPainterPath>
#include <QWidget>

#include "ui/base/theme/palette.h"

class QPainter;

namespace zorel::ui::skin {

// The mark's polyline, s = height / 188, placed at (x, y).
QPainterPath LogoPath(double height, double x = 0, double y = 0);
// Strokes the mark (round caps and joins, 24 · s wide).
void PaintLogo(QPainter& p, double height, double x, double y, QColor color);

// The mark as an element: height / 188 · 194 wide, never shrunk; accessible as "Zorel".
QWidget* LogoMark(QWidget* parent, int height, QColor color);
// The tile of the About section: the accent with the mark in white or near-black.
QWidget* LogoTile(QWidget* parent, const theme::Pal& pal, int size);
// The tile's two colours: the accent (ink when the accent is "ink") and the mark's colour.
std::pair<theme::Color, theme::Color> TileColors(const theme::Pal& pal);

}  // namespace zorel::ui::skin
