// The narrow activity page at a busy machine's scale: 5,000 active connections plus 300
// closed and 300 blocked, every rate and byte count changing at each poll, and 2,000 new log
// lines per poll. In this process with the window's own code, on a 390 x 844 window: the GUI
// time from a merged poll to the painted frame on the connections tab (rate order, sorted by
// host, held), and on the log tab following its end; and the rows the lists built, which must
// stay within one screen however many items the poll brings. Each figure is printed on its
// own line with its target.
//
//   zorel_bench_phone_activity [--polls N]
#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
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
#include "ui/phone/activity/phone_activity.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"

namespace {

using namespace zorel;
using namespace zorel::ui;
using bench::Met;
using bench::PaintCount;
using activity::Conns;
using activity::Logs;

struct Figures {
  double median = 0, p95 = 0, worst = 0, cpuMedian = 0;
  size_t rowsMax = 0;
  int unpainted = 0;
};

Figures Measure(UI& ui, int polls, uint64_t& seq, PaintCount& paints, controls::VirtualList* list) {
  std::vector<double> ms, cpu;
  Figures f;
  for (int n = 0; n < polls; ++n) {
    Conns c = bench::Connections(n);
    Logs l = bench::LogLines(seq);
    seq += l.size();
    QElapsedTimer t;
    double c0 = bench::ThreadCpuMs();
    t.start();
    Act(ui).apply(std::move(c), std::move(l));
    kit::Flush();
    int before = paints.paints;
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    if (paints.paints == before) ++f.unpainted;
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    cpu.push_back(bench::ThreadCpuMs() - c0);
    if (list) f.rowsMax = std::max(f.rowsMax, list->builtRows());
  }
  f.median = bench::Median(ms);
  f.p95 = bench::Percentile(ms, 0.95);
  f.worst = bench::Max(ms);
  f.cpuMedian = bench::Median(cpu);
  return f;
}

void Report(const char* what, const Figures& f, size_t screenRows) {
  std::printf("phone poll to frame, %-22s median %6.1f ms, p95 %6.1f ms (target <= 16: %s), worst %6.1f ms; "
              "window thread CPU median %5.1f ms; rows built at most %zu (one screen is %zu: %s)%s\n",
              what, f.median, f.p95, Met(f.p95 <= 16).c_str(), f.worst, f.cpuMedian, f.rowsMax, screenRows,
              Met(f.rowsMax <= screenRows).c_str(),
              f.unpainted ? (", " + std::to_string(f.unpainted) + " polls painted no row: WRONG").c_str() : "");
}

}  // namespace

int main(int argc, char** argv) {
  int polls = 60;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--polls") == 0) polls = std::max(1, std::atoi(argv[i + 1]));
  bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  kit::InstallFlush();

  std::optional<app::Snapshot> snap = bench::WindowFixture();
  if (!snap) {
    std::fprintf(stderr, "bench: the window fixture is missing\n");
    return 1;
  }
  RenderOptions o;
  o.width = 390;
  o.height = 844;
  auto ui = FixtureUI(*snap, o);
  ui->page.Set("activity");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  auto host = std::make_unique<QWidget>();
  host->setFixedSize(o.width, o.height);
  QWidget* page = nullptr;
  kit::Build(host.get(), [&] { page = actPhonePage(*ui, p, host.get()); });
  page->setGeometry(0, 0, o.width, o.height);
  host->show();
  uint64_t seq = 1;
  PaintCount paints;
  app.installEventFilter(&paints);
  auto* conns = host->findChild<controls::VirtualList*>("pconns");
  paints.list = conns;
  Measure(*ui, 2, seq, paints, conns);  // warm up: rows built, fonts loaded
  // A screen of rows: as many as the list's height holds, one more cut at each edge.
  size_t screen = static_cast<size_t>(conns ? conns->viewport()->height() / 58 + 2 : 0);
  size_t slack = screen;
  ActivityState& st = Act(*ui);
  Report("rate order:", Measure(*ui, polls, seq, paints, conns), slack);
  st.sort.Set("host");
  st.asc.Set(true);
  Report("sorted by host:", Measure(*ui, polls, seq, paints, conns), slack);
  st.sort.Set("");
  st.asc.Set(false);
  st.hold.Set(true);
  Report("held:", Measure(*ui, polls, seq, paints, conns), slack);
  st.hold.Set(false);
  std::printf("connections tab: %zu rows in the list, %zu built, one screen holds %zu\n", conns ? conns->count() : 0,
              conns ? conns->builtRows() : 0, screen);

  ui->act.tab.Set("logs");
  kit::Flush();
  QApplication::processEvents();
  auto* logs = host->findChild<controls::VirtualList*>("plogs");
  paints.list = logs;
  Measure(*ui, 2, seq, paints, logs);
  // Log rows are at least 44 high.
  size_t logScreen = static_cast<size_t>(logs ? logs->viewport()->height() / 44 + 2 : 0);
  Report("log tab, following:", Measure(*ui, polls, seq, paints, logs), logScreen);
  std::printf("log tab: %zu lines in the list, %zu built\n", logs ? logs->count() : 0, logs ? logs->builtRows() : 0);
  return 0;
}
