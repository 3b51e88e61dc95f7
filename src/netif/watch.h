// Whether the system's links, addresses or routes changed, from the kernel's notifications on
// a route netlink socket: a periodic look at the routes (which runs `ip`) can be skipped while
// nothing moved.
#pragma once

namespace zorel::netif {

class NetWatch {
 public:
  // Subscribes to link, IPv4/IPv6 address and IPv4/IPv6 route changes.
  NetWatch();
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
