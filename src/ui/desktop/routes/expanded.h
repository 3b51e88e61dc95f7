// The home board's expanded routes cell: the routes pane grown out of the board's routes cell,
// its list narrowing to its width, its rows sliding in and its detail fading in.
#pragma once

#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

namespace expanded {
// The three animated values of a pane built on the home cell, from the routes cell's width
// when it was expanded (0: none). A value whose start is its end does not move.
struct Motion {
  double listFrom = 226, listIn = 1, fade = 1;
  bool operator==(const Motion&) const = default;
};
Motion motionFrom(float listFrom);
// The detail column's opacity for the fade's value.
double detailOpacity(double fade);
// The entry slide's curve: 1 − (1 − t)³.
double easeOut(double t);
}  // namespace expanded

// The expanded cell at the cell's width; listFrom is read once and set back to 0.
QWidget* RoutesExpanded(UI& ui, const theme::Pal& p, float width, QWidget* parent);
// Closes the expanded cell (the detail then falls back to the first group).
void closeCell(UI& ui);

}  // namespace zorel::ui
