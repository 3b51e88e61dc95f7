// What a folded cell of the board says to a screen reader: its name, and a description of
// what it shows (the takeover state and the exit, each route group with its exit, the traffic
// figures, the busiest applications). Plain functions over the snapshot and the tick.
#pragma once

#include <string>

#include "app/snapshot.h"
#include "app/tick.h"
#include "settings/settings.h"

namespace zorel::ui::home {

// The cell's accessible name ("Current exit", "Exit map", "Routes", …).
std::string cellName(const std::string& id);
// What the folded cell shows, in one line (empty for a cell another screen lends).
std::string cellSays(const app::Snapshot& s, const settings::Settings& shown, const app::Tick& t, const std::string& id);

}  // namespace zorel::ui::home
