// The exit map cell: dotted land, an arc from the user's place to each group's exit with
// marks and labels, moving comets, and its overlays (statistics, legend, route cards); the
// expanded cell drags and zooms.
#pragma once

#include <QWidget>

#include <string>

#include "ui/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::home {

// view: "normal", "compact" or "expanded"; the cell is W × H.
QWidget* MapCell(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& view, float W, float H);
// Makes the board show the map in its map cell (done at load; callable again).
void RegisterMap();
// Frames the motion layer asks for per second now (0: none); for tests and the bench.
int MapFrameRate(QWidget* cell);

}  // namespace zorel::ui::home
