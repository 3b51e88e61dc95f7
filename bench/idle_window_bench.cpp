// The idle cost of the real window, the way a person leaves it, beside the daemon's on the same
// provider: the `zorel` window process on the stand-in core under its own X server, in the scene
// a developer's desktop is in (a data folder that already holds the provider, so the window
// opens on its home board; a home whose shell start-up files and git configuration the
// developer tools detect; a session bus with the accessibility bus running; English settings),
// shown at 1400 x 900 with the focus (as a desktop gives it to a window it opens) and hidden in
// the tray, and a `zorel daemon` of a data folder of its own on the same provider (put there
// the same way, so that its core gives the same answers), running at the same time. The
// provider is a subscription of share links (2,000 and then 20,000 of them:
// `trojan://pw@127.0.0.1:PORT?sni=x.example#Node%20NNNNN`, each on a port of its own, so the
// core's /proxies answer runs to 7 MB at 20,000). Each pair is left alone for a while (20 s)
// and then measured (40 s by default; longer takes in the window's own rounds of node tests):
// the whole window process, its GUI thread, the daemon and both cores are sampled every 5 s,
// with their anonymous memory. Printed side by side: the CPU over the run and, where the run is
// long enough, the spread over every 40-s stretch of it (a target must hold whichever stretch
// is measured), the window's ratio to the daemon, the window's busiest other thread, and how
// often each asked its core for the proxies and the rest (the stand-in core's trace). The
// targets are judged on the highest 40-s stretch (the whole run when it is 40 s) and the
// highest memory sample. With --perf the run is recorded by perf, window and daemon each,
// and the records are kept.
//
//   zorel_bench_idle_window [--settle SECONDS] [--idle SECONDS] [--small N] [--large N]
//                           [--shown|--hidden] [--keep] [--perf]
//
// Needs Xvfb, xdotool, dbus-daemon, gdbus and at-spi2-core (and perf for --perf). Nothing
// leaves the machine: node tests go to a loopback page.
#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"

#include "support/measure.h"

extern char** environ;

namespace {

using zorel::bench::CpuSeconds;
using zorel::bench::Met;
using zorel::bench::StatusMB;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The build measured: this one's, or another one's named by ZOREL_BENCH_BUILD (to compare).
std::string Built() {
  const char* other = std::getenv("ZOREL_BENCH_BUILD");
  return other && *other ? other : ZOREL_BINARY_DIR;
}
std::string Zorel() { return Built() + "/src/zorel"; }
std::string Core() { return Built() + "/tools/standin-core/mihomo-standin"; }

// The fields of /proc/PID/stat after the command's name; empty when the process is gone.
std::vector<std::string> StatFields(const std::string& pid) {
  std::ifstream f("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(f)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return {};
  std::istringstream in(text.substr(close + 2));
  std::vector<std::string> fields;
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

// The core the window started: its child running the stand-in.
int CoreOf(int pid) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename();
    if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0]))) continue;
    int child = std::atoi(name.c_str());
    auto f = StatFields(name);
    if (f.size() < 2 || std::atoi(f[1].c_str()) != pid) continue;
    std::ifstream comm(e.path() / "comm");
    std::string c;
    std::getline(comm, c);
    if (c.starts_with("mihomo")) return child;
  }
  return -1;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& log,
            int outFd = -1) {
  std::vector<std::string> all;
  for (char** e = environ; *e; e++) all.emplace_back(*e);
  // NAME=VALUE sets a variable; a bare NAME removes it.
  for (const auto& kv : env) {
    bool set = kv.find('=') != std::string::npos;
    std::string key = set ? kv.substr(0, kv.find('=') + 1) : kv + "=";
    std::erase_if(all, [&](const std::string& v) { return v.starts_with(key); });
    if (set) all.push_back(kv);
  }
  std::vector<char*> envp, argv;
  for (auto& e : all) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> a = args;
  for (auto& s : a) argv.push_back(s.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&fa, outFd, 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, a[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void Stop(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int st = 0;
  for (int i = 0; i < 100 && ::waitpid(pid, &st, WNOHANG) == 0; i++) std::this_thread::sleep_for(100ms);
  if (::waitpid(pid, &st, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &st, 0);
  }
}

// An X server of our own on the first free display.
struct Display {
  pid_t pid = -1;
  std::string name;
  bool Start(const std::string& log) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    pid = Spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "1440x960x24", "-nolisten", "tcp"}, {}, log, fds[1]);
    ::close(fds[1]);
    if (pid <= 0) {
      ::close(fds[0]);
      return false;
    }
    std::string got;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') got += c;
    ::close(fds[0]);
    if (got.empty()) return false;
    name = ":" + got;
    return true;
  }
  ~Display() { Stop(pid); }
};

// A session bus of our own with the accessibility bus on it, as a desktop session has: the
// window then keeps its accessible tree up to date, which is work a bench without it never saw.
struct Session {
  pid_t bus = -1, launcher = -1;
  std::string address;
  bool Start(const std::string& dir, const std::string& display) {
    int fds[2];
    if (::pipe(fds) != 0) return false;
    bus = Spawn({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"}, {}, dir + "/bus.log",
                fds[1]);
    ::close(fds[1]);
    if (bus <= 0) {
      ::close(fds[0]);
      return false;
    }
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') address += c;
    ::close(fds[0]);
    if (address.empty()) return false;
    std::string launch;
    for (const char* l : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"})
      if (::access(l, X_OK) == 0) launch = l;
    if (launch.empty()) {
      std::fprintf(stderr, "at-spi-bus-launcher is missing (at-spi2-core)\n");
      return false;
    }
    std::vector<std::string> env = {"DBUS_SESSION_BUS_ADDRESS=" + address, "DISPLAY=" + display};
    launcher = Spawn({launch, "--launch-immediately"}, env, dir + "/launcher.log");
    for (int i = 0; i < 300; i++) {
      zorel::RunOptions o;
      o.argv = {"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                "--method", "org.freedesktop.DBus.NameHasOwner", "org.a11y.Bus"};
      o.env = env;
      o.timeout = 5s;
      if (auto r = zorel::RunProcess(o); r && r->out.find("true") != std::string::npos) return true;
      std::this_thread::sleep_for(100ms);
    }
    std::fprintf(stderr, "the accessibility bus did not start\n");
    return false;
  }
  ~Session() {
    Stop(launcher);
    Stop(bus);
  }
};

// A developer's home: shell start-up files, a git and an ssh configuration.
void DeveloperHome(const std::string& home) {
  std::filesystem::create_directories(home + "/.ssh");
  std::filesystem::create_directories(home + "/.config");
  auto put = [&](const std::string& rel, const std::string& text) {
    std::ofstream f(home + "/" + rel);
    f << text;
  };
  put(".bashrc", "# ~/.bashrc\nexport EDITOR=vi\nalias ll='ls -l'\nexport PATH=\"$HOME/.local/bin:$PATH\"\n");
  put(".zshrc", "# ~/.zshrc\nexport EDITOR=vi\nsetopt autocd\n");
  put(".profile", "# ~/.profile\n[ -n \"$BASH_VERSION\" ] && [ -f \"$HOME/.bashrc\" ] && . \"$HOME/.bashrc\"\n");
  put(".gitconfig", "[user]\n\tname = A Developer\n\temail = dev@example.com\n[init]\n\tdefaultBranch = main\n");
  put(".ssh/config", "Host build\n\tHostName 127.0.0.1\n\tUser dev\n");
  ::chmod((home + "/.ssh").c_str(), 0700);
}

class TestPage {
 public:
  TestPage() {
    server_.Get("/generate_204", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~TestPage() {
    server_.stop();
    thread_.join();
  }
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_) + "/generate_204"; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

// Where a process that stopped answering waits: each thread's name, kernel wait and system
// call, then the threads' stacks as gdb reads them (it may end the process; it is ended anyway).
void DumpStacks(int pid, const std::string& file) {
  std::ofstream out(file);
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    auto read = [&](const char* what) {
      std::ifstream f(t.path() / what);
      std::string line;
      std::getline(f, line);
      return line;
    };
    out << t.path().filename().string() << " " << read("comm") << ": wchan " << read("wchan") << ", syscall "
        << read("syscall") << "\n";
  }
  out.close();
  std::string cmd = "timeout -k 5 30 gdb -batch -p " + std::to_string(pid) + " -ex 'thread apply all bt' >> '" + file + "' 2>&1";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "gdb could not read the stacks\n");
  std::fprintf(stderr, "its threads: %s\n", file.c_str());
}

// The CPU of one stretch length over all its placings in the run, as % of one core.
struct Spread {
  double low = 0, median = 0, high = 0;
};

// One process's figures over the time measured.
struct Part {
  double cpu = 0, anon = 0, anonLow = 0;
  std::map<int, Spread> stretch;  // by stretch length in seconds
};

// How often an instance asked its core for each of the answers the refresh reads, a minute.
struct Asks {
  double proxies = 0, providers = 0, other = 0;
  double proxiesMB = 0;  // the size of the last proxies answer
};

struct Figures {
  Part window, gui, daemon, core, daemonCore;
  Asks windowAsks, daemonAsks;
  std::string busiest;  // the window's busiest thread other than the GUI thread, with its share
  int nodes = 0, daemonNodes = 0;
  bool focused = false;
  std::string size;  // the window's size as the X server reports it
};

constexpr int kSample = 5;
constexpr int kStretches[] = {40, 60};

// The spread of the CPU over every stretch of `length` seconds along samples taken every kSample
// seconds (cpu holds the process's CPU seconds at each sample, at holds the time).
Spread SpreadOf(const std::vector<double>& cpu, const std::vector<double>& at, int length) {
  std::vector<double> each;
  for (size_t i = 0; i < cpu.size(); i++)
    for (size_t j = i + 1; j < cpu.size(); j++)
      if (at[j] - at[i] >= length - 0.5) {
        each.push_back(100.0 * (cpu[j] - cpu[i]) / (at[j] - at[i]));
        break;
      }
  Spread s;
  if (each.empty()) return s;
  std::sort(each.begin(), each.end());
  s.low = each.front();
  s.high = each.back();
  s.median = each[each.size() / 2];
  return s;
}

// User and system CPU seconds of one thread of a process.
double ThreadCpuSeconds(int pid, int tid) {
  auto f = StatFields(std::to_string(pid) + "/task/" + std::to_string(tid));
  if (f.size() < 13) return 0;
  return (std::stod(f[11]) + std::stod(f[12])) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Every thread of a process: its CPU seconds and its name, by thread id.
std::map<int, std::pair<double, std::string>> Threads(int pid) {
  std::map<int, std::pair<double, std::string>> out;
  std::error_code ec;
  for (const auto& t : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    int tid = std::atoi(t.path().filename().c_str());
    std::ifstream comm(t.path() / "comm");
    std::string name;
    std::getline(comm, name);
    out[tid] = {ThreadCpuSeconds(pid, tid), name};
  }
  return out;
}

// A free TCP port on the loopback address.
int FreePort() {
  httplib::Server probe;
  int port = probe.bind_to_any_port("127.0.0.1");
  probe.stop();
  return port;
}

// An instance of Zorel in a folder of its own: its data, its home and its runtime folder.
struct Run {
  std::string root;
  std::vector<std::string> env;
  pid_t pid = -1;
  bool keep = false;
  ~Run() {
    Stop(pid);
    if (!keep && !root.empty()) std::filesystem::remove_all(root);
  }
  std::string Data() const { return root + "/data"; }
  std::string Log() const { return root + "/zorel.log"; }
  // Where the stand-in core notes every controller request of this instance.
  std::string Trace() const { return root + "/core-requests.txt"; }
  zorel::RunResult Cmd(std::vector<std::string> args, std::vector<std::string> extraEnv = {},
                       zorel::Duration limit = 60s) {
    zorel::RunOptions o;
    o.argv = std::move(args);
    // The variables the window's environment removes (bare names) matter to no command.
    for (const auto& kv : env)
      if (kv.find('=') != std::string::npos) o.env.push_back(kv);
    o.env.insert(o.env.end(), extraEnv.begin(), extraEnv.end());
    o.timeout = limit;
    auto r = zorel::RunProcess(o);
    return r ? *r : zorel::RunResult{};
  }
  int64_t NodesShown() {
    auto r = Cmd({Zorel(), "status", "--json"}, {}, 30s);
    auto pos = r.out.find("\"nodes\"");
    if (pos == std::string::npos) return -1;
    pos = r.out.find(':', pos);
    return pos == std::string::npos ? -1 : std::atoll(r.out.c_str() + pos + 1);
  }
  // Waits for the instance started as pid to answer; false (with its stacks kept) when it
  // ended or did not answer within a minute.
  bool Answers(const char* what) {
    auto deadline = Clock::now() + 60s;
    while (!Cmd({Zorel(), "status"}, {}, 10s).Ok()) {
      bool ended = ::waitpid(pid, nullptr, WNOHANG) != 0;
      if (ended || Clock::now() > deadline) {
        std::fprintf(stderr, "the %s %s; see %s\n", what, ended ? "ended" : "did not answer", Log().c_str());
        if (!ended) DumpStacks(pid, root + "/stacks.txt");
        keep = true;
        return false;
      }
      std::this_thread::sleep_for(200ms);
    }
    return true;
  }
  // Waits until the instance lists the provider's nodes; how many it lists.
  int WaitNodes(int nodes) {
    int got = -1;
    auto deadline = Clock::now() + 180s;
    while ((got = static_cast<int>(NodesShown())) != nodes && Clock::now() < deadline)
      std::this_thread::sleep_for(500ms);
    return got;
  }
};

// Everything the program reads from the environment is set or cleared.
void Prepare(Run& r, const std::string& tmpl, const std::string& display, const std::string& bus,
             const std::string& testURL, bool hidden) {
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) return;
  r.root = name.data();
  std::string data = r.Data(), home = r.root + "/home";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(home);
  DeveloperHome(home);
  ::chmod(r.root.c_str(), 0700);
  {
    // A mixed port of its own: the window and the daemon run side by side.
    std::ofstream s(data + "/settings.json");
    s << "{\"language\": \"en\", \"testUrl\": \"" << testURL << "\", \"mixedPort\": " << FreePort()
      << (hidden ? ", \"startHidden\": true" : "") << "}\n";
  }
  r.env = {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en", "KAVO_CORE=" + Core(), "ZOREL_NO_PROBE=1",
           "ZOREL_TRACE_URL=http://127.0.0.1:9/cdn-cgi/trace", "ZOREL_ASN_URL=https://127.0.0.1:9/asn.mmdb",
           "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus,
           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "NO_AT_BRIDGE=0", "XDG_SESSION_TYPE=x11", "SHELL=/bin/bash",
           "XDG_RUNTIME_DIR=" + r.root, "HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
           "XDG_CONFIG_HOME=" + home + "/.config", "XDG_STATE_HOME=" + home + "/.local/state",
           "XDG_CACHE_HOME=" + home + "/.cache", "STANDIN_TRACE=" + r.Trace(), "NO_COLOR=1", "ZOREL_AGENT=", "CLAUDECODE=", "AI_AGENT=", "AGENT=",
           "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GTK_THEME", "ZOREL_CONTAINER", "ZOREL_SETTINGS",
           "ZOREL_SKIN_DEV", "ZOREL_SKIN_INDEX", "ZOREL_SKIN_KEY", "ZOREL_AT_LOGIN", "KAVO_DEBUG_DIR", "GIT_CONFIG_GLOBAL",
           "ZDOTDIR", "DOCKER_CONFIG", "COLIMA_HOME", "http_proxy", "https_proxy", "all_proxy", "no_proxy",
           "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY", "GLIBC_TUNABLES", "MALLOC_ARENA_MAX"};
}

// The provider of the scene: a subscription file of `nodes` share links, each node on a port of
// its own ("Node 00042"), as a user's subscription of that size lists them.
std::string WriteLinks(const std::string& dir, int nodes) {
  std::string file = dir + "/subscription.txt";
  std::ofstream f(file);
  char name[16];
  for (int i = 0; i < nodes; i++) {
    std::snprintf(name, sizeof name, "%05d", i);
    f << "trojan://pw@127.0.0.1:" << 20000 + i % 30000 << "?sni=x.example#Node%20" << name << "\n";
  }
  return file;
}

// A daemon of the instance's data folder, started and left running; with a file, the provider
// is added to it first.
bool StartDaemon(Run& r, const std::string& what, const std::string& file) {
  std::vector<std::string> env = r.env;
  env.push_back("DISPLAY");
  r.pid = Spawn({Zorel(), "daemon"}, env, r.Log());
  if (r.pid <= 0 || !r.Answers(what.c_str())) return false;
  if (file.empty()) return true;
  if (auto add = r.Cmd({Zorel(), "providers", "add", file}, {}, 120s); !add.Ok()) {
    std::fprintf(stderr, "providers add failed: %s%s\n", add.out.c_str(), add.err.c_str());
    r.keep = true;
    return false;
  }
  return true;
}

// Gives the window the focus the way a desktop does for a window it opens, at the size asked
// (none: as it opened); true when the X server reports the focus on it. `size` is set to the
// size the server gives it.
bool Focus(Run& r, const std::string& display, int width, int height, std::string* size = nullptr) {
  std::vector<std::string> env = {"DISPLAY=" + display};
  auto found = r.Cmd({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(r.pid)}, env, 10s);
  std::istringstream ids(found.out);
  std::string id, last;
  while (ids >> id) last = id;
  if (last.empty()) return false;
  if (width > 0)
    r.Cmd({"xdotool", "windowsize", "--sync", last, std::to_string(width), std::to_string(height)}, env, 10s);
  r.Cmd({"xdotool", "windowraise", last}, env, 10s);
  r.Cmd({"xdotool", "windowfocus", "--sync", last}, env, 10s);
  if (size) {
    auto geo = r.Cmd({"xdotool", "getwindowgeometry", last}, env, 10s);
    auto at = geo.out.find("Geometry: ");
    *size = at == std::string::npos ? "?" : geo.out.substr(at + 10, geo.out.find('\n', at) - at - 10);
  }
  auto now = r.Cmd({"xdotool", "getwindowfocus"}, env, 10s);
  return std::atoll(now.out.c_str()) == std::atoll(last.c_str());
}

struct Options {
  int settle = 20, idle = 40, width = 1400, height = 900;
  bool keep = false, perf = false;
};

// The requests the core noted between two Unix seconds (both included), a minute.
Asks AsksOf(const std::string& trace, long long from, long long to) {
  Asks a;
  std::ifstream f(trace);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream in(line);
    long long at = 0;
    std::string method, target;
    if (!(in >> at >> method >> target) || at < from || at > to) continue;
    int status = 0;
    double bytes = 0;
    if (target == "/proxies" && in >> status >> bytes) a.proxiesMB = bytes / 1e6;
    if (target == "/proxies") a.proxies++;
    else if (target == "/providers/proxies") a.providers++;
    else a.other++;
  }
  double minutes = std::max<long long>(1, to - from + 1) / 60.0;
  a.proxies /= minutes;
  a.providers /= minutes;
  a.other /= minutes;
  return a;
}

// Records where a process spends its time while it is measured (perf, when it is there).
pid_t Record(int pid, const std::string& out, int seconds) {
  return Spawn({"perf", "record", "-q", "-F", "1999", "--call-graph", "dwarf,32768", "-p", std::to_string(pid), "-o", out,
                "--", "sleep", std::to_string(seconds)},
               {}, out + ".log");
}

std::optional<Figures> Measure(const std::string& display, const std::string& bus, bool hidden, int nodes,
                               const Options& opt) {
  TestPage page;
  Run w, d;
  w.keep = d.keep = opt.keep;
  Prepare(w, "/tmp/zorel-idle-bench-XXXXXX", display, bus, page.URL(), hidden);
  Prepare(d, "/tmp/zorel-idle-daemon-XXXXXX", display, bus, page.URL(), false);
  if (w.root.empty() || d.root.empty()) return std::nullopt;
  std::string file = WriteLinks(w.root, nodes);
  // The provider is there before the window opens, as on a user's machine: added through a
  // daemon of the same data folder, which is then stopped. (A window that saw its first
  // provider arrive would stay on the first-run setup, not on the home board a user has.)
  if (!StartDaemon(w, "seeding daemon", file)) return std::nullopt;
  Figures r;
  if ((r.nodes = w.WaitNodes(nodes)) != nodes)
    std::fprintf(stderr, "the seeding daemon holds %d nodes, not %d\n", r.nodes, nodes);
  Stop(w.pid);
  w.pid = -1;
  // The daemon beside it, on the same provider, seeded the same way: its core then answers as
  // the window's does (an added provider's nodes are all tested at once, and a core that ran
  // those tests lists their results in every answer after, half as long again).
  if (!StartDaemon(d, "seeding daemon", file)) return std::nullopt;
  if (int held = d.WaitNodes(nodes); held != nodes)
    std::fprintf(stderr, "the daemon's seeding daemon holds %d nodes, not %d\n", held, nodes);
  Stop(d.pid);
  d.pid = -1;
  if (!StartDaemon(d, "daemon", "")) return std::nullopt;
  auto env = w.env;
  if (hidden) env.push_back("ZOREL_AT_LOGIN=1");
  w.pid = Spawn({Zorel()}, env, w.Log());
  if (w.pid <= 0) {
    std::fprintf(stderr, "cannot start %s\n", Zorel().c_str());
    return std::nullopt;
  }
  if (!w.Answers("window")) return std::nullopt;
  if ((r.nodes = w.WaitNodes(nodes)) != nodes) std::fprintf(stderr, "the window shows %d nodes, not %d\n", r.nodes, nodes);
  if ((r.daemonNodes = d.WaitNodes(nodes)) != nodes)
    std::fprintf(stderr, "the daemon holds %d nodes, not %d\n", r.daemonNodes, nodes);
  if (!hidden) r.focused = Focus(w, display, opt.width, opt.height);
  // The work the start began (reads, node tests, locating) settles: the time asked, then until
  // the window spends under 2 % of a core for 5 s.
  std::this_thread::sleep_for(std::chrono::seconds(opt.settle));
  for (auto start = Clock::now(); Clock::now() - start < 180s;) {
    double c0 = CpuSeconds(w.pid);
    std::this_thread::sleep_for(5s);
    if ((CpuSeconds(w.pid) - c0) / 5 < 0.02) break;
  }
  if (!hidden) r.focused = Focus(w, display, 0, 0, &r.size);
  int core = CoreOf(w.pid), dcore = CoreOf(d.pid);
  pid_t perfW = -1, perfD = -1;
  if (opt.perf) {
    perfW = Record(w.pid, w.root + "/perf.data", opt.idle);
    perfD = Record(d.pid, d.root + "/perf.data", opt.idle);
  }
  struct Series {
    Part* part;
    std::function<double()> cpu;
    std::function<double()> anon;
    std::vector<double> at, seconds;
  };
  std::vector<Series> series = {
      {&r.window, [&] { return CpuSeconds(w.pid); }, [&] { return StatusMB("RssAnon", w.pid); }, {}, {}},
      {&r.gui, [&] { return ThreadCpuSeconds(w.pid, w.pid); }, nullptr, {}, {}},
      {&r.daemon, [&] { return CpuSeconds(d.pid); }, [&] { return StatusMB("RssAnon", d.pid); }, {}, {}},
      {&r.core, [&] { return core > 0 ? CpuSeconds(core) : 0; }, nullptr, {}, {}},
      {&r.daemonCore, [&] { return dcore > 0 ? CpuSeconds(dcore) : 0; }, nullptr, {}, {}},
  };
  for (auto& s : series) s.part->anonLow = 1e9;
  auto threadsBefore = Threads(w.pid);
  auto t0 = Clock::now();
  long long from = static_cast<long long>(std::time(nullptr));
  for (int done = 0;; done += kSample) {
    double now = std::chrono::duration<double>(Clock::now() - t0).count();
    for (auto& s : series) {
      s.seconds.push_back(s.cpu());
      s.at.push_back(now);
      if (!s.anon) continue;
      double mb = s.anon();
      s.part->anon = std::max(s.part->anon, mb);
      s.part->anonLow = std::min(s.part->anonLow, mb);
    }
    if (done >= opt.idle) break;
    std::this_thread::sleep_for(std::chrono::seconds(kSample));
  }
  auto threadsAfter = Threads(w.pid);
  long long to = static_cast<long long>(std::time(nullptr)) - 1;
  r.windowAsks = AsksOf(w.Trace(), from, to);
  r.daemonAsks = AsksOf(d.Trace(), from, to);
  for (auto& s : series) {
    double secs = s.at.back() - s.at.front();
    s.part->cpu = secs > 0 ? 100.0 * (s.seconds.back() - s.seconds.front()) / secs : 0;
    for (int len : kStretches) s.part->stretch[len] = SpreadOf(s.seconds, s.at, len);
  }
  {
    double most = -1, secs = std::max(1.0, static_cast<double>(opt.idle));
    for (const auto& [tid, after] : threadsAfter) {
      auto before = threadsBefore.find(tid);
      double spent = after.first - (before == threadsBefore.end() ? 0 : before->second.first);
      if (tid == w.pid || spent <= most) continue;
      most = spent;
      char buf[96];
      std::snprintf(buf, sizeof buf, "%s %.2f %%", after.second.c_str(), 100.0 * spent / secs);
      r.busiest = buf;
    }
  }
  for (pid_t p : {perfW, perfD})
    if (p > 0) ::waitpid(p, nullptr, 0);
  if (opt.perf) {
    std::fprintf(stderr, "perf records: %s/perf.data (window), %s/perf.data (daemon)\n", w.root.c_str(), d.root.c_str());
    w.keep = d.keep = true;
  }
  if (!hidden && !Focus(w, display, 0, 0)) r.focused = false;
  return r;
}

// A ratio to two places, and the value it prints as: the target is judged on what is printed.
double Rounded(double large, double small) { return small > 0 ? std::round(large / small * 100) / 100 : -1; }
std::string Ratio(double large, double small) {
  char buf[32];
  if (small <= 0) return "n/a";
  std::snprintf(buf, sizeof buf, "%.2fx", Rounded(large, small));
  return buf;
}

// The targets of one scene, as % of one core.
struct Targets {
  double whole;       // the window's whole process, highest stretch
  double gui;         // its GUI thread
  double ofDaemon;    // the window over the daemon on the same provider (0: none)
};

}  // namespace

int main(int argc, char** argv) {
  int small = 2000, large = 20000;
  Options opt;
  bool shown = true, hiddenToo = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--idle" && i + 1 < argc) opt.idle = std::max(10, std::atoi(argv[++i]));
    else if (a == "--settle" && i + 1 < argc) opt.settle = std::max(0, std::atoi(argv[++i]));
    else if (a == "--small" && i + 1 < argc) small = std::max(0, std::atoi(argv[++i]));
    else if (a == "--large" && i + 1 < argc) large = std::max(0, std::atoi(argv[++i]));
    else if (a == "--keep") opt.keep = true;
    else if (a == "--perf") opt.perf = true;
    else if (a == "--shown") hiddenToo = false;
    else if (a == "--hidden") shown = false;
    else {
      std::fprintf(stderr,
                   "usage: %s [--settle SECONDS] [--idle SECONDS] [--small N] [--large N] [--shown|--hidden] [--keep] "
                   "[--perf]\n",
                   argv[0]);
      return 2;
    }
  }
  zorel::IgnoreSigpipe();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is measured
  char tmpl[] = "/tmp/zorel-idle-x-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  Display x;
  if (!x.Start(std::string(tmpl) + "/xvfb.log")) {
    std::fprintf(stderr, "cannot start Xvfb\n");
    return 1;
  }
  Session session;
  if (!session.Start(tmpl, x.name)) {
    std::fprintf(stderr, "cannot start a session bus with the accessibility bus\n");
    return 1;
  }
  bool allMet = true;
  for (bool hidden : {false, true}) {
    if (hidden ? !hiddenToo : !shown) continue;
    const char* how = hidden ? "hidden in the tray" : "shown and focused";
    std::map<int, Figures> got;
    for (int n : {small, large}) {
      if (n <= 0) continue;
      std::fprintf(stderr, "bench: the window %s and the daemon, %d nodes, %d s after %d s…\n", how, n, opt.idle,
                   opt.settle);
      auto f = Measure(x.name, session.address, hidden, n, opt);
      if (!f) return 1;
      // The shown window's targets; hidden in the tray, it does no more than the daemon.
      Targets t = hidden ? Targets{0.3, 0.05, 1.5} : n >= 20000 ? Targets{0.6, 0.05, 1.5} : Targets{0.35, 0.05, 0};
      const int len = kStretches[0];
      double whole = opt.idle >= len ? f->window.stretch[len].high : f->window.cpu;
      double gui = opt.idle >= len ? f->gui.stretch[len].high : f->gui.cpu;
      std::printf("\nwindow %s, %d nodes (window %d%s%s, daemon %d), %d s after %d s:\n", how, n, f->nodes,
                  hidden ? "" : (f->focused ? ", focused" : ", NOT focused"),
                  hidden ? "" : (" at " + f->size).c_str(), f->daemonNodes, opt.idle, opt.settle);
      std::printf("  %-22s %8s %8s %8s %12s\n", "", "window", "GUI", "daemon", "window/daemon");
      std::printf("  %-22s %6.2f %% %6.2f %% %6.2f %% %12s\n", "CPU over the whole run", f->window.cpu, f->gui.cpu,
                  f->daemon.cpu, Ratio(f->window.cpu, f->daemon.cpu).c_str());
      if (opt.idle >= len) {
        std::printf("  %-22s %6.2f %% %6.2f %% %6.2f %% %12s\n", "highest 40-s stretch", f->window.stretch[len].high,
                    f->gui.stretch[len].high, f->daemon.stretch[len].high,
                    Ratio(f->window.stretch[len].high, f->daemon.stretch[len].high).c_str());
        std::printf("  %-22s %6.2f %% %6.2f %% %6.2f %%\n", "median 40-s stretch", f->window.stretch[len].median,
                    f->gui.stretch[len].median, f->daemon.stretch[len].median);
      }
      std::printf("  %-22s %6.1f MB %15.1f MB (highest sample; lowest %.1f and %.1f)\n", "anonymous memory",
                  f->window.anon, f->daemon.anon, f->window.anonLow, f->daemon.anonLow);
      std::printf("  %-22s %6.2f %% %15.2f %%\n", "their cores' CPU", f->core.cpu, f->daemonCore.cpu);
      std::printf("  %-22s %8.1f %17.1f\n", "GET /proxies a minute", f->windowAsks.proxies, f->daemonAsks.proxies);
      std::printf("  %-22s %5.1f MB %14.1f MB\n", "its answer", f->windowAsks.proxiesMB, f->daemonAsks.proxiesMB);
      std::printf("  %-22s %8.1f %17.1f\n", "providers' a minute", f->windowAsks.providers, f->daemonAsks.providers);
      std::printf("  %-22s %8.1f %17.1f\n", "other requests a minute", f->windowAsks.other, f->daemonAsks.other);
      std::printf("  the window's busiest thread but the GUI thread: %s\n", f->busiest.c_str());
      bool okWhole = whole <= t.whole, okGui = gui <= t.gui;
      std::printf("  target: window CPU <= %.2f %%: %.2f %%, %s\n", t.whole, whole, Met(okWhole).c_str());
      std::printf("  target: GUI thread <= %.2f %%: %.2f %%, %s\n", t.gui, gui, Met(okGui).c_str());
      bool okRatio = true;
      if (t.ofDaemon > 0) {
        double dcpu = opt.idle >= len ? f->daemon.stretch[len].high : f->daemon.cpu;
        okRatio = dcpu > 0 ? Rounded(whole, dcpu) <= t.ofDaemon : whole <= 0.05;
        std::printf("  target: window <= %.1fx the daemon: %s, %s\n", t.ofDaemon, Ratio(whole, dcpu).c_str(),
                    Met(okRatio).c_str());
      }
      bool okAnon = f->window.anon <= 40;
      std::printf("  target: window's anonymous memory <= 40 MB: %.1f MB, %s\n", f->window.anon, Met(okAnon).c_str());
      allMet = allMet && okWhole && okGui && okRatio && okAnon;
      got[n] = *f;
    }
    if (got.count(small) && got.count(large) && small != large)
      std::printf("\nwindow %s: %d/%d nodes: window CPU %s, daemon CPU %s, window's anonymous memory %s\n", how, large,
                  small, Ratio(got[large].window.cpu, got[small].window.cpu).c_str(),
                  Ratio(got[large].daemon.cpu, got[small].daemon.cpu).c_str(),
                  Ratio(got[large].window.anon, got[small].window.anon).c_str());
  }
  std::printf("\nall targets: %s\n", Met(allMet).c_str());
  if (!opt.keep) std::filesystem::remove_all(tmpl);
  return 0;
}
