/*
 * Builds the expanded routes pane and runs its entry: the list narrows, its items slide in and the
 * detail fades in. RoutesExpanded puts a fresh progress signal in the routes state before building
 * the columns, and SlideIn ties each widget to that signal through a graphics effect. Both kinds
 * of effect are removed once their part of the entry is done, so the widgets then paint directly.
 */
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/imported_view.h"

#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPixmap>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using i18n::T;
using Pal = theme::Pal;

namespace expanded {

Motion motionFrom(float listFrom) {
  Motion m;
  // A width of 500 gives 500, 0 and 0, so all three values move. 226 or less, including 0, gives
  // 226, 1 and 1, and the pane stands complete at once.
  m.listFrom = std::max<double>(listFrom, 226);
  bool moves = listFrom > 226;
  m.listIn = moves ? 0 : 1;
  m.fade = moves ? 0 : 1;
  return m;
}

// Full opacity comes at a fade of about 0.71, well before the fade ends; 0.5 gives 0.7.
double detailOpacity(double fade) { return std::min(1.4 * fade, 1.0); }

}  // namespace expanded

void closeCell(UI& ui) {
  ui.home.x.Set("");
  ui.home.sub.Set("");
}

namespace {

// Draws its widget at an opacity and shifted sideways: the pose of the entry slide.
class SlideFx : public QGraphicsEffect {
 public:
  explicit SlideFx(QObject* parent) : QGraphicsEffect(parent) {}
  void pose(double opacity, double dx) {
    if (opacity == opacity_ && dx == dx_) return;
    opacity_ = opacity;
    dx_ = dx;
    updateBoundingRect();
    update();
  }
  double opacity() const { return opacity_; }
  double dx() const { return dx_; }

 protected:
  QRectF boundingRectFor(const QRectF& r) const override {
    // Grows the area only towards the shift: a dx of -30 adds 30 px on the left. Without this the
    // shifted pixmap would be cut off.
    return r.adjusted(std::min(0.0, dx_), 0, std::max(0.0, dx_), 0);
  }
  void draw(QPainter* g) override {
    if (opacity_ <= 0) return;
    QPoint at;
    QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &at);
    g->save();
    g->setOpacity(g->opacity() * opacity_);
    g->drawPixmap(QPointF(at) + QPointF(dx_, 0), pm);
    g->restore();
  }

 private:
  double opacity_ = 1, dx_ = 0;
};

}  // namespace

QWidget* SlideIn(UI& ui, QWidget* w, double offset) {
  // Holds this build's own signal, so a later build that replaces listIn does not restart widgets
  // already sliding.
  std::shared_ptr<kit::Signal<double>> in = RoutesOf(ui).listIn;
  if (!w || !in || in->Peek() >= 1) return w;
  // One effect a widget: one that has its own (a dimmed row) keeps it.
  if (w->graphicsEffect()) return w;
  auto* fx = new SlideFx(w);
  w->setGraphicsEffect(fx);
  // setGraphicsEffect deletes the effect it replaces. The guarded pointer then turns null, and
  // later runs of the watch stop there.
  QPointer<SlideFx> live(fx);
  kit::Watch(w, [w, live, in, offset] {
    double v = in->Get();
    if (!live) return;
    if (v >= 1) {
      // In: the widget draws itself again.
      if (w->graphicsEffect() == live) w->setGraphicsEffect(nullptr);
      return;
    }
    // With offset -20 and v at 0.25, the widget is drawn at a quarter opacity, 15 px left of its
    // place.
    live->pose(std::clamp(v, 0.0, 1.0), offset * (1 - v));
  });
  return w;
}

std::optional<std::pair<double, double>> SlidePose(const QWidget* w) {
  auto* fx = w ? dynamic_cast<const SlideFx*>(w->graphicsEffect()) : nullptr;
  if (!fx) return std::nullopt;
  return std::make_pair(fx->opacity(), fx->dx());
}

RoutesFlyMark& routesFlyMark() {
  static RoutesFlyMark mark;
  return mark;
}

void FlyAs(QWidget* w, RoutesFly kind, const std::string& id) {
  if (w && routesFlyMark()) routesFlyMark()(w, kind, id);
}

QWidget* RoutesExpanded(UI& ui, const Pal& p, float width, QWidget* parent) {
  auto* pane = new QWidget(parent);
  pane->setObjectName("routes-expanded");
  auto* pl = new QHBoxLayout(pane);
  pl->setContentsMargins(0, 0, 0, 0);
  pl->setSpacing(0);
  expanded::Motion m = expanded::motionFrom(ui.home.listFrom);
  ui.home.listFrom = 0;
  // Every build of the cell has its own entry: the list's items built now read it.
  auto in = std::make_shared<kit::Signal<double>>(m.listIn);
  // Has to be set before the build below, since SlideIn looks the signal up while the list's items
  // are made.
  RoutesOf(ui).listIn = in;
  kit::Build(pane, [&] {
    auto* list = RoutesListColumn(ui, p, pane, false);
    pl->addWidget(list);
    auto* right = RoutesDetailColumn(ui, p, pane, false);
    // The detail has its final width from the start, 674 for a pane of 900, so its content is not
    // laid out again as the list narrows.
    right->setFixedWidth(std::max(0, int(std::lround(width)) - 226));
    pl->addWidget(right, 1);
    // List width: from the board cell's width down to 226.
    kit::AnimateIn(list, m.listFrom, 226, 400, kit::Bezier(0.32, 0.86, 0.22, 1),
                   [list](double v) { list->setFixedWidth(int(std::lround(v))); });
    // The list's items slide in.
    kit::AnimateIn(list, m.listIn, 1, 320, QEasingCurve(QEasingCurve::OutCubic), [in](double v) { in->Set(v); }, 220);
    // The detail fades in.
    auto* eff = new QGraphicsOpacityEffect(right);
    right->setGraphicsEffect(eff);
    kit::AnimateIn(right, m.fade, 1, 520, kit::Smooth(), [right, eff](double v) {
      double o = expanded::detailOpacity(v);
      // Removing the effect deletes it, so steps at full opacity return before eff is used. The
      // comparison leaves an effect set by someone else in place.
      if (o >= 1) {
        if (right->graphicsEffect() == eff) right->setGraphicsEffect(nullptr);
        return;
      }
      eff->setOpacity(o);
    }, 60);
  });
  return pane;
}

}  // namespace zorel::ui
