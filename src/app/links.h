// What the add-subscription dialog does once the user agreed to a link's subscription.
#pragma once

#include <string>

#include "base/error.h"

namespace zorel::app {

class App;

// Adds the subscription of an add-provider link and applies the configuration with it; the
// toast to show ("Added <name>").
Result<std::string> addLinkedProvider(App& a, const std::string& url);
// Where a subscription address is, as the dialog shows it: host (and port) and path, never
// the scheme, query or fragment.
std::string linkWhere(const std::string& url);

}  // namespace zorel::app
