/*
 * Decides whether a rule lies inside the overlay's networks. Covers splits the rule at its commas,
 * then compares a domain by suffix or an IP range by prefix containment. Prefixes are parsed anew
 * on each call, so no state is kept.
 */
#include "config/overlay.h"

#include <arpa/inet.h>

#include <array>
#include <charconv>
#include <cstring>

#include "base/strings.h"

namespace zorel::config {

namespace {

// An IPv4 address fills just the first four bytes of addr; the rest stay zero.
struct Prefix {
  bool v6 = false;
  std::array<unsigned char, 16> addr{};
  int bits = 0;
};

bool parsePrefix(std::string_view text, Prefix& out) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string host(text.substr(0, slash));
  auto len = text.substr(slash + 1);
  int bits = -1;
  auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
  // from_chars stops at the first character that is no digit, so "24x" would pass as 24 without
  // the end check.
  if (ec != std::errc() || p != len.data() + len.size() || len.empty()) return false;
  if (inet_pton(AF_INET, host.c_str(), out.addr.data()) == 1) {
    out.v6 = false;
    if (bits < 0 || bits > 32) return false;
  } else if (inet_pton(AF_INET6, host.c_str(), out.addr.data()) == 1) {
    out.v6 = true;
    if (bits < 0 || bits > 128) return false;
  } else {
    return false;
  }
  out.bits = bits;
  return true;
}

bool contains(const Prefix& outer, const Prefix& inner) {
  if (outer.v6 != inner.v6 || inner.bits < outer.bits) return false;
  int full = outer.bits / 8, rest = outer.bits % 8;
  if (std::memcmp(outer.addr.data(), inner.addr.data(), static_cast<size_t>(full)) != 0)
    return false;
  // Returning here also keeps the index below in range: a /128 has full = 16, one past the array.
  if (rest == 0) return true;
  unsigned char mask = static_cast<unsigned char>(0xFF << (8 - rest));
  return (outer.addr[full] & mask) == (inner.addr[full] & mask);
}

}  // namespace

bool Overlay::Covers(std::string_view rule) const {
  auto comma = rule.find(',');
  if (comma == std::string_view::npos) return false;
  auto kind = rule.substr(0, comma);
  auto value = rule.substr(comma + 1);
  value = value.substr(0, value.find(','));
  if (kind == "DOMAIN" || kind == "DOMAIN-SUFFIX") {
    std::string v = AsciiLower(value);
    for (const auto& d : domains) {
      if (v == d) return true;
      // The dot check keeps label boundaries: "corp.test" covers "a.corp.test" but not
      // "mycorp.test".
      if (v.size() > d.size() && v.ends_with(d) && v[v.size() - d.size() - 1] == '.')
        return true;
    }
    return false;
  }
  if (kind == "IP-CIDR" || kind == "IP-CIDR6") {
    Prefix inner;
    if (!parsePrefix(value, inner)) return false;
    for (const auto& p : prefixes) {
      Prefix outer;
      if (parsePrefix(p, outer) && contains(outer, inner)) return true;
    }
  }
  return false;
}

}  // namespace zorel::config
