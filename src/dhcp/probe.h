// Asks the LAN who hands out addresses: broadcasts DISCOVER twice from a made-up client and
// collects the servers that offer. It never requests, so nobody leases anything for it.
#pragma once

#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "dhcp/message.h"

namespace zorel::dhcp {

struct ProbeResult {
  std::vector<IPv4> servers;  // in the order first heard
  std::optional<Error> err;
};

// ownServer: this computer's address while our own server runs (its offers don't count), or 0.
ProbeResult Probe(const Context& ctx, const std::string& iface, IPv4 ownServer, Duration listenFor);

// Keeps the offers to xid that arrive on fd until `until` (or ctx's end).
void readOffers(const Context& ctx, int fd, uint32_t xid, std::vector<IPv4>& found, IPv4 ownServer, SteadyTime until);

}  // namespace zorel::dhcp
