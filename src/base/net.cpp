/*
 * Finds out by trial whether an IPv6 socket can listen here and remembers the answer.
 */
#include "base/net.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zorel {

std::string WildcardListenAddress() {
  static const std::string addr = [] {
    int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string("0.0.0.0");
    sockaddr_in6 sa{};
    // The port stays 0, so the kernel picks a free one and no running server gets in the way.
    sa.sin6_family = AF_INET6;
    sa.sin6_addr = in6addr_any;
    bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 && ::listen(fd, 1) == 0;
    ::close(fd);
    return std::string(ok ? "::" : "0.0.0.0");
  }();
  return addr;
}

}  // namespace zorel
