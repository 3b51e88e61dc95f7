#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zorel::app {

// The command-line entry: applies --data-dir, chooses the language and runs the command.
// Returns the exit status (0 success or help, 1 a failed command, 2 a usage error).
int runCLI(const std::vector<std::string>& args);

// The local command `zorel mcp`: with no argument, the agents' bridge between standard input
// and output and the agent socket of the data directory.
Status runMCP(const std::string& dataDir, const std::vector<std::string>& args);

// The program's version ("dev" when built without one).
std::string Version();

}  // namespace zorel::app
