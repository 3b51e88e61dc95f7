// The activity screen's poll against the real core: the daemon on the stand-in core with 5,000
// connections held open through its mixed port to a loopback server that never answers. Once a
// second, as the screen polls, the controller is asked for the connections (the same operation
// the window's fetch runs, here through the command-line socket, so a process start is in each
// figure: the same read with no connection is printed beside it). Prints each read's time, the
// number of live connections the core reports, and the period the reads kept.
//
//   zorel_bench_activity_core [--conns N] [--polls N]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace {

using namespace zorel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Met(bool ok) { return ok ? "met" : "MISSED"; }
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A loopback server that takes every connection and holds it, answering nothing.
class Holder {
 public:
  Holder() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(fd_, 4096);
    socklen_t n = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        held_.push_back(c);
      }
    });
  }
  ~Holder() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    for (int c : held_) close(c);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

// One connection through the mixed port's HTTP CONNECT to the holder; -1 when refused.
int Through(int mixed, int target) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -1;
  timeval tv{5, 0};
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(mixed));
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(s);
    return -1;
  }
  std::string req = "CONNECT 127.0.0.1:" + std::to_string(target) + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                    std::to_string(target) + "\r\n\r\n";
  if (send(s, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
    close(s);
    return -1;
  }
  char buf[256];
  ssize_t n = recv(s, buf, sizeof buf - 1, 0);
  if (n <= 0 || std::string_view(buf, static_cast<size_t>(n)).find(" 200") == std::string_view::npos) {
    close(s);
    return -1;
  }
  return s;
}

struct Read {
  double ms = 0;
  int64_t active = 0;
};

// The controller's connections, as the screen's poll asks for them.
Read Fetch(const testing::Daemon& d) {
  auto t = Clock::now();
  auto r = d.Cmd({"conns", "--json", "--status", "active"});
  Read out;
  out.ms = Ms(Clock::now() - t);
  if (auto j = ParseJson(r.out)) out.active = GetInt(*j, "total");
  return out;
}

struct Figures {
  double median = 0, p95 = 0, worst = 0, periodLo = 0, periodHi = 0;
  int64_t active = 0;
};

// polls reads, one a second as the poll keeps them (the next starts 1 s after the last ended).
Figures Poll(const testing::Daemon& d, int polls) {
  std::vector<double> ms, period;
  Figures f;
  auto last = Clock::now();
  for (int i = 0; i < polls; ++i) {
    auto start = Clock::now();
    if (i > 0) period.push_back(Ms(start - last) / 1000.0);
    last = start;
    Read r = Fetch(d);
    ms.push_back(r.ms);
    f.active = std::max(f.active, r.active);
    std::this_thread::sleep_for(1s - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(
                                         std::min(r.ms, 999.0))));
  }
  std::sort(ms.begin(), ms.end());
  f.median = ms[ms.size() / 2];
  f.p95 = ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
  f.worst = ms.back();
  if (!period.empty()) {
    f.periodLo = *std::min_element(period.begin(), period.end());
    f.periodHi = *std::max_element(period.begin(), period.end());
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  int conns = 5000, polls = 20;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--conns") == 0) conns = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--polls") == 0) polls = std::max(2, std::atoi(argv[i + 1]));
  }
  // Each held connection takes a descriptor here and two in the core.
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  std::printf("open files allowed: %llu (wanted >= 12000: %s)\n", static_cast<unsigned long long>(rl.rlim_cur),
              Met(rl.rlim_cur >= 12000).c_str());

  testing::TempDir tmp;
  std::string data = tmp / "data";
  int mixed = testing::FreePort();
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", mixed}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"logLevel", "info"}}));
  testing::Daemon d(data, {"ZOREL_TRACE_URL=http://127.0.0.1:9/cdn-cgi/trace"});
  if (!d.Ready()) {
    std::fprintf(stderr, "bench: the daemon did not start\n%s\n", d.Tail().c_str());
    return 1;
  }
  Holder holder;
  Fetch(d);  // someone watches: the monitor polls the core

  Figures none = Poll(d, 5);
  std::printf("read with no connection: median %.1f ms, worst %.1f ms\n", none.median, none.worst);

  std::vector<int> open;
  open.reserve(static_cast<size_t>(conns));
  auto t = Clock::now();
  for (int i = 0; i < conns; ++i) {
    int s = Through(mixed, holder.port());
    if (s >= 0) open.push_back(s);
  }
  std::printf("connections held through the mixed port: %zu of %d in %.1f s\n", open.size(), conns,
              Ms(Clock::now() - t) / 1000.0);
  // The monitor's list follows within a few of its passes.
  for (int i = 0; i < 30 && Fetch(d).active < static_cast<int64_t>(open.size()) * 95 / 100; ++i)
    std::this_thread::sleep_for(1s);

  Figures f = Poll(d, polls);
  std::printf("live connections the core reports: %lld (target %zu: %s)\n", static_cast<long long>(f.active), open.size(),
              Met(f.active >= static_cast<int64_t>(open.size()) * 95 / 100).c_str());
  std::printf("read of the connections: median %.1f ms, p95 %.1f ms, worst %.1f ms (target <= 100: %s); "
              "less the empty read: median %.1f ms\n",
              f.median, f.p95, f.worst, Met(f.p95 <= 100).c_str(), f.median - none.median);
  std::printf("poll period: %.2f s to %.2f s (target 1 s +- 0.2: %s)\n", f.periodLo, f.periodHi,
              Met(f.periodLo >= 0.8 && f.periodHi <= 1.2).c_str());
  for (int s : open) close(s);
  return 0;
}
