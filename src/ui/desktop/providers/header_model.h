// The provider header's words: data left and its share, the auto-update choices, the usage word.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/base/controls/format.h"
#include "ui/base/theme/palette.h"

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
// When the provider was last updated: the stored time read with its UTC offset, so the age is
// right in any time zone; the zero time for never ("0001-01-01…") or an unreadable stamp.
controls::Clock::time_point provUpdatedAt(const app::ProviderView& pv);
// The colour of the usage warning: warn for "quota" and "expire", signal for "spent" and
// "expired", good for anything else (no warning at all included).
theme::Color provWarnColor(const theme::Pal& pal, const app::ProviderView& pv);
// The expiry date, local time, year-month-day.
std::string expiryDate(int64_t unix);

}  // namespace zorel::ui::providers
