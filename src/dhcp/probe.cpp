#include "dhcp/probe.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "dhcp/server.h"

namespace zorel::dhcp {

void readOffers(const Context& ctx, int fd, uint32_t xid, std::vector<IPv4>& found, IPv4 ownServer, SteadyTime until) {
  uint8_t buf[1500];
  while (!ctx.Done()) {
    SteadyTime now = std::chrono::steady_clock::now();
    if (now >= until) return;
    auto wait = std::min<Duration>(200ms, until - now);
    pollfd p{fd, POLLIN, 0};
    int n = ::poll(&p, 1, int(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()) + 1);
    if (n <= 0) continue;
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t got = ::recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
    if (got < 0) continue;
    auto m = Parse(std::span<const uint8_t>(buf, size_t(got)));
    if (!m || m->Op != 2 || m->XID != xid || m->Type() != kOffer) continue;
    // Option 54 names the server when it is long enough, even as 0.0.0.0 (which is skipped);
    // only without it does the datagram's source stand for the server.
    IPv4 server = 0;
    if (auto id = m->Opts.find(kOptServerID); id != m->Opts.end() && id->second.size() >= 4)
      server = m->AddrOpt(kOptServerID);
    else if (from.sin_family == AF_INET)
      server = ntohl(from.sin_addr.s_addr);
    if (server == 0 || server == ownServer) continue;
    if (std::find(found.begin(), found.end(), server) == found.end()) found.push_back(server);
  }
}

ProbeResult Probe(const Context& ctx, const std::string& iface, IPv4 ownServer, Duration listenFor) {
  ProbeResult out;
  if (iface.empty() || ::if_nametoindex(iface.c_str()) == 0) {
    out.err = Error("route ip+net: no such network interface");
    return out;
  }
  auto fd = listen(iface, 68);
  if (!fd) {
    out.err = fd.error();
    return out;
  }
  uint8_t mac[6];
  uint32_t xid = 0;
  if (RAND_bytes(mac, sizeof mac) != 1 || RAND_bytes(reinterpret_cast<uint8_t*>(&xid), sizeof xid) != 1) {
    ::close(*fd);
    out.err = Error("dhcp: no random bytes");
    return out;
  }
  mac[0] = uint8_t((mac[0] & ~0x01) | 0x02);
  Message d;
  d.Op = 1;
  d.XID = xid;
  d.Flags = 0x8000;
  d.CHAddr.assign(mac, mac + 6);
  d.Opts[kOptMessageType] = {kDiscover};
  SteadyTime start = std::chrono::steady_clock::now();
  for (SteadyTime at : {start, start + listenFor / 2}) {
    readOffers(ctx, *fd, xid, out.servers, ownServer, at);
    if (auto st = ctx.Err(); !st) {
      out.err = st.error();
      ::close(*fd);
      return out;
    }
    if (auto st = sendTo(*fd, d, 0xffffffffu, 67); !st) {
      out.err = st.error();
      ::close(*fd);
      return out;
    }
  }
  readOffers(ctx, *fd, xid, out.servers, ownServer, start + listenFor);
  if (auto st = ctx.Err(); !st) out.err = st.error();
  ::close(*fd);
  return out;
}

}  // namespace zorel::dhcp
