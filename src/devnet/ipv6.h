// Whether IPv6 can be used: a global IPv6 address on the interface that carries the traffic,
// and a TCP connection from it to a public IPv6 DNS server. The answer is cached for a minute
// while the candidate interfaces stay the same, and a change of usability is taken only after
// two probes in a row say so.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/time.h"
#include "devnet/env.h"

namespace zorel::devnet {

struct ipv6Iface {
  std::string Name;
  std::vector<Addr> Addrs;  // global IPv6 addresses, ascending
};

// The interfaces that are up and not loopback, with their global IPv6 addresses; those without
// any are left out.
std::vector<ipv6Iface> publicIPv6Ifaces();
// The global (2000::/3) addresses, ascending.
std::vector<Addr> publicIPv6(const std::vector<Addr>& addrs);
// Of the list: the interface of that name when the name is not empty, else every non-tunnel.
std::vector<ipv6Iface> candidates(const std::vector<ipv6Iface>& list, const std::string& name,
                                  const std::function<bool(const std::string&)>& tunnel = isTunnel);
std::string ipv6Key(const std::vector<ipv6Iface>& list);
// One TCP connection over IPv6 from the interface to the target ("[addr]:port").
bool dialIPv6(const Context& ctx, const std::string& iface, const std::string& target);

// The probe targets, tried at once.
inline constexpr const char* kIPv6Targets[] = {"[2400:3200::1]:53", "[2606:4700:4700::1111]:53",
                                               "[2001:4860:4860::8888]:53"};

class IPv6Watcher {
 public:
  IPv6State Check(const std::string& primary, const std::string& configured);
  void Reset();

  // Replacements of the system's interface list, the dialer and the clock; empty uses the real.
  std::function<std::vector<ipv6Iface>()> list;
  std::function<bool(const Context&, const std::string&, const std::string&)> dial;
  std::function<SteadyTime()> now;
  std::function<bool(const std::string&)> tunnel;  // empty: isTunnel

 private:
  IPv6State probe(const std::vector<ipv6Iface>& cands);

  std::mutex mu_;
  IPv6State state_;
  bool read_ = false;
  std::string key_;
  SteadyTime probed_{};
  int against_ = 0;
};

}  // namespace zorel::devnet
