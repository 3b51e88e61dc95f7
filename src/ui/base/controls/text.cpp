#include "ui/base/controls/widgets.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/outer_ring.h"
#include "ui/base/controls/flag_text.h"

#include <QAccessible>
#include <QActionGroup>
#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QScreen>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QToolTip>
#include <QKeyEvent>
#include <QMenu>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QTimer>
#include <QVariantAnimation>
#include <cmath>
#include <memory>
#include <optional>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/dress.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/base/skin/look.h"

namespace zorel::ui::controls {


QColor Q(Color c) { return QColor(c.r, c.g, c.b, c.a); }
QString QS(const std::string& s) { return QString::fromStdString(s); }

namespace {

// The families the window has for a face preset (the presets name faces of other systems).
QStringList PresetFamilies(std::string_view preset) {
  if (preset == "mono") return {"IBM Plex Mono", "DejaVu Sans Mono", "Noto Sans Mono"};
  if (preset == "plex") return {"IBM Plex Mono", "Calden Sans", "DejaVu Sans Mono"};
  if (preset == "serif" || preset == "didot") return {"Noto Serif", "DejaVu Serif", "Noto Serif CJK SC"};
  if (preset == "jost" || preset == "futura") return {"Jost", "Noto Sans", "DejaVu Sans"};
  return {"Noto Sans", "DejaVu Sans"};
}

bool FacePreset(std::string_view name) {
  for (std::string_view p : {"sans", "mono", "plex", "serif", "didot", "jost", "futura", "din", "rounded"})
    if (name == p) return true;
  return false;
}

// The preset whose fallbacks follow a generic family name, or empty for a named family.
std::string_view GenericPreset(const QString& family) {
  QString f = family.toLower();
  if (f == "sans-serif" || f == "system-ui" || f == "ui-sans-serif" || f == "-apple-system") return "sans";
  if (f == "serif" || f == "ui-serif") return "serif";
  if (f == "monospace" || f == "ui-monospace") return "mono";
  if (f == "cursive" || f == "fantasy" || f == "ui-rounded" || f == "emoji" || f == "math") return "sans";
  return {};
}

}  // namespace

QStringList FaceFamilies(const std::string& face) {
  QStringList cjk = {"Noto Sans CJK SC", "Noto Sans CJK JP", "Noto Sans CJK TC"};
  QStringList out;
  if (face.empty() || FacePreset(face)) {
    out = PresetFamilies(face);
  } else {
    // A pack's own family list ("Inter, 'Helvetica Neue', sans-serif"): its families in its
    // order, then the window's fallbacks of the generic family it names (sans when none).
    std::string_view generic = "sans";
    for (const QString& part : QString::fromStdString(face).split(',')) {
      QString family = part.trimmed();
      if (family.size() >= 2 && (family.front() == '"' || family.front() == '\'') && family.back() == family.front())
        family = family.mid(1, family.size() - 2).trimmed();
      if (family.isEmpty()) continue;
      if (std::string_view g = GenericPreset(family); !g.empty()) {
        generic = g;
        continue;
      }
      if (!out.contains(family)) out << family;
    }
    for (const QString& f : PresetFamilies(generic))
      if (!out.contains(f)) out << f;
  }
  out << cjk << "Noto Sans Arabic" << "Noto Sans Hebrew";
  return out;
}

namespace {
double LogicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  double dpi = screen ? screen->logicalDotsPerInchY() : 0;
  return dpi > 0 ? dpi : 96.0;
}
}  // namespace

void SetFontPx(QFont& font, double px) {
  px = std::max(1.0, px);
  double whole = std::round(px);
  // Within a hundredth of a pixel is whole: 12.5 * 1.25 and the like stay fractional.
  if (std::abs(px - whole) < 0.01) font.setPixelSize(static_cast<int>(whole));
  else font.setPointSizeF(px * 72.0 / LogicalDpi());
}

double FontPx(const QFont& font) {
  if (font.pixelSize() > 0) return font.pixelSize();
  return font.pointSizeF() * LogicalDpi() / 72.0;
}

QFont MakeFont(const Pal& p, const FontSpec& f) {
  QFont font;
  std::string face = f.display && !p.display.empty() ? p.display : p.font;
  font.setFamilies(FaceFamilies(face.empty() ? "sans" : face));
  SetFontPx(font, f.size * (p.largeText ? 1.25 : 1.0));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight, 100, 900)));
  if (f.spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, f.spacing);
  font.setUnderline(f.underline);
  // Digits that line up: the faces the window uses draw tabular figures by default.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

QSize FitBox::sizeHint() const {
  QSize s = Box::sizeHint();
  int w = minimumWidth() == maximumWidth() ? minimumWidth() : s.width();
  if (layout() && layout()->hasHeightForWidth()) s.setHeight(layout()->totalHeightForWidth(w));
  s.setWidth(w);
  return s;
}

// ---- Text ----

Text::Text(QWidget* parent, const Pal& p, FontSpec f, ColorFn color) : QWidget(parent), color_(std::move(color)) {
  InstallAccessibility();
  setFont(MakeFont(p, f));
  // A text is part of what it sits on: the pointer passes through it to the row or button
  // below, until the text has a tip of its own (followTips).
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  lineHeight_ = f.lineHeight;
  // Display type glows on skins with a glow, whatever its colour (DispIn narrows that for a
  // text drawn in a colour of its own).
  if (f.display && p.glow.a != 0) {
    auto* glow = new QGraphicsDropShadowEffect(this);
    glow->setOffset(0, 0);
    glow->setBlurRadius(12);
    glow->setColor(Q(p.glow));
    setGraphicsEffect(glow);
  }
}

void DispIn(Text* text, const theme::Pal& p) {
  if (!text) return;
  // A text that draws its own glow (the phone kit's padded text) has taken the effect away.
  QPointer<QGraphicsDropShadowEffect> glow = qobject_cast<QGraphicsDropShadowEffect*>(text->graphicsEffect());
  if (!glow) return;
  theme::Pal shown = p;
  kit::Watch(text, [text, glow, shown] {
    if (glow) glow->setEnabled(skin::DisplayGlows(shown, text->color()));
  });
}

std::string LeadFlag(const QString& text, QString* rest) {
  // U+1F1E6..U+1F1FF are the surrogates D83C DDE6..DDFF.
  auto indicator = [&](qsizetype i) {
    return text.size() >= i + 2 && text[i].unicode() == 0xD83C && text[i + 1].unicode() >= 0xDDE6 &&
           text[i + 1].unicode() <= 0xDDFF;
  };
  if (!indicator(0) || !indicator(2)) {
    if (rest) *rest = text;
    return {};
  }
  std::string code;
  code += static_cast<char>('A' + (text[1].unicode() - 0xDDE6));
  code += static_cast<char>('A' + (text[3].unicode() - 0xDDE6));
  if (rest) {
    qsizetype from = 4;
    while (from < text.size() && text[from].isSpace()) ++from;
    *rest = text.mid(from);
  }
  return code;
}

void DrawFlagText(QPainter& p, const QRectF& r, int align, const QString& text) {
  QString body;
  std::string code = LeadFlag(text, &body);
  QFontMetricsF fm(p.font());
  double d = code.empty() ? 0 : std::round(fm.height() * 0.8);
  double lead = code.empty() ? 0 : d + std::round(fm.height() * 0.3);
  double room = std::max(0.0, r.width() - lead);
  QString shown = fm.elidedText(code.empty() ? text : body, Qt::ElideRight, room);
  if (code.empty()) {
    p.drawText(r, align | Qt::TextSingleLine, shown);
    return;
  }
  double w = lead + fm.horizontalAdvance(shown);
  double x = r.left();
  if (align & Qt::AlignHCenter) x = r.left() + (r.width() - w) / 2;
  else if (align & Qt::AlignRight) x = r.right() - w;
  double midY = (align & Qt::AlignTop) ? r.top() + fm.height() / 2 : (align & Qt::AlignBottom) ? r.bottom() - fm.height() / 2 : r.center().y();
  QRectF box(x, std::round(midY - d / 2), d, d);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (!PaintFlag(p, box, code)) {
    QColor c = p.pen().color();
    c.setAlphaF(c.alphaF() * 0.5);
    p.setPen(QPen(c, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  p.restore();
  int vert = align & Qt::AlignVertical_Mask;
  p.drawText(QRectF(x + lead, r.top(), std::max(0.0, r.right() - x - lead), r.height()), vert | Qt::AlignLeft | Qt::TextSingleLine, shown);
}

void Text::setText(const std::string& s) {
  QString q = QS(s);
  if (q == text_) return;
  // Only a change that someone sees morphs: not the first text, nor one set while hidden.
  bool morph = morph_ && !text_.isEmpty() && isVisible() && !kit::Still();
  QString was = text_;
  // A wrapped text morphs from its lines as they were drawn.
  QStringList wasLines = morph && maxLines_ > 0 ? linesAt(contentsRect().width()) : QStringList();
  Color wasColor = morph ? color() : Color{};
  text_ = q;
  flag_ = LeadFlag(text_, &body_);
  forget();
  setProperty("shownText", q);
  if (accessibleName().isEmpty() || property("ownAccessible").toBool() == false) setAccessibleName(q);
  if (!steady_) updateGeometry();
  update();
  if (morph) {
    startMorph(was, wasColor);
    morphLines_ = wasLines;
  }
}

void Text::morphFrom(const std::string& was) {
  QString q = QS(was);
  if (q.isEmpty() || q == text_ || maxLines_ != 0 || kit::Still()) return;
  startMorph(q, color());
}

void Text::startMorph(const QString& was, Color wasColor) {
  // A morph under way gives way to the new one; its leaving text goes at once.
  delete morphAnim_.data();
  morphWas_ = was;
  morphFlag_ = LeadFlag(was, &morphBody_);
  morphColor_ = wasColor;
  morphT_ = 0;
  QPointer<Text> self = this;
  QVariantAnimation* a = kit::Animate(this, 0, 1, kit::kSmoothMs, kit::Smooth(), [self](double t) {
    if (!self) return;
    self->morphT_ = t;
    if (t >= 1) {
      self->morphLines_.clear();
      self->morphWas_.clear();
      self->morphBody_.clear();
      self->morphFlag_.clear();
    }
    self->update();
  });
  if (a) a->setObjectName("text-morph");
  morphAnim_ = a;
}

void Text::setBalanced(bool on) {
  if (on == balanced_) return;
  balanced_ = on;
  forget();
  updateGeometry();
  update();
}

void Text::setAccessible(const std::string& s) {
  setProperty("ownAccessible", true);
  setAccessibleName(QS(s));
}

void Text::setColor(ColorFn c) {
  color_ = std::move(c);
  update();
}

void Text::setWrap(int maxLines) {
  maxLines_ = maxLines;
  forget();
  setSizePolicy(QSizePolicy::Preferred, maxLines > 0 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
  if (maxLines > 0) {
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  updateGeometry();
}

void Text::forget() {
  for (Measured& m : measured_) m.w = -1;
  advance_ = -1;
  elidedW_ = -1;
}

// Qt asks for a tooltip only at the widget a pointer move reached, and a widget transparent for
// the mouse is never reached: a text with a tip has to take the pointer to show it. It takes it
// with tracking on and leaves every press, release, move and wheel unanswered (QWidget's own
// handlers ignore them), so they go on to the row or button under it, which stays hovered.
void Text::followTips() {
  bool tip = answersTips_ || !toolTip().isEmpty();
  if (testAttribute(Qt::WA_TransparentForMouseEvents) == tip) setAttribute(Qt::WA_TransparentForMouseEvents, !tip);
  if (hasMouseTracking() != tip) setMouseTracking(tip);
}

void Text::answerTips() {
  answersTips_ = true;
  followTips();
}

bool Text::event(QEvent* e) {
  if (e->type() == QEvent::ToolTipChange) followTips();
  return QWidget::event(e);
}

void Text::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) forget();
  QWidget::changeEvent(e);
}

namespace {
int LeadWidth(const QFont& font, bool flag) {
  if (!flag) return 0;
  QFontMetricsF fm(font);
  return static_cast<int>(std::lround(fm.height() * 0.8) + std::lround(fm.height() * 0.3));
}
}  // namespace

int Text::leadW() const { return LeadWidth(font(), !flag_.empty()); }

void Text::paintLead(QPainter& p, double x, double midY, const std::string& code) const {
  QFontMetricsF fm(font());
  double d = std::round(fm.height() * 0.8);
  QRectF box(x, std::round(midY - d / 2), d, d);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (!PaintFlag(p, box, code)) {
    // A country without a bundled flag: a plain ring in the text's colour keeps the place.
    QColor c = Q(color());
    c.setAlphaF(c.alphaF() * 0.5);
    p.setPen(QPen(c, 1));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
  }
  p.restore();
}

void Text::setLineHeight(double factor) {
  if (factor == lineHeight_) return;
  lineHeight_ = factor;
  updateGeometry();
  update();
}

double Text::lineStep() const {
  QFontMetricsF fm(font());
  if (lineHeight_ <= 0) return maxLines_ > 0 ? fm.lineSpacing() : fm.height();
  double px = FontPx(font());
  return std::max(fm.height(), std::round(px * lineHeight_));
}

// Margins set on a text are its padding: the box grows by them and the text keeps inside.
QSize Text::sizeHint() const {
  QFontMetricsF fm(font());
  if (advance_ < 0) advance_ = fm.horizontalAdvance(body_);
  QMargins m = contentsMargins();
  return QSize(static_cast<int>(std::ceil(advance_)) + leadW() + 1 + m.left() + m.right(),
               static_cast<int>(std::ceil(lineStep())) + m.top() + m.bottom());
}

QSize Text::minimumSizeHint() const {
  QMargins m = contentsMargins();
  return QSize(m.left() + m.right(), static_cast<int>(std::ceil(lineStep())) + m.top() + m.bottom());
}

QStringList Text::layoutAt(int w, int maxLines, bool* cut) const {
  QStringList lines;
  if (cut) *cut = false;
  QFontMetricsF fm(font());
  QTextLayout layout(body_, font());
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  int n = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(w);
    if (++n == maxLines) {
      QString rest = body_.mid(line.textStart());
      QString shown = fm.elidedText(rest, Qt::ElideRight, w);
      if (cut) *cut = shown != rest;
      lines << shown;
      break;
    }
    lines << body_.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  return lines;
}

const QStringList& Text::linesAt(int w) const {
  for (const Measured& m : measured_)
    if (m.w == w) return m.lines;
  Measured& m = measured_[measuredNext_];
  measuredNext_ = (measuredNext_ + 1) % 4;
  m.w = w;
  w = std::max(1, w - leadW());
  bool cut = false;
  m.lines = layoutAt(w, maxLines_, &cut);
  // Balanced: the narrowest width that keeps as many lines, so they come out of about one length
  // rather than a long line over a short one.
  if (balanced_ && m.lines.size() >= 2 && !cut) {
    const qsizetype n = m.lines.size();
    int lo = w / 2, hi = w;
    while (hi - lo > 1) {
      int mid = (lo + hi) / 2;
      bool c = false;
      if (layoutAt(mid, maxLines_, &c).size() == n && !c) hi = mid;
      else lo = mid;
    }
    m.lines = layoutAt(hi, maxLines_, nullptr);
  }
  return m.lines;
}

int Text::heightForWidth(int w) const {
  QMargins m = contentsMargins();
  // The lines as paintEvent breaks them (a fallback face's taller glyphs, as in Chinese, take
  // no extra line).
  int lines = static_cast<int>(linesAt(std::max(1, w - m.left() - m.right())).size());
  return static_cast<int>(std::ceil(std::max(1, lines) * lineStep())) + m.top() + m.bottom();
}

bool Text::elided() const {
  QFontMetricsF fm(font());
  if (advance_ < 0) advance_ = fm.horizontalAdvance(body_);
  return maxLines_ == 0 && advance_ + leadW() > contentsRect().width() + 0.5;
}

void Text::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(Q(color()));
  p.setFont(font());
  QFontMetricsF fm(font());
  int lead = leadW();
  const QRect box = contentsRect();
  if (maxLines_ == 0) {
    if (elidedW_ != box.width()) {
      elidedW_ = box.width();
      elided_ = fm.elidedText(body_, Qt::ElideRight, std::max(0, box.width() - lead));
    }
    if (morphAnim_ && morphT_ < 1) {
      // The morph: the old text rises by a third of a line and fades as the new one comes
      // up from below into its place. The old text is drawn whole (the box may have been made
      // for the new one) and clipped by the box.
      double t = std::clamp(morphT_, 0.0, 1.0);
      double rise = std::max(2.0, std::round(lineStep() * 0.3));
      const QString& gone = morphBody_;
      p.save();
      p.setOpacity(1 - t);
      p.setPen(Q(morphColor_));
      p.translate(0, -rise * t);
      paintLine(p, box, gone, morphFlag_);
      p.restore();
      p.setOpacity(t);
      p.translate(0, rise * (1 - t));
    }
    paintLine(p, box, elided_, flag_);
    return;
  }
  // Wrapped, at most maxLines_ lines, the last cut with "…".
  const double step = lineStep();
  double y = box.top();
  if (morphAnim_ && morphT_ < 1 && !morphLines_.isEmpty()) {
    // The old lines rise and fade as the new ones come up into their place.
    double t = std::clamp(morphT_, 0.0, 1.0);
    double rise = std::max(2.0, std::round(step * 0.3));
    p.save();
    p.setOpacity(1 - t);
    p.setPen(Q(morphColor_));
    p.translate(0, -rise * t);
    int oldLead = LeadWidth(font(), !morphFlag_.empty());
    if (oldLead) paintLead(p, box.left(), y + step / 2, morphFlag_);
    double oy = y;
    for (const QString& l : morphLines_) {
      p.drawText(QRectF(box.left() + oldLead, oy, box.width() - oldLead, step), Qt::AlignLeft | Qt::AlignVCenter,
                 l.trimmed());
      oy += step;
    }
    p.restore();
    p.setOpacity(t);
    p.translate(0, rise * (1 - t));
  }
  if (lead) paintLead(p, box.left(), y + step / 2, flag_);
  for (const QString& l : linesAt(box.width())) {
    p.drawText(QRectF(box.left() + lead, y, box.width() - lead, step), Qt::AlignLeft | Qt::AlignVCenter, l.trimmed());
    y += step;
  }
}

void Text::paintLine(QPainter& p, const QRect& box, const QString& shown, const std::string& flag) const {
  int lead = LeadWidth(font(), !flag.empty());
  if (!lead) {
    p.drawText(box, static_cast<int>(align_) | Qt::TextSingleLine, shown);
    return;
  }
  // The flag and the text as one run, placed by the alignment.
  QFontMetricsF fm(font());
  double run = lead + fm.horizontalAdvance(shown);
  double x = align_ & Qt::AlignRight ? box.width() - run : align_ & Qt::AlignHCenter ? (box.width() - run) / 2 : 0;
  x = box.left() + std::max(0.0, x);
  QRectF r(x + lead, box.top(), std::max(0.0, box.right() + 1 - x - lead), box.height());
  QRectF drawn = p.boundingRect(r, static_cast<int>((align_ & Qt::AlignVertical_Mask) | Qt::AlignLeft) | Qt::TextSingleLine,
                                shown);
  paintLead(p, x, drawn.center().y(), flag);
  p.drawText(r, static_cast<int>((align_ & Qt::AlignVertical_Mask) | Qt::AlignLeft) | Qt::TextSingleLine, shown);
}

namespace {
// Paints the text again when its colour changed, not at every change of what the colour's
// getter reads (a new snapshot that leaves the colour as it was repaints nothing).
void RepaintOnColour(Text* t, const ColorFn& color) {
  auto shown = std::make_shared<std::optional<Color>>();
  kit::Watch(t, [t, color, shown] {
    Color c = color();
    if (*shown && **shown == c) return;
    *shown = c;
    t->update();
  });
}
}  // namespace

Text* MakeText(QWidget* parent, const Pal& p, TextFn text, FontSpec f, ColorFn color) {
  auto* t = new Text(parent, p, f, color);
  kit::Watch(t, [t, text = std::move(text)] { t->setText(text()); });
  RepaintOnColour(t, color);
  return t;
}

Text* MakeText(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, ColorFn color) {
  auto* t = new Text(parent, p, f, color);
  t->setText(text);
  RepaintOnColour(t, color);
  return t;
}

namespace {
FontSpec Labelled(const Pal& p, FontSpec f) {
  if (p.caps) f.spacing = 0.6;
  return f;
}

// The skin's label face on a word, when the look names one.
void LabelFace(Text* t, const Pal& p) {
  if (p.label.empty()) return;
  QFont font = t->font();
  font.setFamilies(FaceFamilies(p.label));
  t->setFont(font);
}
}  // namespace

Text* Word(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, ColorFn color) {
  Text* t = MakeText(parent, p, p.cap(text), Labelled(p, f), std::move(color));
  LabelFace(t, p);
  if (p.cap(text) != text) t->setAccessible(text);
  return t;
}

Text* WordOf(QWidget* parent, const Pal& p, TextFn text, FontSpec f, ColorFn color) {
  Pal pc = p;
  auto* t = new Text(parent, p, Labelled(p, f), color);
  LabelFace(t, p);
  kit::Watch(t, [t, text = std::move(text), pc] {
    std::string s = text();
    t->setText(pc.cap(s));
    // On a capitals skin the name a screen reader reads is the text as given, every time it
    // changes: once a Latin text has set it, a later text the skin leaves alone ("东京" after
    // "Tokyo") or one already in capitals must replace it too.
    if (pc.caps) t->setAccessible(s);
  });
  RepaintOnColour(t, color);
  return t;
}

// ---- Box ----

void PaintLook(QPainter& p, const QRectF& frame, const Look& l, bool shadow) {
  p.setRenderHint(QPainter::Antialiasing);
  if (shadow && l.shadow) {
    Color sc = l.shadow();
    if (sc.a > 0) {
      if (l.blur <= 0) {
        QRectF r = frame.adjusted(-l.spread, -l.spread, l.spread, l.spread).translated(l.sx, l.sy);
        p.setPen(Qt::NoPen);
        p.setBrush(Q(sc));
        p.drawRoundedRect(r, l.radius + l.spread, l.radius + l.spread);
      } else {
        kit::PaintShadow(p, frame, l.radius, l.sx, l.sy, l.blur, l.spread, Q(sc));
      }
    }
  }
  Color fill = l.fill ? l.fill() : theme::kClear;
  Color border = l.border ? l.border() : theme::kClear;
  QRectF r = frame;
  if (border.a > 0 && l.borderWidth > 0) r = frame.adjusted(l.borderWidth / 2, l.borderWidth / 2, -l.borderWidth / 2, -l.borderWidth / 2);
  float radius = std::min<float>(l.radius, std::min(r.width(), r.height()) / 2);
  if (fill.a > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(Q(fill));
    p.drawRoundedRect(r, radius, radius);
  }
  if (border.a > 0 && l.borderWidth > 0) {
    p.setPen(QPen(Q(border), l.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, radius, radius);
  }
}

QRectF TouchFaceRect(const QRectF& element, double faceH) {
  double h = std::min(faceH, element.height());
  return QRectF(element.left(), element.top() + (element.height() - h) / 2, element.width(), h);
}

void PaintTouchFace(QPainter& p, const QRectF& element, double faceH, double borderW, double radius, Color fill,
                    Color border) {
  QRectF face = TouchFaceRect(element, faceH);
  double r = std::min(radius, face.height() / 2);
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  if (fill.a > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(Q(fill));
    p.drawRoundedRect(face, r, r);
  }
  if (borderW > 0 && border.a > 0) {
    QRectF in = face.adjusted(borderW / 2, borderW / 2, -borderW / 2, -borderW / 2);
    double ri = std::max(0.0, r - borderW / 2);
    p.setPen(QPen(Q(border), borderW));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(in, ri, ri);
  }
  p.restore();
}

void PaintTouchFace(QPainter& p, const QRectF& element, double faceH, const Look& l) {
  PaintTouchFace(p, element, faceH, l.borderWidth, l.radius, l.fill ? l.fill() : theme::kClear,
                 l.border ? l.border() : theme::kClear);
}

namespace {

// The colours a look paints with now, read (and so tracked) in order and appended to out.
using LookColours = std::vector<std::optional<Color>>;
void ReadLook(const Look& l, LookColours& out) {
  for (const ColorFn* f : {&l.fill, &l.border, &l.shadow}) out.push_back(*f ? std::optional((*f)()) : std::nullopt);
}

// Runs read under a watch of w and repaints w when the colours it gives changed: a look that
// reads the snapshot is not painted again by a snapshot that left its colours as they were.
void RepaintOnLook(QWidget* w, std::function<LookColours()> read) {
  auto shown = std::make_shared<std::optional<LookColours>>();
  kit::Watch(w, [w, read = std::move(read), shown] {
    LookColours now = read();
    if (*shown && **shown == now) return;
    *shown = std::move(now);
    w->update();
  });
}

QHBoxLayout* RowOf(QWidget* w, int gap, QMargins m) {
  auto* l = new QHBoxLayout(w);
  l->setSpacing(gap);
  l->setContentsMargins(m);
  return l;
}
QVBoxLayout* ColumnOf(QWidget* w, int gap, QMargins m) {
  auto* l = new QVBoxLayout(w);
  l->setSpacing(gap);
  l->setContentsMargins(m);
  return l;
}

}  // namespace

Box::Box(QWidget* parent) : QWidget(parent) {}

QHBoxLayout* Box::row(int gap, QMargins m) { return RowOf(this, gap, m); }
QVBoxLayout* Box::column(int gap, QMargins m) { return ColumnOf(this, gap, m); }

void Box::follow() {
  RepaintOnLook(this, [this] {
    LookColours c;
    ReadLook(look, c);
    return c;
  });
}

void Box::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintLook(p, QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom), look);
}

// ---- Button ----

// Draws a button's shadow around it: lies beside the button in its parent, just under it, and
// as much larger as the shadow reaches. It takes no input and is hidden from screen readers.
class Outside final : public kit::Beside {
 public:
  explicit Outside(Button* b) : kit::Beside(b), b_(b) {
    setObjectName("shadow-outside");
    SetA11y(this, A11y::Hidden);
    place();
  }
  // Asks for a repaint when the shadow the button shows now is not the one drawn last.
  void check() {
    if (!b_ || wanted() == shown_) return;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    shown_ = wanted();
    if (!b_ || shown_.a == 0 || !b_->isVisible()) return;
    const Look& l = b_->drawnLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(b_->shownOpacity());
    int m = margin();
    kit::PaintShadow(p, QRectF(m, m, b_->width(), b_->height()), l.radius, l.sx, l.sy, l.blur, l.spread, Q(shown_));
  }

 private:
  Color wanted() const {
    if (!b_) return theme::kClear;
    const Look& l = b_->drawnLook();
    return l.shadow && l.blur > 0 ? l.shadow() : theme::kClear;
  }
  // How far the looks' shadows reach past the button.
  int margin() const {
    float m = 0;
    for (const Look* l : {&b_->rest, &b_->hover, &b_->press})
      m = std::max(m, l->blur + std::max(0.f, l->spread) + std::max(std::abs(l->sx), std::abs(l->sy)));
    return static_cast<int>(std::ceil(m));
  }
  void place() override {
    if (!b_ || !parentWidget()) {
      hide();
      return;
    }
    int m = margin();
    setGeometry(b_->geometry().adjusted(-m, -m, m, m));
    // Shown exactly while the button is: a button that is never shown casts no glow.
    setVisible(b_->isVisible());
    stackUnder(b_);
  }

  QPointer<Button> b_;
  Color shown_ = theme::kClear;
};

Button::Button(QWidget* parent) : QAbstractButton(parent) {
  InstallAccessibility();
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

QHBoxLayout* Button::row(int gap, QMargins m) { return RowOf(this, gap, m); }
QVBoxLayout* Button::column(int gap, QMargins m) { return ColumnOf(this, gap, m); }

void Button::follow() {
  RepaintOnLook(this, [this] {
    LookColours c;
    ReadLook(rest, c);
    if (hasHover) ReadLook(hover, c);
    if (hasPress) ReadLook(press, c);
    // The state marks what the colours alone do not say (which look is painted).
    c.push_back(hover_.Get() ? std::optional(theme::kWhite) : std::nullopt);
    c.push_back(pressed_.Get() ? std::optional(theme::kWhite) : std::nullopt);
    return c;
  });
}

QSize Button::sizeHint() const {
  if (layout()) return layout()->sizeHint();
  return {28, 28};
}
QSize Button::minimumSizeHint() const {
  if (layout()) return layout()->minimumSize();
  return {0, 0};
}

const Look& Button::drawnLook() const {
  if (!off) {
    if (hasPress && isDown()) return press;
    if (hasHover && underMouse()) return hover;
  }
  return rest;
}

// The effect that dims a button set off, told apart from effects that others give it.
constexpr const char* kOffDim = "off-dim";
constexpr double kOffOpacity = 0.45;

namespace {
// Tells assistive tech that a button's disabled state (read from off) changed.
void TellOff(Button* b) {
  if (!QAccessible::isActive()) return;
  QAccessible::State changed;
  changed.disabled = true;
  QAccessibleStateChangeEvent ev(b, changed);
  QAccessible::updateAccessibility(&ev);
}
}  // namespace

void Button::setOff(bool on) {
  bool told = off != on;
  off = on;
  if (told) TellOff(this);
  auto* e = dynamic_cast<QGraphicsOpacityEffect*>(graphicsEffect());
  bool ours = e && e->objectName() == QLatin1String(kOffDim);
  if (on && !graphicsEffect()) {
    e = new QGraphicsOpacityEffect(this);
    e->setObjectName(kOffDim);
    e->setOpacity(kOffOpacity);
    setGraphicsEffect(e);
    ours = true;
  }
  if (ours) e->setEnabled(on);
  bool was = dimmed_;
  dimmed_ = on && ours;
  if (was != dimmed_ && outside_) outside_->update();
  update();
}

double Button::shownOpacity() const { return dimmed_ ? kOffOpacity : 1.0; }

void Button::shadowOutside() {
  wantOutside_ = true;
  if (!outside_ && parentWidget()) outside_ = new Outside(this);
}

QWidget* Button::outsideLayer() const { return outside_; }

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const Look* l = &drawnLook();
  PaintLook(p, QRectF(rect()), *l, !outside_);
  if (outside_) static_cast<Outside*>(outside_.data())->check();
  paintFocusRing(p, QRectF(rect()));
}

void Button::paintFocusRing(QPainter& p, const QRectF& face) {
  if (!focusRing || !hasFocus() || !ring || WindowDrawsFocus(this)) return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Q(theme::Alpha(ring(), 0.55)), 2));
  p.setBrush(Qt::NoBrush);
  float r = std::min<float>(rest.radius + 1, face.height() / 2.0f);
  p.drawRoundedRect(face.adjusted(1, 1, -1, -1), r, r);
  p.restore();
}

void Button::enterEvent(QEnterEvent* e) {
  QAbstractButton::enterEvent(e);
  hover_.Set(true);
  update();
}

void Button::leaveEvent(QEvent* e) {
  QAbstractButton::leaveEvent(e);
  hover_.Set(false);
  update();
}

bool Button::event(QEvent* e) {
  if (e->type() == QEvent::ParentChange && wantOutside_ && !outside_ && parentWidget()) outside_ = new Outside(this);
  bool r = QAbstractButton::event(e);
  if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyPress ||
      e->type() == QEvent::KeyRelease)
    pressed_.Set(isDown());
  return r;
}

void Button::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

// ---- control frames ----

float CtlPad(float height) { return height >= 38 ? 16 : height >= 32 ? 12 : 10; }

ColorFn CtlFrame(Button* b, const Pal& p, int variant, float height) {
  if (variant < 0 || variant > 4) variant = 0;
  int w = static_cast<int>(CtlPad(height));
  // The caller's height, large text or not: large text scales the label, and a 32-px button
  // stays level with the 32-px field beside it.
  b->setFixedHeight(static_cast<int>(std::lround(height)));
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = b->row(6, QMargins(w, 0, w, 0));
  l->setAlignment(Qt::AlignCenter);
  float r = p.r(7);
  b->rest.radius = b->hover.radius = b->press.radius = r;
  b->hasHover = b->hasPress = true;
  b->ring = [p] { return p.accLine(); };
  Pal pc = p;
  ColorFn label;
  switch (variant) {
    case 1:
      if (p.console) {
        b->rest.border = [pc] { return pc.accLine(); };
        b->hover = b->rest;
        b->hover.fill = Fixed(theme::Alpha(p.accent, 0.10));
        b->press = b->rest;
        b->press.fill = Fixed(theme::Alpha(p.accent, 0.18));
        label = [pc] { return pc.accLine(); };
      } else {
        b->rest.fill = [pc] { return pc.acc(); };
        Lit(b, p);
        b->hover = b->rest;
        b->hover.fill = Fixed(theme::Mix(p.accent, p.onAccent, 0.1));
        b->press = b->rest;
        b->press.fill = Fixed(theme::Mix(p.accent, p.onAccent, 0.2));
        label = [pc] { return pc.onAcc(); };
      }
      break;
    case 2:
    case 0:
      b->rest.fill = Fixed(p.card);
      b->rest.border = Fixed(p.hair);
      b->hover = b->rest;
      b->hover.border = Fixed(variant == 2 ? p.signal : p.mute);
      b->press = b->hover;
      b->press.fill = Fixed(p.hair2);
      label = Fixed(variant == 2 ? p.signal : p.ink);
      break;
    case 3:
      b->rest.fill = b->rest.border = Fixed(p.signal);
      b->hover.fill = b->hover.border = Fixed(theme::Mix(p.signal, theme::kBlack, 0.08));
      b->press.fill = b->press.border = Fixed(theme::Mix(p.signal, theme::kBlack, 0.15));
      label = Fixed(theme::kWhite);
      break;
    case 4:
      b->hover.fill = Fixed(p.hair2);
      b->press.fill = Fixed(p.hair);
      label = [pc, b] { return b->hovered() || b->pressedNow() ? pc.ink : pc.ink2; };
      break;
  }
  b->hover.radius = b->press.radius = r;
  b->follow();
  // Every pill wears the skin's button art, a primary one its ribbon besides.
  Adorned(b, p, "round-button", r);
  if (variant == 1) Adorned(b, p, "primary-button", r);
  return label;
}

void Lit(Button* b, const Pal& p) {
  if (skin::LitGlow(p).alpha() == 0) return;
  b->rest.sx = b->rest.sy = b->rest.spread = 0;
  b->rest.blur = 14;
  b->rest.shadow = Fixed(theme::Alpha(p.accent, 0.5));
  b->shadowOutside();
}

Text* CtlWord(QWidget* parent, const Pal& p, TextFn text, ColorFn color, int weight, double size) {
  Pal pc = p;
  auto* t = WordOf(parent, p, text, {size, weight}, std::move(color));
  // Capitals and monospace skins draw Latin labels a size smaller; the word keeps the label face.
  kit::Watch(t, [t, text, pc, size] {
    std::string s = text();
    bool small = theme::Latin(s) && (pc.caps || pc.mono());
    t->setFont(MakeFont(pc, {small ? size - 1 : size, t->font().weight(), false, pc.caps ? 0.6 : 0}));
    LabelFace(t, pc);
    t->updateGeometry();
  });
  return t;
}

Button* MakeButton(QWidget* parent, const Pal& p, const std::string& text, int variant, float height) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(text));
  b->setText(QString());
  ColorFn label = CtlFrame(b, p, variant, height);
  auto* w = CtlWord(b, p, [text] { return text; }, label, variant == 1 || variant == 3 ? 600 : 500);
  b->layout()->addWidget(w);
  return b;
}

Button* BusyButton(QWidget* parent, const Pal& p, const std::string& idle, const std::string& busyText, int variant,
                   std::function<bool()> busy, float height, bool shimmer) {
  auto* b = new Button(parent);
  ColorFn label = CtlFrame(b, p, variant, height);
  auto* w = CtlWord(b, p, [busy, idle, busyText] { return busy() ? busyText : idle; }, label,
                    variant == 1 || variant == 3 ? 600 : 500);
  b->layout()->addWidget(w);
  Pal pc = p;
  kit::Watch(b, [b, w, pc, busy, idle, busyText, shimmer] {
    bool on = busy();
    b->busy = on;
    b->setEnabled(!on);
    b->setAccessibleName(QS(on ? busyText : idle));
    if (shimmer) Shimmer(w, on, pc);
  });
  return b;
}

Button* DangerBtn(QWidget* parent, const Pal& p, const std::string& text, bool filled) {
  return MakeButton(parent, p, text, filled ? 3 : 2, 28);
}

ColorFn CtlOff(Button* b, const Pal& p) {
  if (!b->off) {
    b->off = true;
    TellOff(b);
  }
  b->rest.fill = b->rest.border = Fixed(p.hair2);
  b->rest.shadow = nullptr;
  b->hover = b->press = b->rest;
  // A screen reader hears it as disabled (the accessible state reads off).
  b->update();
  return Fixed(p.mute);
}

// ---- shared widgets ----

Text* Kicker(QWidget* parent, const Pal& p, const std::string& text) {
  return Word(parent, p, text, {10.5, 600, false, 1.5}, Fixed(p.mute));
}

Button* PillBtn(QWidget* parent, const Pal& p, const std::string& label, bool primary) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  ColorFn c = CtlFrame(b, p, primary ? 1 : 0, 32);
  if ((p.caps || p.mono()) && theme::Latin(label)) b->layout()->setContentsMargins(10, 0, 10, 0);
  b->layout()->addWidget(CtlWord(b, p, [label] { return label; }, c, 600));
  return b;
}

std::function<Button*(QWidget* parent, const Pal& p, const std::string& label)>& BtnTvForm() {
  static std::function<Button*(QWidget*, const Pal&, const std::string&)> form;
  return form;
}

Button* Btn(QWidget* parent, const Pal& p, const std::string& label) {
  if (const auto& tv = BtnTvForm())
    if (Button* b = tv(parent, p, label)) return b;
  return MakeButton(parent, p, label, 0, 28);
}

Button* IconBtn(QWidget* parent, const Pal& p, const std::string& glyph, const std::string& label, float glyphSize) {
  auto* b = new Button(parent);
  b->setFixedSize(32, 32);
  b->setAccessibleName(QS(label));
  kit::SetTip(b, label + " · Esc");
  b->rest.radius = b->hover.radius = b->press.radius = p.r(8);
  b->hasHover = b->hasPress = true;
  b->hover.fill = Fixed(p.hair2);
  b->press.fill = Fixed(p.hair);
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(0);
  l->setAlignment(Qt::AlignCenter);
  Pal pc = p;
  auto* t = MakeText(b, p, glyph, {glyphSize, 400}, [pc, b] { return b->hovered() || b->pressedNow() ? pc.ink : pc.mute; });
  t->setAlign(Qt::AlignCenter);
  l->addWidget(t);
  b->follow();
  return b;
}

namespace {
// A link-looking button of the font; color(b) gives its text colour (it may follow b's hover).
Button* LinkOf(QWidget* parent, const Pal& p, const std::string& label, std::function<void()> action, FontSpec font,
               const std::function<ColorFn(Button*)>& color) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(0);
  l->addWidget(MakeText(b, p, label, font, color(b)));
  QObject::connect(b, &QAbstractButton::clicked, b, [action = std::move(action)] {
    if (action) action();
  });
  b->follow();
  return b;
}
}  // namespace

Button* Link(QWidget* parent, const Pal& p, const std::string& label, std::function<void()> action) {
  Pal pc = p;
  return LinkOf(parent, p, label, std::move(action), {11.5, 600},
                [pc](Button* b) -> ColorFn { return [pc, b] { return b->hovered() ? pc.ink2 : pc.ink; }; });
}

Button* UnderLink(QWidget* parent, const Pal& p, const std::string& label, std::function<void()> action) {
  FontSpec f{12.5, 600};
  f.underline = true;
  Pal pc = p;
  auto* b = LinkOf(parent, p, label, std::move(action), f, [pc](Button*) { return Fixed(pc.ink); });
  // Whole, never cut: it keeps its text's width in a row that runs short.
  b->setSizePolicy(QSizePolicy::Fixed, b->sizePolicy().verticalPolicy());
  return b;
}

Button* ActWord(QWidget* parent, const Pal& p, const std::string& label, ColorFn color, bool shimmer) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  b->ring = [p] { return p.accLine(); };
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = b->row(0, QMargins(6, 5, 6, 5));
  auto* t = MakeText(b, p, label, {12.5, 600, false, 0, false, true}, std::move(color));
  l->addWidget(t);
  if (shimmer) Shimmer(t, true, p);
  return b;
}

Overhang::Overhang(QWidget* parent, QWidget* over, QMargins reach) : QWidget(parent), over_(over), reach_(reach) {
  setObjectName("overhang");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  SetA11y(this, A11y::Hidden);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  fit();
  if (over) {
    over->installEventFilter(this);
    over->raise();
  }
}

void Overhang::fit() {
  if (!over_) return;
  QSize hint = over_->sizeHint();
  setFixedSize(std::max(0, hint.width() - reach_.left() - reach_.right()),
               std::max(0, hint.height() - reach_.top() - reach_.bottom()));
}

void Overhang::place() {
  if (!over_) return;
  over_->setGeometry(geometry().marginsAdded(reach_));
  over_->raise();
}

bool Overhang::event(QEvent* e) {
  bool r = QWidget::event(e);
  switch (e->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show: place(); break;
    default: break;
  }
  return r;
}

bool Overhang::eventFilter(QObject* o, QEvent* e) {
  // A new text or face in the widget changes its hint: the stand-in takes the new size.
  if (o == over_ && e->type() == QEvent::LayoutRequest) fit();
  return false;
}

QWidget* Swatch(QWidget* parent, int size, Color c) {
  auto* b = new Box(parent);
  b->setFixedSize(size, size);
  b->look.fill = Fixed(c);
  b->look.radius = 2;
  return b;
}


namespace {

// Paints a text with a moving bright band (the shimmer) over a faded copy.
class ShimmerOver : public QWidget {
 public:
  ShimmerOver(Text* t, Color ink) : QWidget(t), t_(t), ink_(ink), own_(t->colorFn()) {
    setObjectName("shimmer");
    SetA11y(this, A11y::Hidden);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    t->setColor([] { return theme::kClear; });
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(1100);
    anim_->setLoopCount(-1);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      pos_ = v.toDouble();
      update();
    });
    // The band moves only while it can be seen: it starts when shown and waits, where it
    // stood, while its text is hidden (a page kept in its layer, a closed panel).
    if (kit::Still()) pos_ = 0.5;
  }

  // Gives the text back its own colour; the band goes with this widget.
  void release() { t_->setColor(own_); }

 protected:
  void showEvent(QShowEvent*) override {
    if (kit::Still()) return;
    if (anim_->state() == QAbstractAnimation::Paused) anim_->resume();
    else if (anim_->state() == QAbstractAnimation::Stopped) anim_->start();
  }
  void hideEvent(QHideEvent*) override {
    if (anim_->state() == QAbstractAnimation::Running) anim_->pause();
  }
  void paintEvent(QPaintEvent*) override {
    if (geometry() != t_->rect()) setGeometry(t_->rect());
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    QColor dim = Q(ink_);
    dim.setAlpha(89 * ink_.a / 255);
    g.setColorAt(0, dim);
    g.setColorAt(std::max(pos_ - 0.25, 0.0), dim);
    g.setColorAt(pos_, Q(ink_));
    g.setColorAt(std::min(pos_ + 0.25, 1.0), dim);
    g.setColorAt(1, dim);
    p.setPen(QPen(QBrush(g), 1));
    p.setFont(t_->font());
    QFontMetricsF fm(t_->font());
    // A lead flag stays the text's own round flag: the band runs over the words after it.
    QString body;
    double lead = 0;
    if (!LeadFlag(t_->text(), &body).empty()) lead = std::lround(fm.height() * 0.8) + std::lround(fm.height() * 0.3);
    else body = t_->text();
    p.drawText(QRectF(rect()).adjusted(lead, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(body, Qt::ElideRight, std::max(0.0, width() - lead)));
  }

 private:
  Text* t_;
  Color ink_;
  ColorFn own_;
  QVariantAnimation* anim_;
  double pos_ = 0;
};

}  // namespace

void Shimmer(Text* t, bool on, const Pal& p) {
  auto* band = t->findChild<ShimmerOver*>("shimmer", Qt::FindDirectChildrenOnly);
  if (!on) {
    t->setProperty("shimmer", false);
    if (band) {
      band->release();
      delete band;
    }
    return;
  }
  if (band) return;
  t->setProperty("shimmer", true);
  auto* s = new ShimmerOver(t, p.ink);
  s->setGeometry(t->rect());
  s->show();
}

}  // namespace zorel::ui::controls
