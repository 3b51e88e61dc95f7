/*
 * Turns a provider's raw usage, interval and time stamp into the facts and words of its header.
 * gaugeOf is the centre: it reads the loosely typed usage once and guards the arithmetic, and
 * provUsageWord uses its result to stay silent when the gauge has something to show. The other
 * functions are independent of each other, except that provMetaWord joins the update time and the
 * usage word.
 */
#include "ui/desktop/providers/header_model.h"

#include <algorithm>
#include <ctime>

#include "base/time.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"

#include "ui/window/ago_clock.h"

namespace zorel::ui::providers {
namespace {

// A missing key, a value that is not a number and usage that is not an object all give 0, which
// the callers treat as no limit or no expiry.
int64_t Num(const app::ProviderView& p, const char* key) {
  if (!p.Usage || !p.Usage->is_object()) return 0;
  auto it = p.Usage->find(key);
  return it != p.Usage->end() && it->is_number() ? it->get<int64_t>() : 0;
}

std::string FillInHeaderModel(std::string f, const std::string& v) {
  if (size_t at = f.find("%d"); at != std::string::npos) f.replace(at, 2, v);
  return f;
}

}  // namespace

GaugeFacts gaugeOf(const app::ProviderView& pv) {
  GaugeFacts g;
  if (!pv.Usage) return g;
  g.total = Num(pv, "total");
  g.expire = Num(pv, "expire");
  // Summed in a wider type: a subscription may state numbers near int64's ends.
  long double used = static_cast<long double>(Num(pv, "upload")) + static_cast<long double>(Num(pv, "download"));
  // The range is tested before the cast because converting an out-of-range floating value to
  // int64_t is undefined. An upload and a download of 9e18 each sum to 1.8e19 and come out as
  // INT64_MAX.
  auto clamp = [](long double v) {
    return v <= -9223372036854775807.0L ? -INT64_MAX : v >= 9223372036854775807.0L ? INT64_MAX : static_cast<int64_t>(v);
  };
  g.used = clamp(used);
  g.shown = g.total > 0 || g.expire > 0;
  if (g.total > 0) {
    // Subtracts the unclamped sum, and use beyond the total gives 0, not a negative rest.
    g.left = std::max<int64_t>(0, clamp(static_cast<long double>(g.total) - used));
    // The share left in single precision, as the ring, the bar and the whole per cent read it.
    float share = std::max(0.0f, 1.0f - static_cast<float>(used) / static_cast<float>(g.total));
    g.share = share;
    // Adding a half before the cut rounds half up: a total of 8 with 3 used leaves 0.625, so 62.5
    // becomes 63.
    g.percent = static_cast<int>(share * 100.0f + 0.5f);
  }
  return g;
}

std::string provAutoWord(int64_t minutes) {
  if (minutes <= 0) return std::string(i18n::T("关闭", "Off"));
  // Only whole hours are worded as hours: 90 stays "Every 90 min", 120 becomes "Every 2 h".
  if (minutes % 60 != 0) return FillInHeaderModel(std::string(i18n::T("每 %d 分钟", "Every %d min")), std::to_string(minutes));
  return FillInHeaderModel(std::string(i18n::T("每 %d 小时", "Every %d h")), std::to_string(minutes / 60));
}

std::vector<int64_t> provAutoOptions(const app::ProviderView& pv) {
  std::vector<int64_t> out = {0, 30, 60, 360, 720, 1440};
  // A negative interval counts as 0, which is already listed. One such as 45 is appended at the
  // end, not sorted in.
  int64_t m = std::max<int64_t>(0, pv.AutoUpdateMinutes);
  if (std::find(out.begin(), out.end(), m) == out.end()) out.push_back(m);
  return out;
}

std::string provUsageWord(const app::ProviderView& pv) {
  if (!pv.Usage) return pv.Kind == "subscription" ? std::string(i18n::T("用量未知", "Usage unknown")) : std::string();
  GaugeFacts g = gaugeOf(pv);
  // Empty here means the gauge already tells it; usage with neither number reads as unlimited.
  if (g.total > 0 || g.expire > 0) return {};
  return std::string(i18n::T("不限流量 · 不过期", "Unlimited · never expires"));
}

std::string expiryDate(int64_t unix) {
  std::time_t t = static_cast<std::time_t>(unix);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

controls::Clock::time_point provUpdatedAt(const app::ProviderView& pv) {
  if (pv.UpdatedAt.empty()) return {};
  auto at = ParseRFC3339(pv.UpdatedAt);
  // Anything at or before 1970 is the zero time of a provider never updated.
  if (!at || at->time_since_epoch().count() <= 0) return {};
  return std::chrono::time_point_cast<controls::Clock::duration>(*at);
}

theme::Color provWarnColor(const theme::Pal& pal, const app::ProviderView& pv) {
  if (pv.Warn == "quota" || pv.Warn == "expire") return pal.warn;
  if (pv.Warn == "spent" || pv.Warn == "expired") return pal.signal;
  return pal.good;
}

// ProvMeta's text lambda composes the same line from captured values, so a change of wording has
// to be made in both.
std::string provMetaWord(const app::ProviderView& pv, bool busy) {
  using controls::Clock;
  Clock::time_point at = provUpdatedAt(pv);
  std::string s;
  if (busy)
    s = std::string(i18n::T("正在更新…", "Updating…"));
  else if (pv.Kind == "subscription" || at != Clock::time_point{})
    s = std::string(i18n::T("更新于 ", "Updated ")) + agoNow(at);
  std::string usage = provUsageWord(pv);
  if (!usage.empty()) s += (s.empty() ? "" : " · ") + usage;
  return s;
}

}  // namespace zorel::ui::providers
