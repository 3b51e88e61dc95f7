// The takeover card's "Developer setup" fold control: a summary of what needs attention (or
// what is shared) while folded, the word and a chevron; a click folds or unfolds the rows.
#pragma once

#include <QWidget>

#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

QWidget* DevFoldRow(UI& ui, QWidget* parent, const theme::Pal& p);
// The card's head: its title, then the fold control taking the rest of the row (the summary
// in it gives way, cut short, where the row is narrow).
QWidget* DevFoldHead(UI& ui, QWidget* parent, const theme::Pal& p, QWidget* title);

}  // namespace zorel::ui::takeover
