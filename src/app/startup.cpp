#include "app/startup.h"

#include <re2/re2.h>

#include <vector>

#include "base/strings.h"
#include "platform/updater.h"
#include "routes/user_rule.h"

namespace zorel::app {

namespace {

std::vector<std::string> Split(std::string_view list) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = list.find('|', i);
    out.emplace_back(list.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return out;
    i = j + 1;
  }
}

}  // namespace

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
  // Word for word: each word of the first list becomes the word at its place in the second
  // (the words are not texts of their own, so they are kept as two lists).
  static const std::vector<std::string> computer = Split("电脑|電腦|パソコン|computer|Computer");
  static const std::vector<std::string> phone = Split("手机|手機|スマホ|phone|Phone");
  for (size_t i = 0; i < computer.size() && i < phone.size(); i++) s = ReplaceAll(s, computer[i], phone[i]);
  return s;
}

std::optional<ChangelogHeading> changelogHeading(std::string_view line) {
  static const RE2 re(R"(^## \[?v?(\d+\.\d+\.\d+[^\]\s]*)\]?(?:\s+-\s+(\S+))?)");
  ChangelogHeading h;
  if (!RE2::PartialMatch(line, re, &h.version, &h.date)) return std::nullopt;
  return h;
}

}  // namespace zorel::app
