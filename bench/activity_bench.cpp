// The activity screen at the scale a busy machine has: 5,000 active connections plus the 300
// closed and 300 blocked the monitor keeps, every rate and byte count changing at each poll,
// and 2,000 new log lines per poll, for 60 polls. In this process with the window's own code:
// the GUI time from a merged poll to the painted frame in the default rate order, sorted by
// host, held (the pointer over the list), with the filter popover open on the host field
// (about 2,000 values), and on the log tab following its end; one scroll step of the 5,000-row
// table; the process's anonymous memory (and its resident size) with all of that held; and that a page not shown polls nothing.
// Each figure is printed on its own line with its target.
//
//   zorel_bench_activity [--polls N] [--only rate|host|held|popover|scroll|log]
// (--only measures one case, for a profiler's run; the memory line then means little.)
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/state.h"
#include "ui/window/render.h"

#include "bench_support.h"

namespace {

using zorel::bench::Met;
using zorel::bench::RollupMB;

using namespace zorel;
using namespace zorel::ui;
using activity::Conn;
using activity::Conns;
using activity::Logs;

double StatusMB(const std::string& key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

// The connections of poll n: ids stay, rates and bytes move.
Conns Poll(int n) {
  Conns out;
  out.reserve(5600);
  auto start = std::chrono::system_clock::now() - std::chrono::minutes(10);
  const char* apps[] = {"firefox", "curl", "code", "slack", "steam", "微信", "git", "apt"};
  const char* routes[] = {"g1", "direct", "default"};
  for (int i = 0; i < 5600; ++i) {
    Conn c;
    c.c.ID = "c" + std::to_string(i);
    c.c.App = apps[i % 8];
    c.c.Host = "host" + std::to_string(i % 2000) + ".example.com";
    c.c.IP = "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250);
    c.c.Port = 443;
    c.c.Network = i % 7 ? "tcp" : "udp";
    c.c.Rule = "DOMAIN-SUFFIX";
    c.c.Payload = "example.com";
    c.c.Source = "127.0.0.1";
    c.c.Start = start + std::chrono::milliseconds(i * 37);
    c.c.Status = i < 5000 ? "active" : i < 5300 ? "closed" : "blocked";
    if (c.c.Status == "active") {
      c.c.DownRate = (i * 7919 + n * 104729) % 900000;
      c.c.UpRate = (i * 31 + n * 17) % 40000;
      c.c.Down = static_cast<int64_t>(i) * 1000 + n * c.c.DownRate;
      c.c.Up = static_cast<int64_t>(i) * 100 + n * c.c.UpRate;
    } else {
      c.c.End = c.c.Start + std::chrono::seconds(3);
    }
    c.Route = routes[i % 3];
    c.Node = i % 3 == 1 ? "" : "HK " + std::to_string(i % 20);
    c.Chain = {c.Route, c.Node};
    out.push_back(std::move(c));
  }
  return out;
}

Logs Lines(uint64_t from) {
  Logs out;
  out.reserve(2000);
  for (uint64_t i = 0; i < 2000; ++i) {
    uint64_t seq = from + i;
    out.push_back({seq, std::chrono::system_clock::now(), seq % 50 ? "info" : "warning",
                   "[TCP] 127.0.0.1:" + std::to_string(40000 + seq % 20000) + " --> host" + std::to_string(seq % 2000) +
                       ".example.com:443 match DomainSuffix(example.com) using HK " + std::to_string(seq % 20)});
  }
  return out;
}

struct Figures {
  double median = 0, p95 = 0, worst = 0;
  double cpuMedian = 0, cpuP95 = 0;  // the window thread's own CPU time: what a loaded machine adds is waiting
  // Where the window thread's time goes (medians): the merge with the views' updates, and the
  // frame (layouts and the paint of what changed).
  double merge = 0, frame = 0;
  int unpainted = 0;  // polls whose frame did not paint the list
};

double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Counts the paints of the widgets inside one list (the table or the log): each measured
// frame must have painted it, or the figure would time a frame that showed nothing new.
class PaintCount : public QObject {
 public:
  QWidget* list = nullptr;
  int paints = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint && list && o->isWidgetType()) {
      auto* w = static_cast<QWidget*>(o);
      if (w == list || list->isAncestorOf(w)) ++paints;
    }
    return false;
  }
};
PaintCount* gPaints = nullptr;

Figures Measure(UI& ui, QWidget* host, int polls, uint64_t& seq) {
  (void)host;
  std::vector<double> ms, cpu, merge, events;
  int unpainted = 0;
  for (int n = 0; n < polls; ++n) {
    Conns c = Poll(n);
    Logs l = Lines(seq);
    seq += l.size();
    QElapsedTimer t;
    double c0 = ThreadCpuMs();
    t.start();
    Act(ui).apply(std::move(c), std::move(l));
    kit::Flush();
    double c1 = ThreadCpuMs();
    // The window's own frame: the layouts the merge asked for, then the paint of what changed,
    // as the event loop does them after a poll.
    int before = gPaints ? gPaints->paints : 0;
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    double c2 = ThreadCpuMs();
    if (gPaints && gPaints->paints == before) ++unpainted;
    merge.push_back(c1 - c0);
    events.push_back(c2 - c1);
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    cpu.push_back(ThreadCpuMs() - c0);
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  Figures f;
  f.cpuMedian = cpu[cpu.size() / 2];
  f.cpuP95 = cpu[std::min(cpu.size() - 1, static_cast<size_t>(cpu.size() * 0.95))];
  f.p95 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.95))];
  f.worst = ms.back();
  f.median = ms[ms.size() / 2];
  f.merge = MedianOf(merge);
  f.frame = MedianOf(events);
  f.unpainted = unpainted;
  return f;
}

void Report(const char* what, Figures f) {
  std::printf("poll to frame, %-34s median %6.1f ms, p95 %6.1f ms (target <= 16: %s), worst %6.1f ms (target <= 33: %s); "
              "window thread CPU median %5.1f ms, p95 %5.1f ms (merge %.1f, frame %.1f)%s\n",
              what, f.median, f.p95, Met(f.p95 <= 16).c_str(), f.worst, Met(f.worst <= 33).c_str(), f.cpuMedian, f.cpuP95,
              f.merge, f.frame, f.unpainted ? (", " + std::to_string(f.unpainted) + " polls painted no row: WRONG").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  int polls = 60;
  std::string only;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--polls") == 0) polls = std::max(1, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
  }
  auto on = [&only](const char* what) { return only.empty() || only == what; };
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  kit::InstallFlush();

  QFile f(QString(ZOREL_SOURCE_DIR) + "/tests/ui/window/fixtures/ok.json");
  if (!f.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "bench: the window fixture is missing\n");
    return 1;
  }
  app::Snapshot snap = SnapshotFromJson(Json::parse(f.readAll().toStdString()));
  RenderOptions o;
  UI::registerPage("activity", ActivityPage);

  // A page not shown: a fake controller counts fetches while the window sits on another page.
  if (only.empty()) {
    auto ui = FixtureUI(snap, o);
    auto fetches = std::make_shared<std::atomic<int>>(0);
    auto a = std::make_shared<Actions>();
    a->connections = [fetches] {
      ++*fetches;
      return Conns{};
    };
    a->logs = [](uint64_t) { return Logs{}; };
    ui->app = a;
    ui->page.Set("home");
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, o, &host);
    ui->setWindow(host.get());
    host->show();
    Act(*ui).winActive.Set(true);
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 2500) QApplication::processEvents(QEventLoop::AllEvents, 50);
    std::printf("page not shown, 2.5 s: %d fetches, poll running: %s (target 0, no: %s)\n", fetches->load(),
                Act(*ui).polling ? "yes" : "no", Met(fetches->load() == 0 && !Act(*ui).polling).c_str());
    ui->setWindow(nullptr);
  }

  auto ui = FixtureUI(snap, o);
  ui->page.Set("activity");
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  host->resize(o.width, o.height);
  host->show();
  ActivityState& st = Act(*ui);
  uint64_t seq = 1;
  PaintCount paints;
  gPaints = &paints;
  app.installEventFilter(&paints);
  Measure(*ui, host.get(), 2, seq);  // warm up: rows built, fonts loaded
  auto* list = host->findChild<controls::VirtualList*>("conns");
  paints.list = list;

  if (on("rate")) Report("rate order:", Measure(*ui, host.get(), polls, seq));
  st.sort.Set("host");
  st.asc.Set(true);
  if (on("host")) Report("sorted by host:", Measure(*ui, host.get(), polls, seq));
  st.sort.Set("");
  st.asc.Set(false);
  if (list) list->pointerOver().Set(true);
  if (on("held")) Report("held (pointer over the list):", Measure(*ui, host.get(), polls, seq));
  if (list) list->pointerOver().Set(false);
  st.popField.Set("host");
  st.popPill.Set(false);
  st.popQ.Set("");
  st.pop.Set(true);
  kit::Flush();
  QApplication::processEvents();
  if (on("popover")) Report("popover open on host:", Measure(*ui, host.get(), polls, seq));
  st.pop.Set(false);

  // One scroll step of the 5,000-row table.
  if (list && on("scroll")) {
    std::vector<double> ms;
    int unpainted = 0;
    for (int i = 0; i < 120; ++i) {
      QElapsedTimer t;
      t.start();
      int before = paints.paints;
      list->verticalScrollBar()->setValue(list->verticalScrollBar()->value() + 36 * 3);
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents();
      if (paints.paints == before) ++unpainted;
      ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    double p95 = ms[ms.size() * 95 / 100];
    std::printf("scroll step of the 5,000-row table: p95 %.1f ms, worst %.1f ms (target <= 16: %s), rows built %zu%s\n", p95,
                ms.back(), Met(p95 <= 16).c_str(), list->builtRows(),
                unpainted ? (", " + std::to_string(unpainted) + " steps painted no row: WRONG").c_str() : "");
  }

  ui->act.tab.Set("logs");
  kit::Flush();
  QApplication::processEvents();
  paints.list = host->findChild<controls::VirtualList*>("logs");
  if (on("log")) Report("log tab following its end:", Measure(*ui, host.get(), polls, seq));

  // The target counts the process's own anonymous memory (heap, stacks, the window's
  // buffers), not the shared libraries and fonts that resident size adds.
  double anon = RollupMB("Anonymous"), rss = StatusMB("VmRSS");
  std::printf("window anonymous memory with all of that held: %.1f MB (target <= 80: %s); resident %.1f MB\n", anon,
              Met(anon > 0 && anon <= 80).c_str(), rss);
  return 0;
}
