// Which (node, test address) pairs are kept measured.
#pragma once

#include <string>
#include <map>
#include <vector>

#include "routes/route.h"
#include "settings/settings.h"
#include "speed/results.h"
#include "speed/target.h"

namespace zorel::speed {

// The test limit of the delay queue.
inline constexpr int kTestWorkers = 8;

// For each route that picks its own node and uses a provider node directly now, that node
// against the route's main test address (duplicates are left in).
std::vector<Target> Fixed(const Proxies& proxies, const std::vector<routes::Route>& routes,
                          const settings::Settings& s);
// Every member of a route's core group against url, without the route's own sub-groups and
// without repeats.
std::vector<Target> OfRoute(const Proxies& proxies, const std::string& url, const routes::Route& route);

}  // namespace zorel::speed

namespace zorel::speed {

// The node a route's core group resolves to: through its own sub-groups (at most 4 steps),
// then nested groups (at most 16); empty when the group is missing or the chain ends in one
// of its own sub-groups or in REJECT; the group's own name when it reports no member.
std::string currentNode(const Proxies& proxies, const routes::Route& route);

}  // namespace zorel::speed

namespace zorel::speed {

// Each route that picks its own node, with its main test address (the first of its sites).
std::map<std::string, std::string> MainURLs(const settings::Settings& s);

}  // namespace zorel::speed
