// What the agents' reading tools and provider tools need of the controller: the state as
// facts taken from one snapshot, and the provider operations (add, remove) with what follows
// them.
#pragma once

#include "base/context.h"
#include "base/error.h"
#include "mcp/provider_tools.h"
#include "mcp/state_tools.h"
#include "routes/route.h"

namespace zorel::app {

class App;

struct NodeView;
struct Snapshot;

mcp::StateHost stateHost(App& a);

// A node as agents see it, with its test on a route group (the group's own entry, else the
// default group's that it shares), else the node's last general test.
mcp::NodeFacts nodeFacts(const NodeView& n, const std::string& routeID);
// The routes of a snapshot as agents see them, each named by its shown title in the built list.
std::vector<mcp::RouteFacts> routeFacts(const Snapshot& s, const std::vector<routes::Route>& list);
mcp::ProviderHost providerHost(App& a);

// Why a provider just stored was taken out again, given the failed apply: a configuration that
// could not be written (a full disk, …) is said as such, not as the core's refusal.
Error providerNotAdded(const Error& applyErr);

}  // namespace zorel::app
