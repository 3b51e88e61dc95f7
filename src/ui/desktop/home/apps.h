// What the applications cell shows: the busiest applications of the latest tick and the live
// events with their stable keys, live or frozen by Pause. Plain functions.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/tick.h"
#include "base/time.h"

namespace zorel::ui::home {

// The largest download rate among the tick's applications, at least 1.
int64_t appsPeak(const app::Tick& t);
// A bar's fill in per cent of its track.
float appShare(int64_t down, int64_t peak);
// How many applications the normal cell lists for a frame h high.
size_t normalAppCount(float h);
// How many event lines fit a normal cell h high (1 to 6).
int eventLimit(float h);

struct KeyedEvent {
  app::EventView ev;
  std::string key;
};
// The events with keys that stay the same from tick to tick.
std::vector<KeyedEvent> keyEvents(const std::vector<app::EventView>& events);
// The events a live list shows, by key: it holds only the latest shown ones, so the list's memory
// stays the size of what it shows however many events pass through it.
class EventShelf {
 public:
  // Keeps the first `limit` (all when negative) of the keyed events and returns their keys.
  std::vector<std::string> take(std::vector<KeyedEvent> keyed, int limit);
  // The event shown under a key (an empty one for a key no longer shown).
  const app::EventView& at(const std::string& key) const;
  size_t size() const { return shown_.size(); }

 private:
  std::map<std::string, app::EventView> shown_;
};
// The events of the tick newer than the newest frozen one.
int newSincePause(const std::vector<app::EventView>& frozen, const app::Tick& t);
// "07:42" for a connection seen at 14:07:42.
std::string eventClock(SysTime t);

}  // namespace zorel::ui::home
