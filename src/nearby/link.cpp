/*
 * Turns send links into an address and key and back, and decides which IP literals count as local.
 * ParseLink strips a known prefix, cuts the key off at the last "/", then passes the address
 * through SplitHostPort and Local before rewriting it in canonical form. Text that fails a check
 * yields nullopt, not a partial result. The functions share no state, so they can be called in any
 * order.
 */
#include "nearby/link.h"

#include <arpa/inet.h>

#include <charconv>

#include "base/strings.h"

namespace zorel::nearby {

namespace {

// 32 bytes are 256 bits, which take 43 base64url characters without padding. The two spare bits of
// the last character are not looked at here; UnB64url checks them.
bool KeyChars(std::string_view k) {
  if (k.size() != 43) return false;
  for (char c : k)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

// Writes host and port only on success. The host itself is not judged: ":80" splits into an empty
// host, which Local then refuses.
bool SplitHostPort(std::string_view hp, std::string* host, int* port, bool zeroOK) {
  std::string_view h, p;
  if (hp.starts_with("[")) {
    size_t end = hp.find(']');
    if (end == std::string_view::npos || end + 1 >= hp.size() || hp[end + 1] != ':') return false;
    h = hp.substr(1, end - 1);
    p = hp.substr(end + 2);
  } else {
    size_t colon = hp.find(':');
    // A second colon means an IPv6 address without brackets, where the port could not be told from
    // the last group.
    if (colon == std::string_view::npos || hp.find(':', colon + 1) != std::string_view::npos) return false;
    h = hp.substr(0, colon);
    p = hp.substr(colon + 1);
  }
  if (p.empty() || p.size() > 5) return false;
  int n = 0;
  auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), n);
  if (ec != std::errc() || ptr != p.data() + p.size() || n > 65535 || (n == 0 && !zeroOK)) return false;
  *host = std::string(h);
  *port = n;
  return true;
}

bool Local(std::string_view ipText) {
  std::string ip(ipText);
  if (size_t z = ip.find('%'); z != std::string::npos) {
    if (ip.find(':') == std::string::npos) return false;  // zones only on IPv6
    ip.resize(z);
  }
  in_addr a4{};
  uint32_t v4 = 0;
  bool isV4 = false;
  if (::inet_pton(AF_INET, ip.c_str(), &a4) == 1) {
    v4 = ntohl(a4.s_addr);
    isV4 = true;
  } else {
    in6_addr a6{};
    if (::inet_pton(AF_INET6, ip.c_str(), &a6) != 1) return false;
    if (IN6_IS_ADDR_V4MAPPED(&a6)) {
      v4 = (uint32_t(a6.s6_addr[12]) << 24) | (uint32_t(a6.s6_addr[13]) << 16) | (uint32_t(a6.s6_addr[14]) << 8) |
           a6.s6_addr[15];
      isV4 = true;
    } else {
      return IN6_IS_ADDR_LOOPBACK(&a6) || IN6_IS_ADDR_LINKLOCAL(&a6);
    }
  }
  (void)isV4;
  return (v4 >> 24) == 10 || (v4 >> 20) == (172u << 4 | 1) || (v4 >> 16) == (192u << 8 | 168) ||
         (v4 >> 16) == (169u << 8 | 254) || (v4 >> 24) == 127;
}

std::string PeerIP(std::string_view ipText) {
  std::string ip(ipText);
  in6_addr a6{};
  if (ip.find('%') != std::string::npos || ::inet_pton(AF_INET6, ip.c_str(), &a6) != 1 || !IN6_IS_ADDR_V4MAPPED(&a6))
    return ip;
  char buf[INET_ADDRSTRLEN] = {0};
  ::inet_ntop(AF_INET, &a6.s6_addr[12], buf, sizeof buf);
  return buf;
}

// Port 0 passes here, unlike in ParseLink. A name such as "localhost" fails, since inet_pton takes
// literals only.
bool localHost(std::string_view hp) {
  std::string host;
  int port = 0;
  if (!SplitHostPort(hp, &host, &port, true)) return false;
  return Local(host);
}

std::string HostPort(std::string_view host, int port) {
  if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]:" + std::to_string(port);
  return std::string(host) + ":" + std::to_string(port);
}

std::optional<SendLink> ParseLink(std::string_view text) {
  std::string_view t = TrimAsciiSpace(text);
  std::string_view rest;
  if (t.starts_with(kSendPage))
    rest = t.substr(kSendPage.size());
  else if (t.starts_with(kSendLink))
    rest = t.substr(kSendLink.size());
  else
    return std::nullopt;
  if (rest.size() > 512) return std::nullopt;
  std::string decoded = PercentDecode(rest).value_or(std::string(rest));
  SendLink out;
  std::string_view addr = decoded;
  // With a "/" present the key must be complete: a link ending in "/" has an empty key and is
  // refused, not read as one without a key.
  if (size_t slash = addr.rfind('/'); slash != std::string_view::npos) {
    std::string_view key = addr.substr(slash + 1);
    if (!KeyChars(key)) return std::nullopt;
    out.key = std::string(key);
    addr = addr.substr(0, slash);
  }
  std::string host;
  int port = 0;
  if (!SplitHostPort(addr, &host, &port) || !Local(host)) return std::nullopt;
  // The canonical form of the address.
  std::string bare = host.substr(0, host.find('%'));
  std::string zone = host.find('%') == std::string::npos ? "" : host.substr(host.find('%'));
  char buf[INET6_ADDRSTRLEN] = {0};
  in_addr a4{};
  in6_addr a6{};
  if (::inet_pton(AF_INET, bare.c_str(), &a4) == 1)
    ::inet_ntop(AF_INET, &a4, buf, sizeof buf);
  else if (::inet_pton(AF_INET6, bare.c_str(), &a6) == 1)
    ::inet_ntop(AF_INET6, &a6, buf, sizeof buf);
  else
    return std::nullopt;
  // Zones are interface names: letters, digits and a few marks only.
  for (char c : zone.size() > 1 ? zone.substr(1) : "")
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.'))
      return std::nullopt;
  // The count includes the "%", which leaves 15 characters for the interface name.
  if (zone.size() > 16) return std::nullopt;
  out.addr = HostPort(std::string(buf) + zone, port);
  return out;
}

std::string MakeLink(const std::string& addr, const std::string& key) {
  std::string out = std::string(kSendPage) + addr;
  // No "/" is added for an empty key, because ParseLink would refuse the result.
  if (!key.empty()) out += "/" + key;
  return out;
}

}  // namespace zorel::nearby
