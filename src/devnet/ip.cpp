/*
 * Parses, prints, classifies and compares addresses and networks held as raw bytes in network
 * order. ParseAddr reduces an IPv4-mapped address to plain IPv4, and ParsePrefix builds on it and
 * corrects the length to match. Masked is the base of Contains, Overlaps and the ordering of
 * networks, which therefore ignore host bits, while the defaulted equality does not.
 */
#include "devnet/ip.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace zorel::devnet {

namespace {

constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};

}  // namespace

std::optional<Addr> ParseAddr(std::string_view text) {
  if (text.empty() || text.size() > 64) return std::nullopt;
  // inet_pton needs a terminated string, which a string_view does not promise.
  std::string s(text);
  if (auto pct = s.find('%'); pct != std::string::npos) s.resize(pct);
  Addr a;
  if (inet_pton(AF_INET, s.c_str(), a.b.data()) == 1) return a;
  if (inet_pton(AF_INET6, s.c_str(), a.b.data()) != 1) return std::nullopt;
  if (std::memcmp(a.b.data(), kMapped, 12) == 0) {
    // A fresh Addr leaves the last twelve bytes zero. The defaulted equality compares all sixteen,
    // so leftovers of the mapped form would make equal IPv4 addresses differ.
    Addr v4;
    std::memcpy(v4.b.data(), a.b.data() + 12, 4);
    return v4;
  }
  a.v6 = true;
  return a;
}

std::string Addr::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  if (!inet_ntop(v6 ? AF_INET6 : AF_INET, b.data(), buf, sizeof buf)) return {};
  return buf;
}

bool Addr::Loopback() const {
  if (!v6) return b[0] == 127;
  static const uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  return std::memcmp(b.data(), one, 16) == 0;
}

bool Addr::Multicast() const { return v6 ? b[0] == 0xff : (b[0] & 0xf0) == 0xe0; }

bool Addr::LinkLocalUnicast() const {
  return v6 ? (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) : (b[0] == 169 && b[1] == 254);
}

bool Addr::LinkLocalMulticast() const {
  return v6 ? (b[0] == 0xff && (b[1] & 0x0f) == 0x02) : (b[0] == 224 && b[1] == 0 && b[2] == 0);
}

bool Addr::Private() const {
  if (v6) return (b[0] & 0xfe) == 0xfc;
  return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168);
}

bool operator<(const Addr& a, const Addr& b) {
  if (a.v6 != b.v6) return !a.v6;
  return std::memcmp(a.b.data(), b.b.data(), a.v6 ? 16 : 4) < 0;
}

Prefix Prefix::Masked() const {
  Prefix p = *this;
  int total = addr.Bits();
  for (int i = 0; i < total / 8; i++) {
    int keep = bits - i * 8;
    if (keep >= 8) continue;
    if (keep <= 0) p.addr.b[i] = 0;
    else p.addr.b[i] &= static_cast<uint8_t>(0xff << (8 - keep));
  }
  return p;
}

bool Prefix::Contains(const Addr& a) const {
  if (a.v6 != addr.v6) return false;
  // Gives the address this network's length, so that equal network addresses mean it lies inside.
  Prefix other{a, bits};
  return other.Masked().addr == Masked().addr;
}

bool Prefix::Overlaps(const Prefix& p) const {
  if (p.addr.v6 != addr.v6) return false;
  return Contains(p.addr) || p.Contains(addr);
}

std::string Prefix::Text() const { return addr.Text() + "/" + std::to_string(bits); }

bool operator<(const Prefix& a, const Prefix& b) {
  if (a.addr.v6 != b.addr.v6) return !a.addr.v6;
  Addr x = a.Masked().addr, y = b.Masked().addr;
  if (x != y) return x < y;
  return a.bits < b.bits;
}

std::optional<Prefix> ParsePrefix(std::string_view text) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos || slash + 1 >= text.size()) return std::nullopt;
  std::string_view host = text.substr(0, slash), len = text.substr(slash + 1);
  if (host.find('%') != std::string_view::npos) return std::nullopt;
  auto a = ParseAddr(host);
  if (!a) return std::nullopt;
  int bits = -1;
  auto [p, ec] = std::from_chars(len.data(), len.data() + len.size(), bits);
  if (ec != std::errc() || p != len.data() + len.size()) return std::nullopt;
  // An IPv4-mapped network keeps its IPv6 length; take it as the IPv4 one.
  if (!a->v6 && host.find(':') != std::string_view::npos) bits -= 96;
  if (bits < 0 || bits > a->Bits()) return std::nullopt;
  return Prefix{*a, bits};
}

Prefix MustPrefix(std::string_view text) {
  auto p = ParsePrefix(text);
  if (!p) std::abort();
  return *p;
}

}  // namespace zorel::devnet
