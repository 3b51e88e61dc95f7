// The TV frames: the side sheet, the centred dialog and its buttons, the tab page, rows, lines
// and the relative-time words.
#include <QEvent>
#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <cmath>

#include "base/format.h"
#include "ui/base/controls/reach.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

using namespace controls;

namespace {

constexpr int kFadeMs = 160;
constexpr int kSpringMs = 500;
constexpr double kBounce = 0.15;

// What goes on drawing a closed layer for a moment: its scrim fading out and its panel (a
// still picture of it) leaving. A sheet's panel leaves the way it came, on the spring, moving
// and fading; a dialog's box has no leaving motion of its own and fades with the scrim.
class Ghost : public QWidget {
 public:
  Ghost(QWidget* win, const QRect& geo, double dim, QPixmap panel, QPoint at, int slide, bool spring)
      : QWidget(win), dim_(dim), panel_(std::move(panel)), at_(at), slide_(slide), spring_(spring) {
    setObjectName("tv-layer-ghost");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    SetA11y(this, A11y::Hidden);
    setGeometry(geo);
    show();
    raise();
    auto* fade = kit::Animate(this, 1, 0, kFadeMs, QEasingCurve::OutCubic, [this](double v) {
      t_ = v;
      if (!spring_) shown_ = v;
      update();
    });
    if (!fade) {
      deleteLater();
      return;
    }
    QVariantAnimation* last = fade;
    if (spring_) {
      auto* leave = kit::Animate(this, 0, 1, kSpringMs, QEasingCurve::Linear, [this](double v) {
        shown_ = 1 - kit::SpringAt(v, kBounce);
        update();
      });
      if (leave) last = leave;
    }
    connect(last, &QVariantAnimation::finished, this, &QObject::deleteLater);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, static_cast<int>(std::lround(255 * dim_ * t_))));
    p.setOpacity(std::clamp(shown_, 0.0, 1.0));
    p.drawPixmap(at_ + QPoint(static_cast<int>(std::lround(slide_ * (1 - shown_))), 0), panel_);
  }

 private:
  double dim_;
  QPixmap panel_;
  QPoint at_;
  int slide_;
  bool spring_;
  double t_ = 1;      // the scrim's share
  double shown_ = 1;  // the panel's: 1 where it stood, 0 gone (past 0 on the spring's swing)
};

// The panel's enter look while it comes in: its opacity and scale about its centre, drawn
// from a picture of it (the layout inside is never resized for the scale).
class EnterLook : public QGraphicsEffect {
 public:
  explicit EnterLook(QObject* parent) : QGraphicsEffect(parent) { setObjectName("tv-enter"); }
  void set(double opacity, double scale) {
    opacity_ = std::clamp(opacity, 0.0, 1.0);
    scale_ = scale;
    setProperty("scale", scale_);
    setProperty("opacity", opacity_);
    update();
  }

 protected:
  // A spring that swings past 1 draws a little beyond the panel.
  QRectF boundingRectFor(const QRectF& r) const override {
    if (scale_ <= 1) return r;
    double dx = r.width() * (scale_ - 1) / 2 + 1, dy = r.height() * (scale_ - 1) / 2 + 1;
    return r.adjusted(-dx, -dy, dx, dy);
  }
  void draw(QPainter* p) override {
    QPoint off;
    QPixmap pic = sourcePixmap(Qt::LogicalCoordinates, &off, QGraphicsEffect::NoPad);
    if (pic.isNull()) return;
    p->save();
    p->setOpacity(p->opacity() * opacity_);
    if (scale_ != 1) {
      QPointF c = QRectF(off, pic.deviceIndependentSize()).center();
      p->setRenderHint(QPainter::SmoothPixmapTransform);
      p->translate(c);
      p->scale(scale_, scale_);
      p->translate(-c);
    }
    p->drawPixmap(off, pic);
    p->restore();
  }

 private:
  double opacity_ = 0;
  double scale_ = 1;
};

// A TV layer: the modal scrim over the window and one panel on it, with their motion.
struct LayerFace {
  QPointer<kit::ModalLayer> layer;
  QPointer<Box> scrim, panel;
  double dim = 0.55;
  double fade = 1;    // the scrim's opacity share, 0 … 1
  double enter = 1;   // the panel's enter progress (spring), 0 … 1+
  int slideX = 0, slideY = 0;  // where the panel comes from
  double scaleFrom = 1;        // the panel's scale as it starts to come in
  std::function<void(QSize)> place;
};

// Opens the layer in parent's window and its escape path: Escape runs the newest registration
// that the layer does not hold (its own close, or something inside it).
std::shared_ptr<LayerFace> OpenLayer(UI& ui, QWidget* parent, const std::string& key, std::function<void()> close,
                                     double dim) {
  auto f = std::make_shared<LayerFace>();
  f->dim = dim;
  auto* layer = kit::ModalLayer::Open(parent);
  f->layer = layer;
  layer->setObjectName(QS(key + "-scrim"));
  SetA11y(layer, A11y::Dialog);
  auto* scrim = new Box(layer);
  scrim->setObjectName("tv-scrim-fill");
  SetA11y(scrim, A11y::Hidden);
  LayerFace* raw = f.get();
  scrim->look.fill = [raw] {
    return theme::Color{0, 0, 0, static_cast<uint8_t>(std::lround(255 * raw->dim * std::clamp(raw->fade, 0.0, 1.0)))};
  };
  f->scrim = scrim;
  UI* u = &ui;
  ui.escAway(layer, std::move(close));
  layer->onEscape = [u] { u->runEscape(); };
  layer->onResize = [raw](QSize s) {
    if (raw->scrim) raw->scrim->setGeometry(QRect(QPoint(0, 0), s));
    if (raw->place) raw->place(s);
  };
  return f;
}

// Runs the enter motion: the scrim's fade and the panel's spring.
void Enter(const std::shared_ptr<LayerFace>& f) {
  kit::ModalLayer* layer = f->layer;
  std::weak_ptr<LayerFace> weak = f;
  auto replace = [weak] {
    auto g = weak.lock();
    if (!g || !g->layer) return;
    if (g->place) g->place(g->layer->size());
    if (g->scrim) g->scrim->update();
  };
  f->fade = 0;
  f->enter = 0;
  kit::Animate(layer, 0, 1, kFadeMs, QEasingCurve::OutCubic, [weak, replace](double v) {
    if (auto g = weak.lock()) g->fade = v;
    replace();
  });
  EnterLook* fx = nullptr;
  if (!kit::Still() && f->panel) {
    fx = new EnterLook(f->panel);
    fx->set(0, f->scaleFrom);
    f->panel->setGraphicsEffect(fx);
  }
  QPointer<EnterLook> pfx = fx;
  auto* a = kit::Animate(layer, 0, 1, kSpringMs, QEasingCurve::Linear, [weak, replace, pfx](double v) {
    auto g = weak.lock();
    if (!g) return;
    g->enter = kit::SpringAt(v, kBounce);
    if (pfx) pfx->set(g->enter, g->scaleFrom + (1 - g->scaleFrom) * g->enter);
    replace();
  });
  if (a) {
    QPointer<Box> panel = f->panel;
    QObject::connect(a, &QVariantAnimation::finished, layer, [panel, pfx] {
      if (panel && pfx && panel->graphicsEffect() == pfx) panel->setGraphicsEffect(nullptr);
    });
  }
}

// When the layer closes while its window shows, a still picture of it fades out over the
// page; a layer of the same key built again at once (the window rebuilt) drops it.
void LeaveWithGhost(const std::shared_ptr<LayerFace>& f, int slide, bool spring) {
  kit::ModalLayer* layer = f->layer;
  std::weak_ptr<LayerFace> weak = f;
  layer->onGone = [weak, slide, spring] {
    auto g = weak.lock();
    if (!g || !g->layer || !g->panel || kit::Still()) return;
    kit::ModalLayer* l = g->layer;
    QWidget* win = l->parentWidget();
    if (!win || !win->isVisible() || !l->isVisible()) return;
    QPixmap pic = g->panel->grab();
    QString key = l->objectName();
    auto* ghost = new Ghost(win, l->geometry(), g->dim * std::clamp(g->fade, 0.0, 1.0), pic, g->panel->pos(), slide, spring);
    QPointer<Ghost> pg = ghost;
    QPointer<QWidget> pw = win;
    kit::Post([pg, pw, key] {
      if (!pg || !pw) return;
      for (QObject* c : pw->children())
        if (auto* again = dynamic_cast<kit::ModalLayer*>(c); again && again->objectName() == key && again->isVisible()) {
          delete pg.data();
          return;
        }
    });
  };
}

// Skips the enter motion when a layer of the same key just closed in this window (the window
// rebuilt under an open layer): the new one stands where the old one stood.
bool Reopened(kit::ModalLayer* layer) {
  QWidget* win = layer->parentWidget();
  if (!win) return false;
  bool again = false;
  for (auto* g : win->findChildren<QWidget*>("tv-layer-ghost", Qt::FindDirectChildrenOnly)) {
    delete g;
    again = true;
  }
  return again;
}

}  // namespace

// ---- reaching past a place ----

void tvAddReaching(QBoxLayout* l, QWidget* w, QMargins reach, int stretch) { controls::AddReaching(l, w, reach, stretch); }

void tvSetReach(QWidget* w, QMargins reach) { controls::SetReach(w, reach); }

void tvAddReaching(QBoxLayout* l, QWidget* w) {
  if (!l || !w) return;
  QMargins reach = controls::ReachOf(w);
  if (reach.isNull()) l->addWidget(w);
  else controls::AddReaching(l, w, reach);
}

// ---- the side sheet ----

QWidget* tvSheet(UI& ui, QWidget* parent, const std::string& key, std::function<void()> close, int width,
                 const Pal& p, TvBody body) {
  auto f = OpenLayer(ui, parent, key, std::move(close), 0.55);
  kit::ModalLayer* layer = f->layer;
  auto* panel = new Box(layer);
  panel->setObjectName(QS(key));
  panel->look.fill = Fixed(p.paper);
  f->panel = panel;
  auto* pl = new QHBoxLayout(panel);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  auto* hair = new Box(panel);
  hair->setObjectName("tv-sheet-hair");
  hair->look.fill = Fixed(p.hair2);
  hair->setFixedWidth(1);
  SetA11y(hair, A11y::Hidden);
  pl->addWidget(hair);
  auto* col = new QVBoxLayout();
  col->setContentsMargins(35, static_cast<int>(std::lround(26 + tvScale.extra)), 40, 22);
  col->setSpacing(0);
  pl->addLayout(col, 1);
  LayerFace* raw = f.get();
  f->slideX = 80;
  f->place = [raw, width](QSize s) {
    if (!raw->panel) return;
    int dx = static_cast<int>(std::lround(raw->slideX * std::max(0.0, 1 - raw->enter)));
    raw->panel->setGeometry(s.width() - width + dx, 0, width, s.height());
  };
  kit::Build(panel, [&] {
    if (body) body(panel, col);
  });
  // The content stands at the top unless something in it grows to fill the panel.
  bool grows = false;
  for (int i = 0; i < col->count(); ++i)
    if (col->itemAt(i)->expandingDirections() & Qt::Vertical) grows = true;
  if (!grows) col->addStretch(1);
  f->place(layer->size());
  // The layer's face lives as long as the layer.
  kit::ScopeOf(layer)->onDispose([f] {});
  if (!Reopened(layer)) Enter(f);
  LeaveWithGhost(f, 80, true);
  return layer->anchor();
}

// ---- the centred dialog ----

QWidget* tvDialog(UI& ui, QWidget* parent, const std::string& key, std::function<void()> close, const Pal& p,
                  TvBody body) {
  auto f = OpenLayer(ui, parent, key, std::move(close), 0.6);
  kit::ModalLayer* layer = f->layer;
  auto* box = new Box(layer);
  box->setObjectName(QS(key));
  box->look.fill = Fixed(p.paper);
  box->look.border = Fixed(p.hair2);
  box->look.borderWidth = 1;
  box->look.radius = p.r(24);
  f->panel = box;
  auto* col = box->column(20, QMargins(34, 30, 34, 30));
  LayerFace* raw = f.get();
  f->slideY = 24;
  f->scaleFrom = 0.96;
  f->place = [raw](QSize s) {
    Box* b = raw->panel;
    if (!b) return;
    int w = std::min(780, std::max(0, s.width() - 48));
    QLayout* l = b->layout();
    int h = l->hasHeightForWidth() ? l->totalHeightForWidth(w) : l->totalSizeHint().height();
    h = std::min(h, std::max(0, s.height() - 48));
    int dy = static_cast<int>(std::lround(raw->slideY * std::max(0.0, 1 - raw->enter)));
    b->setGeometry((s.width() - w) / 2, (s.height() - h) / 2 + dy, w, h);
  };
  kit::Build(box, [&] {
    if (body) body(box, col);
  });
  // The box follows its content's height.
  struct Relayout : QObject {
    LayerFace* face;
    Relayout(QObject* parent, LayerFace* f) : QObject(parent), face(f) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest && face->layer && face->place) face->place(face->layer->size());
      return false;
    }
  };
  box->installEventFilter(new Relayout(box, raw));
  f->place(layer->size());
  kit::ScopeOf(layer)->onDispose([f] {});
  if (!Reopened(layer)) Enter(f);
  LeaveWithGhost(f, 0, false);
  return layer->anchor();
}

controls::Button* tvDialogButton(QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                                 bool primary, std::function<void()> click) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  SetA11y(b, A11y::Button);
  b->setAccessibleName(QS(label));
  b->setFixedHeight(48);
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->rest.radius = 24;
  b->rest.fill = Fixed(primary ? p.accent : p.card);
  auto* l = b->row(0, QMargins(28, 0, 28, 0));
  l->setAlignment(Qt::AlignVCenter);
  auto* t = Word(b, p, label, {tvScale.body - 1, 700}, Fixed(primary ? p.onAccent : p.ink));
  t->setObjectName("tv-dialog-button-label");
  l->addWidget(t);
  QObject::connect(b, &QAbstractButton::clicked, b, [click = std::move(click)] {
    if (click) click();
  });
  tvFocusRoom(b, p);
  return b;
}

// ---- pages, rows, lines ----

QWidget* tvPage(QWidget* parent, const std::string& key, TvBody body) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(QS(key));
  area->setWidgetResizable(true);
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The remote scrolls it by moving the focus; a bar would only take room on a TV.
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFocusPolicy(Qt::NoFocus);
  area->setAutoFillBackground(false);
  auto* inner = new QWidget(area);
  inner->setObjectName(QS(key + "-body"));
  inner->setAutoFillBackground(false);
  auto* l = new QVBoxLayout(inner);
  l->setContentsMargins(kTvPageSide, 4, kTvPageSide, 22);
  l->setSpacing(0);
  kit::Build(inner, [&] {
    if (body) body(inner, l);
  });
  l->addStretch(1);
  area->setWidget(inner);
  // The page shows the window's paper through it (the scroll area would fill it in the
  // toolkit's own window colour).
  inner->setAutoFillBackground(false);
  area->viewport()->setAutoFillBackground(false);
  return area;
}

controls::Button* tvRow(UI& ui, QWidget* parent, const std::string& key, const Pal& p, const std::string& label) {
  auto* b = new Button(parent);
  b->setObjectName(QS(key));
  b->setAccessibleName(QS(label));
  int below = static_cast<int>(std::lround(6 + tvScale.extra));
  int pad = static_cast<int>(std::lround(tvScale.rowPad));
  b->setProperty("tvInsetBottom", below);
  b->setMinimumHeight(64 + below);
  b->rest.fill = Fixed(p.card);
  b->rest.radius = p.r(14);
  auto* l = b->row(16, QMargins(22, pad, 22, pad + below));
  l->setAlignment(Qt::AlignVCenter);
  tvRefocus(ui, b, key);
  tvFocusRoom(b, p);
  return b;
}

namespace {
class LineBox : public Box {
 public:
  LineBox(QWidget* parent, Color hair) : Box(parent), hair_(hair) {}

 protected:
  void paintEvent(QPaintEvent* e) override {
    Box::paintEvent(e);
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), Q(hair_));
  }

 private:
  Color hair_;
};
}  // namespace

controls::Box* tvLine(QWidget* parent, const Pal& p) {
  auto* b = new LineBox(parent, p.hair2);
  b->setMinimumHeight(46);
  auto* l = b->row(14, QMargins(4, 6, 4, 7));
  l->setAlignment(Qt::AlignVCenter);
  return b;
}

std::string tvAgo(std::chrono::system_clock::time_point at, std::chrono::system_clock::time_point now) {
  auto d = std::chrono::duration_cast<std::chrono::seconds>(now - at).count();
  if (d < 60) return TvT("刚刚", "just now");
  if (d < 3600) return Sprintf(i18n::T("%d 分钟前", "%d min ago"), static_cast<int>(d / 60));
  if (d >= 86400) return Sprintf(i18n::T("%d 天前", "%d days ago"), static_cast<int>(d / 86400));
  return Sprintf(i18n::T("%d 小时前", "%d h ago"), static_cast<int>(d / 3600));
}

}  // namespace zorel::ui
