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
#include <QFile>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/activity/state.h"
#include "ui/phone/activity/phone_activity.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"

#include "bench_support.h"

namespace {

using zorel::bench::Met;

using namespace zorel;
using namespace zorel::ui;
using activity::Conn;
using activity::Conns;
using activity::Logs;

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

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Counts the paints inside one list, so that a measured frame is one that painted rows.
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

struct Figures {
  double median = 0, p95 = 0, worst = 0, cpuMedian = 0;
  size_t rowsMax = 0;
  int unpainted = 0;
};

Figures Measure(UI& ui, int polls, uint64_t& seq, PaintCount& paints, controls::VirtualList* list) {
  std::vector<double> ms, cpu;
  Figures f;
  for (int n = 0; n < polls; ++n) {
    Conns c = Poll(n);
    Logs l = Lines(seq);
    seq += l.size();
    QElapsedTimer t;
    double c0 = ThreadCpuMs();
    t.start();
    Act(ui).apply(std::move(c), std::move(l));
    kit::Flush();
    int before = paints.paints;
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    if (paints.paints == before) ++f.unpainted;
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    cpu.push_back(ThreadCpuMs() - c0);
    if (list) f.rowsMax = std::max(f.rowsMax, list->builtRows());
  }
  std::sort(ms.begin(), ms.end());
  std::sort(cpu.begin(), cpu.end());
  f.median = ms[ms.size() / 2];
  f.p95 = ms[std::min(ms.size() - 1, static_cast<size_t>(ms.size() * 0.95))];
  f.worst = ms.back();
  f.cpuMedian = cpu[cpu.size() / 2];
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
  o.width = 390;
  o.height = 844;
  auto ui = FixtureUI(snap, o);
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
