// What the traffic of a recent time range went to: bytes per route group, blocked and failed
// connections, and the busiest sites, read from the monitor's usage ledger.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace zorel::app {

class App;

struct HostSpent {
  std::string Host;
  std::string App;
  std::string Route;  // the route group of the site's core group; empty when none
  int64_t Bytes = 0;
  bool operator==(const HostSpent&) const = default;
};

struct Spent {
  Duration Range{};
  SysTime Since{};
  std::map<std::string, int64_t> ByRoute;  // route group id -> bytes
  int64_t Blocked = 0;
  int64_t Failed = 0;
  std::vector<HostSpent> Hosts;  // most bytes first
  bool operator==(const Spent&) const = default;
};

// {"range" (nanoseconds), "since", "byRoute", "blocked", "failed", "hosts"}.
Json ToJson(const Spent& s);

// The usage of the range ending now, with at most n sites (negative: all).
Spent spent(App& a, Duration range, int n);

}  // namespace zorel::app
