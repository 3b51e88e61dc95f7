// The panel under an open LAN device's row: its route, its connections, its MAC and its
// history. The devices tab and the narrow page's device list both show it.
#pragma once

#include "ui/base/theme/palette.h"
#include "ui/desktop/activity/filter.h"

class QWidget;

namespace zorel::ui {

class UI;

QWidget* actDevEvents(UI& ui, const theme::Pal& p, const activity::Device& d, QWidget* parent);

}  // namespace zorel::ui
