// The change preview dialog: before Zorel writes a proxy setting into a developer tool's files,
// the person sees each file's diff, the Colima warning where it applies, and writes or
// cancels. Planning runs off the GUI loop; the dialog opens when the plan is back.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "devtools/devtools.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

// Plans the action for the tool as its row showed it, in the background, and opens the dialog
// with the plan (or the planning error). A second press while the plan is under way does
// nothing.
void previewTool(UI& ui, const std::string& action, const devtools::Tool& t);
// Mounts the dialog for as long as owner lives: it shows over owner's window while the
// section state's open flag is set.
void ToolPreviewDialog(UI& ui, QWidget* owner, const theme::Pal& p);
// One file's diff: a framed box of coloured, selectable lines that scrolls sideways when a line
// is wider than the box and is as tall as its lines.
QWidget* DiffBox(QWidget* parent, const theme::Pal& p, const std::vector<devtools::DiffLine>& lines);

}  // namespace zorel::ui::takeover
