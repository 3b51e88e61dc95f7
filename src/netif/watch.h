// Whether the system's links, addresses or routes changed, from the kernel's notifications on
// a route netlink socket: a periodic look at the routes (which runs `ip`) can be skipped while
// nothing moved.
#pragma once

namespace zorel::netif {

class NetWatch {
 public:
  // What is watched: links, addresses and routes, or the addresses alone (for a list of the
  // machine's addresses, which no route change moves, and a link removed takes its addresses
  // with a notice of each).
  enum class Of { Everything, Addresses };
  // Subscribes to IPv4/IPv6 address changes and, unless only addresses are asked for, to link
  // and IPv4/IPv6 route changes.
  explicit NetWatch(Of what = Of::Everything);
  ~NetWatch();
  NetWatch(const NetWatch&) = delete;
  NetWatch& operator=(const NetWatch&) = delete;

  // Whether anything changed since the last call. True on the first call, and on every call
  // when the notifications can't be had (no socket, or the kernel dropped some).
  bool Changed();

 private:
  int fd_ = -1;
  bool first_ = true;
};

}  // namespace zorel::netif
