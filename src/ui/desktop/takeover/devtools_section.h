// The developer tools section of the takeover panel: which tools send their traffic through
// Zorel and why, with each tool's actions (connect, update, restore or undo, make direct,
// test, copy the terminal's proxy command), re-detection, the undo of everything Zorel wrote,
// the tools that are not installed and the terminal command that undoes everything.
//
// Every control keeps its own in-flight mark from the press until its call is back, so a
// quick second press starts nothing; planning a previewed change runs off the GUI loop.
#pragma once

#include <QWidget>

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "devtools/devtools.h"
#include "ui/base/kit/reactive.h"
#include "ui/desktop/takeover/devtools_model.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::takeover {

// The section's window-side state, one per window root, kept as long as the root: the list's
// unfolding (shared with the takeover card, whose side row unfolds it), the armed buttons, the
// last refresh, the preview dialog and the test results.
struct ToolsUI {
  kit::Signal<bool>* list = nullptr;
  // The tool id followed by the action of the one button armed for a Colima restart.
  kit::Signal<std::string> armed;
  kit::Signal<bool> allArmed{false};
  std::chrono::steady_clock::time_point at{};
  kit::Signal<bool> open{false};
  kit::Signal<std::shared_ptr<const ToolPreview>> preview;
  // The button whose change is being planned (tool id followed by the action), "" for none.
  kit::Signal<std::string> planning;
  kit::Signal<std::map<std::string, bool>> running;
  kit::Signal<std::map<std::string, ToolCheck>> done;
  // Sections mounted now: a plan that comes back while none is shown opens no dialog.
  int mounts = 0;
};

ToolsUI& toolsOf(UI& ui);
// Unfolds the tool list.
void showTools(UI& ui);
// Forgets the test results and detects the tools again in the background.
void redetectTools(UI& ui);
// Tests a tool in the background (a second test of a tool under test does nothing).
void testToolNow(UI& ui, const devtools::Tool& t);
// The stored result of a tool's test and whether one runs.
struct ToolCheckGet {
  ToolCheck check;
  bool running = false;
  bool found = false;
};
ToolCheckGet toolCheckOf(UI& ui, const std::string& id);
// A press of an action button: arms it, plans the change for the preview, or changes.
void pressToolAction(UI& ui, const devtools::Tool& t, const std::string& action, bool preview);
// A press of the undo-all link.
void pressUndoAll(UI& ui);
// The mixed port the shown snapshot's settings use.
int shownMixedPort(const app::Snapshot& s);

// The whole section (mounted by the expanded takeover card; its preview dialog with it).
QWidget* ToolsSection(UI& ui, QWidget* parent, const theme::Pal& p);

}  // namespace zorel::ui::takeover
