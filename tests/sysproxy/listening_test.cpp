// Whether a local proxy still listens, asked of a name with more than one address: the user's
// own proxy on 127.0.0.1 alone is alive when the desktop names it "localhost", which the hosts
// file gives as ::1 first. Run in a network namespace of the test's own, with its own hosts file.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sysproxy/sysproxy.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::sysproxy {
namespace {

// A TCP listener on one address family's loopback; its port, or 0.
int ListenOn(int family, int* fdOut) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_storage ss{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* a = reinterpret_cast<sockaddr_in*>(&ss);
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof *a;
  } else {
    int one = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    a->sin6_family = AF_INET6;
    a->sin6_addr = in6addr_loopback;
    len = sizeof *a;
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&ss), len) != 0 || ::listen(fd, 4) != 0) {
    ::close(fd);
    return 0;
  }
  len = sizeof ss;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
  *fdOut = fd;
  return ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&ss)->sin_port
                                 : reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port);
}

// The family of the first address the system gives for a name, or 0.
int FirstFamily(const char* name) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(name, "1", &hints, &res) != 0 || !res) return 0;
  int f = res->ai_family;
  ::freeaddrinfo(res);
  return f;
}

TEST(Listening, ALocalProxyCountsOnAnyAddressOfItsName) {
  testing::TempDir tmp;
  auto r = testing::InNetns([&]() -> std::string {
    std::string hosts = tmp / "hosts";
    if (!testing::Put(hosts, "::1 localhost\n127.0.0.1 localhost\n")) return "write hosts";
    if (::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) return "bind /etc/hosts";
    if (FirstFamily("localhost") != AF_INET6) return "localhost does not come out as ::1 first here";

    int v4 = -1, v6 = -1;
    int p4 = ListenOn(AF_INET, &v4);
    int p6 = ListenOn(AF_INET6, &v6);
    if (p4 == 0 || p6 == 0) return "listen on the loopback addresses";
    Context ctx = Context::Background();
    struct Case {
      const char* host;
      int port;
      bool alive;
    } cases[] = {
        {"localhost", p4, true},   // IPv4 only: ::1 refuses, 127.0.0.1 answers
        {"LOCALHOST", p4, true},
        {"localhost", p6, true},   // IPv6 only: the first address answers
        {"127.0.0.1", p4, true},
        {"[::1]", p6, true},
        {"::1", p4, false},
        {"127.0.0.1", p6, false},
    };
    std::string bad;
    for (const auto& c : cases)
      if (Listening(ctx, c.host, c.port) != c.alive)
        bad += std::string(c.host) + ":" + std::to_string(c.port) + (c.alive ? " taken as dead; " : " taken as alive; ");

    // What the user gets back: their own proxy on localhost stays on while it listens, and is
    // switched off once it no longer does.
    auto restored = [&] {
      Saved s;
      Service svc;
      svc.Name = "gnome";
      svc.Web = {true, "localhost", p4};
      svc.Secure = {true, "localhost", p4};
      s.Services = {svc};
      TurnOffDead(s, [&](const std::string& h, int p) { return Listening(ctx, h, p); });
      return s.Services[0].Web.On && s.Services[0].Secure.On;
    };
    if (!restored()) bad += "the user's proxy on localhost came back switched off; ";
    ::close(v4);
    if (restored()) bad += "a proxy that stopped listening came back switched on; ";
    ::close(v6);
    return bad;
  });
  ZOREL_NETNS_OR_SKIP(r);
  EXPECT_EQ(r.why, "");
}

}  // namespace
}  // namespace zorel::sysproxy
