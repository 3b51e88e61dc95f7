// LAN facts from the kernel's tables: this computer's private address and interface, the DNS
// probe, the neighbour (ARP) table and the count of other hosts using the gateway.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/time.h"
#include "gateway/system.h"
#include "netif/ipv4.h"
#include "netif/watch.h"

namespace zorel::gateway {

bool answersDNS(const std::string& hostPort, Duration limit);
std::vector<uint8_t> dnsQuery(uint16_t id, std::string_view name);
// A DNS reply to id: at least 12 bytes, the id, the response bit.
bool dnsReplyTo(const uint8_t* data, size_t n, uint16_t id);

std::string ifaceIPv4(const std::string& iface);
Network scanLAN();

using Neighbours = std::map<std::string, std::string>;  // IP text → MAC text
std::optional<Neighbours> ReadNeighbours();
Neighbours parseProcARP(std::string_view text);
std::string normalMAC(std::string_view mac);

// A connection's source address as a device's address: IPv4 (an IPv4-mapped form read as
// IPv4) in dotted form, IPv6 in its one canonical text (a zone dropped), so that one address
// written two ways is one device; none for texts that don't parse and for loopback and
// unspecified addresses.
std::optional<std::string> SourceAddr(std::string_view s);
int Devices(const std::vector<std::string>& sources, const std::vector<std::string>& own);
std::vector<std::string> LocalAddrs();

// This computer's addresses (LocalAddrs) for a caller that asks often (the connection monitor,
// every poll): read once, and again only after the kernel told of an address added or removed.
// Safe to call from any thread.
class LocalAddrCache {
 public:
  using Reader = std::function<std::vector<std::string>()>;
  explicit LocalAddrCache(Reader read = LocalAddrs);
  std::vector<std::string> Get();
  // How many times the addresses were read.
  uint64_t Reads();

 private:
  std::mutex mu_;
  Reader read_;
  netif::NetWatch watch_{netif::NetWatch::Of::Addresses};
  std::vector<std::string> addrs_;
  uint64_t reads_ = 0;
};

// This computer's address and the LAN prefix of its interface.
struct LanPrefix {
  netif::IPv4 Self = 0;
  netif::Prefix Prefix;
};
std::optional<LanPrefix> lanPrefix(const Network& n);
// The hardware address of an interface ("aa:bb:…"), empty when unknown.
std::string ifaceMAC(const std::string& iface);

// The LAN key and identity that automatic handing-out is tied to.
std::string lanKey(const Network& n, const netif::Prefix& p);
std::string lanID(const netif::Prefix& p, const Network& n, const Neighbours& neigh);
bool sameLAN(std::string_view a, std::string_view b);

}  // namespace zorel::gateway
