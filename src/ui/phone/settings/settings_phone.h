// The settings of the narrow-window layout: the settings tab's home list (the sections in
// their groups with their values, the takeover switch, a search), a page per section, and the
// narrow form of the settings window. The sections, their rows, the search and the window's
// state are the settings window's own (ui/desktop/settings); these views arrange them for a narrow
// window and move between them.
#pragma once

#include <QMargins>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "ui/base/kit/router.h"
#include "ui/desktop/settings/window.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui {
class UI;

// The value shown beside a section in the home list (empty for none), from the settings as
// shown (a change being saved included) and the latest snapshot; tracked.
std::string phoneSectionValue(UI& ui, const std::string& id);

// The settings tab ("phone:settings"): the settings toasts go to the window's toasts; the
// home list with the takeover switch, a row tap opening the section's page.
QWidget* phoneSettingsHome(UI& ui, const theme::Pal& p, QWidget* parent);
// The home list: title, the grouped sections (or the search results while the query holds
// words) and the search bar. open gets a section id.
QWidget* phoneSettingsList(UI& ui, const theme::Pal& p, QWidget* parent, std::function<void(const std::string&)> open,
                           bool withTakeover);
// The takeover caption and its switch.
QWidget* phoneTakeover(UI& ui, const theme::Pal& p, QWidget* parent);

// Opens a section as a page of the phone router (the home's open function).
void phoneOpenSection(UI& ui, const std::string& id);
// Shows a section: in the settings window while it is open, else as a phone page.
void phoneShowSection(UI& ui, const std::string& id);

// The page "/settings/sec/{id}": titled with the section's name.
QWidget* phoneSettingsPage(UI& ui, const theme::Pal& p, std::shared_ptr<kit::Route> route, const std::string& id,
                           QWidget* parent);
// A section's rows in a scroll area keyed key, inside the padding.
QWidget* phoneSecBody(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& key, QMargins pad,
                      const std::string& id);
// The settings window's content while it is narrow ("phone:settingsWindow").
QWidget* phoneSettingsWindow(UI& ui, const theme::Pal& p, QWidget* parent);

namespace phoneset {
// One row of a section in the narrow layout. search: the row is listed by a search (its title
// jumps to it). Its pick lists open in the window it stands in.
QWidget* RowView(UI& ui, const theme::Pal& p, QWidget* parent, const setwin::Row& r, const setwin::Section& sec,
                 bool search);
}  // namespace phoneset

}  // namespace zorel::ui
