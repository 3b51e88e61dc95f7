// The takeover card's way line (the words "System proxy" and "TUN" with the current way's
// status) and its mode line (rule, global, direct).
#pragma once

#include <QWidget>

#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

QWidget* WayLineView(UI& ui, QWidget* parent, const theme::Pal& p, bool wrap = false);
QWidget* ModeLineView(UI& ui, QWidget* parent, const theme::Pal& p);

}  // namespace zorel::ui::takeover
