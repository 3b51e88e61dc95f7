// The settings window: a top-level window of its own with the sidebar (search, sections,
// core state) and the body of the chosen section or of the search results. Its rows write
// through the one settings path (SetOpt); refusals come back as the window's toasts.
#pragma once

#include <QBoxLayout>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/desktop/settings/model.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui {
class UI;
}

namespace zorel::ui::setwin {

// Where the settings and changelog windows put their own close button: a hidden title bar's
// window buttons have their 14 px mark at 18, 18, and the 32 px button is centred on that mark.
inline const QPoint kWindowButtonAt{18 + 7 - 16, 18 + 7 - 16};

// One row of a section. A heading or note has no control and is left out of searches; a
// block is only its control, across the body, also left out of searches.
struct Row {
  enum Kind { Option, Heading, Note, Block } kind = Option;
  std::string title, desc;
  // The control on the right (or null); built while the row is built.
  std::function<QWidget*(QWidget* parent, const theme::Pal& p)> control;
  bool sub = false;  // indented under the row before it
  bool wide = false;  // the control lies under the texts, across the row
  // Shown while it holds (tracked; null: always). A search lists the row only when it holds.
  std::function<bool()> show;
  // A description (or a note's text) that follows what it reads, in place of desc.
  std::function<std::string()> live;
  std::string text() const { return live ? live() : desc; }

  // What the narrow layout needs to draw the control in its touch form (unset: the control
  // as built): a choice among labels, shown as a row that opens a pick list, or a switch.
  struct Pick {
    std::vector<std::string> labels;
    std::function<int()> index;        // the current choice's place, -1 for none (tracked)
    std::function<void(int)> choose;   // writes the choice at that place
  };
  std::shared_ptr<const Pick> pick;
  struct Flip {
    std::function<bool()> on;    // tracked
    std::function<void(bool)> set;
    std::function<bool()> off;   // disabled while it holds (null: never)
  };
  std::shared_ptr<const Flip> flip;
  // A text, number or list field, for a layout that shows the value on a button and edits it
  // in a panel of its own (unset: the control as built). The field commits as in the row: a
  // change typed but not kept yet waits in the window state's keep under key.
  struct Edit {
    std::function<std::string()> value;  // the value as shown, a list's items joined by ", " (tracked)
    std::function<QWidget*(QWidget* parent, const theme::Pal& p)> field;  // the real field
    bool secret = false;  // shown masked, edited in a password field
    bool list = false;    // a list of items
  };
  std::shared_ptr<const Edit> edit;
  // A button that starts work in the background under the row's key (unset: none).
  struct Act {
    std::string label;
    std::function<bool()> busy;  // the work runs now (tracked)
    std::function<void()> run;   // starts it, unless it runs already
    std::function<bool()> shown;  // the button shows while it holds (tracked; null: always)
    // A button that asks to be pressed a second time before it runs (a reset).
    bool danger = false;
  };
  std::shared_ptr<const Act> act;
  // Further buttons of the row, after act, in order.
  std::vector<std::shared_ptr<const Act>> more;
  std::string key;  // the option's key, where the row's builder has one (empty: none)
};

// The rows of a section, read from the shown settings and the snapshot; empty for a section
// this window does not build yet.
std::vector<Row> SectionRows(UI& ui, const std::string& id);
// The sections that have rows, in the table's order.
bool SectionBuilt(const std::string& id);

// Whether the settings window shows its narrow form at a content width: above 0 and below
// 600 px, when the narrow layout has lent its form (the part "phone:settingsWindow").
bool NarrowForm(int width);
// Opens the settings window, or brings the open one to the front.
void OpenSettings(UI& ui);
// The open settings window (null when closed).
QWidget* SettingsWindow(UI& ui);
// The pane: sidebar and body side by side (the window's content). ahead: the sections not
// shown are built in idle turns of the loop, one a turn, so that choosing one later only shows
// it (the window does this; a section whose building starts outside work is left for its visit).
QWidget* SettingsPane(UI& ui, const theme::Pal& p, QWidget* parent, bool ahead = false, bool page = false);
// The settings as a page of the main window (its "settings" page): the pane in its page form,
// without the window's drag strip and close button, with the settings toasts.
QWidget* SettingsPage(UI& ui, const theme::Pal& p, QWidget* parent);
// The window's toasts (the settings toast list shown for 4 s each) as an overlay to lay over
// a view; it takes no input.
QWidget* SettingsToasts(UI& ui, const theme::Pal& p, QWidget* parent);
// Whether a settings view that shows the settings toasts is on screen now (the window, the
// page of the main window, the narrow form).
bool SettingsToastsShown(UI& ui);
// A toast for an answer that comes after its click: among the settings toasts while a settings
// view shows them, else at once in the main window (a settings window closed before the answer
// came would show it only when opened again, long after).
void ToastWhereSeen(UI& ui, const std::string& text);
// The flash of a row a search jump lands on (1.9 s, or held still while motion is off); a row
// with a fill of its own (rest) takes the accent over that fill.
void FlashRow(controls::Box* row, const theme::Pal& p, theme::Color rest = theme::kClear);
// The flash's level (0..1) at ms after it starts.
double FlashLevel(double ms);
// A section's heading among the search results: its icon and name on a button keyed key, at
// its natural width, 16 below what comes before; a click jumps to the section, then runs opened.
QWidget* SearchHead(UI& ui, const theme::Pal& p, QWidget* parent, const Section& sec, const std::string& key = "head",
                    std::function<void()> opened = {});
// A section's rows as the window draws them, for a view outside the window.
QWidget* SectionRowsView(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& id);
// One row of section id as the section draws it, for rows a section lays out later itself (a
// list of rows that follows what it reads).
QWidget* SectionRowView(UI& ui, const theme::Pal& p, QWidget* parent, const Row& r, const std::string& id);

// Puts a settings row's control beside its texts (at the row's right) or under them, keeping
// the row's gap from the texts there; `gap` is the spacer the texts' layout holds while the
// control is under them. The desktop and the phone rows both move their control by it.
void PlaceRowControl(QHBoxLayout* across, QVBoxLayout* texts, QWidget* control, QSpacerItem*& gap, bool under);

}  // namespace zorel::ui::setwin
