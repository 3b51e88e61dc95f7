// Building the route groups from the plan and the user rules, and compiling them into the
// ordered rule lines of the core's configuration.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routes/model.h"
#include "routes/route.h"

namespace zorel::routes {

// The route groups: template, built-in services, the user's groups, services and rules.
std::vector<Route> Build(const Plan& plan, const std::vector<UserRule>& rules);
// The user rules that take effect, in list order.
std::vector<UserRule> Active(const std::vector<Route>& routes, const std::vector<UserRule>& rules);
// 1 (the catch-all line) plus the built-in rule texts of every route.
int Count(const std::vector<Route>& routes);
bool AnyLocked(const std::vector<Route>& routes);
// The first service whose rule-set source is exactly the text.
std::optional<Service> FindSource(const std::vector<Route>& routes, std::string_view source);
std::string MineID(std::string_view group);

// Compiling.
std::vector<Line> Lines(const std::vector<Route>& routes, const std::vector<UserRule>& rules);
// Every route but "default" in order, then "default".
std::vector<Route> Listed(const std::vector<Route>& routes);
std::vector<Line>& sorted(std::vector<Line>& lines);
std::pair<int, int> rank(std::string_view text);
std::vector<std::string> ExceptLines(const Service& s);
bool liveSet(const Service& s);
std::string RuleSetProvider(std::string_view serviceID);
// A core rule with its target: the target goes before a trailing ",no-resolve" (the core
// reads options after the target), else at the end.
std::string WithTarget(std::string_view core, std::string_view target);
// The target of a route's lines in the core: "REJECT" for the blocking group, "DIRECT" for
// the direct group, else the route's group name.
std::string CoreTarget(const Route& r);
// The whole rule list of the core's configuration: each line's Core text with the target of
// its route, closed by the catch-all "MATCH," line with the target of "default".
std::vector<std::string> CoreRules(const std::vector<Line>& lines,
                                   const std::function<std::string(std::string_view route)>& targetOf);
// The same with the targets of CoreTarget for the given routes.
std::vector<std::string> CoreRules(const std::vector<Route>& routes, const std::vector<Line>& lines);
// The first service holding a rule with this text (switched-off built-in rules skipped).
std::optional<Service> FindRule(const std::vector<Route>& routes, std::string_view text);

}  // namespace zorel::routes
