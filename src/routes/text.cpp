/*
 * Text helpers for case mapping, splitting and taking links apart. toLower, toUpper and equalFold
 * run mapRunes, which decodes UTF-8 and passes each character to lowerRune or upperRune; these
 * share one locale object. The splitting helpers return views into their input, so the caller must
 * keep that text alive.
 */
#include "routes/text.h"

#include <locale.h>
#include <wctype.h>

#include <cctype>

#include "base/strings.h"
#include "base/utf8.h"

namespace zorel::routes {

namespace {

// The C.UTF-8 locale's case tables, made once.
locale_t utf8Locale() {
  // Built on first use and kept for the whole run. It is null if neither locale name is known;
  // characters beyond ASCII then keep their case.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

template <class F>
std::string mapRunes(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int32_t cp;
    int len = DecodeRune(s, i, &cp);
    // A byte that doesn't decode is copied as it stands, so bad input survives the mapping.
    if (cp < 0) out.push_back(s[i]);
    else AppendRune(out, f(static_cast<char32_t>(cp)));
    i += static_cast<size_t>(len);
  }
  return out;
}

char32_t lowerRune(char32_t r) {
  // ASCII doesn't need the locale, so it is mapped even when that couldn't be loaded.
  if (r < 0x80) return static_cast<char32_t>(std::tolower(static_cast<int>(r)));
  locale_t l = utf8Locale();
  return l ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(r), l)) : r;
}

char32_t upperRune(char32_t r) {
  if (r < 0x80) return static_cast<char32_t>(std::toupper(static_cast<int>(r)));
  locale_t l = utf8Locale();
  return l ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(r), l)) : r;
}

}  // namespace

std::string_view trimSpace(std::string_view s) { return TrimSpace(s); }

std::string toLower(std::string_view s) { return mapRunes(s, lowerRune); }
std::string toUpper(std::string_view s) { return mapRunes(s, upperRune); }

std::string asciiUpper(std::string_view s) {
  std::string out(s);
  // toupper is undefined for negative values, hence the cast to unsigned char.
  for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool equalFold(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // Going up and then down merges letters with two lower-case forms: both "σ" and "ς" become "Σ"
  // and then "σ".
  return mapRunes(a, [](char32_t r) { return lowerRune(upperRune(r)); }) ==
         mapRunes(b, [](char32_t r) { return lowerRune(upperRune(r)); });
}

bool hasPrefix(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool hasSuffix(std::string_view s, std::string_view p) {
  // The size test comes first because the subtraction would wrap around for a short s.
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

// "a,,b" gives "a", "" and "b"; empty text gives one empty part, so the result is never empty.
std::vector<std::string_view> splitAll(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    size_t i = s.find(sep, start);
    if (i == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, i - start));
    start = i + 1;
  }
}

std::vector<std::string_view> fields(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) i++;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::optional<Link> parseLink(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  Link link;
  size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  for (size_t i = 0; i < colon; i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  }
  link.scheme = AsciiLower(text.substr(0, colon));
  std::string_view rest = text.substr(colon + 1);
  // A link without "//", such as "mailto:x", is still a success but has no host, so callers must
  // test hostname.
  if (!hasPrefix(rest, "//")) {
    link.rest = std::string(rest);
    return link;
  }
  rest.remove_prefix(2);
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  link.rest = end == std::string_view::npos ? "" : std::string(rest.substr(end));
  // User information is dropped up to the last "@", as it may hold an "@" itself.
  if (size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  link.host = std::string(authority);
  std::string_view name = authority, port;
  if (hasPrefix(authority, "[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port = after.substr(1);
    }
  } else if (size_t c = authority.rfind(':'); c != std::string_view::npos) {
    name = authority.substr(0, c);
    port = authority.substr(c + 1);
  }
  // An empty port passes, so "host:" reads like "host".
  for (char c : port)
    if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
  // A bracketed address has colons in it, which the host check would refuse. Bytes from 0x80 up
  // pass for names in other scripts.
  if (!hasPrefix(authority, "[")) {
    for (char c : name) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 0x80 || std::isalnum(u)) continue;
      if (std::string_view("-_.~!$&'()*+,;=%").find(c) == std::string_view::npos) return std::nullopt;
    }
  }
  link.hostname = std::string(name);
  link.port = std::string(port);
  return link;
}

}  // namespace zorel::routes
