// The TV settings: the full settings page (the sections in the settings window's groups, each
// with its current value) and a section's page, whose rows are the settings window's own row
// descriptions (setwin::SectionRows) drawn in their TV form: a card with the title and the
// description and, on the right, a choice pill that opens the choice panel, a switch, or an
// edit pill that opens the edit panel holding the real field. Every change goes through the
// rows' own setters, that is through the one settings path (setwin::SetOpt).
//
// Named parts: "tv:settingsList" (the full page), "tv:choicePanel" and "tv:editPanel".
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/window.h"
#include "ui/base/theme/palette.h"
#include "ui/window/tv_base.h"

namespace zorel::ui {
class UI;
using theme::Pal;

// ---- what the pages show, without widgets ----

// One group of the full settings page: its heading (empty for the untitled last group) and
// the sections of the table it holds, in order. Groups with no section are left out.
struct TvSetGroup {
  std::string title;
  std::vector<const setwin::Section*> secs;
};
std::vector<TvSetGroup> tvSettingsGroups();
// The label at index i, empty when i is outside the labels.
std::string tvChoiceLabel(const std::vector<std::string>& labels, int i);
// Whether the option's value is secret: by its key ("secret", "tn-key") or by its row.
bool tvSecret(const std::string& key, bool secretRow = false);
// What an edit pill shows for a value: six bullets for a secret that is set, the value
// otherwise, "Not set" when empty.
std::string tvEditShown(const std::string& value, bool secret);
// The key of a section's row: the row's own key, else the section id and the row's place.
std::string tvRowKey(const setwin::Row& r, const std::string& sec, size_t place);

// ---- pages ----

// The full page "settings": the list while no section is open (or the open id has none),
// else the open section's page; rebuilt when the open section changes.
QWidget* tvSettingsAll(UI& ui, const Pal& p, QWidget* parent);
// The list page "tv-set-all".
QWidget* tvSettingsList(UI& ui, const Pal& p, QWidget* parent);
// The page "tv-sec-page:" + id of one section: the back row and the section's rows.
QWidget* tvSettingsSection(UI& ui, const Pal& p, QWidget* parent, const setwin::Section& sec);

// ---- rows and pills ----

// One row of a section in its TV form; key names its control ("tv-choice:", "tv-edit:",
// "tv-switch:" + key).
QWidget* tvOptRow(UI& ui, const Pal& p, QWidget* parent, const setwin::Row& r, const std::string& key);
// The choice pill "tv-choice:" + key: the current label and "›"; OK opens the choice panel.
controls::Button* tvChoiceBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::function<int()> value, std::function<void(int)> set,
                              std::vector<std::string> labels);
// The same for a fixed index: the pill keeps the pick itself and shows it at once.
controls::Button* tvChoiceBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              int value, std::function<void(int)> set, std::vector<std::string> labels);
// The edit pill "tv-edit:" + key: the value (masked for a secret) and "›"; OK opens the edit
// panel, which holds what field builds.
controls::Button* tvEditBtn(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                            std::function<std::string()> value,
                            std::function<QWidget*(QWidget* parent, const Pal& p)> field, bool secret);
// The TV switch "tv-switch:" + key (48 × 28): OK flips it unless off() holds.
controls::Button* tvOptSwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::function<bool()> on, std::function<void(bool)> set, std::function<bool()> off);

// The action pill "tv-act:" + key (48 high, a hairline border): OK runs run unless busy()
// holds; it shimmers while busy. The primary one is filled with the accent, the danger one
// written in the signal colour. It is also the form a row's own buttons take on the TV
// (tvRowButton), as tvOptSwitch is of their switches (tvRowSwitch).
controls::Button* tvOptButton(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                              std::function<bool()> busy, std::function<void()> run, TvTone tone = TvTone::Plain);
// The "›" mark of rows and pills, drawn in mute (size: its height).
QWidget* tvChevron(QWidget* parent, const Pal& p, int size);

// ---- side panels ----

// The choice panel "tv-choice" (480 wide) while tvs(ui).choice holds a record.
QWidget* tvChoicePanel(UI& ui, const Pal& p, QWidget* parent);
// The edit panel "tv-edit" (560 wide) while tvs(ui).edit holds a record.
QWidget* tvEditPanel(UI& ui, const Pal& p, QWidget* parent);
// Closes the edit panel, saving a change typed but not kept yet, and gives the focus back to
// its pill. Nothing without an open edit panel.
void tvEditClose(UI& ui);

}  // namespace zorel::ui
