// The words of download tests: a result's speed, whether the measured speeds are all about
// the same, and the note on a group's automatic rounds.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "routes/model.h"

namespace zorel::ui::downloads {

std::string fmtMbps(const std::optional<app::DownloadTest>& d);
// At least three fresh (within the hour) successful results, the fastest at most 1.2 × the
// slowest.
bool downloadsAlike(const std::vector<app::NodeView>& nodes, std::chrono::system_clock::time_point now);
// Rounds a day and the most traffic a month for a round every `every` hours.
int roundsADay(int64_t every);
int64_t monthlyBytes(int64_t every);
// The note on a group that picks by download: the round's state ("Tested 5 min ago", seen at
// now), then what rounds cost. Pure: the picker works it out off the GUI thread.
std::string downloadSay(const app::Snapshot& snap, const app::RouteView& r, const routes::Policy& p,
                        std::chrono::system_clock::time_point now);

// How a test site's delay through the current node is coloured.
enum class SiteTone { Mute, Good, Warn, Signal };
SiteTone siteTone(int64_t delay, bool tested);

}  // namespace zorel::ui::downloads
