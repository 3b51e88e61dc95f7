// The hero cell's faces on the home board: normal, compact (mini, strip, column, wide) and
// expanded, with their shared pieces (state line, takeover switch, group menu, exit text,
// stability bars, mode cards). The board lends the cell's frame to them by name.
#pragma once

#include <QWidget>

#include <string>

#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

class QPainterPath;

namespace zorel::ui::home {

QWidget* HeroNormal(UI& ui, const theme::Pal& p, QWidget* parent, float W, float H);
QWidget* HeroCompact(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& size);
QWidget* HeroExpanded(UI& ui, const theme::Pal& p, QWidget* parent, float W);
// The phone's form of the expanded cell: one scroll view, with the hero bar fading in over it
// as the head scrolls away.
QWidget* HeroExpandedPhone(UI& ui, const theme::Pal& p, QWidget* parent, float W);
// The mode cards (one change at a time: a click while one runs waits for it, newest wins).
QWidget* ModeCardsView(UI& ui, const theme::Pal& p, QWidget* parent, bool phone);
// A mode's icon ("rule", "global" or "direct"), size × size in colour c; a shared element of
// the board, hidden from assistive technology. The path is on a 24-unit square.
QWidget* ModeIcon(QWidget* parent, const std::string& mode, double size, theme::Color c);
QPainterPath modeIconPath(const std::string& mode);
// The stability bars of a delay history, bw wide each, h high.
QWidget* StabilityBars(QWidget* parent, const theme::Pal& p, const std::vector<int64_t>& hist, int bw, int h);
// Sends a group's traffic direct (or back to its nodes) and closes its connections.
void setExitDirectOf(UI& ui, const std::string& id, bool on);

// Makes the board show these faces in its hero cell (done at load; callable again).
void RegisterHero();

}  // namespace zorel::ui::home
