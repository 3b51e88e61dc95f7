// Daemon mode: the controller without a window, run in the foreground until told to stop.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zorel::app {

// Runs the daemon; no error after a clean stop, or an error before the controller ran.
Status runDaemon(const std::vector<std::string>& args);

// Whether another instance answers on one of the data directory's sockets.
bool running(const std::string& dataDir);

// For the window's start: an error saying Zorel already runs when a daemon (or another
// instance) serves this data directory, so the window start can say so and exit non-zero
// instead of handing its arguments over to a process that has no window to show.
Status windowMayStart(const std::string& dataDir);

// The error of a start while another instance runs.
Error alreadyRunning();

}  // namespace zorel::app
