/*
 * Measures one IPv4 echo, over an ICMP datagram socket or by running ping and reading its output.
 * ICMP first reduces the address to a dotted quad, then tries SocketEcho when asked to. It passes
 * the job to Program if the socket failed for a reason other than silence or cancellation. Both
 * ways round through millis, so their results compare. Error kinds and one message text steer this
 * choice, so they must stay in step with the checks in ICMP.
 */
#include "ping/ping.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <re2/re2.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fstream>

#include "base/format.h"
#include "base/process.h"

namespace zorel::ping {

using namespace std::chrono_literals;

std::vector<std::string> pingArgs(const std::string& address, const std::string& iface, Duration timeout) {
  // The cast drops fractions: 2900 ms becomes 2, and 500 ms becomes 0, which is raised to 1.
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(timeout).count();
  if (secs < 1) secs = 1;
  std::vector<std::string> a = {"-n", "-c", "1", "-W", std::to_string(secs)};
  if (!iface.empty()) {
    a.push_back("-I");
    a.push_back(iface);
  }
  a.push_back(address);
  return a;
}

int64_t millis(double ms) {
  // Works in whole nanoseconds so the division can round up: 12.3 gives 12300000, plus 999999,
  // divided to 13, while 12.0 stays 12. A time of 0 becomes 1.
  int64_t ns = static_cast<int64_t>(ms * 1000000.0);
  int64_t out = (ns + 999999) / 1000000;
  return out < 1 ? 1 : out;
}

Result<int64_t> parseTime(std::string_view output) {
  // Matches both "time=12.3 ms" and "time<1 ms"; a decimal comma is turned into a point below.
  static const RE2 re(R"([=<]\s*([0-9]+(?:[.,][0-9]+)?)\s*ms)");
  std::string num;
  if (!RE2::PartialMatch(output, re, &num)) return Fail("ping: no reply");
  if (auto c = num.find(','); c != std::string::npos) num[c] = '.';
  // Read whatever the process's locale is: a window under a comma-decimal language would
  // otherwise stop strtod at the point.
  double v = 0;
  auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v);
  if (ec != std::errc() || end == num.data()) return Fail("ping: bad time " + num);
  return millis(v);
}

namespace {

// An IPv4 address, or the IPv4 inside an IPv4-mapped IPv6 address.
bool IPv4Of(const std::string& text, in_addr* out) {
  if (::inet_pton(AF_INET, text.c_str(), out) == 1) return true;
  in6_addr a6;
  if (::inet_pton(AF_INET6, text.c_str(), &a6) == 1 && IN6_IS_ADDR_V4MAPPED(&a6)) {
    // A mapped address carries the IPv4 in the last 4 of its 16 bytes, already in network order.
    std::memcpy(out, a6.s6_addr + 12, 4);
    return true;
  }
  return false;
}

std::string GroupRange() {
  std::ifstream f("/proc/sys/net/ipv4/ping_group_range");
  std::string lo, hi;
  if (!(f >> lo >> hi)) return "";
  return lo + " " + hi;
}

// err is passed in by value because reading the range file in here may change errno.
Error NotAllowed(int err) {
  std::string range = GroupRange();
  return Error(Sprintf("ping: this system allows no unprivileged ICMP for our group (net.ipv4.ping_group_range "
                       "is %q): %s",
                       range.empty() ? "unknown" : range, std::strerror(err)),
               err, "notallowed");
}

// One echo over a ping socket.
Result<int64_t> SocketEcho(const Context& ctx, in_addr addr, const std::string& iface, Duration timeout) {
  // On this kind of socket Linux fills in the identifier and checksum itself and hands back
  // replies without the IP header, so the code sets just the type, code and sequence.
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return std::unexpected(NotAllowed(errno));
    return Fail(Error::FromErrno("ping: socket"));
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  if (!iface.empty() &&
      ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, iface.c_str(), static_cast<socklen_t>(iface.size())) != 0)
    return Fail(Error::FromErrno("ping: bind to " + iface));
  // Shared by all calls in the process, so echoes running at once get different numbers; it wraps
  // from 65535 to 0.
  static std::atomic<uint16_t> seqs{1};
  uint16_t seq = seqs.fetch_add(1);
  unsigned char pkt[64] = {};
  icmphdr* h = reinterpret_cast<icmphdr*>(pkt);
  h->type = ICMP_ECHO;
  h->code = 0;
  h->un.echo.sequence = htons(seq);
  for (size_t i = sizeof(icmphdr); i < sizeof pkt; i++) pkt[i] = static_cast<unsigned char>(i);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr = addr;
  auto start = std::chrono::steady_clock::now();
  if (::sendto(fd, pkt, sizeof pkt, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0)
    return Fail(Error::FromErrno("ping: send"));
  auto end = start + timeout;
  while (true) {
    auto now = std::chrono::steady_clock::now();
    if (ctx.Done()) return std::unexpected(ctx.Err().error());
    if (now >= end) return Fail(Error("ping: no reply", 0, "noreply"));
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
    pollfd p{fd, POLLIN, 0};
    // Waits at most 51 ms at a time so a cancelled ctx is noticed soon. The added 1 covers
    // truncation: with 0.4 ms left, a wait of 0 would make the loop spin.
    int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 50)) + 1);
    if (n < 0 && errno != EINTR) return Fail(Error::FromErrno("ping: poll"));
    if (n <= 0) continue;
    unsigned char buf[1500];
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    ssize_t got = ::recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    auto at = std::chrono::steady_clock::now();
    // A failed read (-1) is dropped here too; without the signed cast -1 would compare as a huge
    // number and pass.
    if (got < static_cast<ssize_t>(sizeof(icmphdr))) continue;
    const icmphdr* r = reinterpret_cast<const icmphdr*>(buf);
    if (r->type != ICMP_ECHOREPLY || ntohs(r->un.echo.sequence) != seq) continue;
    if (from.sin_addr.s_addr != addr.s_addr) continue;
    double ms = std::chrono::duration<double, std::milli>(at - start).count();
    return millis(ms);
  }
}

Result<int64_t> Program(const Context& ctx, const std::string& address, const std::string& iface, Duration timeout,
                        const Options& opt) {
  std::string prog;
  for (const auto& p : opt.programs) {
    if (p.find('/') == std::string::npos) {
      prog = LookPath(p);
    } else if (::access(p.c_str(), X_OK) == 0) {
      prog = p;
    }
    if (!prog.empty()) break;
  }
  if (prog.empty()) return Fail("ping: no ping command");
  RunOptions ro;
  ro.argv = {prog};
  for (auto& a : pingArgs(address, iface, timeout)) ro.argv.push_back(a);
  // Allows a second more than the caller's timeout so ping's own -W normally ends first: for 2 s,
  // -W 2 and a limit of 3 s.
  ro.timeout = timeout + 1s;
  ro.ctx = &ctx;
  ro.env = {"LC_ALL=C"};
  auto out = Output(ro);
  if (!out) return std::unexpected(out.error().Wrap("ping"));
  return parseTime(*out);
}

}  // namespace

Status SocketsAllowed() {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return std::unexpected(NotAllowed(errno));
    return Fail(Error::FromErrno("ping: socket"));
  }
  ::close(fd);
  return Ok();
}

Result<int64_t> ICMP(const Context& ctx, const std::string& address, const std::string& iface, Duration timeout,
                     const Options& opt) {
  in_addr a{};
  if (!IPv4Of(address, &a)) return Fail("ping: not an IPv4 address");
  char text[INET_ADDRSTRLEN];
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  Error why;
  if (opt.sockets) {
    // The socket's answer stands when the echo went out and met no reply (or the caller gave
    // up); any other failure of the socket (not allowed, an interface this kernel won't bind
    // a ping socket to) leaves the echo to the system's ping.
    auto r = SocketEcho(ctx, a, iface, timeout);
    if (r || r.error().Is("noreply") || ctx.Done()) return r;
    why = r.error();
  }
  auto p = Program(ctx, text, iface, timeout, opt);
  // An empty why means the socket wasn't tried. The comparison needs Program's exact words; with
  // it, the socket's reason isn't lost behind the missing command.
  if (!p && !why.message().empty() && p.error().message() == "ping: no ping command")
    return Fail(why.message() + ", and there is no ping command");
  return p;
}

}  // namespace zorel::ping
