// The home board at users' scale, in this process (no display: offscreen):
// - the GUI thread's work per snapshot with the board shown at 1060 × 760, at 2,000 and at
//   20,000 nodes (10 route groups): from the snapshot's arrival on the loop to the painted
//   frame. Target: growth from 2k to 20k at most 1.5×.
// - the live events list's anonymous memory while 10,000 events pass through it (one new
//   event per tick, the tick holding the newest 50). Target: flat (growth at most 1.1× from
//   the first 1,000 to all 10,000).
//
//   QT_QPA_PLATFORM=offscreen build/bench/zorel_bench_home
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "support/measure.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/theme/palette.h"
#include "ui/desktop/home/page.h"
#include "ui/window/render.h"

namespace {

using namespace zorel;
using namespace zorel::ui;

void Settle() {
  for (int i = 0; i < 6; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
}

app::Snapshot Nodes(int n, int round) {
  app::Snapshot s;
  s.State = "ok";
  s.Mode = "rule";
  s.Takeover.On = true;
  s.Takeover.System.Wanted = true;
  s.Takeover.System.Status = "on";
  s.Nodes.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    app::NodeView v;
    v.Name = "node " + std::to_string(i) + "\u200b‹p1";
    v.Display = "node " + std::to_string(i);
    v.Provider = "p1";
    v.Tested = true;
    v.Delay = 60 + (i * 7 + round) % 400;
    s.Nodes.push_back(std::move(v));
  }
  // The groups' exits spread over the list, the last near its end.
  for (int g = 0; g < 10; ++g) {
    app::RouteView r;
    r.ID = g == 9 ? "default" : "g" + std::to_string(g);
    r.Name = g == 9 ? "Default" : "Group " + std::to_string(g);
    r.Node = s.Nodes[static_cast<size_t>((n - 1) * (g + 1) / 10)].Name;
    r.Share = 0.1;
    s.Routes.push_back(r);
  }
  s.Exit = app::Exit{s.Routes.back().Node, {}};
  return s;
}

double BoardMs(int n) {
  RenderOptions o;
  auto ui = FixtureUI(Nodes(n, 0), o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::unique_ptr<QWidget> page(home::HomePage(*ui, p, nullptr));
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  page->resize(1060, 760);
  page->show();
  ui->setWindow(page.get());
  Settle();
  QImage frame(1060, 760, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms;
  for (int round = 1; round <= 12; ++round) {
    auto next = std::make_shared<const app::Snapshot>(Nodes(n, round));
    // The controller's thread hands the snapshot over (its node index is built there); the
    // loop's share is what is timed.
    ui->setSnapshot(next);
    QElapsedTimer t;
    t.start();
    Settle();
    QPainter g(&frame);
    page->render(&g);
    g.end();
    ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
  }
  ui->setWindow(nullptr);
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

void Events() {
  RenderOptions o;
  auto ui = FixtureUI(Nodes(10, 0), o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.resize(600, 400);
  QWidget* list = nullptr;
  kit::Build(&host, [&] { list = home::EventLines(*ui, p, &host, 6, false, 4); });
  list->setGeometry(0, 0, 600, 400);
  host.show();
  Settle();
  std::vector<app::EventView> events;
  double at1k = 0;
  for (int i = 0; i < 10000; ++i) {
    app::EventView e;
    e.Time = SysTime(std::chrono::seconds(1'700'000'000 + i));
    e.Text = "app" + std::to_string(i % 7) + " → host" + std::to_string(i) + ".test";
    e.Route = "g1";
    events.insert(events.begin(), e);
    if (events.size() > 50) events.pop_back();
    Tick t;
    t.Events = events;
    ui->tick.Set(t);
    Settle();
    if (i == 999) at1k = bench::RollupMB("Anonymous");
  }
  double at10k = bench::RollupMB("Anonymous");
  double ratio = at1k > 0 ? at10k / at1k : 0;
  std::printf("live events: anonymous %.1f MB after 1,000 events, %.1f MB after 10,000 (%.2f×, target ≤ 1.10×: %s)\n",
              at1k, at10k, ratio, bench::Met(ratio <= 1.10).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  kit::SetStill(true);
  double small = BoardMs(2000);
  double large = BoardMs(20000);
  double ratio = small > 0 ? large / small : 0;
  std::printf("home board per snapshot: %.2f ms at 2,000 nodes, %.2f ms at 20,000 (%.2f×, target ≤ 1.5×: %s)\n", small,
              large, ratio, bench::Met(ratio <= 1.5).c_str());
  Events();
  return 0;
}
