// The routes page under an imported core configuration: the member picker of the group
// behind a route, the inner groups in the list column, and an inner group's page.
#pragma once

#include <functional>
#include <string>

#include "app/snapshot.h"
#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;
namespace imported {
struct GroupView;
}

// The id or "g:" key the detail shows: an inner group while one is selected, else the
// route group of the selection's fallbacks. Tracked.
std::string shownSelection(UI& ui);
// The members of the core group behind a route, as a virtual keyed list (a delay change
// rebuilds only its row).
QWidget* GroupPicker(UI& ui, const theme::Pal& p, const std::string& routeID, QWidget* parent);
// The row of an imported configuration's group: its swatch and name over its kind and current
// choice, filled while selected() holds; a click opens "g:" and the group's name.
QWidget* ImportedItem(UI& ui, const theme::Pal& p, std::function<bool()> selected, const imported::GroupView& g,
                      QWidget* parent);
// "Groups only other groups use" and their rows (nothing without inner groups).
QWidget* InnerGroupsSection(UI& ui, const theme::Pal& p, QWidget* parent);
// An inner group's page: its name, facts and members, scrolling as one; on the home cell it
// starts right under the collapse row (no top padding).
QWidget* InnerGroupPage(UI& ui, const theme::Pal& p, const std::string& key, QWidget* parent, bool onPage = true);
// Switches a manual group's member (one call while a switch of the group runs).
void selectMember(UI& ui, const std::string& group, const std::string& member);

}  // namespace zorel::ui
