#include "ui/desktop/home/page.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/analysis.h"
#include "ui/desktop/home/hero_state.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/home/says.h"
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/rules.h"
#include "ui/window/helpers.h"

namespace zorel::ui::home {

using controls::Box;
using controls::Button;
using controls::Fixed;
using controls::Q;
using controls::QS;
using theme::Pal;

namespace {

QRect Snap(const Rect& r) {
  int l = static_cast<int>(std::lround(r.X)), t = static_cast<int>(std::lround(r.Y));
  int rr = static_cast<int>(std::lround(r.X + r.W)), b = static_cast<int>(std::lround(r.Y + r.H));
  return QRect(l, t, std::max(0, rr - l), std::max(0, b - t));
}

ColumnInput ColumnOf(const app::Snapshot& s) { return {!s.Sources.empty(), static_cast<int>(s.Routes.size())}; }

bool Twisted(UI& ui) { return ui.shownSettings().Borders == "twisted"; }

// The page: the board's background, its measured size and layout, and the column's scroll.
class Page : public QWidget {
 public:
  Page(UI& ui, const Pal& p, QWidget* parent) : QWidget(parent), ui_(ui), pal_(p) {
    setObjectName("page-home");
    setAttribute(Qt::WA_OpaquePaintEvent);
    scroll = new QScrollArea(this);
    scroll->setObjectName("column");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(false);
    scroll->viewport()->setAutoFillBackground(false);
    inner = new QWidget;
    inner->setObjectName("column-in");
    scroll->setWidget(inner);
    inner->setAutoFillBackground(false);
  }
  kit::Signal<QSize> size{QSize()};
  kit::Signal<BoardLayout> board;
  kit::Signal<bool> twisted{false};
  QScrollArea* scroll;
  QWidget* inner;

 protected:
  void resizeEvent(QResizeEvent*) override {
    scroll->setGeometry(rect());
    size.Set(QWidget::size());
  }
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.fillRect(rect(), Q(twisted.Peek() ? pal_.paper : theme::Over(pal_.hair, pal_.paper)));
  }

 private:
  UI& ui_;
  Pal pal_;
};

// One cell of the board: a pressable frame that glides to its rectangle and swaps its view.
class CellFrame : public Button {
 public:
  CellFrame(UI& ui, QWidget* parent, std::string id) : Button(parent), ui_(ui), id_(std::move(id)) {
    // The ring is drawn by the frame itself, inside its edge (below).
    focusRing = false;
  }
  QRectF shown;
  // How far the frame shows the open cell's ground (0 folded, 1 open); its fills mix by it.
  kit::Signal<double> openness{0};
  // Cross-fades the ground to the open (or folded) look with the board motion, as the frame
  // glides; the first time, and under the still flag, it takes it at once.
  void fadeTo(bool open) {
    double to = open ? 1 : 0;
    if (fadeSet_ && to == fadeTo_) return;
    bool first = !fadeSet_;
    fadeSet_ = true;
    fadeTo_ = to;
    if (fade_) fade_->stop();
    if (first || kit::Still()) {
      openness.Set(to);
      return;
    }
    fade_ = kit::Animate(this, openness.Peek(), to, kit::kSmoothMs, kit::Smooth(), [this](double v) { openness.Set(v); });
  }
  // Glides to r with the board motion (jumps the first time and under the still flag).
  void glide(const QRect& r) {
    if (r == target_) return;
    QRect from = geometry();
    bool first = target_.isNull();
    target_ = r;
    if (anim_) anim_->stop();
    if (first || kit::Still()) {
      setGeometry(r);
      return;
    }
    anim_ = kit::Animate(this, 0, 1, kit::kSmoothMs, kit::Smooth(), [this, from, r](double t) {
      auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
      QRect at(QPoint(mix(from.left(), r.left()), mix(from.top(), r.top())),
               QPoint(mix(from.right() + 1, r.right() + 1) - 1, mix(from.bottom() + 1, r.bottom() + 1) - 1));
      setGeometry(at);
    });
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    Button::paintEvent(e);
    if (!hasFocus() || !ring) return;
    // A 2-px ring set 3 px inside where a control's ring stands (its outer edge 3 px in).
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(Q(theme::Alpha(ring(), 0.55)), 2));
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(rect()).adjusted(4, 4, -4, -4));
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::NativeGesture) {
      auto* g = static_cast<QNativeGestureEvent*>(e);
      if (g->gestureType() == Qt::ZoomNativeGesture) {
        pinchCell(ui_, id_, 1 + g->value(), std::chrono::steady_clock::now());
        return true;
      }
    }
    return Button::event(e);
  }

 private:
  UI& ui_;
  std::string id_;
  QRect target_;
  QPointer<QVariantAnimation> anim_;
  bool fadeSet_ = false;
  double fadeTo_ = 0;
  QPointer<QVariantAnimation> fade_;
};

// The wavy lines over the gaps, following the cells as they glide, and each cell's wall.
class Lines : public QWidget {
 public:
  // open: the cell open when the lines are made, whose wall stands at once.
  Lines(QWidget* parent, const Pal& p, std::vector<QPointer<QWidget>> cells, Page* page, const std::string& open)
      : QWidget(parent), pal_(p), cells_(std::move(cells)), page_(page), walls_(cells_.size()), lines_(cells_.size()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // Drawing over the whole board: not a pane for screen readers.
    kit::SetRole(this, QAccessible::NoRole);
    for (size_t i = 0; i < walls_.size(); ++i) {
      Wall& w = walls_[i];
      w.target = i < kCells.size() && kCells[i] == open ? 1 : 0;
      w.a = w.target;
      w.delay = new QTimer(this);
      w.delay->setSingleShot(true);
      w.delay->setInterval(110);
      connect(w.delay, &QTimer::timeout, this, [this, i] { run(i); });
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QPen pen(Q(theme::Over(pal_.hair, pal_.paper)), 1);
    g.setPen(pen);
    BoardLayout l = page_->board.Peek();
    for (size_t i = 0; i < cells_.size(); ++i) {
      const auto& c = cells_[i];
      if (!c) continue;
      QRect r = c->geometry();
      Rect cell{static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
                static_cast<float>(r.height())};
      // Which edges a cell meets is read from where it is going, not where it glides now.
      Edges e = edgesOf(l, i < l.final.size() ? l.final[i] : cell);
      if (e.right && e.bottom) continue;
      // The polylines are built again only when the cell moved or its edges changed.
      LineCache& k = lines_[i];
      if (!k.built || !(k.cell == cell) || k.right != !e.right || k.bottom != !e.bottom) {
        k.built = true;
        k.cell = cell;
        k.right = !e.right;
        k.bottom = !e.bottom;
        k.paths = cellLines(cell, e);
      }
      const LinePaths& lines = k.paths;
      for (const auto* line : {&lines.right, &lines.bottom}) {
        for (auto [a, b] : strokePieces(static_cast<int>(line->size()))) {
          QPainterPath path(QPointF((*line)[static_cast<size_t>(a)].x, (*line)[static_cast<size_t>(a)].y));
          for (int i = a + 1; i <= b; ++i)
            path.lineTo((*line)[static_cast<size_t>(i)].x, (*line)[static_cast<size_t>(i)].y);
          g.drawPath(path);
        }
      }
    }
    for (size_t i = 0; i < walls_.size(); ++i) paintWall(g, l, i);
  }

 public:
  // Each cell's wall follows whether it is open: it grows in 110 ms after the cell opens and
  // starts fading at once when it folds (another cell opening folds it too), from wherever it
  // stands. A change cancels the wall's pending start, so a cell folded within those 110 ms
  // never grows a wall.
  void follow(const std::string& open) {
    for (size_t i = 0; i < walls_.size(); ++i) {
      Wall& w = walls_[i];
      double to = i < kCells.size() && kCells[i] == open ? 1 : 0;
      if (to == w.target) continue;
      w.target = to;
      w.delay->stop();
      if (w.anim) w.anim->stop();
      if (kit::Still()) {
        w.a = to;
        update();
      } else if (to > 0) {
        w.delay->start();
      } else {
        run(i);
      }
    }
  }

 private:
  struct Wall {
    double a = 0, target = 0;
    QTimer* delay = nullptr;
    QPointer<QVariantAnimation> anim;
    // The paths last built, for this frame, animation value and cell.
    bool built = false;
    std::array<float, 5> key{};
    Rect cell;
    WallPaths paths;
  };
  struct LineCache {
    bool built = false;
    Rect cell;
    bool right = false, bottom = false;
    LinePaths paths;
  };

  void run(size_t i) {
    Wall& w = walls_[i];
    if (w.a == w.target) return;
    w.anim = kit::Animate(this, w.a, w.target, 640, kit::Smooth(), [this, i](double v) {
      walls_[i].a = v;
      update();
    });
  }

  void paintWall(QPainter& g, const BoardLayout& l, size_t i) {
    double value = walls_[i].a;
    if (value <= 0 || !cells_[i]) return;
    QRect r = cells_[i]->geometry();
    Rect cell{static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
              static_cast<float>(r.height())};
    float a = static_cast<float>(value);
    Rect frame = wallFrame(l, l.final[i], cell);
    Wall& cache = walls_[i];
    std::array<float, 5> key{frame.X, frame.Y, frame.W, frame.H, a};
    if (!cache.built || cache.key != key || !(cache.cell == cell)) {
      cache.built = true;
      cache.key = key;
      cache.cell = cell;
      cache.paths = buildWall(cell, frame, 2.6f * a, (1 - a) * 2.5f * static_cast<float>(M_PI));
    }
    const WallPaths& w = cache.paths;
    if (w.empty()) return;
    auto poly = [](const std::vector<Pt>& pts) {
      QPolygonF out;
      for (const Pt& p : pts) out << QPointF(p.x, p.y);
      return out;
    };
    g.setPen(Qt::NoPen);
    for (int s = 0; s < 4; ++s) {
      g.setBrush(Q(theme::Alpha(pal_.paper, a)));
      g.drawPolygon(poly(w.out[static_cast<size_t>(s)]));
      if (!w.in[static_cast<size_t>(s)].empty()) {
        g.setBrush(Q(theme::Alpha(pal_.sheet, a)));
        g.drawPolygon(poly(w.in[static_cast<size_t>(s)]));
      }
    }
    g.setBrush(Qt::NoBrush);
    QColor stroke = Q(theme::Alpha(theme::Mix(pal_.sheet, pal_.ink, 0.5), std::min(1.0f, 2 * a)));
    g.setPen(QPen(stroke, 2 * (0.5 * a + 0.5)));
    for (size_t s = 0; s < 4; ++s) {
      // An opaque stroke takes the flattened line; a see-through one (the wall growing in or
      // fading) strokes the curve itself.
      if (stroke.alpha() == 255) {
        g.drawPolyline(poly(w.line[s]));
        continue;
      }
      const std::vector<Pt>& q = w.side[s];
      if (q.empty()) continue;
      QPainterPath curve(QPointF(q[0].x, q[0].y));
      for (size_t j = 1; j + 1 < q.size(); ++j)
        curve.quadTo(QPointF(q[j].x, q[j].y), QPointF((q[j].x + q[j + 1].x) / 2, (q[j].y + q[j + 1].y) / 2));
      if (q.size() > 1) curve.lineTo(q.back().x, q.back().y);
      g.drawPath(curve);
    }
  }

  Pal pal_;
  std::vector<QPointer<QWidget>> cells_;
  Page* page_;
  std::vector<Wall> walls_;
  std::vector<LineCache> lines_;
};

std::string CellTitle(const std::string& id) {
  if (id == "takeover") return std::string(i18n::T("接管", "Takeover"));
  if (id == "routes") return std::string(i18n::T("路由", "Routes"));
  if (id == "traffic") return std::string(i18n::T("流量", "Traffic"));
  if (id == "apps") return std::string(i18n::T("应用", "Apps"));
  return "";
}

// A cell whose views another screen lends; an empty frame until it does.
QWidget* LentView(UI& ui, const Pal& p, QWidget* parent, const std::string& id, const std::string& form) {
  if (auto build = UI::partBuilder("home:" + id + ":" + form)) return build(ui, p, parent);
  auto* w = new QWidget(parent);
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(24, 14, 24, 18);
  std::string title = CellTitle(id);
  if (!title.empty()) l->addWidget(CellKicker(w, p, title));
  l->addStretch(1);
  return w;
}

// Whether a view box of a cell leaves towards the veil / enters from it. The routes cell's
// normal rows fly into the open routes cell instead of leaving, and the open routes cell
// stands at once while they fly in.
bool VeilOut(const std::string& id, const std::string& view, const std::string& open) {
  return !(id == "routes" && view == "normal" && open == "routes");
}
bool VeilIn(const std::string& id, const std::string& view) { return !(id == "routes" && view == "expanded"); }

std::map<const UI*, QPointer<Page>>& Pages() {
  static std::map<const UI*, QPointer<Page>> pages;
  return pages;
}

CellFrame* MakeCell(UI& ui, const Pal& p, Page* page, Flights* flights, size_t index) {
  const std::string id = kCells[index];
  auto* f = new CellFrame(ui, page->inner, id);
  f->setObjectName(QS("cell-" + id));
  f->setAccessibleName(QS(cellName(id)));
  // A folded cell is read out with what it shows, and lists its texts and controls ("+N more
  // groups" among them) as a person sees them.
  controls::SetHoldsControls(f, true);
  HomeUI* h = &ui.home;
  f->rest.fill = [f, p] { return theme::Mix(p.paper, p.sheet, f->openness.Get()); };
  f->hover.fill = [f, p] { return theme::Mix(theme::Mix(p.paper, p.ink, 0.035), p.sheet, f->openness.Get()); };
  f->hasHover = true;
  f->ring = [p] { return p.accLine(); };
  f->follow();
  UI* u = &ui;
  QObject::connect(f, &QAbstractButton::clicked, f, [u, id] {
    if (id == "routes" && WindowHasRoutesTab(*u)) {
      u->openRoutes("", "");
      return;
    }
    if (u->home.x.Peek() != id) u->home.open(id, "");
    else if (id != "routes") u->home.fold();
  });
  kit::Watch(f, [f, h, id] {
    bool open = h->x.Get() == id;
    kit::Untracked([&] {
      f->fadeTo(open);
      return 0;
    });
    kit::SetRole(f, open ? QAccessible::Grouping : QAccessible::Button);
    f->setCursor(open ? Qt::ArrowCursor : Qt::PointingHandCursor);
  });
  kit::Watch(f, [f, page, index] { f->glide(Snap(page->board.Get().final[index])); });
  kit::Watch(f, [u, f, h, id] {
    // Only the traffic and the applications read the tick: the others follow the snapshot.
    static const Tick none;
    bool ticks = id == "traffic" || id == "apps";
    std::string says = h->x.Get() == id ? std::string()
                                        : cellSays(*u->snap.Get(), *u->shownSettingsShared(), ticks ? *u->tick.Get() : none, id);
    QString d = QS(says);
    if (f->accessibleDescription() != d) f->setAccessibleDescription(d);
  });

  // The view box: rebuilt when the view or the size of its frame changes.
  struct ViewKey {
    std::string view;
    int w = 0, h = 0;
    bool operator==(const ViewKey&) const = default;
  };
  auto lastView = std::make_shared<std::string>();
  auto shown = std::make_shared<QPointer<QWidget>>();
  auto lastKey = std::make_shared<std::optional<ViewKey>>();
  QPointer<Flights> fl = flights;
  auto key = [h, page, id, index, shown, lastKey, fl, f]() {
    const BoardLayout& l = page->board.Get();
    std::string open = h->x.Get();
    std::string view = viewName(id, open, l.column);
    const Rect& r = view == "normal" ? l.normal[index] : l.final[index];
    ViewKey k{view, static_cast<int>(std::lround(r.W)), static_cast<int>(std::lround(r.H))};
    // A change of view (not of size alone) lets the old view's shared elements fly.
    if (*lastKey && (*lastKey)->view != k.view && *shown && fl) {
      std::string was = (*lastKey)->view;
      kit::Untracked([&] {
        fl->leaving(f, *shown, VeilOut(id, was, open));
        return 0;
      });
    }
    *lastKey = k;
    return k;
  };
  QWidget* region = nullptr;
  region = kit::Rebuild<ViewKey>(f, key, [&ui, p, h, page, id, index, lastView, key, shown, fl](QWidget* parent) -> QWidget* {
    ViewKey k = key();
    bool swapped = !lastView->empty() && *lastView != k.view;
    if (id == "routes" && *lastView == "normal" && k.view == "expanded") h->listFrom = page->board.Peek().normal[index].W;
    *lastView = k.view;
    parent->setFixedSize(std::max(0, k.w), std::max(0, k.h));
    QWidget* v = ViewOf(ui, p, parent, id, k.view, static_cast<float>(k.w), static_cast<float>(k.h));
    if (!v) v = new QWidget(parent);
    *shown = v;
    if (swapped && fl) fl->entering(v, VeilIn(id, k.view));
    return v;
  });
  region->move(0, 0);
  return f;
}

// While a cell or a sub-view is open, Escape closes the routes cell's service page or folds
// the board, and leaves it alone while a rule is being edited.
void EscapeFolds(UI& ui, Page* page) {
  auto guard = std::make_shared<QPointer<QWidget>>();
  UI* u = &ui;
  kit::Watch(page, [u, page, guard] {
    bool on = !u->home.x.Get().empty() || !u->home.sub.Get().empty();
    if (on && !*guard) {
      auto* g = new QWidget(page);
      g->setObjectName("home-escape");
      g->setGeometry(0, 0, 0, 0);
      g->show();
      *guard = g;
      u->escAway(g, [u] {
        kit::Untracked([u] {
          auto& r = RoutesOf(*u);
          switch (escapeStep(RulesOf(*u).editing.Get(), u->home.x.Get(), u->home.sub.Get(),
                             u->home.dtab.Get(), r.svc.Get())) {
            case EscapeStep::None: break;
            case EscapeStep::PopService: popService(*u); break;
            case EscapeStep::Fold: u->home.fold(); break;
          }
        });
      });
    } else if (!on && *guard) {
      delete guard->data();
    }
  });
}

}  // namespace

BoardLayout layout(UI& ui, bool track) {
  auto it = Pages().find(&ui);
  if (it == Pages().end() || !it->second) return BoardLayout{};
  return track ? it->second->board.Get() : it->second->board.Peek();
}

namespace {

// The phone's map pane follows its form's height: built in a new form (the cell opening or
// folding) it starts where it stood and moves to the target with the board motion once the
// view is built; built again in the same form it takes the target at once. The height it
// stands at is kept for the next form. Returns whether the form changed.
bool FollowPaneH(UI& ui, QWidget* pane, const std::string& form, float target) {
  HeroUI& hs = heroOf(ui);
  PaneStart st = paneStart(hs.paneView, hs.paneH, form, target);
  hs.paneH = st.from;
  std::weak_ptr<UI> wu = ui.weak_from_this();
  QPointer<QWidget> pp = pane;
  kit::AnimateIn(pane, st.from, target, kit::kSmoothMs, kit::Smooth(), [pp, wu](double v) {
    if (pp) pp->setFixedHeight(static_cast<int>(std::lround(v)));
    if (auto u = wu.lock()) heroOf(*u).paneH = static_cast<float>(v);
  });
  return st.changed;
}

// The phone's expanded map cell: a page that scrolls, the map on top at 42 % of the cell's
// height (220 to 340 px), a rule, then the speed detail and the whole analysis under it, which
// fade in with the board motion 110 ms after the cell opens.
QWidget* AnaPhone(UI& ui, const Pal& p, QWidget* parent, float w, float h) {
  float paneH = std::clamp(0.42f * h, 220.0f, 340.0f);
  int width = static_cast<int>(std::lround(w));
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName("ana");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->resize(width, static_cast<int>(std::lround(h)));
  auto* body = new QWidget;
  body->setAutoFillBackground(false);
  auto* col = new QVBoxLayout(body);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* pane = new QWidget(body);
  pane->setObjectName("map-pane");
  // The map lays itself out for the size its host has when it is built: the pane's target;
  // while the pane is shorter it shows the map's top.
  pane->resize(width, static_cast<int>(std::lround(paneH)));
  LentView(ui, p, pane, "map", "expanded")->setGeometry(0, 0, width, static_cast<int>(std::lround(paneH)));
  bool opened = FollowPaneH(ui, pane, "expanded", paneH);
  col->addWidget(pane);
  auto* rule = new controls::Box(body);
  rule->setFixedHeight(1);
  rule->look.fill = controls::Fixed(p.hair);
  col->addWidget(rule);
  auto* detail = new QWidget(body);
  detail->setObjectName("ana-detail");
  auto* dl = new QVBoxLayout(detail);
  dl->setContentsMargins(16, 14, 16, 22);
  dl->setSpacing(0);
  dl->addWidget(SpeedDetail(ui, p, detail));
  dl->addWidget(AnaDetail(ui, p, detail, w - 32));
  col->addWidget(detail);
  col->addStretch(1);
  scroll->setWidget(body);
  // The detail fades in only as the cell opens; built again in the same form it shows at once.
  if (opened) {
    detail->setGraphicsEffect(new QGraphicsOpacityEffect(detail));
    QPointer<QWidget> d = detail;
    kit::AnimateIn(detail, 0, 1, kit::kSmoothMs, kit::Smooth(), [d](double t) {
      if (!d) return;
      if (t >= 1) {
        d->setGraphicsEffect(nullptr);
        return;
      }
      if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(d->graphicsEffect())) e->setOpacity(t);
    }, 110);
  }
  return scroll;
}

}  // namespace

QWidget* AnaCell(UI& ui, const Pal& p, QWidget* parent, const std::string& form, float w, float h) {
  bool phone = kit::Untracked([&] {
    int ww = ui.winW.Get();
    return ww > 0 && ww < 600;
  });
  if (phone && form == "expanded") return AnaPhone(ui, p, parent, w, h);
  // The map lays itself out for the size its host has when it is built.
  QSize size(static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
  auto* box = new QWidget(parent);
  box->resize(size);
  box->setObjectName("ana");
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(0, 0, 0, 0);
  auto* pane = new QWidget(box);
  pane->setObjectName("map-pane");
  pane->resize(size);
  if (phone) {
    // On the phone the pane's height moves between the cell's forms; the map keeps its size.
    LentView(ui, p, pane, "map", form)->setGeometry(0, 0, size.width(), size.height());
    FollowPaneH(ui, pane, form, h);
    l->addWidget(pane);
    l->addStretch(1);
    return box;
  }
  auto* pl = new QVBoxLayout(pane);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->addWidget(LentView(ui, p, pane, "map", form));
  l->addWidget(pane);
  return box;
}

QWidget* HomePage(UI& ui, const Pal& p, QWidget* parent) {
  auto* page = new Page(ui, p, parent);
  Pages()[&ui] = page;
  UI* u = &ui;
  kit::Build(page, [&] {
    kit::Watch(page, [u, page] {
      bool t = Twisted(*u);
      if (page->twisted.Peek() != t) {
        page->twisted.Set(t);
        page->update();
      }
    });
    // The layout follows the page's size, the open cell, the column offset and the snapshot.
    kit::Watch(page, [u, page] {
      QSize s = page->size.Get();
      float w = static_cast<float>(s.width()), h = static_cast<float>(s.height());
      if (w <= 0) {
        w = static_cast<float>(u->winW.Get());
        h = static_cast<float>(u->winH.Get() - 50);
      }
      ColumnInput in = ColumnOf(*u->snap.Get());
      page->board.Set(layBoard(u->home.x.Get(), w, h, u->home.colY.Get(), u->home.devOpen.Get(), in));
    });
    auto wasColumn = std::make_shared<bool>(false);
    kit::Watch(page, [u, page, wasColumn] {
      const BoardLayout& l = page->board.Get();
      std::string open = u->home.x.Get();
      float colY = u->home.colY.Get();
      kit::Untracked([&] {
        page->inner->resize(static_cast<int>(std::lround(l.w)), static_cast<int>(std::lround(l.contentH)));
        u->home.column = l.column;
        u->home.isShort = l.isShort;
        if (l.column && !*wasColumn) page->scroll->verticalScrollBar()->setValue(0);
        if (l.column && !open.empty()) page->scroll->verticalScrollBar()->setValue(static_cast<int>(std::lround(colY)));
        *wasColumn = l.column;
        return 0;
      });
    });
    QPointer<QScrollArea> sc = page->scroll;
    u->home.colPlace = [sc] { return sc ? static_cast<float>(sc->verticalScrollBar()->value()) : 0.0f; };
    auto* flights = new Flights(page->inner);
    std::vector<QPointer<QWidget>> cells;
    for (size_t i = 0; i < kCells.size(); ++i) cells.emplace_back(MakeCell(ui, p, page, flights, i));
    // A page built with a cell open shows its wall as it stands, without growing it in.
    auto* lines = new Lines(page->inner, p, cells, page, ui.home.x.Peek());
    lines->setObjectName("home-lines");
    flights->raise();
    for (const auto& c : cells) {
      auto* watcher = c.data();
      kit::Watch(watcher, [lines, page] {
        (void)page->board.Get();
        lines->update();
      });
    }
    UI* uu = &ui;
    kit::Watch(lines, [uu, lines] {
      std::string open = uu->home.x.Get();
      kit::Untracked([&] {
        lines->follow(open);
        return 0;
      });
    });
    // The flight layer is held by pointer: Flights has no meta-object of its own, so a search
    // by its type finds the first widget of the board (a cell) and would raise that instead.
    QPointer<Flights> flying = flights;
    kit::Watch(page, [page, lines, flying] {
      bool t = page->twisted.Get();
      const BoardLayout& l = page->board.Get();
      lines->setGeometry(0, 0, static_cast<int>(std::lround(l.w)), static_cast<int>(std::lround(l.contentH)));
      lines->setVisible(t);
      lines->raise();
      if (flying) flying->raise();
    });
    // The cells stand in grid order under the lines, each over the one before it; the cell
    // open in one column lies over the whole stack, and goes back to its place when it folds.
    std::vector<QPointer<QWidget>> stack = cells;
    kit::Watch(page, [uu, page, lines, stack] {
      std::string open = uu->home.x.Get();
      bool column = page->board.Get().column;
      kit::Untracked([&] {
        std::vector<QWidget*> want;
        QWidget* top = nullptr;
        for (size_t i = 0; i < stack.size(); ++i) {
          if (!stack[i]) continue;
          if (column && kCells[i] == open) top = stack[i];
          else want.push_back(stack[i]);
        }
        if (top) want.push_back(top);
        std::vector<QWidget*> now;
        for (QObject* o : page->inner->children())
          if (std::find(want.begin(), want.end(), o) != want.end()) now.push_back(static_cast<QWidget*>(o));
        if (now != want)
          for (QWidget* c : want) c->stackUnder(lines);
        return 0;
      });
    });
    // Lines repaint while the cells glide.
    struct Follow : QObject {
      QWidget* lines;
      explicit Follow(QWidget* l) : QObject(l), lines(l) {}
      bool eventFilter(QObject*, QEvent* e) override {
        if ((e->type() == QEvent::Move || e->type() == QEvent::Resize) && lines->isVisible()) lines->update();
        return false;
      }
    };
    auto* follow = new Follow(lines);
    for (const auto& c : cells) c->installEventFilter(follow);
    EscapeFolds(ui, page);
  });
  return page;
}

QWidget* ViewOf(UI& ui, const Pal& p, QWidget* parent, const std::string& id, const std::string& form, float w,
                float h) {
  std::string f = form;
  if (f == "normal") {
    std::string fb = normalFallback(id, w, h);
    if (fb != "normal") f = fb;
  } else if (f == "compact") {
    f = subForm(w, h);
  } else {
    f = "expanded";
  }
  if (id == "traffic") {
    if (f == "normal") return TrafficNormal(ui, p, parent, w);
    if (f == "expanded") return TrafficExpanded(ui, p, parent, w);
    return TrafficCompact(ui, p, parent, f);
  }
  if (id == "routes" && f != "expanded") {
    if (f == "normal") return RoutesNormal(ui, p, parent, w, h, ui.home.isShort);
    return RoutesCompact(ui, p, parent, f);
  }
  // The open routes cell is the routes pane, its list sliding from the cell's width.
  if (id == "routes") return RoutesExpanded(ui, p, w, parent);
  if (id == "apps") {
    if (f == "normal") return AppsNormal(ui, p, parent, w, h);
    if (f == "expanded") return AppsExpanded(ui, p, parent);
    return AppsCompact(ui, p, parent, f);
  }
  if (id == "map") return AnaCell(ui, p, parent, form, w, h);
  return LentView(ui, p, parent, id, f);
}

void RegisterRouteLinks() {
  // The board's links into the routes screen open the group they name and reveal its service.
  UI::groupOpener() = [](UI& ui, const std::string& group, const std::string& service) {
    if (!group.empty()) openGroup(ui, group);
    RoutesUI& r = RoutesOf(ui);
    r.svc.Set(service);
    r.reveal.Set(service);
  };
  // The expanded routes cell's heading and rows fly with their partners in the cell's other
  // views (the kicker, a row's card, swatch, name, exit and tested delay).
  routesFlyMark() = [](QWidget* w, RoutesFly kind, const std::string& id) {
    if (id.empty()) {
      Share(w, std::string());
      return;
    }
    switch (kind) {
      case RoutesFly::Kicker: Share(w, kickMatch(id)); break;
      case RoutesFly::Card: Share(w, boxMatch("card:" + id), false); break;
      case RoutesFly::Swatch: Share(w, swatchMatch(id), false); break;
      case RoutesFly::Name: Share(w, routeNameMatch(id)); break;
      case RoutesFly::Exit: Share(w, exitMatch(routeExitMatch(id))); break;
      case RoutesFly::Delay: Share(w, delayMatch(id)); break;
    }
  };
}

void Register() {
  UI::registerPage("home", [](UI& ui, const Pal& p, QWidget* parent) { return HomePage(ui, p, parent); });
  RegisterRouteLinks();
}

namespace {
const bool kRegistered = (Register(), true);
}

}  // namespace zorel::ui::home
