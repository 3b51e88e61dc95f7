// The developer tools section's and the change preview's logic without widgets: the names and
// words of each tool, why it is or isn't on the proxy, the result line of a test, the detail
// line's rule, which controls a row offers, the arming of actions that restart Colima, the
// undo-all link, and the rows of a diff. Plain functions, tested without a display.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "devtools/devtools.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::takeover {

// ---- the section's test results ----

// A tool's last test: the tool's state when the test started, and what it found.
struct ToolCheck {
  std::string state;
  devtools::Check check;
  bool operator==(const ToolCheck& o) const;
};

// Copies of a map with one key set / without it: the section's maps are replaced whole, never
// changed in place.
template <class V>
std::map<std::string, V> withKey(const std::map<std::string, V>& m, const std::string& key, V value) {
  std::map<std::string, V> next = m;
  next[key] = std::move(value);
  return next;
}
template <class V>
std::map<std::string, V> withoutKey(const std::map<std::string, V>& m, const std::string& key) {
  std::map<std::string, V> next = m;
  next.erase(key);
  return next;
}

// ---- names and words ----

// "Terminal", "Git HTTPS", …; an unknown id is its own name.
std::string toolName(std::string_view id);
// The sub-line of a tool id (empty for the terminal and unknown ids).
std::string toolSub(std::string_view id, const devtools::Endpoints& hosts = {});
// The sub-line of a tool: the terminal's shell by its start-up file, else toolSub of its id.
std::string toolSubOf(const devtools::Tool& t, const devtools::Endpoints& hosts = {});

struct Worded {
  std::string text;
  theme::Color color;
  bool operator==(const Worded&) const = default;
};
// "Via Zorel" (good), "Not via Zorel" (signal), "Another proxy", "Out of date" (warn), else
// "Unknown" (mute).
Worded toolStateWord(const theme::Pal& p, std::string_view state);
// Why the tool is or isn't on the proxy; port is the mixed port in use now.
std::string toolWhy(const devtools::Tool& t, int port);
// A test's result line.
std::string checkWord(const devtools::Check& c);
// The line under a row: nothing while a test runs; a stored result while the tool is still in
// the state it was tested in (good when it passed, else warn); else the why-text in mute.
Worded toolDetail(const theme::Pal& p, const devtools::Tool& t, int port, bool testing, const ToolCheck* stored);

// ---- the row's controls ----

enum class ToolPhase { None, Writing, Testing };
ToolPhase toolPhase(bool writing, bool testing);
// "Restarting Colima…" / "Writing…" / "Testing…"; empty with no phase.
std::string toolPhaseWord(ToolPhase ph, const devtools::Tool& t);

struct ToolCtl {
  std::string kind;    // "copy", "test", "proxy", "direct" or "note"
  std::string action;  // proxy and direct: apply, update, undo, direct
  std::string label;
  bool preview = false;
  bool primary = false;
  std::string tip;
  bool operator==(const ToolCtl&) const = default;
};
// The controls of a row with no phase, left to right. A note is the last and only when no
// action button is offered.
std::vector<ToolCtl> toolControls(const devtools::Tool& t);
// "Connect", "Update address", "Restore proxy" (proxy) and "Undo", "Make direct" (direct).
std::string toolActionLabel(std::string_view kind, std::string_view action);

// ---- arming (actions that restart Colima take a second press) ----

std::string armKey(const devtools::Tool& t, std::string_view action);
bool toolArmed(const devtools::Tool& t, std::string_view action, std::string_view armed);
std::string toolButtonLabel(const devtools::Tool& t, const ToolCtl& c, std::string_view armed);

enum class PressDo { Arm, Preview, Change };
struct ToolPress {
  PressDo what;
  std::string armed;  // the armed key after the press
};
ToolPress toolPress(const devtools::Tool& t, std::string_view action, bool preview, std::string_view armed);

// ---- the heading, the undo-all link and the footer ----

Worded toolsSummary(const theme::Pal& p, const std::vector<devtools::Tool>& tools);
// Tools with a setting Zorel wrote.
int zorelTools(const std::vector<devtools::Tool>& tools);
std::string undoAllLabel(const std::vector<devtools::Tool>& tools, bool allArmed);
struct UndoAllPress {
  bool allArmed;
  bool run;
};
UndoAllPress undoAllPress(const std::vector<devtools::Tool>& tools, bool allArmed);
// "Not installed: a · b" and the separator that follows it; empty when nothing is missing.
std::string absentLine(const std::vector<devtools::Tool>& tools);

// ---- the change preview ----

struct ToolPreview {
  devtools::Tool tool;
  devtools::Change change;
  std::string err;
};

struct PreviewView {
  std::string title;
  std::string note;  // the error or "nothing to change"; empty for a plan with files
  theme::Color noteColor;
  bool colima = false;  // the restart warning shows
  bool canWrite = false;
  std::string writeLabel;
};
PreviewView previewView(const theme::Pal& p, const ToolPreview& pv);

// One diff line as drawn: its text, text colour and row background.
struct DiffRow {
  std::string text;
  theme::Color color;
  theme::Color background;
  bool operator==(const DiffRow&) const = default;
};
DiffRow diffRow(const theme::Pal& p, const devtools::DiffLine& d);
// The colour's opacity times f, rounded to a whole step and kept within 0…255.
theme::Color alphaTimes(theme::Color c, double f);

}  // namespace zorel::ui::takeover
