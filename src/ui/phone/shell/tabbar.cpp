// The phone tab bar: the table of the four tabs, their buttons with the growing selection pill,
// the providers' warning dot, and the room the skin's bottom decoration takes.
#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.h"
#include "skin/pack.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/shell/shell.h"

namespace zorel::ui {

using namespace controls;
using theme::Color;

namespace {

// The curve runs from x = 8.2, the right edge of the first ring (6 + 2.2), to x = 15.8, the left
// edge of the second (18 - 2.2), so the line meets both rings without crossing into them.
QPainterPath RouteIcon() {
  QPainterPath p;
  p.addEllipse(QPointF(6, 18), 2.2, 2.2);
  p.addEllipse(QPointF(18, 6), 2.2, 2.2);
  p.moveTo(8.2, 18);
  p.cubicTo(19, 18, 5, 6, 15.8, 6);
  return p;
}

QPainterPath ArrowsIcon() {
  QPainterPath p;
  p.moveTo(8, 19);
  p.lineTo(8, 5);
  p.moveTo(4.5, 8.5);
  p.lineTo(8, 5);
  p.lineTo(11.5, 8.5);
  p.moveTo(16, 5);
  p.lineTo(16, 19);
  p.moveTo(12.5, 15.5);
  p.lineTo(16, 19);
  p.lineTo(19.5, 15.5);
  return p;
}

QPainterPath ServersIcon() {
  QPainterPath p;
  p.addRoundedRect(QRectF(4, 4, 16, 7), 2, 2);
  p.addRoundedRect(QRectF(4, 13, 16, 7), 2, 2);
  // The table's 1.8 stroke is wider than these circles, so they come out as solid dots though the
  // icon is drawn without a brush.
  p.addEllipse(QPointF(7.5, 7.5), 0.5, 0.5);
  p.addEllipse(QPointF(7.5, 16.5), 0.5, 0.5);
  return p;
}

QPainterPath CogIcon() {
  QPainterPath p;
  p.addEllipse(QPointF(12, 12), 3, 3);
  // Eight teeth, 45 degrees apart, each starting on the outer ring's radius of 6.5 so that no gap
  // shows.
  for (int i = 0; i < 8; ++i) {
    double a = i * M_PI / 4;
    p.moveTo(12 + 6.5 * std::cos(a), 12 + 6.5 * std::sin(a));
    p.lineTo(12 + 9.5 * std::cos(a), 12 + 9.5 * std::sin(a));
  }
  p.addEllipse(QPointF(12, 12), 6.5, 6.5);
  return p;
}

// An animated number: a new target stops the running move; hidden, it jumps, and under the
// still flag so does a move (a fade of colour or opacity, NonMotion, still plays).
struct Tween {
  double v = 0;
  QPointer<QVariantAnimation> anim;
};

// The move starts from the value now shown, so a change of mind halfway turns back without a jump.
// The running animation keeps the Tween's address: the Tween must live as long as owner, as the
// members of TabIndicator do.
void MoveTo(QWidget* owner, Tween& t, double to, int ms, const QEasingCurve& curve, std::function<void(double)> onValue,
            kit::Moves kind = kit::Moves::Motion) {
  if (t.anim) t.anim->stop();
  if (t.v == to && !t.anim) return;
  if (!owner->isVisible()) {
    // onValue still runs once here, so the repaint and the properties follow the jump.
    t.v = to;
    onValue(to);
    return;
  }
  Tween* tp = &t;
  t.anim = kit::Animate(
      owner, t.v, to, ms, curve,
      [tp, onValue](double v) {
        tp->v = v;
        onValue(v);
      },
      kind);
}

// CSS's ease-out.
QEasingCurve EaseOut() { return kit::Bezier(0, 0, 0.58, 1); }

// The indicator of a tab: the pill, the press shade and the glyph.
class TabIndicator : public QWidget {
 public:
  TabIndicator(QWidget* parent, const Pal& p, QPainterPath icon, float stroke)
      : QWidget(parent), pal_(p), icon_(std::move(icon)), stroke_(stroke), color_(phoneTabIndicator(p)) {
    setObjectName("ind");
    setFixedSize(64, 32);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
  }
  Tween width, opacity, mix, press;
  bool current = false;
  // The glyph and the word under it both take this colour, so they change together as mix goes
  // from 0 to 1.
  Color label() const { return theme::Mix(pal_.ink2, pal_.ink, mix.v); }
  Color pill() const { return color_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (width.v > 0 && opacity.v > 0) {
      // The pill grows from the middle outwards: at width 32 it covers x = 16 to 48 of the 64.
      p.setBrush(Q(theme::Alpha(color_, opacity.v)));
      p.drawRoundedRect(QRectF((64 - width.v) / 2, 0, width.v, 32), 16, 16);
    }
    if (press.v > 0) {
      p.setBrush(Q(theme::Alpha(pal_.ink, 0.08 * press.v)));
      p.drawRoundedRect(QRectF(0, 0, 64, 32), 16, 16);
    }
    // Centres a 22-px glyph: (64 - 22) / 2 = 21 and (32 - 22) / 2 = 5. The scale thins the stroke
    // as well, 1.8 to 1.65.
    p.translate(21, 5);
    p.scale(22.0 / 24, 22.0 / 24);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Q(label()), stroke_, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(icon_);
  }

 private:
  Pal pal_;
  QPainterPath icon_;
  float stroke_;
  Color color_;
};

// Only the weight follows the current tab: the label keeps the skin's label face and the caps
// spacing that Word gave it (a font made anew would fall back to the body face).
void TabWeight(controls::Text* word, bool current) {
  QFont f = word->font();
  f.setWeight(current ? QFont::Bold : QFont::Medium);
  word->setFont(f);
}

}  // namespace

const std::vector<phoneTabEntry>& phoneTabs() {
  // The keys are compared as text with the current page, and "home" and "providers" are also
  // tested by name in this file, so renaming one here alone would lose its fold or its dot.
  static const std::vector<phoneTabEntry> tabs = {
      {"home", "主控", "Control", RouteIcon(), 1.8f},
      {"activity", "活动", "Activity", ArrowsIcon(), 1.8f},
      {"providers", "提供商", "Provider", ServersIcon(), 1.8f},
      {"settings", "设置", "Settings", CogIcon(), 1.9f},
  };
  return tabs;
}

bool phoneTabBarShown(UI& ui) { return ui.phone.safeBottom.Get() <= 120; }

Color phoneTabIndicator(const Pal& p) {
  Color c = theme::Mix(p.card, p.accent, p.dark ? 0.3 : 0.24);
  // First away from the card, towards the ink, until the pill stands out at 1.45.
  for (int i = 0; i < 12 && theme::Contrast(c, p.card) < 1.45; ++i) c = theme::Mix(c, p.ink, 0.06);
  // Then back towards the card while the ink reads below 4.5 on it, but only as long as the pill
  // still stands out: that limit wins over the ink's contrast. Both loops end after 12 steps even
  // when a skin's colours can't meet the targets.
  for (int i = 0; i < 12 && theme::Contrast(p.ink, c) < 4.5 && theme::Contrast(c, p.card) > 1.45; ++i)
    c = theme::Mix(c, p.card, 0.08);
  return c;
}

bool packFoot(const Pal& p) {
  if (!p.pack || phoneFlags().tv) return false;
  const zorel::skin::Surface* s = p.pack->GetSurface("window");
  if (!s) return false;
  for (const auto& layer : s->Layers) {
    if (!layer) continue;
    for (const zorel::skin::Value& item : layer->Items) {
      const zorel::skin::Obj* o = item.ObjPtr();
      if (!o) continue;
      const zorel::skin::Value& edge = o->Get("edge");
      // One bottom-edge item in one layer is enough; empty layers and items that aren't objects
      // are passed over.
      if (edge.IsString() && edge.AsString() == "bottom") return true;
    }
  }
  return false;
}

float decoFootAt(bool foot, int width) {
  if (!foot) return 0;
  // Grows with the width up to 1000 px, then stays: 29 at 500, 52 from 1000 on.
  return 6 + 46 * std::min(1.0f, static_cast<float>(width) / 1000.0f);
}

float decoFoot(UI& ui, const Pal& p) {
  bool foot = packFoot(p);
  return decoFootAt(foot, ui.winW.Get());
}

void phoneTabTap(UI& ui, const std::string& key) {
  // Arriving from another page ends here, so a cell left open on the home tab stays open; only a
  // second tap folds it.
  if (ui.page.Peek() != key) {
    ui.page.Set(key);
    return;
  }
  if (key == "home" && !ui.home.x.Peek().empty()) phoneFoldHome(ui);
}

Button* phoneTabFace(UI& ui, const Pal& p, Button* b, const std::string& key, const QPainterPath& icon, float stroke,
                     std::function<bool()> current, const std::string& label) {
  auto* col = qobject_cast<QVBoxLayout*>(b->layout());
  if (!col) col = b->column(4);
  auto* ind = new TabIndicator(b, p, icon, stroke);
  col->addWidget(ind, 0, Qt::AlignHCenter);
  UI* u = &ui;
  if (key == "providers") {
    auto* dot = new Box(ind);
    dot->setObjectName("provider-warn");
    // Puts the dot at x = 39 to 46, over the upper right corner of the glyph, which spans 21 to
    // 43.
    dot->setGeometry(64 - 18 - 7, 5, 7, 7);
    dot->look.radius = p.r(4);
    dot->look.fill = Fixed(p.warn);
    SetA11y(dot, A11y::Hidden);
    kit::Watch(dot, [dot, u] { dot->setVisible(u->providerWarn()); });
  }
  auto* word = Word(b, p, label, FontSpec{12, 500}, [ind] { return ind->label(); });
  word->setObjectName("tab-label");
  word->setAlign(Qt::AlignCenter);
  word->setFixedHeight(16);
  col->addWidget(word, 0, Qt::AlignHCenter);
  // The first look without motion, then every change animated.
  bool now = kit::Untracked([&] { return current(); });
  // Set before the watch below, whose first run then finds nothing changed and starts no
  // animation.
  ind->current = now;
  ind->width.v = now ? 64 : 0;
  ind->opacity.v = ind->mix.v = now ? 1 : 0;
  TabWeight(word, now);
  // The pill's state is readable for tests as properties of the indicator.
  auto repaint = [ind, word] {
    ind->setProperty("pillWidth", ind->width.v);
    ind->setProperty("pillOpacity", ind->opacity.v);
    ind->update();
    // The word takes its colour from the indicator, so it has to be redrawn with it.
    word->update();
  };
  repaint();
  kit::Watch(ind, [ind, word, current, repaint, b] {
    // Read outside Untracked, so that this watch runs again when the current tab changes; the
    // reads inside add no dependencies.
    bool c = current();
    kit::Untracked([&] {
      // Comes before the early return, so the button is marked on the first run too.
      SetChosen(b, c);
      if (c == ind->current) return 0;
      ind->current = c;
      TabWeight(word, c);
      // Only selection moves the width. A deselected pill fades at the width it has, and a quick
      // return finds it still there.
      if (c) MoveTo(ind, ind->width, 64, 200, kit::Bezier(.05, .7, .1, 1), [repaint](double) { repaint(); });
      MoveTo(
          ind, ind->opacity, c ? 1 : 0, 120, EaseOut(),
          [ind, repaint](double v) {
            // A pill that faded out while its tab is not current loses its width.
            if (v <= 0 && !ind->current) {
              // Growth takes 200 ms and the fade 120: for a tab left 50 ms after its selection,
              // growth would otherwise go on writing a width after the fade had cleared it.
              if (ind->width.anim) ind->width.anim->stop();
              ind->width.v = 0;
            }
            repaint();
          },
          kit::Moves::NonMotion);
      MoveTo(ind, ind->mix, c ? 1 : 0, 200, EaseOut(), [repaint](double) { repaint(); }, kit::Moves::NonMotion);
      return 0;
    });
  });
  kit::Watch(ind, [ind, b, repaint] {
    bool down = b->pressedNow();
    kit::Untracked([&] {
      MoveTo(ind, ind->press, down ? 1 : 0, 90, EaseOut(), [repaint](double) { repaint(); }, kit::Moves::NonMotion);
      return 0;
    });
  });
  return b;
}

QWidget* phoneTabBar(UI& ui, const Pal& p, QWidget* parent) {
  auto* bar = new Box(parent);
  bar->setObjectName("tabbar");
  bar->look.fill = Fixed(p.card);
  SetA11y(bar, A11y::Tabs);
  bar->setAccessibleName(QS(std::string(i18n::T("标签页", "Tabs"))));
  bar->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  auto* col = bar->column();
  auto* edge = new Box(bar);
  edge->setFixedHeight(1);
  edge->look.fill = Fixed(p.hair2);
  col->addWidget(edge);
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  col->addLayout(row, 1);
  UI* u = &ui;
  // The ring callback outlives this call, so it holds a copy of the palette rather than the
  // reference.
  Pal pc = p;
  kit::Build(bar, [&] {
    kit::Watch(bar, [bar, u, row] {
      int inset = std::max(0, u->phone.safeBottom.Get());
      // One px for the edge line and 80 for the buttons, plus the inset, which the row's bottom
      // margin keeps free: an inset of 34 gives 115.
      bar->setFixedHeight(81 + inset);
      row->setContentsMargins(8, 0, 8, inset);
    });
    for (const phoneTabEntry& t : phoneTabs()) {
      std::string key = t.key;
      auto* b = new Button(bar);
      b->setObjectName(QS("tab:" + key));
      SetA11y(b, A11y::Tab);
      std::string label(i18n::T(t.zh, t.en));
      b->setAccessibleName(QS(label));
      b->ring = [pc] { return pc.accLine(); };
      b->column(4, QMargins(0, 12, 0, 0));
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
      phoneTabFace(ui, p, b, key, t.icon, t.stroke, [u, key] { return phoneTab(*u) == key; }, label);
      // Takes the space under the label, keeping the face at the top: 12 + 32 + 4 + 16 uses 64 of
      // the 80 px. The cast relies on the column made above.
      static_cast<QVBoxLayout*>(b->layout())->addStretch(1);
      b->follow();
      QObject::connect(b, &QAbstractButton::clicked, b, [u, key] { phoneTabTap(*u, key); });
      row->addWidget(b, 1);
    }
  });
  return bar;
}

}  // namespace zorel::ui
