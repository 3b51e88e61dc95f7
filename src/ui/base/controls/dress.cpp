/*
 * Adds the skin's decoration to a control as a widget of its own, leaving the control's painting
 * alone. Picked lays a child over the host that follows its size through an event filter and
 * repaints when the watched condition runs again; Adorned passes the work to the skin. Both return
 * null when the skin or the arguments give nothing to draw.
 */
#include "ui/base/controls/dress.h"

#include <QEvent>
#include <QPainter>

#include <memory>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/qt.h"
#include "ui/base/skin/look.h"
#include "ui/base/skin/surface.h"

namespace zorel::ui::controls {

namespace {

// Lies over its host, takes no input, and paints the pick mark while the host is chosen.
class PickMark : public QWidget {
 public:
  PickMark(QWidget* host, const theme::Pal& p, std::function<bool()> selected)
      : QWidget(host), pal_(p), selected_(std::move(selected)) {
    setObjectName("pick-mark");
    SetA11y(this, A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    setGeometry(host->rect());
    kit::Watch(this, [this] {
      on_ = selected_();
      update();
    });
    raise();
    show();
  }
  bool on() const { return on_; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == parent()) {
      if (e->type() == QEvent::Resize || e->type() == QEvent::Show) {
        setGeometry(parentWidget()->rect());
        raise();
      } else if (e->type() == QEvent::ChildAdded) {
        // A child added later stacks above its older siblings, so the mark has to be raised again
        // to stay on top.
        raise();
      }
    }
    // The filter only observes: returning false lets the host handle the event itself.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    if (!on_) return;
    QPainter p(this);
    skin::PaintPicked(p, pal_, QRectF(rect()), true);
  }

 private:
  theme::Pal pal_;
  std::function<bool()> selected_;
  bool on_ = false;
};

}  // namespace

QWidget* Picked(QWidget* w, const theme::Pal& p, std::function<bool()> selected) {
  if (!w || p.pick != "bracket" || !selected) return nullptr;
  return new PickMark(w, p, std::move(selected));
}

QWidget* Adorned(QWidget* control, const theme::Pal& p, const std::string& target, float radius) {
  if (!control || !p.pack || !p.pack->HasAdorn(target)) return nullptr;
  return skin::Adorn(control, std::make_shared<const theme::Pal>(p), target, radius);
}

}  // namespace zorel::ui::controls
