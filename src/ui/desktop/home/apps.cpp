/*
 * Turns a tick's applications and events into what the cell lists: bar scales, row counts, clock
 * text and a key for each event. Keys are made by keyEvents first; EventShelf::take then trims the
 * list, remembers those events and returns their keys, which at() resolves while the lines are
 * built. The shelf alone carries state from one call to the next.
 */
#include "ui/desktop/home/apps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace zorel::ui::home {

int64_t appsPeak(const app::Tick& t) {
  int64_t peak = 1;
  for (const auto& a : t.Apps) peak = std::max(peak, a.Down);
  return peak;
}

float appShare(int64_t down, int64_t peak) {
  return std::max(0.0f, static_cast<float>(down) / static_cast<float>(std::max<int64_t>(peak, 1)) * 100.0f);
}

size_t normalAppCount(float h) { return h < 130 ? 1 : 2; }

int eventLimit(float h) {
  int n = static_cast<int>((h - 125.0f) / 20.0f);
  return std::clamp(n, 1, 6);
}

std::vector<KeyedEvent> keyEvents(const std::vector<app::EventView>& events) {
  std::vector<KeyedEvent> out(events.size());
  std::map<std::string, int> seen;
  // Repeats are counted from the back, so a twin arriving at the front leaves older keys alone:
  // two equal events hold :1 and :0, and a third before them gets :2.
  for (size_t i = events.size(); i-- > 0;) {
    const auto& e = events[i];
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(e.Time.time_since_epoch()).count();
    std::string base = std::to_string(ns) + ":" + e.Text;
    int& n = seen[base];
    out[i] = KeyedEvent{e, base + ":" + std::to_string(n)};
    ++n;
  }
  return out;
}

std::vector<std::string> EventShelf::take(std::vector<KeyedEvent> keyed, int limit) {
  if (limit >= 0 && static_cast<size_t>(limit) < keyed.size()) keyed.resize(static_cast<size_t>(limit));
  std::vector<std::string> keys;
  keys.reserve(keyed.size());
  std::map<std::string, app::EventView> next;
  for (auto& k : keyed) {
    // The key is copied here because the next line moves it into the map.
    keys.push_back(k.key);
    next.emplace(std::move(k.key), std::move(k.ev));
  }
  shown_ = std::move(next);
  return keys;
}

const app::EventView& EventShelf::at(const std::string& key) const {
  static const app::EventView none;
  auto it = shown_.find(key);
  return it == shown_.end() ? none : it->second;
}

int newSincePause(const std::vector<app::EventView>& frozen, const app::Tick& t) {
  // With nothing frozen each event counts; otherwise an event at exactly the newest frozen time
  // does not.
  SysTime since = frozen.empty() ? SysTime{} : frozen.front().Time;
  bool any = !frozen.empty();
  int n = 0;
  for (const auto& e : t.Events)
    if (!any || e.Time > since) ++n;
  return n;
}

std::string eventClock(SysTime t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d:%02d", tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace zorel::ui::home
