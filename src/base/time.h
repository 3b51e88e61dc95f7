// Durations and times in the forms our texts and files use: durations as "1.5s", "2m0s",
// "1h0m0s", "300ms" (parse and print), times as RFC 3339 ("2026-12-16T19:13:16+08:00").
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel {

using Duration = std::chrono::nanoseconds;
using SysTime = std::chrono::system_clock::time_point;
using SteadyTime = std::chrono::steady_clock::time_point;

using namespace std::chrono_literals;

// "1.5s", "2m0s", "1h2m3s", "1.5ms", "100µs", "0s".
std::string DurationString(Duration d);
// Accepts what DurationString prints and sums like "1h30m", "-1.5h", "300ms"; units
// ns, us, µs, ms, s, m, h. A bare "0" is zero.
Result<Duration> ParseDuration(std::string_view s);

// RFC 3339 with seconds, "Z" for UTC. `utc` false uses the local time zone.
std::string FormatRFC3339(SysTime t, bool utc = false);
// Same, with nanoseconds trimmed of trailing zeros (".5", ".123").
std::string FormatRFC3339Nano(SysTime t, bool utc = false);
// Accepts "2006-01-02T15:04:05Z", "+08:00"/"-0700" offsets, optional fraction, 't'/'z'.
Result<SysTime> ParseRFC3339(std::string_view s);

// "YYYY/MM/DD HH:MM:SS" in local time, as log lines start.
std::string LogStamp(SysTime t);

}  // namespace zorel
