// The routes page (Ctrl+4): route groups in match order beside the shown group's detail.
#pragma once

#include <functional>
#include <string>

#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

QWidget* RoutesPage(UI& ui, const theme::Pal& p, QWidget* parent);
// The pane's two columns on their own: the list (its head, rows, rest line, restore row and
// inner groups) and the detail (the top notes and the shown group). onPage false builds them
// for the home board's expanded routes cell: the list closes the cell when clicked and its
// pieces fly or slide in, the detail has the cell's collapse buttons.
QWidget* RoutesListColumn(UI& ui, const theme::Pal& p, QWidget* parent, bool onPage = true);
QWidget* RoutesDetailColumn(UI& ui, const theme::Pal& p, QWidget* parent, bool onPage = false);
// One group's detail on its own (title row, more menu, strategy and rules tabs, delete
// panel), for the narrow window's group page.
QWidget* RoutesGroupDetail(UI& ui, const theme::Pal& p, const std::string& id, QWidget* parent);
// The Rename button (and its sheet) that takes the name editor's place in a narrow window;
// set by the phone pages, none without them.
std::function<QWidget*(UI&, const theme::Pal&, const std::string& id, QWidget*)>& groupRenamePhoneHook();
// The group's name editor at a title's font size (the detail's 21, the phone rename row's 17):
// each valid change is saved as the group's title.
QWidget* RoutesNameEditor(UI& ui, const theme::Pal& p, const std::string& id, QWidget* parent, double size = 21);
// The line above "default" about the traffic no rule above matched.
QWidget* RoutesRestLine(UI& ui, const theme::Pal& p, QWidget* parent);

}  // namespace zorel::ui
