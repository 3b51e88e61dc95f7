// Bandwidth runs and the automatic download picks: the plan of a run, each node's result,
// the pick of a route group with its file form, when a round is due and how a round chooses.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "routes/route.h"

namespace zorel::speed {

inline constexpr int64_t kMiB = 1024 * 1024;
inline constexpr int64_t kRoundCap = 20 * kMiB;
inline constexpr int64_t kPlanCap = 50 * kMiB;

struct bandwidthPlan {
  std::vector<std::string> Nodes;  // at most 6, in test order
  int64_t MaxBytes = 0;            // Cap × nodes
  int64_t Cap = 0;                 // bytes per node
  std::string URL;
  bool Round = false;  // a round of the group's automatic pick
};

struct bandwidthResult {
  int64_t bps = 0;
  bool failed = false;
  SysTime at{};
};

struct downloadPick {
  std::string Node;  // empty when the last round chose none or the pick was dropped
  int64_t Bps = 0;
  SysTime At{};
  bool operator==(const downloadPick&) const = default;
};

using Picks = std::map<std::string, downloadPick>;

// download-picks.json: compact, group ids sorted, "node" and "bps" left out when empty.
std::string EncodePicks(const Picks& p);
// Anything that does not decode gives no picks.
Picks DecodePicks(std::string_view text);

// Whether a group's round is due.
bool downloadDue(const downloadPick& pick, bool hasPick, const routes::Route& r, SysTime tried, SysTime now);
// The new pick from a run's results: the fastest (ties by name), unless the previous pick
// did at least 0.8 of that.
downloadPick choosePick(const std::map<std::string, bandwidthResult>& results, const std::string& previous,
                        SysTime now);

}  // namespace zorel::speed
