// The node picker of a group's strategy tab (filter bar with scope chips or the region chip,
// search, test button, common regions, notes, test sites, sortable columns and the node
// rows), and the routes page's two dialogs: the group's test sites and its download test.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "routes/model.h"

#include "ui/theme/palette.h"

class QWidget;

namespace zorel::ui {

class UI;

// The picker for a group, under the lead block (the strategy choice) given.
QWidget* NodePicker(UI& ui, const theme::Pal& p, const std::string& id, QWidget* lead, QWidget* parent);
// The layer that shows the test-sites and bandwidth dialogs over the page (covering it).
QWidget* RoutesDialogs(UI& ui, const theme::Pal& p, QWidget* page);

// Opens the group's dialogs (the bandwidth dialog with a plan for the nodes given).
void openTargets(UI& ui, const std::string& id);
void openBandwidth(UI& ui, const std::string& id, const std::vector<std::string>& shown);
// The dialogs' operations.
void addTarget(UI& ui, const std::string& id);
void saveTargets(UI& ui, const std::string& id, std::optional<std::vector<routes::Target>> list);
void startBandwidth(UI& ui, const std::string& id);

}  // namespace zorel::ui
