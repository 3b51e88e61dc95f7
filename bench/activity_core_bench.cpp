// The activity screen's poll against the real core: 5,000 connections held open through the
// stand-in core's mixed port to a loopback server that never answers.
//
// In the window's process: a controller on the stand-in core, whose connections are fetched
// once a second off the GUI thread, as the screen's poll fetches them; beside each fetch, the
// command line's answer for the same list (made in the controller, as the daemon makes it).
// Then the monitor's read taken apart: the core's answer as text, our decoding of it, the
// monitor taking it in, and the monitor's list.
//
// Through the command line (--cli): the daemon on the stand-in core asked by `zorel conns
// --json` once a second, so a process start is in each figure: the same read with no
// connection is printed beside it.
//
//   zorel_bench_activity_core [--conns N] [--polls N] [--only app|cli]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/operations.h"
#include "base/json.h"
#include "i18n/i18n.h"
#include "mcp/ops_tools.h"
#include "mihomo/answers.h"
#include "mihomo/client.h"
#include "monitor/monitor.h"
#include "support/measure.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace {

using namespace zorel;
using namespace std::chrono_literals;
using bench::Clock;
using bench::Met;
using bench::Ms;
using bench::Series;  // times of a series of reads, in milliseconds
using bench::ThreadCpuMs;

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

struct Paced {
  Series ms;
  Series cpu;  // the reading thread's own processor time: what a busy machine does not add
  double periodLo = 0, periodHi = 0;
};

// polls calls of read, one a second as the screen's poll keeps them (the next starts 1 s after
// the last started, or at once when it took longer), each on a thread other than this one.
Paced Pace(int polls, const std::function<void()>& read) {
  Paced out;
  std::vector<double> period;
  std::thread worker([&] {
    auto last = Clock::now();
    for (int i = 0; i < polls; ++i) {
      auto start = Clock::now();
      if (i > 0) period.push_back(Ms(start - last) / 1000.0);
      last = start;
      double cpu = ThreadCpuMs();
      read();
      double took = Ms(Clock::now() - start);
      out.ms.add(took);
      out.cpu.add(ThreadCpuMs() - cpu);
      if (took < 1000) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(1000 - took));
    }
  });
  worker.join();
  if (!period.empty()) {
    out.periodLo = *std::min_element(period.begin(), period.end());
    out.periodHi = *std::max_element(period.begin(), period.end());
  }
  return out;
}

std::vector<int> OpenThrough(int mixed, int target, int conns) {
  std::vector<int> open;
  open.reserve(static_cast<size_t>(conns));
  auto t = Clock::now();
  for (int i = 0; i < conns; ++i) {
    int s = Through(mixed, target);
    if (s >= 0) open.push_back(s);
  }
  std::printf("connections held through the mixed port: %zu of %d in %.1f s\n", open.size(), conns,
              Ms(Clock::now() - t) / 1000.0);
  return open;
}

void WriteSettings(const std::string& data, int mixed) {
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", mixed}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"logLevel", "info"}}));
}

int64_t ActiveOf(const std::vector<app::ConnView>& list) {
  return std::count_if(list.begin(), list.end(), [](const app::ConnView& v) { return v.c.Status == "active"; });
}

// The core's answer decoded as the monitor's read decodes it.
mihomo::Snapshot DecodeSnapshot(const std::string& text) {
  auto snap = mihomo::DecodeConnections(text);
  return snap ? std::move(*snap) : mihomo::Snapshot{};
}

// ---- in the window's process ----

int RunInProcess(int conns, int polls) {
  std::printf("\n== in the window's process ==\n");
  i18n::Set("en");
  testing::TempDir tmp;
  std::string data = tmp / "data";
  int mixed = testing::FreePort();
  WriteSettings(data, mixed);
  testing::ScopedEnv coreBin("KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin"));
  auto made = app::App::newApp(app::AppDeps{.dataDir = data, .resourcesDir = tmp / "res"});
  if (!made) {
    std::fprintf(stderr, "bench: no controller: %s\n", made.error().message().c_str());
    return 1;
  }
  std::unique_ptr<app::App> a = std::move(*made);
  if (auto st = a->applyConfig(); !st) {
    std::fprintf(stderr, "bench: the core did not start: %s\n", st.error().message().c_str());
    return 1;
  }
  a->watched();  // someone watches: the monitor polls the core once a second

  Holder holder;
  std::vector<int> open = OpenThrough(mixed, holder.port(), conns);
  auto want = static_cast<int64_t>(open.size()) * 95 / 100;
  for (int i = 0; i < 30; ++i) {
    a->watched();
    if (ActiveOf(app::connections(*a)) >= want) break;
    std::this_thread::sleep_for(1s);
  }

  // The screen's fetch, and the command line's answer beside it.
  mcp::OpsHost host = app::opsHost(*a);
  int64_t active = 0;
  size_t listed = 0;
  Paced fetch = Pace(polls, [&] {
    a->watched();
    auto list = app::connections(*a);
    active = std::max(active, ActiveOf(list));
    listed = list.size();
  });
  Paced cli = Pace(std::max(5, polls / 2), [&] {
    a->watched();
    std::string text = DumpJson(mcp::connectionsAnswer(host.connections(), "", "active", 30), -1);
  });
  std::printf("live connections the controller lists: %lld of %zu listed (target %zu: %s)\n",
              static_cast<long long>(active), listed, open.size(), Met(active >= want).c_str());
  std::printf("the screen's fetch (connections): median %.1f ms, p95 %.1f ms, worst %.1f ms (target <= 100: %s)\n",
              fetch.ms.median(), fetch.ms.p95(), fetch.ms.worst(), Met(fetch.ms.p95() <= 100).c_str());
  std::printf("  its thread's processor time: median %.1f ms, p95 %.1f ms\n", fetch.cpu.median(), fetch.cpu.p95());
  std::printf("poll period: %.2f s to %.2f s (target 1 s +- 0.2: %s)\n", fetch.periodLo, fetch.periodHi,
              Met(fetch.periodLo >= 0.8 && fetch.periodHi <= 1.2).c_str());
  std::printf("the command line's answer (30 newest active, made in the controller): median %.1f ms, p95 %.1f ms; "
              "processor time: median %.1f ms\n",
              cli.ms.median(), cli.ms.p95(), cli.cpu.median());

  // The monitor's read taken apart, on a monitor of its own.
  auto client = a->core().Client();
  if (!client) return 0;
  monitor::Monitor m(tmp / "stats.json");
  Series core, decode, decodeCpu, read, apply, list;
  size_t bytes = 0;
  for (int i = 0; i < std::max(5, polls / 2); ++i) {
    Context ctx = Context::WithTimeout(Context::Background(), 10s);
    auto t = Clock::now();
    auto text = (*client)->Get(ctx, "/connections");
    core.add(Ms(Clock::now() - t));
    if (!text) continue;
    bytes = text->size();
    t = Clock::now();
    double cpu = ThreadCpuMs();
    auto snap = DecodeSnapshot(*text);
    decode.add(Ms(Clock::now() - t));
    decodeCpu.add(ThreadCpuMs() - cpu);
    t = Clock::now();
    auto whole = (*client)->Connections(ctx);
    read.add(Ms(Clock::now() - t));
    if (!whole) continue;
    t = Clock::now();
    m.apply(*whole, std::chrono::system_clock::now());
    if (i > 0) apply.add(Ms(Clock::now() - t));  // the first takes in every connection as new
    t = Clock::now();
    auto conns = m.Conns();
    list.add(Ms(Clock::now() - t));
    std::this_thread::sleep_for(200ms);
  }
  std::printf("the core's answer as text (the stand-in's part): median %.1f ms, %.1f MB\n", core.median(),
              static_cast<double>(bytes) / 1e6);
  std::printf("our decoding of it: median %.1f ms (processor time %.1f ms); the monitor's whole read (answer and "
              "decoding): median %.1f ms\n",
              decode.median(), decodeCpu.median(), read.median());
  std::printf("the monitor taking it in: median %.1f ms; its list: median %.1f ms\n", apply.median(), list.median());

  for (int s : open) close(s);
  a->shutdown();
  return 0;
}

// ---- through the command line ----

struct Read {
  double ms = 0;
  int64_t active = 0;
};

// The controller's connections, as the command line asks for them.
Read Fetch(const testing::Daemon& d) {
  auto t = Clock::now();
  auto r = d.Cmd({"conns", "--json", "--status", "active"});
  Read out;
  out.ms = Ms(Clock::now() - t);
  if (auto j = ParseJson(r.out)) out.active = GetInt(*j, "total");
  return out;
}

int RunThroughCli(int conns, int polls) {
  std::printf("\n== through the command line ==\n");
  testing::TempDir tmp;
  std::string data = tmp / "data";
  int mixed = testing::FreePort();
  WriteSettings(data, mixed);
  testing::Daemon d(data, {"ZOREL_TRACE_URL=http://127.0.0.1:9/cdn-cgi/trace"});
  if (!d.Ready()) {
    std::fprintf(stderr, "bench: the daemon did not start\n%s\n", d.Tail().c_str());
    return 1;
  }
  Holder holder;
  Fetch(d);  // someone watches: the monitor polls the core

  int64_t active = 0;
  Paced none = Pace(5, [&] { Fetch(d); });
  std::printf("read with no connection: median %.1f ms, worst %.1f ms\n", none.ms.median(), none.ms.worst());

  std::vector<int> open = OpenThrough(mixed, holder.port(), conns);
  for (int i = 0; i < 30 && Fetch(d).active < static_cast<int64_t>(open.size()) * 95 / 100; ++i)
    std::this_thread::sleep_for(1s);

  Paced f = Pace(polls, [&] { active = std::max(active, Fetch(d).active); });
  std::printf("live connections the daemon reports: %lld (target %zu: %s)\n", static_cast<long long>(active), open.size(),
              Met(active >= static_cast<int64_t>(open.size()) * 95 / 100).c_str());
  std::printf("`zorel conns --json`: median %.1f ms, p95 %.1f ms, worst %.1f ms; less the empty read: median %.1f ms\n",
              f.ms.median(), f.ms.p95(), f.ms.worst(), f.ms.median() - none.ms.median());
  std::printf("poll period: %.2f s to %.2f s\n", f.periodLo, f.periodHi);
  for (int s : open) close(s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int conns = 5000, polls = 20;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--conns") == 0) conns = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--polls") == 0) polls = std::max(2, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Each held connection takes a descriptor here and two in the core.
  rlimit rl{};
  getrlimit(RLIMIT_NOFILE, &rl);
  rl.rlim_cur = rl.rlim_max;
  setrlimit(RLIMIT_NOFILE, &rl);
  std::printf("open files allowed: %llu (wanted >= 12000: %s)\n", static_cast<unsigned long long>(rl.rlim_cur),
              Met(rl.rlim_cur >= 12000).c_str());

  int rc = 0;
  if (only.empty() || only == "app") rc |= RunInProcess(conns, polls);
  if (only.empty() || only == "cli") rc |= RunThroughCli(conns, polls);
  return rc;
}
