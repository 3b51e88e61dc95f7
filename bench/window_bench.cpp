// The window at the scale users have: the real `zorel` window process on the stand-in core with
// a 20,000-node provider, shown and then hidden (started at login into the tray), each measured
// over a quiet stretch: its CPU, its anonymous memory (its own heap and copies; not the code
// and files it maps, which the system shares and reclaims) with the peak seen since its start,
// its shared and file-backed memory and the part of it that is the window module, and how
// often its GUI thread woke up when nothing changed. Then, in this process with the window's
// own code on a 20,000-node snapshot: a snapshot in which one delay changed, to the painted
// frame; one scroll step of a 20,000-row list; the timers that fire in 10 s of an idle window.
// The home board on 20,000 nodes and 50 route groups: a snapshot and a tick to the painted
// frame (and how many widgets a tick made), and the GUI thread's time per second while the
// traffic analysis of 24 hours is open on a full ledger.
// Each figure is printed on its own line with its target.
//
//   zorel_bench_window [--idle SECONDS] [--nodes N] [--only process|frames|providers|home] [--keep]
//
// The window runs with QT_QPA_PLATFORM=offscreen unless ZOREL_BENCH_QPA names another (xcb
// under a display). It reaches nothing outside the machine: node tests go to a loopback page.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/process.h"
#include "monitor/monitor.h"
#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/providers/table.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/page.h"
#include "ui/window/render.h"

extern char** environ;

namespace {

using zorel::bench::Median;
using zorel::bench::Met;
using zorel::bench::StatusMB;
using zorel::bench::ThreadCpuMs;

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Zorel() { return zorel::bench::Built("src/zorel"); }
std::string Core() { return zorel::bench::Built("tools/standin-core/mihomo-standin"); }

// ---- the real window process ----

// How many times a thread was switched in (woken, or taken back after being preempted).
long Switches(int pid, int tid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/status");
  std::string line;
  long n = 0;
  while (std::getline(f, line))
    if (line.starts_with("voluntary_ctxt_switches:") || line.starts_with("nonvoluntary_ctxt_switches:"))
      n += std::stol(line.substr(line.find(':') + 1));
  return n;
}

// What the process has resident of the window module's mapping, in MB, and whether it is
// mapped from a file (not a copy in memory).
std::pair<double, std::string> ModuleMapped(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps");
  std::string line, name;
  double kb = 0;
  bool in = false;
  while (std::getline(f, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 17) {
      in = line.find("zorel-window") != std::string::npos;
      if (in) name = line.substr(line.find('/') == std::string::npos ? line.size() : line.find('/'));
      if (in && name.empty()) name = line.substr(line.rfind(' ') + 1);
    } else if (in && line.starts_with("Rss:")) {
      kb += std::stod(line.substr(4));
    }
  }
  return {kb / 1024.0, name};
}

struct Window {
  std::string root, data;
  std::vector<std::string> env;
  pid_t pid = -1;
  bool keep = false;

  zorel::RunResult Cmd(std::vector<std::string> args, zorel::Duration limit = 120s) {
    zorel::RunOptions o;
    o.argv = {Zorel()};
    o.argv.insert(o.argv.end(), args.begin(), args.end());
    o.env = env;
    o.timeout = limit;
    auto r = zorel::RunProcess(o);
    return r ? *r : zorel::RunResult{};
  }

  ~Window() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      int st = 0;
      for (int i = 0; i < 100 && ::waitpid(pid, &st, WNOHANG) == 0; i++) std::this_thread::sleep_for(100ms);
      if (::waitpid(pid, &st, WNOHANG) == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &st, 0);
      }
    }
    if (!keep && !root.empty()) std::filesystem::remove_all(root);
  }
};

struct ProcessFigures {
  double cpu = 0, anon = 0, peakAnon = 0, shmem = 0, file = 0, hwm = 0, module = 0;
  std::string moduleFrom;
  long wakeups10s = -1;
  int nodes = 0;
};

int64_t NodesShown(Window& w) {
  auto r = w.Cmd({"status", "--json"}, 30s);
  auto pos = r.out.find("\"nodes\"");
  if (pos == std::string::npos) return -1;
  pos = r.out.find(':', pos);
  return pos == std::string::npos ? -1 : std::atoll(r.out.c_str() + pos + 1);
}

std::optional<ProcessFigures> RunWindow(bool hidden, int nodes, int idleSeconds, bool keep) {
  char tmpl[] = "/tmp/zorel-window-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return std::nullopt;
  Window w;
  w.keep = keep;
  w.root = tmpl;
  w.data = w.root + "/data";
  std::filesystem::create_directories(w.data);
  std::filesystem::create_directories(w.root + "/home");
  zorel::bench::TestPage page;
  {
    std::ofstream s(w.data + "/settings.json");
    s << "{\"language\": \"en\", \"testUrl\": \"" << page.URL() << "\"" << (hidden ? ", \"startHidden\": true" : "")
      << "}\n";
  }
  const char* qpa = std::getenv("ZOREL_BENCH_QPA");
  std::string home = w.root + "/home";
  w.env = {"ZOREL_DATA_DIR=" + w.data, "ZOREL_LANG=en", "KAVO_CORE=" + Core(), "ZOREL_NO_PROBE=1",
           "ZOREL_TRACE_URL=http://127.0.0.1:9/cdn-cgi/trace", "QT_QPA_PLATFORM=" + std::string(qpa ? qpa : "offscreen"),
           "XDG_RUNTIME_DIR=" + w.root, "HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share",
           "XDG_CONFIG_HOME=" + home + "/.config", "XDG_STATE_HOME=" + home + "/.local/state",
           "XDG_CACHE_HOME=" + home + "/.cache",
           "NO_COLOR=1", "ZOREL_AGENT=", "CLAUDECODE=", "AI_AGENT=", "AGENT="};
  ::chmod(w.root.c_str(), 0700);
  auto over = w.env;
  if (hidden) over.push_back("ZOREL_AT_LOGIN=1");
  std::string prog = Zorel(), log = w.root + "/zorel.log";
  w.pid = zorel::bench::Spawn({prog}, zorel::bench::WithEnv(over), log);
  if (w.pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", prog.c_str());
    return std::nullopt;
  }

  ProcessFigures r;
  // The peak of the anonymous memory, sampled through the whole run.
  std::atomic<bool> done{false};
  std::atomic<double> peak{0};
  std::thread sampler([&] {
    while (!done.load()) {
      double a = StatusMB("RssAnon", w.pid);
      if (a > peak.load()) peak = a;
      std::this_thread::sleep_for(100ms);
    }
  });
  auto finish = [&] {
    done = true;
    sampler.join();
  };

  auto deadline = Clock::now() + 60s;
  while (!w.Cmd({"status"}, 10s).Ok()) {
    if (Clock::now() > deadline || ::waitpid(w.pid, nullptr, WNOHANG) != 0) {
      std::fprintf(stderr, "the window did not answer; see %s\n", log.c_str());
      w.keep = true;
      finish();
      return std::nullopt;
    }
    std::this_thread::sleep_for(200ms);
  }
  std::string file = w.root + "/provider.yaml";
  {
    std::ofstream f(file);
    f << "proxies:\n";
    for (int i = 0; i < nodes; i++)
      f << "  - {name: \"香港 " << i << " | IPLC x" << (i % 3) << "\", type: ss, server: 10.1." << (i / 250) % 250 << "."
        << i % 250 << ", port: " << 10000 + i % 50000 << ", cipher: aes-128-gcm, password: bench" << i << ", udp: true}\n";
  }
  if (auto add = w.Cmd({"providers", "add", file}); !add.Ok()) {
    std::fprintf(stderr, "providers add failed: %s%s\n", add.out.c_str(), add.err.c_str());
    finish();
    return std::nullopt;
  }
  deadline = Clock::now() + 180s;
  while ((r.nodes = static_cast<int>(NodesShown(w))) != nodes && Clock::now() < deadline) std::this_thread::sleep_for(500ms);
  if (r.nodes != nodes) std::fprintf(stderr, "the window shows %d nodes, not %d\n", r.nodes, nodes);
  // The work the add started (reads, node tests, locating) settles: under 2 % of a core for 5 s.
  std::this_thread::sleep_for(6s);
  for (auto start = Clock::now(); Clock::now() - start < 180s;) {
    double c0 = zorel::bench::CpuSeconds(w.pid);
    std::this_thread::sleep_for(5s);
    if ((zorel::bench::CpuSeconds(w.pid) - c0) / 5 < 0.02) break;
  }

  double c0 = zorel::bench::CpuSeconds(w.pid);
  long s0 = 0;
  auto t0 = Clock::now();
  int last10 = std::max(0, idleSeconds - 10);
  std::this_thread::sleep_for(std::chrono::seconds(last10));
  s0 = Switches(w.pid, w.pid);
  std::this_thread::sleep_for(std::chrono::seconds(idleSeconds - last10));
  r.wakeups10s = Switches(w.pid, w.pid) - s0;
  double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  r.cpu = 100.0 * (zorel::bench::CpuSeconds(w.pid) - c0) / secs;
  r.anon = StatusMB("RssAnon", w.pid);
  r.shmem = StatusMB("RssShmem", w.pid);
  r.file = StatusMB("RssFile", w.pid);
  r.hwm = StatusMB("VmHWM", w.pid);
  std::tie(r.module, r.moduleFrom) = ModuleMapped(w.pid);
  finish();
  r.peakAnon = peak.load();
  return r;
}

// ---- the window's code in this process ----

zorel::app::Snapshot Snapshot(int nodes, int routes = 12) {
  zorel::app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Takeover.On = true;
  s.Providers = zorel::bench::Providers(20, nodes);
  s.Nodes = zorel::bench::Nodes(nodes, {.history = true});
  for (int r = 0; r < routes; ++r) {
    zorel::app::RouteView v;
    v.ID = r == 0 ? "default" : "g" + std::to_string(r);
    v.Name = "Route " + std::to_string(r);
    v.Node = s.Nodes[(r * 397) % nodes].Name;
    v.Share = 1.0 / (r + 2);
    s.Routes.push_back(v);
  }
  return s;
}

// Counts the timer events delivered to any object of the application.
class TimerCount : public QObject {
 public:
  int n = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Timer) n++;
    return false;
  }
};

struct FrameFigures {
  double frameMs = 0, scrollMs = 0, listBuildMs = 0;
  int rowsBuilt = 0;
  int timers10s = 0;
};

FrameFigures MeasureFrames(int nodes) {
  FrameFigures r;
  zorel::ui::RenderOptions o;
  auto snap = Snapshot(nodes);
  auto ui = zorel::ui::FixtureUI(snap, o);
  std::unique_ptr<QWidget> host;
  zorel::ui::RenderWindow(ui, o, &host);
  QImage frame(o.width, o.height, QImage::Format_ARGB32_Premultiplied);
  // Each handed over as the window gets it from the controller: one shared value, not a copy.
  std::vector<double> changed = zorel::bench::SnapshotFrames(*ui, host.get(), frame, 30, [&](int k) {
    auto next = snap;
    next.Settings = ui->snap.Peek()->Settings;
    next.Nodes[k % nodes].Delay += 1 + k;  // one test result changed
    return next;
  });
  r.frameMs = Median(changed);

  // An idle window: nothing changes for 10 s.
  TimerCount count;
  qApp->installEventFilter(&count);
  QElapsedTimer idle;
  idle.start();
  while (idle.elapsed() < 10000) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 200);
  qApp->removeEventFilter(&count);
  r.timers10s = count.n;
  host.reset();

  // The node list as the screens build it: the kit's virtual list, rows made only in view.
  std::vector<std::string> keys(static_cast<size_t>(nodes));
  for (int i = 0; i < nodes; i++) keys[static_cast<size_t>(i)] = std::to_string(i);
  QElapsedTimer b;
  b.start();
  zorel::ui::theme::Pal pal = zorel::ui::theme::PaperLight();
  auto* list = new zorel::ui::controls::VirtualList(
      nullptr, pal,
      [&snap](const std::string& key, size_t, QWidget* p) -> QWidget* {
        auto* l = new QLabel(QString::fromStdString(snap.Nodes[std::stoul(key)].Display), p);
        l->setTextFormat(Qt::PlainText);
        l->setFixedHeight(36);
        return l;
      },
      36);
  std::unique_ptr<QWidget> own(list);
  list->resize(o.width, o.height);
  list->setKeys(std::move(keys));
  list->show();
  QApplication::processEvents();
  QImage view(list->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  list->viewport()->render(&view);
  r.listBuildMs = b.nsecsElapsed() / 1e6;
  std::vector<double> steps;
  for (int k = 0; k < 60; k++) {
    QElapsedTimer t;
    t.start();
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 120);
    QApplication::processEvents();
    list->viewport()->render(&view);
    steps.push_back(t.nsecsElapsed() / 1e6);
  }
  r.rowsBuilt = static_cast<int>(list->builtRows());
  r.scrollMs = Median(steps);
  return r;
}

// ---- the home board ----

// Counts the widgets added anywhere in the application.
class WidgetCount : public QObject {
 public:
  int n = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(e)->child()->isWidgetType()) n++;
    return false;
  }
};

zorel::ui::Tick HomeTick(int k) {
  zorel::ui::Tick t;
  t.Down = 1'000'000 + 7919 * k;
  t.Up = 20'000 + k;
  t.ByRoute = {{"default", t.Down / 2}, {"g1", t.Down / 4}, {"direct", t.Down / 4}};
  for (int a = 0; a < 6; ++a) t.Apps.push_back({"app " + std::to_string(a), "site.example", "default", t.Down / (a + 2), 1000, 2});
  for (int e = 0; e < 6; ++e) {
    zorel::app::EventView ev;
    ev.Text = "app " + std::to_string(e) + " → site" + std::to_string(e) + ".example";
    ev.Time = zorel::SysTime{} + std::chrono::seconds(1000 + e);
    t.Events.push_back(ev);
  }
  t.Active = 12;
  t.TodayDown = 3'000'000'000LL + k;
  t.MonthDown = 40'000'000'000LL + k;
  return t;
}

struct HomeFigures {
  double snapMs = 0, tickMs = 0, usageMsPerS = 0, fetchWorkerMs = 0, foldedMs = 0, openMs = 0;
  int fetches = 0;
  int widgetsPerTick = 0, ledgerBuckets = 0, ledgerHosts = 0;
};

HomeFigures MeasureHome(int nodes) {
  HomeFigures r;
  zorel::ui::home::Register();
  auto snap = Snapshot(nodes, 50);
  // A full day's ledger: one poll a minute for 24 hours, 60 sites a minute.
  zorel::monitor::Monitor mon("");
  auto now = std::chrono::system_clock::now();
  for (int i = 0; i <= 1440; ++i) {
    zorel::mihomo::Snapshot ms;
    for (int k = 0; k < 60; ++k) {
      zorel::mihomo::Connection c;
      c.id = std::to_string(i) + "-" + std::to_string(k);
      c.download = 1000 * (k + 1);
      c.chains = {"n1", "g" + std::to_string(1 + k % 49)};
      c.metadata.host = "site" + std::to_string((i * 7 + k) % 400) + ".example";
      c.metadata.network = "TCP";
      c.metadata.destinationPort = "443";
      c.metadata.sourceIP = "127.0.0.1";
      c.metadata.sourcePort = std::to_string(40000 + k);
      ms.connections.push_back(c);
    }
    mon.apply(ms, now - std::chrono::minutes(1440 - i));
  }
  auto usage = mon.Usage(std::chrono::hours(24), -1);
  r.ledgerHosts = static_cast<int>(usage.Hosts.size());
  r.ledgerBuckets = 1440;
  auto actions = std::make_shared<zorel::ui::Actions>();
  std::atomic<double> workerMs{0};
  std::atomic<int> fetched{0};
  actions->spent = [&mon, &workerMs, &fetched](zorel::Duration range, int n) {
    ++fetched;
    auto t0 = Clock::now();
    auto u = mon.Usage(range, n);
    zorel::app::Spent s;
    s.Range = range;
    s.Since = u.Since;
    s.Blocked = u.Blocked;
    s.Failed = u.Failed;
    for (const auto& [g, b] : u.ByGroup) s.ByRoute[g] += b;
    for (const auto& h : u.Hosts) s.Hosts.push_back({h.Key.Host, h.Key.App, h.Key.Group, h.Bytes});
    workerMs = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    return s;
  };
  auto ui = zorel::ui::UI::newUI(actions);
  ui->setSnapshot(snap);
  zorel::ui::theme::Pal pal = zorel::ui::theme::PaperLight();
  std::unique_ptr<QWidget> page(zorel::ui::home::HomePage(*ui, pal, nullptr));
  page->resize(1062, 690);
  page->show();
  ui->setWindow(page.get());  // answers come back on this thread, as in the window
  for (int i = 0; i < 5; ++i) {
    zorel::ui::kit::Flush();
    QApplication::processEvents();
  }
  QImage frame(1062, 690, QImage::Format_ARGB32_Premultiplied);
  page->render(&frame);

  // A snapshot in which one delay changed, to the painted frame.
  // The controller hands the window one shared immutable snapshot; making it is not the
  // window's time.
  std::vector<double> snaps = zorel::bench::SnapshotFrames(*ui, page.get(), frame, 30, [&](int k) {
    auto next = snap;
    next.Nodes[(k * 397) % nodes].Delay += 1 + k;
    return next;
  });
  r.snapMs = Median(snaps);

  // A tick to the painted frame; no widget is made for a tick whose apps and events stay.
  ui->setTick(HomeTick(0));
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  WidgetCount made;
  qApp->installEventFilter(&made);
  std::vector<double> ticks;
  for (int k = 1; k <= 60; ++k) {
    ticks.push_back(zorel::bench::ToFrame(page.get(), &frame, [&] { ui->setTick(HomeTick(k)); }).frame);
  }
  qApp->removeEventFilter(&made);
  r.tickMs = Median(ticks);
  r.widgetsPerTick = made.n / 60;

  // The GUI thread's time over 5 s with the board folded, then with the 24-hour analysis open.
  // The loop sleeps between events, as the window's does.
  auto spend = [](int ms) {
    double c0 = ThreadCpuMs();
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    return ThreadCpuMs() - c0;
  };
  double folded = spend(5000);
  ui->home.anaRng.Set(3);
  ui->home.open("traffic", "");
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  spend(1500);  // the analysis is built and its first record lands
  int before = fetched.load();
  double open = spend(5000);
  r.fetches = fetched.load() - before;
  r.foldedMs = folded;
  r.openMs = open;
  r.usageMsPerS = std::max(0.0, open - folded) / 5.0;
  r.fetchWorkerMs = workerMs.load();
  ui->home.fold();
  ui->setWindow(nullptr);
  page.reset();
  return r;
}

// ---- the providers page on one provider of many nodes ----

struct ProvidersFigures {
  double frameMs = 0, otherMs = 0, sortMs = 0, searchMs = 0, rssMB = 0, anonMB = 0;
  // The GUI thread's processor time for the same frames: what the window's code costs, apart
  // from waiting for a processor on a busy machine.
  double frameCpuMs = 0, sortCpuMs = 0, searchCpuMs = 0;
  long rebuiltOnDelay = 0, rebuiltOnOther = 0;
};

ProvidersFigures MeasureProviders(int nodes) {
  ProvidersFigures r;
  zorel::ui::providers::RegisterProvidersPage();
  zorel::app::Snapshot snap;
  snap.State = "ok";
  zorel::app::ProviderView v;
  v.ID = "big";
  v.Name = "Big subscription";
  v.Kind = "subscription";
  v.Enabled = true;
  v.Nodes = nodes;
  snap.Providers.push_back(v);
  zorel::app::ProviderView other = v;
  other.ID = "other";
  other.Name = "Other";
  other.Nodes = 1;
  snap.Providers.push_back(other);
  const char* flags[] = {"\U0001F1EF\U0001F1F5", "\U0001F1FA\U0001F1F8", "\U0001F1E9\U0001F1EA", "\U0001F1F8\U0001F1EC"};
  const char* cities[] = {"东京", "洛杉矶", "法兰克福", "新加坡"};
  for (int i = 0; i < nodes; ++i) {
    zorel::app::NodeView n;
    n.Name = "Node " + std::to_string(i) + "\u200b\u2039big";
    n.Display = "Node " + std::to_string(i);
    n.Provider = "big";
    n.Type = i % 3 ? "vmess" : "trojan";
    n.Tested = true;
    n.Delay = 40 + i % 400;
    n.History = {n.Delay, n.Delay + 3, 0};
    zorel::app::Place pl;
    pl.Flag = flags[i % 4];
    pl.City = cities[i % 4];
    n.Where.edit().Place = pl;
    n.Where.edit().Source = "probe";
    snap.Nodes.push_back(n);
  }
  zorel::app::NodeView lone;
  lone.Name = "Lone\u200b\u2039other";
  lone.Display = "Lone";
  lone.Provider = "other";
  lone.Tested = true;
  lone.Delay = 90;
  snap.Nodes.push_back(lone);
  zorel::ui::RenderOptions o;
  auto ui = zorel::ui::FixtureUI(snap, o);
  ui->page.Set("providers");
  ui->prov.group.Set("place");
  std::unique_ptr<QWidget> host;
  zorel::ui::RenderWindow(ui, o, &host);
  QImage frame(o.width, o.height, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> cpu;
  auto frameAfter = [&](const std::function<void()>& change) {
    zorel::bench::Lap lap = zorel::bench::ToFrame(host.get(), &frame, change);
    cpu.push_back(lap.cpu);
    return lap.frame;
  };
  auto base = *ui->snap.Peek();
  std::vector<double> delay, others, sorts, searches;
  std::vector<double> delayCpu;
  for (int k = 0; k < 20; ++k) {
    // One delay of a node on screen changed.
    auto next = base;
    next.Nodes[static_cast<size_t>(k % 4)].Delay += 1 + k;
    // The controller hands the window a shared snapshot: its copy is not the window's work.
    auto shared = std::make_shared<const zorel::app::Snapshot>(next);
    long before = zorel::ui::providers::tableRowBuilds();
    delay.push_back(frameAfter([&] { ui->setSnapshot(shared); }));
    delayCpu.push_back(cpu.back());
    r.rebuiltOnDelay += zorel::ui::providers::tableRowBuilds() - before;
    base = next;
    // Only the other provider's node changed.
    next = base;
    next.Nodes.back().Delay += 1 + k;
    shared = std::make_shared<const zorel::app::Snapshot>(next);
    before = zorel::ui::providers::tableRowBuilds();
    others.push_back(frameAfter([&] { ui->setSnapshot(shared); }));
    r.rebuiltOnOther += zorel::ui::providers::tableRowBuilds() - before;
    base = next;
  }
  cpu.clear();
  for (int k = 0; k < 12; ++k) {
    sorts.push_back(frameAfter([&] {
      std::string col = ui->prov.sortCol.Peek();
      int dir = ui->prov.sortDir.Peek();
      zorel::ui::providers::provSortBy("delay", col, dir);
      ui->prov.sortCol.Set(col);
      ui->prov.sortDir.Set(dir);
    }));
  }
  r.sortCpuMs = Median(cpu);
  cpu.clear();
  std::string typed;
  for (const char* key : {"n", "o", "d", "e", " ", "1", "2"}) {
    typed += key;
    searches.push_back(frameAfter([&] { ui->prov.q.Set(typed); }));
  }
  r.searchCpuMs = Median(cpu);
  r.frameCpuMs = Median(delayCpu);
  r.frameMs = Median(delay);
  r.otherMs = Median(others);
  r.sortMs = Median(sorts);
  r.searchMs = Median(searches);
  r.rssMB = StatusMB("VmRSS");
  r.anonMB = zorel::bench::RollupMB("Anonymous");
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  int idle = 60, nodes = 20000;
  bool keep = false, process = true, frames = true, home = true, providers = true, providersMemory = false;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--idle" && i + 1 < argc) {
      idle = std::max(10, std::atoi(argv[++i]));
    } else if (a == "--nodes" && i + 1 < argc) {
      nodes = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--keep") {
      keep = true;
    } else if (a == "--only" && i + 1 < argc) {
      std::string what = argv[++i];
      process = what == "process";
      frames = what == "frames";
      home = what == "home";
      providers = what == "frames" || what == "providers";
      providersMemory = what == "providers-memory";
    } else {
      std::fprintf(stderr, "usage: %s [--idle SECONDS] [--nodes N] [--only process|frames|providers|home] [--keep]\n", argv[0]);
      return 2;
    }
  }
  zorel::IgnoreSigpipe();
  if (process) {
    for (bool hidden : {false, true}) {
      const char* how = hidden ? "hidden in the tray" : "shown";
      std::fprintf(stderr, "bench: the window process, %s, %d nodes, %d s idle…\n", how, nodes, idle);
      auto r = RunWindow(hidden, nodes, idle, keep);
      if (!r) return 1;
      std::printf("window %s: nodes shown: %d\n", how, r->nodes);
      std::printf("window %s: idle CPU %.2f %% of a core (target <= 0.5 %%: %s)\n", how, r->cpu, Met(r->cpu <= 0.5).c_str());
      std::printf("window %s: anonymous memory %.1f MB (target <= 50 MB: %s)\n", how, r->anon, Met(r->anon <= 50).c_str());
      std::printf("window %s: peak anonymous memory %.1f MB (target <= 2x idle, %.1f MB: %s)\n", how, r->peakAnon,
                  2 * r->anon, Met(r->peakAnon <= 2 * r->anon).c_str());
      std::printf("window %s: shared memory %.1f MB, file-backed %.1f MB, peak resident %.1f MB\n", how, r->shmem, r->file,
                  r->hwm);
      std::printf("window %s: window module resident %.1f MB, mapped from %s\n", how, r->module,
                  r->moduleFrom.empty() ? "(not found)" : r->moduleFrom.c_str());
      std::printf("window %s: GUI thread woken %ld times in the last 10 s idle (target 0: %s)\n", how, r->wakeups10s,
                  Met(r->wakeups10s == 0).c_str());
    }
  }
  std::optional<QApplication> app;
  if (frames || providers || home || providersMemory) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    app.emplace(argc, argv);
    zorel::ui::kit::InstallFlush();
  }
  if (frames) {
    std::fprintf(stderr, "bench: the window's code in this process, %d nodes…\n", nodes);
    FrameFigures f = MeasureFrames(nodes);
    std::printf("snapshot with one delay changed to the painted frame, %d nodes: %.2f ms (median; target <= 16 ms: %s)\n",
                nodes, f.frameMs, Met(f.frameMs <= 16).c_str());
    std::printf("idle window: %d timer events in 10 s with nothing changing (target 0: %s)\n", f.timers10s,
                Met(f.timers10s == 0).c_str());
    std::printf("scrolling a %d-row list, one step to the painted frame: %.2f ms (median; target <= 8 ms: %s)\n", nodes,
                f.scrollMs, Met(f.scrollMs <= 8).c_str());
    std::printf("  (the virtual list: %d of %d rows built, first frame in %.0f ms)\n", f.rowsBuilt, nodes,
                f.listBuildMs);
  }
  if (providers) {
    ProvidersFigures pf = MeasureProviders(nodes);
    std::printf("providers page, one provider of %d nodes grouped by place:\n", nodes);
    std::printf("  one delay changed to the painted frame: %.2f ms (median; target <= 16 ms: %s), rows built %ld in 20\n",
                pf.frameMs, Met(pf.frameMs <= 16).c_str(), pf.rebuiltOnDelay);
    std::printf("  another provider's node changed: %.2f ms, rows built %ld in 20 (target 0: %s)\n", pf.otherMs,
                pf.rebuiltOnOther, Met(pf.rebuiltOnOther == 0).c_str());
    std::printf("  a sort click to the frame: %.2f ms (median; target <= 16 ms: %s)\n", pf.sortMs, Met(pf.sortMs <= 16).c_str());
    std::printf("  a search keystroke to the frame: %.2f ms (median; target <= 16 ms: %s)\n", pf.searchMs,
                Met(pf.searchMs <= 16).c_str());
    std::printf("  GUI thread's processor time: one delay %.2f ms, a sort click %.2f ms, a search keystroke %.2f ms\n",
                pf.frameCpuMs, pf.sortCpuMs, pf.searchCpuMs);
    std::printf("  memory of this process with the page open: anonymous %.1f MB, resident %.1f MB\n", pf.anonMB, pf.rssMB);
    // The 10,000-node figure from a process of its own: memory a larger table freed stays with
    // the allocator and would count here.
    std::fflush(stdout);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--only", "providers-memory", "--nodes", "10000"};
    std::vector<char*> argp;
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argp.data(), environ) == 0) {
      int status = 0;
      waitpid(child, &status, 0);
    }
  }
  if (providersMemory) {
    ProvidersFigures ten = MeasureProviders(nodes);
    std::printf("providers page with %d nodes: anonymous memory %.1f MB (target <= 80 MB: %s), resident %.1f MB\n", nodes,
                ten.anonMB, Met(ten.anonMB <= 80).c_str(), ten.rssMB);
  }
  if (home) {
    std::fprintf(stderr, "bench: the home board, %d nodes, 50 route groups…\n", nodes);
    HomeFigures h = MeasureHome(nodes);
    std::printf("home board: snapshot with one delay changed to the painted frame, %d nodes, 50 groups: %.2f ms "
                "(median; target <= 16 ms: %s)\n",
                nodes, h.snapMs, Met(h.snapMs <= 16).c_str());
    std::printf("home board: a tick to the painted frame: %.2f ms (median; target <= 4 ms: %s)\n", h.tickMs,
                Met(h.tickMs <= 4).c_str());
    std::printf("home board: widgets made per tick: %d (target 0: %s)\n", h.widgetsPerTick,
                Met(h.widgetsPerTick == 0).c_str());
    std::printf("home board: GUI-thread time on usage with the 24-hour analysis open: %.3f ms per second "
                "(target <= 1 ms: %s)\n",
                h.usageMsPerS, Met(h.usageMsPerS <= 1).c_str());
    std::printf("  (GUI thread over 5 s: %.1f ms folded, %.1f ms with the analysis open; %d fetches)\n", h.foldedMs,
                h.openMs, h.fetches);
    std::printf("  (the ledger: %d minute buckets, %d sites over the day; one fetch on the worker: %.1f ms)\n",
                h.ledgerBuckets, h.ledgerHosts, h.fetchWorkerMs);
  }
  return 0;
}
