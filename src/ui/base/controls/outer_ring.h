// The soft focus ring of a frame that holds a field (a filter box, a text area's frame): the
// accent at 0.16 in a rounded box kRing px larger than the frame, on a layer of a host widget
// that leaves that much room round the frame (a layout margin), under the frame. It follows the
// frame when the frame or any widget between it and the host moves.
#pragma once

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "ui/base/controls/widgets.h"

namespace zorel::ui::controls {

// The pointer over a box that holds a field, and the focus in a field inside it, for the box's
// hover and focus look (its border, its ring). Installed as an event filter on the box (its
// parent) and on each field: the pointer is over the box as long as the box has it, over a
// field too (the fields' own crossings leave it alone); the focus is a field's.
struct FieldLooks : QObject {
  kit::Signal<bool> over{false}, focus{false};
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Enter:
        if (o == parent()) over.Set(true);
        break;
      case QEvent::Leave:
        if (o == parent()) over.Set(false);
        break;
      case QEvent::FocusIn:
        if (o != parent()) focus.Set(true);
        break;
      case QEvent::FocusOut:
        if (o != parent()) focus.Set(false);
        break;
      default: break;
    }
    return QObject::eventFilter(o, e);
  }
};

class OuterRing : public QObject {
 public:
  static constexpr int kRing = 3;
  // radius: the frame's corner radius. The host is the frame's parent when none.
  OuterRing(QWidget* frame, const Pal& p, float radius, QWidget* host = nullptr);
  // A ring whose host is found each time it shows: the nearest ancestor of the frame that holds
  // the whole ring (or the window), for a frame whose layout leaves no room beside it.
  static OuterRing* WhereRoom(QWidget* frame, const Pal& p, float radius);
  ~OuterRing() override;
  // Shows the ring (while the frame is shown) or hides it.
  void setOn(bool on);
  bool on() const { return on_; }
  // The ring's layer.
  QWidget* layer() const { return layer_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void place();
  QWidget* roomy() const;
  bool seek_ = false;
  QPointer<QWidget> frame_;
  QPointer<QWidget> host_;
  QPointer<QWidget> layer_;
  bool on_ = false;
};

// A window's own focus look: the focused button or switch is ringed by a line `width` wide in
// `color`, `offset` px outside its box, drawn on a layer over it (on the nearest widget with
// room for it), in place of the ring such a control draws inside itself.
struct FocusLook {
  Color color;
  float width = 2, offset = 2;
};
// Gives window that look for as long as it lives; a second call replaces it.
void SetFocusLook(QWidget* window, const FocusLook& look);
// Whether w's window draws the focus rings of its buttons and switches itself.
bool WindowDrawsFocus(const QWidget* w);

}  // namespace zorel::ui::controls
