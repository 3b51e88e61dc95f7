// The agents' route-group tools (list, create, rename, delete, restore, move, strategy, test
// sites, routing source), which the command line's `route` and `routing` commands call too.
// Every change of the plan is tried on a copy first, worded for the approval, and committed
// through the controller's settings change by the change gate.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mcp/engine.h"
#include "mcp/gate.h"
#include "routes/model.h"
#include "settings/settings.h"

namespace zorel::app {

class App;
struct Snapshot;

std::vector<mcp::Tool> routeGroupTools(App& a, mcp::Gate& gate);

// The first route group whose id equals the trimmed text ignoring case, whose name equals it,
// or whose title equals it ignoring case; else "No such route: \"text\" (ids)".
Result<routes::Route> findRoute(const std::vector<routes::Route>& list, std::string_view text);

// Pieces of the tools, open for tests.
// The plan, the user's rules and the test sites agree (nothing to ask about).
bool sameGroups(const settings::Settings& before, const settings::Settings& after);
// The titles of the settings' groups in match order, "default" last, joined by " → ".
std::string orderWords(const settings::Settings& s);
// The lines that word a strategy change (label: before → after).
std::vector<std::string> policyWords(const routes::Policy& before, const routes::Policy& after,
                                     const std::function<std::string(const std::string&)>& providerName);
// The node names a list gives: each entry trimmed and found by name, label or name without the
// provider mark; a node named twice is listed once, at its first place; the first miss fails.
Result<std::vector<std::string>> nodesOf(const Snapshot& sn, const std::vector<std::string>& names);

}  // namespace zorel::app
