#include "app/startup.h"

#include <re2/re2.h>

#include "base/strings.h"
#include "platform/updater.h"
#include "routes/user_rule.h"

namespace zorel::app {

const std::string& ownAppName() {
  static const std::string name = [] {
    std::string exe = platform::selfExecutable();
    return exe.empty() ? std::string() : routes::AppOf(exe);
  }();
  return name;
}

bool isOwnApp(std::string_view name) {
  const std::string& own = ownAppName();
  return !own.empty() && EqualFoldAscii(own, name);
}

std::string phoneWording(std::string_view text, bool mobile) {
  std::string s(text);
  if (!mobile) return s;
  static const std::pair<std::string_view, std::string_view> swaps[] = {
      {"电脑", "手机"}, {"電腦", "手機"}, {"パソコン", "スマホ"}, {"computer", "phone"}, {"Computer", "Phone"}};
  for (auto [from, to] : swaps) s = ReplaceAll(s, from, to);
  return s;
}

std::optional<ChangelogHeading> changelogHeading(std::string_view line) {
  static const RE2 re(R"(^## \[?v?(\d+\.\d+\.\d+[^\]\s]*)\]?(?:\s+-\s+(\S+))?)");
  ChangelogHeading h;
  if (!RE2::PartialMatch(line, re, &h.version, &h.date)) return std::nullopt;
  return h;
}

}  // namespace zorel::app
