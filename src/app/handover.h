// The controller's part of the core's handover across an update restart (see
// handover/handover.h for the files).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/app.h"
#include "app/services.h"
#include "base/error.h"

namespace zorel::app {

class App;

// The updater slot with the handover: takeOverCore and handOver; the rest goes to inner.
std::shared_ptr<Updater> makeHandover(App& a, std::shared_ptr<Updater> inner);

// The program started as the guard (tests: the built zorel); empty: this executable.
void setGuardProgram(std::string exe);

// Tests: where the handover's id comes from (null: handover::randomID); an empty id means the
// random source failed.
void setHandoverIDSource(std::function<std::string()> fn);

// The guard's last step, on the user's word: a headless controller of deps takes the left core
// (pid) over and shuts down, which stops it. False when a quit step given up on still uses
// the controller, which is then kept (never destroyed) and the caller must end the process
// at once; an error only when the controller could not be built.
Result<bool> endLeftCore(AppDeps deps, int pid);

// `zorel handover-guard`: waits for the new version, then asks the user whether to stop the
// left core; errors only when the controller to stop it with could not be built.
Status runHandoverGuard(const std::string& dataDir);

}  // namespace zorel::app
