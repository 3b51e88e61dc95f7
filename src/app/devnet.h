// Developer networks in the controller: the overlay of a settings value and an environment,
// the terminal proxy lines and the warnings of the developer-network view, and the DevNet slot.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/services.h"
#include "base/context.h"
#include "base/time.h"
#include "devnet/detect.h"
#include "devnet/env.h"
#include "devnet/overlay.h"
#include "mihomo/client.h"
#include "routes/model.h"
#include "routes/route.h"
#include "settings/settings.h"

namespace zorel::app {

class App;

// The core rule lines of the user's active rules whose route is not direct.
std::vector<std::string> proxiedRules(const std::vector<routes::Route>& rs, const std::vector<routes::UserRule>& rules);
// The overlay every configuration build takes: empty with developer networks off, then the
// built-in tailnet over it when the build and the setting have it.
devnet::Overlay overlayOf(const settings::Settings& s, const devnet::Env& env);
// "fish" when SHELL names fish, else "posix".
std::string shellKind();
std::string exportLine(const std::string& kind, int port, const std::vector<std::string>& noProxy);
std::string unsetLine(const std::string& kind);
std::string exportsFor(const settings::Settings& s, const devnet::Overlay& ov);
// The user-facing warnings of the view, in their order.
std::vector<std::string> devWarnings(const settings::Settings& s, const devnet::Env& env, bool fellBack, bool tunOn);

// After a mode switch: closes the core's connections that the overlay does not keep (its own
// outbounds, or its rules' values), so that they reconnect under the new mode; the ones it
// keeps stay open. When the list cannot be read, every connection is closed.
void closeRerouted(const Context& ctx, mihomo::Client& c, const devnet::Overlay& ov);

// How the slot reads the machine and how often its loop looks again; tests replace them.
struct DevNetSeams {
  // Called once on the slot's detector, before its first detection (its programs, files,
  // interfaces and routes).
  std::function<void(devnet::Detector&)> detector;
  Duration every = std::chrono::seconds(20);
};
std::shared_ptr<DevNet> makeDevNet(App& a, DevNetSeams seams = {});

}  // namespace zorel::app
