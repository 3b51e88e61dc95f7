// What a snapshot costs the providers' lists on the GUI thread at the scale users have: the
// desktop providers page (side list beside the open provider), the phone providers list and a
// phone provider's page, each with 2,000 and 20,000 nodes in 20 providers. A snapshot changes
// one node's delay in a provider that is not open; the snapshot and its indexes are made on
// another thread (the controller's, in the program), and the figure is the GUI thread's
// processor time for the views' reaction (the snapshot taken from the loop and the effects it
// wakes), then the loop's events and the frame painted apart. Each figure is printed with its target and the
// growth from 2,000 to 20,000 nodes as a ratio; the indexes' cost on the controller's thread
// is printed apart.
//
//   zorel_bench_providers_views [--rounds N] [--view 0|1|2|3]   (0 all, else desk, phone list, phone page)
//
// Runs with QT_QPA_PLATFORM=offscreen unless it is set.
#include <QApplication>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/kit/router.h"
#include "ui/base/theme/palette.h"
#include "ui/desktop/providers/page.h"
#include "ui/phone/providers/phone_providers.h"
#include "ui/desktop/providers/provider_index.h"
#include "ui/window/nodes.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace {

using zorel::app::Snapshot;
using zorel::bench::Met;

constexpr double kTargetMs = 1.0;
constexpr int kProviders = 20;

struct Figure {
  double reactMs = 0, reactP95 = 0, frameMs = 0;
};

Snapshot Scene(int nodes) {
  Snapshot snap;
  snap.State = "ok";
  snap.Providers = zorel::bench::Providers(kProviders, nodes);
  snap.Nodes = zorel::bench::Nodes(nodes, {.providers = kProviders,
                                           .type = "vmess",
                                           .tested = true,
                                           .untestedEvery = 9,
                                           .history = true,
                                           .where = zorel::bench::NodeShape::City});
  return snap;
}

// view: "desk", "phone-list", "phone-page", or "none": the snapshot handed to a window that
// shows none of them (what the views' figures stand on).
Figure Measure(const std::string& view, int nodes, int rounds) {
  bool phone = view != "desk";
  zorel::ui::RenderOptions o;
  if (phone) {
    o.width = 390;
    o.height = 844;
  }
  auto ui = zorel::ui::FixtureUI(Scene(nodes), o);
  ui->winW.Set(o.width);
  ui->winH.Set(o.height);
  zorel::ui::theme::Pal p = zorel::ui::theme::WindowPal(*zorel::ui::theme::Palette(false), nullptr, false);
  std::string open = ui->snap.Peek()->Providers.front().ID;
  ui->prov.open.Set(open);
  QWidget host;
  host.resize(o.width, o.height);
  auto* l = new QVBoxLayout(&host);
  l->setContentsMargins(0, 0, 0, 0);
  if (view == "desk") {
    ui->page.Set("providers");
    l->addWidget(zorel::ui::providers::ProvidersPage(*ui, p, &host));
  } else if (view == "phone-list") {
    l->addWidget(zorel::ui::provPhoneList(*ui, p, &host));
  } else if (view == "phone-page") {
    auto route = std::make_shared<zorel::ui::kit::Route>();
    route->path = "/providers/" + open;
    route->segments = {"providers", open};
    l->addWidget(zorel::ui::provPhoneDetail(*ui, p, route, open, &host));
  }
  host.show();
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
  host.render(&frame);
  // With a window the snapshots are handed over through the loop, as in the program.
  ui->setWindow(&host);

  Snapshot base = *ui->snap.Peek();
  zorel::bench::Series react, frames;
  for (int k = 0; k < rounds; ++k) {
    auto next = std::make_shared<Snapshot>(base);
    // A node of provider 1 + k % 19: never the open one.
    size_t i = static_cast<size_t>((k * 37 % (nodes / kProviders)) * kProviders + 1 + k % (kProviders - 1));
    next->Nodes[i % next->Nodes.size()].Delay += 1 + k;
    std::shared_ptr<const Snapshot> shown = next;
    // Making the snapshot and its indexes is the controller's work, on its own thread, as the
    // program does: the window's share starts when the hand-over reaches its loop.
    std::thread([&] { ui->setSnapshot(shown); }).join();
    double t0 = zorel::bench::ThreadCpuMs();
    QCoreApplication::sendPostedEvents();
    zorel::ui::kit::Flush();
    react.add(zorel::bench::ThreadCpuMs() - t0);
    zorel::bench::Lap lap = zorel::bench::ToFrame(&host, &frame, [] {});
    frames.add(lap.cpu);
    base = *next;
  }
  ui->setWindow(nullptr);
  return {react.median(), react.p95(), frames.median()};
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 30, only = 0;
  if (!zorel::bench::ReadOptions(argc, argv, {{"--rounds", &rounds, 5}, {"--view", &only, 0}},
                                 "[--rounds N] [--view 0|1|2|3]"))
    return 2;
  zorel::bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  zorel::ui::kit::InstallFlush();
  zorel::ui::providers::RegisterProvidersPage();
  std::printf("providers views: one node's delay changed in a provider not open, GUI thread processor time\n");
  // The views' own share is what they add to the snapshot handed to a window without them.
  Figure base2k = Measure("none", 2000, rounds), base20k = Measure("none", 20000, rounds);
  std::printf("no view     2k: %.3f ms  20k: %.3f ms (p95 %.3f): handing the snapshot over, before any view\n",
              base2k.reactMs, base20k.reactMs, base20k.reactP95);
  // What the controller's thread pays per snapshot for the indexes the views read (the node
  // index with the providers' index beside it), so that the move off the GUI thread is seen.
  QObject reader;  // a view that reads the providers' index, so that it is made
  zorel::ui::providers::readsProviderIndex(&reader);
  for (int nodes : {2000, 20000}) {
    Snapshot scene = Scene(nodes);
    zorel::bench::Series made;
    for (int k = 0; k < rounds; ++k) {
      double t0 = zorel::bench::ThreadCpuMs();
      zorel::ui::NodeIndex index(scene);
      made.add(zorel::bench::ThreadCpuMs() - t0);
    }
    std::printf("indexes   %2dk: %.3f ms per snapshot, on the controller's thread (not the GUI's)\n", nodes / 1000,
                made.median());
  }
  bool all = true;
  const char* views[] = {"desk", "phone-list", "phone-page"};
  for (int k = 0; k < 3; ++k) {
    if (only > 0 && only != k + 1) continue;
    const std::string view = views[k];
    Figure small = Measure(view, 2000, rounds);
    Figure large = Measure(view, 20000, rounds);
    double own2k = std::max(0.0, small.reactMs - base2k.reactMs), own20k = std::max(0.0, large.reactMs - base20k.reactMs);
    bool ok = own20k <= kTargetMs;
    all = all && ok;
    std::printf("%-10s  own 2k: %.3f ms  20k: %.3f ms  ratio 20k/2k %.2f  target <= %.1f ms at 20k: %s"
                "  [with the hand-over %.3f / %.3f ms, p95 %.3f at 20k; then the frame %.2f / %.2f ms]\n",
                view.c_str(), own2k, own20k, own2k > 0 ? own20k / own2k : 0.0, kTargetMs, Met(ok).c_str(), small.reactMs,
                large.reactMs, large.reactP95, small.frameMs, large.frameMs);
  }
  return all ? 0 : 1;
}
