#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <openssl/rand.h>
#include <sys/socket.h>

#include <cstring>

#include "base/strings.h"
#include "tvrecv/receiver.h"

namespace zorel::tvrecv {

namespace {

// Interfaces that are never the LAN: loopback, tunnels, mobile data, containers, VPNs.
constexpr const char* kNotLAN[] = {"lo",  "tun",  "tap",   "ppp",   "ipsec",  "wg",    "utun",    "rmnet",  "ccmni", "pdp",
                                   "clat", "v4-", "dummy", "docker", "veth", "p2p", "bridge", "vmnet", "tailscale"};

bool LANName(const std::string& name) {
  std::string lower = AsciiLower(name);
  for (const char* p : kNotLAN)
    if (lower.starts_with(p)) return false;
  return true;
}

// The IPv4 address of a numeric text (an IPv4-mapped IPv6 address counts), host order.
std::optional<uint32_t> V4(const std::string& text) {
  in_addr a4{};
  if (::inet_pton(AF_INET, text.c_str(), &a4) == 1) return ntohl(a4.s_addr);
  in6_addr a6{};
  std::string bare = text.substr(0, text.find('%'));
  if (::inet_pton(AF_INET6, bare.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6))
    return (uint32_t(a6.s6_addr[12]) << 24) | (uint32_t(a6.s6_addr[13]) << 16) | (uint32_t(a6.s6_addr[14]) << 8) |
           a6.s6_addr[15];
  return std::nullopt;
}

bool In(uint32_t a, uint32_t net, int bits) { return bits == 0 || (a >> (32 - bits)) == (net >> (32 - bits)); }

uint32_t Net(int a, int b, int c, int d) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d); }

std::string Dotted(uint32_t a) {
  return std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." + std::to_string((a >> 8) & 255) + "." +
         std::to_string(a & 255);
}

std::vector<IfAddr> SystemAddrs() {
  std::vector<IfAddr> out;
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return out;
  for (ifaddrs* i = all; i; i = i->ifa_next) {
    if (!i->ifa_addr || !i->ifa_name) continue;
    int fam = i->ifa_addr->sa_family;
    if (fam != AF_INET && fam != AF_INET6) continue;
    char buf[INET6_ADDRSTRLEN] = {0};
    const void* raw = fam == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr)
                                     : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(i->ifa_addr)->sin6_addr);
    if (!::inet_ntop(fam, raw, buf, sizeof buf)) continue;
    out.push_back({i->ifa_name, (i->ifa_flags & IFF_UP) != 0, buf, 0});
  }
  ::freeifaddrs(all);
  return out;
}

// Addresses the device must never be made to fetch from or connect to for a phone: its own
// loopback, link-local ones (cloud metadata services among them), unspecified and multicast.
bool Forbidden(const std::string& text) {
  if (auto v4 = V4(text)) {
    uint32_t a = *v4;
    return In(a, Net(127, 0, 0, 0), 8) || In(a, Net(169, 254, 0, 0), 16) || In(a, Net(0, 0, 0, 0), 8) ||
           In(a, Net(224, 0, 0, 0), 4) || a == 0xffffffffu;
  }
  in6_addr a6{};
  std::string bare = text.substr(0, text.find('%'));
  if (::inet_pton(AF_INET6, bare.c_str(), &a6) != 1) return false;
  return IN6_IS_ADDR_LOOPBACK(&a6) || IN6_IS_ADDR_LINKLOCAL(&a6) || IN6_IS_ADDR_UNSPECIFIED(&a6) ||
         IN6_IS_ADDR_MULTICAST(&a6);
}

bool Numeric(const std::string& host) {
  in_addr a4{};
  in6_addr a6{};
  std::string bare = host.substr(0, host.find('%'));
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, bare.c_str(), &a6) == 1;
}

std::vector<std::string> SystemResolve(const std::string& host) {
  std::vector<std::string> out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
  for (addrinfo* r = res; r; r = r->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {0};
    const void* raw = r->ai_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(r->ai_addr)->sin6_addr);
    if (::inet_ntop(r->ai_family, raw, buf, sizeof buf)) out.push_back(buf);
  }
  ::freeaddrinfo(res);
  return out;
}

}  // namespace

std::string pickLAN(const std::vector<IfAddr>& addrs) {
  std::string best;
  int bestRank = 2;
  for (const IfAddr& a : addrs) {
    if (!a.up || !LANName(a.iface)) continue;
    auto v4 = V4(a.addr);
    if (!v4) continue;
    uint32_t ip = *v4;
    int first = int(ip >> 24);
    if (first == 0 || first >= 224) continue;
    if (In(ip, Net(127, 0, 0, 0), 8) || In(ip, Net(169, 254, 0, 0), 16)) continue;
    if (In(ip, Net(198, 18, 0, 0), 15) || In(ip, Net(100, 64, 0, 0), 10)) continue;
    bool priv = In(ip, Net(10, 0, 0, 0), 8) || In(ip, Net(172, 16, 0, 0), 12) || In(ip, Net(192, 168, 0, 0), 16);
    int rank = priv ? 0 : 1;
    if (rank < bestRank) {
      bestRank = rank;
      best = Dotted(ip);
    }
  }
  return best;
}

std::function<std::vector<IfAddr>()>& lanLookup() {
  static std::function<std::vector<IfAddr>()> f = SystemAddrs;
  return f;
}

std::string lanIPv4() {
  auto& f = lanLookup();
  return f ? pickLAN(f()) : std::string();
}

std::function<std::vector<std::string>(const std::string&)>& hostLookup() {
  static std::function<std::vector<std::string>(const std::string&)> f = SystemResolve;
  return f;
}

bool fetchableHost(const std::string& hostIn) {
  std::string host = AsciiLower(hostIn);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  while (!host.empty() && host.back() == '.') host.pop_back();
  if (host.empty()) return false;
  if (host == "localhost" || host.ends_with(".localhost")) return false;
  if (Numeric(host)) return !Forbidden(host);
  auto& resolve = hostLookup();
  std::vector<std::string> got = resolve ? resolve(host) : std::vector<std::string>{};
  for (const std::string& a : got)
    if (Forbidden(a)) return false;
  return true;
}

std::string recvToken() {
  static constexpr char kAlphabet[] = "abcdefghjkmnpqrstuvwxyz23456789";  // 31 letters
  static_assert(sizeof kAlphabet - 1 == 31);
  std::string out;
  while (out.size() < 8) {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) std::abort();  // no receiver with a token from a weaker source
    for (unsigned char c : b) {
      // 248 = 8 × 31: taking only bytes below it keeps every letter equally likely.
      if (c < 248 && out.size() < 8) out.push_back(kAlphabet[c % 31]);
    }
  }
  return out;
}

}  // namespace zorel::tvrecv
