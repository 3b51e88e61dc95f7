// The narrow-window layout's shared pieces: the narrow-window predicates and build switches,
// the page chrome and rows every phone page is drawn from, the bottom sheets and pick lists,
// and the sub-page registry with the router operations (push, back, shown).
//
// The layout's libraries meet through this header and through named parts
// (UI::registerPart): "phone:home" (the home tab's body), "phone:settings" (the settings
// tab's body), "phone:nodeSheet" (the quick node sheet, mounted once beside the router).
#pragma once

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/router.h"
#include "ui/window/ui.h"

class QBoxLayout;
class QVBoxLayout;
class QAbstractScrollArea;

namespace zorel::ui {

using controls::ColorFn;
using controls::TextFn;
using theme::Pal;

// A text in the current language, as a string.
inline std::string Tr(const char* zh, const char* en) { return std::string(i18n::T(zh, en)); }

// ---- narrow-window predicates and build switches ----

// The process-wide build switches of the touch and TV editions. The desktop build leaves all
// of them off; the TV program turns tv on before its window is built, and the navigation
// rail's build option turns tablet on.
struct PhoneFlags {
  bool mobile = false, tv = false, tablet = false, ios = false;
};
PhoneFlags& phoneFlags();

// The window's content is narrower than 600 px (and laid out): tracked on the window's width.
bool onPhone(UI& ui);
// A touch or TV edition at 600 px or more (always false in the desktop build; still tracked).
bool railShown(UI& ui);
// The phone wording ("Control") on a narrow window or a touch/TV edition, else the desktop
// wording ("Proxy"); reads the width untracked.
std::string homeTab(UI& ui, const char* zhPhone, const char* enPhone, const char* zhDesk, const char* enDesk);

// ---- page chrome and rows ----

// A scroll view's vertical offset, reported by ReportScroll.
struct PhoneScroll {
  kit::Signal<float> y{0};
};
// Makes area report its vertical offset into s for as long as both live.
void ReportScroll(QAbstractScrollArea* area, std::shared_ptr<PhoneScroll> s);

// A 20 x 20 chevron (6 x 12, 2-px stroke), pointing left when back; hidden from accessibility.
QWidget* phoneChevron(QWidget* parent, bool back, ColorFn color);
// The large page title (display face, 30 px, weight 700, heading role).
controls::Text* phoneTitle(QWidget* parent, const Pal& p, TextFn text);
// The hairline under a page title: hair2 once the page has scrolled, clear at the top.
QWidget* phoneTitleEdge(QWidget* parent, const Pal& p, std::shared_ptr<PhoneScroll> s);
// Another padding for a phoneTitle or phoneSec (left, top, right, bottom as QMargins).
void phoneTextPad(controls::Text* t, QMargins m);
// A section caption (label face, 13 px, weight 500, mute).
controls::Text* phoneSec(QWidget* parent, const Pal& p, const std::string& text);
// The base tappable row: a row layout (layout() is a QHBoxLayout), at least 52 high, padding
// 8/16, gap 12, hair2 while pressed. The caller adds children, label and click.
controls::Button* phoneRow(QWidget* parent, const Pal& p);
// The 1-px divider between rows, indented 16 px.
QWidget* phoneRule(QWidget* parent, const Pal& p);
// The text before its first line feed.
std::string phoneTrim(const std::string& s);
// Adds w to row with its margins pulled outward by out (each side a count of px to reach
// beyond the slot): the row counts w as that much smaller, and w stands over what lies beside
// its slot, so a 44-px touch target need not make a row taller. w becomes a child of the row's
// widget, which must leave room for the overhang (a child is clipped to its parent).
void phoneOverhang(QBoxLayout* row, QWidget* w, QMargins out, int stretch = 0, Qt::Alignment align = {});
// The phone button: 44 high, radius 12 x round, padding 16; primary is filled in the accent
// (with the skin's glow), the other form has a 1-px hair border and hair2 while pressed. The
// label is 14 px for Latin text on capitals or monospace skins, else 15 px.
controls::Button* phoneBtn(QWidget* parent, const Pal& p, const std::string& text, bool primary);
// The compact phone button: a 44-px touch area around a painted 34-px face (1-px hair
// border, hair2 while pressed, radius 10 x round up to 17), padding 12; 12 px Latin text on
// capitals or monospace skins, else 13 px.
controls::Button* phoneBtnSmall(QWidget* parent, const Pal& p, const std::string& text);

// The phone's frame of a one-line field: a card box at least minHeight high with a 1-px
// border and corners of radius x round, holding the field bare with its text padH px in from
// the sides and padV px from the top and bottom, in the text size given. The border is ink
// when inkBorder is set; otherwise hair, mute under the pointer and the accent line with the
// soft ring while the field has the focus. The box takes the field's place in its parent's
// layout (when it has one) and keeps its fixed width, if any.
struct PhoneFieldLook {
  int minHeight = 44;
  int padV = 0, padH = 12;
  float radius = 10;
  float text = 15;
  float weight = 400;
  bool inkBorder = false;
};
controls::Box* phoneFieldFrame(controls::Field* f, const Pal& p, PhoneFieldLook look = {});

// ---- bottom sheets and pick lists ----

struct phoneOpt {
  std::string ID, Label, Sub, Trail;
  bool operator==(const phoneOpt&) const = default;
};
struct phoneLine {
  std::string label;
  float size = 15;
  std::string sub;
};

// The laid-out height of a text in the palette's body face (maxLines 0: no limit; lineHeight
// 0: the face's own) wrapped at width.
float phoneTextH(const Pal& p, const std::string& text, int maxLines, float size, float lineHeight, float width);
// The height of rows built on phoneRow, with a rule under each.
float phoneRowsNeed(const Pal& p, const std::vector<phoneLine>& lines, float width, float reserved);
// The largest detent: (H - top - 56) / H held within 0.4 and 1; 0.6 for H <= 0.
float phoneSheetMax(float H, float top);
// A sheet's resting height as a fraction of the window height.
float phoneSheetDetent(const Pal& p, const std::string& title, const std::string& sub, float W, float H, float top,
                       float right, float bottom, float left, float content);

// The content height a pick list of these options needs at a window width (its rows with a
// rule each; the texts narrower by the check mark, and by a trail when any option has one).
float phonePickNeed(const Pal& p, const std::vector<phoneOpt>& opts, float width);

// Fills a sheet's body: add rows to col (their parent is body). The body is built each time
// the sheet opens and ends when it has closed.
using SheetBody = std::function<void(QWidget* body, QVBoxLayout* col)>;
// A content height that measures the body itself: builds it off screen at the window's width
// and returns the height its layout asks there, so the first opening fits it as well as later
// ones (no estimate to keep in step with the body's widgets).
std::function<float(float)> phoneBodyNeed(SheetBody body);
// A bottom sheet over the window, shown while *open is true; dismissing it (dragging it down,
// a click outside, Escape) sets *open false. It belongs to host: it ends with it, but covers
// host's window (it moves there when it opens). contentH, when given, tells the body's height
// for a window width; else the height the body measured when it was last shown is used. The
// resting height is fixed while the sheet is open and computed again at each opening. The
// result is the sheet (callers need not keep it).
QWidget* phoneSheetOf(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, TextFn title, TextFn sub,
                      std::function<float(float)> contentH, SheetBody body);
QWidget* phoneSheetFit(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                       const std::string& sub, std::function<float(float)> contentH, SheetBody body);
// A pick list: one row per option, the current one marked; a tap closes the sheet, then calls
// pick with the option's ID unless it is the current one.
QWidget* phonePick(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                   std::function<std::vector<phoneOpt>()> options, std::function<std::string()> current,
                   std::function<void(const std::string&)> pick);

// ---- option controls ----

// The open state of a sheet or pick list that outlives its page, by key ("pick:" and a
// choice's key, "prov-add", "prov-more:" and a provider id, ...), one table per window: in is
// any widget already placed in that window (its window is read now). Made closed on first use
// and kept while the window lives, so a page built again finds its sheet as it left it; two
// windows (the main window and the settings window) never share an open sheet.
kit::Signal<bool>* phoneSheetOpen(QWidget* in, const std::string& key);

// A row that leads to a page: the icon (built by icon, 20 x 20, drawn by the caller in ink2;
// may be null), the title (16 px, weight 500) over the subtitle (13 px, mute, two lines at
// most; may be empty), the live value (15 px, mute, one line, at most 45 % of the row; may be
// null) and the disclosure chevron. Keyed (objectName) by key; the caller attaches the click.
controls::Button* phoneListRow(QWidget* parent, const Pal& p, const std::string& key,
                               std::function<QWidget*(QWidget*)> icon, const std::string& title,
                               const std::string& subtitle, TextFn value);

// A choice row: the current label and a chevron; a tap opens the pick list of the labels
// (title at its head), whose pick calls set with the index. The list's open state is
// phoneSheetOpen("pick:" + key) of the row's window.
controls::Button* phoneChoice(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::vector<std::string> labels, std::function<int()> index,
                              std::function<void(int)> set);
// The current label of a choice: the label at index, or empty when index is outside them.
std::string phoneChoiceLabel(const std::vector<std::string>& labels, int index);

// One row of an action sheet.
struct phoneAction {
  std::string label, sub;
  bool danger = false;  // drawn in signal, set apart by a band
  bool off = false;     // unavailable: faint, taps ignored
  std::function<void()> run;  // run after the sheet was closed; may be unset
};
// The height an action sheet's rows need at a window width (8 more for a band).
float phoneActionsNeed(const Pal& p, const std::vector<phoneAction>& rows, float width);
// A bottom sheet of actions (rows follow rows() reactively): a tap closes it, then runs.
QWidget* phoneActions(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                      const std::string& sub, std::function<std::vector<phoneAction>()> rows);
// The same with a subtitle that follows sub() (read again each time the sheet opens).
QWidget* phoneActions(UI& ui, QWidget* host, const Pal& p, kit::Signal<bool>* open, const std::string& title,
                      TextFn sub, std::function<std::vector<phoneAction>()> rows);
// An action sheet's rows alone, as the sheet shows them (the band before the first danger row
// that is not the first, rules between the others): a tap closes open (when given), then runs.
QWidget* phoneActionRows(QWidget* parent, const Pal& p, kit::Signal<bool>* open, const std::vector<phoneAction>& rows);

// A choice that takes the layout's form when built: the TV's choice pill inside the TV settings
// panels (optSegTvHook), phoneChoice on a narrow window, else a segmented control (28 px) over
// the labels that follows index() and reports changes to set. Lent to the desktop cards as
// optSegHook (ui/window/phone_choice.h).
QWidget* optSeg(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                std::function<int()> index, std::vector<std::string> labels, std::function<void(int)> set);
// The TV layout's form of optSeg: set by the TV settings panels; it returns their choice
// button while their option scope is in force and null otherwise. Unset: never the TV form.
using OptSegTv = std::function<QWidget*(UI& ui, QWidget* parent, const Pal& p, const std::string& key,
                                        const std::string& title, std::function<int()> index,
                                        const std::vector<std::string>& labels, std::function<void(int)> set)>;
OptSegTv& optSegTvHook();

// A switch row: the label (16 px, weight 600) over the live description (13 px, mute), and the
// switch mark following checked() over 180 ms. A tap calls toggle with the opposite of
// checked() unless disabled(); the row does not change itself. Null when the settings search
// rejects the label and description (phoneOptMatchHook).
QWidget* phoneSwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                     TextFn desc, std::function<bool()> checked, std::function<bool()> disabled,
                     std::function<void(bool)> toggle);
// Whether a row of this label and description shows under the running settings search; set
// by the settings library. Unset: every row shows.
std::function<bool(UI& ui, const std::string& label, const std::string& desc)>& phoneOptMatchHook();
// The 51 x 31 switch mark at progress() (0 off, 1 on; repainted when it changes), hidden from
// assistive technology.
QWidget* phoneSwitchMark(QWidget* parent, const Pal& p, std::function<float()> progress, bool disabled);

// ---- sub-pages and the router ----

// Builds a sub-page's body for its route (the builder may set route->title or titleFn).
using PhoneBuild = std::function<QWidget*(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent)>;
struct phoneDef {
  std::string pattern;
  PhoneBuild build;
};
// Registers a sub-page at program start (static initialisers); read afterwards.
void phonePage(const std::string& pattern, PhoneBuild build);
const std::vector<phoneDef>& phoneDefs();
// The first registered page whose pattern matches path (its parameters into *params), or null.
const phoneDef* phoneDefFor(const std::string& path, std::map<std::string, std::string>* params);

// Opens a sub-page above the current one (unless the home board shows it in place).
void phonePush(UI& ui, const std::string& path);
// Back one sub-page, when there is one.
void phoneBack(UI& ui);
// The route is the router's current path (tracked).
bool phoneShown(UI& ui, const kit::Route& route);
// The current tab: page when it is one of "home", "activity", "providers", "settings", else
// "home" (tracked).
std::string phoneTab(UI& ui);
// Whether the home board shows path in place (its routes cell open at the router's root);
// set by the home board's library, false until then.
std::function<bool(UI&, const std::string& path)>& phoneGroupInPlaceHook();

}  // namespace zorel::ui
