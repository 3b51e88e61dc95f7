// The rows of each section, by the file that builds them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/desktop/settings/window.h"

namespace zorel::ui::setwin {

// Whether the snapshot says TUN is taking the traffic over now.
bool TunOn(UI& ui);
std::vector<Row> DnsRows(UI& ui);
std::vector<Row> GeoRows(UI& ui);
std::vector<Row> ControllerRows(UI& ui);
// The controller section's note for the address Zorel drives the core over (empty: its socket).
std::string ControllerNote(const std::string& tcp);
std::vector<Row> McpRows(UI& ui);
// A wide row holding a one-line command to copy (the field selects all of it on focus).
Row CmdSnippet(UI& ui, const std::string& key, std::string title, std::string note, std::string command);
std::vector<Row> BackupRows(UI& ui);
std::vector<Row> DevnetRows(UI& ui);
std::vector<Row> NearbyRows(UI& ui);
// The Downloaded skins block of Appearance with the gallery dialog; none without a skin store.
std::optional<Row> GalleryRow(UI& ui);
// The network nearby devices meet on, beside the title of Nearby.
QWidget* NearbyNetChip(UI& ui, QWidget* parent, const theme::Pal& p);
// The labelled switch of developer networks, for rows outside this window.
QWidget* DevnetSwitch(UI& ui, QWidget* parent, const theme::Pal& p);
// The section's rows, for views outside this window (the takeover panel).
QWidget* DevnetSection(UI& ui, QWidget* parent, const theme::Pal& p);
// Opens the window on Developer networks, with no search and no highlight.
void OpenDevnet(UI& ui);
// The software update row of About.
Row UpdateRow(UI& ui);

}  // namespace zorel::ui::setwin
