// The "Modes and takeover" cell in its compact size: the traffic entries in use and who the
// proxy is shared with, in the view the cell's size gives ("mini", "strip", "column", "wide").
#pragma once

#include <QWidget>

#include <string>

#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

// The compact view's name for a cell of the given size.
std::string compactViewFor(int width, int height);
QWidget* TakeoverCompact(UI& ui, QWidget* parent, const theme::Pal& p, const std::string& view);

}  // namespace zorel::ui::takeover
