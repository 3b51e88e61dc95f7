#include "ui/phone/kit/label.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::phonekit {

PadText::PadText(QWidget* parent, const theme::Pal& p, controls::FontSpec f, controls::ColorFn color)
    : controls::Text(parent, p, f, std::move(color)) {}

void PadText::setPad(QMargins m) {
  pad_ = m;
  updateGeometry();
  update();
}

void PadText::setLineHeight(double factor) {
  lh_ = factor;
  updateGeometry();
  update();
}

void PadText::setLines(int n) {
  lines_ = n < 0 ? 0 : n;
  QSizePolicy sp(QSizePolicy::Preferred, lines_ == 1 ? QSizePolicy::Fixed : QSizePolicy::Preferred);
  sp.setHeightForWidth(lines_ != 1);
  setSizePolicy(sp);
  updateGeometry();
  update();
}

void PadText::setGlow(QColor c, int blur) {
  // This text draws its glow itself, round its padding: not the display type's effect as well.
  setGraphicsEffect(nullptr);
  glow_ = c;
  blur_ = std::max(0, blur);
  glowKey_.clear();
  update();
}

double PadText::lineBox() const {
  if (lh_ > 0) return controls::FontPx(font()) * lh_;
  return QFontMetricsF(font()).lineSpacing();
}

QStringList PadText::linesAt(int w) const {
  // The shared text's lines: a lead flag emoji is the round flag before the first line, the
  // lines take the width it leaves.
  int room = std::max(1, w - leadW());
  QStringList out;
  if (lines_ == 1) out << QFontMetricsF(font()).elidedText(body(), Qt::ElideRight, room);
  else out = layoutAt(room, lines_, nullptr);
  if (out.isEmpty()) out << QString();
  return out;
}

QSize PadText::sizeHint() const {
  QFontMetricsF fm(font());
  int w = static_cast<int>(std::ceil(fm.horizontalAdvance(body()))) + leadW() + 1 + pad_.left() + pad_.right();
  int h = static_cast<int>(std::ceil(lineBox())) + pad_.top() + pad_.bottom();
  return {w, h};
}

QSize PadText::minimumSizeHint() const {
  return {pad_.left() + pad_.right(), static_cast<int>(std::ceil(lineBox())) + pad_.top() + pad_.bottom()};
}

int PadText::heightForWidth(int w) const {
  int inner = w - pad_.left() - pad_.right();
  auto n = linesAt(inner).size();
  return static_cast<int>(std::ceil(std::max<qsizetype>(1, n) * lineBox())) + pad_.top() + pad_.bottom();
}

void PadText::paintLines(QPainter& p, const QRectF& inner, QColor c) const {
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(c);
  p.setFont(font());
  double lh = lineBox();
  double y = inner.top();
  double lead = leadW();
  if (lead > 0) paintLead(p, inner.left(), y + lh / 2, leadFlag());
  for (const QString& l : linesAt(static_cast<int>(inner.width()))) {
    p.drawText(QRectF(inner.left() + lead, y, std::max(0.0, inner.width() - lead), lh),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, lines_ == 1 ? l : l.trimmed());
    y += lh;
  }
}

void PadText::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QRectF inner = QRectF(rect()).adjusted(pad_.left(), pad_.top(), -pad_.right(), -pad_.bottom());
  if (glow_.alpha() > 0 && blur_ > 0 && width() > 0 && height() > 0) {
    QString key = text() + QChar(0) + QString::number(width()) + "x" + QString::number(height());
    if (key != glowKey_) {
      glowKey_ = key;
      glowImg_ = QImage(size(), QImage::Format_ARGB32);
      glowImg_.fill(Qt::transparent);
      {
        QPainter g(&glowImg_);
        paintLines(g, inner, Qt::black);
      }
      // The blur is the shadow's blur radius; a box of a third of it, three times.
      kit::BlurAlpha(glowImg_, std::max(1, blur_ / 3));
    }
    QImage tinted = glowImg_;
    {
      QPainter t(&tinted);
      t.setCompositionMode(QPainter::CompositionMode_SourceIn);
      t.fillRect(tinted.rect(), glow_);
    }
    p.drawImage(0, 0, tinted);
  }
  paintLines(p, inner, controls::Q(color()));
}

PadText* MakePad(QWidget* parent, const theme::Pal& p, controls::TextFn text, controls::FontSpec f,
                 controls::ColorFn color, bool word) {
  if (word && p.caps) f.spacing = 0.6;
  auto* t = new PadText(parent, p, f, color);
  // A word is printed in the skin's label face when the skin names one, as Word prints it.
  if (word && !p.label.empty()) {
    QFont font = t->font();
    font.setFamilies(controls::FaceFamilies(p.label));
    t->setFont(font);
  }
  theme::Pal pc = p;
  kit::Watch(t, [t, text = std::move(text), pc, word] {
    std::string s = text();
    if (!word) {
      t->setText(s);
      return;
    }
    t->setText(pc.cap(s));
    // On a capitals skin the screen reader's name is the text as given, every time it changes:
    // a later text the skin leaves alone ("东京" after "Tokyo") replaces the earlier name too.
    if (pc.caps) t->setAccessible(s);
  });
  kit::Watch(t, [t, color] {
    (void)color();
    t->update();
  });
  return t;
}

}  // namespace zorel::ui::phonekit
