/*
 * Takes a link apart from left to right and gives up with "…" at the first part that does not fit;
 * RedactIn puts the result wherever a text quotes that link.
 */
#include "base/redact.h"

#include <cctype>

namespace zorel {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

std::string Redact(std::string_view link) {
  while (!link.empty() && IsSpace(link.front())) link.remove_prefix(1);
  while (!link.empty() && IsSpace(link.back())) link.remove_suffix(1);
  if (link.empty()) return {};
  size_t sep = link.find("://");
  if (sep == std::string_view::npos || sep == 0) return "…";
  std::string_view scheme = link.substr(0, sep);
  for (char c : scheme)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return "…";
  std::string_view rest = link.substr(sep + 3);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // A lone separator at the end hides nothing and gets no mark: "host/" has end + 1 = 5 = size,
  // while "host/x" is marked.
  bool more = end != std::string_view::npos && end + 1 < rest.size();
  // Cutting at the last '@' drops a password that contains one: "u:p@q@host" leaves "host".
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  for (char c : authority)
    if (static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7f) return "…";
  std::string out;
  for (char c : scheme) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out += "://";
  out += authority;
  if (more) out += "/…";
  return out;
}

std::string RedactIn(std::string_view text, std::string_view link) {
  // An empty link would match at every position without moving pos, and the loop would not end.
  if (link.empty()) return std::string(text);
  std::string shown = Redact(link);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(link, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    out += shown;
    // The search resumes in the original text, so inserted replacements are not scanned again.
    pos = hit + link.size();
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace zorel
