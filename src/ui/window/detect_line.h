#pragma once

#include <QWidget>

#include "ui/base/theme/palette.h"

namespace zorel::ui {

class UI;

// The line that tells what the providers' add text will be added as: "Will add as", the kind
// and what it brings, or why the text can't be added. It follows the add text by itself; the
// first-run setup and the phone's add dock both show it.
QWidget* provDetectLine(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui
