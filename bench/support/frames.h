// Timing the window's work to the painted frame in this process: a change, the effects it
// wakes, the loop's events (the layouts and the paint of what changed) and, when an image is
// given, the whole widget drawn again into it.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <set>

#include "app/snapshot.h"
#include "settings/settings.h"

class QEvent;
class QImage;
class QWidget;

namespace zorel::ui {
class UI;
struct Actions;
}

namespace zorel::bench {

// The times, from the start of a change, at which each step of its frame was done (ms), and
// the GUI thread's processor time for all of it.
struct Lap {
  double flush = 0;   // the change and the effects it woke
  double events = 0;  // and the loop's events
  double frame = 0;   // and the widget drawn into the image (= events without one)
  double cpu = 0;
};

// change(), the kit's flush, the loop's events, then host drawn into *image when given.
Lap ToFrame(QWidget* host, QImage* image, const std::function<void()>& change);

// rounds snapshots made by make(k), each handed to the window as one shared value (making it
// is not the window's time) and timed to host's frame drawn into image: ms per frame.
std::vector<double> SnapshotFrames(ui::UI& ui, QWidget* host, QImage& image, int rounds,
                                   const std::function<app::Snapshot(int)>& make);

// A controller stand-in that keeps the settings the window stores in *stored and reads them
// back from there.
std::shared_ptr<ui::Actions> SettingsActions(settings::Settings& stored);

// Every widget inside host: the same set before and after means nothing was built again.
std::set<QWidget*> Widgets(QWidget* host);

// Runs the event loop for ms, in turns of at most 50 ms.
void RunFor(int ms);

// Counts the paints of the widgets inside one list: each measured frame must have painted it,
// or the figure would time a frame that showed nothing new. Install it on the application.
class PaintCount : public QObject {
 public:
  QWidget* list = nullptr;
  int paints = 0;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
};

}  // namespace zorel::bench
