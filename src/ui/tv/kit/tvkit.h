// The TV layout's shared pieces: the per-window shell state, remote focus by element key and
// the Back key, the TV look (focus lift, cards, sections, word choices, shimmer), the switch
// face and rule mark, the side sheet, the centred dialog, and the page frame, rows and lines
// the tab pages are built from.
//
// The TV libraries meet through this header and through named parts (UI::registerPart):
// "tv:home", "tv:activity", "tv:providers", "tv:settings" (the tab bodies), "tv:full" (a tab's
// full page), "tv:picker", "tv:choicePanel", "tv:editPanel", "tv:nearbyCode" (the overlays),
// "tv:frame" (receiving from a phone) and "tv:nearbyAsk" (the offer dialog). The shell builds
// what is registered and leaves out what is not.
//
// Element keys: "tv-" + kind or "tv-" + kind + ":" + id. Every element the focus may have to
// come back to registers under its key with tvRefocus; whatever closes or moves something gives
// the focus back to the key of the element that opened it (tvFocusBack).
#pragma once

#include <QBoxLayout>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

class QScrollArea;
class QVBoxLayout;

namespace zorel::ui {

namespace setwin {
struct Row;
}  // namespace setwin

using controls::ColorFn;
using controls::TextFn;
using theme::Pal;

// A text in the current language.
inline std::string TvT(const char* zh, const char* en) { return std::string(i18n::T(zh, en)); }

// ---- shell state ----

// An open choice panel: the option's key and title, its labels, and the picked index's getter
// and setter. The panel lists the labels; a pick calls set and closes the panel.
struct tvChoice {
  std::string key, title;
  std::vector<std::string> labels;
  std::function<int()> get;
  std::function<void(int)> set;
};

// An open edit panel: the option's key and title, the value shown on its button, and the
// builder of the real field (a text field, a password field or a token list) that the panel
// holds; keep saves a typed change that is still pending (set by the field; may be empty).
struct tvEdit {
  std::string key, title;
  std::function<std::string()> value;
  std::function<QWidget*(QWidget* parent, const Pal& p)> draw;
  std::function<void()> keep;
  bool secret = false;
};

struct tvShell {
  kit::Signal<std::string> full;    // the tab whose full page is open ("" none)
  kit::Signal<std::string> pick;    // the route group whose node picker is open
  kit::Signal<std::string> setSec;  // the settings section open in the full settings page
  kit::Signal<std::shared_ptr<tvChoice>> choice;
  kit::Signal<std::shared_ptr<tvEdit>> edit;
  kit::Signal<bool> nearCode{false};
  std::string nearFrom;  // gets the focus back when the nearby code dialog closes
  std::string recvFrom;  // gets the focus back when receiving from a phone closes
  std::string refocus;   // the key waiting for focus
  std::map<std::string, QPointer<QWidget>> els;  // the focus registry
  bool focused = false;  // the first focus has been given
  QPointer<QWidget> c;   // the window the shell was last built in
};

// The shell of a UI, made on first use; it lasts as long as the UI.
tvShell& tvs(UI& ui);

// The tabs in order: "home", "activity", "providers", "settings".
struct tvTab {
  std::string id;
  const char* zh;
  const char* en;
};
const std::vector<tvTab>& tvTabs();

// ---- remote focus and Back ----

// Registers w under key (replacing an earlier element of the key, removed again when w goes
// unless a newer one took its place); w takes the focus when it is shown if key is the
// waiting key. Returns w.
QWidget* tvRefocus(UI& ui, QWidget* w, const std::string& key);
// Makes key the waiting key and focuses its element on the next turn of the window's loop (or
// when an element of that key registers).
void tvFocusBack(UI& ui, const std::string& key);
// Remembers the key of the focused registered element (before the window is rebuilt).
void tvKeepFocus(UI& ui);
// Gives the shell's first focus to w, once per shell.
void tvFirstFocus(UI& ui, QWidget* w);
// Back belongs to the TV shell: a picker or a full page is open, or the tab is not home.
bool tvTakesBack(UI& ui);
// One Back step: choice panel, edit panel, picker, settings section, full page, then home.
void tvBack(UI& ui);
// Chooses a tab: closes the full page, picker, section and panels, then sets the page.
void tvChooseTab(UI& ui, const std::string& id);
// Moves the focus within a set of elements while the rail focus switch is on.
void tvRailFocus(UI& ui, const std::map<std::string, QWidget*>& els, const std::string& key);
int& tvRailFocusSwitch();

// ---- full pages and receiving ----

// The current tab's full-page link ("tv-full:" + tab): OK opens the tab's full page.
controls::Button* tvFullLink(UI& ui, QWidget* parent, const Pal& p, const std::string& title);
// Remembers from (the key that gets the focus back when receiving closes) and opens receiving
// from a phone, in settings mode or link mode; the receiving library fills tvOpenHook.
void tvOpenFrom(UI& ui, const std::string& from, bool settingsMode);
std::function<void(UI&, bool settingsMode)>& tvOpenHook();
// The TV settings' option row for one settings row (its key names the card "tv-opt:" + key),
// for pages outside the settings list that show settings rows; the TV settings library fills
// it, and it is empty without that library.
using TvOptRowFn = std::function<QWidget*(UI&, const Pal&, QWidget*, const setwin::Row&, const std::string& key)>;
TvOptRowFn& tvOptRowHook();

// ---- look ----

// The TV focus look: no focus ring; while focused the element is lifted (tvLifted fill, drop
// shadow, inset accent ring). Works on controls::Button and controls::Box, and on any widget
// by painting behind it. Returns w.
QWidget* tvFocusRoom(QWidget* w, const Pal& p);
// Whether w shows the lift now (it has the focus look and holds the focus).
bool tvLiftedNow(const QWidget* w);
// A focusable card (column, radius 14 × round, card fill, padding 16/20, gap 4) with the focus
// look; the caller adds children, the click and the registration.
controls::Button* tvCard(QWidget* parent, const std::string& key, const Pal& p, const std::string& label);
// A section heading (small, 600, mute).
controls::Text* tvSection(QWidget* parent, const Pal& p, const std::string& text);
// Shimmers w while on() holds (a 1.1-s band sweeping across, under the still flag too).
QWidget* tvShimmer(QWidget* w, std::function<bool()> on);
// The shimmer mask's stops at a position v: (position, opacity of 255).
std::vector<std::pair<double, int>> tvShimmerStops(double v);
// Whether w shimmers now.
bool tvShimmering(const QWidget* w);
// A text colour function of a fixed colour.
ColorFn tvInk(const Pal& p, theme::Color c);
// The width of a word row's title (its title column): one column for the rows of a block.
inline constexpr int kTvWordsTitleW = 110;
// A row of word choices (a horizontal focus group); keys[i] is choice i's element key.
QWidget* tvWords(UI& ui, QWidget* parent, const Pal& p, const std::string& rowKey, const std::string& title,
                 const std::vector<std::string>& keys, const std::vector<std::string>& labels,
                 std::function<int()> get, std::function<void(int)> set);

// ---- switch face and rule mark ----

// Makes w a switch face showing value() (0 off … 1 on); repaints when the value changes.
QWidget* tvSwitchFace(QWidget* w, const Pal& p, std::function<double()> value);
// A pill mark filled in ink while on() holds; the caller sizes it.
QWidget* tvRule(QWidget* parent, const Pal& p, std::function<bool()> on);
// The knob of a switch face in box at value v, the track's colour at v and its off colour.
QRectF tvSwitchKnob(const QRectF& box, double v);
theme::Color tvSwitchTrack(const Pal& p, double v);
theme::Color tvSwitchOff(const Pal& p);
// Whether a tvRule is filled now.
bool tvRuleLit(const QWidget* rule);

// ---- frames ----

using TvBody = std::function<void(QWidget* panel, QVBoxLayout* column)>;
// The side sheet: a modal scrim over the window and a panel of width w against the right edge;
// Escape (not auto-repeated) runs close, and nothing beneath the sheet. Mount it while its state
// holds; it goes with parent. Returns the small anchor that stands in parent: the scrim (keyed
// key + "-scrim") and the panel (keyed key) lie over the whole window, as children of the
// window; find them there. The body's reactive work belongs to the panel.
QWidget* tvSheet(UI& ui, QWidget* parent, const std::string& key, std::function<void()> close, int width,
                 const Pal& p, TvBody body);
// The centred dialog: a modal scrim and a 780-wide box; Escape runs close. Returns its anchor
// as tvSheet does.
QWidget* tvDialog(UI& ui, QWidget* parent, const std::string& key, std::function<void()> close, const Pal& p,
                  TvBody body);
// The dialog's pill button (accent when primary).
controls::Button* tvDialogButton(QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                                 bool primary, std::function<void()> click);

// Adds w to l so that it reaches past the place l gives it by reach (negative margins): its
// neighbours stand where they would without the reach, and l's size does not count it. Qt clips
// a child to its parent, so the parent must have the room (a layout keeps a child inside its
// parent). tvSetReach changes it later.
void tvAddReaching(QBoxLayout* l, QWidget* w, QMargins reach, int stretch = 0);
void tvSetReach(QWidget* w, QMargins reach);
// Adds w to l reaching by the reach w has set for itself (tvSetReach); plainly without one. For a
// part that is built elsewhere and knows how far it reaches.
void tvAddReaching(QBoxLayout* l, QWidget* w);

// A tab page's padding at the sides: its rows stand this far in from the page's edges.
inline constexpr int kTvPageSide = 40;
// A tab page: a scroll view keyed with key (padding 4/kTvPageSide/22/kTvPageSide) filled by body.
QWidget* tvPage(QWidget* parent, const std::string& key, TvBody body);
// A focusable card row registered under key (min height 64, card fill, focus look); the caller
// adds the click and the children (its layout is a QHBoxLayout).
controls::Button* tvRow(UI& ui, QWidget* parent, const std::string& key, const Pal& p, const std::string& label);
// A plain list line with a hairline under it (its layout is a QHBoxLayout).
controls::Box* tvLine(QWidget* parent, const Pal& p);
// "just now", "%d min ago", "%d h ago", "%d days ago" for a time against now.
std::string tvAgo(std::chrono::system_clock::time_point at,
                  std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace zorel::ui
