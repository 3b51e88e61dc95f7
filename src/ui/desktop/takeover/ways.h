// The takeover card's way line (the words "System proxy" and "TUN" with the current way's
// status) and its mode line (rule, global, direct).
#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <string>

#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

QWidget* WayLineView(UI& ui, QWidget* parent, const theme::Pal& p);
// Adds a way line to l. On skins that pick with brackets the box round the first word reaches
// 8 px left of the line's place, into the parent's padding (which must have the room): added
// here, the words stand where they stand on other skins.
void AddWayLine(QBoxLayout* l, QWidget* line);
// The mode segments: keyed "mode-" and the mode id, 6 px of padding a side.
QWidget* ModeLineView(UI& ui, QWidget* parent, const theme::Pal& p);
inline constexpr int kModePad = 6;
std::string modeKey(const std::string& mode);

}  // namespace zorel::ui::takeover
