// Plain-socket HTTP for tests that send what no well-behaved client would: endless chunked
// bodies, heads that never end. Loopback only.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>

namespace zorel::testing {

using namespace std::chrono_literals;

// Anonymous memory of this process in kB.
inline long RssAnonKB() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with("RssAnon:")) return std::stol(line.substr(8));
  return -1;
}

inline int Connect(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sends `head`, then `more()` pieces while the server reads them, and gives all that comes
// back until the server closes (or 60 s pass).
inline std::string Exchange(int port, const std::string& head, const std::function<std::string()>& more = {}) {
  int fd = Connect(port);
  if (fd < 0) return "";
  ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string got, pending = more ? more() : "";
  size_t off = 0;
  auto until = std::chrono::steady_clock::now() + 60s;
  bool sending = !pending.empty();
  while (std::chrono::steady_clock::now() < until) {
    pollfd p{fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, 1000) <= 0) continue;
    if (p.revents & POLLIN) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, n);
      continue;
    }
    if (sending && (p.revents & POLLOUT)) {
      ssize_t n = ::send(fd, pending.data() + off, pending.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        sending = false;
        continue;
      }
      off += n;
      if (off == pending.size()) {
        pending = more();
        off = 0;
        sending = !pending.empty();
      }
    } else if (p.revents & (POLLERR | POLLHUP)) {
      break;
    }
  }
  ::close(fd);
  return got;
}

inline int Status(const std::string& response) {
  if (!response.starts_with("HTTP/1.1 ")) return 0;
  return std::atoi(response.c_str() + 9);
}

}  // namespace zorel::testing
