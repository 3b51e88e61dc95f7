// The takeover card with a 10,000-node snapshot arriving ten times a second: whether the
// expanded card builds any widget again on snapshots that leave its records alone (it must
// not), the card's work per snapshot (expanded and normal), and the time from a click on a
// mode segment of the normal card to the painted frame that shows the new mode. Each figure is
// printed on its own line with its target.
//
//   zorel_bench_takeover [--nodes N] [--rounds N]
//
// It runs with QT_QPA_PLATFORM=offscreen and reaches nothing outside this process: the
// controller is a stand-in that answers the mode change at once, and the bench then hands the
// window the snapshot that change would bring.
#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/desktop/takeover/card.h"
#include "ui/base/skin/skins.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace {

using namespace zorel;

using bench::Max;
using bench::Median;
using bench::Met;
using bench::Widgets;

// A running controller's snapshot with the takeover on and four download sources, one of them
// down with a mirror that answers.
app::Snapshot Snap(int nodes) {
  app::Snapshot s = bench::Running(nodes);
  s.Takeover.On = true;
  s.Takeover.Port = 7890;
  s.Takeover.System.Wanted = true;
  s.Takeover.System.Status = "on";
  for (auto [id, tool] : {std::pair{"npm", "npm"}, {"pypi", "pip"}, {"golang", "Go"}, {"rust", "Cargo"}}) {
    devtools::Source src;
    src.ID = id;
    src.Tool = tool;
    src.Mirrors = {std::string("https://m1.example/") + id + "/", std::string("https://m2.example/") + id + "/"};
    src.Probes = {{"", 40, true}, {src.Mirrors[0], 30, true}, {src.Mirrors[1], 60, true}};
    s.Sources.push_back(src);
  }
  s.Sources[0].Probes[0] = {"", 0, false};
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 10000, rounds = 50;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--nodes") == 0) nodes = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
  }
  bench::OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  ui::kit::InstallFlush();
  ui::skin::LoadSkins();
  ui::takeover::RegisterCard();
  std::atomic<int> modeCalls{0};
  settings::Settings stored = settings::Defaults();
  auto actions = bench::SettingsActions(stored);
  actions->setMode = [&modeCalls](const std::string&) {
    ++modeCalls;
    return Status{};
  };
  auto ui = ui::UI::newUI(actions);
  app::Snapshot snap = Snap(nodes);
  ui->setSnapshot(snap);
  ui->home.devOpen.Set(true);
  ui::takeover::panelOf(*ui).srcList.Set(true);
  ui::takeover::panelOf(*ui).srcOpen.Set("npm");

  // Snapshots a tenth of a second apart in the user's life, here back to back: each has one
  // node's delay changed, which no record of the card reads.
  auto feed = [&](int k) {
    auto next = std::make_shared<app::Snapshot>(snap);
    next->Settings = ui->snap.Peek()->Settings;
    next->Mode = ui->snap.Peek()->Mode;
    next->Nodes[static_cast<size_t>(k * 397) % next->Nodes.size()].Delay += 1 + k;
    QElapsedTimer w;
    w.start();
    ui->setSnapshot(std::shared_ptr<const app::Snapshot>(std::move(next)));
    ui::kit::Flush();
    QApplication::processEvents();
    return w.nsecsElapsed() / 1e6;
  };
  // The window's own share of a snapshot (the store and its selections) without the card.
  std::vector<double> bare;
  for (int k = 0; k < rounds; ++k) bare.push_back(feed(k));

  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* lay = new QVBoxLayout(&host);
  lay->setContentsMargins(0, 0, 0, 0);
  QWidget* expanded = nullptr;
  QWidget* normal = nullptr;
  ui::kit::Build(&host, [&] {
    auto pal = ui::LookPal(*ui, &host);
    expanded = ui::takeover::TakeoverExpanded(*ui, &host, pal);
    normal = ui::takeover::TakeoverNormal(*ui, &host, pal);
    lay->addWidget(expanded, 3);
    lay->addWidget(normal, 2);
  });
  host.resize(1062, 1100);
  host.show();
  QApplication::processEvents();
  QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
  auto paint = [&] {
    ui::kit::Flush();
    QApplication::processEvents();
    host.render(&frame);
  };
  paint();

  auto before = Widgets(&host);
  std::vector<double> perSnap;
  for (int k = 0; k < rounds; ++k) perSnap.push_back(feed(rounds + k));
  auto after = Widgets(&host);
  int made = 0, gone = 0;
  for (QWidget* w : after)
    if (!before.count(w)) ++made;
  for (QWidget* w : before)
    if (!after.count(w)) ++gone;

  // A click on a mode segment to the frame that shows it: the click, the controller's answer
  // (at once here) and the snapshot with the new mode.
  std::vector<double> clicks;
  const char* modes[] = {"global", "direct", "rule"};
  for (int k = 0; k < 12; ++k) {
    std::string mode = modes[k % 3];
    int idx = k % 3 == 0 ? 1 : k % 3 == 1 ? 2 : 0;
    auto* seg = normal->findChild<QAbstractButton*>(QString("segment-%1").arg(idx));
    if (!seg) {
      std::printf("no mode segment found\n");
      return 1;
    }
    int calls = modeCalls.load();
    QElapsedTimer t;
    t.start();
    seg->click();
    while (modeCalls.load() == calls) {
      QApplication::processEvents();
      std::this_thread::yield();
    }
    auto next = std::make_shared<app::Snapshot>(*ui->snap.Peek());
    next->Mode = mode;
    ui->setSnapshot(std::shared_ptr<const app::Snapshot>(std::move(next)));
    paint();
    clicks.push_back(t.nsecsElapsed() / 1e6);
    // Let the call's answer land before the next click.
    while (ui->pending("mode")) {
      QApplication::processEvents();
      std::this_thread::yield();
    }
  }

  std::printf("widgets built on %d snapshots of %d nodes: %d made, %d gone (target 0, %s)\n", rounds, nodes, made, gone,
              Met(made == 0 && gone == 0).c_str());
  double card = Median(perSnap) - Median(bare);
  std::printf("window per snapshot of %d nodes without the card: median %.3f ms, max %.3f ms\n", nodes, Median(bare),
              Max(bare));
  std::printf("window per snapshot with the card (expanded and normal): median %.3f ms, max %.3f ms\n", Median(perSnap),
              Max(perSnap));
  std::printf("card work per snapshot (the difference of the medians): %.3f ms (target <= 1 ms, %s)\n", card,
              Met(card <= 1.0).c_str());
  std::printf("mode click to painted frame: median %.2f ms, max %.2f ms (target <= 16 ms, %s)\n", Median(clicks),
              Max(clicks), Met(Max(clicks) <= 16.0).c_str());
  return 0;
}
