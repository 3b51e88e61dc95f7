// Drawing the window surface of the heaviest built-in skins at 1060 × 760: the first draw
// (which bakes the still layers), a cached redraw, and one frame of the animated layers.
// Targets: a cached redraw under 2 ms, an animated frame under 4 ms.
//
//   QT_QPA_PLATFORM=offscreen build/bench/zorel_bench_skin
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>

#include "support/measure.h"
#include "ui/base/skin/skins.h"
#include "ui/base/skin/surface.h"
#include "ui/base/theme/palette.h"

namespace {

using namespace zorel::ui;

// The palette is copied before the accent is set, so the entry in the shared skin list stays as
// loaded. The dark variant is taken when there is one, else the light one, so a skin listed here
// needs at least one of them.
theme::Pal PalOf(const std::string& id) {
  skin::LoadSkins();
  for (const auto& s : theme::Skins()) {
    if (s.id == id) {
      theme::Pal p = *(s.dark ? s.dark : s.light);
      p.setAccent(s.accent);
      return p;
    }
  }
  // An id that matches no loaded skin ends the run here, before anything is timed.
  std::abort();
}

// With moving true this keeps the layers whose Motion is anything but "static", with false the
// static ones, in the pack's order either way.
std::vector<std::shared_ptr<const zorel::skin::Layer>> Layers(const theme::Pal& pal, bool moving) {
  std::vector<std::shared_ptr<const zorel::skin::Layer>> out;
  for (const auto& l : pal.pack->GetSurface("window")->Layers) {
    if ((l->Motion != "static") == moving) out.push_back(l);
  }
  return out;
}

const char* kSkins[] = {"christmas", "sakura", "shanshui"};

void FirstDraw(benchmark::State& st) {
  theme::Pal pal = PalOf(kSkins[st.range(0)]);
  QImage img(1060, 760, QImage::Format_ARGB32_Premultiplied);
  auto layers = Layers(pal, false);
  for (auto _ : st) {
    // Trimming inside the timed loop makes each iteration bake afresh; the trim's own time is part
    // of the figure.
    skin::TrimBakes();
    QPainter p(&img);
    skin::PaintLayers(p, pal, layers, "bench", false, QRectF(0, 0, 1060, 760), nullptr);
  }
  st.SetLabel(kSkins[st.range(0)]);
}

void CachedRedraw(benchmark::State& st) {
  theme::Pal pal = PalOf(kSkins[st.range(0)]);
  QImage img(1060, 760, QImage::Format_ARGB32_Premultiplied);
  auto layers = Layers(pal, false);
  // Trimming once and warming up before the timed loop keeps the bake out of the figure, whichever
  // benchmark ran earlier.
  skin::TrimBakes();
  for (int i = 0; i < 3; i++) {  // bake, then the one redraw round
    QPainter p(&img);
    skin::PaintLayers(p, pal, layers, "bench", false, QRectF(0, 0, 1060, 760), nullptr);
  }
  for (auto _ : st) {
    QPainter p(&img);
    skin::PaintLayers(p, pal, layers, "bench", false, QRectF(0, 0, 1060, 760), nullptr);
  }
  st.SetLabel(std::string(kSkins[st.range(0)]) + " (target < 2 ms)");
}

void AnimatedFrame(benchmark::State& st) {
  theme::Pal pal = PalOf(kSkins[st.range(0)]);
  QImage img(1060, 760, QImage::Format_ARGB32_Premultiplied);
  auto layers = Layers(pal, true);
  double t = 0;
  for (auto _ : st) {
    // The clock is set by hand, so every frame shows a new moment however fast the loop runs. At
    // 0.05 a step, the whole-number argument moves on about every twenty frames.
    skin::SetFixedClock(t, int64_t(t));
    t += 0.05;
    QPainter p(&img);
    skin::PaintLayers(p, pal, layers, "bench-moving", false, QRectF(0, 0, 1060, 760), nullptr);
  }
  // The fixed clock outlives the loop, so it is released before another benchmark draws.
  skin::ClearFixedClock();
  st.SetLabel(std::string(kSkins[st.range(0)]) + " " + std::to_string(layers.size()) + " moving layers (target < 4 ms)");
}

// The range is the index into kSkins, 0 to 2; a skin added there needs a wider range in all three
// lines.
BENCHMARK(FirstDraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(CachedRedraw)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(AnimatedFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform when the application object is built, so this has to come first.
  zorel::bench::OffscreenUnlessSet();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
