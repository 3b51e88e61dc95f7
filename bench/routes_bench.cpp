// The routes page at the scale users have, in this process with the window's own code: the
// page with a group's node picker open, one node's delay changed, to the painted frame, at
// 2,000 nodes and at 20,000 in turns over several stretches (the median of each stretch, the
// median of those and their spread, and the ratio of the two sizes: the frame at 20,000 nodes
// is held to 16 ms and to twice the one at 2,000); and an imported configuration's
// 5,000-member group, one member's delay changed, to the painted frame. Each figure is printed
// with its target.
//
//   zorel_bench_routes [--nodes N] [--small N] [--stretches N] [--members N]
//
// Runs with QT_QPA_PLATFORM=offscreen unless it is set.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/picker.h"
#include "ui/desktop/routes/picker_view.h"
#include "ui/desktop/routes/scope.h"
#include "ui/desktop/routes/worked.h"
#include "ui/base/theme/palette.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace {

using zorel::app::Snapshot;

using zorel::bench::Max;
using zorel::bench::Median;
using zorel::bench::Met;

Snapshot Nodes(int nodes, zorel::settings::Settings s, const std::string& group) {
  Snapshot snap;
  snap.Settings = s;
  snap.Nodes = zorel::bench::Nodes(nodes, {.type = "vmess", .tested = true, .history = true, .where = zorel::bench::NodeShape::Country});
  zorel::app::RouteView v;
  v.ID = group;
  v.Name = "G";
  v.Node = snap.Nodes[0].Name;
  snap.Routes.push_back(v);
  return snap;
}

// Sets each snapshot from make(k) and times it to the painted frame; the median.
double Frames(const std::shared_ptr<zorel::ui::UI>& ui, QWidget* host, const std::function<Snapshot(int)>& make) {
  QImage frame(host->size(), QImage::Format_ARGB32_Premultiplied);
  return Median(zorel::bench::SnapshotFrames(*ui, host, frame, 30, make));
}

// One stretch of the picker's frames: the routes page with the group's picker open on that
// many nodes, 30 snapshots each with one node's delay changed, each timed to the painted frame.
// The medians of the frame's time and of the GUI thread's processor time, in ms.
struct Stretch {
  double frame = 0, cpu = 0;
};
Stretch PickerStretch(int nodes, double* firstMs = nullptr) {
  zorel::settings::Settings s;
  std::string id = s.Routing.AddGroup(s.Rules, "G");
  zorel::ui::RenderOptions o;
  auto ui = zorel::ui::FixtureUI(Nodes(nodes, s, id), o);
  ui->page.Set("routes");
  zorel::ui::openGroup(*ui, id);
  std::unique_ptr<QWidget> host;
  QElapsedTimer first;
  first.start();
  zorel::ui::RenderWindow(ui, o, &host);
  if (firstMs) *firstMs = first.nsecsElapsed() / 1e6;
  Snapshot base = *ui->snap.Peek();
  QImage image(host->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> frame, cpu;
  for (int k = 0; k < 30; ++k) {
    Snapshot next = base;
    next.Nodes[size_t(k) % next.Nodes.size()].Delay += 1 + k;
    auto shared = std::make_shared<const Snapshot>(std::move(next));
    auto lap = zorel::bench::ToFrame(host.get(), &image, [&] { ui->setSnapshot(shared); });
    frame.push_back(lap.frame);
    cpu.push_back(lap.cpu);
  }
  ui->closeWork();
  ui->joinWork();
  return {Median(frame), Median(cpu)};
}

// The picker's frame at the small and the large node count, in turns over the stretches.
void PickerScale(int small, int large, int stretches) {
  std::vector<double> lows, highs, ratios, lowCpu, highCpu;
  double firstLow = 0, firstHigh = 0;
  for (int k = 0; k < stretches; ++k) {
    Stretch lo = PickerStretch(small, k == 0 ? &firstLow : nullptr);
    Stretch hi = PickerStretch(large, k == 0 ? &firstHigh : nullptr);
    lows.push_back(lo.frame);
    highs.push_back(hi.frame);
    lowCpu.push_back(lo.cpu);
    highCpu.push_back(hi.cpu);
    ratios.push_back(hi.frame / lo.frame);
    std::printf("  stretch %d: %d nodes %.2f ms (GUI thread %.2f ms), %d nodes %.2f ms (GUI thread %.2f ms), ratio %.2f\n",
                k + 1, small, lo.frame, lo.cpu, large, hi.frame, hi.cpu, hi.frame / lo.frame);
  }
  auto least = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  double low = Median(lows), high = Median(highs), ratio = Median(ratios);
  std::printf("routes page, picker open: first frame %.0f ms at %d nodes, %.0f ms at %d nodes\n", firstLow, small,
              firstHigh, large);
  std::printf("routes page, picker open, one delay changed to the painted frame, median of %d stretches (spread):\n",
              stretches);
  std::printf("  %d nodes: %.2f ms (%.2f-%.2f; GUI thread %.2f ms)\n", small, low, least(lows), Max(lows), Median(lowCpu));
  std::printf("  %d nodes: %.2f ms (%.2f-%.2f; GUI thread %.2f ms) (target <= 16 ms: %s)\n", large, high, least(highs),
              Max(highs), Median(highCpu), Met(high <= 16).c_str());
  std::printf("  ratio %d/%d nodes: %.2f (%.2f-%.2f) (target <= 2: %s)\n", large, small, ratio, least(ratios), Max(ratios),
              Met(ratio <= 2).c_str());
}

// What the picker's head works out again on every snapshot at this scale. The region chip of a
// group that is not automatic (its key and its field) is worked out on the window's thread: its
// time. The notes of an automatic group with a search that matches thousands of nodes outside
// its range, and the common-regions editor's counts, are worked out on the window's workers:
// the window's thread's processor time per snapshot for both views (reading their inputs,
// starting the work, taking the answers), and beside it the time until both answers landed.
// Medians, in ms; the window's thread against 1 ms.
void PartsPerSnapshot(int nodes) {
  zorel::settings::Settings s;
  std::string id = s.Routing.AddGroup(s.Rules, "G");
  auto snap = std::make_shared<const Snapshot>(Nodes(nodes, s, id));
  zorel::ui::scope::SnapFn now = [snap] { return snap; };
  auto time = [](auto&& run) {
    std::vector<double> ms;
    for (int k = 0; k < 30; ++k) {
      QElapsedTimer t;
      t.start();
      run();
      ms.push_back(t.nsecsElapsed() / 1e6);
    }
    return Median(ms);
  };
  // The region chip's key walks the nodes only up to the first one of the filter's region.
  double chip = time([&] {
    std::string flag;
    for (const auto& n : snap->Nodes)
      if (n.Where->Place && n.Where->Place->Country == "US") {
        flag = n.Where->Place->Flag;
        break;
      }
    auto f = zorel::ui::scope::regionFilter(now, {{"", "-", "All"}, {"US", flag, "US"}, {"?", "", "Unknown"}}, "US",
                                            [](const std::string&) {});
    if (f.value.empty()) std::abort();
  });

  // The notes and the common regions, as the picker's head shows them, with a controller so
  // that their work goes to the workers.
  s.Routing.ChangePolicy(id, [](zorel::routes::Policy& p) {
    p.Mode = "auto";
    p.Regions = {"JP"};
    p.Providers = {"p1", "p2"};
  });
  zorel::settings::Settings stored = s;
  Snapshot base = Nodes(nodes, s, id);
  zorel::ui::RenderOptions o;
  auto ui = zorel::ui::FixtureUI(base, o);
  ui->app = zorel::bench::SettingsActions(stored);
  ui->home.query.Set("node");
  zorel::ui::theme::Pal p = zorel::ui::theme::WindowPal(*zorel::ui::theme::Palette(false), nullptr, false);
  QWidget host;
  auto* notes = zorel::ui::PickNotesView(*ui, p, id, &host);
  auto* common = zorel::ui::CommonRegionsView(*ui, p, id, &host);
  (void)common;
  zorel::ui::kit::Flush();
  if (!notes->findChild<QWidget*>("notes")) std::abort();
  auto& landed = zorel::ui::routesview::WorkedLandings();
  auto cpu = [] {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
  };
  std::vector<double> loop, answered;
  // Every snapshot is kept to the end: dropping the one before is the snapshot path's cost.
  std::vector<std::shared_ptr<const Snapshot>> kept;
  for (int k = 0; k < 30; ++k) {
    Snapshot next = base;
    next.Nodes[size_t(k) % next.Nodes.size()].Delay += 1 + k;
    auto shared = std::make_shared<const Snapshot>(std::move(next));
    kept.push_back(shared);
    uint64_t before = landed.load();
    QElapsedTimer wall;
    double c0 = cpu();
    wall.start();
    ui->snap.SetShared(shared);
    zorel::ui::kit::Flush();
    // Blocks between events (the overload with a time limit would spin), so the processor time
    // is the work the answers caused.
    while (landed.load() < before + 2) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    double c1 = cpu();
    answered.push_back(wall.nsecsElapsed() / 1e6);
    loop.push_back(c1 - c0);
  }
  double onLoop = Median(loop), toAnswer = Median(answered);
  std::printf("picker head on %d nodes, per snapshot: region chip %.2f ms (target <= 1 ms: %s); notes with a search and "
              "common regions %.2f ms on the window's thread (target <= 1 ms: %s), answered by the workers after %.2f ms "
              "(median)\n",
              nodes, chip, Met(chip <= 1).c_str(), onLoop, Met(onLoop <= 1).c_str(), toAnswer);
  ui->closeWork();
  ui->joinWork();
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 20000, small = 2000, stretches = 5, members = 5000;
  if (!zorel::bench::ReadOptions(argc, argv,
                                 {{"--nodes", &nodes}, {"--small", &small}, {"--stretches", &stretches}, {"--members", &members}},
                                 "[--nodes N] [--small N] [--stretches N] [--members N]"))
    return 2;
  zorel::bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  zorel::ui::kit::InstallFlush();
  zorel::ui::UI::registerPage("routes", [](zorel::ui::UI& u, const zorel::ui::theme::Pal& p, QWidget* parent) {
    return zorel::ui::RoutesPage(u, p, parent);
  });
  zorel::ui::RenderOptions o;
  PartsPerSnapshot(nodes);
  PickerScale(small, nodes, stretches);
  {
    Snapshot snap;
    zorel::Json groups = zorel::Json::array();
    zorel::Json g = zorel::Json::object();
    g["name"] = "Proxy";
    g["kind"] = "select";
    g["route"] = "default";
    g["now"] = "m0";
    g["selectable"] = true;
    zorel::Json ms = zorel::Json::array();
    for (int i = 0; i < members; i++) {
      zorel::Json m = zorel::Json::object();
      m["name"] = "m" + std::to_string(i);
      m["node"] = "m" + std::to_string(i);
      m["delay"] = 40 + i % 500;
      m["tested"] = true;
      ms.push_back(m);
    }
    g["members"] = ms;
    groups.push_back(g);
    zorel::Json v = zorel::Json::object();
    v["groups"] = groups;
    snap.Imported = v;
    zorel::app::RouteView r;
    r.ID = "default";
    r.Name = "Proxy";
    r.Group = "Proxy";
    snap.Routes.push_back(r);
    auto ui = zorel::ui::FixtureUI(snap, o);
    ui->page.Set("routes");
    zorel::ui::openGroup(*ui, "default");
    std::unique_ptr<QWidget> host;
    zorel::ui::RenderWindow(ui, o, &host);
    Snapshot base = *ui->snap.Peek();
    double t = Frames(ui, host.get(), [&](int k) {
      Snapshot next = base;
      (*next.Imported)["groups"][0]["members"][size_t(k % 20)]["delay"] = 700 + k;
      return next;
    });
    std::printf("imported group of %d members, one delay changed to the painted frame: %.2f ms (median; target <= 16 ms: %s)\n",
                members, t, Met(t <= 16).c_str());
    ui->closeWork();
    ui->joinWork();
  }
  return 0;
}
