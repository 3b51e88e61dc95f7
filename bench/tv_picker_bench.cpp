// The TV home page with the node picker open over it, at the scale users have, in this process
// with the window's own code: a 20,000-node snapshot, one node's delay changed, to the window's
// painted frame (median and 95th percentile; and the whole window drawn again, the worst case);
// the picker's rows built, at the top of the list, while
// snapshots came and after walking down past the bottom of the view with the remote's Down,
// beside how many fit on the screen; and a press of Down to the painted frame. Each figure is
// printed with its target.
//
//   zorel_bench_tv_picker [--nodes N] [--groups N] [--frames N]
//
// Runs with QT_QPA_PLATFORM=offscreen unless it is set.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "routes/build.h"
#include "routes/services.h"
#include "settings/settings.h"
#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/tv/home/tv_home.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace {

using zorel::app::Snapshot;

using zorel::bench::Met;

// The element at rank q·(n - 1), rounded, of the sorted series: of 60 frames, the median is the
// 31st and the 95th percentile the 57th.
double Pct(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

Snapshot Scene(int nodes, int groups, std::string* first) {
  zorel::settings::Settings s;
  for (int g = 0; g < groups; ++g) {
    std::string id = s.Routing.AddGroup(s.Rules, "Group " + std::to_string(g));
    if (g == 0) *first = id;
  }
  Snapshot snap;
  snap.Mode = "rule";
  snap.Core.State = "running";
  snap.Takeover.On = true;
  snap.Settings = s;
  snap.Providers = {{.ID = "p0", .Name = "Alpha", .Enabled = true}, {.ID = "p1", .Name = "Beta", .Enabled = true}};
  snap.Nodes = zorel::bench::Nodes(
      nodes, {.providers = 2, .type = "vmess", .tested = true, .untestedEvery = 7, .where = zorel::bench::NodeShape::City});
  for (const auto& r : zorel::routes::Build(s.Routing, s.Rules)) {
    zorel::app::RouteView v;
    v.ID = r.ID;
    v.Name = zorel::routes::Title(r);
    v.Direct = r.ID == "direct";
    v.Reject = r.ID == "reject";
    v.Main = {.Name = "gstatic.com", .URL = "https://www.gstatic.com/generate_204"};
    if (!v.Direct && !v.Reject) v.Node = snap.Nodes[(snap.Routes.size() * 997) % snap.Nodes.size()].Name;
    snap.Routes.push_back(v);
  }
  return snap;
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 20000, groups = 12, frames = 60;
  if (!zorel::bench::ReadOptions(argc, argv, {{"--nodes", &nodes}, {"--groups", &groups}, {"--frames", &frames}},
                                 "[--nodes N] [--groups N] [--frames N]"))
    return 2;
  zorel::bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  zorel::ui::kit::InstallFlush();
  zorel::ui::kit::SetStill(true);  // the frames measured are the view's work, not an animation's
  zorel::ui::tvSetNative();
  zorel::ui::RenderOptions o;
  o.width = 1280;
  o.height = 720;
  std::string group;
  auto ui = zorel::ui::FixtureUI(Scene(nodes, groups, &group), o);
  zorel::ui::theme::Pal p = zorel::ui::tvLook(zorel::ui::theme::WindowPal(*zorel::ui::theme::Palette(false), nullptr, false));

  QWidget host;
  host.resize(o.width, o.height);
  auto* l = new QVBoxLayout(&host);
  l->setContentsMargins(0, 0, 0, 0);
  zorel::ui::kit::Build(&host, [&] {
    l->addWidget(zorel::ui::tvHome(*ui, p, &host));
    zorel::ui::tvPicker(*ui, p, &host);
  });
  host.show();
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);

  QElapsedTimer open;
  open.start();
  zorel::ui::tvs(*ui).pick.Set(group);
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  host.render(&frame);
  double openMs = open.nsecsElapsed() / 1e6;

  auto* list = host.findChild<zorel::ui::controls::VirtualList*>("tv-nodes");
  if (!list) {
    std::fprintf(stderr, "the node picker did not open\n");
    return 1;
  }
  size_t screen = static_cast<size_t>(list->viewport()->height() / list->estimate() + 1);
  size_t builtTop = list->builtRows();

  Snapshot base = *ui->snap.Peek();
  std::vector<double> ms, flushMs, eventsMs, orderMs;
  size_t builtMax = 0;
  for (int k = 0; k < frames; ++k) {
    auto next = std::make_shared<Snapshot>(base);
    next->Nodes[size_t(k * 37) % next->Nodes.size()].Delay += 1 + k;
    std::shared_ptr<const Snapshot> shown = next;
    zorel::bench::Lap lap = zorel::bench::ToFrame(&host, &frame, [&] { ui->setSnapshot(shown); });
    flushMs.push_back(lap.flush);
    eventsMs.push_back(lap.events);
    ms.push_back(lap.frame);
    builtMax = std::max(builtMax, list->builtRows());
    QElapsedTimer r;
    r.start();
    auto order = zorel::ui::kit::Untracked([&] { return zorel::ui::tvNodes(*ui, group); });
    std::vector<std::string> keys;
    keys.reserve(order.size());
    for (const auto& it : order) keys.push_back(shown->Nodes[it.index].Name);
    orderMs.push_back(r.nsecsElapsed() / 1e6);
  }

  // The remote's Down from the first row to three screens below, each press to its frame.
  std::vector<double> downMs, downLoopMs;
  list->setCurrentRow(0);
  if (QWidget* first = list->rowWidget(list->keys()[0])) first->setFocus();
  for (size_t i = 0; i < 3 * screen; ++i) {
    QWidget* at = QApplication::focusWidget();
    if (!at) break;
    zorel::bench::Lap lap = zorel::bench::ToFrame(&host, &frame, [&] {
      QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
      QApplication::sendEvent(at, &down);
    });
    downLoopMs.push_back(lap.events);
    downMs.push_back(lap.frame);
  }
  size_t builtWalk = list->builtRows();
  bool within = std::max({builtTop, builtMax, builtWalk}) <= 2 * screen;
  // The window's own frame: the loop's events repaint what changed into the window's backing
  // store, as on screen. The whole window drawn again on top of that is the worst case.
  double median = Pct(eventsMs, 0.5), p95 = Pct(eventsMs, 0.95);

  std::printf("TV home with the node picker open on %d nodes, %d groups, 1280x720: opening to its frame %.0f ms\n", nodes,
              groups, openMs);
  std::printf("one delay changed to the window's painted frame (what changed repainted by the loop): median %.2f ms, "
              "p95 %.2f ms over %d frames (target <= 16 ms: %s)\n",
              median, p95, frames, Met(p95 <= 16).c_str());
  std::printf("  of which the snapshot's effects %.2f ms (median); the whole window drawn again on top: median %.2f ms, "
              "p95 %.2f ms\n",
              Pct(flushMs, 0.5), Pct(ms, 0.5), Pct(ms, 0.95));
  std::printf("  the picker's order and keys alone %.2f ms (median)\n", Pct(orderMs, 0.5));
  std::printf("Down on a row to the window's painted frame: median %.2f ms, p95 %.2f ms over %zu presses (the whole "
              "window drawn again on top: median %.2f ms)\n",
              Pct(downLoopMs, 0.5), Pct(downLoopMs, 0.95), downLoopMs.size(), Pct(downMs, 0.5));
  std::printf("picker rows: %zu listed, %zu fit on the screen; built %zu at opening, at most %zu while snapshots came, %zu "
              "after walking down %zu rows (target: within one screen of the view, <= %zu: %s)\n",
              list->count(), screen, builtTop, builtMax, builtWalk, downMs.size(), 2 * screen, Met(within).c_str());
  ui->closeWork();
  ui->joinWork();
  return 0;
}
