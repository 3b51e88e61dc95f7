// The provider header's words: data left and its share, the auto-update choices, the usage word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/snapshot.h"

namespace zorel::ui::providers {

struct GaugeFacts {
  bool shown = false;      // usage with a total or an expiry
  int64_t total = 0, used = 0, left = 0, expire = 0;
  double share = 0;        // of the total left, 0 to 1
  int percent = 0;         // share in whole per cent, half up
};
GaugeFacts gaugeOf(const app::ProviderView& pv);
// "Off", "Every %d min", "Every %d h".
std::string provAutoWord(int64_t minutes);
// The choices' minutes: the fixed ones, and the provider's own interval when it is none of them.
std::vector<int64_t> provAutoOptions(const app::ProviderView& pv);
// "Usage unknown" (a subscription without usage), "Unlimited · never expires", or empty.
std::string provUsageWord(const app::ProviderView& pv);
// The meta line: "Updating…" while busy, else "Updated " and how long ago (a subscription, or
// one updated before), then the usage word after " · ".
std::string provMetaWord(const app::ProviderView& pv, bool busy);
// The expiry date, local time, year-month-day.
std::string expiryDate(int64_t unix);

}  // namespace zorel::ui::providers
