// The splash of a window's first phone shell: the logo mark drawn stroke by stroke on the page
// colour, then a fade once the core has left its start (550 ms at the earliest, 1.1 s at the
// latest).
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

#include "skin/logo.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/shell/shell.h"

namespace zorel::ui {

using namespace controls;

namespace {

class LogoView : public QWidget {
 public:
  LogoView(QWidget* parent, std::function<double()> progress, float h, theme::Color c)
      : QWidget(parent), progress_(std::move(progress)), h_(h), color_(c) {
    setObjectName("logo");
    setFixedSize(static_cast<int>(std::ceil(h * 194 / 188)), static_cast<int>(std::ceil(h)));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
  }
  std::function<double()> opacity;  // of the whole mark; 1 when unset
  bool grows = false;               // scaled from 94 % to full size as it completes

 protected:
  void paintEvent(QPaintEvent*) override {
    double t = kit::Untracked([&] { return progress_(); });
    int k = logoPointsAt(t);
    if (k < 2) return;
    auto pts = zorel::skin::LogoPoints();
    double s = h_ / 188.0;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (opacity) p.setOpacity(std::clamp(opacity(), 0.0, 1.0));
    if (grows) {
      double f = 0.94 + 0.06 * t;
      QPointF c = QRectF(rect()).center();
      p.translate(c);
      p.scale(f, f);
      p.translate(-c);
    }
    QPainterPath path;
    path.moveTo((pts[0] - 3) * s, (pts[1] - 6) * s);
    for (int i = 1; i < k; ++i) path.lineTo((pts[2 * i] - 3) * s, (pts[2 * i + 1] - 6) * s);
    p.setPen(QPen(Q(color_), 24 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  }

 private:
  std::function<double()> progress_;
  float h_;
  theme::Color color_;
};

// The splash: the page colour at the splash's opacity, the mark centred on it.
class SplashView : public QWidget {
 public:
  SplashView(QWidget* parent, const Pal& p) : QWidget(parent), paper_(p.paper) {
    setObjectName("splash");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
  }
  double opacity = 1;
  double progress = 0;
  QPointer<QVariantAnimation> fade, draw;
  bool minPassed = false, finishing = false;
  LogoView* logo = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setOpacity(std::clamp(opacity, 0.0, 1.0));
    p.fillRect(rect(), Q(paper_));
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (logo) logo->move((width() - logo->width()) / 2, (height() - logo->height()) / 2);
  }

 private:
  theme::Color paper_;
};

}  // namespace

int logoPointsAt(double progress) {
  int n = static_cast<int>(zorel::skin::LogoPoints().size() / 2);
  int k = static_cast<int>(n * std::clamp(progress, 0.0, 1.0));
  return k < 2 ? 0 : k;
}

QWidget* logoDrawing(QWidget* parent, std::function<double()> progress, float h, theme::Color c) {
  return new LogoView(parent, std::move(progress), h, c);
}

QWidget* phoneSplash(UI& ui, const Pal& p, QWidget* host, SplashAfter after) {
  if (ui.phone.splashDone.Peek()) return nullptr;
  if (!after)
    after = [](QObject* owner, int ms, std::function<void()> step) { QTimer::singleShot(ms, owner, std::move(step)); };
  auto* w = new SplashView(host, p);
  auto* logo = new LogoView(w, [w] { return w->progress; }, 96, p.ink);
  logo->grows = true;
  logo->opacity = [w] { return w->opacity; };
  w->logo = logo;
  UI* u = &ui;
  auto ready = [u] {
    const std::string& s = u->snap.Get()->Core.State;
    return !s.empty() && s != "starting";
  };
  QPointer<SplashView> weak = w;
  // It plays once for the UI: a splash taken away before its end (the window widened, the
  // shell built again) counts as shown, so the next phone shell starts without one.
  QObject::connect(w, &QObject::destroyed, [wu = std::weak_ptr<UI>(ui.shared_from_this())] {
    if (auto s = wu.lock(); s && !s->phone.splashDone.Peek()) s->phone.splashDone.Set(true);
  });
  auto finish = [weak, u, after] {
    if (!weak || weak->finishing) return;
    SplashView* s = weak;
    s->finishing = true;
    // Only the opacity changes, so the fade plays under reduced motion too: the splash does
    // not blink out.
    s->fade = kit::Animate(
        s, s->opacity, 0, 250, QEasingCurve(QEasingCurve::Linear),
        [s](double v) {
          s->opacity = v;
          s->update();
          s->logo->update();
        },
        kit::Moves::NonMotion);
    after(s, 250, [u] { u->phone.splashDone.Set(true); });
  };
  kit::Build(w, [&] {
    after(w, 0, [weak] {
      if (!weak) return;
      SplashView* s = weak;
      // Drawing the mark is a motion: under the still flag it appears whole.
      // The progress is readable for tests as a property of the splash.
      s->draw = kit::Animate(s, s->progress, 1, 450, kit::Bezier(.32, .72, 0, 1), [s](double v) {
        s->progress = v;
        s->setProperty("progress", v);
        s->logo->update();
      });
    });
    after(w, 550, [weak, ready, finish] {
      if (!weak) return;
      weak->minPassed = true;
      if (kit::Untracked(ready)) finish();
    });
    after(w, 1100, finish);
    kit::Watch(w, [weak, ready, finish] {
      bool r = ready();
      if (r && weak && weak->minPassed) kit::Untracked([&] {
          finish();
          return 0;
        });
    });
    kit::Watch(w, [u, weak] {
      if (!u->phone.splashDone.Get() || !weak) return;
      weak->hide();
      weak->deleteLater();
    });
  });
  return w;
}

}  // namespace zorel::ui
