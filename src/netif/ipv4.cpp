/*
 * Turns dotted-quad and slash-prefix text into host-order numbers and back. ParseIPv4 does the
 * strict digit work; ParseIPv4Mapped and ParsePrefix cut their text down to a dotted quad and hand
 * it over, and a refusal there becomes theirs.
 */
#include "netif/ipv4.h"

#include "base/strings.h"

namespace zorel::netif {

std::optional<IPv4> ParseIPv4(std::string_view s) {
  IPv4 out = 0;
  int parts = 0;
  size_t i = 0;
  while (parts < 4) {
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return std::nullopt;
    size_t start = i;
    // Up to four digits are taken so that a fourth is seen and refused below; v stays at 9999 or
    // less and can't overflow.
    unsigned v = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - start < 4) v = v * 10 + unsigned(s[i++] - '0');
    if (i - start > 3 || v > 255 || (i - start > 1 && s[start] == '0')) return std::nullopt;
    out = (out << 8) | v;
    parts++;
    if (parts < 4) {
      if (i >= s.size() || s[i] != '.') return std::nullopt;
      i++;
    }
  }
  if (i != s.size()) return std::nullopt;
  return out;
}

std::optional<IPv4> ParseIPv4Mapped(std::string_view s) {
  if (auto a = ParseIPv4(s)) return a;
  std::string low = AsciiLower(s);
  for (std::string_view p : {"::ffff:", "0:0:0:0:0:ffff:"})
    if (low.starts_with(p)) return ParseIPv4(std::string_view(low).substr(p.size()));
  return std::nullopt;
}

std::string IPv4String(IPv4 a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) +
         "." + std::to_string(a & 255);
}

std::string Prefix::String() const {
  if (!Valid()) return {};
  return IPv4String(Addr) + "/" + std::to_string(Bits);
}

std::optional<Prefix> ParsePrefix(std::string_view s) {
  size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto a = ParseIPv4(s.substr(0, slash));
  std::string_view b = s.substr(slash + 1);
  if (!a || b.empty() || b.size() > 2) return std::nullopt;
  int bits = 0;
  for (char c : b) {
    if (c < '0' || c > '9') return std::nullopt;
    bits = bits * 10 + (c - '0');
  }
  if (bits > 32) return std::nullopt;
  return Prefix{*a, bits};
}

bool PrivateIPv4(IPv4 a) {
  return (a >> 24) == 10 || (a >> 20) == ((172u << 4) | 1) || (a >> 16) == ((192u << 8) | 168);
}

}  // namespace zorel::netif
