// The real window under a controller: hiding it trims the baked skin layers once the delay
// passes (not while the settings window is open), and showing it wakes the monitor at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHideEvent>
#include <QImage>
#include <QPainter>

#include <atomic>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/services.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "ui/base/skin/surface.h"
#include "ui/desktop/settings/changelog.h"
#include "ui/desktop/settings/window.h"
#include "ui/window/frontend/entry.h"
#include "ui/window/view.h"
#include "session.h"

namespace zorel::ui {
namespace {

// Timers that wait until the test fires them, remembering how long each asked for.
class HeldTimers : public app::Timers {
 public:
  void After(Duration d, std::function<void()> fn) override {
    std::lock_guard lock(mu_);
    held_.push_back({d, std::move(fn)});
  }
  // The waits asked for so far of at least d.
  int Waiting(Duration d) {
    std::lock_guard lock(mu_);
    int n = 0;
    for (const auto& h : held_) n += h.d >= d;
    return n;
  }
  // Runs every held task on a thread of its own (a fired trim waits on the GUI loop, which the
  // test keeps running meanwhile).
  void FireAll() {
    std::vector<Held> now;
    {
      std::lock_guard lock(mu_);
      now.swap(held_);
    }
    std::atomic<bool> done{false};
    std::thread t([&] {
      for (auto& h : now) h.fn();
      done = true;
    });
    while (!done) QApplication::processEvents(QEventLoop::AllEvents, 20);
    t.join();
    QApplication::processEvents();
  }

 private:
  struct Held {
    Duration d;
    std::function<void()> fn;
  };
  std::mutex mu_;
  std::vector<Held> held_;
};

struct CountedMonitor : app::Monitor {
  void wake() override { wakes++; }
  std::atomic<int> wakes{0};
};

// One baked layer in the cache, as a painted skin leaves it.
void BakeOne() {
  QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&img);
  skin::PaintBaked(p, "trim-test", 1, [](QPainter& g, const QRectF& r, float) { g.fillRect(r, Qt::red); },
                   QRectF(0, 0, 64, 64), [](int) {});
}

TEST(WindowTrim, HidingTrimsTheBakedLayersAfterTheDelayAndShowingWakesTheMonitor) {
  frontend_session::EnglishData d;
  HeldTimers timers;
  auto mon = std::make_shared<CountedMonitor>();
  WindowFrontend wf = NewWindowFrontend(d.data(), false);
  app::Services svc;
  svc.monitor = mon;
  std::unique_ptr<app::App> a;
  ASSERT_NO_FATAL_FAILURE(
      frontend_session::StartApp(d, wf, a, app::AppDeps{.services = std::move(svc), .timers = &timers}));
  MainWindow* win = frontend_session::OpenWindow(wf);
  ASSERT_NE(win, nullptr);
  ASSERT_TRUE(win->isVisible());
  EXPECT_GE(mon->wakes.load(), 1) << "the first show wakes the monitor";

  // Closing hides the window; the trim waits for its delay before it drops anything.
  BakeOne();
  ASSERT_FALSE(skin::BakeNames().empty());
  win->close();
  EXPECT_FALSE(win->isVisible());
  EXPECT_FALSE(wf.frontend->windowShown());
  ASSERT_EQ(timers.Waiting(std::chrono::seconds(6)), 1);
  EXPECT_FALSE(skin::BakeNames().empty());
  timers.FireAll();
  EXPECT_TRUE(skin::BakeNames().empty()) << "the hidden window's baked layers are dropped";

  // Shown again: the monitor is woken at once.
  int wakes = mon->wakes.load();
  win->show();
  EXPECT_EQ(mon->wakes.load(), wakes + 1);
  EXPECT_TRUE(wf.frontend->windowShown());

  // While the settings window is open a fired trim keeps the layers; the controller knows it
  // without asking the GUI loop, minimised or not.
  BakeOne();
  EXPECT_FALSE(wf.frontend->sideWindowOpen());
  setwin::OpenSettings(*win->ui());
  QApplication::processEvents();
  EXPECT_TRUE(wf.frontend->sideWindowOpen());
  if (QWidget* s = setwin::SettingsWindow(*win->ui())) {
    // What a minimising desktop sends: a hide event while the window stays visible to Qt.
    QHideEvent gone;
    QApplication::sendEvent(s, &gone);
  }
  EXPECT_TRUE(wf.frontend->sideWindowOpen()) << "a minimised settings window is still open";
  win->hide();
  ASSERT_EQ(timers.Waiting(std::chrono::seconds(6)), 1);
  timers.FireAll();
  EXPECT_FALSE(skin::BakeNames().empty()) << "nothing is trimmed while the settings window is open";
  if (QWidget* s = setwin::SettingsWindow(*win->ui())) s->close();
  QApplication::processEvents();
  EXPECT_FALSE(wf.frontend->sideWindowOpen()) << "closed";
  // The same for the changelog window.
  setwin::ShowChangelog(*win->ui(), "", false);
  QApplication::processEvents();
  EXPECT_TRUE(wf.frontend->sideWindowOpen());
  win->show();
  win->hide();
  timers.FireAll();
  EXPECT_FALSE(skin::BakeNames().empty()) << "nothing is trimmed while the changelog window is open";
  if (QWidget* c = setwin::ChangelogWindow(*win->ui())) c->close();
  QApplication::processEvents();
  EXPECT_FALSE(wf.frontend->sideWindowOpen());

  // A show before the delay passed: the trim that fires later finds the window shown.
  win->show();
  win->hide();
  win->show();
  timers.FireAll();
  EXPECT_FALSE(skin::BakeNames().empty());

  win->setQuitting(true);
  win->close();
  wf.finish();
  a->shutdown();
  skin::TrimBakes();
}

// Started at login with "start hidden": the window waits in the tray, and a show from the
// tray or a second start shows and focuses it at once, before the pages have every node.
TEST(WindowTrim, AWindowStartedHiddenShowsAtOnce) {
  frontend_session::EnglishData d;
  zorel::testing::WriteFile(d.data() / "settings.json", R"({"language":"en","startHidden":true})");
  HeldTimers timers;  // no snapshot is handed over until the test fires them
  WindowFrontend wf = NewWindowFrontend(d.data(), true);
  std::unique_ptr<app::App> a;
  ASSERT_NO_FATAL_FAILURE(frontend_session::StartApp(d, wf, a, app::AppDeps{.timers = &timers}));
  MainWindow* win = frontend_session::OpenWindow(wf);
  ASSERT_NE(win, nullptr);
  QApplication::processEvents();
  EXPECT_FALSE(win->isVisible()) << "started hidden";
  // Hidden in the tray, the window is handed the tray's short list.
  wf.frontend->setSnapshot(1000, std::make_shared<const app::Snapshot>(a->traySnapshot()));
  QApplication::processEvents();

  wf.frontend->showWindow();
  for (int i = 0; i < 5; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(win->isVisible()) << "shown without waiting for the whole snapshot";
  EXPECT_TRUE(wf.frontend->windowShown());

  timers.FireAll();
  win->setQuitting(true);
  win->close();
  wf.finish();
  a->shutdown();
}

}  // namespace
}  // namespace zorel::ui
