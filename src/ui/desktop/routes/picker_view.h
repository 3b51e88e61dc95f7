// The node picker of a group's strategy tab (filter bar with scope chips or the region chip,
// search, test button, common regions, notes, test sites, sortable columns and the node
// rows), and the routes page's two dialogs: the group's test sites and its download test.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "routes/model.h"

#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui::controls {
class Button;
}

namespace zorel::ui {

class UI;

// The 12 px magnifier at the end of w's layout, in c, hidden from screen readers.
void SearchGlyph(QWidget* w, theme::Color c);

// The picker for a group, under the lead block (the strategy choice) given.
// place names the view the picker sits in ("routes", or "home" in the home board): its rows
// are measured under it.
QWidget* NodePicker(UI& ui, const theme::Pal& p, const std::string& id, QWidget* lead, QWidget* parent,
                    const std::string& place = "routes");
// The layer that shows the routes screen's dialogs over the page (covering it), while mine
// (when given) holds: the test-sites and bandwidth dialogs and the group and item delete
// confirmations.
QWidget* RoutesDialogs(UI& ui, const theme::Pal& p, QWidget* page, std::function<bool()> mine = nullptr);
// Away from the routes page (the home board's cells, the phone's group page), a view that can
// open those dialogs mounts the layer on its window when it is first shown.
void MountRoutesDialogs(UI& ui, const theme::Pal& p, QWidget* view);
// The group delete confirmation for the group delOf names, and the item delete confirmation
// (a rule, or a service with its rules) of itemDel.
QWidget* GroupDeleteDialog(UI& ui, const theme::Pal& p, const std::string& id, QWidget* parent);

// A toggle chip (keyed by key, checked or not) whose width holds the width text with its digits
// at their widest; struck draws its text struck through. Chip is the chip without the strike.
controls::Button* ChipStruck(QWidget* parent, const theme::Pal& p, const std::string& key, const std::string& text,
                             const std::string& widthText, bool checked, bool struck, std::function<void()> click);
controls::Button* Chip(QWidget* parent, const theme::Pal& p, const std::string& key, const std::string& text,
                       const std::string& widthText, bool checked, std::function<void()> click);

// The picker head's notes and its common-regions editor, each following the snapshot, the
// group's shown policy and the picker's state (the notes the search too). Their passes over the
// nodes run off the window's loop.
QWidget* PickNotesView(UI& ui, const theme::Pal& p, const std::string& id, QWidget* parent);
QWidget* CommonRegionsView(UI& ui, const theme::Pal& p, const std::string& id, QWidget* parent);

// Opens the group's dialogs (the bandwidth dialog with a plan for the nodes given).
void openTargets(UI& ui, const std::string& id);
void openBandwidth(UI& ui, const std::string& id, const std::vector<std::string>& shown);
// The dialogs' operations.
void addTarget(UI& ui, const std::string& id);
void saveTargets(UI& ui, const std::string& id, std::optional<std::vector<routes::Target>> list);
void startBandwidth(UI& ui, const std::string& id);

}  // namespace zorel::ui
