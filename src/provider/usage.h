// Usage warnings, renewal reminders and a provider's website.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/time.h"
#include "provider/store.h"

namespace zorel::provider {

// "expired", "spent", "quota", "expire", or "" for none.
std::string Warn(const std::optional<Usage>& usage, SysTime now);
// Whole days until the expiry, rounded to the nearest day.
int64_t DaysLeft(const Usage& usage, SysTime now);

struct ReminderText {
  std::string title;
  std::string advice;
};
// Both texts empty for an empty or unknown key.
ReminderText Reminder(std::string_view name, std::string_view key, const Usage& usage, SysTime now);

// A normalised http or https address, or "" when the text can't be one.
std::string SiteURL(std::string_view text);
// The first website named after a website word (else a mirror word) in the names.
std::string siteFromNames(const std::vector<std::string>& names);
// The node names of a file, information entries included.
std::vector<std::string> allNames(std::string_view content);

}  // namespace zorel::provider
