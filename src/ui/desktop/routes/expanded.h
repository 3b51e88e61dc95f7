// The home board's expanded routes cell: the routes pane grown out of the board's routes cell,
// its list narrowing to its width, its rows sliding in and its detail fading in.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>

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
}  // namespace expanded

// The expanded cell at the cell's width; listFrom is read once and set back to 0.
QWidget* RoutesExpanded(UI& ui, const theme::Pal& p, float width, QWidget* parent);
// Closes the expanded cell (the detail then falls back to the first group).
void closeCell(UI& ui);

// The entry slide of the expanded cell's list: built while the list is coming in (the routes
// screen's listIn below 1), w fades in with it from offset px beside its place (negative: from
// the left). Built once the list is in, w is left as it is. Returns w.
QWidget* SlideIn(UI& ui, QWidget* w, double offset);
// Where w stands in its slide: its opacity and horizontal offset; none when it is not sliding.
std::optional<std::pair<double, double>> SlidePose(const QWidget* w);

// The pieces of the expanded cell that fly to and from their partners in the board's other
// views of the routes cell: the cell's heading, and a row's card (its rule), swatch, name, exit
// and delay. The board plugs in how it marks them; without it nothing flies.
enum class RoutesFly { Kicker, Card, Swatch, Name, Exit, Delay };
using RoutesFlyMark = std::function<void(QWidget* w, RoutesFly kind, const std::string& id)>;
RoutesFlyMark& routesFlyMark();
// Marks w as the piece kind of the group id (of the cell id for the heading); an empty id
// takes the mark off.
void FlyAs(QWidget* w, RoutesFly kind, const std::string& id);

}  // namespace zorel::ui
