// The settings window with a 10,000-node snapshot arriving ten times a second: whether any
// section body is built again (it must not: no row reads the nodes), the window's work per
// snapshot with every section's rows kept, and the time to the painted frame from the first
// visit of each section, from a switch between sections and from a search keystroke. Each
// figure is printed on its own line with its target.
//
//   zorel_bench_settings [--nodes N]
//
// It runs with QT_QPA_PLATFORM=offscreen and reaches nothing outside this process.
#include <QApplication>
#include <QElapsedTimer>
#include <QScrollArea>
#include <QThread>
#include <QImage>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/fixtures.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/reactive.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/window.h"
#include "ui/base/skin/skins.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace {

using namespace zorel;

using bench::Max;
using bench::Median;
using bench::Met;
using bench::ThreadCpuMs;
using bench::Widgets;

}  // namespace

int main(int argc, char** argv) {
  int nodes = 10000;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--nodes") == 0) nodes = std::atoi(argv[i + 1]);
  bench::OffscreenUnlessSet();
  QApplication qapp(argc, argv);
  ui::kit::InstallFlush();
  ui::skin::LoadSkins();
  settings::Settings stored = settings::Defaults();
  auto actions = bench::SettingsActions(stored);
  auto ui = ui::UI::newUI(actions);
  app::Snapshot snap = bench::Running(nodes);
  ui->setSnapshot(snap);

  // A frame is painted once: by the window's own repaint when the loop turn brought one,
  // else by a repaint asked for here.
  struct PaintSeen : QObject {
    bool seen = false;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Paint) seen = true;
      return false;
    }
  } painted;
  qapp.installEventFilter(&painted);
  auto openPane = [&](QWidget& host, bool ahead) {
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* lay = new QVBoxLayout(&host);
    lay->setContentsMargins(0, 0, 0, 0);
    ui::kit::Build(&host, [&] { lay->addWidget(ui::setwin::SettingsPane(*ui, ui::LookPal(*ui, &host), &host, ahead)); });
    host.resize(760, 660);
    host.show();
  };
  auto paintOf = [&](QWidget& host) {
    painted.seen = false;
    ui::kit::Flush();
    QApplication::processEvents();
    if (!painted.seen) host.repaint();
  };
  auto host = std::make_unique<QWidget>();
  openPane(*host, false);
  auto paint = [&] { paintOf(*host); };
  paint();

  auto& st = ui::setwin::StateOf(*ui);
  std::vector<std::string> ids;
  for (const auto& sec : ui::setwin::Sections())
    if (ui::setwin::SectionBuilt(sec.id)) ids.push_back(sec.id);
  double lastCpu = 0;
  auto switchTo = [&](const std::string& id) {
    QElapsedTimer t;
    t.start();
    double c = ThreadCpuMs();
    st.section.Set(id);
    paint();
    lastCpu = ThreadCpuMs() - c;
    return t.nsecsElapsed() / 1e6;
  };
  // The first visit of each section builds its rows.
  std::vector<double> firsts, firstsCpu;
  for (const std::string& id : ids) {
    double ms = switchTo(id);
    firsts.push_back(ms);
    firstsCpu.push_back(lastCpu);
    std::printf("section %-12s first visit to frame: %.2f ms\n", id.c_str(), ms);
  }
  // Later switches show the kept rows: every section from every other, twice over.
  std::vector<double> switches, switchesCpu;
  for (int round = 0; round < 2; ++round)
    for (const std::string& id : ids) {
      double ms = switchTo(id);
      switches.push_back(ms);
      switchesCpu.push_back(lastCpu);
      if (round == 1) std::printf("section %-12s switch to frame: %.2f ms\n", id.c_str(), ms);
    }
  // Ten snapshots (a second's worth) per section shown, each with one delay changed: no
  // widget comes or goes.
  std::vector<double> perSnap;
  int rebuilt = 0;
  for (const std::string& id : ids) {
    switchTo(id);
    auto before = Widgets(host.get());
    for (int k = 0; k < 10; ++k) {
      auto next = std::make_shared<app::Snapshot>(snap);
      next->Settings = ui->snap.Peek()->Settings;
      next->Nodes[static_cast<size_t>(k) % next->Nodes.size()].Delay += 1 + k;
      auto shared = std::shared_ptr<const app::Snapshot>(std::move(next));
      QElapsedTimer w;
      w.start();
      ui->setSnapshot(shared);
      ui::kit::Flush();
      QApplication::processEvents();
      perSnap.push_back(w.nsecsElapsed() / 1e6);
    }
    if (Widgets(host.get()) != before) {
      ++rebuilt;
      std::printf("section %-12s built widgets again on a snapshot\n", id.c_str());
    }
  }
  // Typing a search and clearing it, twice; the first keystroke reads every section's rows.
  std::vector<double> keys, rests, keysCpu;
  for (int round = 0; round < 2; ++round)
    for (const char* q : {"p", "po", "por", "port", "port x", "port", "", "d", "dn", "dns", ""}) {
      QElapsedTimer t;
      t.start();
      double c = ThreadCpuMs();
      st.query.Set(q);
      paint();
      double ms = t.nsecsElapsed() / 1e6;
      keys.push_back(ms);
      keysCpu.push_back(ThreadCpuMs() - c);
      // Rows past the first screenful are built a turn after the frame.
      QThread::msleep(2);
      QElapsedTimer r;
      r.start();
      paint();
      double rest = r.nsecsElapsed() / 1e6;
      rests.push_back(rest);
      if (round == 0) std::printf("search \"%s\" to frame: %.2f ms, the rest in the next turn: %.2f ms\n", q, ms, rest);
    }
  // The window as opened: the other sections are built in idle turns after the first frame.
  st.section.Set("general");
  host = std::make_unique<QWidget>();
  openPane(*host, true);
  paint();
  auto views = [&] {
    auto* v = host->findChild<QWidget*>("settings-views");
    return v ? static_cast<int>(v->findChildren<QScrollArea*>(Qt::FindDirectChildrenOnly).size()) : 0;
  };
  std::vector<double> steps;
  QElapsedTimer ahead;
  ahead.start();
  for (int i = 0; i < 200 && views() < static_cast<int>(ids.size()) - 1; ++i) {
    QElapsedTimer t;
    t.start();
    QApplication::processEvents();
    steps.push_back(t.nsecsElapsed() / 1e6);
  }
  double aheadMs = ahead.nsecsElapsed() / 1e6;
  int built = views();
  std::vector<double> afterAhead, afterAheadCpu;
  for (const std::string& id : ids) {
    double ms = switchTo(id);
    afterAhead.push_back(ms);
    afterAheadCpu.push_back(lastCpu);
    std::printf("section %-12s first visit after building ahead: %.2f ms\n", id.c_str(), ms);
  }
  std::printf("sections built again on a snapshot: %d (target 0, %s)\n", rebuilt, Met(rebuilt == 0).c_str());
  std::printf("window work per snapshot of %d nodes: median %.3f ms, max %.3f ms (target <= 1 ms, %s)\n", nodes,
              Median(perSnap), Max(perSnap), Met(Median(perSnap) <= 1.0).c_str());
  std::printf("section first visit to frame: median %.2f ms, max %.2f ms (target <= 16 ms, %s)\n", Median(firsts),
              Max(firsts), Met(Max(firsts) <= 16.0).c_str());
  std::printf("building ahead in idle turns: %d views in %.1f ms, longest turn %.2f ms\n", built, aheadMs, Max(steps));
  std::printf("section first visit after building ahead: median %.2f ms, max %.2f ms (target <= 16 ms, %s)\n",
              Median(afterAhead), Max(afterAhead), Met(Max(afterAhead) <= 16.0).c_str());
  std::printf("section switch to frame: median %.2f ms, max %.2f ms (target <= 16 ms, %s)\n", Median(switches),
              Max(switches), Met(Max(switches) <= 16.0).c_str());
  std::printf("search keystroke to frame: median %.2f ms, max %.2f ms (target <= 16 ms, %s)\n", Median(keys), Max(keys),
              Met(Max(keys) <= 16.0).c_str());
  std::printf("GUI thread CPU time: first visit median %.2f max %.2f ms; after building ahead median %.2f max %.2f ms; "
              "switch median %.2f max %.2f ms; keystroke median %.2f max %.2f ms\n",
              Median(firstsCpu), Max(firstsCpu), Median(afterAheadCpu), Max(afterAheadCpu), Median(switchesCpu),
              Max(switchesCpu), Median(keysCpu), Max(keysCpu));
  std::printf("search results past the first screenful, the turn after: median %.2f ms, max %.2f ms\n", Median(rests),
              Max(rests));
  return 0;
}
