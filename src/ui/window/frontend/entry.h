// The window application's entry: hand a second start over to the running window, or run the
// controller with its window, tray and event loop.
#pragma once

#include <string>
#include <vector>

namespace zorel::ui {

// Hands args to a window already running on dataDir; true when one took them.
bool handOver(const std::string& dataDir, const std::vector<std::string>& args);
// Runs the window application until it quits; returns the exit status.
int runWindow(int argc, char** argv, const std::string& dataDir);

}  // namespace zorel::ui
