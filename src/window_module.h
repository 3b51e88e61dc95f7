// The window as a module of its own: the executable carries the module's bytes and loads them
// only when a window starts or a skin is drawn, so the daemon and the command-line client never
// map the window's toolkit. The module and the executable come from one build; `abi` guards
// the table's shape.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "skinpack/skin_cli.h"

namespace zorel {

inline constexpr int kWindowModuleABI = 1;

struct WindowModule {
  int abi = kWindowModuleABI;
  // Hands args to a window already running on dataDir; true when one took them.
  bool (*handOver)(const std::string& dataDir, const std::vector<std::string>& args) = nullptr;
  // Runs the window application until it quits; returns the exit status.
  int (*run)(int argc, char** argv, const std::string& dataDir) = nullptr;
  // Draws a skin job into PNG bytes.
  Result<std::string> (*render)(const skinpack::RenderJob& job) = nullptr;
};

}  // namespace zorel

// The module's one entry point, looked up by this name.
extern "C" const zorel::WindowModule* zorel_window_module();
