// The main window in its phone shell (390 × 844, the demo snapshot and traffic history, motion
// on): the time from the window's build to the splash's end, the timer events an idle phone
// window receives over 5 s once the splash is gone (target 0: nothing ticks while nothing
// moves), the same after a tab switch has settled, and the process's anonymous memory with the
// phone window up (target <= 80 MB, the window's).
//
//   QT_QPA_PLATFORM=offscreen build/bench/zorel_bench_phone [--idle-ms N] [--moving]
// (--moving leaves the demo's takeover on: the home board's map then animates its traffic.)
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "settings/settings.h"
#include "support/frames.h"
#include "support/measure.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/shell/shell.h"
#include "ui/window/skinrender/fixture.h"
#include "ui/window/view.h"

namespace {

using zorel::bench::Met;
using zorel::bench::RollupMB;
using zorel::bench::RunFor;

using namespace zorel;
using namespace zorel::ui;

// Counts the timer events the whole program receives, by the receiver's class.
struct Timers : QObject {
  bool on = false;
  int n = 0;
  std::map<std::string, int> by;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (on && e->type() == QEvent::Timer) {
      ++n;
      std::string who = o->metaObject()->className();
      if (auto* t = qobject_cast<QTimer*>(o)) who += " every " + std::to_string(t->interval()) + " ms";
      // The nearest named owner says whose timer it is.
      for (QObject* up = o->parent(); up; up = up->parent())
        if (!up->objectName().isEmpty()) {
          who += " in " + up->objectName().toStdString();
          break;
        }
      ++by[who];
    }
    return false;
  }
  void start() {
    n = 0;
    by.clear();
    on = true;
  }
  void report(const char* what, int ms) {
    on = false;
    std::printf("%s: %d timer events in %d ms (target 0: %s)\n", what, n, ms, Met(n == 0).c_str());
    for (auto& [k, v] : by) std::printf("    %s: %d\n", k.c_str(), v);
  }
};

}  // namespace

int main(int argc, char** argv) {
  int idle = 5000;
  bool moving_ = false;
  for (int i = 1; i < argc; ++i) {
    if (i + 1 < argc && std::strcmp(argv[i], "--idle-ms") == 0) idle = std::max(500, std::atoi(argv[i + 1]));
    if (std::strcmp(argv[i], "--moving") == 0) moving_ = true;
  }
  zorel::bench::OffscreenUnlessSet();
  QApplication app(argc, argv);
  kit::InstallFlush();
  Timers timers;
  app.installEventFilter(&timers);

  settings::Settings set = settings::Defaults();
  set.Language = "en";
  auto ui = skinrender::fixtureUI(set, false, 390, 844);
  // The window as a person has it: motion on.
  app::Snapshot s = *ui->snap.Peek();
  settings::Settings moving = s.Settings ? *s.Settings : set;
  moving.SkinStill = false;
  s.Settings = moving;
  if (s.Core.State.empty()) s.Core.State = "running";
  // Idle: the takeover off, so that no traffic moves on the home board's map (its comets run
  // while traffic flows; --moving keeps them).
  if (!moving_) s.Takeover.On = false;
  ui->setSnapshot(s);

  QElapsedTimer built;
  built.start();
  MainWindow win(ui);
  BuildRoot(*ui, &win);
  win.resize(390, 844);
  win.show();
  QApplication::processEvents();
  kit::Flush();
  if (ui->shell != "phone") {
    std::fprintf(stderr, "bench: the window did not take its phone shell (shell %s)\n", ui->shell.c_str());
    return 1;
  }
  while (!ui->phone.splashDone.Peek() && built.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 10);
  std::printf("phone window built to splash gone: %lld ms (expected about 800 with a running core)\n",
              static_cast<long long>(built.elapsed()));
  RunFor(1000);  // the last frames of the splash and of the first layout

  timers.start();
  RunFor(idle);
  timers.report("idle phone window after the splash", idle);

  ui->page.Set("activity");
  RunFor(1000);
  ui->page.Set("home");
  RunFor(1000);
  timers.start();
  RunFor(idle);
  timers.report("idle phone window after two tab switches", idle);

  double anon = RollupMB("Anonymous"), rss = RollupMB("Rss");
  std::printf("phone window anonymous memory: %.1f MB (target <= 80: %s); resident %.1f MB\n", anon,
              Met(anon > 0 && anon <= 80).c_str(), rss);
  return 0;
}
