// The controller's part of the core's handover across an update restart (see
// handover/handover.h for the files).
#pragma once

#include <memory>
#include <string>

#include "app/services.h"
#include "base/error.h"

namespace zorel::app {

class App;

// The updater slot with the handover: takeOverCore and handOver; the rest goes to inner.
std::shared_ptr<Updater> makeHandover(App& a, std::shared_ptr<Updater> inner);

// The program started as the guard (tests: the built zorel); empty: this executable.
void setGuardProgram(std::string exe);

// `zorel handover-guard`: waits for the new version, then asks the user whether to stop the
// left core; errors only when the controller to stop it with could not be built.
Status runHandoverGuard(const std::string& dataDir);

}  // namespace zorel::app
