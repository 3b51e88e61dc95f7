/*
 * Draws the window's own controls on plain Qt widgets, from texts and buttons to fields, switches
 * and table heads. Colours and changing labels arrive as functions: kit::Watch callbacks call them
 * so that a changed signal triggers an update, and the paint handlers call them again for the
 * current value. A typical builder creates a Button, lets CtlFrame set its size, looks and row
 * layout, then adds a CtlWord in the colour CtlFrame returned. Box and Button share PaintLook for
 * painting and ReadLook for subscribing. Signals are held as raw pointers, so they must outlive
 * the widgets bound to them.
 */
#include "ui/controls/widgets.h"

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

#include "i18n/i18n.h"
#include "ui/kit/motion.h"
#include "ui/kit/qt.h"

namespace zorel::ui::controls {

QColor Q(Color c) { return QColor(c.r, c.g, c.b, c.a); }
QString QS(const std::string& s) { return QString::fromStdString(s); }

// Qt tries the families in order, so the list is a fallback chain. An unknown preset gets the sans
// faces. The CJK, Arabic and Hebrew faces end every list, and the serif list names a serif CJK
// face ahead of them, so Chinese text prefers a serif there too.
QStringList FaceFamilies(const std::string& preset) {
  QStringList cjk = {"Noto Sans CJK SC", "Noto Sans CJK JP", "Noto Sans CJK TC"};
  QStringList out;
  if (preset == "mono") out = {"IBM Plex Mono", "DejaVu Sans Mono", "Noto Sans Mono"};
  else if (preset == "plex") out = {"IBM Plex Mono", "Calden Sans", "DejaVu Sans Mono"};
  else if (preset == "serif" || preset == "didot") out = {"Noto Serif", "DejaVu Serif", "Noto Serif CJK SC"};
  else if (preset == "jost" || preset == "futura") out = {"Jost", "Noto Sans", "DejaVu Sans"};
  else out = {"Noto Sans", "DejaVu Sans"};
  out << cjk << "Noto Sans Arabic" << "Noto Sans Hebrew";
  return out;
}

QFont MakeFont(const Pal& p, const FontSpec& f) {
  QFont font;
  // The display face is used when the spec asks for it and the skin has one; otherwise the body
  // face, and "sans" when that is empty as well.
  std::string face = f.display && !p.display.empty() ? p.display : p.font;
  font.setFamilies(FaceFamilies(face.empty() ? "sans" : face));
  double scale = p.largeText ? 1.25 : 1.0;
  // Pixel sizes are whole numbers and must be above zero. Halves round up: 12.5 becomes 13, and
  // with large text 12.5 * 1.25 = 15.625 becomes 16.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.size * scale))));
  font.setWeight(static_cast<QFont::Weight>(std::clamp(f.weight, 100, 900)));
  if (f.spacing != 0) font.setLetterSpacing(QFont::AbsoluteSpacing, f.spacing);
  font.setUnderline(f.underline);
  // Digits that line up: the faces the window uses draw tabular figures by default.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

// Reports the height the layout needs at the width the box will really have. When minimum and
// maximum width are equal that fixed width counts, so a menu panel fixed at 300 asks for the
// height of its rows wrapped at 300 and not at their preferred width.
QSize FitBox::sizeHint() const {
  QSize s = Box::sizeHint();
  int w = minimumWidth() == maximumWidth() ? minimumWidth() : s.width();
  if (layout() && layout()->hasHeightForWidth()) s.setHeight(layout()->totalHeightForWidth(w));
  s.setWidth(w);
  return s;
}

// ---- Text ----

Text::Text(QWidget* parent, const Pal& p, FontSpec f, ColorFn color) : QWidget(parent), color_(std::move(color)) {
  setFont(MakeFont(p, f));
  // Clicks and hover pass through to the widget underneath, so a text inside a button doesn't
  // block it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void Text::setText(const std::string& s) {
  QString q = QS(s);
  // An unchanged text stops here, which spares a new layout pass when a watch runs again with the
  // same result.
  if (q == text_) return;
  text_ = q;
  setProperty("shownText", q);
  // The drawn text doubles as the accessible name until setAccessible has marked a separate one as
  // its own. An empty name is filled in either case.
  if (accessibleName().isEmpty() || property("ownAccessible").toBool() == false) setAccessibleName(q);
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

// Zero means a single line that is elided; a positive count allows up to that many wrapped lines.
// The first setSizePolicy builds a new policy, which also drops a height-for-width flag left from
// an earlier call, and the flag is set again just for wrapped text.
void Text::setWrap(int maxLines) {
  maxLines_ = maxLines;
  setSizePolicy(QSizePolicy::Preferred, maxLines > 0 ? QSizePolicy::Preferred : QSizePolicy::Fixed);
  if (maxLines > 0) {
    QSizePolicy sp = sizePolicy();
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  updateGeometry();
}

// The size of the text on one line. The width is rounded up with 1 px to spare, so that a text
// given exactly its hint isn't cut by a rounding difference.
QSize Text::sizeHint() const {
  QFontMetricsF fm(font());
  return QSize(static_cast<int>(std::ceil(fm.horizontalAdvance(text_))) + 1, static_cast<int>(std::ceil(fm.height())));
}

// A minimum width of 0 lets a layout squeeze the text, which then elides or wraps.
QSize Text::minimumSizeHint() const {
  QFontMetricsF fm(font());
  return QSize(0, static_cast<int>(std::ceil(fm.height())));
}

// Counts the lines at width w and multiplies by the line spacing. The wrap mode and the line limit
// must match paintEvent, or the text gets too much or too little height. With a limit of 3, a text
// that would wrap to five lines is given the height of three.
int Text::heightForWidth(int w) const {
  QFontMetricsF fm(font());
  // The lines as paintEvent breaks them (a fallback face's taller glyphs, as in Chinese, take
  // no extra line).
  QTextLayout layout(text_, font());
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  int lines = 0;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(w);
    // With maxLines_ at 0 the count never matches, so the loop runs to the end of the text.
    if (++lines == maxLines_) break;
  }
  layout.endLayout();
  // An empty text still takes the height of one line.
  return static_cast<int>(std::ceil(std::max(1, lines) * fm.lineSpacing()));
}

// Tells whether the single line is cut at the current width; ClipTip asks this before it shows the
// full text. Wrapped texts report false even when their last line is cut. The half pixel absorbs
// rounding in the measured width.
bool Text::elided() const {
  QFontMetricsF fm(font());
  return maxLines_ == 0 && fm.horizontalAdvance(text_) > width() + 0.5;
}

void Text::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(Q(color()));
  p.setFont(font());
  QFontMetricsF fm(font());
  // Single-line mode: the text is elided to the present width at each paint, so it follows a
  // resize without extra work.
  if (maxLines_ == 0) {
    QString shown = fm.elidedText(text_, Qt::ElideRight, width());
    p.drawText(rect(), static_cast<int>(align_) | Qt::TextSingleLine, shown);
    return;
  }
  // Wrapped, at most maxLines_ lines, the last cut with "…".
  QTextLayout layout(text_, font());
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(opt);
  layout.beginLayout();
  double y = 0;
  int n = 0;
  QStringList lines;
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width());
    ++n;
    if (n == maxLines_) {
      // The last permitted line takes the whole rest of the text and elides it. If the limit is 2
      // and the text needs four lines, the first line is drawn as broken and the second holds all
      // that follows, cut with "…". A rest that fits is drawn unchanged.
      lines << fm.elidedText(text_.mid(line.textStart()), Qt::ElideRight, width());
      break;
    }
    lines << text_.mid(line.textStart(), line.textLength());
  }
  layout.endLayout();
  for (const QString& l : lines) {
    // The space at which a line broke is trimmed off. The lines are placed by the same line
    // spacing heightForWidth counts with.
    p.drawText(QRectF(0, y, width(), fm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, l.trimmed());
    y += fm.lineSpacing();
  }
}

// Text and colour are watched apart, so a colour change repaints the text without measuring it
// again.
Text* MakeText(QWidget* parent, const Pal& p, TextFn text, FontSpec f, ColorFn color) {
  auto* t = new Text(parent, p, f, color);
  kit::Watch(t, [t, text = std::move(text)] { t->setText(text()); });
  // The result is dropped: the call is there to subscribe this watch to the signals the colour
  // reads, and paintEvent fetches the value itself.
  kit::Watch(t, [t, color] {
    (void)color();
    t->update();
  });
  return t;
}

Text* MakeText(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, ColorFn color) {
  auto* t = new Text(parent, p, f, color);
  t->setText(text);
  kit::Watch(t, [t, color] {
    (void)color();
    t->update();
  });
  return t;
}

namespace {
FontSpec Labelled(const Pal& p, FontSpec f) {
  if (p.caps) f.spacing = 0.6;
  return f;
}
}  // namespace

// When the skin's capitals change the label, the original spelling is kept as the accessible name,
// so assistive tools get the text as it was written.
Text* Word(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, ColorFn color) {
  Text* t = MakeText(parent, p, p.cap(text), Labelled(p, f), std::move(color));
  if (p.cap(text) != text) t->setAccessible(text);
  return t;
}

// The counterpart of Word for a label that changes. The palette is copied because the watch
// outlives the reference passed in.
Text* WordOf(QWidget* parent, const Pal& p, TextFn text, FontSpec f, ColorFn color) {
  Pal pc = p;
  auto* t = new Text(parent, p, Labelled(p, f), color);
  kit::Watch(t, [t, text = std::move(text), pc] {
    std::string s = text();
    // setText comes first; setAccessible then replaces the capitals it stored as the accessible
    // name.
    t->setText(pc.cap(s));
    if (pc.cap(s) != s) t->setAccessible(s);
  });
  kit::Watch(t, [t, color] {
    (void)color();
    t->update();
  });
  return t;
}

// ---- Box ----

namespace {

// Paints shadow, fill and border in that order, so that each lies over the one before. A colour
// function that isn't set counts as clear, and clear parts are skipped.
void PaintLook(QPainter& p, const QRectF& frame, const Look& l) {
  p.setRenderHint(QPainter::Antialiasing);
  if (l.shadow) {
    Color sc = l.shadow();
    if (sc.a > 0) {
      if (l.blur <= 0) {
        // Without blur the shadow is a solid copy of the frame, grown by the spread on each side
        // and shifted. The radius grows by the spread too, which keeps the corners parallel.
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
  // A pen draws centred on its path. Moving the path in by half the border width keeps the stroke
  // inside the frame: a 1 px border is inset by 0.5.
  if (border.a > 0 && l.borderWidth > 0) r = frame.adjusted(l.borderWidth / 2, l.borderWidth / 2, -l.borderWidth / 2, -l.borderWidth / 2);
  // The radius is limited to half the shorter side, so a radius of 7 on a frame 10 px high is
  // drawn as 5.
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

// Calls the look's colour functions for their side effect: inside a watch, the signals they read
// become its triggers. follow() relies on this in Box and Button.
void ReadLook(const Look& l) {
  if (l.fill) (void)l.fill();
  if (l.border) (void)l.border();
  if (l.shadow) (void)l.shadow();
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

// Repaints the box when a signal behind its look changes. Call it after the look is filled in: a
// colour function assigned later isn't read until the watch runs again.
void Box::follow() {
  kit::Watch(this, [this] {
    ReadLook(look);
    update();
  });
}

void Box::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // A widget can't paint outside its own rectangle, so the frame is moved in by shadowRoom to
  // leave space for the shadow.
  PaintLook(p, QRectF(rect()).adjusted(shadowRoom, shadowRoom, -shadowRoom, -shadowRoom), look);
}

// ---- Button ----

Button::Button(QWidget* parent) : QAbstractButton(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

QHBoxLayout* Button::row(int gap, QMargins m) { return RowOf(this, gap, m); }
QVBoxLayout* Button::column(int gap, QMargins m) { return ColumnOf(this, gap, m); }

// Subscribes to the looks and to the hover and press signals. The looks and the hasHover and
// hasPress flags have to be set first, because a hover or press look whose flag is off isn't read.
void Button::follow() {
  kit::Watch(this, [this] {
    ReadLook(rest);
    if (hasHover) ReadLook(hover);
    if (hasPress) ReadLook(press);
    (void)hover_.Get();
    (void)pressed_.Get();
    update();
  });
}

// The size comes from the layout inside the button; the fixed size is for a button without one.
QSize Button::sizeHint() const {
  if (layout()) return layout()->sizeHint();
  return {28, 28};
}
QSize Button::minimumSizeHint() const {
  if (layout()) return layout()->minimumSize();
  return {0, 0};
}

void Button::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // Press wins over hover, and hover over rest. A button marked off stays on its rest look
  // whatever the pointer does.
  const Look* l = &rest;
  if (!off) {
    if (hasPress && isDown()) l = &press;
    else if (hasHover && underMouse()) l = &hover;
  }
  PaintLook(p, QRectF(rect()), *l);
  // The ring is drawn over the look with a 2 px pen on a path 1 px inside the edge, so that the
  // stroke isn't clipped. Its radius follows the rest look, limited to half the height.
  if (focusRing && hasFocus() && ring) {
    Color c = ring();
    c = theme::Alpha(c, 0.55);
    p.setPen(QPen(Q(c), 2));
    p.setBrush(Qt::NoBrush);
    float r = std::min<float>(rest.radius + 1, height() / 2.0f);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
  }
}

// hover_ is a signal so that colour functions calling hovered(), such as those of child texts, run
// again. The update() repaints the button's own look.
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
  // The base class handles the event first, so isDown() already holds the new state when it is
  // copied into pressed_.
  bool r = QAbstractButton::event(e);
  if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease || e->type() == QEvent::KeyPress ||
      e->type() == QEvent::KeyRelease)
    pressed_.Set(isDown());
  return r;
}

// Return and Enter without modifiers click the button. Other keys, such as Space, are left to
// QAbstractButton.
void Button::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(e);
}

// ---- control frames ----

float CtlPad(float height) { return height >= 38 ? 16 : height >= 32 ? 12 : 10; }

// Prepares a button as a control: fixed height, centred row layout, looks for the variant, focus
// ring and subscription. It returns the label's colour function, which the caller gives to the
// text it adds. It creates the layout, so the button must not have one yet, and callers that want
// other margins change them afterwards.
ColorFn CtlFrame(Button* b, const Pal& p, int variant, float height) {
  // An unknown variant is treated as the plain frame.
  if (variant < 0 || variant > 4) variant = 0;
  int w = static_cast<int>(CtlPad(height));
  // Large text makes the control 15 percent higher, so 28 becomes 32. The side padding still goes
  // by the unscaled height.
  b->setFixedHeight(static_cast<int>(std::lround(height * (p.largeText ? 1.15 : 1))));
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* l = b->row(6, QMargins(w, 0, w, 0));
  l->setAlignment(Qt::AlignCenter);
  float r = p.r(7);
  b->rest.radius = b->hover.radius = b->press.radius = r;
  b->hasHover = b->hasPress = true;
  b->ring = [p] { return p.accLine(); };
  // A copy for the colour functions, which outlive the reference. acc(), onAcc() and accLine() are
  // called at each read, so they follow the window's active state; colours wrapped in Fixed don't.
  Pal pc = p;
  ColorFn label;
  switch (variant) {
    case 1:
      // The accent button. Console skins draw it as an outline whose fill is a faint accent tint
      // on hover (10 percent) and press (18 percent); other skins fill it with the accent.
      if (p.console) {
        b->rest.border = [pc] { return pc.accLine(); };
        b->hover = b->rest;
        b->hover.fill = Fixed(theme::Alpha(p.accent, 0.10));
        b->press = b->rest;
        b->press.fill = Fixed(theme::Alpha(p.accent, 0.18));
        label = [pc] { return pc.accLine(); };
      } else {
        b->rest.fill = [pc] { return pc.acc(); };
        // Skins with a visible glow colour give the button a soft halo in the accent at half
        // strength. It is set before the copies below, so hover and press keep it.
        if (p.glow.a > 0) {
          b->rest.blur = 14;
          b->rest.shadow = Fixed(theme::Alpha(p.accent, 0.5));
        }
        // Hover and press start as copies of the rest look, so just the fill has to be replaced.
        b->hover = b->rest;
        b->hover.fill = Fixed(theme::Mix(p.accent, p.onAccent, 0.1));
        b->press = b->rest;
        b->press.fill = Fixed(theme::Mix(p.accent, p.onAccent, 0.2));
        label = [pc] { return pc.onAcc(); };
      }
      break;
    case 2:
    case 0:
      // Variants 0 and 2 share this frame. Variant 2 takes the signal colour for its label and
      // hover border where the plain one uses ink and mute.
      b->rest.fill = Fixed(p.card);
      b->rest.border = Fixed(p.hair);
      b->hover = b->rest;
      b->hover.border = Fixed(variant == 2 ? p.signal : p.mute);
      b->press = b->hover;
      b->press.fill = Fixed(p.hair2);
      label = Fixed(variant == 2 ? p.signal : p.ink);
      break;
    case 3:
      // Filled in the signal colour; hover and press darken fill and border together with 8 and 15
      // percent black.
      b->rest.fill = b->rest.border = Fixed(p.signal);
      b->hover.fill = b->hover.border = Fixed(theme::Mix(p.signal, theme::kBlack, 0.08));
      b->press.fill = b->press.border = Fixed(theme::Mix(p.signal, theme::kBlack, 0.15));
      label = Fixed(theme::kWhite);
      break;
    case 4:
      // No fill at rest. The label colour reads the button's hover and press signals, so it
      // brightens along with the background.
      b->hover.fill = Fixed(p.hair2);
      b->press.fill = Fixed(p.hair);
      label = [pc, b] { return b->hovered() || b->pressedNow() ? pc.ink : pc.ink2; };
      break;
  }
  b->hover.radius = b->press.radius = r;
  b->follow();
  return label;
}

// Makes a control's label and keeps its font fitting to the text, which may change script at run
// time.
Text* CtlWord(QWidget* parent, const Pal& p, TextFn text, ColorFn color, int weight) {
  Pal pc = p;
  auto* t = WordOf(parent, p, text, {12.5, weight}, std::move(color));
  // Capitals and monospace skins draw Latin labels a size smaller.
  kit::Watch(t, [t, text, pc] {
    std::string s = text();
    bool small = theme::Latin(s) && (pc.caps || pc.mono());
    // The weight is taken from the font in place, so a weight set later, as Segmented does,
    // survives this watch. After rounding, the two sizes are 12 and 13 px without large text.
    t->setFont(MakeFont(pc, {small ? 11.5 : 12.5, t->font().weight(), false, pc.caps ? 0.6 : 0}));
    t->updateGeometry();
  });
  return t;
}

// The label is drawn by the child word, so QAbstractButton's own text stays empty and the
// accessible name is set by hand. The filled variants 1 and 3 use the heavier weight.
Button* MakeButton(QWidget* parent, const Pal& p, const std::string& text, int variant, float height) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(text));
  b->setText(QString());
  ColorFn label = CtlFrame(b, p, variant, height);
  auto* w = CtlWord(b, p, [text] { return text; }, label, variant == 1 || variant == 3 ? 600 : 500);
  b->layout()->addWidget(w);
  return b;
}

// One function, busy, drives both the word shown and the button's state through separate watches.
// While it returns true the button is disabled, so a second click can't start the work again, and
// the accessible name follows the visible text.
Button* BusyButton(QWidget* parent, const Pal& p, const std::string& idle, const std::string& busyText, int variant,
                   std::function<bool()> busy, float height) {
  auto* b = new Button(parent);
  ColorFn label = CtlFrame(b, p, variant, height);
  auto* w = CtlWord(b, p, [busy, idle, busyText] { return busy() ? busyText : idle; }, label,
                    variant == 1 || variant == 3 ? 600 : 500);
  b->layout()->addWidget(w);
  kit::Watch(b, [b, busy, idle, busyText] {
    bool on = busy();
    b->busy = on;
    b->setEnabled(!on);
    b->setAccessibleName(QS(on ? busyText : idle));
  });
  return b;
}

Button* DangerBtn(QWidget* parent, const Pal& p, const std::string& text, bool filled) {
  return MakeButton(parent, p, text, filled ? 3 : 2, 28);
}

// Gives a button the unavailable look and returns the label colour to go with it. Call it after
// CtlFrame, which would overwrite these looks. It changes appearance and description, not Qt's
// enabled state.
ColorFn CtlOff(Button* b, const Pal& p) {
  b->off = true;
  b->rest.fill = b->rest.border = Fixed(p.hair2);
  b->rest.shadow = nullptr;
  b->hover = b->press = b->rest;
  b->setAccessibleDescription("unavailable");
  b->update();
  return Fixed(p.mute);
}

// ---- fields ----

Field::Field(QWidget* parent, const Pal& p, float height) : QLineEdit(parent), pal_(p) {
  setFixedHeight(static_cast<int>(height));
  int w = static_cast<int>(CtlPad(height)) - 2;
  setTextMargins(w, 0, w, 0);
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setFont(MakeFont(p, {12.5, 400}));
  QPalette qp = palette();
  // The base is transparent so that the card painted in paintEvent shows behind the text QLineEdit
  // draws.
  qp.setColor(QPalette::Base, Qt::transparent);
  qp.setColor(QPalette::Text, Q(p.ink));
  qp.setColor(QPalette::PlaceholderText, Q(p.mute));
  setPalette(qp);
}

void Field::paintEvent(QPaintEvent* e) {
  {
    // The inner block ends this painter before QLineEdit opens its own on the same widget; Qt
    // doesn't allow two at once. The frame has to come first, since the text is drawn over it.
    QPainter p(this);
    Look l;
    l.radius = pal_.r(7);
    l.fill = Fixed(pal_.card);
    // Focus wins over hover for the border colour.
    Color border = hasFocus() ? pal_.accentLine : hover_ ? pal_.mute : pal_.hair;
    l.border = Fixed(border);
    // The outer 3 px are kept free for the focus halo, whose radius is 3 larger so that its
    // corners run parallel to the frame.
    QRectF frame = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (hasFocus()) {
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(Qt::NoPen);
      p.setBrush(Q(theme::Alpha(pal_.accentLine, 0.16)));
      p.drawRoundedRect(QRectF(rect()), l.radius + 3, l.radius + 3);
    }
    PaintLook(p, frame, l);
  }
  QLineEdit::paintEvent(e);
}

void Field::enterEvent(QEnterEvent* e) {
  // A plain flag and not a signal, so the repaint has to be asked for here.
  hover_ = true;
  update();
  QLineEdit::enterEvent(e);
}
void Field::leaveEvent(QEvent* e) {
  hover_ = false;
  update();
  QLineEdit::leaveEvent(e);
}

// Binds the editor to a text signal in both directions: typing writes the signal, and a change
// from outside replaces the text. The height may range from minLines to maxLines lines.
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
  // The first text is set before the connection below exists, so filling the editor doesn't write
  // back to the signal.
  setPlainText(QS(text->Peek()));
  connect(this, &QPlainTextEdit::textChanged, this, [this] { text_->Set(toPlainText().toStdString()); });
  kit::Watch(this, [this] {
    const std::string& s = text_->Get();
    // The comparison ends the loop between the two directions. After a keystroke the signal
    // already equals the text, so setPlainText, which would reset the cursor and the undo history,
    // isn't called.
    if (toPlainText().toStdString() != s) setPlainText(QS(s));
  });
}

// Return or Enter alone submits the text and inserts no line break, even when onSubmit is empty.
// With a modifier such as Shift, the key goes on to the editor.
void Area::keyPressEvent(QKeyEvent* e) {
  if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == Qt::NoModifier) {
    if (onSubmit) onSubmit(toPlainText().toStdString());
    return;
  }
  QPlainTextEdit::keyPressEvent(e);
}

// ---- shared widgets ----

Text* Kicker(QWidget* parent, const Pal& p, const std::string& text) {
  return Word(parent, p, text, {10.5, 600, false, 1.5}, Fixed(p.mute));
}

Button* PillBtn(QWidget* parent, const Pal& p, const std::string& label, bool primary) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  ColorFn c = CtlFrame(b, p, primary ? 1 : 0, 32);
  // Latin labels on capitals or monospace skins get 10 px at the sides in place of the 12 that
  // CtlFrame set for this height.
  if ((p.caps || p.mono()) && theme::Latin(label)) b->layout()->setContentsMargins(10, 0, 10, 0);
  b->layout()->addWidget(CtlWord(b, p, [label] { return label; }, c, 600));
  return b;
}

Button* Btn(QWidget* parent, const Pal& p, const std::string& label) { return MakeButton(parent, p, label, 0, 28); }

Button* IconBtn(QWidget* parent, const Pal& p, const std::string& glyph, const std::string& label, float glyphSize) {
  auto* b = new Button(parent);
  b->setFixedSize(32, 32);
  b->setAccessibleName(QS(label));
  // The tooltip adds Esc to the label; the key itself isn't bound here.
  b->setToolTip(QS(label + " · Esc"));
  b->rest.radius = b->hover.radius = b->press.radius = p.r(8);
  b->hasHover = b->hasPress = true;
  b->hover.fill = Fixed(p.hair2);
  b->press.fill = Fixed(p.hair);
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(0);
  l->setAlignment(Qt::AlignCenter);
  Pal pc = p;
  // The colour function reads the button's hover and press signals, so the glyph repaints as the
  // pointer comes and goes.
  auto* t = MakeText(b, p, glyph, {glyphSize, 400}, [pc, b] { return b->hovered() || b->pressedNow() ? pc.ink : pc.mute; });
  t->setAlign(Qt::AlignCenter);
  l->addWidget(t);
  b->follow();
  return b;
}

// A button with no frame, whose text colour alone reacts to hover. An empty action is allowed and
// does nothing.
Button* Link(QWidget* parent, const Pal& p, const std::string& label, std::function<void()> action) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(0);
  Pal pc = p;
  l->addWidget(MakeText(b, p, label, {11.5, 600}, [pc, b] { return b->hovered() ? pc.ink2 : pc.ink; }));
  QObject::connect(b, &QAbstractButton::clicked, b, [action = std::move(action)] {
    if (action) action();
  });
  b->follow();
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
  // With the shimmer on, the colour passed in is no longer drawn: Shimmer clears the text and
  // paints over it in the palette's ink.
  if (shimmer) Shimmer(t, true, p);
  return b;
}

QWidget* Swatch(QWidget* parent, int size, Color c) {
  auto* b = new Box(parent);
  b->setFixedSize(size, size);
  b->look.fill = Fixed(c);
  b->look.radius = 2;
  return b;
}

// The signal holds the state. A click flips the signal, and the watch brings the checked state and
// the knob in line, so a change made elsewhere moves the switch in the same way.
Switch::Switch(QWidget* parent, const Pal& p, kit::Signal<bool>* on, int w, int h)
    : QAbstractButton(parent), pal_(p), w_(w), h_(h) {
  setCheckable(true);
  setFixedSize(w, h);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  // Set directly so that a new switch appears in its final position without an animation.
  progress_ = on->Peek() ? 1 : 0;
  setChecked(on->Peek());
  connect(this, &QAbstractButton::clicked, this, [on] { on->Set(!on->Peek()); });
  // The value the knob last moved to. The first run of the watch finds it equal and starts no
  // animation. It sits behind a shared pointer because the lambda can't modify its own captured
  // copies.
  auto shown = std::make_shared<bool>(on->Peek());
  kit::Watch(this, [this, on, shown] {
    bool v = on->Get();
    setChecked(v);
    if (v == *shown) return;
    *shown = v;
    kit::Animate(this, progress_, v ? 1 : 0, 140, QEasingCurve::OutCubic, [this](double x) {
      progress_ = static_cast<float>(x);
      update();
    });
  });
}

void Switch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // t runs from 0 (off) to 1 (on) and drives both the knob's position and the mix of the colours.
  float W = width(), H = height(), t = progress_;
  Color onC = disabledLook ? pal_.hair : pal_.accent;
  if (pal_.console) {
    Color border = t > 0.5f && !disabledLook ? pal_.accentLine : pal_.hair;
    p.setPen(QPen(Q(border), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, W - 1, H - 1));
    // The square knob keeps a margin of a fifth of the height. At 36 by 20 the margin is 4 and the
    // side 12, so x runs from 4 to 20 and the knob ends 4 px short of the right edge.
    float c = H / 5, s = H - 2 * c;
    p.setPen(Qt::NoPen);
    p.setBrush(Q(theme::Mix(pal_.mute, onC, t)));
    p.drawRect(QRectF(c + (W - s - 2 * c) * t, c, s, s));
  } else {
    Color offC = disabledLook ? pal_.hair2 : theme::Over(theme::ToContrast(2, pal_.ink, pal_.paper), pal_.paper);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(theme::Mix(offC, onC, t)));
    p.drawRoundedRect(QRectF(0, 0, W, H), H / 2, H / 2);
    float d = H - 4;
    // The round knob keeps 2 px to the edge at both ends. At 36 by 20 it is 16 wide and x runs
    // from 2 to 18.
    QRectF knob(2 + t * (W - H), 2, d, d);
    kit::PaintShadow(p, knob, d / 2, 0, 1, 3, 0, QColor(0, 0, 0, 64));
    p.setBrush(Qt::white);
    p.drawEllipse(knob);
  }
  if (hasFocus()) {
    p.setPen(QPen(Q(theme::Alpha(pal_.accentLine, 0.55)), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), H / 2, H / 2);
  }
}

Switch* Toggle(QWidget* parent, const Pal& p, kit::Signal<bool>* on, bool phone) {
  return phone ? new Switch(parent, p, on, 51, 31) : new Switch(parent, p, on, 36, 20);
}
Switch* BigToggle(QWidget* parent, const Pal& p, kit::Signal<bool>* on) { return new Switch(parent, p, on, 44, 26); }

namespace {

// Paints a text with a moving bright band (the shimmer) over a faded copy.
class ShimmerOver : public QWidget {
 public:
  // A child laid over the text. It makes the text itself clear, so that the two copies don't show
  // on top of each other, and lets the mouse through.
  ShimmerOver(Text* t, Color ink) : QWidget(t), t_(t), ink_(ink) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    t->setColor([] { return theme::kClear; });
    anim_ = new QVariantAnimation(this);
    anim_->setStartValue(0.0);
    anim_->setEndValue(1.0);
    anim_->setDuration(1100);
    // The band restarts without end until the overlay is destroyed, which also deletes the
    // animation.
    anim_->setLoopCount(-1);
    connect(anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
      pos_ = v.toDouble();
      update();
    });
    if (!kit::Still()) anim_->start();
    else pos_ = 0.5;
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The overlay belongs to no layout, so it takes over the text's current size here.
    setGeometry(t_->rect());
    QPainter p(this);
    QLinearGradient g(0, 0, width(), 0);
    QColor dim = Q(ink_);
    // The faded copy has about 35 percent of the ink's own opacity: an alpha of 255 gives 89.
    dim.setAlpha(89 * ink_.a / 255);
    g.setColorAt(0, dim);
    // Gradient stops have to lie between 0 and 1, so the band's edges are clamped. At position 0.1
    // the text is dim at 0, brightest at 0.1 and dim again from 0.35.
    g.setColorAt(std::max(pos_ - 0.25, 0.0), dim);
    g.setColorAt(pos_, Q(ink_));
    g.setColorAt(std::min(pos_ + 0.25, 1.0), dim);
    g.setColorAt(1, dim);
    p.setPen(QPen(QBrush(g), 1));
    p.setFont(t_->font());
    QFontMetricsF fm(t_->font());
    p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(t_->text(), Qt::ElideRight, width()));
  }

 private:
  Text* t_;
  Color ink_;
  QVariantAnimation* anim_;
  double pos_ = 0;
};

}  // namespace

// Adds the overlay to a text. Passing false leaves the text as it is and doesn't end a shimmer
// already running.
void Shimmer(Text* t, bool on, const Pal& p) {
  if (!on) return;
  t->setProperty("shimmer", true);
  auto* s = new ShimmerOver(t, p.ink);
  s->setGeometry(t->rect());
  // A child created after its parent was shown stays hidden until show() is called.
  s->show();
}

namespace {
// Picks whichever colour stands out more from the background; on a tie b wins.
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

// The skin's tag style decides the drawing: a border at 60 percent, a solid fill, or a 12 percent
// tint for any other value. On a solid fill the text can't keep the tag's colour, so ink or paper
// is taken, whichever has more contrast.
QWidget* Tag(QWidget* parent, const Pal& p, const std::string& text, Color c) {
  auto* b = new Box(parent);
  b->look.radius = p.r(4);
  Color ink = c;
  if (p.tags == "outline") {
    b->look.border = Fixed(theme::Alpha(c, 0.6));
  } else if (p.tags == "solid") {
    b->look.fill = Fixed(c);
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
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The watch subscribes to the state and the colour. paintEvent reads both through Untracked,
    // so painting adds no subscriptions of its own.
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
    // The points stay 1 px inside the widget, so that the 1.3 px stroke with its round caps isn't
    // clipped. Open, the line runs (1,5), (4.5,1), (8,5).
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

float RoundHalfAway(float x) { return std::round(x); }

// ---- segmented controls, selects, kv, info tips ----

QWidget* Segmented(QWidget* parent, const Pal& p, kit::Signal<std::string>* value, const std::vector<Choice>& choices) {
  auto* track = new Box(parent);
  track->look.fill = Fixed(p.hair2);
  track->look.radius = p.r(8);
  track->setFixedHeight(32);
  auto* l = track->row(0, QMargins(2, 2, 2, 2));
  Pal pc = p;
  // The selected segment's fill: on dark palettes the paper moved 14 percent towards the ink, on
  // light ones the card colour.
  Color selFill = p.dark ? theme::Mix(p.paper, p.ink, 0.14) : p.card;
  for (const Choice& c : choices) {
    auto* b = new Button(track);
    b->setAccessibleName(QS(c.label));
    b->ring = [pc] { return pc.accLine(); };
    b->hasHover = b->hasPress = true;
    b->rest.radius = b->hover.radius = b->press.radius = p.r(6);
    std::string v = c.value;
    // Skins with the "bracket" pick draw no filled segment; there the selection shows in the
    // text's colour and weight.
    bool bracket = p.pick == "bracket";
    // Selection is worked out from the signal and not stored, so a click just sets the signal. A
    // value that matches no choice leaves every segment unselected.
    auto selected = [value, v] { return value->Get() == v; };
    b->rest.fill = [selected, selFill, bracket] { return selected() && !bracket ? selFill : theme::kClear; };
    b->rest.shadow = [selected, bracket] { return selected() && !bracket ? Color{0, 0, 0, 36} : theme::kClear; };
    b->rest.sy = 1;
    b->rest.blur = 2;
    // Hover and press copy the rest look, shadow included, and change the fill for unselected
    // segments alone.
    b->hover = b->rest;
    b->hover.fill = [selected, selFill, bracket, pc] { return selected() && !bracket ? selFill : pc.hover; };
    b->press = b->rest;
    b->press.fill = [selected, selFill, bracket, pc] { return selected() && !bracket ? selFill : pc.hair; };
    auto* bl = b->row(0, QMargins(10, 0, 10, 0));
    bl->setAlignment(Qt::AlignCenter);
    auto* t = CtlWord(b, p, [label = c.label] { return label; }, [selected, pc] { return selected() ? pc.ink : pc.ink2; }, 500);
    // Runs beside the font watch inside CtlWord. That one rebuilds the font but keeps its weight,
    // so the two don't undo each other.
    kit::Watch(t, [t, selected] {
      QFont f = t->font();
      f.setWeight(selected() ? QFont::DemiBold : QFont::Medium);
      t->setFont(f);
    });
    bl->addWidget(t);
    QObject::connect(b, &QAbstractButton::clicked, b, [value, v] { value->Set(v); });
    b->setProperty("selected", false);
    kit::Watch(b, [b, selected] { b->setProperty("selected", selected()); });
    b->follow();
    l->addWidget(b);
  }
  track->follow();
  track->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return track;
}

Button* Select(QWidget* parent, const Pal& p, kit::Signal<std::string>* value, const std::vector<Choice>& choices,
               float height) {
  auto* b = new Button(parent);
  ColorFn label = CtlFrame(b, p, 0, height);
  int w = static_cast<int>(CtlPad(height));
  b->layout()->setContentsMargins(w, 0, w - 2, 0);
  // Finds the text for the current value. A choice with an empty label shows its value, and a
  // value that isn't among the choices is shown as it is.
  auto labelOf = [value, choices] {
    const std::string& v = value->Get();
    for (const auto& c : choices)
      if (c.value == v) return c.label.empty() ? c.value : c.label;
    return v;
  };
  auto* t = CtlWord(b, p, labelOf, label, 500);
  // The label's own width is ignored, so a long choice doesn't widen the button; the text takes
  // the space left beside the chevron and elides.
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  static_cast<QHBoxLayout*>(b->layout())->addWidget(t, 1);
  Pal pc = p;
  static_cast<QHBoxLayout*>(b->layout())->addWidget(Chevron(b, [] { return false; }, Fixed(p.mute)));
  b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  kit::Watch(b, [b, labelOf] { b->setAccessibleName(QS(labelOf())); });
  QObject::connect(b, &QAbstractButton::clicked, b, [b, value, choices] {
    // The menu is built anew at each click, so its check mark reflects the value at that moment.
    // exec() returns once the menu has closed, which is why it can live on the stack.
    QMenu menu(b);
    auto* group = new QActionGroup(&menu);
    for (const auto& c : choices) {
      QAction* a = menu.addAction(QS(c.label.empty() ? c.value : c.label));
      a->setCheckable(true);
      a->setChecked(c.value == value->Peek());
      group->addAction(a);
      QObject::connect(a, &QAction::triggered, b, [value, v = c.value] { value->Set(v); });
    }
    menu.exec(b->mapToGlobal(QPoint(0, b->height())));
  });
  return b;
}

QWidget* KV(QWidget* parent, const Pal& p, const std::vector<std::pair<std::string, std::string>>& rows) {
  auto* col = new QWidget(parent);
  auto* l = new QVBoxLayout(col);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(5);
  for (const auto& [k, v] : rows) {
    auto* r = new QHBoxLayout;
    r->setSpacing(12);
    auto* kt = MakeText(col, p, k, {12, 400}, Fixed(p.mute));
    // A fixed key width makes the values line up across the rows; the value takes the remaining
    // width.
    kt->setFixedWidth(110);
    auto* vt = MakeText(col, p, v, {12, 400}, Fixed(p.ink));
    vt->setToolTip(QS(v));
    r->addWidget(kt, 0, Qt::AlignTop);
    r->addWidget(vt, 1, Qt::AlignTop);
    l->addLayout(r);
  }
  return col;
}

namespace {
class InfoIcon : public QWidget {
 public:
  InfoIcon(QWidget* parent, Button* owner, Pal p) : QWidget(parent), owner_(owner), p_(std::move(p)) {
    setFixedSize(13, 13);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      (void)owner_->hovered();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The icon is drawn on a 24-unit grid and scaled to the widget. At 13 px the 1.8 stroke comes
    // out just under 1 px wide.
    p.scale(width() / 24.0, height() / 24.0);
    bool hot = kit::Untracked([&] { return owner_->hovered(); });
    p.setPen(QPen(Q(hot ? p_.ink2 : p_.faint), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawEllipse(QPointF(12, 12), 9, 9);
    p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
    // With a round cap a single point is drawn as a dot as wide as the pen.
    p.drawPoint(QPointF(12, 7.6));
  }

 private:
  Button* owner_;
  Pal p_;
};
}  // namespace

// The text serves as tooltip and accessible name, so what the icon explains on hover can also be
// read by assistive tools.
QWidget* InfoTip(QWidget* parent, const Pal& p, const std::string& text) {
  auto* b = new Button(parent);
  b->setFixedSize(18, 18);
  b->rest.radius = p.r(9);
  b->setAccessibleName(QS(text));
  b->setToolTip(QS(text));
  b->ring = [p] { return p.accLine(); };
  auto* l = b->row(0);
  l->setAlignment(Qt::AlignCenter);
  l->addWidget(new InfoIcon(b, b, p));
  return b;
}

// ---- tables ----

namespace {

// The sort arrow of the line-icon style: a 24-unit box, round caps and joins, stroke 1.8.
class SortMarkW : public QWidget {
 public:
  SortMarkW(QWidget* parent, std::function<bool()> up, ColorFn color, std::function<bool()> shown)
      : QWidget(parent), up_(std::move(up)), color_(std::move(color)), shown_(std::move(shown)) {
    setFixedSize(10, 10);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::Watch(this, [this] {
      // Without a shown function the mark is permanently visible. The direction and colour are
      // read even while it is hidden, so the watch stays subscribed to them.
      bool on = !shown_ || shown_();
      (void)up_();
      (void)color_();
      // Kept in the layout while hidden would leave a gap: it is shown and hidden instead.
      setVisible(on);
      update();
    });
  }
  bool up() const { return up_(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(width() / 24.0, height() / 24.0);
    QPen pen(Q(color_()), 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    if (kit::Untracked([&] { return up_(); })) {
      path.moveTo(12, 19);
      path.lineTo(12, 5);
      path.moveTo(6, 11);
      path.lineTo(12, 5);
      path.lineTo(18, 11);
    } else {
      path.moveTo(12, 5);
      path.lineTo(12, 19);
      path.moveTo(6, 13);
      path.lineTo(12, 19);
      path.lineTo(18, 13);
    }
    p.drawPath(path);
  }

 private:
  std::function<bool()> up_;
  ColorFn color_;
  std::function<bool()> shown_;
};

}  // namespace

Text* TableHeadText(QWidget* parent, const Pal& p, const std::string& label, ColorFn color) {
  return Word(parent, p, label, {10.5, 600, false, 0.6}, std::move(color));
}

QWidget* SortMark(QWidget* parent, bool ascending, Color color) {
  return new SortMarkW(parent, [ascending] { return ascending; }, Fixed(color), nullptr);
}

// A sorted column shows its real direction; an unsorted one shows ascFirst, the direction it
// starts with.
bool SortMarkUp(bool sorted, bool ascending, bool ascFirst) { return sorted ? ascending : ascFirst; }

// A clickable column head with its sort mark. The mark appears while the column is sorted or the
// pointer is over the head. The sorted, ascending and click functions may be empty: the column
// then counts as unsorted, or a click does nothing.
Button* TableSortHead(QWidget* parent, const Pal& p, const std::string& label, std::function<bool()> sorted,
                      std::function<bool()> ascending, bool ascFirst, bool right, std::function<void()> click) {
  auto* b = new Button(parent);
  b->setAccessibleName(QS(label));
  b->ring = [p] { return p.accLine(); };
  b->setMinimumWidth(0);
  auto* l = b->row(3);
  l->setAlignment(right ? (Qt::AlignRight | Qt::AlignVCenter) : (Qt::AlignLeft | Qt::AlignVCenter));
  Pal pc = p;
  auto isSorted = [sorted] { return sorted && sorted(); };
  auto* t = TableHeadText(b, p, label, [pc, b, isSorted] { return isSorted() ? pc.ink : b->hovered() ? pc.ink2 : pc.mute; });
  // It may shrink to nothing (its minimum width is 0) and ends in "…" when cut.
  t->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  auto* mark = new SortMarkW(
      b, [isSorted, ascending, ascFirst] { return SortMarkUp(isSorted(), ascending && ascending(), ascFirst); },
      [pc, isSorted] { return isSorted() ? pc.ink : pc.faint; }, [b, isSorted] { return isSorted() || b->hovered(); });
  mark->setObjectName("sort-mark");
  // In a right-aligned head the mark goes before the label, so that the label keeps to the
  // column's right edge whether or not the mark shows.
  if (right) {
    l->addStretch(1);
    l->addWidget(mark);
    l->addWidget(t, 0);
  } else {
    l->addWidget(t, 0);
    l->addWidget(mark);
    l->addStretch(1);
  }
  QObject::connect(b, &QAbstractButton::clicked, b, [click] {
    if (click) click();
  });
  b->follow();
  return b;
}

// Folds the sort state into one number: 0 is unsorted, above 0 ascending, below 0 descending.
// Without a dir function the column counts as unsorted.
Button* HeadCell(QWidget* parent, const Pal& p, const std::string& label, std::function<int()> dir,
                 std::function<void()> onSort, bool right) {
  // A left-aligned column starts ascending, a right-aligned (numbers) one descending.
  return TableSortHead(
      parent, p, label, [dir] { return dir && dir() != 0; }, [dir] { return dir && dir() > 0; }, !right, right,
      std::move(onSort));
}

Text* Cell(QWidget* parent, const Pal& p, const std::string& text, bool number) {
  auto* t = MakeText(parent, p, text, {12, 400, number}, Fixed(number ? p.ink2 : p.ink));
  t->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  if (number) t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  CellClip(t, text);
  return t;
}

namespace {

// Answers tooltip requests with the full text while the cell shows it cut.
class ClipTip : public QObject {
 public:
  // Being a child of the text, the filter is deleted together with it.
  ClipTip(Text* t, QString full) : QObject(t), t_(t), full_(std::move(full)) {}
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ToolTip) return false;
    auto* he = static_cast<QHelpEvent*>(e);
    // Whether the text is cut is checked at the moment of the request, so the answer is right
    // after a column has been resized.
    if (t_->elided()) QToolTip::showText(he->globalPos(), full_, t_);
    else QToolTip::hideText();
    // Consumes the request, so the widget's own tooltip handling doesn't run as well.
    return true;
  }

 private:
  Text* t_;
  QString full_;
};

// Press and hold: a timer started by a press, stopped by a release, a move or the widget
// hiding.
class Hold : public QObject {
 public:
  Hold(QWidget* w, std::function<void()> fn) : QObject(w), fn_(std::move(fn)) {
    timer_.setSingleShot(true);
    // The delay is the platform's own press-and-hold time.
    timer_.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      if (fn_) fn_();
    });
  }
  // Watches the widget's events and lets them pass, so its normal handling goes on; a release
  // after a completed hold still reaches the widget.
  bool eventFilter(QObject*, QEvent* e) override {
    switch (e->type()) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(e);
        if (m->button() == Qt::LeftButton) {
          at_ = m->globalPosition().toPoint();
          timer_.start();
        }
        break;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(e);
        // A small shake is tolerated. The distance is the sum of both axes, so a move of 5 and 5
        // keeps the timer running while 6 and 5 stops it.
        if (timer_.isActive() && (m->globalPosition().toPoint() - at_).manhattanLength() > 10) timer_.stop();
        break;
      }
      case QEvent::MouseButtonRelease:
      case QEvent::Hide:
      case QEvent::Leave:
        timer_.stop();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  std::function<void()> fn_;
  QTimer timer_;
  QPoint at_;
};

}  // namespace

// Sets the single-line mode, since elided() reports a cut in that mode alone, and installs the
// tooltip filter. The full text is copied now and doesn't follow a later setText; a second call
// would add a second filter.
void CellClip(Text* t, const std::string& full) {
  t->setWrap(0);
  t->setToolTip(QString());
  t->installEventFilter(new ClipTip(t, QS(full)));
}

void LongPress(QWidget* w, std::function<void()> fn) { w->installEventFilter(new Hold(w, std::move(fn))); }

// The background of a table row. A flagged Fill row gets a 6 percent ink tint, 9 while active; a
// flagged Open row gets paper2 and doesn't react to being active. Unflagged rows are clear until
// active.
Color TableRowColor(const Pal& p, RowKind kind, bool flag, bool active) {
  switch (kind) {
    case RowKind::Fill:
      if (flag) return theme::Alpha(p.ink, active ? 0.09 : 0.06);
      return active ? p.hover : theme::kClear;
    case RowKind::Open:
    case RowKind::OpenTouch:
      if (flag) return p.paper2;
      return active ? p.hover : theme::kClear;
  }
  return theme::kClear;
}

namespace {
void RowLook(Button* row, const Pal& p, RowKind kind, std::function<bool()> flag) {
  row->rest.fill = [row, p, kind, flag] {
    // Touch rows react to a press, since a finger doesn't hover; the others react to the pointer.
    // Both states are signals, so this single fill function is enough to repaint the row.
    bool active = kind == RowKind::OpenTouch ? row->pressedNow() : row->hovered();
    return TableRowColor(p, kind, flag && flag(), active);
  };
  row->follow();
}
}  // namespace

void TableRowFill(Button* row, const Pal& p, std::function<bool()> selected) {
  RowLook(row, p, RowKind::Fill, std::move(selected));
}
void TableRowOpen(Button* row, const Pal& p, std::function<bool()> open) { RowLook(row, p, RowKind::Open, std::move(open)); }
void TableRowOpenTouch(Button* row, const Pal& p, std::function<bool()> open) {
  RowLook(row, p, RowKind::OpenTouch, std::move(open));
}

// Merges a refreshed list into the order already on screen: ids that still exist keep their held
// order, and new ones follow in fresh order. Held [c, a, x] with fresh [a, b, c] gives [c, a, b].
std::vector<std::string> HeldOrder(const std::vector<std::string>& held, const std::vector<std::string>& fresh) {
  std::unordered_map<std::string, size_t> pos;
  pos.reserve(fresh.size());
  // If an id occurs twice in fresh, its last position is kept here; the other copy is added by the
  // final loop, so the result has as many entries as fresh.
  for (size_t i = 0; i < fresh.size(); ++i) pos[fresh[i]] = i;
  std::vector<char> taken(fresh.size(), 0);
  std::vector<std::string> out;
  out.reserve(fresh.size());
  for (const auto& h : held) {
    auto it = pos.find(h);
    // Skips ids that are gone from fresh and repeats within held.
    if (it == pos.end() || taken[it->second]) continue;
    taken[it->second] = 1;
    out.push_back(fresh[it->second]);
  }
  for (size_t i = 0; i < fresh.size(); ++i)
    if (!taken[i]) out.push_back(fresh[i]);
  return out;
}

}  // namespace zorel::ui::controls
