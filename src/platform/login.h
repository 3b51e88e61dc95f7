// Starting with the desktop session: an XDG autostart entry that starts this executable with
// a mark in its environment, so that a start can tell a login start from one by hand.
#pragma once

#include <string>

#include "base/error.h"

namespace zorel::platform {

// $XDG_CONFIG_HOME/autostart/zorel.desktop (~/.config/autostart/zorel.desktop).
std::string AutostartPath();
// The entry's text for an executable; dataDir (empty: the default folder) is handed on.
Result<std::string> AutostartEntry(const std::string& exe, const std::string& dataDir);
// Whether the entry exists and is not hidden.
bool OpenAtLogin();
// Writes (the running executable, the data folder given to this process) or removes the entry.
Status SetOpenAtLogin(bool on, const std::string& dataDir);
// True when this process was started by the entry. The first call takes the mark out of the
// environment (call it before threads start), so that children and a relaunch do not inherit it.
bool StartedAtLogin();

}  // namespace zorel::platform
