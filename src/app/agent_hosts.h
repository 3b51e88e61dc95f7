// What the agents' reading tools and provider tools need of the controller: the state as
// facts taken from one snapshot, and the provider operations (add, remove) with what follows
// them.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "mcp/provider_tools.h"
#include "mcp/state_tools.h"

namespace zorel::app {

class App;

mcp::StateHost stateHost(App& a);
mcp::ProviderHost providerHost(App& a);

// Why a provider just stored was taken out again, given the failed apply: a configuration that
// could not be written (a full disk, …) is said as such, not as the core's refusal.
Error providerNotAdded(const Error& applyErr);

}  // namespace zorel::app
