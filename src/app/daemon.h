// Daemon mode: the controller without a window, run in the foreground until told to stop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"

namespace zorel::app {

class App;

// Container mode's part of a daemon start (read from the environment at every start): `start`
// runs before the background work starts, `afterApply` after the first configuration was
// applied (adding the subscriptions it names). Set once at process start; empty ones do
// nothing.
struct ContainerHooks {
  std::function<void(App&)> start;
  std::function<void(App&)> afterApply;
};
void setContainerHooks(ContainerHooks hooks);
const ContainerHooks& containerHooks();

// Runs the daemon; no error after a clean stop, or an error before the controller ran.
Status runDaemon(const std::vector<std::string>& args);

// Whether another instance answers on one of the data directory's sockets.
bool running(const std::string& dataDir);

// For the window's start: an error saying Zorel already runs when a daemon (or another
// instance) serves this data directory, so the window start can say so and exit non-zero
// instead of handing its arguments over to a process that has no window to show.
Status windowMayStart(const std::string& dataDir);

// The single-instance lock of a data folder (the file "instance.lock" in it, held with flock
// until the process ends). Held: another process holds it. Unavailable: the lock can't be set
// up at all (the file can't be opened, the file system has no locks); *why says why, and the
// caller runs without it. A window start must ask windowMayStart first, so that it never
// hands its arguments to a daemon that has no window to show.
enum class InstanceLock { kTaken, kHeld, kUnavailable };
InstanceLock takeInstanceLock(const std::string& dataDir, std::string* why = nullptr);
// The log line of a start that runs without the lock.
std::string noInstanceLock(const std::string& why);

// The error of a start while another instance runs.
Error alreadyRunning();

}  // namespace zorel::app
