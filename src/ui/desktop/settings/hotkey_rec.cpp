/*
 * Turns Qt key events into stored shortcut text such as "Ctrl+Alt+Space", and stored text into a
 * label for a given system. While recording, HotkeyKey takes each key: it names it with KeyName,
 * composes it with HotkeyOf, and then cancels, clears, rejects or saves through SetOpt. The
 * recording flag, held modifiers and hint live in the State that StateOf(ui) returns.
 * StartHotkeyRec must come first, since HotkeyKey and EndHotkeyRec do nothing unless recOn is set.
 */
#include "ui/desktop/settings/hotkey_rec.h"

#include <map>
#include <vector>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/desktop/settings/model.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

namespace {

const std::map<int, std::string>& Names() {
  // Built once, on the first call, then shared by later lookups. A key left out of this map has no
  // name, so it cannot be recorded.
  static const std::map<int, std::string> names = [] {
    std::map<int, std::string> m;
    for (int k = Qt::Key_A; k <= Qt::Key_Z; ++k) m[k] = std::string(1, static_cast<char>('A' + (k - Qt::Key_A)));
    for (int k = Qt::Key_0; k <= Qt::Key_9; ++k) m[k] = std::string(1, static_cast<char>('0' + (k - Qt::Key_0)));
    for (int i = 0; i < 12; ++i) m[Qt::Key_F1 + i] = "F" + std::to_string(i + 1);
    m[Qt::Key_Space] = "Space";
    // Return and the keypad's Enter share one name, so the stored text does not tell them apart.
    m[Qt::Key_Return] = "Enter";
    m[Qt::Key_Enter] = "Enter";
    m[Qt::Key_Tab] = "Tab";
    m[Qt::Key_Backspace] = "Backspace";
    m[Qt::Key_Delete] = "Delete";
    m[Qt::Key_Insert] = "Insert";
    m[Qt::Key_Home] = "Home";
    m[Qt::Key_End] = "End";
    m[Qt::Key_PageUp] = "PageUp";
    m[Qt::Key_PageDown] = "PageDown";
    m[Qt::Key_Up] = "Up";
    m[Qt::Key_Down] = "Down";
    m[Qt::Key_Left] = "Left";
    m[Qt::Key_Right] = "Right";
    m[Qt::Key_Minus] = "-";
    m[Qt::Key_Equal] = "=";
    m[Qt::Key_Comma] = ",";
    m[Qt::Key_Period] = ".";
    m[Qt::Key_Slash] = "/";
    m[Qt::Key_Semicolon] = ";";
    m[Qt::Key_Apostrophe] = "'";
    m[Qt::Key_BracketLeft] = "[";
    m[Qt::Key_BracketRight] = "]";
    m[Qt::Key_Backslash] = "\\";
    m[Qt::Key_QuoteLeft] = "`";
    return m;
  }();
  return names;
}

std::string Lower(std::string s) {
  // Changes ASCII letters only, so the result does not depend on the locale.
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string KeyName(int key) {
  auto it = Names().find(key);
  return it == Names().end() ? "" : it->second;
}

Composed HotkeyOf(Qt::KeyboardModifiers mods, int key) {
  std::string name = KeyName(key);
  // Without a name the result is the default Composed: empty text and ok false.
  if (name.empty()) return {};
  std::string text;
  auto add = [&](const char* w) { text += std::string(w) + "+"; };
  // This fixed order makes the text canonical, so HotkeyKey can compare it with the saved shortcut
  // as a plain string.
  if (mods & Qt::ControlModifier) add("Ctrl");
  if (mods & Qt::AltModifier) add("Alt");
  if (mods & Qt::ShiftModifier) add("Shift");
  if (mods & Qt::MetaModifier) add("Super");
  text += name;
  // A digit must follow the F, so "F5" counts as a function key while the letter "F" does not.
  bool fkey = name.size() > 1 && name[0] == 'F' && name[1] >= '0' && name[1] <= '9';
  // Shift alone is not enough: Shift with A gives "Shift+A" with ok false, while Shift with F5 is
  // accepted.
  bool ok = fkey || (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
  return {text, ok};
}

std::string HotkeyMod(const std::string& part) {
  std::string p = Lower(part);
  if (p == "alt" || p == "option") return "alt";
  if (p == "ctrl" || p == "control") return "ctrl";
  if (p == "shift") return "shift";
  if (p == "super" || p == "cmd" || p == "command" || p == "win" || p == "meta") return "super";
  return "";
}

std::string HotkeyLabelOn(const std::string& sys, const std::string& text) {
  if (text.empty()) return "";
  std::vector<std::string> parts;
  std::string key;
  std::string body = text;
  // A trailing "++" means the key itself is plus, which splitting on '+' would lose: "Ctrl++"
  // gives key "+" and leaves "Ctrl" as the body.
  if (body.size() >= 2 && body.compare(body.size() - 2, 2, "++") == 0) {
    key = "+";
    body = body.substr(0, body.size() - 2);
  }
  std::string cur;
  for (char c : body) {
    if (c == '+') {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // The piece after the last '+' is the key, unless the key was plus; then it is one more
  // modifier.
  if (key.empty()) key = cur;
  else if (!cur.empty()) parts.push_back(cur);
  // Flags rather than a list: modifiers come out in a fixed order and once each, whatever the
  // stored order, and unknown words are dropped. "shift+control+A" becomes "Ctrl+Shift+A".
  bool has[4] = {false, false, false, false};
  for (const std::string& p : parts) {
    std::string m = HotkeyMod(p);
    if (m == "ctrl") has[0] = true;
    if (m == "alt") has[1] = true;
    if (m == "shift") has[2] = true;
    if (m == "super") has[3] = true;
  }
  if (sys == "darwin") {
    static const std::map<std::string, std::string> sym = {{"Up", "↑"},    {"Down", "↓"},  {"Left", "←"},
                                                           {"Right", "→"}, {"Tab", "⇥"},   {"Enter", "↩"},
                                                           {"Delete", "⌦"}, {"Backspace", "⌫"}};
    std::string out;
    const char* marks[4] = {"⌃", "⌥", "⇧", "⌘"};
    for (int i = 0; i < 4; ++i)
      if (has[i]) out += marks[i];
    auto it = sym.find(key);
    return out + (it == sym.end() ? key : it->second);
  }
  std::string words[4] = {"Ctrl", "Alt", "Shift", sys == "windows" ? "Win" : "Super"};
  std::string out;
  for (int i = 0; i < 4; ++i)
    if (has[i]) out += words[i] + "+";
  return out + key;
}

std::string ModsLabel(const std::string& sys, Qt::KeyboardModifiers mods) {
  if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier))) return "";
  std::string l = HotkeyLabelOn(sys, HotkeyOf(mods, Qt::Key_A).text);
  return l.substr(0, l.size() - 1);
}

std::string HotkeyHint() { return Sprintf(i18n::T("要带上 Ctrl、Alt 或 %s", "Hold Ctrl, Alt or %s with it"), "Super"); }

void StartHotkeyRec(UI& ui) {
  State& st = StateOf(ui);
  st.recHint.Set("");
  // A second start only clears the hint, so pauseHotkey is not called twice for one recording.
  if (st.recOn.Peek()) return;
  st.recOn.Set(true);
  if (ui.app && ui.app->pauseHotkey) ui.app->pauseHotkey();
}

void EndHotkeyRec(UI& ui) {
  State& st = StateOf(ui);
  // Resumes only what a start paused, so calling this when idle is harmless.
  if (!st.recOn.Peek()) return;
  st.recOn.Set(false);
  st.recHint.Set("");
  st.recMods.Set(0);
  if (ui.app && ui.app->resumeHotkey) ui.app->resumeHotkey();
}

bool HotkeyKey(UI& ui, int key, Qt::KeyboardModifiers mods, bool autoRepeat) {
  State& st = StateOf(ui);
  if (!st.recOn.Peek()) return false;
  Qt::KeyboardModifiers held = mods & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier);
  // Qt reports Tab pressed with Shift as a key of its own: it is Tab, with Shift held.
  if (key == Qt::Key_Backtab) {
    key = Qt::Key_Tab;
    held |= Qt::ShiftModifier;
  }
  // Escape cancels only with no modifier held. With one, it has no name and is swallowed below
  // while recording goes on.
  if (key == Qt::Key_Escape && !held) {
    EndHotkeyRec(ui);
    return true;
  }
  // Repeats of a held key are swallowed without touching the held modifiers or the hint.
  if (autoRepeat) return true;
  st.recMods.Set(static_cast<int>(held));
  std::string name = KeyName(key);
  // Keys without a name, such as a modifier pressed alone, only update recMods, and recording
  // continues.
  if (name.empty()) return true;
  // Alone, these keys clear the shortcut; with Ctrl, Alt or Super they are recorded like other
  // keys.
  if ((key == Qt::Key_Backspace || key == Qt::Key_Delete) && !held) {
    EndHotkeyRec(ui);
    if (!ui.shownSettings().ToggleShortcut.empty())
      SetOpt(ui, "hotkey", [](settings::Settings& s) { s.ToggleShortcut.clear(); });
    return true;
  }
  Composed c = HotkeyOf(held, key);
  // A refused combination shows the hint and keeps recording, so the user can try again.
  if (!c.ok) {
    st.recHint.Set(HotkeyHint());
    return true;
  }
  EndHotkeyRec(ui);
  // Pressing the current shortcut again ends recording without writing the setting.
  if (c.text == ui.shownSettings().ToggleShortcut) return true;
  std::string text = c.text;
  SetOpt(ui, "hotkey", [text](settings::Settings& s) { s.ToggleShortcut = text; });
  return true;
}

}  // namespace zorel::ui::setwin
