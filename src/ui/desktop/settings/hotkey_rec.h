// The global shortcut's recorder: key names, the stored form of a pressed combination, the
// label of a stored one, and the recorder's key handling. The row is in the General section.
#pragma once

#include <Qt>

#include <string>

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

// The name of a key ("A", "F5", "Space", "PageUp", ","…), empty for keys without one (Escape).
std::string KeyName(int key);

struct Composed {
  std::string text;
  bool ok = false;
};
// The stored form of modifiers and a key ("Ctrl+Alt+Space"): acceptable with Ctrl, Alt or
// Super held, or for a function key alone.
Composed HotkeyOf(Qt::KeyboardModifiers mods, int key);
// "ctrl", "alt", "shift", "super" for the words a stored text may use; empty otherwise.
std::string HotkeyMod(const std::string& part);
// What the recorder shows for a stored text on a system ("darwin", "windows", other).
std::string HotkeyLabelOn(const std::string& sys, const std::string& text);
// The held modifiers alone ("Ctrl+Shift+"), empty for none.
std::string ModsLabel(const std::string& sys, Qt::KeyboardModifiers mods);
std::string HotkeyHint();

// Recording: start (pauses the global shortcut), end (resumes it), and a key while recording.
void StartHotkeyRec(UI& ui);
void EndHotkeyRec(UI& ui);
// Whether the key was taken by the recorder (every key is while it records).
bool HotkeyKey(UI& ui, int key, Qt::KeyboardModifiers mods, bool autoRepeat);

}  // namespace zorel::ui::setwin
