// Reading the offers to a probe: which datagrams count and which server each names, over
// loopback sockets of the test's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "dhcp/probe.h"

namespace zorel::dhcp {
namespace {

// Builds the address in host byte order: Addr(10, 0, 0, 7) is 0x0a000007. Bound converts it for
// the socket.
constexpr IPv4 Addr(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return (IPv4(a) << 24) | (IPv4(b) << 16) | (IPv4(c) << 8) | d;
}

int Bound(IPv4 addr) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -1;
  return fd;
}

TEST(ReadOffers, OnlyOffersToTheProbeCountEachServerOnce) {
  constexpr uint32_t kXid = 0x1234abcd;
  const IPv4 own = Addr(10, 0, 0, 7);
  int in = Bound(Addr(127, 0, 0, 1));
  ASSERT_GE(in, 0);
  sockaddr_in to{};
  socklen_t tl = sizeof to;
  // Learns the port the kernel picked, where the cases are sent.
  ASSERT_EQ(::getsockname(in, reinterpret_cast<sockaddr*>(&to), &tl), 0);

  struct Case {
    const char* what;
    IPv4 from;
    uint8_t op, type;
    uint32_t xid;
    // nullopt leaves option 54 out, which is not the same case as an option holding 0.0.0.0.
    std::optional<Bytes> serverID;
  };
  const Case cases[] = {
      {"an offer naming its server", Addr(127, 0, 0, 2), 2, kOffer, kXid, Bytes{10, 0, 0, 1}},
      {"the same server again", Addr(127, 0, 0, 2), 2, kOffer, kXid, Bytes{10, 0, 0, 1}},
      {"an offer without option 54: its source", Addr(127, 0, 0, 3), 2, kOffer, kXid, std::nullopt},
      {"option 54 holding 0.0.0.0: no address", Addr(127, 0, 0, 4), 2, kOffer, kXid, Bytes{0, 0, 0, 0}},
      {"an offer to another probe", Addr(127, 0, 0, 5), 2, kOffer, kXid + 1, Bytes{10, 0, 0, 9}},
      {"an ACK", Addr(127, 0, 0, 6), 2, kAck, kXid, Bytes{10, 0, 0, 8}},
      {"another client's request", Addr(127, 0, 0, 8), 1, kOffer, kXid, Bytes{10, 0, 0, 6}},
      {"our own server", Addr(127, 0, 0, 9), 2, kOffer, kXid, Bytes{10, 0, 0, 7}},
  };
  // All datagrams are queued on the receiving socket before readOffers starts, so no second thread
  // is needed.
  for (const auto& c : cases) {
    Message m;
    m.Op = c.op;
    m.XID = c.xid;
    m.CHAddr = Bytes{0x02, 1, 2, 3, 4, 5};
    m.Opts[kOptMessageType] = Bytes{c.type};
    if (c.serverID) m.Opts[kOptServerID] = *c.serverID;
    Bytes wire = m.Marshal();
    int out = Bound(c.from);
    ASSERT_GE(out, 0) << c.what;
    ASSERT_EQ(::sendto(out, wire.data(), wire.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(wire.size()))
        << c.what;
    ::close(out);
  }

  std::vector<IPv4> found;
  readOffers(Context::Background(), in, kXid, found, own, std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  ::close(in);
  EXPECT_EQ(found, (std::vector<IPv4>{Addr(10, 0, 0, 1), Addr(127, 0, 0, 3)}));
}

}  // namespace
}  // namespace zorel::dhcp
