/*
 * Replaces a leaving view with a fading snapshot and finds the flight layer that carries shared
 * elements between views. Ghost copies the widget's pixels during the call, so the widget may be
 * destroyed right after it; the picture belongs to the host and deletes itself at the end of its
 * run. FlyOut hides the shared elements, so it has to run before Ghost grabs the same view.
 */
#include "ui/phone/home/ghost.h"

#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "ui/base/kit/access.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/home/flights.h"

namespace zorel::ui::phonehome {

namespace {

class Picture : public QWidget {
 public:
  Picture(QWidget* host, QPixmap pix, QPoint at) : QWidget(host), pix_(std::move(pix)), at_(at) {
    setObjectName("ghost");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    kit::SetRole(this, QAccessible::NoRole);
    setGeometry(host->rect());
    show();
    // Raised so that it covers the host's children present at this moment; a child created later
    // is stacked above it.
    raise();
  }
  void pose(double dx, double dy, double opacity) {
    dx_ = dx;
    dy_ = dy;
    opacity_ = opacity;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setOpacity(opacity_);
    g.drawPixmap(at_ + QPointF(dx_, dy_), pix_);
  }

 private:
  QPixmap pix_;
  QPointF at_;
  double dx_ = 0, dy_ = 0, opacity_ = 1;
};

}  // namespace

void Ghost(QWidget* w, QWidget* host, int ms, const QEasingCurve& curve, double dx, double dy, int delay) {
  if (kit::Still() || !w || !host || !w->isVisible() || w->width() <= 0 || w->height() <= 0) return;
  QPixmap pix = w->grab();
  auto* pic = new Picture(host, pix, w->mapTo(host, QPoint(0, 0)));
  QPointer<Picture> keep = pic;
  auto run = [keep, ms, curve, dx, dy] {
    if (!keep) return;
    // With dx = -24, t = 0.25 gives an offset of -6 and an opacity of 0.75.
    auto* a = kit::Animate(keep, 0, 1, ms, curve, [keep, dx, dy](double t) {
      if (!keep) return;
      keep->pose(dx * t, dy * t, 1 - t);
      if (t >= 1) keep->deleteLater();
    });
    // Without an animation no frame reaches t = 1, so the picture is dropped here.
    if (!a) keep->deleteLater();
  };
  if (delay > 0) QTimer::singleShot(delay, pic, run);
  else run();
}

home::Flights* FlightsOver(QWidget* w) {
  for (QWidget* at = w ? w->parentWidget() : nullptr; at; at = at->parentWidget()) {
    auto* layer = at->findChild<QWidget*>("home-flights", Qt::FindDirectChildrenOnly);
    if (auto* fl = dynamic_cast<home::Flights*>(layer)) return fl;
  }
  return nullptr;
}

home::Flights* FlyOut(QWidget* view) {
  home::Flights* fl = FlightsOver(view);
  if (!fl || kit::Still() || !view || !view->isVisible()) return fl;
  fl->leaving(nullptr, view, false);
  for (QWidget* el : home::SharedUnder(view)) {
    QSizePolicy sp = el->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    el->setSizePolicy(sp);
    el->hide();
  }
  return fl;
}

}  // namespace zorel::ui::phonehome
