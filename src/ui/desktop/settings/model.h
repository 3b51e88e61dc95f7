// The settings window's logic without widgets: the sections and their order, the sidebar's
// groups, search words and matching, the highlight a jump leaves, and the window's own state
// (section, search, toasts, busy keys). Everything here runs on the GUI loop.
#pragma once

#include <QRect>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "ui/base/kit/reactive.h"

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

struct Section {
  std::string id, zh, en;
  std::string name() const;  // in the current language
};

struct Group {
  std::string zh, en;  // both empty for the untitled last group
  std::vector<std::string> ids;
};

// Every section, in the sidebar's order (general, look, tun, inbound, dns, nearby, devnet,
// backup, core, sniffer, geo, controller, mcp, about).
const std::vector<Section>& Sections();
// Puts a section at the head of the table unless the head already has its id (the TV
// program's phone section). GUI loop, before the views that list the sections are built.
void PutFirst(const Section& s);
const std::vector<Group>& Groups();
const Section* SectionByID(const std::string& id);
// The group's sections that the table holds, in the group's order.
std::vector<const Section*> GroupSections(const Group& g);
// The word for a core state ("running", "starting", "stopped", "error"); empty for others.
std::string CoreStateWord(const std::string& state);

// The query in lower case split at white space, empty parts dropped.
std::vector<std::string> SearchWords(const std::string& text);
// The words joined by single blanks: empty means no search.
std::string SearchKey(const std::string& query);
// A row matches when every word is in its section's name or its texts (title, description).
bool RowMatches(const std::vector<std::string>& words, const std::string& secName,
                const std::vector<std::string>& texts);

// The text a search looks in for a row: its section's name and its texts, lower case.
std::string SearchText(const std::string& secName, const std::vector<std::string>& texts);
// Whether every word is in the search text.
bool HasWords(const std::vector<std::string>& words, const std::string& text);

// One searchable row, prepared when a search starts so that a keystroke only compares texts.
struct SearchEntry {
  std::string sec;  // the section's id
  size_t row = 0;   // the row's place among its section's rows
  std::string secName, title;
  std::string text;  // SearchText of the name, the title and a fixed description
  std::function<std::string()> live;  // a description that follows state (null: the fixed one)
  std::function<bool()> show;         // the row's condition (null: always)
  bool sub = false;  // a sub-option: listed whatever its condition says
};
// The rows of one section that a search lists, by their place in the section.
struct SearchHit {
  std::string sec;
  std::vector<size_t> rows;
};
// The rows that hold every word, grouped by section in the index's order; a row whose
// condition does not hold now is left out, unless it is a sub-option (hidden on its page
// while the row above is off, but found by a search). Conditions are read tracked, so a caller
// in an effect runs again when one of them changes; a live description is read as it is now,
// untracked, so its change alone does not list or drop a row.
std::vector<SearchHit> FindRows(const std::vector<SearchEntry>& index, const std::vector<std::string>& words);

// A highlight a jump leaves for the next build of a section.
struct Light {
  std::string sec;
  std::vector<std::string> words;
  std::string title;  // empty: every row with a search word
  std::chrono::steady_clock::time_point at;
  bool scroll = true;
};
// Whether the row with texts [title, description] is lit; secName is the section's name.
bool Lights(const Light& l, const std::string& secName, const std::vector<std::string>& texts);
// How long after a jump a section's build still flashes.
inline constexpr auto kLightFresh = std::chrono::seconds(2);

// The settings window's state, one per UI; it outlives the window, so reopening shows the
// same section and search, and toasts queued while it was closed.
struct State {
  kit::Signal<std::string> section{std::string("general")};
  kit::Signal<std::string> query;
  // The section the narrow settings window shows (empty: its list of sections).
  kit::Signal<std::string> winSec;
  kit::Signal<std::vector<std::string>> toasts;
  kit::Signal<std::set<std::string>> busy;
  kit::Signal<int> outside{0};
  std::optional<Light> lit;
  std::map<std::string, int> scrolls;
  int opened = 0;  // openings asked without a controller
  // Text edits not committed yet, by row key (run when the window closes), and whether the
  // window is closing now.
  std::map<std::string, std::function<void()>> keep;
  bool closing = false;
  // What is typed in a field whose pane is built again (a new look, the other form): the new
  // field takes the text over, with its caret and the focus. What no new field claims by the
  // next turn of the event loop is committed as typed.
  struct Carried {
    std::string text;
    int cursor = 0;
    bool focus = false;
  };
  std::map<std::string, Carried> carried;
  // How to read the field an uncommitted edit is typed in, by row key (nothing once it is gone).
  std::map<std::string, std::function<std::optional<Carried>()>> reading;
  // The last text typed in each such field, for committing it once the field has gone.
  std::map<std::string, std::string> typed;
  // Field texts of the sections whose buttons read them (backup, WebDAV): kept while the
  // window is open, dropped when it closes; fieldsVer is bumped when the section sets them.
  std::map<std::string, std::string> fields;
  kit::Signal<int> fieldsVer{0};
  bool webdavFilled = false;
  // The file dialog (tests put their own): the path picked, empty when cancelled.
  std::function<std::string(bool save)> pickFile;
  // The global shortcut's recorder: recording, its hint, the modifiers held now.
  kit::Signal<bool> recOn{false};
  kit::Signal<std::string> recHint;
  kit::Signal<int> recMods{0};
  // An open-at-login flip made while the desktop is still asked for the one before: asked next.
  std::optional<bool> loginNext;

  // The current section: the one with the id, or the first when none has it.
  const Section& current();
  bool searching();
  // Takes the highlight (always clearing it): returned when meant for id and fresh.
  std::optional<Light> lighting(const std::string& id, std::chrono::steady_clock::time_point now);
  // Ends the search and leaves a highlight for the section.
  void jump(const std::string& id, const std::string& title, std::chrono::steady_clock::time_point now);
  // A section chosen in the sidebar: during a search a jump, else a plain choice.
  void choose(const std::string& id, std::chrono::steady_clock::time_point now);
  void toast(const std::string& text);
  void setBusy(const std::string& key, bool on);
};

// A list as typed, tidied: items trimmed, empty ones dropped, "key = value" written as
// "key=value" when both sides hold text.
std::vector<std::string> TidyList(const std::vector<std::string>& items);

// The line under the IPv6 row: what the mode does on this network now. mode is the ipv6
// setting (a word other than "off" and "on" counts as automatic); usable, iface and reason are
// the snapshot's IPv6 state.
std::string IPv6Note(const std::string& mode, bool usable, const std::string& iface, const std::string& reason);

// The state of a UI (made on first use; lives as long as the process keeps the UI).
State& StateOf(UI& ui);

// The one write path: applies change to the shown settings at once and saves it through the
// controller in order; a refusal's text becomes a toast of the settings window.
void SetOpt(UI& ui, const std::string& key, std::function<void(settings::Settings&)> change,
            std::function<void()> then = nullptr);

}  // namespace zorel::ui::setwin
