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
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::controls {

// ---- fields ----

Field::Field(QWidget* parent, const Pal& p, float height) : QLineEdit(parent), pal_(p) {
  setFixedHeight(static_cast<int>(height));
  int w = static_cast<int>(CtlPad(height)) - 2;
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
    update();
  });
}

void Field::setTitleLook() {
  title_ = true;
  // The line edit keeps 2 px a side inside its margins.
  setTextMargins(2, 0, 2, 0);
  update();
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
    QRectF frame = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (hasFocus()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Q(theme::Alpha(error_ ? pal_.signal : pal_.accentLine, 0.16)));
      p.drawRoundedRect(QRectF(rect()), l.radius + 3, l.radius + 3);
    }
    PaintLook(p, frame, l);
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
