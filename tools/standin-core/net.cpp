/*
 * Opens, accepts the addresses of and writes to the sockets that the proxy code works with, and
 * splits host and port strings for it. Descriptors come back as plain ints inside a Result and
 * belong to the caller, who must close them; on the error paths they are closed here. Failures
 * become text built from the address and the system's message, so errno is read before cleanup can
 * change it. The helpers share no state, so they can run on many connection threads at once.
 */
#include "net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/format.h"

namespace standin {

// Writes the outputs only on success, so a caller may go on using its old values after false.
// "[::1]:80" has its bracket at index 4 and gives "::1" and 80; ":80" gives an empty host.
bool SplitHostPort(const std::string& addr, std::string* host, int* port) {
  std::string h, p;
  if (!addr.empty() && addr[0] == '[') {
    auto close = addr.find(']');
    if (close == std::string::npos || close + 1 >= addr.size() || addr[close + 1] != ':') return false;
    h = addr.substr(1, close - 1);
    p = addr.substr(close + 2);
  } else {
    auto colon = addr.rfind(':');
    if (colon == std::string::npos) return false;
    h = addr.substr(0, colon);
    p = addr.substr(colon + 1);
    // An IPv6 address without brackets is ambiguous: "::1:80" could be an address alone or one
    // with a port, so it is refused.
    if (h.find(':') != std::string::npos) return false;
  }
  // Five digits at most keep n at 99999 or below, so the sum cannot overflow before the range
  // check.
  if (p.empty() || p.size() > 5) return false;
  int n = 0;
  for (char c : p) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > 65535) return false;
  *host = h;
  *port = n;
  return true;
}

zorel::Result<int> ListenTCP(const std::string& host, int port) {
  // Brackets keep an IPv6 host apart from its port in messages, as in "[::1]:7890".
  std::string shown = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(port);
  addrinfo hints{};
  // An empty host asks for the IPv6 wildcard, which also takes IPv4 clients once IPV6_V6ONLY is
  // switched off below. IPv4 alone is the fallback, both when the lookup fails and when the socket
  // cannot be made.
  hints.ai_family = host.empty() ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICHOST accepts literal addresses only: a host name fails here instead of causing a DNS
  // lookup.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  std::string svc = std::to_string(port);
  int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), svc.c_str(), &hints, &res);
  if (rc != 0 && host.empty()) {
    hints.ai_family = AF_INET;
    rc = ::getaddrinfo(nullptr, svc.c_str(), &hints, &res);
  }
  if (rc != 0) return zorel::Fail(zorel::Sprintf("listen tcp %s: %s", shown, gai_strerror(rc)));
  int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 && host.empty() && res->ai_family == AF_INET6) {
    // no IPv6 here: all IPv4 addresses instead
    ::freeaddrinfo(res);
    hints.ai_family = AF_INET;
    if (::getaddrinfo(nullptr, svc.c_str(), &hints, &res) != 0) return zorel::Fail("listen tcp " + shown + ": no address");
    fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  if (fd < 0) {
    ::freeaddrinfo(res);
    return zorel::Fail(zorel::Sprintf("listen tcp %s: socket: %s", shown, strerror(errno)));
  }
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (res->ai_family == AF_INET6) {
    int zero = 0;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
  }
  if (::bind(fd, res->ai_addr, res->ai_addrlen) != 0) {
    // Saved first, because freeaddrinfo and close may overwrite errno.
    int e = errno;
    ::freeaddrinfo(res);
    ::close(fd);
    return zorel::Fail(zorel::Sprintf("listen tcp %s: bind: %s", shown, strerror(e)));
  }
  ::freeaddrinfo(res);
  if (::listen(fd, 128) != 0) {
    int e = errno;
    ::close(fd);
    return zorel::Fail(zorel::Sprintf("listen tcp %s: listen: %s", shown, strerror(e)));
  }
  return fd;
}

zorel::Result<int> ListenUnix(const std::string& path) {
  sockaddr_un sa{};
  // The path must leave room for the closing NUL that the memcpy below copies with it.
  if (path.size() >= sizeof sa.sun_path) return zorel::Fail("listen unix " + path + ": path too long");
  sa.sun_family = AF_UNIX;
  std::memcpy(sa.sun_path, path.c_str(), path.size() + 1);
  ::unlink(path.c_str());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return zorel::Fail("listen unix " + path + ": " + strerror(errno));
  // bind creates the socket file, so its mode can be narrowed to the owner only after this.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 128) != 0) {
    int e = errno;
    ::close(fd);
    return zorel::Fail("listen unix " + path + ": bind: " + strerror(e));
  }
  ::chmod(path.c_str(), 0600);
  return fd;
}

zorel::Result<int> DialTCP(const std::string& host, int port, int timeoutMs) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string svc = std::to_string(port);
  int rc = ::getaddrinfo(host.c_str(), svc.c_str(), &hints, &res);
  if (rc != 0) return zorel::Fail(zorel::Sprintf("dial tcp %s:%d: lookup %s: %s", host, port, host, gai_strerror(rc)));
  std::string last = "no address";
  // The addresses are tried in the resolver's order, and timeoutMs applies to each attempt
  // separately. The error of the last failed connect is the one reported.
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    // The socket is non-blocking so that poll can limit the wait. Becoming writable only means
    // that the attempt ended; SO_ERROR tells whether it succeeded, and its value goes into errno
    // for the message below.
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      r = ::poll(&p, 1, timeoutMs);
      if (r == 1) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        r = err == 0 ? 0 : -1;
        errno = err;
      } else {
        r = -1;
        errno = ETIMEDOUT;
      }
    }
    // Blocking mode is restored before the descriptor is handed out, since WriteAll and the
    // relay's reads expect it.
    if (r == 0) {
      ::freeaddrinfo(res);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return fd;
    }
    last = strerror(errno);
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return zorel::Fail(zorel::Sprintf("dial tcp %s:%d: %s", host, port, last));
}

bool WriteAll(int fd, const void* data, size_t len) {
  auto* p = static_cast<const char*>(data);
  while (len > 0) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE could
    // end the process. A short send just moves p forward. After false, part of the data may
    // already have gone out.
    ssize_t n = ::send(fd, p, len, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= static_cast<size_t>(n);
  }
  return true;
}

namespace {
void AddrOf(const sockaddr_storage& ss, std::string* ip, int* port) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
    ::inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    *port = ntohs(a->sin_port);
  } else if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    *port = ntohs(a->sin6_port);
    std::string s = buf;
    if (s.starts_with("::ffff:") && s.find('.') != std::string::npos) {
      *ip = s.substr(7);
      return;
    }
  } else {
    *port = 0;
  }
  *ip = buf;
}
}  // namespace

void PeerOf(int fd, std::string* ip, int* port) {
  // Zeroed, so that if getpeername fails the family matches neither branch of AddrOf and the
  // result is an empty ip and port 0.
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  AddrOf(ss, ip, port);
}

void LocalOf(int fd, std::string* ip, int* port) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  AddrOf(ss, ip, port);
}

}  // namespace standin
