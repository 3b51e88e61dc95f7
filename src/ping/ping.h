// ICMP echo to a node's server, outside the proxy, sent by the system's ping program, which
// carries its own right to send ICMP. An unprivileged ping socket (where the system allows one,
// net.ipv4.ping_group_range) can be asked for instead. Neither needs root.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace zorel::ping {

struct Options {
  // Try a ping socket first, leaving the echo to the program only when the socket can't be
  // used; off, the program alone sends it.
  bool sockets = false;
  // The ping program, first found wins.
  std::vector<std::string> programs = {"ping", "/usr/bin/ping", "/bin/ping", "/usr/sbin/ping", "/sbin/ping"};
};

// One echo to an IPv4 address (or its IPv4-mapped IPv6 form), optionally from an interface;
// the round trip in whole milliseconds, rounded up, at least 1.
Result<int64_t> ICMP(const Context& ctx, const std::string& address, const std::string& iface, Duration timeout,
                     const Options& opt = {});

// The ping program's arguments: -n -c 1 -W <whole seconds, at least 1> [-I iface] address.
std::vector<std::string> pingArgs(const std::string& address, const std::string& iface, Duration timeout);
// The first reply time in the program's output.
Result<int64_t> parseTime(std::string_view output);
// Seconds as milliseconds rounded up, at least 1.
int64_t millis(double seconds_times_1000);

// Whether this process may open a ping socket, and why not when it may not.
Status SocketsAllowed();

}  // namespace zorel::ping
