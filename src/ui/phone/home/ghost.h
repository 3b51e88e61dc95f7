// A picture of a view that is going away, left in its place to fade (and slide) out while the
// view that replaces it comes in. Nothing is left under the still flag.
#pragma once

#include <QEasingCurve>

class QWidget;

namespace zorel::ui::home {
class Flights;
}

namespace zorel::ui::phonehome {

// Leaves a picture of w over host (w's place there) that fades to opacity 0 while moving by
// (dx, dy), over ms after delay ms, then goes. Does nothing under the still flag, for a hidden
// or empty w, or without a host.
void Ghost(QWidget* w, QWidget* host, int ms, const QEasingCurve& curve, double dx = 0, double dy = 0, int delay = 0);

// The board's flight layer over w: the "home-flights" layer beside the nearest of w's ancestors
// that has one (the phone board's, or the desktop board's while it shows the phone faces); null
// without one.
home::Flights* FlightsOver(QWidget* w);

// Before view goes: hands its shared elements to the flight layer over it (when there is one)
// and hides them in place, keeping their room, so that a picture of the leaving view taken next
// does not show them twice. Returns the layer.
home::Flights* FlyOut(QWidget* view);

}  // namespace zorel::ui::phonehome
