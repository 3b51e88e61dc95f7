// The takeover ways as the other screens show them: one card per way that turns it on with a
// click, the names of the ways in use, and the line under a dashed rule that names the route
// groups the exit lock holds.
#pragma once

#include <QWidget>

#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::home {

// The way's busy key: "entry:" and the way id.
std::string wayKey(const std::string& id);
// The TUN card's note: the first-time authorization while the capable core must be installed.
std::string tunNote(const app::Snapshot& s);
// A card's note: its own while idle, else what taking over is doing.
std::string wayNote(const app::Snapshot& s, const std::string& id, bool busy, const std::string& note);
// The names of the ways in use (system proxy, TUN, gateway), none while traffic is not taken
// over. Users join them with " + ".
std::vector<std::string> entryNames(const app::Snapshot& s);

// The exit-lock line.
struct LockLine {
  bool shown = false;  // there is an exit lock
  std::string text, tip;
  bool error = false;
  bool operator==(const LockLine&) const = default;
};
LockLine lockLine(const app::Snapshot& s);

// One way card; a click turns that way on ("sys": the system proxy, any other: TUN).
QWidget* WayChoice(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& id, const std::string& title,
                   const std::string& note);
// The system proxy and TUN cards, in that order.
QWidget* EntryChoices(UI& ui, const theme::Pal& p, QWidget* parent);
// The exit-lock line; empty while there is no lock.
QWidget* LockWord(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui::home
