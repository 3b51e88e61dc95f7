// The page chrome every phone page is drawn from: the large title and the hairline under it,
// section captions, the tappable row, the divider between rows and the chevron.
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <array>

#include "ui/base/controls/reach.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"
#include "ui/phone/kit/label.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

using namespace controls;

namespace {

class ChevronMark : public QWidget {
 public:
  ChevronMark(QWidget* parent, bool back, ColorFn color) : QWidget(parent), back_(back), color_(std::move(color)) {
    setFixedSize(20, 20);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
    setObjectName("phone-chevron");
    setProperty("back", back);
  }
  // The three points of the polyline: first, tip, last.
  std::array<QPointF, 3> points() const {
    QPointF c = QRectF(rect()).center();
    double s = back_ ? -1 : 1;
    return {QPointF(c.x() - s * 3.5, c.y() - 6), QPointF(c.x() + s * 2.5, c.y()), QPointF(c.x() - s * 3.5, c.y() + 6)};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(Q(color_ ? color_() : theme::kBlack), 2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    auto pts = points();
    p.drawPolyline(pts.data(), 3);
  }

 private:
  bool back_;
  ColorFn color_;
};

// A line of hair2 from x = 16 to the right edge.
class RuleLine : public QWidget {
 public:
  RuleLine(QWidget* parent, theme::Color c) : QWidget(parent), c_(c) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    SetA11y(this, A11y::Hidden);
    setObjectName("phone-rule");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(16, 0, std::max(0, width() - 16), height()), Q(c_));
  }

 private:
  theme::Color c_;
};

// Centres every child of a row across it: an item without a vertical alignment of its own
// gets one, so that a wrapped text keeps the height its lines need instead of filling the row.
class CentreItems : public QObject {
 public:
  explicit CentreItems(QObject* parent) : QObject(parent) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::LayoutRequest || e->type() == QEvent::ChildAdded) {
      if (auto* w = qobject_cast<QWidget*>(o); w && w->layout()) centre(w->layout());
    }
    return false;
  }
  static void centre(QLayout* l) {
    bool changed = false;
    for (int i = 0; i < l->count(); ++i) {
      QLayoutItem* it = l->itemAt(i);
      if (!it || it->spacerItem()) continue;
      if (it->alignment() & Qt::AlignVertical_Mask) continue;
      it->setAlignment(it->alignment() | Qt::AlignVCenter);
      changed = true;
    }
    if (changed) l->invalidate();
  }
};

// The hairline under a title. The layout gives it no height; it then stands 1 px above the
// place it got, over the last pixel of the title row, so the page below starts where the
// title row ends.
class TitleEdge : public Box {
 public:
  explicit TitleEdge(QWidget* parent) : Box(parent) { resize(width(), 1); }
  QSize sizeHint() const override { return {0, 0}; }
  QSize minimumSizeHint() const override { return {0, 0}; }

 protected:
  bool event(QEvent* e) override {
    bool placed = e->type() == QEvent::Move || e->type() == QEvent::Resize;
    if (placed && height() == 0 && parentWidget()) {
      setGeometry(x(), y() - 1, width(), 1);
      raise();
    }
    return Box::event(e);
  }
};

}  // namespace

void phoneOverhang(QBoxLayout* row, QWidget* w, QMargins out, int stretch, Qt::Alignment align) {
  controls::AddReaching(row, w, out, stretch, align);
}

void ReportScroll(QAbstractScrollArea* area, std::shared_ptr<PhoneScroll> s) {
  if (!area || !s) return;
  QScrollBar* bar = area->verticalScrollBar();
  s->y.Set(static_cast<float>(bar->value()));
  QObject::connect(bar, &QScrollBar::valueChanged, area, [s](int v) { s->y.Set(static_cast<float>(v)); });
}

QWidget* phoneChevron(QWidget* parent, bool back, ColorFn color) {
  auto* w = new ChevronMark(parent, back, color);
  kit::Watch(w, [w, color] {
    if (color) (void)color();
    w->update();
  });
  return w;
}

controls::Text* phoneTitle(QWidget* parent, const Pal& p, TextFn text) {
  auto* t = phonekit::MakePad(parent, p, std::move(text), {30, 700, false, 0, true}, Fixed(p.ink), false);
  t->setLineHeight(1.2);
  t->setPad(QMargins(16, 12, 16, 8));
  // The skin's display treatment: a glow without offset, blurred 12 px, on glowing skins.
  if (p.glow.a > 0) t->setGlow(Q(p.glow), 12);
  t->setObjectName("phone-title");
  kit::SetRole(t, QAccessible::Heading);
  return t;
}

QWidget* phoneTitleEdge(QWidget* parent, const Pal& p, std::shared_ptr<PhoneScroll> s) {
  auto* line = new TitleEdge(parent);
  line->setObjectName("phone-title-edge");
  line->setMaximumHeight(1);
  line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  line->setAttribute(Qt::WA_TransparentForMouseEvents);
  SetA11y(line, A11y::Hidden);
  theme::Color hair2 = p.hair2;
  line->look.fill = [s, hair2] { return s && s->y.Get() > 0 ? hair2 : theme::kClear; };
  line->follow();
  return line;
}

void phoneTextPad(controls::Text* t, QMargins m) {
  if (auto* pad = dynamic_cast<phonekit::PadText*>(t)) pad->setPad(m);
}

controls::Text* phoneSec(QWidget* parent, const Pal& p, const std::string& text) {
  auto* t = phonekit::MakePad(parent, p, [text] { return text; }, {13, 500}, Fixed(p.mute), true);
  t->setPad(QMargins(16, 20, 16, 4));
  t->setObjectName("phone-sec");
  return t;
}

controls::Button* phoneRow(QWidget* parent, const Pal& p) {
  auto* b = new Button(parent);
  b->row(12, QMargins(16, 8, 16, 8));
  b->installEventFilter(new CentreItems(b));
  b->setMinimumHeight(52);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  b->hasPress = true;
  b->press.fill = Fixed(p.hair2);
  Pal pc = p;
  b->ring = [pc] { return pc.accLine(); };
  b->follow();
  return b;
}

QWidget* phoneRule(QWidget* parent, const Pal& p) { return new RuleLine(parent, p.hair2); }

std::string phoneTrim(const std::string& s) { return s.substr(0, s.find('\n')); }

}  // namespace zorel::ui
