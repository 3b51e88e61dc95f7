// The idle cost of the real window, the way a person leaves it: the `zorel` window process on
// the stand-in core under its own X server, in the scene a developer's desktop is in (a data
// folder that already holds the provider, so the window opens on its home board; a home whose
// shell start-up files and git configuration the developer tools detect; a session bus with
// the accessibility bus running), with 2,000 and then 20,000 nodes, shown with the
// focus (as a desktop gives it to a window it opens) and hidden in the tray, each left alone
// for a while (180 s by default: the window's own rounds of node tests fall inside it). Its CPU
// and anonymous memory are sampled every 5 s; what is printed is the spread over every 40-s and
// every 60-s stretch of that time (lowest, median, highest), since a target must hold whichever
// stretch is measured. The targets are judged on the highest stretch and the highest memory
// sample; the 20,000-node figures are printed beside their ratio to 2,000.
//
//   zorel_bench_idle_window [--idle SECONDS] [--small N] [--large N] [--shown|--hidden] [--keep]
//
// Needs Xvfb, xdotool, dbus-daemon, gdbus and at-spi2-core. Nothing leaves the machine: node
// tests go to a loopback page.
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
#include <filesystem>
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
std::vector<std::string> StatFields(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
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
    auto f = StatFields(child);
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

struct Figures {
  double cpu = 0, core = 0, anon = 0, anonLow = 0;
  std::map<int, Spread> window, corePart;  // by stretch length in seconds
  int nodes = 0;
  bool focused = false;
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

struct Run {
  std::string root;
  std::vector<std::string> env;
  pid_t pid = -1;
  bool keep = false;
  ~Run() {
    Stop(pid);
    if (!keep && !root.empty()) std::filesystem::remove_all(root);
  }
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
};

// Gives the window the focus the way a desktop does for a window it opens; true when the X
// server reports the focus on it.
bool Focus(Run& r, const std::string& display) {
  std::vector<std::string> env = {"DISPLAY=" + display};
  auto found = r.Cmd({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(r.pid)}, env, 10s);
  std::istringstream ids(found.out);
  std::string id, last;
  while (ids >> id) last = id;
  if (last.empty()) return false;
  r.Cmd({"xdotool", "windowraise", last}, env, 10s);
  r.Cmd({"xdotool", "windowfocus", "--sync", last}, env, 10s);
  auto now = r.Cmd({"xdotool", "getwindowfocus"}, env, 10s);
  return std::atoll(now.out.c_str()) == std::atoll(last.c_str());
}

std::optional<Figures> Measure(const std::string& display, const std::string& bus, bool hidden, int nodes, int idleSeconds,
                               bool keep) {
  char tmpl[] = "/tmp/zorel-idle-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return std::nullopt;
  Run w;
  w.keep = keep;
  w.root = tmpl;
  std::string data = w.root + "/data", home = w.root + "/home";
  std::filesystem::create_directories(data);
  std::filesystem::create_directories(home);
  DeveloperHome(home);
  ::chmod(w.root.c_str(), 0700);
  TestPage page;
  {
    std::ofstream s(data + "/settings.json");
    s << "{\"language\": \"en\", \"testUrl\": \"" << page.URL() << "\"" << (hidden ? ", \"startHidden\": true" : "")
      << "}\n";
  }
  // Everything the program reads from the environment is set or cleared.
  w.env = {"ZOREL_DATA_DIR=" + data, "ZOREL_LANG=en", "KAVO_CORE=" + Core(), "ZOREL_NO_PROBE=1",
           "ZOREL_TRACE_URL=http://127.0.0.1:9/cdn-cgi/trace", "ZOREL_ASN_URL=https://127.0.0.1:9/asn.mmdb",
           "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + bus,
           "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1", "NO_AT_BRIDGE=0", "XDG_SESSION_TYPE=x11", "SHELL=/bin/bash",
           "XDG_RUNTIME_DIR=" + w.root, "HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
           "XDG_CONFIG_HOME=" + home + "/.config", "XDG_STATE_HOME=" + home + "/.local/state",
           "XDG_CACHE_HOME=" + home + "/.cache", "NO_COLOR=1", "ZOREL_AGENT=", "CLAUDECODE=", "AI_AGENT=", "AGENT=",
           "WAYLAND_DISPLAY", "XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "GTK_THEME", "ZOREL_CONTAINER", "ZOREL_SETTINGS",
           "ZOREL_SKIN_DEV", "ZOREL_SKIN_INDEX", "ZOREL_SKIN_KEY", "ZOREL_AT_LOGIN", "KAVO_DEBUG_DIR", "GIT_CONFIG_GLOBAL",
           "ZDOTDIR", "DOCKER_CONFIG", "COLIMA_HOME", "http_proxy", "https_proxy", "all_proxy", "no_proxy",
           "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"};
  std::string log = w.root + "/zorel.log";
  // Waits for the instance started as w.pid to answer; false (with its stacks kept) when it
  // ended or did not answer within a minute.
  auto answers = [&](const char* what) {
    auto deadline = Clock::now() + 60s;
    while (!w.Cmd({Zorel(), "status"}, {}, 10s).Ok()) {
      bool ended = ::waitpid(w.pid, nullptr, WNOHANG) != 0;
      if (ended || Clock::now() > deadline) {
        std::fprintf(stderr, "the %s %s; see %s\n", what, ended ? "ended" : "did not answer", log.c_str());
        if (!ended) DumpStacks(w.pid, w.root + "/stacks.txt");
        w.keep = true;
        return false;
      }
      std::this_thread::sleep_for(200ms);
    }
    return true;
  };
  // The provider is there before the window opens, as on a user's machine: added through a
  // daemon of the same data folder, which is then stopped. (A window that saw its first
  // provider arrive would stay on the first-run setup, not on the home board a user has.)
  {
    std::vector<std::string> daemonEnv = w.env;
    daemonEnv.push_back("DISPLAY");
    w.pid = Spawn({Zorel(), "daemon"}, daemonEnv, w.root + "/seed.log");
    if (w.pid <= 0 || !answers("seeding daemon")) return std::nullopt;
  }
  std::string file = w.root + "/provider.yaml";
  {
    std::ofstream f(file);
    f << "proxies:\n";
    for (int i = 0; i < nodes; i++)
      f << "  - {name: \"香港 " << i << " | IPLC x" << (i % 3) << "\", type: ss, server: 10.1." << (i / 250) % 250 << "."
        << i % 250 << ", port: " << 10000 + i % 50000 << ", cipher: aes-128-gcm, password: bench" << i << ", udp: true}\n";
  }
  if (auto add = w.Cmd({Zorel(), "providers", "add", file}, {}, 120s); !add.Ok()) {
    std::fprintf(stderr, "providers add failed: %s%s\n", add.out.c_str(), add.err.c_str());
    return std::nullopt;
  }
  Figures r;
  auto deadline = Clock::now() + 180s;
  while ((r.nodes = static_cast<int>(w.NodesShown())) != nodes && Clock::now() < deadline)
    std::this_thread::sleep_for(500ms);
  if (r.nodes != nodes) std::fprintf(stderr, "the seeding daemon holds %d nodes, not %d\n", r.nodes, nodes);
  Stop(w.pid);
  auto env = w.env;
  if (hidden) env.push_back("ZOREL_AT_LOGIN=1");
  w.pid = Spawn({Zorel()}, env, log);
  if (w.pid <= 0) {
    std::fprintf(stderr, "cannot start %s\n", Zorel().c_str());
    return std::nullopt;
  }
  if (!answers("window")) return std::nullopt;
  deadline = Clock::now() + 180s;
  while ((r.nodes = static_cast<int>(w.NodesShown())) != nodes && Clock::now() < deadline)
    std::this_thread::sleep_for(500ms);
  if (r.nodes != nodes) std::fprintf(stderr, "the window shows %d nodes, not %d\n", r.nodes, nodes);
  if (!hidden) r.focused = Focus(w, display);
  // The work the add started (reads, node tests, locating) settles: under 2 % of a core for 5 s.
  std::this_thread::sleep_for(6s);
  for (auto start = Clock::now(); Clock::now() - start < 180s;) {
    double c0 = CpuSeconds(w.pid);
    std::this_thread::sleep_for(5s);
    if ((CpuSeconds(w.pid) - c0) / 5 < 0.02) break;
  }
  if (!hidden) r.focused = Focus(w, display);
  int core = CoreOf(w.pid);
  std::vector<double> wcpu, kcpu, at;
  auto t0 = Clock::now();
  r.anonLow = 1e9;
  for (int done = 0;; done += kSample) {
    wcpu.push_back(CpuSeconds(w.pid));
    kcpu.push_back(core > 0 ? CpuSeconds(core) : 0);
    at.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    double mb = StatusMB("RssAnon", w.pid);
    r.anon = std::max(r.anon, mb);
    r.anonLow = std::min(r.anonLow, mb);
    if (done >= idleSeconds) break;
    std::this_thread::sleep_for(std::chrono::seconds(kSample));
  }
  double secs = at.back();
  r.cpu = 100.0 * (wcpu.back() - wcpu.front()) / secs;
  r.core = core > 0 ? 100.0 * (kcpu.back() - kcpu.front()) / secs : -1;
  for (int len : kStretches) {
    r.window[len] = SpreadOf(wcpu, at, len);
    if (core > 0) r.corePart[len] = SpreadOf(kcpu, at, len);
  }
  if (!hidden && !Focus(w, display)) r.focused = false;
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

}  // namespace

int main(int argc, char** argv) {
  int idle = 180, small = 2000, large = 20000;
  bool keep = false, shown = true, hiddenToo = true;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--idle" && i + 1 < argc) idle = std::max(60, std::atoi(argv[++i]));
    else if (a == "--small" && i + 1 < argc) small = std::max(1, std::atoi(argv[++i]));
    else if (a == "--large" && i + 1 < argc) large = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep") keep = true;
    else if (a == "--shown") hiddenToo = false;
    else if (a == "--hidden") shown = false;
    else {
      std::fprintf(stderr, "usage: %s [--idle SECONDS] [--small N] [--large N] [--shown|--hidden] [--keep]\n", argv[0]);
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
  for (bool hidden : {false, true}) {
    if (hidden ? !hiddenToo : !shown) continue;
    const char* how = hidden ? "hidden in the tray" : "shown and active";
    std::optional<Figures> f[2];
    for (int k = 0; k < 2; k++) {
      int n = k == 0 ? small : large;
      std::fprintf(stderr, "bench: the window %s, %d nodes, %d s idle…\n", how, n, idle);
      f[k] = Measure(x.name, session.address, hidden, n, idle, keep);
      if (!f[k]) return 1;
      std::printf("window %s, %d nodes (%d shown%s), %d s: window CPU %.2f %%, core CPU %.2f %%, anonymous memory "
                  "%.1f–%.1f MB\n",
                  how, n, f[k]->nodes, hidden ? "" : (f[k]->focused ? ", focused" : ", NOT focused"), idle, f[k]->cpu,
                  f[k]->core, f[k]->anonLow, f[k]->anon);
      for (int len : kStretches) {
        const Spread& w = f[k]->window[len];
        const Spread& c = f[k]->corePart[len];
        std::printf("  every %d-s stretch: window CPU lowest %.2f %%, median %.2f %%, highest %.2f %%; core CPU highest %.2f %%\n",
                    len, w.low, w.median, w.high, c.high);
      }
    }
    const Figures &s = *f[0], &l = *f[1];
    double cpuTarget = hidden ? 0.3 : 1.0;
    for (int len : kStretches) {
      const Spread &ls = l.window.at(len), &ss = s.window.at(len);
      std::printf("window %s: window CPU at %d nodes, highest %d-s stretch %.2f %% (target <= %.1f %%: %s)\n", how, large, len,
                  ls.high, cpuTarget, Met(ls.high <= cpuTarget).c_str());
      std::printf("window %s: window CPU %d/%d nodes, highest %d-s stretch %s, median %s (target <= 2x: %s)\n", how, large,
                  small, len, Ratio(ls.high, ss.high).c_str(), Ratio(ls.median, ss.median).c_str(),
                  Met((ss.high > 0 && Rounded(ls.high, ss.high) <= 2) || ls.high <= 0.05).c_str());
    }
    std::printf("window %s: core CPU at %d nodes %.2f %%, %d/%d nodes %s\n", how, large, l.core, large, small,
                Ratio(l.core, s.core).c_str());
    std::printf("window %s: anonymous memory at %d nodes, highest sample %.1f MB (target <= 40 MB: %s), %d/%d nodes %s\n",
                how, large, l.anon, Met(l.anon <= 40).c_str(), large, small, Ratio(l.anon, s.anon).c_str());
  }
  if (!keep) std::filesystem::remove_all(tmpl);
  return 0;
}
