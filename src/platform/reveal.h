// Showing a file in the desktop's file manager and opening a link with the desktop's default
// program. Both go through the process runner, so tests can see the calls.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zorel::platform {

// The file URL of a path: "file://" and the path percent-escaped, with every "," written
// "%2C" (dbus-send splits array items at commas).
std::string fileURL(const std::string& path);

// The dbus-send arguments (without the program) that ask the file manager to show the file.
std::vector<std::string> showItemsArgs(const std::string& path);

// Asks the file manager over D-Bus (org.freedesktop.FileManager1.ShowItems) to show the file;
// when no file manager answers, opens the file's folder with xdg-open instead. Fails only
// when xdg-open can't be started.
Status revealFile(const std::string& path);

// Opens a link with xdg-open, waited for in the background; fails only when it can't start.
Status openURL(const std::string& url);

}  // namespace zorel::platform
