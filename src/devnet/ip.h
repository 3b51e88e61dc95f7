// IP addresses and networks as the developer networks compare them: IPv4 or IPv6, an IPv4
// address written in IPv4-mapped IPv6 form taken as IPv4, networks kept with their length and
// reduced to their network address where the callers ask for it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorel::devnet {

struct Addr {
  bool v6 = false;
  std::array<uint8_t, 16> b{};  // IPv4 in the first four bytes

  int Bits() const { return v6 ? 128 : 32; }
  std::string Text() const;
  bool Loopback() const;
  bool Multicast() const;
  bool LinkLocalUnicast() const;
  bool LinkLocalMulticast() const;
  bool Private() const;  // 10/8, 172.16/12, 192.168/16, fc00::/7
  bool operator==(const Addr&) const = default;
};

// IPv4 before IPv6, then by numeric value.
bool operator<(const Addr& a, const Addr& b);

// An address; an interface zone ("fe80::1%eth0") is dropped.
std::optional<Addr> ParseAddr(std::string_view text);

struct Prefix {
  Addr addr;
  int bits = 0;

  Prefix Masked() const;
  bool Contains(const Addr& a) const;
  // Both families equal and one contains the other's network address.
  bool Overlaps(const Prefix& p) const;
  bool SingleHost() const { return bits == addr.Bits(); }
  std::string Text() const;  // address "/" length
  bool operator==(const Prefix&) const = default;
};

// IPv4 before IPv6, then by network address, then shorter first.
bool operator<(const Prefix& a, const Prefix& b);

// A network in prefix form ("10.1.2.3/16" keeps its host bits; Masked reduces it).
std::optional<Prefix> ParsePrefix(std::string_view text);
// A network that must parse (a table of our own); aborts otherwise.
Prefix MustPrefix(std::string_view text);

}  // namespace zorel::devnet
