// The standard-I/O bridge: an agent that starts a program and talks to it over its standard
// input and output reaches the agent socket through `zorel mcp`, which copies one to the
// other and starts the application first when nothing answers.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/time.h"

namespace zorel::mcp {

struct BridgeOptions {
  Duration dialTimeout = std::chrono::seconds(2);       // each path at first
  Duration startWait = std::chrono::seconds(20);        // how long a started app may take
  Duration retryDial = std::chrono::seconds(1);         // each attempt while waiting
  Duration retryEvery = std::chrono::milliseconds(250);  // pause between attempts
};

// Connects to the first of the paths that answers (starting the application with `start`
// when none does and `start` is given) and copies `in` to the socket and the socket to `out`
// until the server closes the connection. When `in` ends, the socket's sending half is shut
// so the server answers what it has and closes. Only sockets of our own user are used.
Status Bridge(const std::vector<std::string>& paths, int in, int out, const std::function<Status()>& start,
              const BridgeOptions& opt = {});

// Starts this program detached (its own session, standard streams on /dev/null), with the
// data directory in ZOREL_DATA_DIR when one is given, so that it serves the sockets the
// bridge is waiting on. Not waited for.
Status startOwnApp(const std::string& dataDir, const std::vector<std::string>& args = {});

// The agent side's bridge over standard input and output for the data directory in force
// (the command line passes the one from ZOREL_DATA_DIR or --data-dir). `startArgs` are the
// arguments the application is started with when it does not run (none: the window).
Status runMCPBridge(const std::string& dataDir, const std::vector<std::string>& startArgs = {});
// The same without starting anything: a build without a window has nothing to start (the
// program would end at once), so no instance fails at once with the guidance of
// `zorel status`.
Status runMCPBridgeNoStart(const std::string& dataDir);

}  // namespace zorel::mcp
