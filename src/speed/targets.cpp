/*
 * Works out which nodes and addresses belong to a route by looking up its core group in the proxy
 * map. Fixed and OfRoute list pairs to test, currentNode follows the chain of selected members to
 * its end, and MainURLs gives the first site of each route that has one. They share one naming
 * rule: a route's own sub-groups start with the group's name and "·". Nothing is kept between
 * calls.
 */
#include "speed/targets.h"

#include <algorithm>

#include "config/input.h"
#include "routes/build.h"

namespace zorel::speed {

std::vector<Target> Fixed(const Proxies& proxies, const std::vector<routes::Route>& routes,
                          const settings::Settings& s) {
  std::vector<Target> out;
  for (const auto& r : routes) {
    if (!r.NodeGroups()) continue;
    auto it = proxies.find(routes::Group(r));
    if (it == proxies.end()) continue;
    const std::string& now = it->second.now;
    // Without the mark the selected member is not a provider node, such as a nested group, and
    // gives no pair.
    if (now.find(config::kNodeMark) == std::string::npos) continue;
    if (now.starts_with(routes::Group(r) + "·")) continue;
    auto sites = s.TargetsOf(r.ID);
    if (sites.empty()) continue;
    out.push_back(Target{now, sites.front().URL});
  }
  return out;
}

std::vector<Target> OfRoute(const Proxies& proxies, const std::string& url, const routes::Route& route) {
  std::vector<Target> out;
  auto it = proxies.find(routes::Group(route));
  if (it == proxies.end()) return out;
  std::string own = routes::Group(route) + "·";
  for (const auto& m : it->second.all) {
    if (m.starts_with(own)) continue;
    Target t{m, url};
    // The linear search drops repeats while keeping the group's own member order.
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace zorel::speed

namespace zorel::speed {

// If G selects G·a and G·a selects n1, the first loop takes one step to n1; n1 reports no
// selection, so the second loop stops and n1 is returned.
std::string currentNode(const Proxies& proxies, const routes::Route& route) {
  std::string name = routes::Group(route);
  auto it = proxies.find(name);
  if (it == proxies.end()) return "";
  if (it->second.now.empty()) return name;
  std::string own = name + "·";
  std::string cur = it->second.now;
  for (int i = 0; i < 4 && cur.starts_with(own); i++) {
    auto sub = proxies.find(cur);
    // A sub-group that is missing or has selected nothing gives an empty name, unlike the route's
    // main group above, which then stands for itself.
    if (sub == proxies.end() || sub->second.now.empty()) return "";
    cur = sub->second.now;
  }
  if (cur.starts_with(own)) return "";
  // The step limit also ends a cycle of groups that select each other; the name reached by then is
  // returned.
  for (int i = 0; i < 16; i++) {
    auto g = proxies.find(cur);
    if (g == proxies.end() || g->second.now.empty()) break;
    cur = g->second.now;
  }
  // Checked again because a nested group can lead back into the route's own sub-groups.
  if (cur == "REJECT" || cur.starts_with(own)) return "";
  return cur;
}

}  // namespace zorel::speed

namespace zorel::speed {

std::map<std::string, std::string> MainURLs(const settings::Settings& s) {
  std::map<std::string, std::string> out;
  for (const auto& r : routes::Build(s.Routing, {})) {
    if (!r.NodeGroups()) continue;
    auto sites = s.TargetsOf(r.ID);
    // Routes without a site get no entry, so a lookup by route ID can miss.
    if (!sites.empty()) out[r.ID] = sites.front().URL;
  }
  return out;
}

}  // namespace zorel::speed
