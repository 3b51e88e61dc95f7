/*
 * Turns address text into network-order bytes with inet_pton and compares prefixes bit by bit;
 * ReadPrefix builds on ReadAddr, so both share its folding of mapped IPv6 into IPv4.
 */
#include "routes/prefix.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace zorel::routes {

std::optional<Addr> ReadAddr(std::string_view text) {
  std::string s(text);
  Addr a;
  if (inet_pton(AF_INET, s.c_str(), a.b) == 1) {
    a.v4 = true;
    return a;
  }
  if (s.find(':') == std::string::npos || inet_pton(AF_INET6, s.c_str(), a.b) != 1) return std::nullopt;
  static const unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (std::memcmp(a.b, mapped, 12) == 0) {
    Addr v4;
    v4.v4 = true;
    std::memcpy(v4.b, a.b + 12, 4);
    return v4;
  }
  return a;
}

std::optional<Prefix> ReadPrefix(std::string_view text) {
  size_t slash = text.find('/');
  auto a = ReadAddr(text.substr(0, slash));
  if (!a) return std::nullopt;
  int max = a->v4 ? 32 : 128;
  int bits = max;
  if (slash != std::string_view::npos) {
    std::string_view n = text.substr(slash + 1);
    // Three digits are enough for 128 and keep the sum below far from overflow.
    if (n.empty() || n.size() > 3) return std::nullopt;
    bits = 0;
    for (char c : n) {
      if (c < '0' || c > '9') return std::nullopt;
      bits = bits * 10 + (c - '0');
    }
    if (bits > max) return std::nullopt;
  }
  return Prefix{*a, bits};
}

bool Contains(const Prefix& p, const Addr& a) {
  // The families never match each other, not even for /0.
  if (p.addr.v4 != a.v4) return false;
  for (int i = 0; i < p.bits / 8; i++)
    if (p.addr.b[i] != a.b[i]) return false;
  if (int rest = p.bits % 8; rest) {
    // For a /20, rest is 4: 0xff00 >> 4 is 0xff0, and the cast keeps 0xf0, the upper four bits of
    // the third byte.
    auto mask = static_cast<unsigned char>(0xff00 >> rest);
    if ((p.addr.b[p.bits / 8] & mask) != (a.b[p.bits / 8] & mask)) return false;
  }
  return true;
}

}  // namespace zorel::routes
