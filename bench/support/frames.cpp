/*
 * Times a change to the window up to its drawn frame and supplies the helpers the benches need
 * around that. A change runs first, then the kit's flush, then the event loop, then an optional
 * draw into an image, and the snapshot timing repeats this sequence once per round. The other
 * helpers stand in for the controller's settings, compare widget sets, run the loop and count
 * paints.
 */
#include "frames.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QImage>
#include <QWidget>

#include <memory>

#include "measure.h"
#include "ui/base/kit/qt.h"
#include "ui/window/ui.h"

namespace zorel::bench {

Lap ToFrame(QWidget* host, QImage* image, const std::function<void()>& change) {
  Lap lap;
  QElapsedTimer t;
  t.start();
  double c0 = ThreadCpuMs();
  change();
  ui::kit::Flush();
  // One timer runs throughout, so the laps add up: flush 2 and events 5 mean the loop itself took
  // 3 ms.
  lap.flush = static_cast<double>(t.nsecsElapsed()) / 1e6;
  QApplication::processEvents();
  lap.events = static_cast<double>(t.nsecsElapsed()) / 1e6;
  if (image) host->render(image);
  lap.frame = static_cast<double>(t.nsecsElapsed()) / 1e6;
  lap.cpu = ThreadCpuMs() - c0;
  return lap;
}

std::vector<double> SnapshotFrames(ui::UI& ui, QWidget* host, QImage& image, int rounds,
                                   const std::function<app::Snapshot(int)>& make) {
  std::vector<double> ms;
  for (int k = 0; k < rounds; ++k) {
    auto next = std::make_shared<const app::Snapshot>(make(k));
    ms.push_back(ToFrame(host, &image, [&] { ui.setSnapshot(next); }).frame);
  }
  return ms;
}

std::shared_ptr<ui::Actions> SettingsActions(settings::Settings& stored) {
  auto actions = std::make_shared<ui::Actions>();
  // Both functions hold a reference, so stored must outlive the returned actions.
  actions->updateSettings = [&stored](std::function<void(settings::Settings&)> change) -> Status {
    change(stored);
    return Ok();
  };
  actions->storedSettings = [&stored] { return stored; };
  return actions;
}

std::set<QWidget*> Widgets(QWidget* host) {
  auto l = host->findChildren<QWidget*>();
  return {l.begin(), l.end()};
}

void RunFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 50);
}

// Paint events also reach objects that are not widgets, hence the type check before the cast.
// isAncestorOf leaves out the list itself, so that is compared separately. Returning false lets
// every event go on to its receiver.
bool PaintCount::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::Paint && list && o->isWidgetType()) {
    auto* w = static_cast<QWidget*>(o);
    if (w == list || list->isAncestorOf(w)) ++paints;
  }
  return false;
}

}  // namespace zorel::bench
