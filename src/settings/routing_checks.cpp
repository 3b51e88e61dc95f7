/*
 * Resolves the test sites of a route group, and checks the plan, the user rules and the site lists
 * against the routes that plan and rules build. The lookup falls from the user's own list to the
 * built-in one, with the configured test URL put in front for some groups. The check stops at the
 * first problem.
 */
#include "settings/routing_checks.h"

#include <algorithm>

#include "base/format.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "settings/settings.h"

namespace zorel::settings {

using i18n::T;

namespace {

template <class... A>
Error Msg(std::string_view zh, std::string_view en, const A&... args) {
  return Error(Sprintf(T(zh, en), args...));
}

// The ids of the routes built from the routing model, without an imported configuration.
std::vector<std::string> builtRouteIDs(const Settings& s) {
  std::vector<std::string> ids;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) ids.push_back(r.ID);
  return ids;
}

}  // namespace

std::vector<routes::Target> Settings::TargetsOf(std::string_view group) const {
  // An entry with an empty list counts as no entry.
  if (auto it = RouteTargets.find(std::string(group)); it != RouteTargets.end() && !it->second.empty())
    return it->second;
  std::vector<routes::Target> builtin = routes::DefaultTargets(group);
  // Only "default" and groups without built-in sites go on to the test URL; "direct" and "reject"
  // keep their built-in list, even an empty one.
  if ((group != "default" && !builtin.empty()) || group == "direct" || group == "reject") return builtin;
  auto site = routes::ParseTarget(TestURL);
  if (!site) return routes::DefaultTargets("default");
  std::vector<routes::Target> out;
  out.push_back(routes::Target{site->first, site->second});
  out.insert(out.end(), builtin.begin(), builtin.end());
  return out;
}

namespace detail {

Status CheckRouting(const Settings& s) {
  if (auto st = s.Routing.Check(); !st) return st;
  std::vector<std::string> ids = builtRouteIDs(s);
  auto built = [&](std::string_view id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
  for (size_t i = 0; i < s.Rules.size(); i++) {
    const auto& r = s.Rules[i];
    if (auto st = r.Valid(); !st) return st;
    if (!built(r.Route))
      return Fail(Msg("规则 %s 指向不存在的路由", "Rule %s points at a route that doesn't exist", r.Value));
    // Looking only at earlier rules reports a pair at its later member: rules 0 and 2 alike are
    // found at i = 2, k = 0.
    for (size_t k = 0; k < i; k++)
      if (s.Rules[k].Same(r)) return Fail(Msg("规则 %s 重复了", "Rule %s is there twice", r.Value));
  }
  for (const auto& [group, list] : s.RouteTargets) {
    if (!built(group)) return Fail(Msg("路由 %s 不能设置测速站点", "Route %s can't have test sites", group));
    if (auto st = routes::ValidTargets(group, list); !st) return st;
  }
  return Ok();
}

}  // namespace detail
}  // namespace zorel::settings
