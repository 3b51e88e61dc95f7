/*
 * Checks and splits the texts that settings hold: URLs, host and port pairs, IP addresses and
 * prefixes, and single characters by class. ParseURL cuts its input from the outside in (fragment,
 * scheme, query, path, user info, port), so that what is left is the host; IsHTTPURL builds on its
 * result. ParseAddr and ParsePrefix both try ParseIPv4 first and then hand the text to inet_pton
 * as IPv6. The locale handle, made once, is the one piece of state kept between calls.
 */
#include "settings/text_util.h"

#include <arpa/inet.h>
#include <locale.h>
#include <wctype.h>

#include <cctype>

#include "base/strings.h"
#include "base/utf8.h"

namespace zorel::settings::detail {

bool HasSpaceRune(std::string_view s) {
  // The loop has no step of its own: NextRune moves i past the rune it reads.
  for (size_t i = 0; i < s.size();)
    if (IsSpaceRune(NextRune(s, i))) return true;
  return false;
}

bool IsLetterOrDigitRune(char32_t c) {
  if (c < 0x80) return std::isalnum(static_cast<int>(c)) != 0;
  // U+FFFD stands in for text that could not be decoded, so it never counts as a letter.
  if (c == 0xFFFD) return false;
  // The C.UTF-8 locale classifies every script's letters (and non-ASCII digits) as alpha.
  static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  // Without that locale on the system the handle stays null, and every non-ASCII rune is refused.
  if (!loc) return false;
  return iswalnum_l(static_cast<wint_t>(c), loc) != 0;
}

namespace {

// The cast matters: isxdigit is undefined for negative values, and char may be signed.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Percent escapes must be complete.
bool ValidEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '%') continue;
    // Both digits must lie inside the text: in "a%2" the "%" is at 1 and 1 + 2 reaches the size 3,
    // so it is refused.
    if (i + 2 >= s.size() || !IsHex(s[i + 1]) || !IsHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

// Characters a registered host name may hold besides letters, digits and non-ASCII bytes.
bool HostChar(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return true;
  if (std::isalnum(u)) return true;
  // "%" passes here because ParseURL checks the escapes of the host separately.
  switch (c) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ';': case '=': case ':':
    case '[': case ']': case '<': case '>': case '"': case '%':
      return true;
    default:
      return false;
  }
}

// True for an empty text, so ParseURL accepts "host:" with an empty port, while ParsePrefix tests
// for emptiness itself.
bool DigitsOnly(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::optional<URLParts> ParseURL(std::string_view raw) {
  for (char c : raw) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return std::nullopt;
  }
  std::string_view rest = raw;
  // The fragment goes first, so that a ":", "/" or "?" inside it is not taken for a delimiter.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!ValidEscapes(rest.substr(hash + 1))) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  URLParts u;
  // Scheme: a letter, then letters, digits, "+", "-", "."; ended by ":".
  for (size_t i = 0; i < rest.size(); i++) {
    char c = rest[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) continue;
    if (c == ':') {
      if (i == 0) return std::nullopt;  // missing protocol scheme
      u.scheme = AsciiLower(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
    break;
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) rest = rest.substr(0, q);
  if (!u.scheme.empty() && !rest.starts_with("/")) {
    return u;  // opaque: no host
  }
  if (u.scheme.empty()) {
    // A relative reference whose first segment holds a colon is refused.
    size_t colon = rest.find(':');
    size_t slash = rest.find('/');
    // "//host:80" passes, since its first slash comes before the colon.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) return std::nullopt;
  }
  if (rest.starts_with("//")) {
    u.hasAuthority = true;
    std::string_view auth = rest.substr(2);
    std::string_view path;
    if (size_t slash = auth.find('/'); slash != std::string_view::npos) {
      path = auth.substr(slash);
      auth = auth.substr(0, slash);
    }
    if (!ValidEscapes(path)) return std::nullopt;
    std::string_view host = auth;
    // Splitting at the last "@" leaves any earlier one in the user info.
    if (size_t at = auth.rfind('@'); at != std::string_view::npos) {
      std::string_view user = auth.substr(0, at);
      for (char c : user)
        if (c == ' ' || c == '/' || c == '?' || c == '#' || c == '[' || c == ']') return std::nullopt;
      if (!ValidEscapes(user)) return std::nullopt;
      host = auth.substr(at + 1);
    }
    if (host.starts_with("[")) {
      size_t close = host.find(']');
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view after = host.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':' || !DigitsOnly(after.substr(1))) return std::nullopt;
        u.port = std::string(after.substr(1));
      }
      // The brackets are dropped: "[::1]:80" gives host "::1" and port "80".
      u.host = std::string(host.substr(1, close - 1));
    } else {
      if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        std::string_view port = host.substr(colon + 1);
        if (!DigitsOnly(port)) return std::nullopt;
        u.port = std::string(port);
        host = host.substr(0, colon);
      }
      for (char c : host)
        if (!HostChar(c)) return std::nullopt;
      if (!ValidEscapes(host)) return std::nullopt;
      u.host = std::string(host);
    }
  } else if (!ValidEscapes(rest)) {
    return std::nullopt;
  }
  return u;
}

bool IsHTTPURL(std::string_view raw) {
  auto u = ParseURL(raw);
  return u && (u->scheme == "http" || u->scheme == "https") && !u->host.empty();
}

// Writes host and port only on success. Either may come out empty (":80", "host:"), and the port
// is not checked for digits.
bool SplitHostPort(std::string_view hp, std::string& host, std::string& port) {
  size_t colon = hp.rfind(':');
  if (colon == std::string_view::npos) return false;  // missing port
  std::string_view h;
  if (!hp.empty() && hp[0] == '[') {
    size_t close = hp.find(']');
    if (close == std::string_view::npos) return false;
    if (close + 1 == hp.size()) return false;  // missing port
    // The last colon must directly follow the bracket: "[::1]x:80" is refused.
    if (close + 1 != colon) return false;
    h = hp.substr(1, close - 1);
    if (h.find('[') != std::string_view::npos || h.find(']') != std::string_view::npos) return false;
  } else {
    h = hp.substr(0, colon);
    // An IPv6 address needs brackets here, as its own colons would hide where the port begins.
    if (h.find(':') != std::string_view::npos) return false;  // too many colons
    if (h.find('[') != std::string_view::npos || h.find(']') != std::string_view::npos) return false;
  }
  if (hp.substr(colon + 1).find('[') != std::string_view::npos || hp.substr(colon + 1).find(']') != std::string_view::npos)
    return false;
  host = std::string(h);
  port = std::string(hp.substr(colon + 1));
  return true;
}

std::optional<std::array<uint8_t, 4>> ParseIPv4(std::string_view s) {
  std::array<uint8_t, 4> out{};
  size_t part = 0, i = 0;
  while (part < 4) {
    size_t start = i;
    int v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      v = v * 10 + (s[i] - '0');
      // Testing after each digit keeps v small, so a long run of digits cannot overflow it.
      if (v > 255) return std::nullopt;
      i++;
    }
    size_t n = i - start;
    // "0" is a valid part but "01" is not, which leaves no room for an octal reading.
    if (n == 0 || (n > 1 && s[start] == '0')) return std::nullopt;
    out[part++] = static_cast<uint8_t>(v);
    if (part < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      i++;
    }
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

namespace {

bool ParseIPv6(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
  std::string z(s);
  unsigned char buf[16];
  return inet_pton(AF_INET6, z.c_str(), buf) == 1;
}

}  // namespace

bool ParseAddr(std::string_view s) {
  if (ParseIPv4(s)) return true;
  if (s.find(':') == std::string_view::npos) return false;
  // A zone must not be empty and is cut off before parsing: "fe80::1%eth0" is checked as
  // "fe80::1".
  if (size_t pct = s.find('%'); pct != std::string_view::npos) {
    if (pct + 1 == s.size()) return false;
    s = s.substr(0, pct);
  }
  return ParseIPv6(s);
}

bool ParsePrefix(std::string_view s) {
  size_t slash = s.rfind('/');
  if (slash == std::string_view::npos) return false;
  std::string_view addr = s.substr(0, slash), bits = s.substr(slash + 1);
  // At most three digits keep n at 999 or below; the family's limit, 32 or 128, is applied once
  // the address is known.
  if (bits.empty() || bits.size() > 3 || !DigitsOnly(bits)) return false;
  if (bits.size() > 1 && bits[0] == '0') return false;
  int n = 0;
  for (char c : bits) n = n * 10 + (c - '0');
  if (ParseIPv4(addr)) return n <= 32;
  if (addr.find('%') != std::string_view::npos) return false;
  if (addr.find(':') == std::string_view::npos || !ParseIPv6(addr)) return false;
  return n <= 128;
}

}  // namespace zorel::settings::detail
