/*
 * Turns the monitor's usage report into totals per route id and a list of hosts, both mapped
 * through one group lookup, and writes the result as JSON.
 */
#include "app/spent.h"

#include "app/app.h"
#include "app/operations.h"

namespace zorel::app {

Json ToJson(const Spent& s) {
  Json j = Json::object();
  j["range"] = static_cast<int64_t>(s.Range.count());
  j["since"] = FormatRFC3339Nano(s.Since);
  Json by = Json::object();
  for (const auto& [id, bytes] : s.ByRoute) by[id] = bytes;
  j["byRoute"] = by;
  j["blocked"] = s.Blocked;
  j["failed"] = s.Failed;
  Json hosts = Json::array();
  for (const auto& h : s.Hosts) hosts.push_back(Json{{"host", h.Host}, {"app", h.App}, {"route", h.Route}, {"bytes", h.Bytes}});
  j["hosts"] = hosts;
  return j;
}

Spent spent(App& a, Duration range, int n) {
  monitor::UsageReport u = a.services().monitor->usage(range, n);
  Spent out;
  out.Range = range;
  out.Since = u.Since;
  out.Blocked = u.Blocked;
  out.Failed = u.Failed;
  auto list = a.routes();
  // "x" stands for any rule the core matched that is not the catch-all.
  auto routeOf = [&](const std::string& group) { return routeOfGroup(*list, group, "x"); };
  // Groups that map to the same route add up: 300 and 200 bytes give 500. A group without a route
  // is left out here, while its hosts stay in the list below with an empty Route.
  for (const auto& [group, bytes] : u.ByGroup)
    if (std::string id = routeOf(group); !id.empty()) out.ByRoute[id] += bytes;
  for (const auto& h : u.Hosts) out.Hosts.push_back({h.Key.Host, h.Key.App, routeOf(h.Key.Group), h.Bytes});
  return out;
}

}  // namespace zorel::app
