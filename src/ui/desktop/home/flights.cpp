/*
 * Flies pictures of shared widgets from a view that goes to the one that replaces it. Share() and
 * Stay() mark widgets with a key, leaving() takes pictures and places of the marked widgets while
 * the old view still stands, and entering() collects the marked widgets of the new one. Both arm
 * the same zero-delay timer, so pair() runs once, after the swaps of the current turn, matches the
 * keys, hides the new widgets and starts one clock for the flights. paintEvent() draws route lists
 * fading out, then views leaving, then flights, and finish() shows the real widgets again and
 * empties all three lists.
 */
#include "ui/desktop/home/flights.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QRegion>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"

namespace zorel::ui::home {

namespace {
// Names of dynamic properties. The marks live on the widget itself, so they go when it goes and
// need no table.
constexpr const char* kMatch = "zorel-match";
constexpr const char* kScale = "zorel-match-scale";
constexpr const char* kStay = "zorel-match-stay";
constexpr int kLeaveMs = 200;

// An image of w and its children on a clear ground (grab() would fill the window colour
// behind them).
QPixmap Grab(QWidget* w) {
  qreal dpr = w->devicePixelRatioF();
  // The pixmap is made in device pixels and then told its ratio: a 100 by 40 widget at 1.5 gives
  // 150 by 60 pixels that still draw as 100 by 40.
  QPixmap pm(w->size() * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  w->render(&pm, QPoint(), QRegion(), QWidget::DrawChildren);
  return pm;
}
}  // namespace

// The newline closes the kind. Without it the title of a mode called "iconx" and the icon of a
// mode called "x" would both read "modeiconx" and be paired.
std::string kickMatch(const std::string& cell) { return "kick\n" + cell; }
std::string speedMatch() { return "speed\n"; }
std::string boxMatch(const std::string& key) { return "box\n" + key; }
std::string swatchMatch(const std::string& route) { return "swatch\n" + route; }
std::string routeNameMatch(const std::string& route) { return "routeName\n" + route; }
std::string exitMatch(const std::string& route) { return "exit\n" + route; }
std::string delayMatch(const std::string& route) { return "delay\n" + route; }
std::string appMatch(const std::string& app) { return "app\n" + app; }
std::string rateMatch(const std::string& app) { return "rate\n" + app; }
std::string eventMatch(const std::string& key) { return "event\n" + key; }
std::string entryMatch(const std::string& id) { return "entry\n" + id; }
std::string logoMatch() { return "logo\n"; }
std::string heroStateMatch() { return "state\n"; }
std::string heroSwitchMatch() { return "switch\n"; }
std::string modeWordMatch(const std::string& mode) { return "mode\n" + mode; }
std::string modeIconMatch(const std::string& mode) { return "modeicon\n" + mode; }

void Share(QWidget* w, const std::string& key, bool scale) {
  if (!w) return;
  w->setProperty(kMatch, QString::fromStdString(key));
  w->setProperty(kScale, scale);
  // Marking again with Share() also takes back an earlier Stay().
  w->setProperty(kStay, false);
}

void Stay(QWidget* w, const std::string& key) {
  if (!w) return;
  // Share() clears the stay mark, so it has to run before the mark is set.
  Share(w, key, true);
  w->setProperty(kStay, true);
}

std::string MatchOf(const QWidget* w) {
  QVariant v = w ? w->property(kMatch) : QVariant();
  return v.isValid() ? v.toString().toStdString() : std::string();
}

// A shared widget inside another shared one is listed too, after its parent. Children that are not
// widgets, such as layouts, are passed over.
std::vector<QWidget*> SharedUnder(QWidget* root) {
  std::vector<QWidget*> out;
  if (!root) return out;
  if (!MatchOf(root).empty()) out.push_back(root);
  for (QObject* o : root->children()) {
    if (auto* w = qobject_cast<QWidget*>(o)) {
      auto more = SharedUnder(w);
      out.insert(out.end(), more.begin(), more.end());
    }
  }
  return out;
}

// Leaving {a, b, a} and entering {a, a, a} give (0,0) and (2,1); the third entering "a" finds no
// partner left and is not returned.
std::vector<std::pair<size_t, size_t>> PairKeys(const std::vector<std::string>& leaving,
                                               const std::vector<std::string>& entering) {
  std::vector<std::pair<size_t, size_t>> out;
  std::vector<bool> used(leaving.size(), false);
  for (size_t j = 0; j < entering.size(); ++j) {
    // pair() passes an empty key for a widget that has died meanwhile, which keeps the indexes in
    // step with its list.
    if (entering[j].empty()) continue;
    for (size_t i = 0; i < leaving.size(); ++i) {
      if (!used[i] && leaving[i] == entering[j]) {
        used[i] = true;
        out.emplace_back(i, j);
        break;
      }
    }
  }
  return out;
}

// Fields are shown, dy and opacity: at t = 0.5 the upper half shows, 3 above its place, at half
// opacity.
VeilPose veilEnter(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {t, -6 * (1 - t), t};
}

// The mirror of veilEnter(): t = 0.25 leaves 0.75 shown, 1.5 above its place.
VeilPose veilLeave(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {1 - t, -6 * t, 1 - t};
}

Flights::Flights(QWidget* board) : QWidget(board) {
  setObjectName("home-flights");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // Pictures of what flies between a cell's faces: not listed for screen readers.
  kit::SetRole(this, QAccessible::NoRole);
  // The layer follows the board's content size.
  struct Fit : QObject {
    Flights* f;
    explicit Fit(Flights* fl) : QObject(fl), f(fl) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Resize) f->setGeometry(f->parentWidget()->rect());
      return false;
    }
  };
  // The filter is a child of the layer, so it ends with it. It passes each event on, and as it
  // sees only later resizes the first size is set below.
  board->installEventFilter(new Fit(this));
  setGeometry(board->rect());
}

// The rectangle in layer coordinates, which equal the parent's because the layer covers it from
// 0,0. w has to be a descendant of that parent.
QRect Flights::here(QWidget* w) const {
  if (!w || !parentWidget()) return {};
  return QRect(w->mapTo(parentWidget(), QPoint(0, 0)), w->size());
}

// Must run while the view is still visible and laid out, since pictures and places are taken here
// and nothing of the view is needed afterwards.
void Flights::leaving(QWidget* frame, QWidget* view, bool veil) {
  if (kit::Still() || !view || !view->isVisible()) return;
  auto shared = SharedUnder(view);
  for (QWidget* w : shared) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    gone_.push_back({MatchOf(w), Grab(w), here(w), w->property(kScale).toBool()});
  }
  // The expanded map's route list fades out on its own, over 140 ms from the moment its view
  // goes, rather than with the rest of the view.
  bool faded = false;
  for (QWidget* w : view->findChildren<QWidget*>("map-routes")) {
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0) continue;
    fades_.push_back({Grab(w), here(w)});
    // Hidden once pictured, or the picture of the whole view below would hold the list a second
    // time.
    w->setVisible(false);
    faded = true;
  }
  if (faded) {
    // One clock serves all the fading pictures, so a new one starts it again from 0.
    if (fade_) fade_->stop();
    fadeT_ = 0;
    fade_ = kit::Animate(this, 0, 1, 140, kit::Smooth(), [this](double t) {
      fadeT_ = t;
      if (t >= 1) fades_.clear();
      update();
    });
    raise();
    show();
  }
  if (veil && frame && view->width() > 0 && view->height() > 0) {
    // The rest of the view leaves; its shared elements fly instead.
    for (QWidget* w : shared) w->setVisible(false);
    // Kept relative to the frame, so that the picture follows the frame if the board moves it
    // while the veil runs.
    leaves_.push_back({Grab(view), frame, view->mapTo(frame, QPoint(0, 0))});
    ++leavesStarted_;
    if (leave_) leave_->stop();
    leaveT_ = 0;
    leave_ = kit::Animate(this, 0, 1, kLeaveMs, QEasingCurve(QEasingCurve::InCubic), [this](double t) {
      leaveT_ = t;
      if (t >= 1) leaves_.clear();
      update();
    });
    raise();
    show();
  }
  // The flag lets several leaving() and entering() calls of one turn share a single pair().
  if (!pairing_) {
    pairing_ = true;
    QTimer::singleShot(0, this, [this] { pair(); });
  }
}

void Flights::entering(QWidget* view, bool veil) {
  if (kit::Still() || !view) return;
  for (QWidget* w : SharedUnder(view)) {
    // The element keeps its room while hidden, so the view lays out as it will end.
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
    came_.emplace_back(w);
  }
  if (veil) {
    auto* fx = new QGraphicsOpacityEffect(view);
    fx->setOpacity(0);
    view->setGraphicsEffect(fx);
    QPointer<QWidget> v = view;
    QPointer<QWidget> region = view->parentWidget();
    kit::Animate(view, 0, 1, kit::kSmoothMs, kit::Smooth(), [v, region](double t) {
      if (!v) return;
      VeilPose pose = veilEnter(t);
      if (t >= 1) {
        v->setGraphicsEffect(nullptr);
        v->clearMask();
        if (region) region->move(0, 0);
        return;
      }
      // Looked up anew at each step, because the view owns its effect and may have been given
      // another.
      if (auto* e = qobject_cast<QGraphicsOpacityEffect*>(v->graphicsEffect())) e->setOpacity(pose.opacity);
      // At least 1 high, because Qt takes an empty region as no mask and would show the whole
      // view. A view 300 high with 0.25 shown gets 75 rows.
      v->setMask(QRegion(0, 0, v->width(), std::max(1, static_cast<int>(std::lround(v->height() * pose.shown)))));
      if (region) region->move(0, static_cast<int>(std::lround(pose.dy)));
    });
  }
  if (!pairing_) {
    pairing_ = true;
    QTimer::singleShot(0, this, [this] { pair(); });
  }
}

void Flights::pair() {
  pairing_ = false;
  std::vector<std::string> left, came;
  for (const auto& g : gone_) left.push_back(g.key);
  for (const auto& c : came_) came.push_back(c ? MatchOf(c) : std::string());
  auto pairs = PairKeys(left, came);
  std::vector<bool> flies(came_.size(), false);
  if (!pairs.empty()) {
    // The new views lay out before their elements are measured.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (auto [i, j] : pairs) {
      QWidget* el = came_[j];
      if (!el || !el->isVisible()) continue;
      // The entering element decides how it comes: a staying one scales where it stands.
      bool stay = el->property(kStay).toBool();
      // The new element is pictured before it is hidden. Its image, the old image and the old
      // place make up the flight.
      Flight f{gone_[i].pix, Grab(el), gone_[i].at, el, stay || gone_[i].scale, stay, gone_[i].key};
      el->hide();
      flies[j] = true;
      ++launched_;
      flights_.push_back(std::move(f));
    }
  }
  // Whatever found no partner stays visible and gives up the room entering() had reserved for it
  // while hidden.
  for (size_t j = 0; j < came_.size(); ++j) {
    QWidget* c = came_[j];
    if (!c || flies[j]) continue;
    QSizePolicy sp = c->sizePolicy();
    sp.setRetainSizeWhenHidden(false);
    c->setSizePolicy(sp);
  }
  gone_.clear();
  came_.clear();
  if (flights_.empty()) return;
  if (fly_) fly_->stop();
  t_ = 0;
  raise();
  show();
  fly_ = kit::Animate(this, 0, 1, kit::kSmoothMs, kit::Smooth(), [this](double t) {
    t_ = t;
    if (t >= 1) finish();
    update();
  });
  // With no animation to drive them, the flights land at once.
  if (!fly_) finish();
  else fly_->setObjectName("board-fly");
}

// Also called by the last step of the flight clock. It ends veils and fades as well, and does no
// harm when nothing is under way.
void Flights::finish() {
  if (fly_) fly_->stop();
  for (auto& f : flights_) {
    if (!f.el) continue;
    f.el->show();
    QSizePolicy sp = f.el->sizePolicy();
    sp.setRetainSizeWhenHidden(false);
    f.el->setSizePolicy(sp);
  }
  flights_.clear();
  t_ = 1;
  if (leave_) leave_->stop();
  leaves_.clear();
  if (fade_) fade_->stop();
  fades_.clear();
  update();
}

// The target is measured at each call, so a flight follows a layout that still shifts; if the
// element has died, the picture stays at its old place. From x 10, width 100 to x 50, width 60, t
// = 0.25 gives x 20, width 90.
QRectF Flights::rectOf(const Flight& f, double t) const {
  QRect to = f.el ? here(f.el) : f.at;
  auto mix = [t](double a, double b) { return a + (b - a) * t; };
  double w = mix(f.at.width(), to.width()), h = mix(f.at.height(), to.height());
  // A staying element grows or shrinks from its own left edge, centred on its own line.
  if (f.stay) return QRectF(to.x(), to.y() + (to.height() - h) / 2, w, h);
  return QRectF(mix(f.at.x(), to.x()), mix(f.at.y(), to.y()), w, h);
}

std::vector<std::pair<std::string, QRectF>> Flights::drawn() const {
  std::vector<std::pair<std::string, QRectF>> out;
  double t = std::clamp(t_, 0.0, 1.0);
  for (const auto& f : flights_) out.emplace_back(f.key, rectOf(f, t));
  return out;
}

void Flights::paintEvent(QPaintEvent*) {
  if (flights_.empty() && leaves_.empty() && fades_.empty()) return;
  QPainter g(this);
  g.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const auto& f : fades_) {
    g.setOpacity(1 - std::clamp(fadeT_, 0.0, 1.0));
    g.drawPixmap(f.at.topLeft(), f.pix);
  }
  g.setOpacity(1);
  for (const auto& l : leaves_) {
    if (!l.frame) continue;
    VeilPose pose = veilLeave(leaveT_);
    QRect frame = here(l.frame);
    QPoint at = frame.topLeft() + l.inFrame + QPoint(0, static_cast<int>(std::lround(pose.dy)));
    QSize sz = l.pix.deviceIndependentSize().toSize();
    g.save();
    // Clipped to the frame and to the part still shown, so the picture never spills over
    // neighbouring cells.
    g.setClipRect(frame.intersected(QRect(at, QSize(sz.width(), static_cast<int>(sz.height() * pose.shown)))));
    g.setOpacity(pose.opacity);
    g.drawPixmap(at, l.pix);
    g.restore();
  }
  double t = std::clamp(t_, 0.0, 1.0);
  for (const auto& f : flights_) {
    QRect to = f.el ? here(f.el) : f.at;
    QRectF r = rectOf(f, t);
    g.save();
    if (f.scale) {
      // Scaled evenly by the heights, from the top left, so a text keeps its shape while
      // its box changes width.
      double k = f.at.height() > 0 && to.height() > 0 ? static_cast<double>(to.height()) / f.at.height() : 1;
      double sFrom = 1 + (k - 1) * t, sTo = sFrom / k;
      QSizeF a = QSizeF(f.from.deviceIndependentSize()) * sFrom, b = QSizeF(f.to.deviceIndependentSize()) * sTo;
      g.setOpacity(1 - t);
      // The target is in logical units but the source rectangle is in the pixmap's own pixels,
      // hence size() here and deviceIndependentSize() above.
      g.drawPixmap(QRectF(r.topLeft(), a), f.from, QRectF(QPointF(0, 0), f.from.size()));
      g.setOpacity(t);
      g.drawPixmap(QRectF(r.topLeft(), b), f.to, QRectF(QPointF(0, 0), f.to.size()));
    } else {
      g.setClipRect(r);
      g.setOpacity(1 - t);
      g.drawPixmap(r.topLeft(), f.from);
      g.setOpacity(t);
      g.drawPixmap(r.topLeft(), f.to);
    }
    g.restore();
  }
}

}  // namespace zorel::ui::home
