/*
 * Small painted pieces for the providers pages: a copy glyph, a strip of node counts, a usage bar,
 * a growing text field and a pill's face. The glyph, strip and bar each read their source inside a
 * kit::Watch, which requests a repaint; the strip and bar also store the value in now_, so
 * painting works from that copy. The text field instead follows its editor's text and the
 * application's focus.
 */
#include "ui/phone/providers/widgets.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui {

using namespace controls;

CopyIcon::CopyIcon(QWidget* parent, int size, ColorFn color) : QWidget(parent), color_(std::move(color)) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The colour is dropped here: the call is made so that the watch depends on it, while paintEvent
  // reads it again untracked.
  kit::Watch(this, [this] {
    (void)color_();
    update();
  });
}

void CopyIcon::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  // The shapes below are laid out on a 24-unit grid, so at size 12 the scale is 0.5 and the 1.8
  // pen comes out 0.9 wide.
  double s = width() / 24.0;
  g.scale(s, s);
  g.setPen(QPen(Q(kit::Untracked(color_)), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  g.setBrush(Qt::NoBrush);
  g.drawRoundedRect(QRectF(8.5, 8.5, 12, 12), 2, 2);
  // The back sheet is an open outline that begins and ends on the front sheet's edges. With no
  // brush the front one would not cover it, so the hidden corner must be left out.
  QPainterPath back;
  back.moveTo(15.5, 8.5);
  back.lineTo(15.5, 5.5);
  back.arcTo(QRectF(11.5, 3.5, 4, 4), 0, 90);
  back.lineTo(5.5, 3.5);
  back.arcTo(QRectF(3.5, 3.5, 4, 4), 90, 90);
  back.lineTo(3.5, 13.5);
  back.arcTo(QRectF(3.5, 11.5, 4, 4), 180, 90);
  back.lineTo(8.5, 15.5);
  g.drawPath(back);
}

ProvStrip::ProvStrip(QWidget* parent, const Pal& p, std::function<std::pair<providers::Count, bool>()> counts)
    : QWidget(parent), pal_(p), counts_(std::move(counts)) {
  setFixedHeight(3);
  setMinimumWidth(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  kit::Watch(this, [this] {
    now_ = counts_();
    update();
  });
}

void ProvStrip::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  QPainterPath clip;
  float r = pal_.r(2);
  clip.addRoundedRect(QRectF(rect()), r, r);
  g.setClipPath(clip);
  g.fillRect(rect(), Q(pal_.hair2));
  // Without the flag only the bare track is drawn.
  if (!now_.second) return;
  const providers::Count& c = now_.first;
  int parts[] = {c.good, c.slow, c.bad, c.untested};
  theme::Color colors[] = {pal_.good, pal_.warn, pal_.signal, pal_.hair};
  int total = c.counted();
  if (total <= 0) return;
  int shown = 0;
  for (int v : parts) shown += v > 0;
  // One pixel of gap goes between neighbouring segments, and empty counts take neither width nor
  // gap. With width 100, parts 3, 0, 1, 0 and a total of 4, room is 99: the first segment is 74.25
  // wide and the next runs from 75.25 to 100.
  double room = width() - (shown - 1);
  double x = 0;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] <= 0) continue;
    double w = room * parts[i] / total;
    g.fillRect(QRectF(x, 0, w, height()), Q(colors[i]));
    x += w + 1;
  }
}

UsageBar::UsageBar(QWidget* parent, const Pal& p, std::function<std::optional<float>()> left)
    : QWidget(parent), pal_(p), left_(std::move(left)) {
  setFixedHeight(4);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  kit::Watch(this, [this] {
    now_ = left_();
    // No value hides the bar altogether, whereas zero leaves the empty track showing.
    setVisible(now_.has_value());
    update();
  });
}

// The warning colour starts strictly below a tenth: 0.09 gets it, 0.1 does not.
theme::Color UsageBar::fill() const { return now_ && *now_ < 0.1f ? pal_.warn : pal_.ink2; }

void UsageBar::paintEvent(QPaintEvent*) {
  if (!now_) return;
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  g.setPen(Qt::NoPen);
  float r = pal_.r(2);
  g.setBrush(Q(pal_.paper2));
  g.drawRoundedRect(QRectF(rect()), r, r);
  double w = width() * static_cast<double>(*now_);
  if (w <= 0) return;
  g.setBrush(Q(fill()));
  g.drawRoundedRect(QRectF(0, 0, w, height()), r, r);
}

DockField::DockField(QWidget* parent, const Pal& p, kit::Signal<std::string>* text) : QWidget(parent), pal_(p) {
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  setMinimumWidth(0);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(12, 11, 12, 11);
  area = new Area(this, p, text, 1, 4);
  area->setFrameShape(QFrame::NoFrame);
  area->setFont(MakeFont(p, {15, 400}));
  area->document()->setDocumentMargin(0);
  area->document()->setDocumentMargin(0);
  area->viewport()->setAutoFillBackground(false);
  area->setAutoFillBackground(false);
  l->addWidget(area);
  QObject::connect(area, &QPlainTextEdit::textChanged, this, [this] { fit(); });
  // Focus is followed application-wide because the editor, not this frame, receives it. A null
  // widget, as when the application loses focus, clears the highlight.
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    focused_ = now && (now == area || area->isAncestorOf(now));
    update();
  });
  fit();
}

void DockField::fit() {
  QFontMetrics fm(area->font());
  // Grows with the text up to four lines. The 22 is the layout's top and bottom margins of 11: at
  // a line spacing of 18, one line needs 40 and is raised to 44, three give 76.
  int lines = std::clamp(static_cast<int>(area->document()->lineCount()), 1, 4);
  setFixedHeight(std::max(44, fm.lineSpacing() * lines + 22));
}

void DockField::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing);
  float r = pal_.r(12);
  g.setPen(QPen(Q(focused_ ? pal_.ink : pal_.hair), 1));
  g.setBrush(Q(pal_.card));
  // The half-pixel inset centres the 1-px pen on whole pixels and keeps the border inside the
  // widget.
  g.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

}  // namespace zorel::ui

namespace zorel::ui {

// Replaces one placeholder only, and looks for %s before %d wherever they stand: "%d of %s" with
// "5" becomes "%d of 5". Text without either comes back unchanged.
std::string provFill(std::string f, const std::string& v) {
  for (const char* d : {"%s", "%d"})
    if (size_t at = f.find(d); at != std::string::npos) return f.replace(at, 2, v);
  return f;
}

void ProvPillTarget::paintEvent(QPaintEvent*) {
  QPainter g(this);
  // The face is painted at 36 within the full target, and the focus ring takes the same rectangle
  // so that it hugs the face.
  controls::PaintTouchFace(g, rect(), 36, drawnLook());
  paintFocusRing(g, controls::TouchFaceRect(rect(), 36));
}

}  // namespace zorel::ui
