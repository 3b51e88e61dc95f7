// The demo state the skin command's window renders show: a fixed snapshot, a fixed traffic
// history of 90 ticks and a UI root filled with both, without a controller, a core or a network.
// Everything is the same on every run apart from the times, which come from one clock function
// (a render fixes it at the demo moment), so renders of one pack can be compared.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "base/time.h"
#include "ui/window/ui.h"

namespace zorel::ui::skinrender {

struct AppRate {
  std::string App, Host, Route;
  int64_t Down = 0, Up = 0, Conns = 0;
};

struct DemoEvent {
  std::string Text, Route, Node;
  SysTime At{};
  bool Failed = false;
};

// One demo tick with everything the board's cells read.
struct DemoTick {
  std::map<std::string, int64_t> ByRoute;
  int64_t Down = 0, Up = 0;
  int64_t Active = 0, TodayDown = 0, TodayUp = 0, MonthDown = 0, Memory = 0, Failed = 0;
  std::vector<AppRate> Apps;
  std::vector<DemoEvent> Events;
  // The window's own tick record.
  Tick View() const;
};

// The clock the demo data is made from (the system clock unless a render fixes it).
void SetFixtureClock(std::function<SysTime()> now);
SysTime FixtureNow();

// The demo moment renders use: 1 December 2026, 09:41:00 UTC.
SysTime DemoMoment();

app::Snapshot fixture();
DemoTick fixtureTick(int i);
// A UI root with the demo snapshot and the 90 demo ticks in the home board's history.
std::shared_ptr<UI> fixtureUI(const settings::Settings& set, bool dark, int width, int height);

// The wave of the demo traffic, in single precision as the ticks are made.
float wave(float x);

}  // namespace zorel::ui::skinrender
