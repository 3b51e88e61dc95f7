// The TV window left alone: the whole TV shell (top bar, tabs, clock, the home page) in a
// 1280 × 720 window on the demo snapshot, motion on, takeover off so that no traffic moves.
// Over 25 s it counts the timer events the program receives (by whose timer) and the frames the
// window paints (by the widgets painted in them): only the top bar's clock may wake it, every
// 10 s (target <= 3 timer events in 25 s), and a frame is painted only when the clock's minute
// changes. The same again with the controller's tick bringing the same figures every second,
// and with the same snapshot set again every second (targets: no frame beyond the clock's).
// Then the process's anonymous memory with the TV window up.
//
//   QT_QPA_PLATFORM=offscreen build/bench/zorel_bench_tv [--idle-ms N] [--still] [--page TAB] [--paints]
// (--still sets the skin still; --page opens another tab first: activity, providers, settings;
// --paints prints every widget paint with its place, to find what asked for a frame.)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>
#include <QPaintEvent>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "settings/settings.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/window/skinrender/fixture.h"
#include "ui/tv/shell/shell.h"
#include "ui/window/tv_base.h"
#include "ui/window/view.h"

namespace {

using zorel::bench::Met;
using zorel::bench::RollupMB;
using zorel::bench::RunFor;

using namespace zorel;
using namespace zorel::ui;

// The nearest named object at or above o: says whose timer or paint it is.
std::string Who(QObject* o) {
  std::string who = o->metaObject()->className();
  for (QObject* up = o; up; up = up->parent())
    if (!up->objectName().isEmpty()) {
      who += " in " + up->objectName().toStdString();
      break;
    }
  return who;
}

// Counts, for the whole program, the timer events (by receiver) and the painted frames of the
// window (an update request on the top-level widget) with the widgets each frame painted.
struct Watch : QObject {
  QWidget* window = nullptr;
  QObject* own = nullptr;  // the bench's own timer, not counted
  bool on = false, trace = false;
  int timers = 0, frames = 0, paints = 0;
  std::map<std::string, int> timersBy, paintsBy;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!on) return false;
    if (e->type() == QEvent::Timer && o != own) {
      ++timers;
      std::string who = Who(o);
      if (auto* t = qobject_cast<QTimer*>(o)) who += " every " + std::to_string(t->interval()) + " ms";
      ++timersBy[who];
    } else if (e->type() == QEvent::UpdateRequest && o == window) {
      ++frames;
    } else if (e->type() == QEvent::Paint) {
      ++paints;
      ++paintsBy[Who(o)];
      if (trace) {
        auto* w = static_cast<QWidget*>(o);
        QPoint at = w->mapTo(window, QPoint(0, 0));
        QRect r = static_cast<QPaintEvent*>(e)->rect();
        std::printf("    paint %s '%s' at %d,%d %dx%d, rect %d,%d %dx%d\n", o->metaObject()->className(),
                    qPrintable(o->objectName()), at.x(), at.y(), w->width(), w->height(), r.x(), r.y(), r.width(),
                    r.height());
      }
    }
    return false;
  }
  void start() {
    timers = frames = paints = 0;
    timersBy.clear();
    paintsBy.clear();
    on = true;
  }
};

// The clock's minute as it reads, seen at every tick of the run.
struct Minutes {
  std::set<std::string> seen;
  void see() { seen.insert(tvClockText(QTime::currentTime())); }
  int changes() const { return std::max(0, static_cast<int>(seen.size()) - 1); }
};

// One idle stretch: prints its figures with their targets; true when both were met.
bool Idle(const char* what, Watch& w, int ms, const std::function<void()>& tick) {
  Minutes m;
  m.see();
  QTimer own;
  w.own = &own;
  if (tick) {
    own.setInterval(1000);
    QObject::connect(&own, &QTimer::timeout, [&] {
      tick();
      m.see();
    });
    own.start();
  }
  w.start();
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    m.see();
  }
  w.on = false;
  own.stop();
  // The clock reads every 10 s: ms / 10 s wakes, one more when the run started just before one.
  int wakes = ms / kTvClockTickMs + 1;
  bool timersOk = w.timers <= wakes;
  bool framesOk = w.frames <= m.changes();
  std::printf("%s, %d ms:\n", what, ms);
  std::printf("  timer events: %d (target <= %d, the clock's: %s)\n", w.timers, wakes, Met(timersOk).c_str());
  for (auto& [k, v] : w.timersBy) std::printf("    %s: %d\n", k.c_str(), v);
  std::printf("  frames painted: %d, %d widget paints; the clock's minute changed %d times (target <= %d: %s)\n",
              w.frames, w.paints, m.changes(), m.changes(), Met(framesOk).c_str());
  for (auto& [k, v] : w.paintsBy) std::printf("    %s: %d\n", k.c_str(), v);
  return timersOk && framesOk;
}

}  // namespace

int main(int argc, char** argv) {
  int idle = 25000;
  bool still = false, paints = false;
  std::string page = "home";
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--idle-ms") == 0) idle = std::max(1000, std::atoi(argv[++i]));
    else if (i + 1 < argc && std::strcmp(argv[i], "--page") == 0) page = argv[++i];
    else if (std::strcmp(argv[i], "--still") == 0) still = true;
    else if (std::strcmp(argv[i], "--paints") == 0) paints = true;
  }
  zorel::bench::OffscreenUnlessSet();
  // As the TV program's window module does on loading, before any window is built.
  tvSetNative();
  phoneFlags().tv = true;
  tvInstall();
  QApplication app(argc, argv);
  kit::InstallFlush();
  Watch watch;
  watch.trace = paints;
  app.installEventFilter(&watch);

  settings::Settings set = settings::Defaults();
  set.Language = "en";
  auto ui = skinrender::fixtureUI(set, false, 1280, 720);
  app::Snapshot s = *ui->snap.Peek();
  settings::Settings shown = s.Settings ? *s.Settings : set;
  shown.SkinStill = still;
  s.Settings = shown;
  if (s.Core.State.empty()) s.Core.State = "running";
  s.Takeover.On = false;  // no traffic moves on the home page
  ui->setSnapshot(s);
  ui->page.Set(page);

  QElapsedTimer built;
  built.start();
  MainWindow win(ui);
  BuildRoot(*ui, &win);
  win.resize(1280, 720);
  win.show();
  QApplication::processEvents();
  kit::Flush();
  if (ui->shell != "tv") {
    std::fprintf(stderr, "bench: the window did not take its TV shell (shell %s)\n", ui->shell.c_str());
    return 1;
  }
  std::printf("TV window built and shown: %lld ms\n", static_cast<long long>(built.elapsed()));
  watch.window = &win;
  RunFor(2000);  // the first layout, the first frames and anything that starts with them

  bool ok = Idle(("idle TV window on " + page).c_str(), watch, idle, nullptr);
  // The controller's tick when nothing moves: the same traffic figures every second.
  Tick same = *ui->tick.Peek();
  ok = Idle(("idle TV window on " + page + " with the same tick every second").c_str(), watch, idle,
            [&] { ui->setTick(same); }) &&
       ok;
  // A snapshot whose parts the window shows are all as they were.
  ok = Idle(("idle TV window on " + page + " with the same snapshot every second").c_str(), watch, idle,
            [&] { ui->setSnapshot(s); }) &&
       ok;

  double anon = RollupMB("Anonymous"), rss = RollupMB("Rss");
  std::printf("TV window anonymous memory: %.1f MB (target <= 80: %s); resident %.1f MB\n", anon,
              Met(anon > 0 && anon <= 80).c_str(), rss);
  return ok ? 0 : 2;
}
