#pragma once

#include <string>
#include <vector>

namespace zorel::app {

// The command-line entry: applies --data-dir, chooses the language and runs the command.
// Returns the exit status (0 success or help, 1 a failed command, 2 a usage error).
int runCLI(const std::vector<std::string>& args);

// The program's version ("dev" when built without one).
std::string Version();

}  // namespace zorel::app
