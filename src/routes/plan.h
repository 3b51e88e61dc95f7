// The plan's edit operations that are free functions: name checks, the counts and label of
// the delete dialog, and the taken-name tests the edits share. The edits themselves are
// members of Plan (model.h) and live in plan.cpp.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "routes/model.h"
#include "routes/route.h"

namespace zorel::routes {

// The name itself when free, else "name 2", "name 3", …
std::string uniqueName(std::string_view name, const std::function<bool(std::string_view)>& taken);
// A built group other than skip shows exactly this title.
bool groupTaken(const std::vector<Route>& routes, std::string_view skip, std::string_view name);
// A service other than skip (own-rules services aside) shows exactly this title.
bool serviceTaken(const std::vector<Route>& routes, std::string_view skip, std::string_view name);
// The message for a group or service name, or empty when it is acceptable.
std::string GroupNameError(const std::vector<Route>& routes, std::string_view own, std::string_view name);
std::string ServiceNameError(const std::vector<Route>& routes, std::string_view own, std::string_view name);
// The user's rules in a built group, and its custom and rule-set services.
std::pair<int, int> Own(const std::vector<UserRule>& rules, const Route& group);
// The delete dialog's choice to drop them too.
std::string OwnLabel(int rules, int services);

}  // namespace zorel::routes
