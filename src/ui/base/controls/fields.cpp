#include "ui/base/controls/widgets.h"

#include <QAbstractScrollArea>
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

// ---- fields ----

namespace {

// A field's focus ring: a band kRing px wide round the field's frame, on a layer of an ancestor
// that has room for it (so a field set flush in a row still shows its whole ring), above the
// widgets there. It takes no input and is hidden from screen readers; it follows the field's
// place while shown.
class FieldRing final : public QWidget {
 public:
  FieldRing(Field* f, QWidget* host, Color colour, float radius)
      : QWidget(host), f_(f), colour_(colour), radius_(radius) {
    setObjectName("field-focus-ring");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    SetA11y(this, A11y::Hidden);
    for (QWidget* w = f; w && w != host; w = w->parentWidget()) w->installEventFilter(this);
    connect(f, &QObject::destroyed, this, &QObject::deleteLater);
    place();
  }
  void setColour(Color c) {
    if (c == colour_) return;
    colour_ = c;
    update();
  }

  // The nearest ancestor of f whose box holds the ring, stopping at a scrolled view's viewport
  // (a ring there is cut where the view cuts the field) and at the window.
  static QWidget* hostFor(QWidget* f) {
    QWidget* h = f->parentWidget();
    while (h) {
      QRect ring = QRect(f->mapTo(h, QPoint(0, 0)), f->size()).adjusted(-Field::kRing, -Field::kRing, Field::kRing, Field::kRing);
      auto* area = h->parentWidget() ? qobject_cast<QAbstractScrollArea*>(h->parentWidget()) : nullptr;
      if (h->rect().contains(ring) || h->isWindow() || (area && area->viewport() == h) || !h->parentWidget()) return h;
      h = h->parentWidget();
    }
    return nullptr;
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::Move:
      case QEvent::Resize:
      case QEvent::Show:
      case QEvent::Hide:
        place();
        break;
      default:
        break;
    }
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter g(this);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(Qt::NoPen);
    g.setBrush(Q(colour_));
    QPainterPath band;
    band.setFillRule(Qt::OddEvenFill);
    QRectF r = QRectF(rect());
    band.addRoundedRect(r, radius_ + Field::kRing, radius_ + Field::kRing);
    band.addRoundedRect(r.adjusted(Field::kRing, Field::kRing, -Field::kRing, -Field::kRing), radius_, radius_);
    g.drawPath(band);
  }

 private:
  void place() {
    if (!f_ || !parentWidget()) return;
    bool shown = f_->isVisible();
    if (shown) {
      setGeometry(QRect(f_->mapTo(parentWidget(), QPoint(0, 0)), f_->size())
                      .adjusted(-Field::kRing, -Field::kRing, Field::kRing, Field::kRing));
      raise();
    }
    setVisible(shown);
  }

  QPointer<Field> f_;
  Color colour_;
  float radius_;
};

}  // namespace

Field::Field(QWidget* parent, const Pal& p, float height) : QLineEdit(parent), pal_(p) {
  // The frame is the whole widget: a fixed width or height set on a field is its frame's.
  setFixedHeight(static_cast<int>(height));
  // The line edit keeps 2 px a side inside its margins, so the text stands W - 2 in from the
  // frame's edge (10 in a 32-px field, 14 in a 38, 8 in a 28).
  int w = static_cast<int>(CtlPad(height)) - 4;
  setTextMargins(w, 0, w, 0);
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFont(MakeFont(p, {12.5, 400}));
  QPalette qp = palette();
  qp.setColor(QPalette::Base, Qt::transparent);
  qp.setColor(QPalette::Text, Q(p.ink));
  qp.setColor(QPalette::PlaceholderText, Q(p.mute));
  setPalette(qp);
}

Color Field::borderNow() const {
  if (error_) return pal_.signal;
  if (title_) return hasFocus() ? pal_.hair : theme::kClear;
  return hasFocus() ? pal_.accentLine : hover_ ? pal_.mute : pal_.hair;
}

void Field::setError(std::function<bool()> on) {
  kit::Watch(this, [this, on = std::move(on)] {
    bool now = on();
    if (now == error_) return;
    error_ = now;
    if (ring_) static_cast<FieldRing*>(ring_.data())->setColour(theme::Alpha(error_ ? pal_.signal : pal_.accentLine, 0.16));
    update();
  });
}

void Field::setTitleLook() {
  title_ = true;
  showRing(false);
  // The line edit keeps 2 px a side inside its margins.
  setTextMargins(2, 0, 2, 0);
  update();
}

void Field::showRing(bool on) {
  on = on && !title_ && !bare && isVisible();
  if (!on) {
    delete ring_.data();
    return;
  }
  QWidget* host = FieldRing::hostFor(this);
  if (!host) return;
  if (ring_ && ring_->parentWidget() == host) return;
  delete ring_.data();
  ring_ = new FieldRing(this, host, theme::Alpha(error_ ? pal_.signal : pal_.accentLine, 0.16), pal_.r(7));
}

bool Field::event(QEvent* e) {
  bool r = QLineEdit::event(e);
  switch (e->type()) {
    case QEvent::FocusIn:
    case QEvent::Show:
    case QEvent::ParentChange:
      showRing(hasFocus());
      break;
    case QEvent::FocusOut:
    case QEvent::Hide:
      showRing(false);
      break;
    default:
      break;
  }
  return r;
}

void Field::paintEvent(QPaintEvent* e) {
  if (title_) {
    QPainter p(this);
    Look l;
    l.radius = pal_.r(6);
    l.fill = Fixed(theme::kClear);
    l.border = Fixed(borderNow());
    PaintLook(p, QRectF(rect()), l);
  } else if (!bare) {
    QPainter p(this);
    Look l;
    l.radius = pal_.r(7);
    l.fill = Fixed(pal_.card);
    l.border = Fixed(borderNow());
    PaintLook(p, QRectF(rect()), l);
  }
  QLineEdit::paintEvent(e);
}

void Field::enterEvent(QEnterEvent* e) {
  hover_ = true;
  update();
  QLineEdit::enterEvent(e);
}
void Field::leaveEvent(QEvent* e) {
  hover_ = false;
  update();
  QLineEdit::leaveEvent(e);
}

Area::Area(QWidget* parent, const Pal& p, kit::Signal<std::string>* text, int minLines, int maxLines)
    : QPlainTextEdit(parent), text_(text) {
  setFrameShape(QFrame::NoFrame);
  setFont(MakeFont(p, {14, 400}));
  QPalette qp = palette();
  qp.setColor(QPalette::Base, Qt::transparent);
  qp.setColor(QPalette::Text, Q(p.ink));
  qp.setColor(QPalette::PlaceholderText, Q(p.mute));
  setPalette(qp);
  QFontMetrics fm(font());
  setMinimumHeight(fm.lineSpacing() * minLines + 8);
  setMaximumHeight(fm.lineSpacing() * maxLines + 8);
  setPlainText(QS(text->Peek()));
  connect(this, &QPlainTextEdit::textChanged, this, [this] { text_->Set(toPlainText().toStdString()); });
  kit::Watch(this, [this] {
    const std::string& s = text_->Get();
    if (toPlainText().toStdString() != s) setPlainText(QS(s));
  });
}

void Area::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    if (onSubmit) onSubmit(toPlainText().toStdString());
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}


}  // namespace zorel::ui::controls
