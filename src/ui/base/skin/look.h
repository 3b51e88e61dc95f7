// How a skin dresses ordinary controls: its glow on big type and accent controls, the bracket
// pick mark, and a Qt palette from the window palette.
#pragma once

#include <QColor>
#include <QPalette>

#include "ui/base/theme/palette.h"

class QPainter;

namespace zorel::ui::skin {

// The corner brackets of a box: eight filled bars of arm a and thickness t.
void CornerBrackets(QPainter& p, double x, double y, double w, double h, double a, double t, QColor c);
// The bracket mark: a dashed outline at 55 % alpha, corner brackets (arms min(w, h) / 3, at most
// 8) and, with ticks, four small marks outside the middle of each side.
void BracketBox(QPainter& p, bool ticks, double x, double y, double w, double h, QColor c);
// Paints the pick mark of a chosen item when the skin's pick is "bracket" (in accentLine).
void PaintPicked(QPainter& p, const theme::Pal& pal, const QRectF& box, bool chosen);

// Whether display text drawn in colour keeps the skin's glow: only ink or text with a
// contrast of at least 4.5 on paper does.
bool DisplayGlows(const theme::Pal& pal, theme::Color text);
// The accent glow of a lit control (blur 14, accent at half alpha), or transparent on skins
// without glow and on console skins.
QColor LitGlow(const theme::Pal& pal);

// A Qt palette for the window from a skin palette.
QPalette ThemeOf(const theme::Pal& pal);
// Makes the skin palette the application's and the tooltips' palette, so that menus, tooltips
// and the platform's dialogs (each a window of its own) wear the skin too. Does nothing when
// they already do.
void ApplyTheme(const theme::Pal& pal);

}  // namespace zorel::ui::skin
