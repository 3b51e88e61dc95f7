/*
 * Ties reactive effects to the life of Qt objects and uses them to keep widget trees in step with
 * data. The flush hook queues a Flush on the application's loop; RebuildImpl and ListImpl each
 * read their keys inside an effect made by Watch, then delete, build or reorder widgets. Their
 * builders run untracked and with no current scope, so what a builder reads does not rerun the
 * region around it. Layers, ClearLayout and Beside work without effects, through direct calls and
 * Qt events.
 */
#include "ui/base/kit/qt.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsEffect>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <set>

#include "ui/base/kit/motion.h"

namespace zorel::ui::kit {

namespace {

// Ends its scope when the widget it belongs to is destroyed.
class ScopeHolder : public QObject {
 public:
  explicit ScopeHolder(QObject* parent) : QObject(parent) { setObjectName("zorel-scope"); }
  ~ScopeHolder() override { scope.dispose(); }
  Scope scope;
};

// The property holds the address of the holder's scope as a number. It stays valid as long as the
// object does, because the holder is that object's child.
constexpr const char* kScopeProp = "zorelScope";

}  // namespace

void InstallFlush() {
  SetFlushHook([] {
    // Queued, so the flush runs after the code that asked for it has returned to the loop. With no
    // application the request is dropped.
    if (auto* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { Flush(); }, Qt::QueuedConnection);
  });
}

void Post(std::function<void()> fn) {
  auto* app = QCoreApplication::instance();
  if (!app) return;
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

Scope* ScopeOf(QObject* w) {
  QVariant v = w->property(kScopeProp);
  if (v.isValid()) return reinterpret_cast<Scope*>(v.value<quintptr>());
  auto* h = new ScopeHolder(w);
  w->setProperty(kScopeProp, QVariant::fromValue<quintptr>(reinterpret_cast<quintptr>(&h->scope)));
  return &h->scope;
}

void Build(QObject* w, const std::function<void()>& build) {
  WithScope owner(ScopeOf(w));
  build();
}

Effect* Watch(QObject* w, std::function<void()> fn) { return MakeEffectIn(ScopeOf(w), std::move(fn)); }

QWidget* RebuildImpl(QWidget* parent, std::function<bool()> keyChanged, std::function<QWidget*(QWidget*)> build) {
  auto* region = new QWidget(parent);
  auto* lay = new QVBoxLayout(region);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  auto current = std::make_shared<QPointer<QWidget>>();
  Watch(region, [region, lay, current, keyChanged = std::move(keyChanged), build = std::move(build)] {
    if (!keyChanged()) return;
    Untracked([&] {
      // The old widget is deleted at once, so build starts with an empty region. The QPointer
      // reads null if something else deleted the widget first.
      if (*current) delete current->data();
      QWidget* w = nullptr;
      {
        WithScope none(nullptr);
        w = build(region);
      }
      *current = w;
      if (w) {
        // Changing the parent hides a widget, one reason why show() follows.
        if (w->parentWidget() != region) w->setParent(region);
        lay->addWidget(w);
        w->show();
      }
      return 0;
    });
  });
  return region;
}

namespace {

constexpr const char* kListEnter = "zorel-list-enter";
constexpr const char* kListMoves = "zorel-list-moves";

// Draws a row off its laid-out place while it settles there: by a fixed offset that shrinks to
// nothing (a row coming in), or from the point where it stood to wherever the layout puts it
// now (a row changing place), so a layout pass during the glide does not make it jump.
class RowGlide : public QGraphicsEffect {
 public:
  explicit RowGlide(QWidget* row) : QGraphicsEffect(row), row_(row) { setObjectName("row-glide"); }
  // The part of the way still to go. An entry offset of (0, -4) at t = 0.25 gives (0, -3). For a
  // move, the row's position is read afresh on each call: from y = 40 to a row now at y = 10, t =
  // 0.5 gives +15.
  QPointF shift() const {
    double k = 1 - std::clamp(t_, 0.0, 1.0);
    if (fixed_) return offset_ * k;
    return QPointF(start_ - row_->pos()) * k;
  }
  void enterFrom(QPointF offset) {
    fixed_ = true;
    offset_ = offset;
  }
  void glideFrom(QPoint start) {
    fixed_ = false;
    start_ = start;
  }
  void setProgress(double t) {
    t_ = t;
    // The bounds depend on shift(), so they are renewed before the repaint is asked for.
    updateBoundingRect();
    update();
  }
  QRectF boundingRectFor(const QRectF& r) const override { return r.united(r.translated(shift())); }
  QPointer<QVariantAnimation> anim;

 protected:
  void draw(QPainter* p) override {
    QPoint off;
    QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &off, QGraphicsEffect::NoPad);
    p->drawPixmap(QPointF(off) + shift(), pm);
  }

 private:
  QWidget* row_;
  bool fixed_ = true;
  QPointF offset_;
  QPoint start_;
  double t_ = 0;
};

// Starts a row's glide; the effect goes when the row is at rest again. A row with an effect
// of someone else's stays still.
void Glide(QWidget* w, const char* name, const std::function<void(RowGlide*)>& from) {
  auto* fx = dynamic_cast<RowGlide*>(w->graphicsEffect());
  if (!fx) {
    if (w->graphicsEffect()) return;
    fx = new RowGlide(w);
    w->setGraphicsEffect(fx);
  }
  // A glide cut short keeps its effect but loses its animation here, otherwise two animations
  // would set the same progress.
  delete fx->anim.data();
  from(fx);
  fx->setProgress(0);
  QPointer<QWidget> row = w;
  QPointer<RowGlide> effect = fx;
  // The row owns the animation, not the effect, because the last step deletes the effect by taking
  // it off the row. When motion is held back, that step runs inside Animate, so from here on only
  // the guarded pointer may be used, not fx.
  QVariantAnimation* a = Animate(w, 0, 1, kSmoothMs, Smooth(), [row, effect](double t) {
    if (!row || !effect) return;
    effect->setProgress(t);
    if (t >= 1 && row->graphicsEffect() == effect) row->setGraphicsEffect(nullptr);
  });
  if (a) a->setObjectName(name);
  if (effect) effect->anim = a;
}

// Where the row is seen, shift included, so a row caught in mid-glide starts its next glide from
// there without a jump.
QPoint DrawnAt(const QWidget* w) {
  QPointF s = RowShift(w);
  return w->pos() + QPoint(static_cast<int>(std::lround(s.x())), static_cast<int>(std::lround(s.y())));
}

}  // namespace

void SetListMotion(QWidget* list, ListMotion m) {
  if (!list) return;
  // Kept as properties that ListImpl reads on each run, so a call made after the list was created
  // applies from its next change.
  list->setProperty(kListEnter, m.enterDy);
  list->setProperty(kListMoves, m.moves);
}

QPointF RowShift(const QWidget* row) {
  auto* fx = row ? dynamic_cast<RowGlide*>(row->graphicsEffect()) : nullptr;
  return fx ? fx->shift() : QPointF();
}

// Only keys() is tracked. A row whose key stays is not built again, so new data under an old key
// does not reach it from here. A repeated key finds the row already made and yields one row, not
// two.
QWidget* ListImpl(QWidget* parent, std::function<std::vector<std::string>()> keys,
                  std::function<QWidget*(const std::string&, size_t, QWidget*)> build, bool horizontal, int gap) {
  auto* box = new QWidget(parent);
  auto* lay = new QBoxLayout(horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, box);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(gap);
  auto rows = std::make_shared<std::map<std::string, QPointer<QWidget>>>();
  auto built = std::make_shared<bool>(false);
  Watch(box, [box, lay, rows, built, horizontal, keys = std::move(keys), build = std::move(build)] {
    std::vector<std::string> ks = keys();
    Untracked([&] {
      // Motion only where the caller asked for it, and only for changes after the first build.
      bool moving = *built && box->isVisible() && !Still();
      int enterDy = moving ? box->property(kListEnter).toInt() : 0;
      bool moves = moving && box->property(kListMoves).toBool();
      *built = true;
      std::set<std::string> want(ks.begin(), ks.end());
      for (auto it = rows->begin(); it != rows->end();) {
        // A null pointer means the row was deleted elsewhere; dropping its entry lets the loop
        // below build it anew.
        if (!want.count(it->first) || !it->second) {
          if (it->second) delete it->second.data();
          it = rows->erase(it);
        } else {
          ++it;
        }
      }
      // Where the kept rows stand, and their order, before the new order is laid out.
      std::map<QWidget*, std::pair<int, QPoint>> was;
      // Taken after the deletions, so the indexes count kept rows only: a b c becoming b c changes
      // no index and starts no glide, while a b becoming b a glides both.
      if (moves)
        for (auto& [k, w] : *rows) was[w.data()] = {lay->indexOf(w), DrawnAt(w)};
      for (size_t i = 0; i < ks.size(); ++i) {
        const std::string& k = ks[i];
        QWidget* w = nullptr;
        bool fresh = false;
        if (auto it = rows->find(k); it != rows->end()) {
          w = it->second;
        } else {
          WithScope none(nullptr);
          w = build(k, i, box);
          // A null row is not stored, so its key is offered to build again on the next run.
          if (!w) continue;
          (*rows)[k] = w;
          fresh = true;
        }
        // Puts the row at its place: layouts move an existing item when it is inserted again.
        if (lay->indexOf(w) != static_cast<int>(i)) {
          // Rows are placed front to back. For a b c becoming c a b, moving c to index 0 already
          // puts a and b right, and they are left alone.
          lay->removeWidget(w);
          lay->insertWidget(static_cast<int>(std::min<size_t>(i, lay->count())), w);
        }
        if (fresh && enterDy != 0) {
          QPointF off = horizontal ? QPointF(enterDy, 0) : QPointF(0, enterDy);
          Glide(w, "list-enter", [off](RowGlide* fx) { fx->enterFrom(off); });
        } else if (auto at = was.find(w); at != was.end() && at->second.first != static_cast<int>(i)) {
          QPoint from = at->second.second;
          Glide(w, "list-move", [from](RowGlide* fx) { fx->glideFrom(from); });
        }
        // Shown after the effect is set, so a new row is first painted at the start of its glide.
        w->show();
      }
      return 0;
    });
  });
  return box;
}

Layers::Layers(QWidget* parent) : QWidget(parent) {}

// Shows a new layer without hiding the others, which is left to show(). A null from build is not
// stored, so the next call builds again. The list holds plain pointers, so a layer has to be ended
// through remove().
QWidget* Layers::layer(const std::string& name, const std::function<QWidget*(QWidget*)>& build) {
  if (QWidget* w = find(name)) return w;
  QWidget* w = nullptr;
  {
    WithScope none(nullptr);
    w = build(this);
  }
  if (!w) return nullptr;
  w->setParent(this);
  w->setGeometry(rect());
  layers_.emplace_back(name, w);
  w->show();
  return w;
}

QWidget* Layers::find(const std::string& name) const {
  for (auto& [n, w] : layers_)
    if (n == name) return w;
  return nullptr;
}

// A name that matches no layer hides all those in the list.
void Layers::show(const std::string& name) {
  for (auto& [n, w] : layers_) {
    if (n == name) {
      w->setGeometry(rect());
      w->show();
      w->raise();
    } else {
      w->hide();
    }
  }
}

void Layers::remove(const std::string& name) {
  for (auto it = layers_.begin(); it != layers_.end(); ++it) {
    if (it->first == name) {
      delete it->second;
      layers_.erase(it);
      return;
    }
  }
}

std::vector<std::string> Layers::names() const {
  std::vector<std::string> out;
  for (auto& [n, w] : layers_) out.push_back(n);
  return out;
}

// Sizes every child widget that is not a window, including those not made through layer().
void Layers::fit() {
  for (QObject* o : children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) w->setGeometry(rect());
}

void Layers::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fit();
}

bool Layers::event(QEvent* e) {
  if (e->type() == QEvent::ChildAdded || e->type() == QEvent::LayoutRequest || e->type() == QEvent::Polish) fit();
  return QWidget::event(e);
}

void ClearLayout(QBoxLayout* l) {
  // takeAt hands the item over, so it is deleted here, after its widget. A nested layout is itself
  // the item and goes with that same delete once it has been emptied.
  while (QLayoutItem* it = l->takeAt(0)) {
    if (QWidget* w = it->widget()) delete w;
    if (QLayout* sub = it->layout())
      if (auto* b = qobject_cast<QBoxLayout*>(sub)) ClearLayout(b);
    delete it;
  }
}

// place() is still pure virtual while this runs, so the first call has to come from the subclass.
Beside::Beside(QWidget* control) : QWidget(control->parentWidget()), control_(control) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  control->installEventFilter(this);
  connect(control, &QObject::destroyed, this, &QObject::deleteLater);
}

// Returns false in every case, so the control still receives its events.
bool Beside::eventFilter(QObject* o, QEvent* e) {
  if (o != control_) return false;
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ZOrderChange:
      place();
      break;
    case QEvent::ParentChange:
      // Out of every parent the control shows nowhere; the layer waits, hidden, for the next.
      if (!control_->parentWidget()) {
        hide();
      } else if (control_->parentWidget() != parentWidget()) {
        // setParent leaves this widget hidden, so place() has to show it again under the new
        // parent.
        setParent(control_->parentWidget());
        place();
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace zorel::ui::kit
