// The DHCPv4 message (BOOTP header and options) as our server and our probe for other
// servers read and write it, for Ethernet clients only. Every datagram comes from the LAN,
// so parsing checks each length before it reads and refuses what does not fit.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "netif/ipv4.h"

namespace zorel::dhcp {

using netif::IPv4;
using Bytes = std::vector<uint8_t>;

enum : uint8_t {
  kDiscover = 1,
  kOffer = 2,
  kRequest = 3,
  kDecline = 4,
  kAck = 5,
  kNak = 6,
  kRelease = 7,
  kInform = 8,
};

enum : uint8_t {
  kOptSubnetMask = 1,
  kOptRouter = 3,
  kOptDNS = 6,
  kOptHostName = 12,
  kOptRequestedIP = 50,
  kOptLeaseTime = 51,
  kOptOverload = 52,
  kOptMessageType = 53,
  kOptServerID = 54,
  kOptRenewal = 58,
  kOptRebinding = 59,
};

inline constexpr size_t kHeaderSize = 240;
inline constexpr size_t kMinMessage = 300;

struct Message {
  uint8_t Op = 0;
  uint32_t XID = 0;
  uint16_t Flags = 0;
  IPv4 CIAddr = 0;  // 0: none
  IPv4 YIAddr = 0;
  IPv4 GIAddr = 0;
  Bytes CHAddr;
  std::map<uint8_t, Bytes> Opts;

  Bytes Marshal() const;
  uint8_t Type() const;
  bool Broadcast() const { return (Flags & 0x8000) != 0; }
  // Option 12 made safe to show: valid UTF-8, printable characters only, at most 63 bytes,
  // trimmed.
  std::string Hostname() const;
  // The first four bytes of an option as an address, 0 when it is shorter or absent.
  IPv4 AddrOpt(uint8_t code) const;
};

Result<Message> Parse(std::span<const uint8_t> data);

// A device's name made safe to show and store: valid UTF-8, printable characters only, at most
// 63 bytes (never cut inside a character), trimmed.
std::string SafeName(std::string_view raw);

// The hardware address as "aa:bb:cc:dd:ee:ff".
std::string MACText(std::span<const uint8_t> mac);
// A number as four big-endian bytes.
Bytes U32(uint32_t v);

}  // namespace zorel::dhcp
