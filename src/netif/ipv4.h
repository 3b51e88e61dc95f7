// IPv4 addresses and prefixes as plain numbers (host byte order), the form the DHCP server,
// the routing table and the LAN facts share. Zero is "no address".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorel::netif {

using IPv4 = uint32_t;

// Dotted quad only ("192.168.1.1"); no leading zeros past one digit, no other forms.
std::optional<IPv4> ParseIPv4(std::string_view s);
// Also reads the IPv4-mapped IPv6 form ("::ffff:192.168.1.1").
std::optional<IPv4> ParseIPv4Mapped(std::string_view s);
std::string IPv4String(IPv4 a);

struct Prefix {
  IPv4 Addr = 0;
  int Bits = -1;  // -1: the zero (invalid) prefix
  bool Valid() const { return Bits >= 0 && Bits <= 32; }
  IPv4 Mask() const { return Bits <= 0 ? 0 : (Bits >= 32 ? 0xffffffffu : ~((1u << (32 - Bits)) - 1)); }
  Prefix Masked() const { return Valid() ? Prefix{Addr & Mask(), Bits} : *this; }
  bool Contains(IPv4 a) const { return Valid() && (a & Mask()) == (Addr & Mask()); }
  IPv4 Broadcast() const { return (Addr & Mask()) | ~Mask(); }
  std::string String() const;  // "192.168.1.0/24"; empty for the zero prefix
  bool operator==(const Prefix&) const = default;
};

std::optional<Prefix> ParsePrefix(std::string_view s);

// 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool PrivateIPv4(IPv4 a);

}  // namespace zorel::netif
