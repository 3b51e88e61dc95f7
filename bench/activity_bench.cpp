// The activity screen at the scale a busy machine has: 5,000 active connections plus the 300
// closed and 300 blocked the monitor keeps, every rate and byte count changing at each poll,
// and 2,000 new log lines per poll, for 60 polls. In this process with the window's own code:
// the GUI time from a merged poll to the painted frame in the default rate order, sorted by
// host, held (the pointer over the list), with the filter popover open on the host field
// (about 2,000 values), and on the log tab following its end (the polled list's value index is
// made before the hand-over, as the poll's worker does, and printed apart); one scroll step of the 5,000-row
// table; the process's anonymous memory (and its resident size) with all of that held; and that a page not shown polls nothing.
// Each figure is printed on its own line with its target.
//
//   zorel_bench_activity [--polls N] [--only rate|host|held|popover|scroll|log]
// (--only measures one case, for a profiler's run; the memory line then means little.)
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/state.h"
#include "ui/window/render.h"

namespace {

using namespace zorel;
using namespace zorel::ui;
using bench::Met;
using bench::Percentile;
using activity::Conns;
using activity::Logs;

struct Figures {
  double median = 0, p95 = 0, worst = 0;
  double cpuMedian = 0, cpuP95 = 0;  // the window thread's own CPU time: what a loaded machine adds is waiting
  // Where the window thread's time goes (medians): the merge with the views' updates, and the
  // frame (layouts and the paint of what changed).
  double merge = 0, frame = 0;
  double offLoop = 0;  // the poll's worker: the value index of the polled list (median)
  int unpainted = 0;  // polls whose frame did not paint the list
};

bench::PaintCount* gPaints = nullptr;

Figures Measure(UI& ui, QWidget* host, int polls, uint64_t& seq) {
  (void)host;
  std::vector<double> ms, cpu, merge, events, offLoop;
  int unpainted = 0;
  ConnIndexBase base = ActIndexBase(ui);
  for (int n = 0; n < polls; ++n) {
    Conns c = bench::Connections(n);
    Logs l = bench::LogLines(seq);
    seq += l.size();
    // The poll's worker makes the polled list's value index before handing the list over, as
    // the program's poll does; it is timed apart, not as the window thread's.
    double w0 = bench::ThreadCpuMs();
    MadeConnIndex made = makeConnIndex(c, std::move(base));
    offLoop.push_back(bench::ThreadCpuMs() - w0);
    QElapsedTimer t;
    double c0 = bench::ThreadCpuMs();
    t.start();
    activity::DevNames dev = ActIndexDevs(*ui.snap.Peek());
    Act(ui).apply(std::move(c), std::move(l), std::move(made), &dev);
    base = ActIndexBase(ui);
    kit::Flush();
    double c1 = bench::ThreadCpuMs();
    // The window's own frame: the layouts the merge asked for, then the paint of what changed,
    // as the event loop does them after a poll.
    int before = gPaints ? gPaints->paints : 0;
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    double c2 = bench::ThreadCpuMs();
    if (gPaints && gPaints->paints == before) ++unpainted;
    merge.push_back(c1 - c0);
    events.push_back(c2 - c1);
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    cpu.push_back(bench::ThreadCpuMs() - c0);
  }
  Figures f;
  f.cpuMedian = bench::Median(cpu);
  f.cpuP95 = Percentile(cpu, 0.95);
  f.p95 = Percentile(ms, 0.95);
  f.worst = bench::Max(ms);
  f.median = bench::Median(ms);
  f.merge = bench::Median(merge);
  f.frame = bench::Median(events);
  f.offLoop = bench::Median(offLoop);
  f.unpainted = unpainted;
  return f;
}

void Report(const char* what, Figures f) {
  std::printf("poll to frame, %-34s median %6.1f ms, p95 %6.1f ms (target <= 16: %s), worst %6.1f ms (target <= 33: %s); "
              "window thread CPU median %5.1f ms, p95 %5.1f ms (merge %.1f, frame %.1f); value index off the loop %.1f ms%s\n",
              what, f.median, f.p95, Met(f.p95 <= 16).c_str(), f.worst, Met(f.worst <= 33).c_str(), f.cpuMedian, f.cpuP95,
              f.merge, f.frame, f.offLoop, f.unpainted ? (", " + std::to_string(f.unpainted) + " polls painted no row: WRONG").c_str() : "");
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
  bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  kit::InstallFlush();

  std::optional<app::Snapshot> fixture = bench::WindowFixture();
  if (!fixture) {
    std::fprintf(stderr, "bench: the window fixture is missing\n");
    return 1;
  }
  const app::Snapshot& snap = *fixture;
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
    bench::RunFor(2500);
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
  bench::PaintCount paints;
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
    double p95 = Percentile(ms, 0.95);
    std::printf("scroll step of the 5,000-row table: p95 %.1f ms, worst %.1f ms (target <= 16: %s), rows built %zu%s\n", p95,
                bench::Max(ms), Met(p95 <= 16).c_str(), list->builtRows(),
                unpainted ? (", " + std::to_string(unpainted) + " steps painted no row: WRONG").c_str() : "");
  }

  ui->act.tab.Set("logs");
  kit::Flush();
  QApplication::processEvents();
  paints.list = host->findChild<controls::VirtualList*>("logs");
  if (on("log")) Report("log tab following its end:", Measure(*ui, host.get(), polls, seq));

  // The target counts the process's own anonymous memory (heap, stacks, the window's
  // buffers), not the shared libraries and fonts that resident size adds.
  double anon = bench::RollupMB("Anonymous"), rss = bench::StatusMB("VmRSS");
  std::printf("window anonymous memory with all of that held: %.1f MB (target <= 80: %s); resident %.1f MB\n", anon,
              Met(anon > 0 && anon <= 80).c_str(), rss);
  return 0;
}
