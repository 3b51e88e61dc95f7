// The narrow-window home board at the scale users have, in this process with the window's own
// code: the board on a 20,000-node snapshot in a 390 x 844 window, one node's delay changed,
// to the painted frame; the same with the routes cell open on a group. Each figure is printed
// with its target.
//
//   zorel_bench_phone_home [--nodes N]
//
// Runs with QT_QPA_PLATFORM=offscreen unless it is set.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/phone/home/board.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace {

using zorel::app::Snapshot;

using zorel::bench::Median;
using zorel::bench::Met;

Snapshot Nodes(int nodes) {
  Snapshot snap;
  snap.Mode = "rule";
  snap.Nodes = zorel::bench::Nodes(nodes, {.type = "vmess", .tested = true, .history = true});
  int k = 0;
  for (const char* id : {"ai", "media", "dev", "reject", "direct", "default"}) {
    zorel::app::RouteView v;
    v.ID = id;
    v.Name = id;
    v.Direct = std::string(id) == "direct";
    v.Reject = std::string(id) == "reject";
    if (!v.Direct && !v.Reject) v.Node = snap.Nodes[size_t(k++ * 997) % snap.Nodes.size()].Name;
    snap.Routes.push_back(v);
  }
  return snap;
}

zorel::app::Tick Busy() {
  zorel::app::Tick t;
  t.Active = 40;
  t.Down = 1 << 20;
  for (int i = 0; i < 8; i++) t.Apps.push_back({.App = "app" + std::to_string(i), .Host = "example.com", .Route = "ai", .Down = 1000 * (8 - i), .Conns = 3});
  for (int i = 0; i < 30; i++) {
    zorel::app::EventView e;
    e.Time = zorel::SysTime(std::chrono::seconds(1700000000 + i));
    e.Text = "app → host" + std::to_string(i);
    e.Route = "ai";
    t.Events.push_back(e);
  }
  return t;
}

// Sets each snapshot from make(k) and times it to the painted frame; the median.
double Frames(const std::shared_ptr<zorel::ui::UI>& ui, QWidget* host, const std::function<Snapshot(int)>& make) {
  QImage frame(host->size(), QImage::Format_ARGB32_Premultiplied);
  return Median(zorel::bench::SnapshotFrames(*ui, host, frame, 30, make));
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 20000;
  if (!zorel::bench::ReadOptions(argc, argv, {{"--nodes", &nodes}}, "[--nodes N]")) return 2;
  zorel::bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  zorel::ui::kit::InstallFlush();
  zorel::ui::RenderOptions o;
  o.width = 390;
  o.height = 844;
  auto ui = zorel::ui::FixtureUI(Nodes(nodes), o);
  ui->winW.Set(o.width);
  ui->winH.Set(o.height);
  ui->tick.Set(Busy());
  zorel::ui::theme::Pal p = zorel::ui::theme::WindowPal(*zorel::ui::theme::Palette(false), nullptr, false);
  QElapsedTimer first;
  first.start();
  std::unique_ptr<QWidget> host(zorel::ui::homePhone(*ui, p, nullptr));
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  host->resize(o.width, o.height - 81);
  host->show();
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  QImage img(host->size(), QImage::Format_ARGB32_Premultiplied);
  host->render(&img);
  double firstMs = first.nsecsElapsed() / 1e6;
  Snapshot base = *ui->snap.Peek();
  auto change = [&](int k) {
    Snapshot next = base;
    next.Nodes[size_t(k * 7919) % next.Nodes.size()].Delay += 1 + k;
    return next;
  };
  double folded = Frames(ui, host.get(), change);
  zorel::ui::phoneOpenCell(*ui, "routes", "ai");
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  double open = Frames(ui, host.get(), change);
  std::printf("phone home board on %d nodes: first frame %.0f ms\n", nodes, firstMs);
  std::printf("phone home board, folded, %d nodes, one delay changed to the painted frame: %.2f ms (median; target <= 16 ms: %s)\n",
              nodes, folded, Met(folded <= 16).c_str());
  std::printf("phone home board, routes cell open on a group, %d nodes, one delay changed to the painted frame: %.2f ms (median; target <= 16 ms: %s)\n",
              nodes, open, Met(open <= 16).c_str());
  host.reset();
  ui->closeWork();
  ui->joinWork();
  return 0;
}
