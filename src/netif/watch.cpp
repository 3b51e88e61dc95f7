#include "netif/watch.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zorel::netif {

NetWatch::NetWatch(Of what) {
  fd_ = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd_ < 0) return;
  sockaddr_nl addr{};
  addr.nl_family = AF_NETLINK;
  addr.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
  if (what == Of::Everything) addr.nl_groups |= RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

NetWatch::~NetWatch() {
  if (fd_ >= 0) ::close(fd_);
}

bool NetWatch::Changed() {
  bool changed = first_ || fd_ < 0;
  first_ = false;
  if (fd_ < 0) return true;
  // Only whether something came matters, not what: the messages are read and dropped.
  char buf[8192];
  while (true) {
    ssize_t n = ::recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
    if (n > 0) {
      changed = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == ENOBUFS) {  // the kernel dropped notifications: something changed
      changed = true;
      continue;
    }
    break;  // EAGAIN: all read
  }
  return changed;
}

}  // namespace zorel::netif
