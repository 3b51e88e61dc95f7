/*
 * Decides whether IPv6 works by connecting out from the interfaces that hold a global address.
 * Check picks the candidates, answers from its cache while their key is unchanged and recent, and
 * otherwise lets probe race one connection per interface and target. One mutex guards the cached
 * state and stays locked during a probe, so concurrent callers wait for that result instead of
 * starting their own.
 */
#include "devnet/ipv6.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

#include "devnet/detect.h"

namespace zorel::devnet {

using namespace std::chrono_literals;

namespace {

constexpr Duration kProbeLimit = 1500ms;
constexpr Duration kReuse = 60s;

bool Global(const Addr& a) { return a.v6 && (a.b[0] & 0xe0) == 0x20; }

}  // namespace

std::vector<Addr> publicIPv6(const std::vector<Addr>& addrs) {
  std::vector<Addr> out;
  for (const auto& a : addrs)
    if (Global(a)) out.push_back(a);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<ipv6Iface> publicIPv6Ifaces() {
  std::vector<ipv6Iface> out;
  for (const auto& f : SystemIfaces()) {
    if (!f.Up || f.Loopback) continue;
    auto g = publicIPv6(f.Addrs);
    if (!g.empty()) out.push_back({f.Name, std::move(g)});
  }
  return out;
}

std::vector<ipv6Iface> candidates(const std::vector<ipv6Iface>& list, const std::string& name,
                                  const std::function<bool(const std::string&)>& tunnel) {
  std::vector<ipv6Iface> out;
  for (const auto& c : list) {
    // A named interface is taken even when it is a tunnel; the tunnel test applies just when no
    // name is given.
    if (!name.empty() ? c.Name != name : tunnel(c.Name)) continue;
    out.push_back(c);
  }
  return out;
}

// Names and addresses in one text, such as "eth0 2001:db8::1;". publicIPv6 sorts the addresses, so
// a mere reordering of them by the system does not force a new probe.
std::string ipv6Key(const std::vector<ipv6Iface>& list) {
  std::string k;
  for (const auto& c : list) {
    k += c.Name;
    for (const auto& a : c.Addrs) k += " " + a.Text();
    k += ";";
  }
  return k;
}

bool dialIPv6(const Context& ctx, const std::string& iface, const std::string& target) {
  // "[addr]:port"
  if (target.size() < 5 || target.front() != '[') return false;
  auto close = target.find("]:");
  if (close == std::string::npos) return false;
  std::string host = target.substr(1, close - 1);
  int port = std::atoi(target.c_str() + close + 2);
  sockaddr_in6 sa{};
  sa.sin6_family = AF_INET6;
  sa.sin6_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET6, host.c_str(), &sa.sin6_addr) != 1) return false;
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Ties the connection to this interface; without it the routing table could pick another one and
  // the answer would be about the wrong link.
  if (!iface.empty() &&
      ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, iface.c_str(), static_cast<socklen_t>(iface.size())) != 0)
    return false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) return true;
  if (errno != EINPROGRESS) return false;
  while (!ctx.Done()) {
    // Short 50 ms waits let the loop notice a cancelled context soon.
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, 50);
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    // A failed connection also wakes the poll, so the socket's error decides the outcome.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return false;
    return err == 0;
  }
  return false;
}

// Needs at least one candidate, because the failure answer names the first. Two interfaces with
// three targets give six attempts, and the first success ends the wait.
IPv6State IPv6Watcher::probe(const std::vector<ipv6Iface>& cands) {
  auto dialer = dial ? dial : dialIPv6;
  Context ctx = Context::WithTimeout(Context::Background(), kProbeLimit);
  struct Shared {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<std::pair<std::string, bool>> results;
  };
  auto sh = std::make_shared<Shared>();
  size_t total = 0;
  std::vector<std::jthread> tasks;
  for (const auto& c : cands)
    for (const char* t : kIPv6Targets) {
      total++;
      tasks.emplace_back([sh, ctx, dialer, name = c.Name, target = std::string(t)] {
        bool ok = dialer(ctx, name, target);
        std::lock_guard lock(sh->mu);
        sh->results.emplace_back(name, ok);
        sh->cv.notify_all();
      });
    }
  IPv6State out;
  size_t seen = 0;
  {
    std::unique_lock lock(sh->mu);
    while (seen < total) {
      sh->cv.wait_for(lock, 50ms, [&] { return sh->results.size() > seen; });
      for (; seen < sh->results.size(); seen++) {
        if (sh->results[seen].second) {
          out.Usable = true;
          out.Iface = sh->results[seen].first;
          break;
        }
      }
      if (out.Usable) break;
    }
  }
  // The lock has been released by here. The tasks need it to store their results, so joining them
  // while holding it would deadlock.
  ctx.Cancel();
  tasks.clear();  // joins; every attempt ends with the cancelled context
  if (!out.Usable) {
    out.Iface = cands.front().Name;
    out.Reason = "unreachable";
  }
  return out;
}

IPv6State IPv6Watcher::Check(const std::string& primary, const std::string& configured) {
  std::lock_guard lock(mu_);
  auto all = list ? list() : publicIPv6Ifaces();
  auto cands = candidates(all, configured.empty() ? primary : configured, tunnel ? tunnel : isTunnel);
  // Losing the last candidate is taken at once, without the two-probe rule, since nothing is left
  // to probe.
  if (cands.empty()) {
    state_ = IPv6State{false, "", "no-address"};
    read_ = true;
    key_.clear();
    against_ = 0;
    return state_;
  }
  std::string key = ipv6Key(cands);
  SteadyTime t = now ? now() : std::chrono::steady_clock::now();
  // A pending contradiction (against_ of 1) skips the cache, so the next call probes again without
  // waiting out the minute.
  if (read_ && key == key_ && against_ == 0 && t - probed_ < kReuse) return state_;
  key_ = key;
  probed_ = t;
  IPv6State got = probe(cands);
  // With a usable state, the first failed probe still returns usable and the second in a row
  // switches to unreachable. A probe that agrees falls through and clears the count.
  if (read_ && got.Usable != state_.Usable) {
    against_++;
    if (against_ < 2) return state_;
  }
  state_ = got;
  read_ = true;
  against_ = 0;
  return state_;
}

void IPv6Watcher::Reset() {
  std::lock_guard lock(mu_);
  state_ = IPv6State{};
  // With read_ false the next Check probes and takes its first result as it is.
  read_ = false;
  key_.clear();
  against_ = 0;
}

}  // namespace zorel::devnet
