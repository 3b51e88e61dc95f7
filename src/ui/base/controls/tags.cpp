/*
 * Builds the small marks that sit inside other controls: two kinds of text label and two
 * arrowheads. A label is a Box whose look is set once at creation and whose row holds a single
 * Word; its Fixed size policy makes layouts keep it at its hint. The arrowheads paint themselves,
 * let the pointer through and are hidden from screen readers. One takes direction and colour from
 * callbacks and repaints when what they read changes, while the other's are fixed.
 */
#include "ui/base/controls/widgets.h"

#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QToolTip>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>

#include <cmath>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::controls {


namespace {
// The comparison is strict, so b wins a tie.
Color Readable(Color bg, Color a, Color b) { return theme::Contrast(a, bg) > theme::Contrast(b, bg) ? a : b; }
}  // namespace

QWidget* FailTag(QWidget* parent, const Pal& p, const std::string& text, double size) {
  auto* b = new Box(parent);
  b->look.fill = Fixed(p.signal);
  auto* l = b->row(0, QMargins(5, 1, 5, 1));
  l->addWidget(Word(b, p, text, {size, 700}, Fixed(Readable(p.signal, theme::kWhite, p.paper))));
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b;
}

QWidget* Tag(QWidget* parent, const Pal& p, const std::string& text, Color c) {
  auto* b = new Box(parent);
  b->look.radius = p.r(4);
  Color ink = c;
  if (p.tags == "outline") {
    b->look.border = Fixed(theme::Alpha(c, 0.6));
  } else if (p.tags == "solid") {
    b->look.fill = Fixed(c);
    // Text in c would vanish on a fill of c, so the better contrasting of ink and paper replaces
    // it.
    ink = theme::Contrast(p.ink, c) > theme::Contrast(p.paper, c) ? p.ink : p.paper;
  } else {
    b->look.fill = Fixed(theme::Alpha(c, 0.12));
  }
  auto* l = b->row(0, QMargins(6, 1, 6, 1));
  l->addWidget(Word(b, p, text, {10.5, 600}, Fixed(ink)));
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return b;
}

namespace {
class ChevronW : public QWidget {
 public:
  ChevronW(QWidget* parent, std::function<bool()> open, ColorFn color)
      : QWidget(parent), open_(std::move(open)), color_(std::move(color)) {
    setFixedSize(9, 6);
    SetA11y(this, A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The results are dropped: the calls are here so that the watch tracks what both getters read.
    // Without them a change would not reach update().
    kit::Watch(this, [this] {
      (void)open_();
      (void)color_();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Q(kit::Untracked([&] { return color_(); })), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    float W = width(), H = height();
    bool open = kit::Untracked([&] { return open_(); });
    QPolygonF poly;
    // At 9 by 6, open gives (1,5), (4.5,1), (8,5), pointing up; closed gives (1,1), (4.5,5),
    // (8,1), pointing down. The inset of 1 leaves room for half the 1.3 pen.
    if (open) poly << QPointF(1, H - 1) << QPointF(W / 2, 1) << QPointF(W - 1, H - 1);
    else poly << QPointF(1, 1) << QPointF(W / 2, H - 1) << QPointF(W - 1, 1);
    p.drawPolyline(poly);
  }

 private:
  std::function<bool()> open_;
  ColorFn color_;
};
}  // namespace

QWidget* Chevron(QWidget* parent, std::function<bool()> open, ColorFn color) {
  return new ChevronW(parent, std::move(open), std::move(color));
}

namespace {
class ChevronRightW : public QWidget {
 public:
  ChevronRightW(QWidget* parent, Color c) : QWidget(parent), c_(c) {
    setFixedSize(6, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);  // a mark, not a control
    setObjectName("chevron");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    QPen pen(Q(c_), 1.3);
    pen.setCapStyle(Qt::RoundCap);
    g.setPen(pen);
    QPainterPath path;
    path.moveTo(1, 1);
    // Dividing by 2.0 keeps the tip centred: a height of 9 gives 4.5, where integer division would
    // give 4.
    path.lineTo(width() - 1, height() / 2.0);
    path.lineTo(1, height() - 1);
    g.drawPath(path);
  }

 private:
  Color c_;
};
}  // namespace

QWidget* ChevronRight(QWidget* parent, Color c) { return new ChevronRightW(parent, c); }

// Halves go away from zero: 2.5 gives 3 and -2.5 gives -3.
float RoundHalfAway(float x) { return std::round(x); }

}  // namespace zorel::ui::controls
