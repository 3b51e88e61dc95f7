// Pieces of node cells and tables shared by the screens: the failed-delay text of a node (a
// failure tag on console skins) and the hairline rules under a table's head and its rows.
#pragma once

#include <QWidget>

#include <string>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::controls {

// The node's delay result: "—", "87 ms" or its failure word.
std::string fmtDelay(const app::NodeView& n);
// On console skins a tested node whose delay is 0 or less is shown as a failure tag.
bool timedOut(const theme::Pal& p, const app::NodeView& n);
// The failed delay of a node: a failure tag when timedOut, else the palette's word for its
// delay in bold signal colour.
QWidget* FailedDelay(QWidget* parent, const theme::Pal& p, double size, const app::NodeView& n);

// A 1 px rule along w's bottom edge: hair under a table's head, hair2 between rows. Returns
// the rule (it follows w's size and takes no input).
QWidget* TableHeadRule(QWidget* w, const theme::Pal& p);
QWidget* TableRowRule(QWidget* w, const theme::Pal& p);

}  // namespace zorel::ui::controls
