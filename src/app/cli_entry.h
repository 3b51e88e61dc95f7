#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zorel::app {

// The command-line entry: applies --data-dir, chooses the language and runs the command.
// Returns the exit status (0 success or help, 1 a failed command, 2 a usage error).
int runCLI(const std::vector<std::string>& args);

// The local command `zorel mcp`: with no argument, the agents' bridge between standard input
// and output and the agent socket of the data directory.
// When nothing answers there, the bridge starts this program (see allowMCPStart) and waits
// for it; without that allowance it fails at once.
Status runMCP(const std::string& dataDir, const std::vector<std::string>& args);

// Lets the bridge of `zorel mcp` start this program when no instance answers: the program's
// entry calls it, telling whether this build has a window. Tests and other embedders leave it
// off, so a test never starts its own binary.
void allowMCPStart(bool windowBuild);

// What the bridge starts the program with: the window (no arguments) when the build has one
// and a display is there to show it on, else the daemon, which serves agents just as well.
std::vector<std::string> mcpStartArgs(bool windowBuild, const std::function<std::string(std::string_view)>& env);

// The program's version ("dev" when built without one).
std::string Version();

}  // namespace zorel::app
