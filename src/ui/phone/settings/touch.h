// The touch controls the settings pages are drawn from: the list row that leads to a section,
// the choice row that opens a pick list, the switch row, and the open states of the pick
// lists, kept per window so that a list opened in one window does not open in another.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui {
class UI;
}

namespace zorel::ui::phoneset {

using controls::TextFn;
using theme::Pal;

// The windows the settings pages show in: the main window's settings tab and the separate
// settings window. Open sheets are kept apart by them.
inline constexpr const char* kMainWin = "main";
inline constexpr const char* kSetWin = "settings";

// The open state of a sheet of one window, closed on first use; kept for the UI's life, so a
// page built again finds its list still open.
kit::Signal<bool>& SheetOpen(UI& ui, const std::string& win, const std::string& key);

// A row that leads to a page: the section's icon, its title and a live value, a chevron.
controls::Button* ListRow(QWidget* parent, const Pal& p, const std::string& key, const std::string& iconID,
                          const std::string& title, TextFn value);

// A row showing the current choice that opens a pick list of the labels (open state
// "pick:<key>" of the window); a pick other than the current one calls choose.
controls::Button* ChoiceRow(UI& ui, QWidget* parent, const Pal& p, const std::string& win, const std::string& key,
                            const std::string& title, std::vector<std::string> labels, std::function<int()> index,
                            std::function<void(int)> choose);
// The current label of a choice: the label at index, empty outside the labels.
std::string ChoiceLabel(const std::vector<std::string>& labels, int index);

// A switch row: label and description, and the switch mark. A tap calls toggle with the
// opposite of checked() unless disabled() holds; the row follows checked(), never itself.
controls::Button* SwitchRow(QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                            TextFn desc, std::function<bool()> checked, std::function<bool()> disabled,
                            std::function<void(bool)> toggle);

}  // namespace zorel::ui::phoneset
