// Zorel at subscription scale: the daemon on the stand-in core with 1,000, 10,000 and 20,000
// nodes in 5 providers and 50 route groups. For each size it measures the daemon's anonymous memory,
// the idle CPU of the daemon and of the core (all of it, and apart what answering our reads
// and node tests took it, from the stand-in's notes of each request),
// `zorel status` (and the instance's side of it alone, next to an answer that builds the
// whole snapshot), adding a 10,000-node provider, and reading the core's answers and encoding
// the node views as the refresh and the snapshot do, and prints each as a ratio to the
// 1,000-node run so that growth shows.
//
//   zorel_bench_scale [--sizes 3,1000,10000,20000] [--idle SECONDS] [--keep] [--only add]
//   zorel_bench_scale --encode NODES   (only the snapshot encoding, in this process)
//
// --only add measures the add alone: right after the providers' nodes show, without waiting for
// the work they started to settle, and without the idle, status and answer figures.
//
// Size 0 runs the daemon with no provider at all (the idle cost of an empty setup; see
// bench/idle.sh). Ratios are taken against the first size of at least 1,000 nodes; the
// status time is also compared with the smallest size's.
#include <malloc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/snapshot.h"
#include "cli/client.h"
#include "mcp/socket.h"
#include "base/context.h"
#include "base/json.h"
#include "base/process.h"
#include "config/input.h"
#include "mihomo/answers.h"
#include "mihomo/client.h"
#include "routes/model.h"
#include "support/measure.h"

namespace {

using namespace zorel;
using namespace std::chrono_literals;
using bench::Clock;
using bench::CpuSeconds;
using bench::Ms;
using bench::StatusMB;

constexpr int kProviders = 5;
constexpr int kGroups = 50;
constexpr int kAddedNodes = 10000;

std::string Zorel() { return bench::Built("src/zorel"); }
std::string Core() { return bench::Built("tools/standin-core/mihomo-standin"); }

std::vector<std::string> Env(const std::string& data, const std::string& trace = "") {
  return bench::WithEnv({"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en", "KAVO_CORE=" + Core(), "NO_COLOR=1",
                                   "ZOREL_CONTAINER=", "ZOREL_AGENT=", "CLAUDECODE=", "CLAUDE_CODE_ENTRYPOINT=",
                                   "CODEX_SANDBOX=", "CODEX_THREAD_ID=", "CURSOR_AGENT=", "GEMINI_CLI=", "OPENCODE=",
                                   "AI_AGENT=", "AGENT=", "STANDIN_TRACE=" + trace,
                                   // Exits are located on loopback: the bench reaches nothing outside.
                                   "ZOREL_TRACE_URL=http://127.0.0.1:9/cdn-cgi/trace"});
}

RunResult Cmd(const std::string& data, std::vector<std::string> args, Duration limit = 120s) {
  RunOptions o;
  o.argv = {Zorel()};
  o.argv.insert(o.argv.end(), args.begin(), args.end());
  o.env = Env(data);
  o.timeout = limit;
  auto r = RunProcess(o);
  return r ? *r : RunResult{};
}

// Writes a provider file of n share-free YAML nodes.
void WriteProvider(const std::string& path, int provider, int n) {
  std::ofstream f(path);
  f << "proxies:\n";
  for (int i = 0; i < n; i++)
    f << "  - {name: \"香港 " << provider << "-" << i << " | IPLC x" << (i % 3) << "\", type: ss, server: 10." << provider
      << "." << (i / 250) % 250 << "." << i % 250 << ", port: " << 10000 + i % 50000
      << ", cipher: aes-128-gcm, password: bench" << i << ", udp: true}\n";
}

void WriteSettings(const std::string& data, const std::string& testURL) {
  routes::Plan plan;
  for (int g = 0; g < kGroups; g++) {
    routes::GroupConf conf;
    conf.ID = "bench" + std::to_string(g);
    conf.Name = "Bench " + std::to_string(g);
    plan.Groups.push_back(conf);
  }
  Json s = Json::object();
  s["routing"] = routes::EncodePlan(plan);
  s["testUrl"] = testURL;
  std::ofstream(data + "/settings.json") << DumpJson(s) << "\n";
}

struct Cpu {
  double daemon = 0, core = 0;  // seconds
};

// The memory this process holds in use, in MB.
double HeapMB() {
  struct mallinfo2 mi = mallinfo2();
  return static_cast<double>(mi.uordblks + mi.hblkhd) / (1 << 20);
}

int CorePid(int daemon) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    std::ifstream f(e.path() / "stat");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream in(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    in >> state >> ppid;
    if (ppid == daemon && text.find("(mihomo-standin)") != std::string::npos) return std::stoi(name);
  }
  return -1;
}

std::string FindSocket(const std::string& data) {
  for (const auto& e : std::filesystem::recursive_directory_iterator(data))
    if (e.path().filename() == "mihomo.sock") return e.path();
  return "";
}

// Nodes of the default route that show a delay result.
double NodesWithResults(const std::string& data) {
  auto r = Cmd(data, {"nodes", "--json"}, 60s);
  auto j = ParseJson(r.out);
  const Json* nodes = j ? FindFold(*j, "nodes") : nullptr;
  if (!nodes || !nodes->is_array()) return -1;
  double n = 0;
  for (const auto& node : *nodes)
    if (const Json* d = FindFold(node, "delayMs"); d && d->is_number()) n++;
  return n;
}

int64_t NodesShown(const std::string& data) {
  auto r = Cmd(data, {"status", "--json"}, 30s);
  auto j = ParseJson(r.out);
  return j ? GetInt(*j, "nodes", -1) : -1;
}

// What the core spent answering the daemon's requests (from the stand-in's request notes,
// STANDIN_TRACE) between two wall-clock times: node tests apart from the reads.
struct Answered {
  double readsMs = 0, testsMs = 0;
  std::map<std::string, std::pair<int, double>> byRoute;  // route: requests, CPU ms
};

Answered AnsweredBetween(const std::string& trace, int64_t from, int64_t to) {
  Answered out;
  std::ifstream f(trace);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    int64_t at = 0;
    std::string method, target;
    int status = 0;
    size_t bytes = 0;
    double cpu = 0, wall = 0;
    if (!(in >> at >> method >> target >> status >> bytes >> cpu >> wall)) continue;
    if (at < from || at >= to) continue;
    // names in the path become "{}", so that reads of single proxies count as one route
    std::string route = method + " ", path = target.substr(0, target.find('?'));
    static const std::set<std::string> words = {"proxies", "providers", "delay", "healthcheck", "rules", "connections",
                                                "configs", "version", "logs", "traffic", "memory", "group", "dns",
                                                "cache", "query", "flush", "fakeip", "geo"};
    for (size_t pos = 1; pos <= path.size();) {
      size_t slash = std::min(path.find('/', pos), path.size());
      std::string seg = path.substr(pos, slash - pos);
      route += '/';
      route += words.count(seg) ? seg : std::string("{}");
      pos = slash + 1;
    }
    bool test = route.ends_with("/delay") || route.ends_with("/healthcheck");
    (test ? out.testsMs : out.readsMs) += cpu;
    auto& r = out.byRoute[route];
    r.first++;
    r.second += cpu;
  }
  return out;
}

// A snapshot of n tested, located nodes, as a window's emission encodes it (the median of 5).
double EncodeMs(int n) {
  app::Snapshot snap;
  for (int i = 0; i < n; i++) {
    app::NodeView v;
    v.Display = "香港 " + std::to_string(i % kProviders) + "-" + std::to_string(i) + " | IPLC x" + std::to_string(i % 3);
    v.Provider = "p" + std::to_string(i % kProviders);
    v.Name = v.Display + std::string(config::kNodeMark) + v.Provider;
    v.Type = "Shadowsocks";
    v.UDP = true;
    v.Tested = true;
    v.History = {120, 118, 0, 131, 97, 102, 110, 125, 99, 140, 101, 108};
    v.Delay = v.History.back();
    v.Where.edit().Place = app::Place{"HK", "Hong Kong", "🇭🇰", 22.3193, 114.1694};
    v.Where.edit().Source = "name";
    v.Routes["default"] = speed::NodeTest{.Delay = v.Delay, .Tested = true, .History = v.History};
    snap.Nodes.push_back(std::move(v));
  }
  std::vector<double> times;
  size_t size = 0;
  for (int k = 0; k < 5; k++) {
    auto t0 = Clock::now();
    size = app::EncodeSnapshot(snap).size();
    times.push_back(Ms(Clock::now() - t0));
  }
  if (size == 0) return -1;
  return bench::Median(times);
}

// Adds a provider of 10,000 nodes: the time `zorel providers add` takes to answer.
double AddNodes(const std::string& root, const std::string& data) {
  std::string file = root + "/added.yaml";
  WriteProvider(file, 9, kAddedNodes);
  auto t0 = Clock::now();
  auto add = Cmd(data, {"providers", "add", file});
  double ms = Ms(Clock::now() - t0);
  if (!add.Ok()) std::fprintf(stderr, "adding 10,000 nodes failed: %s%s\n", add.out.c_str(), add.err.c_str());
  return ms;
}

struct Measure {
  int nodes = 0;
  double pollCpu = 0, testCpu = 0;  // the core's, from its request notes
  Answered answered;
  double anon = 0, peak = 0, daemonCpu = 0, coreCpu = 0, statusMs = 0, addMs = 0, relistMs = 0, readMs = 0, jsonMs = 0;
  double fetchMs = 0;   // the proxies answer's text alone, whole
  double streamMs = 0;  // the proxies answer read and decoded as it arrives
  double hashMs = 0;    // an unchanged proxies answer as the idle refresh reads it: hashed only
  // The running instance's side alone, asked over its command-line socket: the status (a
  // summary) and the route groups with every node (the whole snapshot).
  double statusAnswerMs = 0, wholeAnswerMs = 0;
  double encodeMs = 0;  // a snapshot of tested, located nodes encoded as the emission does
  double proxiesMB = 0;
  double keptMB = 0, provKeptMB = 0;  // the memory the decoded answers hold (heap and regions)
  double tested = 0;       // nodes with a result before the rule change
  double testedAfter = 0;  // and after it, carried across the core's reload
  double settleS = 0;  // how long the work after the changes went on before the quiet stretch
};

int gHold = 0;  // seconds to keep the daemon running after the memory figures, for a look at it
std::vector<std::string> gDaemonEnv;  // KEY=VALUE for the daemon alone (a profiler's preload)

std::optional<Measure> RunSize(int nodes, int idleSeconds, bool keep, bool addOnly) {
  char tmpl[] = "/tmp/zorel-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return std::nullopt;
  std::string root = tmpl, data = root + "/data";
  std::filesystem::create_directories(data);
  bench::TestPage page;
  WriteSettings(data, page.URL());

  std::string log = root + "/daemon.log", trace = root + "/core-requests.log";
  auto env = Env(data, trace);
  env.insert(env.end(), gDaemonEnv.begin(), gDaemonEnv.end());
  std::string prog = Zorel();
  pid_t pid = bench::Spawn({prog, "daemon"}, env, log);
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", prog.c_str());
    return std::nullopt;
  }
  auto stop = [&] {
    ::kill(pid, SIGTERM);
    int st = 0;
    ::waitpid(pid, &st, 0);
    if (!keep) std::filesystem::remove_all(root);
  };
  auto deadline = Clock::now() + 60s;
  while (!Cmd(data, {"status"}, 10s).Ok()) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "the daemon did not answer; see %s\n", log.c_str());
      stop();
      return std::nullopt;
    }
    std::this_thread::sleep_for(200ms);
  }

  Measure r;
  r.nodes = nodes;
  if (nodes > 0) {
    int per = std::max(1, nodes / kProviders), providers = nodes >= kProviders ? kProviders : 1;
    for (int p = 0; p < providers; p++) {
      std::string file = root + "/provider" + std::to_string(p) + ".yaml";
      WriteProvider(file, p, p == providers - 1 ? nodes - per * (providers - 1) : per);
      auto add = Cmd(data, {"providers", "add", file});
      if (!add.Ok()) {
        std::fprintf(stderr, "providers add failed: %s%s\n", add.out.c_str(), add.err.c_str());
        stop();
        return std::nullopt;
      }
    }
    deadline = Clock::now() + 180s;
    while (NodesShown(data) != nodes && Clock::now() < deadline) std::this_thread::sleep_for(500ms);
    if (NodesShown(data) != nodes) std::fprintf(stderr, "the snapshot shows %lld nodes, not %d\n",
                                                static_cast<long long>(NodesShown(data)), nodes);
  }
  if (addOnly) {
    if (nodes > 0) r.addMs = AddNodes(root, data);
    stop();
    return r;
  }
  // Let the reads and node tests the changes asked for finish (both processes under 2 % of a
  // core for 5 s, at most 3 minutes), then measure a quiet stretch.
  auto settle = [&] {
    std::this_thread::sleep_for(6s);
    int core = CorePid(pid);
    auto settleStart = Clock::now();
    while (Clock::now() - settleStart < 180s) {
      double d0 = CpuSeconds(pid), c0 = core > 0 ? CpuSeconds(core) : 0;
      std::this_thread::sleep_for(5s);
      double d1 = CpuSeconds(pid), c1 = core > 0 ? CpuSeconds(core) : 0;
      if ((d1 - d0) / 5 < 0.02 && (c1 - c0) / 5 < 0.02) break;
    }
    return std::chrono::duration<double>(Clock::now() - settleStart).count();
  };
  r.settleS = settle();
  // Every node tested, as the core's health checks of the providers do.
  if (auto sock = FindSocket(data); !sock.empty()) {
    auto client = mihomo::Client::Unix(sock);
    Context ctx = Context::WithTimeout(Context::Background(), 120s);
    if (auto provs = client->ProxyProviders(ctx))
      for (const auto& [name, p] : *provs)
        if (name.starts_with(config::kProviderPrefix)) (void)client->HealthCheck(ctx, name);
  }
  // The daemon takes the core's new results at its next read of the core, soon while someone
  // watches (a look at the logs counts as watching).
  for (auto until = Clock::now() + 180s; Clock::now() < until; std::this_thread::sleep_for(5s)) {
    Cmd(data, {"logs"});
    if ((r.tested = NodesWithResults(data)) >= nodes) break;
  }
  r.settleS += settle();
  // A change of the rules, as users make every day: the core is reloaded without its results,
  // and the daemon carries them into every read that follows.
  if (auto rule = Cmd(data, {"rules", "add", "bench.example", "direct"}); !rule.Ok())
    std::fprintf(stderr, "rules add failed: %s%s\n", rule.out.c_str(), rule.err.c_str());
  r.settleS += settle();
  r.testedAfter = NodesWithResults(data);
  int core = CorePid(pid);
  double d0 = CpuSeconds(pid), c0 = core > 0 ? CpuSeconds(core) : 0;
  int64_t w0 = std::time(nullptr);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
  double d1 = CpuSeconds(pid), c1 = core > 0 ? CpuSeconds(core) : 0;
  int64_t w1 = std::time(nullptr);
  r.daemonCpu = 100.0 * (d1 - d0) / idleSeconds;
  r.coreCpu = 100.0 * (c1 - c0) / idleSeconds;
  // Requests noted with the second they ended in: whole seconds inside the stretch.
  r.answered = AnsweredBetween(trace, w0 + 1, w1);
  double span = static_cast<double>(std::max<int64_t>(1, w1 - w0 - 1));
  r.pollCpu = r.answered.readsMs / 10.0 / span;
  r.testCpu = r.answered.testsMs / 10.0 / span;
  r.anon = StatusMB("RssAnon", pid);
  r.peak = StatusMB("VmHWM", pid);
  if (gHold > 0) {
    std::fprintf(stderr, "bench: daemon pid %d (%.2f MB anonymous, peak resident %.2f MB) held for %d s\n", pid, r.anon,
                 r.peak, gHold);
    std::this_thread::sleep_for(std::chrono::seconds(gHold));
  }

  // `zorel status`: the median of 7 runs.
  std::vector<double> times;
  for (int i = 0; i < 7; i++) {
    auto t0 = Clock::now();
    Cmd(data, {"status"});
    times.push_back(Ms(Clock::now() - t0));
  }
  r.statusMs = bench::Median(times);

  {
    cli::Env env;
    env.Socket = mcp::cliSocketIn(data, data);
    env.Getenv = [](std::string_view) { return std::string(); };
    env.Person = [] { return false; };
    if (auto c = cli::client::dial(env)) {
      auto median = [&](const char* tool) {
        std::vector<double> t;
        for (int i = 0; i < 7; i++) {
          auto t0 = Clock::now();
          if (!(*c)->call(tool, Json::object())) return -1.0;
          t.push_back(Ms(Clock::now() - t0));
        }
        return bench::Median(t);
      };
      r.statusAnswerMs = median("get_status");
      r.wholeAnswerMs = median("list_routes");
    } else {
      std::fprintf(stderr, "cannot reach the command-line socket: %s\n", c.error().message().c_str());
    }
  }

  // Reading the core's answers as the refresh does, in this process against the same core.
  if (auto sock = FindSocket(data); !sock.empty()) {
    auto client = mihomo::Client::Unix(sock);
    Context ctx = Context::WithTimeout(Context::Background(), 60s);
    auto providers = client->Get(ctx, "/providers/proxies");
    auto f0 = Clock::now();
    auto proxies = client->Get(ctx, "/proxies");
    r.fetchMs = Ms(Clock::now() - f0);
    if (providers && proxies) {
      r.proxiesMB = static_cast<double>(proxies->size()) / (1 << 20);
      double heap0 = HeapMB();
      auto t0 = Clock::now();
      auto provs = mihomo::DecodeProviders(*providers);
      r.relistMs = Ms(Clock::now() - t0);
      r.provKeptMB = HeapMB() - heap0;
      double heap1 = HeapMB();
      t0 = Clock::now();
      auto all = mihomo::DecodeProxies(*proxies);
      r.readMs = Ms(Clock::now() - t0);
      r.keptMB = HeapMB() - heap1;
      t0 = Clock::now();
      Json nodes = Json::array();
      if (provs)
        for (const auto& [name, pv] : *provs)
          for (const auto& p : pv.proxies) {
            app::NodeView n;
            n.Name = p.name;
            n.Type = p.type.str();
            nodes.push_back(app::ToJson(n));
          }
      std::string text = DumpJson(nodes, -1);
      r.jsonMs = Ms(Clock::now() - t0);
    }
    proxies = std::string();
    providers = std::string();
    auto s0 = Clock::now();
    if (client->Proxies(ctx)) r.streamMs = Ms(Clock::now() - s0);
    // The answer unchanged, read as the main loop's refresh reads it while nobody watches:
    // hashed as it arrives and never decoded (the median of 5). It sets that refresh's pace.
    std::vector<double> hashed;
    for (int k = 0; k < 5; k++) {
      mihomo::StreamHash hasher;
      auto h0 = Clock::now();
      auto st = client->Read(ctx, "/proxies", [&](std::string_view piece) {
        hasher.Add(piece);
        return Ok();
      });
      if (st) hashed.push_back(Ms(Clock::now() - h0));
    }
    r.hashMs = hashed.empty() ? -1 : bench::Median(hashed);
  }

  r.encodeMs = EncodeMs(nodes);

  // Adding a 10,000-node provider on top.
  if (nodes > 0) r.addMs = AddNodes(root, data);
  stop();
  return r;
}

std::string Ratio(double v, double base) {
  if (base <= 0) return "   -";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%5.2fx", v / base);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes = {3, 1000, 10000, 20000};
  int idle = 60;
  bool keep = false, addOnly = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--sizes" && i + 1 < argc) {
      sizes.clear();
      std::stringstream in(argv[++i]);
      std::string part;
      while (std::getline(in, part, ',')) sizes.push_back(std::stoi(part));
    } else if (a == "--idle" && i + 1 < argc) {
      idle = std::stoi(argv[++i]);
    } else if (a == "--daemon-env" && i + 1 < argc) {
      gDaemonEnv.push_back(argv[++i]);
    } else if (a == "--hold" && i + 1 < argc) {
      gHold = std::stoi(argv[++i]);
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--encode" && i + 1 < argc) {
      // Only the snapshot encoding, in this process: no daemon.
      int n = std::stoi(argv[++i]);
      std::printf("snapshot encode, %d nodes: %.2f ms\n", n, EncodeMs(n));
      return 0;
    } else if (a == "--only" && i + 1 < argc && std::string(argv[i + 1]) == "add") {
      addOnly = true;
      i++;
    } else {
      std::fprintf(stderr, "usage: %s [--sizes 3,1000,10000,20000] [--idle SECONDS] [--keep] [--only add] [--encode NODES]\n", argv[0]);
      return 2;
    }
  }
  IgnoreSigpipe();
  std::vector<Measure> results;
  for (int n : sizes) {
    std::fprintf(stderr, "bench: %d nodes, %d providers, %d route groups, %d s idle…\n", n, n ? kProviders : 0,
                 kGroups, idle);
    auto r = RunSize(n, idle, keep, addOnly);
    if (!r) return 1;
    results.push_back(*r);
  }
  const Measure* base = nullptr;
  for (const auto& r : results)
    if (r.nodes >= 1000) {
      base = &r;
      break;
    }
  if (!base) base = &results.front();
  const Measure& smallest = results.front();

  std::printf("%-28s", "nodes");
  for (const auto& r : results) std::printf("%18d", r.nodes);
  std::printf("\n");
  auto row = [&](const char* name, double Measure::*field, const char* unit) {
    std::printf("%-28s", name);
    for (const auto& r : results) {
      char cell[64];
      std::snprintf(cell, sizeof cell, "%.2f %s (%s)", r.*field, unit, Ratio(r.*field, base->*field).c_str());
      std::printf("%18s", cell);
    }
    std::printf("\n");
  };
  row("daemon anonymous memory", &Measure::anon, "MB");
  row("daemon peak resident", &Measure::peak, "MB");
  row("settled after", &Measure::settleS, "s");
  row("nodes with a result", &Measure::tested, "");
  row("  after the rule change", &Measure::testedAfter, "");
  row("daemon idle CPU", &Measure::daemonCpu, "%");
  row("core idle CPU", &Measure::coreCpu, "%");
  row("core CPU on our reads", &Measure::pollCpu, "%");
  row("core CPU on node tests", &Measure::testCpu, "%");
  row("zorel status", &Measure::statusMs, "ms");
  row("status answer", &Measure::statusAnswerMs, "ms");
  row("whole snapshot answer", &Measure::wholeAnswerMs, "ms");
  row("add 10,000 nodes", &Measure::addMs, "ms");
  row("providers answer read", &Measure::relistMs, "ms");
  row("proxies answer read", &Measure::readMs, "ms");
  row("proxies answer fetched", &Measure::fetchMs, "ms");
  row("proxies answer streamed", &Measure::streamMs, "ms");
  row("proxies answer hashed", &Measure::hashMs, "ms");
  row("nodes as JSON", &Measure::jsonMs, "ms");
  row("snapshot encode", &Measure::encodeMs, "ms");
  row("proxies answer", &Measure::proxiesMB, "MB");
  row("proxies decoded, kept", &Measure::keptMB, "MB");
  row("providers decoded, kept", &Measure::provKeptMB, "MB");
  std::printf("(ratios to the %d-node run; idle CPU in %% of one core over %d s)\n", base->nodes, idle);
  for (const auto& r : results) {
    std::printf("requests to the core over the quiet stretch at %d nodes:", r.nodes);
    if (r.answered.byRoute.empty()) std::printf(" none");
    for (const auto& [route, n] : r.answered.byRoute) std::printf("  %s %d× %.1f ms", route.c_str(), n.first, n.second);
    std::printf("\n");
  }
  for (const auto& r : results)
    if (r.nodes == 20000) {
      std::printf("daemon anonymous memory at 20,000 nodes: %.2f MB (target <= 20 MB: %s)\n", r.anon,
                  bench::Met(r.anon <= 20).c_str());
      std::printf("daemon idle CPU at 20,000 nodes: %.2f %% of a core (target <= 0.5 %%: %s)\n", r.daemonCpu,
                  bench::Met(r.daemonCpu <= 0.5).c_str());
    }
  // The idle refresh reads the core's proxies every 2 s while a read takes under a
  // two-hundredth of the time, else as often as that share allows.
  for (const auto& r : results)
    if (r.hashMs > 0) {
      double gap = std::max(2.0, r.hashMs * 200 / 1000);
      std::printf("idle refresh at %d nodes: an unchanged read takes %.1f ms, read every %.0f s\n", r.nodes, r.hashMs,
                  std::ceil(gap / 2) * 2);
    }
  for (const auto& r : results)
    if (&r != &smallest && smallest.statusMs > 0)
      std::printf("zorel status at %d nodes: %.2fx its time at %d nodes\n", r.nodes, r.statusMs / smallest.statusMs,
                  smallest.nodes);
  return 0;
}
