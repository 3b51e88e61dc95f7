// Opening the "What's new" window from the main window's update line: the settings module,
// which owns that window, hands the opener to the window when it starts.
#pragma once

#include <functional>
#include <string>

namespace zorel::ui {

class UI;

// from: the version to read from (empty: every version); next: on the found update's notes.
using NotesOpener = std::function<void(UI& ui, const std::string& from, bool next)>;
void SetNotesOpener(NotesOpener open);
// Does nothing while no opener is set.
void OpenNotes(UI& ui, const std::string& from, bool next);

}  // namespace zorel::ui
