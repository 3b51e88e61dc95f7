// The TV switch face and the rule mark.
#include <QEvent>
#include <QPainter>

#include <memory>
#include <optional>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

using namespace controls;

namespace {

// Paints its element as a switch face at the getter's value.
class SwitchFace : public QObject {
 public:
  SwitchFace(QWidget* w, const Pal& p, std::function<double()> value)
      : QObject(w), w_(w), pal_(p), value_(std::move(value)) {
    setObjectName("tv-switch-face");
    w->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != w_ || e->type() != QEvent::Paint) return false;
    double v = value_ ? kit::Untracked([&] { return value_(); }) : 0;
    QPainter p(w_);
    // A switch that takes the focus itself keeps its face, drawn within the lifted fill and
    // the accent ring of the focus look.
    bool lifted = tvLiftedNow(w_);
    QRectF outer(w_->rect());
    QRectF box = lifted ? outer.adjusted(3, 3, -3, -3) : outer;
    if (pal_.console) {
      PaintSwitchFace(p, pal_, box, static_cast<float>(v), false);
    } else {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Q(tvSwitchTrack(pal_, v)));
      p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
      QRectF knob = tvSwitchKnob(box, v);
      kit::PaintShadow(p, knob, knob.height() / 2, 0, 1, 3, 0, QColor(0, 0, 0, 64));
      p.setBrush(Qt::white);
      p.drawEllipse(knob);
    }
    if (lifted) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Q(pal_.accentLine), 2));
      p.setBrush(Qt::NoBrush);
      QRectF ring = outer.adjusted(1, 1, -1, -1);
      p.drawRoundedRect(ring, ring.height() / 2, ring.height() / 2);
    }
    return true;
  }

 private:
  QWidget* w_;
  Pal pal_;
  std::function<double()> value_;
};

class Rule : public QWidget {
 public:
  Rule(QWidget* parent, const Pal& p, std::function<bool()> on) : QWidget(parent), ink_(p.ink), on_(std::move(on)) {
    setObjectName("tv-rule");
    SetA11y(this, A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Painted again only when it turns on or off: its getter reads the snapshot, and a new
    // snapshot that leaves it as it was must not repaint the row it sits in.
    kit::Watch(this, [this] {
      bool v = on_ && on_();
      if (shown_ && *shown_ == v) return;
      shown_ = v;
      update();
    });
  }
  bool lit() const { return on_ && kit::Untracked([&] { return on_(); }); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!lit()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(ink_));
    qreal r = height() / 2.0;
    p.drawRoundedRect(QRectF(rect()), r, r);
  }

 private:
  Color ink_;
  std::function<bool()> on_;
  std::optional<bool> shown_;
};

}  // namespace

QRectF tvSwitchKnob(const QRectF& box, double v) {
  double d = box.height() - 6;
  return QRectF(box.x() + 3 + v * (box.width() - box.height()), box.y() + 3, d, d);
}

theme::Color tvSwitchOff(const Pal& p) { return theme::Over(theme::ToContrast(2, p.ink, p.paper), p.paper); }

theme::Color tvSwitchTrack(const Pal& p, double v) { return theme::Mix(tvSwitchOff(p), p.accent, v); }

QWidget* tvSwitchFace(QWidget* w, const Pal& p, std::function<double()> value) {
  if (!w) return w;
  new SwitchFace(w, p, value);
  // Painted again when the value moved, not at every change of what the getter reads.
  auto shown = std::make_shared<std::optional<double>>();
  kit::Watch(w, [w, value, shown] {
    double v = value ? value() : 0;
    if (*shown && **shown == v) return;
    *shown = v;
    w->update();
  });
  return w;
}

QWidget* tvRule(QWidget* parent, const Pal& p, std::function<bool()> on) { return new Rule(parent, p, std::move(on)); }

bool tvRuleLit(const QWidget* rule) {
  auto* r = dynamic_cast<const Rule*>(rule);
  return r && r->lit();
}

}  // namespace zorel::ui
