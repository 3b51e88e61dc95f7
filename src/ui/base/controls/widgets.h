// The painted pieces every screen builds from: plain text, boxes, control frames and buttons,
// fields, the shared widgets (kicker, pill, icon button, switches, tags, chevrons, flags), the
// segmented control, the select and the info tip. Colours are palette roles, given as
// functions so that views follow the window's active state and the palette reactively.
#pragma once

#include <QAbstractButton>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"

class QBoxLayout;
class QHBoxLayout;
class QVBoxLayout;

namespace zorel::ui::controls {

using theme::Color;
using theme::Pal;
using ColorFn = std::function<Color()>;
using TextFn = std::function<std::string()>;

QColor Q(Color c);
inline ColorFn Fixed(Color c) {
  return [c] { return c; };
}
QString QS(const std::string& s);

struct FontSpec {
  double size = 13;
  int weight = 400;
  bool tabular = false;
  double spacing = 0;   // letter spacing in px
  bool display = false;  // the skin's display face
  bool underline = false;
  // Line height as a multiple of the size (0: the face's own spacing); a text that sets it
  // is as tall as its lines at that height.
  double lineHeight = 0;
};
// The font for a palette: the skin's body (or display, or label) face, scaled for large text.
QFont MakeFont(const Pal& p, const FontSpec& f);
// Sets a font's size to px. Qt takes a pixel size only as a whole number, so a fractional size
// (12.5, 11.5) is given in points at the screen's logical DPI, which draws it at exactly px.
void SetFontPx(QFont& font, double px);
// A font's size in px, whichever of the two ways it was given.
double FontPx(const QFont& font);
// Registers the families behind the skins' face presets; the window calls it once.
QStringList FaceFamilies(const std::string& preset);

// Plain text (never rich text), elided to its width, or wrapped up to maxLines.
class Text : public QWidget {
 public:
  Text(QWidget* parent, const Pal& p, FontSpec f, ColorFn color);
  void setText(const std::string& s);
  void setAccessible(const std::string& s);
  QString text() const { return text_; }
  void setColor(ColorFn c);
  void setWrap(int maxLines);  // 0: one line
  void setAlign(Qt::Alignment a) { align_ = a; }
  void setLineHeight(double factor);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return maxLines_ > 0; }
  int heightForWidth(int w) const override;
  Color color() const { return color_ ? color_() : Color{}; }
  const ColorFn& colorFn() const { return color_; }
  // The text is shown cut short.
  bool elided() const;
  // The box does not follow the text (a table cell of fixed or given width): a new text is
  // repainted without asking the layout to measure it again.
  void setSteady(bool on) { steady_ = on; }
  // A one-line text that morphs when it changes while shown: the old text rises a little and
  // fades out as the new one rises into its place and fades in, over the kit's shared motion.
  // Off by default; under the still flag the new text stands at once.
  void setMorph(bool on) { morph_ = on; }
  // A wrapped text whose lines come out of about one length (the narrowest width that keeps
  // as many lines), as a title's should.
  void setBalanced(bool on);
  // Starts the morph from a text this element did not show itself (a region rebuilt with a new
  // text stands where the old one was); nothing when it equals the shown text.
  void morphFrom(const std::string& was);
  // A morph is under way.
  bool morphing() const { return morphAnim_ != nullptr; }
  // The text a morph under way leaves, else the text shown: what a rebuilt successor morphs from.
  QString leavingText() const { return morphAnim_ && morphT_ < 1 ? morphWas_ : text_; }
  // The text answers tooltip requests itself (an event filter that shows its full text while it
  // is cut): the pointer stops on it as it does on a text with a tooltip.
  void answerTips();

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override;
  void changeEvent(QEvent* e) override;
  // What a text that lays out and paints its lines itself (the phone's padded text) shares:
  // the text after its lead flag and that flag's country code (empty when it leads with none),
  // the lines of that text at a width (less the lead), at most maxLines (0: no limit) with
  // the last cut short, which cut then says, the width the lead takes and its painting.
  const QString& body() const { return body_; }
  const std::string& leadFlag() const { return flag_; }
  QStringList layoutAt(int w, int maxLines, bool* cut) const;
  // A text that leads with a flag emoji (two regional indicators) is drawn with the round flag
  // in their place: no installed face draws those pairs, and they would show as two boxes.
  int leadW() const;
  void paintLead(class QPainter& p, double x, double midY, const std::string& code) const;

 private:
  // The wrapped lines at a width as painted, the last one cut; measured once per text, font
  // and width, since layouts ask the height for the same widths again and again.
  const QStringList& linesAt(int w) const;
  void forget();
  // The height of one line: the face's spacing, or the line height when one is set.
  double lineStep() const;
  void startMorph(const QString& was, Color wasColor);
  // Lets the pointer stop on the text while it has a tip to show, else passes it through.
  void followTips();
  void paintLine(class QPainter& p, const QRect& box, const QString& shown, const std::string& flag) const;
  QString text_;
  QString body_;      // the text as drawn after the lead flag (the text itself when none)
  std::string flag_;  // the lead flag's country code, or empty
  ColorFn color_;
  int maxLines_ = 0;
  bool balanced_ = false;
  double lineHeight_ = 0;
  bool steady_ = false;
  bool morph_ = false;
  bool answersTips_ = false;
  // The text leaving in a morph, its lead flag and colour, and how far the morph is (0 to 1).
  QString morphWas_, morphBody_;
  QStringList morphLines_;  // a wrapped text's old lines while it morphs
  std::string morphFlag_;
  Color morphColor_;
  double morphT_ = 1;
  QPointer<QObject> morphAnim_;
  Qt::Alignment align_ = Qt::AlignLeft | Qt::AlignVCenter;
  struct Measured {
    int w = -1;
    QStringList lines;
  };
  mutable Measured measured_[4];
  mutable int measuredNext_ = 0;
  mutable double advance_ = -1;
  mutable int elidedW_ = -1;
  mutable QString elided_;
};

// A text that follows text() and color() reactively.
Text* MakeText(QWidget* parent, const Pal& p, TextFn text, FontSpec f, ColorFn color);
Text* MakeText(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, ColorFn color);
// The palette's word: capitals on capitals skins, the skin's label face.
Text* Word(QWidget* parent, const Pal& p, const std::string& text, FontSpec f, ColorFn color);
Text* WordOf(QWidget* parent, const Pal& p, TextFn text, FontSpec f, ColorFn color);

// A painted box: fill, border, corner radius and shadow, each re-read reactively.
struct Look {
  ColorFn fill;
  ColorFn border;
  float borderWidth = 1;
  float radius = 0;
  // Shadow: offset, blur, spread and colour (none when the colour is clear).
  float sx = 0, sy = 0, blur = 0, spread = 0;
  ColorFn shadow;
};

class Box : public QWidget {
 public:
  explicit Box(QWidget* parent = nullptr);
  Look look;
  // Margin outside the painted frame for the shadow (the frame is the rect less it).
  int shadowRoom = 0;
  QHBoxLayout* row(int gap = 0, QMargins m = {});
  QVBoxLayout* column(int gap = 0, QMargins m = {});
  // Repaints when anything the look reads changes.
  void follow();

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A box of a fixed width (setFixedWidth) that asks for the height its content needs at that
// width, wrapped texts included: cards of dialogs and menus, which a layout places by their
// size hint.
class FitBox : public Box {
 public:
  explicit FitBox(QWidget* parent = nullptr) : Box(parent) {}
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
};

// A pressable control: keyboard (Space, Enter), focus ring, accessible as a button. Its
// look has rest, hover and pressed states; hovered()/pressed() are reactive.
class Button : public QAbstractButton {
 public:
  explicit Button(QWidget* parent = nullptr);
  Look rest, hover, press;
  bool hasHover = false, hasPress = false;
  bool focusRing = true;
  ColorFn ring;  // the focus ring's colour (accent line)
  bool busy = false;
  bool off = false;  // the unavailable look (input still works)
  // A button that can't act yet: off, and the whole control (label, frame and glow) drawn at
  // opacity 0.45; on again at full opacity. The caller's click handler still decides.
  void setOff(bool on);
  // The opacity the control is drawn at now (0.45 while set off by setOff, else 1).
  double shownOpacity() const;
  bool hovered() { return hover_.Get(); }
  bool pressedNow() { return pressed_.Get(); }
  QHBoxLayout* row(int gap = 0, QMargins m = {});
  QVBoxLayout* column(int gap = 0, QMargins m = {});
  void follow();
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
  int heightForWidth(int w) const override { return layout() ? layout()->totalHeightForWidth(w) : -1; }
  // The look painted now: pressed, hovered or at rest.
  const Look& drawnLook() const;
  // The looks' shadow is drawn around the button, reaching past its edge, by a layer that lies
  // beside it and under it (the button itself can paint only inside its own box). The layer
  // follows the button's place, visibility and look; it is made once.
  void shadowOutside();
  // That layer, or null.
  QWidget* outsideLayer() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  // The focus ring, 2 px of the ring colour at 0.55 just inside face, while the button has the
  // focus; a window with a focus look of its own rings it from outside instead (outer_ring.h).
  // Buttons that paint a face of their own call it with that face.
  void paintFocusRing(QPainter& p, const QRectF& face);
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  kit::Signal<bool> hover_{false}, pressed_{false};
  QPointer<QWidget> outside_;
  bool wantOutside_ = false;  // made once the button has a parent
  bool dimmed_ = false;       // drawn at 0.45 by setOff
};

// ---- control frames (variants 0 plain, 1 primary, 2 danger, 3 danger filled, 4 quiet) ----

float CtlPad(float height);
// Styles b as a control frame; returns the label colour function.
ColorFn CtlFrame(Button* b, const Pal& p, int variant, float height);
// The label of a framed control, in the skin's label face: 12.5 px, or 11.5 px for Latin text
// on capitals and monospace skins. A control that names its own size gives it as size (the
// same step smaller there).
Text* CtlWord(QWidget* parent, const Pal& p, TextFn text, ColorFn color, int weight, double size = 12.5);
Button* MakeButton(QWidget* parent, const Pal& p, const std::string& text, int variant, float height);
// While busy() holds: disabled (not dimmed), marked busy, named and labelled busyText; with
// shimmer its label shimmers meanwhile.
Button* BusyButton(QWidget* parent, const Pal& p, const std::string& idle, const std::string& busyText, int variant,
                   std::function<bool()> busy, float height, bool shimmer = false);
Button* DangerBtn(QWidget* parent, const Pal& p, const std::string& text, bool filled);
// The unavailable look; returns the label colour (mute).
ColorFn CtlOff(Button* b, const Pal& p);
// The accent glow of a lit control: on skins that glow, other than console skins, a soft shadow
// around b (no offset, blur 14, the accent at half its alpha), drawn outside it. Elsewhere b
// stays flat. Sets the rest look, so call it before hover and press copy rest.
void Lit(Button* b, const Pal& p);

// A one-line field in the field frame (hover border, accent ring while focused). The frame is
// the widget itself, as high as given; its text stands CtlPad(height) - 2 px in from each side.
class Field : public QLineEdit {
 public:
  Field(QWidget* parent, const Pal& p, float height);
  // No frame of its own (it stands inside a box that draws one).
  bool bare = false;
  // The text is in error while on() holds (read reactively): the border takes the signal
  // colour, focused or not.
  void setError(std::function<bool()> on);
  bool inError() const { return error_; }
  // A title edited in place: no fill, a clear 1-px border (hair while focused, no ring),
  // radius 6 and 4 px of padding a side, so its text stands 4 px in from the field's edge.
  void setTitleLook();
  bool titleLook() const { return title_; }
  // The border colour painted now.
  Color borderNow() const;
  // The soft focus ring, shown while the field has the focus: it lies outside the frame (the
  // frame fills the whole widget), kRing px wide, on a layer of an ancestor with room for it.
  // Null while none is shown (a bare field or a title has none).
  static constexpr int kRing = 3;
  QWidget* focusRing() const { return ring_; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  bool event(QEvent* e) override;

 private:
  void showRing(bool on);
  Pal pal_;
  bool hover_ = false;
  bool error_ = false;
  bool title_ = false;
  QPointer<QWidget> ring_;
};

// A multi-line text area bound to a text signal.
class Area : public QPlainTextEdit {
 public:
  Area(QWidget* parent, const Pal& p, kit::Signal<std::string>* text, int minLines, int maxLines);
  std::function<void(const std::string&)> onSubmit;  // Enter without modifiers

 protected:
  void keyPressEvent(QKeyEvent* e) override;

 private:
  kit::Signal<std::string>* text_;
};

// ---- shared widgets ----

Text* Kicker(QWidget* parent, const Pal& p, const std::string& text);
Button* PillBtn(QWidget* parent, const Pal& p, const std::string& label, bool primary);
// The standard text button (height 28), or its TV form where BtnTvForm gives one.
Button* Btn(QWidget* parent, const Pal& p, const std::string& label);
// The TV form of Btn, plugged in by the TV settings' library: it gives the TV's button while
// the TV settings build their rows, and null anywhere else (Btn then builds its own).
std::function<Button*(QWidget* parent, const Pal& p, const std::string& label)>& BtnTvForm();
Button* IconBtn(QWidget* parent, const Pal& p, const std::string& glyph, const std::string& label, float glyphSize);
// A link-looking button (11.5 px, weight 600, ink, ink2 under the pointer).
Button* Link(QWidget* parent, const Pal& p, const std::string& label, std::function<void()> action);
// A text button that reads as a link in a line of text: 12.5 px, weight 600, ink, underlined,
// never wrapped or shrunk.
Button* UnderLink(QWidget* parent, const Pal& p, const std::string& label, std::function<void()> action);
// An underlined action word (issue buttons, state list): padding 5 above and below, 6 at the
// sides. Lay it out through an Overhang of 6/5, so the padding reaches past its place and the
// text sits where a plain word would.
Button* ActWord(QWidget* parent, const Pal& p, const std::string& label, ColorFn color, bool shimmer = false);

// The place a widget keeps in a layout when its padding reaches past it (negative margins of
// `reach`): the stand-in goes into the layout with the widget's size less the reach, and the
// widget, a sibling under the same parent, stands over it that much larger on each side. The
// stand-in follows the widget's size hint; it is invisible to the pointer and to screen readers.
class Overhang : public QWidget {
 public:
  Overhang(QWidget* parent, QWidget* over, QMargins reach = QMargins(6, 5, 6, 5));
  QWidget* over() const { return over_; }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void fit();
  void place();
  QPointer<QWidget> over_;
  QMargins reach_;
};
QWidget* Swatch(QWidget* parent, int size, Color c);

// The switch on a bool signal; progress animates over 140 ms.
class Switch : public QAbstractButton {
 public:
  Switch(QWidget* parent, const Pal& p, kit::Signal<bool>* on, int w, int h);
  float progress() const { return progress_; }
  bool disabledLook = false;
  QSize sizeHint() const override { return {w_, h_}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  Pal pal_;
  int w_, h_;
  float progress_ = 0;
};
// The standard switch: 51 × 31 while the window is narrow (the phone layout, NarrowWindow) or
// when phone is set, else 36 × 20.
Switch* Toggle(QWidget* parent, const Pal& p, kit::Signal<bool>* on, bool phone = false);
// Whether the window is narrow enough for the phone layout, read once by what is built for it.
// The window registers its own test (owner: the window's root object) and takes it back when
// it goes; with none registered, no window is narrow.
bool NarrowWindow();
void SetNarrowWindow(const void* owner, std::function<bool()> narrow);
void DropNarrowWindow(const void* owner);
// The switch's face in box: track and knob at progress t (0 off, 1 on), unavailable when
// disabled. Shared by the switch and the marks that draw one.
void PaintSwitchFace(class QPainter& p, const Pal& pal, const QRectF& box, float t, bool disabled);
Switch* BigToggle(QWidget* parent, const Pal& p, kit::Signal<bool>* on);

// A busy text: a bright band sweeping across it every 1.1 s (a still text under the still flag).
// Turning it on again keeps the one band; turning it off gives the text its own colour back.
void Shimmer(Text* t, bool on, const Pal& p);

QWidget* FailTag(QWidget* parent, const Pal& p, const std::string& text, double size);
QWidget* Tag(QWidget* parent, const Pal& p, const std::string& text, Color c);
QWidget* Chevron(QWidget* parent, std::function<bool()> open, ColorFn color);
// A right-pointing chevron, 6 × 9, drawn in c: a mark (no input, hidden from accessibility)
// at the end of a row that opens something.
QWidget* ChevronRight(QWidget* parent, Color c);
// A round flag of a flag emoji (a dashed circle when there is none).
QWidget* FlagBadge(QWidget* parent, const Pal& p, const std::string& flag, int size);
std::string CountryCode(const std::string& flag);
// The country code of the flag emoji a text leads with (empty when it leads with none), and
// the text after it and the space that follows it.
std::string LeadFlag(const QString& text, QString* rest);
// The built-in round flag of a country code, or an empty renderer path when there is none.
bool HasFlag(const std::string& code);
// Paints the flag of code in rect (false when there is no built-in one).
bool PaintFlag(class QPainter& painter, const QRectF& rect, const std::string& code);
// Paints the round badge of a flag emoji in box: the built-in flag, or the country code on a
// hair2 disc when there is none, under a faint closing ring; a dashed circle without a flag.
void PaintFlagBadge(class QPainter& painter, const Pal& p, const QRectF& box, const std::string& flag);
float RoundHalfAway(float x);

// ---- places ----

// The flag emoji of a node's place (empty while it has none).
std::string NodeFlag(const app::NodeView& n);
// A row: the node's round flag (0.8 of size) before what content makes, gap 0.34 of size.
QWidget* Flagged(QWidget* parent, const Pal& p, const std::function<QWidget*(QWidget*)>& content, int size,
                 const app::NodeView& n);
// The node's city in the interface language, or why there is none.
std::string PlaceName(const app::NodeView& n);
// "203.0.113.9 · AS64500 ExampleNet": the exit address with its network, when known.
std::string ExitNet(const app::Located& l);
// How a node was located: the tag's words and colour.
struct LocFace {
  std::string text;
  Color color;
};
LocFace LocTagFace(const Pal& p, const std::string& source);
QWidget* LocTag(QWidget* parent, const Pal& p, const std::string& source);

// ---- segmented controls, selects, menus, info tips ----

struct Choice {
  std::string value, label;
};
// A track of the given height with one segment per choice.
QWidget* Segmented(QWidget* parent, const Pal& p, kit::Signal<std::string>* value, const std::vector<Choice>& choices,
                   int height = 32);
// A button showing the chosen label that opens a menu of the choices.
Button* Select(QWidget* parent, const Pal& p, kit::Signal<std::string>* value, const std::vector<Choice>& choices,
               float height = 32);
// Key/value rows: labels keep 110 px.
QWidget* KV(QWidget* parent, const Pal& p, const std::vector<std::pair<std::string, std::string>>& rows);
QWidget* InfoTip(QWidget* parent, const Pal& p, const std::string& text);

// ---- tables ----

// A head label: the palette's word, 10.5 px, weight 600, spacing 0.6.
Text* TableHeadText(QWidget* parent, const Pal& p, const std::string& label, ColorFn color);
// A sortable head: the label (ink while sorted, ink2 hovered, else mute) and, while sorted or
// hovered, the arrow of its direction (ink while sorted, else faint, showing the direction a
// first click starts in); a right-aligned head puts the arrow before its label.
Button* TableSortHead(QWidget* parent, const Pal& p, const std::string& label, std::function<bool()> sorted,
                      std::function<bool()> ascending, bool ascFirst, bool right, std::function<void()> click);
// Whether the sort mark points up.
bool SortMarkUp(bool sorted, bool ascending, bool ascFirst);
// The sort arrow on its own, 10 x 10.
QWidget* SortMark(QWidget* parent, bool ascending, Color color);
// A head cell over a direction (1 ascending, -1 descending, 0 not the sort key).
Button* HeadCell(QWidget* parent, const Pal& p, const std::string& label, std::function<int()> dir,
                 std::function<void()> onSort, bool right = false);
// A clipped text cell with its full text as tooltip; number cells are right-aligned and tabular.
Text* Cell(QWidget* parent, const Pal& p, const std::string& text, bool number = false);
// A number standing at the end of its box: plain text (never in the skin's capitals) in
// tabular figures at the size and colour, one line, as wide as it needs (it does not shrink).
Text* CellNum(QWidget* parent, const Pal& p, const std::string& text, double size, Color color);
// The row fills: tableRowFill (selected rows), tableRowOpen (open rows, hovered with the
// pointer) and tableRowOpenTouch (open rows, pressed on a touch layout).
enum class RowKind { Fill, Open, OpenTouch };
// The fill of a row: flag is selected/open, active is hovered (pressed for OpenTouch).
Color TableRowColor(const Pal& p, RowKind kind, bool flag, bool active);
void TableRowFill(Button* row, const Pal& p, std::function<bool()> selected);
void TableRowOpen(Button* row, const Pal& p, std::function<bool()> open);
void TableRowOpenTouch(Button* row, const Pal& p, std::function<bool()> open);
// A one-line text cut with "…"; its tooltip is the full text only while it is cut.
void CellClip(Text* t, const std::string& full);
// The same for a cell whose text is set again and again (a live row at each poll): only the
// full text behind the tooltip changes, never the cell's size rules.
void CellClipText(Text* t, const std::string& full);
// Calls fn when w is pressed and held (the desktop's press-and-hold time) without moving.
void LongPress(QWidget* w, std::function<void()> fn);
// The held row order: while held, rows keep their last order and new rows go last.
std::vector<std::string> HeldOrder(const std::vector<std::string>& held, const std::vector<std::string>& fresh);

}  // namespace zorel::ui::controls
