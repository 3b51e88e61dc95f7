/*
 * Controls bound to signals, plus two fixed-text helpers. In the switch, the segmented control and
 * the select, a user's choice writes the signal, and the look is then read back from it, so a
 * change made elsewhere shows up the same way as a click. The key/value rows and the info tip take
 * their strings once, when built. One narrow-window test is shared by the whole process: it is
 * consulted when a toggle is built and sets that toggle's size.
 */
#include "ui/base/controls/widgets.h"
#include "ui/base/controls/outer_ring.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolTip>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>
#include <memory>

#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/choice.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/controls/menu.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"

namespace zorel::ui::controls {


Switch::Switch(QWidget* parent, const Pal& p, kit::Signal<bool>* on, int w, int h)
    : QAbstractButton(parent), pal_(p), w_(w), h_(h) {
  InstallAccessibility();
  setCheckable(true);
  setFixedSize(w, h);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // Starting at the end position for the current value means a switch that is built on appears on,
  // without sliding there.
  progress_ = on->Peek() ? 1 : 0;
  setChecked(on->Peek());
  connect(this, &QAbstractButton::clicked, this, [on] { on->Set(!on->Peek()); });
  // The last value shown outlives single runs of the watcher, so a run that finds the value
  // unchanged starts no animation.
  auto shown = std::make_shared<bool>(on->Peek());
  kit::Watch(this, [this, on, shown] {
    bool v = on->Get();
    setChecked(v);
    if (v == *shown) return;
    *shown = v;
    // The run starts from the current progress_, not from the opposite end, so a flip made halfway
    // turns back from where the knob is.
    kit::Animate(this, progress_, v ? 1 : 0, 140, QEasingCurve::OutCubic, [this](double x) {
      progress_ = static_cast<float>(x);
      update();
    });
  });
}

// Draws the face at position t, from 0 (off) to 1 (on), blending the fill or the block's colour
// along the way. In a 36 by 20 box the round knob is 16 wide and its left edge moves from 2 to 18,
// keeping a 2 px gap at both ends. The console form has a 12 px square moving from 4 to 20, with 4
// px gaps.
void PaintSwitchFace(QPainter& p, const Pal& pal, const QRectF& box, float t, bool disabled) {
  p.setRenderHint(QPainter::Antialiasing);
  float X = box.x(), Y = box.y(), W = box.width(), H = box.height();
  Color onC = disabled ? pal.hair : pal.accent;
  if (pal.console) {
    Color border = t > 0.5f && !disabled ? pal.accentLine : pal.hair;
    p.setPen(QPen(Q(border), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(X + 0.5, Y + 0.5, W - 1, H - 1));
    float c = H / 5, s = H - 2 * c;
    p.setPen(Qt::NoPen);
    p.setBrush(Q(theme::Mix(pal.mute, onC, t)));
    p.drawRect(QRectF(X + c + (W - s - 2 * c) * t, Y + c, s, s));
  } else {
    Color offC = disabled ? pal.hair2 : theme::Over(theme::ToContrast(2, pal.ink, pal.paper), pal.paper);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(theme::Mix(offC, onC, t)));
    p.drawRoundedRect(QRectF(X, Y, W, H), H / 2, H / 2);
    float d = H - 4;
    QRectF knob(X + 2 + t * (W - H), Y + 2, d, d);
    kit::PaintShadow(p, knob, d / 2, 0, 1, 3, 0, QColor(0, 0, 0, 64));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
  }
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  float H = height();
  PaintSwitchFace(p, pal_, QRectF(rect()), progress_, disabledLook);
  // Draws its own ring only when the window does not, or focus would be marked twice. The 1 px
  // inset keeps the 2 px pen inside the widget, where painting is clipped.
  if (hasFocus() && !WindowDrawsFocus(this)) {
    p.setPen(QPen(Q(theme::Alpha(pal_.accentLine, 0.55)), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), H / 2, H / 2);
  }
}

namespace {
struct Narrow {
  // Serves only as an identity to compare; it is never dereferenced.
  const void* owner = nullptr;
  std::function<bool()> test;
};
Narrow& NarrowTest() {
  static Narrow n;
  return n;
}
}  // namespace

// False while no test is set. The test runs untracked, so a watcher that calls this does not come
// to depend on the signals the test reads.
bool NarrowWindow() {
  const Narrow& n = NarrowTest();
  return n.test && kit::Untracked(n.test);
}

void SetNarrowWindow(const void* owner, std::function<bool()> narrow) { NarrowTest() = {owner, std::move(narrow)}; }

// Drops the test only for the owner that set it last: if A sets one, B replaces it and A then
// drops, B's test stays.
void DropNarrowWindow(const void* owner) {
  if (NarrowTest().owner == owner) NarrowTest() = {};
}

Switch* Toggle(QWidget* parent, const Pal& p, kit::Signal<bool>* on, bool phone) {
  // A switch built for the phone layout is its size whatever row it sits in.
  return phone || NarrowWindow() ? new Switch(parent, p, on, 51, 31) : new Switch(parent, p, on, 36, 20);
}
Switch* BigToggle(QWidget* parent, const Pal& p, kit::Signal<bool>* on) { return new Switch(parent, p, on, 44, 26); }


// ---- segmented controls, selects, kv, info tips ----

QWidget* Segmented(QWidget* parent, const Pal& p, kit::Signal<std::string>* value, const std::vector<Choice>& choices,
                   int height) {
  // The string form is the control over any value type, with the choices' values.
  std::vector<Option<std::string>> opts;
  for (const auto& c : choices) opts.push_back({c.value, c.label});
  // A value that matches no choice gives index -1, so no segment is marked.
  return SegmentedOf<std::string>(parent, p, value, std::move(opts), static_cast<float>(height));
}

Button* Select(QWidget* parent, const Pal& p, kit::Signal<std::string>* value, const std::vector<Choice>& choices,
               float height) {
  // A choice with an empty label shows its value, and a value outside the choices is shown as it
  // is.
  auto labelOf = [value, choices] {
    const std::string& v = value->Get();
    for (const auto& c : choices)
      if (c.value == v) return c.label.empty() ? c.value : c.label;
    return v;
  };
  // Never shown open: the menu is Qt's own, which draws itself over the button.
  auto* b = SelectBtn(parent, p, labelOf, [] { return false; }, height);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  QObject::connect(b, &QAbstractButton::clicked, b, [b, value, choices] {
    // The pane around a select can be rebuilt while its menu is open (a look or skin-list
    // change): the menu is the button's alone and goes with it.
    QMenu* menu = OwnedMenu(b);
    // The group is exclusive by default, so one entry at a time carries the check mark. As the
    // menu's child it is deleted with it.
    auto* group = new QActionGroup(menu);
    for (const auto& c : choices) {
      QAction* a = menu->addAction(kit::PlainMenuText(QS(c.label.empty() ? c.value : c.label)));
      a->setCheckable(true);
      a->setChecked(c.value == value->Peek());
      group->addAction(a);
      QObject::connect(a, &QAction::triggered, b, [value, v = c.value] { value->Set(v); });
    }
    // Unlike exec(), popup() returns at once, so this handler has ended before an entry is picked.
    menu->popup(b->mapToGlobal(QPoint(0, b->height())));
  });
  return b;
}

QWidget* KV(QWidget* parent, const Pal& p, const std::vector<std::pair<std::string, std::string>>& rows) {
  auto* col = new QWidget(parent);
  auto* l = new QVBoxLayout(col);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(5);
  for (const auto& [k, v] : rows) {
    auto* r = new QHBoxLayout;
    r->setSpacing(12);
    auto* kt = MakeText(col, p, k, {12, 400}, Fixed(p.mute));
    // A fixed key width lines the values up across rows that are separate layouts: each starts at
    // 110 + 12 = 122 px.
    kt->setFixedWidth(110);
    auto* vt = MakeText(col, p, v, {12, 400}, Fixed(p.ink));
    kit::SetTip(vt, v);
    r->addWidget(kt, 0, Qt::AlignTop);
    r->addWidget(vt, 1, Qt::AlignTop);
    l->addLayout(r);
  }
  return col;
}

namespace {
class InfoIcon : public QWidget {
 public:
  InfoIcon(QWidget* parent, Button* owner, Pal p) : QWidget(parent), owner_(owner), p_(std::move(p)) {
    setFixedSize(13, 13);
    SetA11y(this, A11y::Hidden);
    // Lets hover and clicks through to the button underneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      (void)owner_->hovered();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes are laid out on a 24-unit square; at 13 px the 1.8 pen comes out about 1 px wide.
    p.scale(width() / 24.0, height() / 24.0);
    bool hot = kit::Untracked([&] { return owner_->hovered(); });
    p.setPen(QPen(Q(hot ? p_.ink2 : p_.faint), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
    p.drawPoint(QPointF(12, 7.6));
  }

 private:
  Button* owner_;
  Pal p_;
};
}  // namespace

QWidget* InfoTip(QWidget* parent, const Pal& p, const std::string& text) {
  auto* b = new Button(parent);
  b->setFixedSize(18, 18);
  b->rest.radius = p.r(9);
  // The button shows no text of its own, so the tip's text doubles as its accessible name.
  b->setAccessibleName(QS(text));
  kit::SetTip(b, text);
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(0);
  l->setAlignment(Qt::AlignCenter);
  l->addWidget(new InfoIcon(b, b, p));
  return b;
}

}  // namespace zorel::ui::controls
