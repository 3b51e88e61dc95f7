// The phone pages of route groups: the list, one group's page and the quick node sheet.
// The home board's routes cell and its "/home/group/{id}" page show the same detail.
#pragma once

#include <QWidget>

#include <string>

#include "ui/phonekit/phonekit.h"

namespace zorel::ui {

// The title of a group's phone page (tracked).
std::string routesPhoneTitle(UI& ui, const std::string& id);
// A group's phone detail (strategy, services and rules); id is a group id or "g:" and an
// imported inner group's name.
QWidget* routesPhoneDetail(UI& ui, const Pal& p, QWidget* parent, const std::string& id);
// The phone list of route groups (reorder, new group, developer networks).
QWidget* routesPhoneList(UI& ui, const Pal& p, QWidget* parent);
// The quick node sheet over the window, bound to phone.nodePickOpen for phone.nodePickGroup.
QWidget* phoneRouteNodeSheet(UI& ui, const Pal& p, QWidget* host);

}  // namespace zorel::ui
