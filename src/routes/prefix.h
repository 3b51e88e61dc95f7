// Addresses and prefixes as rules write them: the shared reading of "ip" rule values.
#pragma once

#include <optional>
#include <string_view>

namespace zorel::routes {

struct Addr {
  bool v4 = false;
  unsigned char b[16]{};
};

// An address; an IPv4 address in mapped IPv6 form reads as the IPv4 address.
std::optional<Addr> ReadAddr(std::string_view text);

struct Prefix {
  Addr addr;
  int bits = 0;
};

// An address with an optional "/bits"; a bare address is a full-length prefix.
std::optional<Prefix> ReadPrefix(std::string_view text);

// Does the prefix hold the address?
bool Contains(const Prefix& p, const Addr& a);

}  // namespace zorel::routes
