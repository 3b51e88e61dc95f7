// The TUN card: the status line, the "Use TUN" switch and the four TUN options (stack, DNS
// mode, STUN blocking, strict route), drawn from the snapshot and the shown settings.
#pragma once

#include <QWidget>

#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

QWidget* TunCard(UI& ui, QWidget* parent, const theme::Pal& p);

}  // namespace zorel::ui::takeover
