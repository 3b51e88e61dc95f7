// Helpers of the window tests: run the loop until a condition holds, settle the reactive
// state, draw a widget into an image and keep it under build/renders/.
#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <string>

class QAbstractButton;
class QMenu;
class QWidget;

namespace zorel::ui::testing {

// Processes events and flushes effects until nothing is pending.
void Settle();
// Processes events until cond() holds or the time runs out; returns cond().
bool WaitUntil(const std::function<bool()>& cond, std::chrono::milliseconds limit = std::chrono::seconds(5));
// Clicks b and, once its Qt pop-up menu shows, runs inside with that menu from the event loop
// (a menu may run a loop of its own inside the click); false when no menu showed in time.
bool WithOpenMenu(QAbstractButton* b, const std::function<void(QMenu*)>& inside);
// Moves the pointer onto w at `at` (w's coordinates) the way a mouse does: through w's window,
// which hands the move to the widget the pointer reaches there. Returns the tooltip Qt shows
// once its wait is over, or "(no tooltip)". w's window must be shown.
QString PointerTip(QWidget* w, QPoint at);
// Presses and releases the left button at `at` on w, through its window.
void PointerClick(QWidget* w, QPoint at);
// The widget a pointer reaches at `at` on w (the deepest one not transparent for the mouse).
QWidget* PointerTarget(QWidget* w, QPoint at);
// Lays out w at the given size and draws it (device pixel ratio 1).
QImage Grab(QWidget* w, int width, int height);
// Saves img as <build>/renders/<name>.png and returns the path.
std::string Keep(const QImage& img, const std::string& name);
// Every text a person can read in w and its visible children (labels, buttons, painted
// texts that widgets report through their accessible name).
QStringList Texts(QWidget* w);
bool Shows(QWidget* w, const QString& text);
// The visible widgets under w drawn shorter than their width needs (below their
// heightForWidth): wrapped texts cut at the bottom. Each as "objectName: height < needed".
QStringList CutShort(QWidget* w);

}  // namespace zorel::ui::testing
