// Where the settings window and "What's new" were and how large, kept across runs in
// "windows.json" in the data folder, one entry per window's state key ("settings",
// "changelog"). Within one run the last place is also kept in memory, so a window without a
// data folder (no controller) still reopens where it was. Also whether one of them is open.
#pragma once

#include <QRect>
#include <QSize>

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

class QWidget;

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

// The saved place under key in the file at path; none when the file or the entry is missing
// or malformed.
std::optional<QRect> ReadWindowPlace(const std::string& path, const std::string& key);
// Saves the place under key, keeping the other keys' entries; the file is written whole.
Status WriteWindowPlace(const std::string& path, const std::string& key, const QRect& place);
// The rectangle to restore: the saved one grown to the minimum size and shrunk to the screen
// that shows its top strip (where the title bar is); none when no screen shows it any more.
std::optional<QRect> FitWindowPlace(const QRect& saved, const std::vector<QRect>& screens, QSize minimum);

// Puts w where it was under key (this run's memory first, then the file), when that still
// fits a screen; and keeps its place whenever it hides or closes. Until it is hidden or
// destroyed, w counts as an open side window (a minimised one too).
void RememberWindowPlace(UI& ui, QWidget* w, const std::string& key);
// Whether a side window (the settings window, "What's new") is open; callable on any thread.
bool SideWindowOpen();

}  // namespace zorel::ui::setwin
