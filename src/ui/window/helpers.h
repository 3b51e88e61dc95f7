// Small pieces several screens share: the words of the proxy modes, this platform's wordings,
// a switch that follows the real state, a text link, a timer bound to a view, the pinch of the
// home board's cells, and dropped files.
#pragma once

#include <QWidget>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui {

std::string panelModeWord(const std::string& mode);
std::string panelModeName(const std::string& mode);
std::string tunInstallHintOn(const std::string& platform);
std::string firewallTipOn(const std::string& platform);
std::string actIdleNoteOn(const std::string& platform);

// A switch whose position follows getter (re-written every time the getter is evaluated again)
// and whose flips go to setter.
QWidget* appSwitchOf(const std::function<QWidget*(QWidget*, kit::Signal<bool>*)>& build, QWidget* parent,
                     std::function<bool()> getter, std::function<void(bool)> setter);
// Runs action now and then every interval while owner lives.
void every(QObject* owner, std::chrono::milliseconds interval, std::function<void()> action);

// One pinch event on a home board cell (scale factor, time of the event).
void pinchCell(UI& ui, const std::string& cell, double factor, std::chrono::steady_clock::time_point at);

// The extension rule of dropped files: ".zorel" backups, node lists (".conf", ".yaml",
// ".yml", ".txt"), anything else ignored.
std::string dropKind(const std::string& path);
// The provider name a dropped node list is added under: its base name without the extension,
// in its own letter case (the add trims it and refuses a blank one).
std::string dropName(const std::string& path);
// Handles the paths of one drop: the last backup opens the import dialog, node lists are added.
void dropFiles(UI& ui, const std::vector<std::string>& paths);

}  // namespace zorel::ui
