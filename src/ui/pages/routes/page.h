// The routes page (Ctrl+4): route groups in match order beside the shown group's detail.
#pragma once

#include "ui/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

QWidget* RoutesPage(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui
