// The tick: what the monitor saw at its last poll, in route-group terms, handed to the window
// and the tray after every poll beside the snapshot. Also the day totals per route group that
// the snapshot's shares read.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"
#include "monitor/monitor.h"
#include "routes/route.h"

namespace zorel::app {

struct AppRate {
  std::string App;
  std::string Host;   // of the application's top connection
  std::string Route;  // of the application's top connection
  int64_t Down = 0, Up = 0;
  int64_t Conns = 0;
  bool operator==(const AppRate&) const = default;
};

struct EventView {
  SysTime Time{};
  std::string Text;  // application " → " host
  std::string Route;
  std::string Node;
  bool Failed = false;
  bool operator==(const EventView&) const = default;
};

struct Tick {
  int64_t Down = 0, Up = 0, Memory = 0;
  std::map<std::string, int64_t> ByRoute;
  std::vector<AppRate> Apps;
  std::vector<EventView> Events;
  int64_t Active = 0;
  int64_t TodayDown = 0, TodayUp = 0, MonthDown = 0;
  int64_t Failed = 0;
  bool AppsUnknown = false;
  bool operator==(const Tick&) const = default;
};
Json ToJson(const Tick& t);

// Everything a tick is made of, read from the monitor.
struct TickInput {
  monitor::Totals now;
  std::vector<monitor::Rate> rates;
  std::vector<monitor::Event> events;  // newest first
  int64_t failed = 0;                  // failed dials in the last 10 minutes
  bool findAlways = false;             // the core is told to look processes up always
};
// routeOf maps a core group and a core rule type to its route group id (empty: none).
using RouteOfFn = std::function<std::string(const std::string& group, const std::string& rule)>;
Tick makeTick(const TickInput& in, const RouteOfFn& routeOf);

// Bytes per route group since the start of the local day.
struct DayShare {
  std::string day;                               // "YYYY-MM-DD", local
  std::map<std::string, int64_t> routeBytes;     // route group id -> bytes
  std::map<std::string, int64_t> groupSeen;      // the monitor's counters at the last tick
};
// Adds the growth of the monitor's per-group counters since the last tick; a new day starts
// the totals afresh.
void addGroupBytes(DayShare& d, const std::string& today, const std::map<std::string, int64_t>& groupBytes,
                   const RouteOfFn& routeOf);

}  // namespace zorel::app
