#include "speed/targets.h"

#include <algorithm>

#include "config/input.h"

namespace zorel::speed {

std::vector<Target> Fixed(const Proxies& proxies, const std::vector<routes::Route>& routes,
                          const settings::Settings& s) {
  std::vector<Target> out;
  for (const auto& r : routes) {
    if (!r.NodeGroups()) continue;
    auto it = proxies.find(routes::Group(r));
    if (it == proxies.end()) continue;
    const std::string& now = it->second.now;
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
    if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
  }
  return out;
}

}  // namespace zorel::speed
