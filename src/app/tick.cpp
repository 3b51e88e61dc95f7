/*
 * Turns one monitor poll into the figures the window and tray show, with core groups mapped to
 * route group ids through the caller's routeOf. makeTick works from its input alone and keeps no
 * state. addGroupBytes carries the day totals in the caller's DayShare, so the caller must guard
 * that against concurrent use.
 */
#include "app/tick.h"

#include <algorithm>

#include "app/operations.h"

namespace zorel::app {

Json ToJson(const Tick& t) {
  Json j = Json::object();
  j["down"] = t.Down;
  j["up"] = t.Up;
  if (t.Memory != 0) j["memory"] = t.Memory;
  Json by = Json::object();
  for (const auto& [id, rate] : t.ByRoute) by[id] = rate;
  j["byRoute"] = by;
  Json apps = Json::array();
  for (const auto& a : t.Apps)
    apps.push_back(Json{{"app", a.App}, {"host", a.Host}, {"route", a.Route}, {"down", a.Down}, {"up", a.Up},
                        {"conns", a.Conns}});
  j["apps"] = apps;
  Json events = Json::array();
  for (const auto& e : t.Events)
    events.push_back(Json{{"time", FormatRFC3339(e.Time)}, {"text", e.Text}, {"route", e.Route}, {"node", e.Node},
                          {"failed", e.Failed}});
  j["events"] = events;
  j["active"] = t.Active;
  j["todayDown"] = t.TodayDown;
  j["todayUp"] = t.TodayUp;
  j["monthDown"] = t.MonthDown;
  j["failed"] = t.Failed;
  if (t.AppsUnknown) j["appsUnknown"] = true;
  return j;
}

Tick makeTick(const TickInput& in, const RouteOfFn& routeOf) {
  Tick t;
  const monitor::Totals& n = in.now;
  t.AppsUnknown = n.Unnamed && in.findAlways;
  t.Failed = in.failed;
  t.Down = n.Down;
  t.Up = n.Up;
  t.Memory = n.Memory;
  t.Active = n.Active;
  t.TodayDown = n.TodayDown;
  t.TodayUp = n.TodayUp;
  t.MonthDown = n.MonthDown;
  for (const auto& [group, rate] : n.ByGroup) {
    // Totals are kept per group without a rule type, so a fixed "x" is passed. Several groups may
    // map to one id, hence the sum; unmapped groups are left out.
    std::string id = routeOf(group, "x");
    if (!id.empty()) t.ByRoute[id] += rate;
  }

  struct Top {
    const monitor::Rate* rate = nullptr;
  };
  std::map<std::string, std::pair<AppRate, Top>> apps;
  for (const auto& r : in.rates) {
    auto& [a, top] = apps[r.App];
    a.App = r.App;
    a.Down += r.DownRate;
    a.Up += r.UpRate;
    a.Conns++;
    const monitor::Rate* cur = top.rate;
    // The fastest download names the application's host and route. Equal rates go to the earlier
    // start, then to the larger ID, so the choice doesn't depend on input order.
    bool better = !cur || r.DownRate > cur->DownRate ||
                  (r.DownRate == cur->DownRate && (r.Start < cur->Start || (r.Start == cur->Start && r.ID > cur->ID)));
    if (better) {
      top.rate = &r;
      a.Host = r.Host;
      a.Route = routeOf(r.Group, r.Rule);
    }
  }
  for (auto& [name, entry] : apps) t.Apps.push_back(std::move(entry.first));
  // The map yields applications by name, and the stable sort keeps that order when rate and
  // connection count are equal, so rows don't jump about.
  std::stable_sort(t.Apps.begin(), t.Apps.end(), [](const AppRate& a, const AppRate& b) {
    if (a.Down != b.Down) return a.Down > b.Down;
    return a.Conns > b.Conns;
  });
  if (t.Apps.size() > 8) t.Apps.resize(8);

  for (size_t i = 0; i < in.events.size() && i < 30; i++) {
    const auto& e = in.events[i];
    EventView v;
    v.Time = e.Time;
    v.Text = e.App + " → " + e.Host;
    if (!e.Chains.empty()) v.Route = routeOf(e.Chains.back(), "x");
    if (e.Chains.size() >= 2) v.Node = display(e.Chains.front());
    v.Failed = e.Failed;
    t.Events.push_back(std::move(v));
  }
  return t;
}

void addGroupBytes(DayShare& d, const std::string& today, const std::map<std::string, int64_t>& groupBytes,
                   const RouteOfFn& routeOf) {
  if (d.day != today) {
    d.day = today;
    d.routeBytes.clear();
  }
  for (const auto& [group, bytes] : groupBytes) {
    auto seen = d.groupSeen.find(group);
    // A counter going from 1000 to 1500 adds 500. One that fell to 200 adds nothing, and 200
    // becomes the next baseline. The baselines outlive the day change, so a new day doesn't count
    // old bytes again.
    int64_t grew = bytes - (seen == d.groupSeen.end() ? 0 : seen->second);
    if (grew <= 0) continue;
    std::string id = routeOf(group, "x");
    if (!id.empty()) d.routeBytes[id] += grew;
  }
  d.groupSeen = groupBytes;
}

}  // namespace zorel::app
