// The TV look: the focus lift, cards, section headings, word choices, the shimmer and ink.
#include <QAbstractScrollArea>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

#include "ui/base/controls/accessible.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

using namespace controls;

namespace {

constexpr int kShadeRoom = 48;

// A direct child of w of type T named name (the kit's objects carry no meta-object of their own).
template <class T>
T* ChildOf(const QObject* w, const char* name) {
  if (!w) return nullptr;
  for (QObject* c : w->children())
    if (c->objectName() == QLatin1String(name))
      if (auto* t = dynamic_cast<T*>(c)) return t;
  return nullptr;
}

// The painted frame of a lifted element: its rect less the room it keeps unpainted around it.
QRectF FrameOf(const QWidget* w) {
  QRectF r(w->rect());
  if (auto* b = dynamic_cast<const Box*>(w)) {
    qreal s = b->shadowRoom;
    r.adjust(s, s, -s, -s);
  }
  r.adjust(0, w->property("tvInsetTop").toInt(), 0, -w->property("tvInsetBottom").toInt());
  return r;
}

float RadiusOf(const QWidget* w, const QRectF& frame) {
  float r = 0;
  if (auto* b = dynamic_cast<const Button*>(w)) r = b->rest.radius;
  else if (auto* x = dynamic_cast<const Box*>(w)) r = x->look.radius;
  else r = w->property("tvRadius").toFloat();
  return std::min<float>(r, std::min(frame.width(), frame.height()) / 2);
}

// The lift's drop shadow, painted around (never over) its element from an ancestor with room.
class LiftShade : public QWidget {
 public:
  LiftShade(QWidget* host, QWidget* target, const Pal& p) : QWidget(host), target_(target), pal_(p) {
    setObjectName("tv-lift-shade");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    SetA11y(this, A11y::Hidden);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!target_) return;
    QWidget* host = parentWidget();
    QRectF f = FrameOf(target_).translated(QPointF(target_->mapTo(host, QPoint(0, 0)) - pos()));
    float r = RadiusOf(target_, FrameOf(target_));
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath room;
    room.addRect(QRectF(rect()));
    QPainterPath inside;
    inside.addRoundedRect(f, r, r);
    p.setClipPath(room.subtracted(inside));
    Look l;
    l.sy = 8;
    l.blur = 24;
    l.spread = -4;
    l.radius = r;
    l.shadow = Fixed(tvLiftShade(pal_));
    PaintLook(p, f, l);
  }

 private:
  QPointer<QWidget> target_;
  Pal pal_;
};

// Where a lifted element's shadow is painted: the nearest ancestor that has room for it, or
// that clips it anyway (a scroll area's content, a modal layer, the window).
QWidget* ShadeHost(QWidget* w) {
  for (QWidget* a = w->parentWidget(); a; a = a->parentWidget()) {
    if (a->isWindow() || dynamic_cast<kit::ModalLayer*>(a)) return a;
    if (QWidget* vp = a->parentWidget())
      if (auto* sa = qobject_cast<QAbstractScrollArea*>(vp->parentWidget()); sa && sa->viewport() == vp) return a;
    QRectF in(QPointF(w->mapTo(a, QPoint(0, 0))), QSizeF(w->size()));
    if (QRectF(a->rect()).contains(in.adjusted(-kShadeRoom, -kShadeRoom, kShadeRoom, kShadeRoom))) return a;
  }
  return w->window();
}

// The focus look of one element: lifted fill, inset accent ring and drop shadow while focused.
class Lift : public QObject {
 public:
  Lift(QWidget* w, const Pal& p) : QObject(w), w_(w), pal_(p) {
    setObjectName("tv-lift");
    if (auto* b = dynamic_cast<Button*>(w)) b->focusRing = false;
    w->installEventFilter(this);
    if (w->hasFocus()) on();
  }
  ~Lift() override { delete shade_.data(); }
  bool lifted() const { return lifted_; }
  theme::Color liftFill() const { return tvLifted(pal_); }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == w_) {
      switch (e->type()) {
        case QEvent::FocusIn: on(); break;
        case QEvent::FocusOut: off(); break;
        case QEvent::Hide: if (shade_) shade_->hide(); break;
        case QEvent::Show: if (lifted_) place(); break;
        case QEvent::Move:
        case QEvent::Resize: place(); break;
        case QEvent::Paint: return paint();
        default: break;
      }
      return false;
    }
    if (e->type() == QEvent::Move || e->type() == QEvent::Resize) place();
    return false;
  }

 private:
  void on() {
    lifted_ = true;
    w_->update();
    QWidget* host = ShadeHost(w_);
    if (!shade_ || shade_->parentWidget() != host) {
      delete shade_.data();
      shade_ = new LiftShade(host, w_, pal_);
    }
    unwatch();
    for (QWidget* a = w_->parentWidget(); a && a != host; a = a->parentWidget()) {
      a->installEventFilter(this);
      chain_.emplace_back(a);
    }
    place();
    shade_->show();
    shade_->raise();
  }
  void off() {
    lifted_ = false;
    w_->update();
    unwatch();
    if (shade_) shade_->hide();
  }
  void unwatch() {
    for (auto& a : chain_)
      if (a) a->removeEventFilter(this);
    chain_.clear();
  }
  void place() {
    if (!shade_ || !lifted_) return;
    QWidget* host = shade_->parentWidget();
    QRect g(w_->mapTo(host, QPoint(0, 0)), w_->size());
    g = g.adjusted(-kShadeRoom, -kShadeRoom, kShadeRoom, kShadeRoom) & host->rect();
    shade_->setGeometry(g);
    shade_->update();
  }
  // Paints the element's face while it is lifted (and a framed button's face whose frame
  // leaves room around it); false lets the element paint itself.
  bool paint() {
    auto* b = dynamic_cast<Button*>(w_);
    auto* x = dynamic_cast<Box*>(w_);
    bool inset = w_->property("tvInsetTop").toInt() || w_->property("tvInsetBottom").toInt();
    if (!lifted_ && !(inset && (b || x))) return false;
    QPainter p(w_);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF f = FrameOf(w_);
    Look l;
    if (b) {
      const Look* from = &b->rest;
      if (!b->off) {
        if (b->hasPress && b->isDown()) from = &b->press;
        else if (b->hasHover && b->underMouse()) from = &b->hover;
      }
      l = *from;
    } else if (x) {
      l = x->look;
    } else {
      l.radius = w_->property("tvRadius").toFloat();
    }
    if (!lifted_) {
      PaintLook(p, f, l);
      return true;
    }
    l.shadow = nullptr;
    l.fill = Fixed(tvLifted(pal_));
    if (l.border && l.borderWidth > 0) l.border = Fixed(pal_.accentLine);
    PaintLook(p, f, l);
    float r = RadiusOf(w_, f);
    p.setPen(QPen(Q(pal_.accentLine), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(f.adjusted(1, 1, -1, -1), std::max(0.0f, r - 1), std::max(0.0f, r - 1));
    // An element that draws its own mark on the lifted face (a colour dot) paints over it.
    return (b || x) && !w_->property("tvOwnFace").toBool();
  }

  QWidget* w_;
  Pal pal_;
  bool lifted_ = false;
  QPointer<LiftShade> shade_;
  std::vector<QPointer<QWidget>> chain_;
};

// A section heading: one line with room around it.
class SectionText : public Text {
 public:
  SectionText(QWidget* parent, const Pal& p, FontSpec f, ColorFn c) : Text(parent, p, f, std::move(c)) {}
  QSize sizeHint() const override { return Text::sizeHint().grownBy(contentsMargins()); }
  QSize minimumSizeHint() const override { return Text::minimumSizeHint().grownBy(contentsMargins()); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Q(color()));
    p.setFont(font());
    QRect r = contentsRect();
    p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, r.width()));
  }
};

// The shimmer of a busy element: an opacity mask over it, a horizontal gradient that keeps it
// at 35 % with a band of full strength, half its width wide, sweeping across every 1.1 s. The
// mask is the element's own opacity effect; one that already has an opacity effect (a fade, a
// dimmed button) takes the mask on that effect while it shimmers. An element that carries
// another effect (the glow of display type) can't take a mask as well: it gets a veil of the
// colour behind it, painted over it with the same gradient. The band marks work in progress,
// not the skin's motion: it sweeps under the still flag too.
class ShimmerRun : public QObject {
 public:
  explicit ShimmerRun(QWidget* w) : QObject(w), w_(w) {
    setObjectName("tv-shimmer");
    fx_ = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!w->graphicsEffect()) {
      fx_ = new QGraphicsOpacityEffect();
      fx_->setObjectName("tv-shimmer-mask");
      fx_->setOpacity(1);
      w->setGraphicsEffect(fx_);
      own_ = true;
    }
    if (fx_ && !own_) {
      // The other effect may be resting (off): the mask needs it drawn.
      wasOn_ = fx_->isEnabled();
      if (!wasOn_) {
        wasOpacity_ = fx_->opacity();
        fx_->setOpacity(1);
        fx_->setEnabled(true);
      }
    }
    if (!fx_) veil_ = new Veil(this);
    w->installEventFilter(this);
    set(0);
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(1100);
    anim_->setLoopCount(-1);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { set(v.toDouble()); });
    if (w->isVisible()) anim_->start();
  }
  // Takes the mask off (the shimmer ends while its element stays); the element going takes
  // its effect with it.
  void release() {
    if (fx_ && own_ && w_->graphicsEffect() == fx_) w_->setGraphicsEffect(nullptr);
    else if (fx_) {
      fx_->setOpacityMask(QBrush());
      if (!wasOn_) {
        fx_->setEnabled(false);
        fx_->setOpacity(wasOpacity_);
      }
    }
    fx_ = nullptr;
  }
  bool running() const { return anim_ && anim_->state() == QAbstractAnimation::Running; }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o != w_) return false;
    if (anim_ && e->type() == QEvent::Hide) anim_->pause();
    if (anim_ && e->type() == QEvent::Show) {
      if (anim_->state() == QAbstractAnimation::Paused) anim_->resume();
      else if (anim_->state() == QAbstractAnimation::Stopped) anim_->start();
    }
    if (e->type() == QEvent::Resize) set(v_);
    if (veil_ && e->type() == QEvent::ChildAdded) veil_->raise();
    return false;
  }

 private:
  // The gradient of the band at v across the element's width; alpha scales what it covers.
  QLinearGradient band(QColor c, bool inverse) const {
    QLinearGradient g(0, 0, std::max(1, w_->width()), 0);
    for (auto [at, a] : tvShimmerStops(v_)) {
      c.setAlpha(inverse ? 255 - a : a);
      g.setColorAt(at, c);
    }
    return g;
  }
  void set(double v) {
    v_ = v;
    if (fx_) fx_->setOpacityMask(QBrush(band(Qt::black, false)));
    if (veil_) {
      veil_->setGeometry(w_->rect());
      veil_->update();
    }
  }

  class Veil : public QWidget {
   public:
    explicit Veil(ShimmerRun* run) : QWidget(run->w_), run_(run) {
      setObjectName("tv-shimmer-veil");
      SetA11y(this, A11y::Hidden);
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setFocusPolicy(Qt::NoFocus);
      setGeometry(run->w_->rect());
      show();
      raise();
    }

   protected:
    // The colour the element stands on: the lift while an element it lies in is lifted, else
    // the first opaque fill of a card or box there, else the window's paper.
    QColor behind() const {
      for (QWidget* a = run_->w_->parentWidget(); a; a = a->parentWidget()) {
        if (auto* l = ChildOf<Lift>(a, "tv-lift"); l && l->lifted()) return Q(l->liftFill());
        ColorFn fill;
        if (auto* b = dynamic_cast<Button*>(a)) fill = b->rest.fill;
        else if (auto* x = dynamic_cast<Box*>(a)) fill = x->look.fill;
        if (fill) {
          theme::Color c = kit::Untracked([&] { return fill(); });
          if (c.a == 255) return Q(c);
        }
      }
      return run_->w_->palette().color(QPalette::Window);
    }
    void paintEvent(QPaintEvent*) override {
      QPainter p(this);
      p.fillRect(rect(), QBrush(run_->band(behind(), true)));
    }

   private:
    ShimmerRun* run_;
  };

  QWidget* w_;
  QPointer<QGraphicsOpacityEffect> fx_;
  bool own_ = false;
  bool wasOn_ = true;
  double wasOpacity_ = 1;
  Veil* veil_ = nullptr;
  QVariantAnimation* anim_ = nullptr;
  double v_ = 0;
};

}  // namespace

// ---- focus look ----

namespace {

// The standard button's TV form: a 48-high pill, 20 in at the sides, radius 24, a hairline
// border and the TV focus look, its label at 16 px, weight 600, in ink.
Button* TvStandardBtn(QWidget* parent, const Pal& p, const std::string& label) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  b->rest.border = Fixed(p.hair);
  b->rest.radius = 24;
  b->focusRing = false;
  b->setFixedHeight(48);
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  b->setFocusPolicy(Qt::StrongFocus);
  auto* l = b->row(0, QMargins(20, 0, 20, 0));
  auto* t = Word(b, p, label, {16, 600}, Fixed(p.ink));
  l->addWidget(t, 0, Qt::AlignCenter);
  tvFocusRoom(b, p);
  return b;
}

const bool kTvBtnForm = [] {
  controls::BtnTvForm() = [](QWidget* parent, const Pal& p, const std::string& label) -> Button* {
    return tvRowScope() ? TvStandardBtn(parent, p, label) : nullptr;
  };
  return true;
}();

}  // namespace

QWidget* tvFocusRoom(QWidget* w, const Pal& p) {
  if (!w || ChildOf<Lift>(w, "tv-lift")) return w;
  new Lift(w, p);
  return w;
}

bool tvLiftedNow(const QWidget* w) {
  auto* l = w ? ChildOf<Lift>(w, "tv-lift") : nullptr;
  return l && l->lifted();
}

controls::Button* tvCard(QWidget* parent, const std::string& key, const Pal& p, const std::string& label) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  b->rest.fill = Fixed(p.card);
  b->rest.radius = p.r(14);
  b->column(4, QMargins(20, 16, 20, 16));
  tvFocusRoom(b, p);
  return b;
}

controls::Text* tvSection(QWidget* parent, const Pal& p, const std::string& text) {
  auto* t = new SectionText(parent, p, FontSpec{tvScale.small, 600}, Fixed(p.mute));
  t->setContentsMargins(2, static_cast<int>(std::lround(12 + tvScale.gap)), 2,
                        static_cast<int>(std::lround(6 + tvScale.extra)));
  t->setText(text);
  return t;
}

// ---- shimmer ----

std::vector<std::pair<double, int>> tvShimmerStops(double v) {
  return {{0, 89}, {std::max(0.0, v - 0.25), 89}, {v, 255}, {std::min(1.0, v + 0.25), 89}, {1, 89}};
}

QWidget* tvShimmer(QWidget* w, std::function<bool()> on) {
  if (!w || !on) return w;
  kit::Watch(w, [w, on] {
    bool b = on();
    kit::Untracked([&] {
      auto* run = ChildOf<ShimmerRun>(w, "tv-shimmer");
      if (b && !run) new ShimmerRun(w);
      if (!b && run) {
        run->release();
        delete run;
      }
      return 0;
    });
  });
  return w;
}

bool tvShimmering(const QWidget* w) {
  return w && ChildOf<ShimmerRun>(w, "tv-shimmer");
}

ColorFn tvInk(const Pal&, theme::Color c) {
  return [c] { return c; };
}

// ---- word choices ----

QWidget* tvWords(UI& ui, QWidget* parent, const Pal& p, const std::string& rowKey, const std::string& title,
                 const std::vector<std::string>& keys, const std::vector<std::string>& labels, std::function<int()> get,
                 std::function<void(int)> set) {
  auto* row = new QWidget(parent);
  row->setObjectName(QS(rowKey));
  auto* rl = new QHBoxLayout(row);
  rl->setContentsMargins(0, 6, 0, 6);
  rl->setSpacing(10);
  rl->setAlignment(Qt::AlignVCenter);
  kit::Build(row, [&] {
    rl->addSpacing(2);
    auto* t = MakeText(row, p, title, {tvScale.body, 400}, Fixed(p.ink2));
    // One title column for the rows of a block; a longer title is cut with "…".
    t->setFixedWidth(kTvWordsTitleW);
    rl->addWidget(t);
    auto* choices = new QWidget(row);
    choices->setObjectName(QS(rowKey + "-choices"));
    SetA11y(choices, A11y::Choices);
    choices->setAccessibleName(QS(title));
    kit::FocusGroup(choices, Qt::Horizontal);
    auto* cl = new QHBoxLayout(choices);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(10);
    cl->setAlignment(Qt::AlignVCenter);
    for (size_t i = 0; i < labels.size(); ++i) {
      int at = static_cast<int>(i);
      auto* b = new Button(choices);
      std::string key = i < keys.size() ? keys[i] : rowKey + ":" + std::to_string(i);
      b->setObjectName(QS(key));
      SetA11y(b, A11y::Radio);
      b->setAccessibleName(QS(labels[i]));
      b->setFixedHeight(46);
      b->rest.radius = 23;
      Color card = p.card;
      b->rest.fill = [get, at, card] { return get && get() == at ? card : theme::kClear; };
      auto* bl = b->column(0, QMargins(20, 0, 20, 0));
      bl->setAlignment(Qt::AlignCenter);
      Color ink = p.ink, ink2 = p.ink2;
      bl->addWidget(MakeText(b, p, labels[i], {tvScale.body, 600}, [get, at, ink, ink2] {
                      return get && get() == at ? ink : ink2;
                    }),
                    0, Qt::AlignCenter);
      b->follow();
      kit::Watch(b, [b, get, at] { SetChosen(b, get && get() == at); });
      QObject::connect(b, &QAbstractButton::clicked, b, [get, set, at] {
        if (get && kit::Untracked([&] { return get(); }) == at) return;
        if (set) set(at);
      });
      tvRefocus(ui, b, key);
      tvFocusRoom(b, p);
      // Bracket skins frame the chosen word with their pick marks.
      if (p.pick == "bracket") Picked(b, p, [get, at] { return get && get() == at; });
      cl->addWidget(b);
    }
    rl->addWidget(choices);
    rl->addStretch(1);
  });
  return row;
}

}  // namespace zorel::ui
