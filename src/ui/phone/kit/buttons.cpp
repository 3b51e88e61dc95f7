// The phone layout's buttons: the full 44-px button and the compact one with a 34-px face.
#include <QBoxLayout>
#include <QPainter>

#include "ui/base/controls/dress.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/base/skin/look.h"

namespace zorel::ui {

using namespace controls;

namespace {

// Latin labels are drawn a size smaller on capitals and monospace skins.
bool Smaller(const Pal& p, const std::string& label) { return (p.caps || p.mono()) && theme::Latin(label); }

// The compact button: its face is painted 34 px high in the middle of its 44-px area.
class SmallButton : public Button {
 public:
  SmallButton(QWidget* parent, const Pal& p) : Button(parent), hair_(p.hair), hair2_(p.hair2), radius_(std::min(p.r(10), 17.0f)) {
    Pal pc = p;
    ring = [pc] { return pc.accLine(); };
  }
  QRectF face() const { return QRectF(0.5, (height() - 34) / 2.0 + 0.5, width() - 1, 33); }
  float radius() const { return radius_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    PaintTouchFace(p, rect(), 34, 1, radius_, isDown() ? hair2_ : theme::kClear, hair_);
    p.setRenderHint(QPainter::Antialiasing);
    if (hasFocus() && ring) {
      p.setPen(QPen(Q(theme::Alpha(ring(), 0.55)), 2));
      p.setBrush(Qt::NoBrush);
      p.drawRoundedRect(face().adjusted(-1.5, -1.5, 1.5, 1.5), radius_ + 1, radius_ + 1);
    }
  }

 private:
  theme::Color hair_, hair2_;
  float radius_;
};

}  // namespace

controls::Button* phoneBtn(QWidget* parent, const Pal& p, const std::string& text, bool primary) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(text));
  b->setFixedHeight(44);
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  auto* l = b->row(6, QMargins(16, 0, 16, 0));
  l->setAlignment(Qt::AlignCenter);
  float r = p.r(12);
  b->rest.radius = b->press.radius = r;
  b->hasPress = true;
  Pal pc = p;
  b->ring = [pc] { return pc.accLine(); };
  ColorFn label;
  if (primary) {
    b->rest.fill = [pc] { return pc.acc(); };
    QColor glow = skin::LitGlow(p);
    if (glow.alpha() > 0) {
      b->rest.blur = 14;
      b->rest.shadow = Fixed(theme::Alpha(p.accent, 0.5));
      b->shadowOutside();
    }
    // Pressed: the whole face at 0.8 opacity, its glow with it.
    b->press = b->rest;
    b->press.fill = [pc] { return theme::Alpha(pc.acc(), 0.8); };
    if (glow.alpha() > 0) b->press.shadow = Fixed(theme::Alpha(p.accent, 0.5 * 0.8));
    label = [pc, b] {
      theme::Color c = pc.onAcc();
      return b->pressedNow() ? theme::Alpha(c, 0.8) : c;
    };
  } else {
    b->rest.border = Fixed(p.hair);
    b->press = b->rest;
    b->press.fill = Fixed(p.hair2);
    label = Fixed(p.ink);
  }
  b->follow();
  Adorned(b, p, "round-button", r);
  if (primary) Adorned(b, p, "primary-button", r);
  auto* t = Word(b, p, text, {Smaller(p, text) ? 14.0 : 15.0, 600}, label);
  t->setObjectName("phone-btn-label");
  l->addWidget(t);
  return b;
}

controls::Button* phoneBtnSmall(QWidget* parent, const Pal& p, const std::string& text) {
  auto* b = new SmallButton(parent, p);
  b->setAccessibleName(QS(text));
  b->setFixedHeight(44);
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
  auto* l = b->row(6, QMargins(12, 0, 12, 0));
  l->setAlignment(Qt::AlignCenter);
  // The pressed face follows the button's own pressed flag.
  kit::Watch(b, [b] {
    (void)b->pressedNow();
    b->update();
  });
  Adorned(b, p, "round-button", p.r(10));
  auto* t = Word(b, p, text, {Smaller(p, text) ? 12.0 : 13.0, 600}, Fixed(p.ink));
  t->setObjectName("phone-btn-label");
  l->addWidget(t);
  return b;
}

}  // namespace zorel::ui
