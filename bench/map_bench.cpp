// The exit map at 1600 × 900, opened, with 50 route groups: one frame of its three layers
// (target ≤ 8 ms), one frame of the motion layer alone (≤ 2 ms), and the repaints an idle map
// asks for in 5 s with the takeover off and nothing easing (target 0).
//
//   QT_QPA_PLATFORM=offscreen build/bench/zorel_bench_map
//   (ZOREL_BENCH_PNG=frame.png also saves the last three-layer frame)
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/hero_state.h"
#include "ui/desktop/home/map.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"

namespace {

using namespace zorel;
using namespace zorel::ui;

app::Snapshot Fifty(bool on) {
  app::Snapshot s;
  s.Mode = "rule";
  s.Takeover.On = on;
  s.You = app::Located{};
  s.You->Place = app::Place{"CN", "上海", "", 31.2, 121.5};
  for (int i = 0; i < 50; ++i) {
    app::NodeView n;
    n.Name = "node " + std::to_string(i);
    n.Display = n.Name;
    n.Tested = true;
    n.Delay = 80 + i;
    n.Where.edit().Place = app::Place{"XX", "city " + std::to_string(i), "", double(-40 + (i * 7) % 100), double(-170 + (i * 37) % 340)};
    s.Nodes.push_back(n);
    app::RouteView r;
    r.ID = "g" + std::to_string(i + 1);
    r.Name = "group " + std::to_string(i + 1);
    r.Node = n.Name;
    r.Share = 1.0 / 50;
    s.Routes.push_back(r);
  }
  return s;
}

struct Cell {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QWidget* map = nullptr;
};

Cell Make(bool on) {
  Cell c;
  RenderOptions o;
  o.width = 1600;
  o.height = 900;
  c.ui = FixtureUI(Fifty(on), o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  c.host = std::make_unique<QWidget>();
  c.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  c.host->setFixedSize(1600, 900);
  kit::Build(c.host.get(), [&] { c.map = home::MapCell(*c.ui, p, c.host.get(), "expanded", 1600, 900); });
  c.map->setGeometry(0, 0, 1600, 900);
  c.host->show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  return c;
}

void BM_MapFrame(benchmark::State& state) {
  Cell c = Make(true);
  QImage img(1600, 900, QImage::Format_ARGB32_Premultiplied);
  QWidget* layers[] = {c.map->findChild<QWidget*>("map-land"), c.map->findChild<QWidget*>("map-arcs"),
                       c.map->findChild<QWidget*>("map-motion")};
  for (auto _ : state) {
    img.fill(Qt::white);
    QPainter g(&img);
    for (QWidget* l : layers) l->render(&g, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  }
  // ZOREL_BENCH_PNG=file keeps the last frame to look at.
  if (const char* png = std::getenv("ZOREL_BENCH_PNG")) img.save(png);
}
BENCHMARK(BM_MapFrame)->Unit(benchmark::kMillisecond);

// A frame while the map is dragged: every frame pans the view by a pixel, so the kept arcs
// frame is painted afresh each time (the slow path of a drag).
void BM_MapFramePanning(benchmark::State& state) {
  Cell c = Make(true);
  QImage img(1600, 900, QImage::Format_ARGB32_Premultiplied);
  QWidget* layers[] = {c.map->findChild<QWidget*>("map-land"), c.map->findChild<QWidget*>("map-arcs"),
                       c.map->findChild<QWidget*>("map-motion")};
  home::HeroUI& h = home::heroOf(*c.ui);
  double step = 0.05;
  for (auto _ : state) {
    home::MapView v = h.mapView.Peek();
    v.zoom = 2;
    v.dlon += step;
    step = -step;
    h.mapMoved = true;
    h.mapView.Set(v);
    kit::Flush();
    img.fill(Qt::white);
    QPainter g(&img);
    for (QWidget* l : layers) l->render(&g, QPoint(), QRegion(), QWidget::DrawWindowBackground);
  }
}
BENCHMARK(BM_MapFramePanning)->Unit(benchmark::kMillisecond);

void BM_MotionFrame(benchmark::State& state) {
  Cell c = Make(true);
  QImage img(1600, 900, QImage::Format_ARGB32_Premultiplied);
  c.map->findChild<QWidget*>("map-arcs")->render(&img);  // fills the comets' tracks
  QWidget* motion = c.map->findChild<QWidget*>("map-motion");
  for (auto _ : state) {
    img.fill(Qt::transparent);
    motion->render(&img);
  }
}
BENCHMARK(BM_MotionFrame)->Unit(benchmark::kMillisecond);

// Counts paint events of the map's layers.
struct Paints : QObject {
  int n = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++n;
    return false;
  }
};

void IdleRepaints() {
  Cell c = Make(false);
  bench::RunFor(1500);  // the first frames and eases
  Paints p;
  for (const char* n : {"map-land", "map-arcs", "map-motion"}) c.map->findChild<QWidget*>(n)->installEventFilter(&p);
  bench::RunFor(5000);
  std::printf("idle map, takeover off: %d layer repaints in 5 s (target 0), motion rate %d/s\n", p.n,
              home::MapFrameRate(c.map));
}

}  // namespace

int main(int argc, char** argv) {
  bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  kit::InstallFlush();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  IdleRepaints();
  return 0;
}
