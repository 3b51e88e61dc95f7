// Process-wide values made once before the entry runs: the edition switches, the program's
// own application name, the phone wording swap and the changelog's version headings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zorel::app {

// The edition switches: the desktop build is neither the mobile edition nor one that never
// wants the system proxy.
inline constexpr bool kMobile = false;
inline constexpr bool kNoSystemProxy = false;

// The running program as an application name (its executable, links resolved); "" when the
// path can't be read. Made on first use.
const std::string& ownAppName();
// Whether an application name is the program itself (without regard to case): the application
// picker never offers it.
bool isOwnApp(std::string_view name);

// Texts that say "computer" reworded for a phone; unchanged unless mobile.
std::string phoneWording(std::string_view text, bool mobile = kMobile);

// A version heading of the changelog ("## [1.2.3] - 2026-12-01", "## v1.2.3"): the version and
// the date, if any; none for any other line.
struct ChangelogHeading {
  std::string version, date;
};
std::optional<ChangelogHeading> changelogHeading(std::string_view line);

}  // namespace zorel::app
