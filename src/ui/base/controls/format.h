// The house style of byte counts, rates, delay results and relative times. Pure functions,
// callable from any thread (the tray builds its texts with them).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace zorel::ui::controls {

std::string fmtBytes(int64_t n);
std::string fmtRate(int64_t n);
std::pair<std::string, std::string> splitRate(int64_t n);
std::string failWord(bool refused);
std::string fmtTest(int64_t delay, bool tested, bool refused);

using Clock = std::chrono::system_clock;
// The UI's clock; the headless renderer replaces it with a fixed time. Returns the clock it
// replaces (empty: the system's), for a caller that puts it back.
std::function<Clock::time_point()> SetNow(std::function<Clock::time_point()> now);
Clock::time_point Now();
// "—" for the zero time, else how long ago t was.
std::string ago(Clock::time_point t);
// The same, seen at now (work off the GUI thread is handed the time its inputs were read).
std::string ago(Clock::time_point t, Clock::time_point now);

// The tray's short rate: "12B", "1.5K", "977K" (padded to 4 with figure spaces by the caller).
std::string fmtRateShort(int64_t n);

}  // namespace zorel::ui::controls
