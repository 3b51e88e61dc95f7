// How the skin dresses the shared controls beyond their colours: its pick mark over a chosen
// item (corner brackets on bracket skins) and its adornments over controls (the christmas
// skin's snow on pills, the tab track and the state pill; its ribbon on primary buttons).
#pragma once

#include <QWidget>

#include <functional>
#include <string>

#include "ui/base/theme/palette.h"

namespace zorel::ui::controls {

// Paints the skin's pick mark over w while selected() holds, repainting as it changes. Only
// bracket skins have one: elsewhere nothing is added and null is returned.
QWidget* Picked(QWidget* w, const theme::Pal& p, std::function<bool()> selected);

// The skin's adornment for target ("round-button", "primary-button", "tab-track",
// "status-pill") over control, with the control's corner radius. Null when the skin has none.
QWidget* Adorned(QWidget* control, const theme::Pal& p, const std::string& target, float radius);

}  // namespace zorel::ui::controls
