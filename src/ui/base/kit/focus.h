// Keyboard focus for windows driven by arrows alone (a remote control): spatial focus, focus
// groups that wrap, focus when shown, and modal layers that hold what lies beneath them.
//
// Spatial focus: in a window that has it, an arrow key moves the focus to the nearest
// focusable, visible, enabled widget in that direction, by geometry in window coordinates
// (widgets that overlap the focused one across the arrow's axis first, then the nearest).
// While a modal layer is shown the focus stays inside the topmost one. A text field keeps the
// arrows it uses itself (left and right inside a line edit, all four inside a text area) until
// its cursor stands at that edge. A remote's Back key (Qt::Key_Back) is taken as Escape and its
// Select as Return.
//
// A modal layer covers its window's whole content. While one is shown, the window's shortcuts
// and Escape handlers owned by widgets beneath it are held (Held), and Escape, not
// auto-repeated, runs the layer's own action.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>

namespace zorel::ui::kit {

// ---- spatial focus ----

// Turns spatial focus on (or off) for the window of w.
void SpatialFocus(QWidget* w, bool on = true);
bool SpatialFocusOn(const QWidget* w);
// Where an arrow key (Qt::Key_Left, _Right, _Up, _Down) moves the focus from `from`: a member
// of its focus group along the group's axis, else the nearest candidate that way; null when
// nothing lies that way.
QWidget* NextFocus(QWidget* from, int key);
// Whether w can take the focus from an arrow: focusable by keyboard, visible, enabled, and not
// beneath a modal layer.
bool Focusable(const QWidget* w);
// Gives w the focus and scrolls every scroll area around it to show it (with room for a lift's
// shadow).
void FocusOn(QWidget* w);

// ---- focus groups ----

// Makes w a focus group: along its axis the arrows move among the focusable widgets inside
// it, in their order on screen, wrapping from the last to the first; arrows across the axis
// leave it spatially.
void FocusGroup(QWidget* w, Qt::Orientation axis);

// ---- focus when shown ----

// Focuses w once it is shown and laid out (on the loop turn after its Show), or on the next
// turn when it is already showing. Once only.
void FocusWhenShown(QWidget* w);

// ---- modal layers ----

// A layer over the whole content of the window its anchor is in. The anchor is a small widget
// that stands where the caller mounts the layer (a layout of a conditional region): the layer
// lives as long as the anchor and shows while the anchor is shown. Children laid on it are
// positioned by the caller (resizeEvent of the layer, or layouts).
class ModalLayer : public QWidget {
 public:
  // Makes the anchor (a child of parent) and the layer; returns the layer.
  static ModalLayer* Open(QWidget* parent);
  QWidget* anchor() const { return anchor_; }
  // Escape (no modifiers, not auto-repeated) pressed with the focus in the layer, or with the
  // focus nowhere inside it while it is the window's top layer.
  std::function<void()> onEscape;
  // Called when the layer's size follows its window.
  std::function<void(QSize)> onResize;
  // Called as the layer goes, while its children still stand (a picture of it for its exit).
  std::function<void()> onGone;
  // The window's topmost shown modal layer (null when none).
  static ModalLayer* Top(const QWidget* window);
  ~ModalLayer() override;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  explicit ModalLayer(QWidget* anchor);
  void follow();
  QPointer<QWidget> anchor_;
  QPointer<QWidget> window_;
};

// Marks w, a cover laid over its window's content inside the window (a dialog's scrim), as
// holding what lies beneath it while it shows, as a modal layer does: the window's shortcuts
// and Escape registrations owned outside it are held. Of several covers shown at once the one
// shown last holds; a modal layer shown holds before any cover.
void HoldBeneath(QWidget* w);

// Whether o (a widget, or an object owned by one: a shortcut, an Escape registration) lies
// beneath the topmost modal layer or cover of its window, which holds it.
bool Held(const QObject* o);

// ---- motion for layers ----

// A spring of the given bounce (0 none … 1) that settles within its duration: its value at t
// (0 … 1 of the duration), 0 at the start and 1 at the end, overshooting 1 a little between.
// Animate linearly and map the value through it.
double SpringAt(double t, double bounce);

}  // namespace zorel::ui::kit
