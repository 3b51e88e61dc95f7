// Where the exchange server listens: one Start serves every address of the host, IPv4 and
// IPv6 peers alike, whatever the system's IPv6 defaults; a port in use moves it to a free one;
// a machine without IPv6 gets an IPv4 listener; and when nothing can be listened on, Start
// says why and the server stays stopped. Each case runs in a network namespace of its own
// (only its loopback), some with system calls refused by a seccomp filter in place of a kernel
// without IPv6 or without a free port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "nearby/exchange.h"
#include "nearby/link.h"
#include "testing/netns.h"
#include "testing/testing.h"

namespace zorel::nearby {
namespace {

#if defined(__x86_64__)
constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif

// From now on, in this process only, the system call nr fails with err (when first is given,
// only calls whose first argument is *first). "" when the filter is in place.
std::string Refuse(int nr, int err, std::optional<int> first = std::nullopt) {
  std::vector<sock_filter> f = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
  };
  if (first) {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 3));
    f.push_back(BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])));
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(*first), 0, 1));
  } else {
    f.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1));
  }
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<unsigned>(err) & SECCOMP_RET_DATA)));
  f.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  sock_fprog prog{static_cast<unsigned short>(f.size()), f.data()};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("no_new_privs: ") + std::strerror(errno);
  if (::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) != 0) return std::string("seccomp: ") + std::strerror(errno);
  return "";
}

// A server of this namespace with an identity, so that a hello to it proves it is ours.
struct Served {
  std::shared_ptr<Identity> id = std::make_shared<Identity>(Identity::Make());
  Server srv;
  Served() {
    srv.identity = id;
    srv.Self = [this] { return Device{.ID = id->id(), .Name = "Here", .Kind = "linux", .Key = id->publicKey()}; };
  }
};

// "" when a hello to addr reaches this server, else what happened.
std::string Reaches(const std::string& addr, const Served& s) {
  auto h = SayHello(Context::Background(), addr);
  if (!h) return h.error().message();
  return h->device.ID == s.id->id() ? "" : "another device answered";
}

// A socket of the family listening on addr:port, as another program holding the port.
int Hold(int family, const char* addr, int port) {
  int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  bool bound = false;
  if (family == AF_INET) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, addr, &a.sin_addr);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  } else {
    int v6only = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET6, addr, &a.sin6_addr);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  if (!bound || ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Sets a sysctl of this namespace.
std::string Sysctl(const std::string& name, const std::string& value) {
  std::string p = "/proc/sys/";
  for (char c : name) p += c == '.' ? '/' : c;
  return testing::Put(p, value) ? "" : "can't set " + name;
}

// One Start is reached on 127.0.0.1 and on ::1 at the port asked for, whatever the system
// says of IPv6 sockets by default; with IPv6 switched off on the interfaces the IPv4 peers
// still come in.
TEST(NearbyListen, OneStartServesIPv4AndIPv6Peers) {
  i18n::Set("en");
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> sysctls;
    bool v6;  // ::1 is there to be reached
  } cases[] = {
      {"the system's defaults", {}, true},
      {"IPv6 sockets for IPv6 alone by default", {{"net.ipv6.bindv6only", "1"}}, true},
      {"IPv6 switched off on the interfaces",
       {{"net.ipv6.conf.all.disable_ipv6", "1"}, {"net.ipv6.conf.default.disable_ipv6", "1"},
        {"net.ipv6.conf.lo.disable_ipv6", "1"}},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing::InNetns([&]() -> std::string {
      for (const auto& [k, v] : c.sysctls)
        if (auto e = Sysctl(k, v); !e.empty()) return e;
      Served s;
      auto port = s.srv.Start(7901);
      if (!port) return "start: " + port.error().message();
      if (*port != 7901) return "listening on " + std::to_string(*port) + ", not 7901";
      if (auto e = Reaches("127.0.0.1:7901", s); !e.empty()) return "127.0.0.1: " + e;
      if (c.v6)
        if (auto e = Reaches("[::1]:7901", s); !e.empty()) return "::1: " + e;
      return "";
    });
    ZOREL_NETNS_OR_SKIP(r);
    EXPECT_EQ(r.why, "");
  }
}

// A port another program listens on, by either family, moves the server to a free port that
// serves both families; a shut server starts again on its old port once it is free.
TEST(NearbyListen, APortInUseMovesItToAFreeOne) {
  i18n::Set("en");
  struct Case {
    const char* name;
    int family;
    const char* addr;
  } cases[] = {
      {"held on 127.0.0.1", AF_INET, "127.0.0.1"},
      {"held on 0.0.0.0", AF_INET, "0.0.0.0"},
      {"held on ::1 alone", AF_INET6, "::1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing::InNetns([&]() -> std::string {
      int held = Hold(c.family, c.addr, 7901);
      if (held < 0) return std::string("can't hold the port: ") + std::strerror(errno);
      Served s;
      auto port = s.srv.Start(7901);
      if (!port) return "start: " + port.error().message();
      if (*port == 7901 || *port <= 0) return "listening on " + std::to_string(*port);
      if (s.srv.Port() != *port) return "Port says " + std::to_string(s.srv.Port());
      for (std::string host : {"127.0.0.1", "[::1]"})
        if (auto e = Reaches(host + ":" + std::to_string(*port), s); !e.empty()) return host + ": " + e;
      s.srv.Close();
      ::close(held);
      auto again = s.srv.Start(7901);
      if (!again || *again != 7901) return "started again: " + (again ? std::to_string(*again) : again.error().message());
      return Reaches("[::1]:7901", s);
    });
    ZOREL_NETNS_OR_SKIP(r);
    EXPECT_EQ(r.why, "");
  }
}

// A kernel without IPv6 (its IPv6 sockets refused) gets an IPv4 listener on every address;
// a process out of ports gets the error of the free port's listening, and a stopped server.
TEST(NearbyListen, WithoutIPv6OrWithoutAnyPort) {
  i18n::Set("en");
  struct Case {
    const char* name;
    int nr;
    int err;
    std::optional<int> first;
    std::string want;  // the error of Start; empty: it listens on 7901 for IPv4 peers
  } cases[] = {
      {"no IPv6", SYS_socket, EAFNOSUPPORT, AF_INET6, ""},
      {"no port to be had", SYS_bind, EADDRINUSE, std::nullopt, "listen tcp :0: Address already in use"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = testing::InNetns([&]() -> std::string {
      Served s;
      if (auto e = Refuse(c.nr, c.err, c.first); !e.empty()) return e;
      auto port = s.srv.Start(7901);
      if (!c.want.empty()) {
        if (port) return "listening on " + std::to_string(*port);
        if (port.error().message() != c.want) return "the error: " + port.error().message();
        if (s.srv.Port() != 0) return "a failed start left the port " + std::to_string(s.srv.Port());
        return "";
      }
      if (!port) return "start: " + port.error().message();
      if (*port != 7901) return "listening on " + std::to_string(*port);
      return Reaches("127.0.0.1:7901", s);
    });
    ZOREL_NETNS_OR_SKIP(r);
    EXPECT_EQ(r.why, "");
  }
}

}  // namespace
}  // namespace zorel::nearby
