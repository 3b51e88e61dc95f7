/*
 * Paints the logo's line as a thick stroke that grows in, carries a running bright segment and
 * holds flags. Free functions keep the point list and do the geometry and painting from plain
 * numbers, while a private widget owns those numbers and animates them. Its watchers follow the UI
 * state and write the flag list and the ready and loop fractions, which the paint event hands to
 * setupDraw. The point list is one static for the whole process and is read again at each paint,
 * so a replaced logo shows at the next repaint.
 */
#include "ui/window/setup_art.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <cmath>

#include "skin/logo.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {

using controls::Q;

namespace {

// The skin gives a flat x, y, x, y list, read once on first use; a trailing x without its y is
// dropped.
std::vector<QPointF>& Points() {
  static std::vector<QPointF> pts = [] {
    std::vector<QPointF> v;
    auto raw = ::zorel::skin::LogoPoints();
    for (size_t i = 0; i + 1 < raw.size(); i += 2) v.emplace_back(raw[i], raw[i + 1]);
    return v;
  }();
  return pts;
}

// The part of a polyline between the fractions a and b of its length.
QPainterPath Trim(const std::vector<QPointF>& pts, double a, double b) {
  // Works on running lengths: for (0,0), (10,0), (10,10) the total is 20, so 0.25 to 0.75 becomes
  // 5 to 15 and the path runs (5,0), (10,0), (10,5). An empty range gives an empty path, which
  // draws nothing.
  QPainterPath path;
  if (pts.size() < 2 || b <= a) return path;
  std::vector<double> acc(pts.size(), 0);
  for (size_t i = 1; i < pts.size(); ++i) acc[i] = acc[i - 1] + std::hypot(pts[i].x() - pts[i - 1].x(), pts[i].y() - pts[i - 1].y());
  double total = acc.back();
  double from = a * total, to = b * total;
  bool started = false;
  for (size_t i = 1; i < pts.size(); ++i) {
    double s0 = acc[i - 1], s1 = acc[i];
    if (s1 < from) continue;
    if (s0 > to) break;
    auto at = [&](double s) {
      // Two equal neighbouring points make a segment of length zero; t = 0 avoids dividing by it.
      double t = s1 > s0 ? (s - s0) / (s1 - s0) : 0;
      return pts[i - 1] + (pts[i] - pts[i - 1]) * std::clamp(t, 0.0, 1.0);
    };
    if (!started) {
      path.moveTo(at(std::max(from, s0)));
      started = true;
    }
    path.lineTo(at(std::min(to, s1)));
  }
  return path;
}

}  // namespace

// A list of fewer than two points is ignored and the present mark stays, since a line needs two
// ends.
void SetLogoPoints(std::vector<QPointF> pts) {
  if (pts.size() >= 2) Points() = std::move(pts);
}
const std::vector<QPointF>& LogoPoints() { return Points(); }

std::vector<std::string> setupFlags(const std::vector<app::NodeView>& nodes,
                                    const std::function<std::string(const app::NodeView&)>& flagOf) {
  std::vector<std::string> met, out;
  for (const auto& n : nodes) {
    std::string code = controls::CountryCode(flagOf(n));
    if (code.empty() || std::find(met.begin(), met.end(), code) != met.end()) continue;
    // Recorded before the image check, so a code without an image is also looked up only once.
    met.push_back(code);
    if (!controls::HasFlag(code)) continue;
    out.push_back(code);
    if (out.size() == 7) break;
  }
  return out;
}

void setupDraw(QPainter& p, const std::vector<std::string>& flags, QRectF r, double intro, double loop, double ready,
               theme::Color fg) {
  p.setRenderHint(QPainter::Antialiasing);
  // The smaller ratio keeps the mark inside the panel: at 194 × 188, s is 0.72, the design square
  // becomes 144 wide and the origin falls at (25, 22).
  double s = 0.72 * std::min(r.width() / 194, r.height() / 188);
  QPointF origin(r.x() + (r.width() - 200 * s) / 2, r.y() + (r.height() - 200 * s) / 2);
  std::vector<QPointF> pts;
  for (const QPointF& q : Points()) pts.push_back(origin + q * s);
  auto stroke = [&](const QPainterPath& path, theme::Color c) {
    p.setPen(QPen(Q(c), 24 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
  };
  if (loop >= 0) {
    stroke(Trim(pts, 0, intro), theme::Alpha(fg, 0.28));
    // The head runs to 1.3 so that the segment, 0.3 long, slides fully off the end before the loop
    // restarts. At loop 0.5 it covers 0.35 to 0.65; the min with intro keeps it on the part
    // already drawn.
    double head = 1.3 * loop;
    stroke(Trim(pts, std::max(head - 0.3, 0.0), std::min(head, intro)), fg);
  } else {
    stroke(Trim(pts, 0, intro), fg);
  }
  size_t n = flags.size(), N = pts.size();
  double f = 0.82 * 24 * s;
  for (size_t i = 0; i < n; ++i) {
    // Each flag takes its own 1/n share of ready: with 4 flags and ready 0.6 the value is 2.4, so
    // two are full, the third is at 0.4 and the fourth is not drawn.
    double scale = std::clamp(ready * n - i, 0.0, 1.0);
    if (scale <= 0) break;
    // Spreads the flags by point index, not by length: 41 points and 4 flags give indices 8, 16,
    // 24 and 32, leaving both ends free.
    size_t k = (N - 1) * (i + 1) / (n + 1);
    double side = scale * f;
    controls::PaintFlag(p, QRectF(pts[k].x() - side / 2, pts[k].y() - side / 2, side, side), flags[i]);
  }
}

namespace {

class Art : public QWidget {
 public:
  Art(UI& ui, QWidget* parent, theme::Color bg, theme::Color fg) : QWidget(parent), ui_(ui), bg_(bg), fg_(fg) {
    setObjectName("art");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Decoration: nothing of it reaches assistive technology.
    controls::SetA11y(this, controls::A11y::Hidden);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    UI* u = &ui;
    // Starts at the final value, so a panel opened when setup is already ready shows its flags at
    // full size at once.
    ready_ = kit::Untracked([&] { return u->setupReadyNow() ? 1.0 : 0.0; });
    // The line draws itself once the panel stands.
    kit::AnimateIn(this, 0, 1, 1500, kit::Smooth(), [this](double t) {
      intro_ = t;
      update();
    });
    kit::Build(this, [&] {
      auto* flags = kit::MakeMemo<std::vector<std::string>>([u] {
        return setupFlags(u->snap.Get()->Nodes, [](const app::NodeView& n) { return controls::NodeFlag(n); });
      });
      kit::Watch(this, [this, flags] {
        flags_ = flags->Get();
        update();
      });
      // The flags grow in one by one as providers come, and shrink away when they all go.
      kit::Watch(this, [this, u] {
        double want = u->setupReadyNow() ? 1 : 0;
        kit::Untracked([&] {
          if (readyAnim_) readyAnim_->stop();
          // Starts from the current ready_, so a change of direction halfway continues from the
          // size on screen instead of jumping. On the first run both values are equal and nothing
          // starts.
          if (want != ready_)
            readyAnim_ = kit::Animate(this, ready_, want, 900, kit::Smooth(), [this](double t) {
              ready_ = t;
              update();
            });
          return 0;
        });
      });
      kit::Watch(this, [this, u] {
        bool adding = u->pending("add");
        kit::Untracked([&] {
          // A non-null loopAnim_ means the segment is already running, so a repeated run of this
          // watcher does not start a second one.
          if (adding && !loopAnim_ && !kit::Still()) {
            loopAnim_ = new QVariantAnimation(this);
            loopAnim_->setStartValue(0.0);
            loopAnim_->setEndValue(1.0);
            loopAnim_->setDuration(1500);
            loopAnim_->setLoopCount(-1);
            connect(loopAnim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
              loop_ = v.toDouble();
              update();
            });
            loopAnim_->start();
          } else if (!adding && loopAnim_) {
            loopAnim_->deleteLater();
            loopAnim_ = nullptr;
            loop_ = -1;
            update();
          }
          return 0;
        });
      });
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Q(bg_));
    setupDraw(p, flags_, QRectF(rect()), intro_, loop_, ready_, fg_);
  }

 private:
  UI& ui_;
  theme::Color bg_, fg_;
  // The first two are fractions from 0 to 1; a negative loop_ means no running segment, and
  // setupDraw then paints the line at full strength.
  double intro_ = 0, ready_ = 0, loop_ = -1;
  std::vector<std::string> flags_;
  QVariantAnimation* loopAnim_ = nullptr;
  // A QPointer because it turns null by itself if the animation is deleted when it ends, which
  // keeps the stop() call above valid.
  QPointer<QVariantAnimation> readyAnim_;

  friend double ::zorel::ui::SetupArtReady(const QWidget* art);
};

}  // namespace

// A null pointer also gives -1, as dynamic_cast passes null through.
double SetupArtReady(const QWidget* art) {
  auto* a = dynamic_cast<const Art*>(art);
  return a ? a->ready_ : -1;
}

QWidget* SetupArt(UI& ui, const theme::Pal& p, QWidget* parent, theme::Color bg, theme::Color fg) {
  (void)p;
  return new Art(ui, parent, bg, fg);
}

}  // namespace zorel::ui
