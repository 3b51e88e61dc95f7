/*
 * Text helpers that work on bytes and know only ASCII, whatever the locale. TrimAsciiSpace, Lines
 * and Fields return views into their argument, so the text must outlive the result; the functions
 * that change text build a new string. The link check builds on the trimming and case folding
 * here.
 */
#include "base/strings.h"

namespace zorel {

namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact.
char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = LowerByte(c);
  return out;
}

bool EqualFoldAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++)
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  return true;
}

std::string_view TrimAsciiSpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(kSpace) - b + 1);
}

// Empty lines are kept, but a final line feed opens no further line: "a\n\nb\n" gives "a", "" and
// "b". A carriage return stays in its line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return out;
}

// A run of spaces counts as one gap, so no field is empty: " a  b" gives "a" and "b".
std::vector<std::string_view> Fields(std::string_view line) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::vector<std::string_view> out;
  size_t i = line.find_first_not_of(kSpace);
  while (i != std::string_view::npos) {
    size_t end = line.find_first_of(kSpace, i);
    out.push_back(line.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i));
    if (end == std::string_view::npos) break;
    i = line.find_first_not_of(kSpace, end);
  }
  return out;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string out;
  size_t start = 0;
  // Matches are taken from the left and do not overlap: replacing "aa" by "b" in "aaa" gives "ba".
  for (size_t i; (i = s.find(from, start)) != std::string_view::npos; start = i + from.size()) {
    out.append(s.substr(start, i - start));
    out.append(to);
  }
  out.append(s.substr(start));
  return out;
}

std::string Join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

namespace {
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::optional<std::string> PercentDecode(std::string_view s, bool plusIsSpace) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist: "%4" has size 2 and fails, while "%41" gives 4 * 16 + 1 = 65, the
      // letter A.
      if (i + 2 >= s.size()) return std::nullopt;
      int h = HexDigit(s[i + 1]), l = HexDigit(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out += static_cast<char>(h * 16 + l);
      // Skips the two digits; the loop itself steps past the third byte.
      i += 2;
    } else if (c == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

bool IsOpenableLink(std::string_view arg) {
  arg = TrimAsciiSpace(arg);
  if (arg.find("://") != std::string_view::npos) return true;
  constexpr std::string_view own = "zorel:";
  // Something must follow the scheme, so a bare "zorel:" is refused.
  return arg.size() > own.size() && EqualFoldAscii(arg.substr(0, own.size()), own);
}

}  // namespace zorel
