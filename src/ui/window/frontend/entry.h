// The window application's entry: hand a second start over to the running window, or run the
// controller with its window, tray and event loop.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorel::app {
class App;
class Frontend;
}  // namespace zorel::app

namespace zorel::ui {

// Hands args to a window already running on dataDir; true when one took them.
bool handOver(const std::string& dataDir, const std::vector<std::string>& args);
// Runs the window application until it quits; returns the exit status.
int runWindow(int argc, char** argv, const std::string& dataDir);

// The window's frontend without the process around it, for tests that drive the real window
// under a controller: setApp joins it to the controller (before openWindow), finish ends the
// window's work before the controller goes (false when a task of the window's still runs
// after its bound: the controller must then be left alone, not destroyed).
struct WindowFrontend {
  std::shared_ptr<app::Frontend> frontend;
  std::function<void(app::App*)> setApp;
  std::function<bool()> finish;
};
WindowFrontend NewWindowFrontend(const std::string& dataDir, bool atLogin);

}  // namespace zorel::ui
