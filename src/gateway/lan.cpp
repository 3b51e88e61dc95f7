/*
 * Gathers LAN facts from Linux: interface addresses through getifaddrs, neighbours from
 * /proc/net/arp, hardware addresses from /sys/class/net, and a UDP probe that tells whether a DNS
 * server answers. Addresses and MACs are brought to one text form so that they can be compared as
 * strings. lanPrefix adds the network to an interface and address such as scanLAN finds; lanKey
 * and lanID turn it into strings, and sameLAN compares two identities. LocalAddrCache alone keeps
 * state, behind its own mutex.
 */
#include "gateway/lan.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <utility>

#include "base/files.h"
#include "base/strings.h"
#include "netif/routes.h"

namespace zorel::gateway {

using netif::IPv4;

// Writes a 12-byte header asking for recursion with one question, then the name as length-prefixed
// labels. "example.com" becomes 7 example 3 com 0, which is 13 bytes; with 4 bytes of type and
// class the packet has 29.
std::vector<uint8_t> dnsQuery(uint16_t id, std::string_view name) {
  std::vector<uint8_t> q = {uint8_t(id >> 8), uint8_t(id), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  if (name.ends_with('.')) name.remove_suffix(1);
  size_t start = 0;
  while (start <= name.size() && !name.empty()) {
    size_t dot = name.find('.', start);
    std::string_view part = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // A DNS label has at most 63 bytes, because the top two bits of the length byte are reserved;
    // a longer part is cut, in length and text alike.
    q.push_back(uint8_t(std::min<size_t>(part.size(), 63)));
    q.insert(q.end(), part.begin(), part.begin() + long(std::min<size_t>(part.size(), 63)));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  q.push_back(0);
  // Type A, class IN, each as two big-endian bytes.
  q.insert(q.end(), {0, 1, 0, 1});
  return q;
}

bool dnsReplyTo(const uint8_t* d, size_t n, uint16_t id) {
  // The response code isn't examined, so a refusal or server failure also counts as an answer.
  return n >= 12 && (uint16_t(d[0] << 8 | d[1]) == id) && (d[2] & 0x80);
}

bool answersDNS(const std::string& hostPort, Duration limit) {
  // The last colon separates the port, as an IPv6 host has colons of its own; its brackets come
  // off below because getaddrinfo doesn't accept them.
  size_t colon = hostPort.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = hostPort.substr(0, colon), port = hostPort.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  // Numeric forms only: a host name fails here instead of starting a lookup that could block for
  // longer than limit.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* res = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &res) != 0 || !res) return false;
  int fd = ::socket(res->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool ok = false;
  // Connecting a UDP socket sends nothing but fixes the peer: datagrams from elsewhere aren't
  // delivered, and a closed port can end the wait early through an error on recv.
  if (fd >= 0 && ::connect(fd, res->ai_addr, res->ai_addrlen) == 0) {
    uint16_t id = uint16_t(std::chrono::system_clock::now().time_since_epoch().count());
    auto q = dnsQuery(id, "example.com");
    SteadyTime end = std::chrono::steady_clock::now() + limit;
    if (::send(fd, q.data(), q.size(), 0) == ssize_t(q.size())) {
      uint8_t buf[1500];
      while (!ok) {
        // The wait is measured against the deadline in whole milliseconds, so a rest below 1 ms
        // counts as time up.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left)) <= 0) break;
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0) break;
        ok = dnsReplyTo(buf, size_t(n), id);
        break;  // one datagram is read, as a resolver's first answer
      }
    }
  }
  if (fd >= 0) ::close(fd);
  ::freeaddrinfo(res);
  return ok;
}

namespace {

template <class F>
void EachAddr(F f) {
  ifaddrs* all = nullptr;
  if (::getifaddrs(&all) != 0) return;
  for (ifaddrs* a = all; a; a = a->ifa_next) f(a);
  ::freeifaddrs(all);
}

// Returns the address in host byte order, so that shifts and comparisons work on its value; null
// and other families give none.
std::optional<IPv4> V4Of(const sockaddr* sa) {
  if (!sa) return std::nullopt;
  if (sa->sa_family == AF_INET) return ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr);
  if (sa->sa_family == AF_INET6) {
    const auto* s6 = reinterpret_cast<const sockaddr_in6*>(sa);
    if (IN6_IS_ADDR_V4MAPPED(&s6->sin6_addr)) {
      const uint8_t* b = s6->sin6_addr.s6_addr + 12;
      return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
  }
  return std::nullopt;
}

int MaskBits(const sockaddr* sa) {
  auto m = V4Of(sa);
  if (!m) return -1;
  return __builtin_popcount(*m);
}

}  // namespace

std::string ifaceIPv4(const std::string& iface) {
  std::string out;
  EachAddr([&](ifaddrs* a) {
    // getifaddrs lists an interface once per address, so the first private IPv4 is kept and later
    // ones are passed over.
    if (!out.empty() || !a->ifa_name || iface != a->ifa_name) return;
    auto v = V4Of(a->ifa_addr);
    if (v && netif::PrivateIPv4(*v)) out = netif::IPv4String(*v);
  });
  return out;
}

Network scanLAN() {
  Network n;
  EachAddr([&](ifaddrs* a) {
    if (!n.IP.empty() || !a->ifa_name) return;
    // Loopback and point-to-point links, such as tunnels, don't carry IFF_BROADCAST and so drop
    // out here.
    if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_BROADCAST)) return;
    if (!netif::physicalIn("/sys/class/net", a->ifa_name)) return;
    auto v = V4Of(a->ifa_addr);
    if (!v || !netif::PrivateIPv4(*v)) return;
    n.IP = netif::IPv4String(*v);
    n.Iface = a->ifa_name;
  });
  return n;
}

// Lowercases and pads single digits, so "0:1A:2:b:c:d" becomes "00:1a:02:0b:0c:0d". It doesn't
// check that the text is a MAC; ifaceMAC tests the length itself.
std::string normalMAC(std::string_view mac) {
  std::string low = AsciiLower(mac);
  std::string out;
  size_t start = 0;
  while (true) {
    size_t c = low.find(':', start);
    std::string part = low.substr(start, c == std::string::npos ? std::string::npos : c - start);
    if (part.size() == 1) part = "0" + part;
    out += part;
    if (c == std::string::npos) break;
    out += ':';
    start = c + 1;
  }
  return out;
}

Neighbours parseProcARP(std::string_view text) {
  Neighbours out;
  size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    start = nl == std::string_view::npos ? text.size() : nl + 1;
    // The first line holds the column headings.
    if (first) {
      first = false;
      continue;
    }
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) i++;
      size_t s = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') i++;
      if (i > s) f.push_back(line.substr(s, i - s));
    }
    // Columns 0, 2 and 3 are the IP, the flags and the hardware address. Flags of 0x0 or an
    // all-zero address mark an entry the kernel hasn't resolved, which names no device.
    if (f.size() < 4 || f[2] == "0x0" || f[3] == "00:00:00:00:00:00") continue;
    if (!netif::ParseIPv4(f[0])) continue;
    out[std::string(f[0])] = normalMAC(f[3]);
  }
  return out;
}

// None means the table couldn't be read, which callers can tell apart from an empty table.
std::optional<Neighbours> ReadNeighbours() {
  auto t = ReadFile("/proc/net/arp");
  if (!t) return std::nullopt;
  if (t->size() > (4u << 20)) t->resize(4u << 20);
  return parseProcARP(*t);
}

std::optional<std::string> SourceAddr(std::string_view s) {
  if (auto v = netif::ParseIPv4Mapped(s)) {
    if ((*v >> 24) == 127 || *v == 0) return std::nullopt;
    return netif::IPv4String(*v);
  }
  // The round trip through binary gives one spelling: capitals and written-out zeros vanish, and
  // "fe80::1%eth0" becomes "fe80::1".
  std::string text(s.substr(0, s.find('%')));
  in6_addr b{};
  if (::inet_pton(AF_INET6, text.c_str(), &b) != 1) return std::nullopt;
  if (IN6_IS_ADDR_LOOPBACK(&b) || IN6_IS_ADDR_UNSPECIFIED(&b)) return std::nullopt;
  char buf[INET6_ADDRSTRLEN];
  if (!::inet_ntop(AF_INET6, &b, buf, sizeof buf)) return std::nullopt;
  return std::string(buf);
}

// Own addresses pass through SourceAddr too, or a different spelling of one would be counted as a
// device. The set makes many connections from one address count once.
int Devices(const std::vector<std::string>& sources, const std::vector<std::string>& own) {
  std::set<std::string> mine;
  for (const auto& o : own)
    if (auto a = SourceAddr(o)) mine.insert(*a);
  std::set<std::string> seen;
  for (const auto& s : sources) {
    auto a = SourceAddr(s);
    if (!a || mine.count(*a)) continue;
    seen.insert(*a);
  }
  return int(seen.size());
}

std::vector<std::string> LocalAddrs() {
  std::vector<std::string> out;
  EachAddr([&](ifaddrs* a) {
    if (!a->ifa_addr) return;
    if (auto v = V4Of(a->ifa_addr)) {
      out.push_back(netif::IPv4String(*v));
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      char buf[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr, buf, sizeof buf);
      out.push_back(buf);
    }
  });
  return out;
}

LocalAddrCache::LocalAddrCache(Reader read) : read_(std::move(read)) {}

// The read runs with the mutex held, so other callers wait for it, and a Reader must not call back
// into this cache or it would deadlock.
std::vector<std::string> LocalAddrCache::Get() {
  std::lock_guard lock(mu_);
  // The notices are taken before the read: a change after them shows in this read or in the
  // next one's notices.
  if (watch_.Changed()) {
    addrs_ = read_();
    ++reads_;
  }
  return addrs_;
}

uint64_t LocalAddrCache::Reads() {
  std::lock_guard lock(mu_);
  return reads_;
}

std::optional<LanPrefix> lanPrefix(const Network& n) {
  if (n.Iface.empty() || n.IP.empty() || ::if_nametoindex(n.Iface.c_str()) == 0) return std::nullopt;
  auto ip = netif::ParseIPv4(n.IP);
  if (!ip) return std::nullopt;
  std::optional<LanPrefix> out;
  EachAddr([&](ifaddrs* a) {
    if (out || !a->ifa_name || n.Iface != a->ifa_name) return;
    auto v = V4Of(a->ifa_addr);
    // Name and address must both match, as an interface may have several addresses with different
    // masks.
    if (!v || *v != *ip) return;
    int bits = MaskBits(a->ifa_netmask);
    if (bits < 0) return;
    out = LanPrefix{*ip, netif::Prefix{*ip, bits}.Masked()};
  });
  return out;
}

std::string ifaceMAC(const std::string& iface) {
  // The name becomes part of a path, so a slash would lead out of the interface's directory.
  if (iface.empty() || iface.find('/') != std::string::npos) return {};
  auto t = ReadFile(JoinPath("/sys/class/net", iface, "address"));
  if (!t) return {};
  std::string m = normalMAC(TrimAsciiSpace(*t));
  // Six two-digit pairs and five colons make 17 characters; hardware addresses of another length
  // count as unknown.
  return m.size() == 17 ? m : std::string();
}

// Includes this computer's own address, so the key changes when that does, while lanID stays the
// same.
std::string lanKey(const Network& n, const netif::Prefix& p) { return n.Iface + "|" + n.IP + "|" + p.String(); }

// The router's MAC is added only when the neighbour table has it, so one LAN can have an identity
// of two or three fields at different times. Without a router the second field is missing, and
// sameLAN then says no.
std::string lanID(const netif::Prefix& p, const Network& n, const Neighbours& neigh) {
  std::string id = p.String() + " " + n.Router;
  if (netif::ParseIPv4(n.Router)) {
    if (auto it = neigh.find(n.Router); it != neigh.end() && !it->second.empty()) id += " " + it->second;
  }
  return id;
}

bool sameLAN(std::string_view a, std::string_view b) {
  auto split = [](std::string_view s) {
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < s.size()) {
      while (i < s.size() && s[i] == ' ') i++;
      size_t st = i;
      while (i < s.size() && s[i] != ' ') i++;
      if (i > st) f.push_back(s.substr(st, i - st));
    }
    return f;
  };
  auto x = split(a), y = split(b);
  if (x.size() < 2 || y.size() < 2) return false;
  if (x[0] != y[0] || x[1] != y[1]) return false;
  // A MAC missing on either side isn't held against a match, as the router may not have been
  // resolved yet. So an identity without a MAC can match two others that don't match each other;
  // don't chain results.
  if (x.size() >= 3 && y.size() >= 3 && x[2] != y[2]) return false;
  return true;
}

}  // namespace zorel::gateway
