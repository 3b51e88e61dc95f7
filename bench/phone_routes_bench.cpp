// The phone route groups list with the quick node sheet open over it, at the scale users have,
// in this process with the window's own code: a 20,000-node snapshot, one node's delay
// changed, to the painted frame; and how many of the sheet's rows exist, at the top of the
// list and scrolled to its middle, beside how many fit on the screen. Each figure is printed
// with its target.
//
//   zorel_bench_phone_routes [--nodes N] [--groups N]
//
// Runs with QT_QPA_PLATFORM=offscreen unless it is set.
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLineEdit>
#include <QScrollBar>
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
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/phone/routes/routes_phone.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace {

using zorel::app::Snapshot;
using zorel::bench::Median;
using zorel::bench::Met;

// Builds the snapshot the whole run starts from and hands the ID of group 0 back through `first`,
// which main later uses to open the sheet. With no groups `*first` keeps what the caller had in
// it. At least one node is needed, because the routes below pick theirs with a modulo by the node
// count.
Snapshot Scene(int nodes, int groups, std::string* first) {
  zorel::settings::Settings s;
  for (int g = 0; g < groups; ++g) {
    std::string id = s.Routing.AddGroup(s.Rules, "Group " + std::to_string(g));
    if (g == 0) *first = id;
  }
  Snapshot snap;
  snap.Settings = s;
  snap.Providers = {{.ID = "p0", .Name = "Alpha", .Enabled = true}, {.ID = "p1", .Name = "Beta", .Enabled = true}};
  snap.Nodes = zorel::bench::Nodes(
      nodes, {.providers = 2, .type = "vmess", .tested = true, .untestedEvery = 7, .where = zorel::bench::NodeShape::City});
  for (const auto& r : zorel::routes::Build(s.Routing, s.Rules)) {
    zorel::app::RouteView v;
    v.ID = r.ID;
    v.Name = zorel::routes::Title(r);
    // Both built-in routes count as direct here, so neither gets a node.
    v.Direct = r.ID == "direct" || r.ID == "reject";
    v.Main = {.Name = "gstatic.com", .URL = "https://www.gstatic.com/generate_204"};
    // The index is the number of routes pushed so far, so routes take successive nodes and wrap
    // around: the third route built gets node 2, or node 0 if there are only two nodes. Direct
    // routes use up an index too.
    if (!v.Direct) v.Node = snap.Nodes[static_cast<size_t>(snap.Routes.size()) % snap.Nodes.size()].Name;
    snap.Routes.push_back(v);
  }
  return snap;
}

}  // namespace

int main(int argc, char** argv) {
  int nodes = 20000, groups = 12;
  if (!zorel::bench::ReadOptions(argc, argv, {{"--nodes", &nodes}, {"--groups", &groups}}, "[--nodes N] [--groups N]"))
    return 2;
  // Has to come before the QApplication, which picks its platform plugin while it is constructed.
  zorel::bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  zorel::ui::kit::InstallFlush();
  zorel::ui::RenderOptions o;
  o.width = 390;
  o.height = 844;
  std::string group;
  auto ui = zorel::ui::FixtureUI(Scene(nodes, groups, &group), o);
  ui->winW.Set(o.width);
  ui->winH.Set(o.height);
  zorel::ui::theme::Pal p = zorel::ui::theme::WindowPal(*zorel::ui::theme::Palette(false), nullptr, false);

  QWidget host;
  host.resize(o.width, o.height);
  auto* l = new QVBoxLayout(&host);
  l->setContentsMargins(0, 0, 0, 0);
  // The first-frame time covers building the list and the sheet, opening it, the effects, the
  // events and the paint; the fixture and its nodes are made before the clock starts.
  QElapsedTimer first;
  first.start();
  l->addWidget(zorel::ui::routesPhoneList(*ui, p, &host));
  zorel::ui::phoneRouteNodeSheet(*ui, p, &host);
  host.show();
  zorel::ui::phoneOpenNodePick(*ui, group);
  // The sheet's widgets are looked up by name further down, so the effects and the queued events
  // have to run first.
  zorel::ui::kit::Flush();
  QApplication::processEvents();
  QImage frame(host.size(), QImage::Format_ARGB32_Premultiplied);
  host.render(&frame);
  double firstMs = first.nsecsElapsed() / 1e6;

  auto* list = host.findChild<zorel::ui::controls::VirtualList*>("quick-nodes");
  if (!list) {
    std::fprintf(stderr, "the quick node sheet did not open\n");
    return 1;
  }
  // The division drops the remainder and the 1 makes up for a partly visible row: a 600 px
  // viewport with 56 px rows gives 10 + 1 = 11.
  int screen = list->viewport()->height() / list->estimate() + 1;

  Snapshot base = *ui->snap.Peek();
  std::vector<double> ms, flushMs, rowsMs, eventsMs;
  size_t builtMax = 0;
  for (int k = 0; k < 30; ++k) {
    // Each round copies `base`, not the round before, so delays don't pile up: round 2 raises node
    // 74 by 3 while node 37 is back at its old delay. The copy is made outside the timed call.
    auto next = std::make_shared<Snapshot>(base);
    next->Nodes[size_t(k * 37) % next->Nodes.size()].Delay += 1 + k;
    std::shared_ptr<const Snapshot> shown = next;
    zorel::bench::Lap lap = zorel::bench::ToFrame(&host, &frame, [&] { ui->setSnapshot(shown); });
    flushMs.push_back(lap.flush);
    eventsMs.push_back(lap.events);
    ms.push_back(lap.frame);
    QElapsedTimer r;
    r.start();
    // A separate run of the row building, timed on its own after the frame; untracked, so that its
    // reads subscribe nothing.
    auto rows = zorel::ui::kit::Untracked([&] { return zorel::ui::quickRows(*ui, p, group, ""); });
    auto keys = rows.listKeys();
    rowsMs.push_back(r.nsecsElapsed() / 1e6);
    builtMax = std::max(builtMax, list->builtRows());
  }
  double median = Median(ms);
  size_t builtTop = list->builtRows();
  // Typing a search: each keystroke to the painted frame.
  auto* field = host.findChild<QLineEdit*>("quick-q");
  std::vector<double> typed;
  if (field) {
    const std::string word = "node 12";
    for (size_t k = 1; k <= word.size(); ++k) {
      typed.push_back(zorel::bench::ToFrame(&host, &frame, [&] {
                        // setText doesn't emit textEdited, which Qt keeps for the user's own
                        // edits, so the signal is sent by hand.
                        field->setText(QString::fromStdString(word.substr(0, k)));
                        Q_EMIT field->textEdited(field->text());
                      }).frame);
    }
    // Takes the search away again, so that the scroll below works on the unfiltered list.
    field->setText("");
    Q_EMIT field->textEdited(field->text());
    zorel::ui::kit::Flush();
    QApplication::processEvents();
  }
  double typedMs = Median(typed);
  list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum() / 2);
  list->layoutNow();
  QApplication::processEvents();
  size_t builtMid = list->builtRows();
  // The largest of the three samples counts: with 11 rows to a screen, up to 22 may be built.
  bool within = std::max({builtMax, builtTop, builtMid}) <= static_cast<size_t>(2 * screen);

  std::printf("phone route list with the quick node sheet open on %d nodes, %d groups: first frame %.0f ms\n", nodes,
              groups, firstMs);
  std::printf("one delay changed to the painted frame: %.2f ms (median; target <= 16 ms: %s)\n", median,
              Met(median <= 16).c_str());
  std::printf("  of which the snapshot's effects %.2f ms, with the loop's events %.2f ms; the sheet's rows and keys "
              "alone %.2f ms\n",
              Median(flushMs), Median(eventsMs), Median(rowsMs));
  std::printf("a search typed, each keystroke to the painted frame: %.2f ms (median of %zu)\n", typedMs, typed.size());
  std::printf("sheet rows: %zu listed, %d fit on the screen; built %zu at the top (at most %zu while snapshots came), "
              "%zu scrolled to the middle (target: within one screen of the view, <= %d: %s)\n",
              list->count(), screen, builtTop, builtMax, builtMid, 2 * screen, Met(within).c_str());
  ui->closeWork();
  ui->joinWork();
  // A missed target shows only in the printed text; the exit code stays 0.
  return 0;
}
