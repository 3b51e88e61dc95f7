// The pieces of the TV layout that every window carries, TV program or not: the TV build
// flag, the TV type scale, the text-size words, the palette pass, and the seams through which
// the TV program's own libraries plug their shell into the window. In the desktop program no
// TV library is linked: the flag stays off, the seams stay empty, the palette pass returns the
// palette as it is and the providers' empty state and send button draw nothing.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/base/theme/palette.h"

class QWidget;

namespace zorel::ui::controls {
class Button;
}

namespace zorel::ui {

class UI;
using theme::Pal;

// ---- the TV build flag ----

// Fixed for the life of the process: the TV program's libraries turn it on while the window
// module loads, before any window is built (tvSetNative); nothing turns it off.
bool tvNative();
bool tvMode();
void tvSetNative();

// ---- the TV type scale ----

struct TvScale {
  float small = 14, body = 16, word = 20, title = 26, big = 28, hero = 30, gap = 10, extra = 0, rowPad = 12.5f,
        modePad = 1.3f;
};
// The process-wide scale every TV view reads while it is built; standard values at start.
extern TvScale tvScale;
TvScale tvScaleFor(bool large);

// The option scale of the settings rows: label, description, control text, heading, minimum row
// height, vertical padding and gap.
struct OptScale {
  float label = 13, desc = 11.5f, control = 12.5f, heading = 11.5f, minRow = 52, pad = 11, gap = 18;
};
// The TV option scope's values, filled from tvScale.
extern OptScale tvOptScale;
OptScale tvOptScaleFrom(const TvScale& s);

// ---- the TV option scope ----

// On while the TV settings build a section's rows or the field of their edit panel: the rows'
// own buttons and switches then take the TV's forms (tvRowButton, tvRowSwitch). Off anywhere
// else, so that the same rows in the settings window keep the desktop's.
bool tvRowScope();
// Turns the scope on (or off) for its lifetime, and puts back what it found.
class TvRowScope {
 public:
  explicit TvRowScope(bool on = true);
  ~TvRowScope();
  TvRowScope(const TvRowScope&) = delete;
  TvRowScope& operator=(const TvRowScope&) = delete;

 private:
  bool was_;
};
// A builder of a part of a row that is built again later (a kit::Rebuild region, a kit::List
// row): it runs in the scope of the moment it was made, so that the part keeps its row's form.
template <class F>
auto tvInRowScope(F build) {
  return [on = tvRowScope(), build = std::move(build)](auto&&... args) {
    TvRowScope scope(on);
    return build(std::forward<decltype(args)>(args)...);
  };
}

// A size of a row's own: the settings window's, or the TV's while the scope is on.
inline float tvSized(float desktop, float tv) { return tvRowScope() ? tv : desktop; }

// How a row's button reads: as the others, the one to press, or one that undoes something.
enum class TvTone { Plain, Primary, Danger };
// The TV's form of a row's button: a 48-high pill with a hairline border and the TV focus look,
// keyed "tv-act:" + key; OK runs run unless busy() holds (it shimmers meanwhile). Null outside
// the TV option scope (or with no TV settings in the program): the caller builds its own.
controls::Button* tvRowButton(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& label,
                              std::function<bool()> busy, std::function<void()> run, TvTone tone = TvTone::Plain);
// The TV's form of a row's switch: 48 × 28, keyed "tv-switch:" + key, showing on() (tracked);
// OK asks set for the other value unless off() holds. Null as tvRowButton.
controls::Button* tvRowSwitch(UI& ui, QWidget* parent, const Pal& p, const std::string& key, const std::string& title,
                              std::function<bool()> on, std::function<void(bool)> set,
                              std::function<bool()> off = nullptr);

// The theme pass's TV step: fills the scale (large by the LargeText setting) and the option
// scale, and remembers the focused element's key; nothing without the TV flag.
void tvThemePass(UI& ui, bool largeText);

// "100%" and "125%"; with the TV flag "Standard" and "Large".
std::vector<std::string> textSizes();
// 1 when the shown settings have LargeText, else 0 (tracked).
int textSize(UI& ui);
void setTextSize(UI& ui, int index);

// ---- the palette pass ----

// The colour moved toward `toward` in twentieth steps (t = 0 … 0.95) until it reaches the target
// contrast against every background; `toward` itself when no step does.
theme::Color readable(const std::vector<theme::Color>& backs, double target, theme::Color c, theme::Color toward);
// The fill of a focused TV element: white on a light palette, the card a tenth toward the ink on
// a dark one.
theme::Color tvLifted(const Pal& p);
// The shadow colour of a focused TV element.
theme::Color tvLiftShade(const Pal& p);
// Without the TV flag the palette as it is; with it, muted and faint texts made readable on the
// paper, the card and the lift fill, faint never above muted.
Pal tvLook(const Pal& p);
Pal tvLookAlways(const Pal& p);  // the pass itself, whatever the flag (tests)

// ---- seams the TV program fills ----

struct TvHooks {
  using Builder = std::function<QWidget*(UI&, const Pal&, QWidget*)>;
  Builder view;                       // the whole TV shell (the window's "tv" shell)
  Builder frame;                      // receiving from a phone, mounted beside the shell
  Builder nearbyAsk;                  // the TV dialog of an incoming nearby offer
  std::function<bool(UI&)> takesBack; // Back belongs to the TV shell now (tracked)
  std::function<void(UI&)> back;      // one Back step
  std::function<void(UI&)> keepFocus; // remember the focused key before a rebuild
  std::function<bool(UI&)> empty;     // the providers screen shows the TV empty state
  Builder emptyView;                  // that empty state
  Builder sendBtn;                    // the providers add bar's "Send a link from a phone"
  std::function<void(QWidget*, const Pal&)> focusRoom;  // the TV focus look for shared controls
  // The TV forms of a settings row's own button and switch (tvRowButton, tvRowSwitch).
  std::function<controls::Button*(UI&, QWidget*, const Pal&, const std::string& key, const std::string& label,
                                  std::function<bool()> busy, std::function<void()> run, TvTone tone)>
      rowButton;
  std::function<controls::Button*(UI&, QWidget*, const Pal&, const std::string& key, const std::string& title,
                                  std::function<bool()> on, std::function<void(bool)> set, std::function<bool()> off)>
      rowSwitch;
  // A rail's tab change, given the rail's buttons by tab key and the new tab: where a
  // remote-controlled window moves the focus to that tab's button.
  std::function<void(UI&, const std::map<std::string, QWidget*>&, const std::string&)> railFocus;
};
TvHooks& tvHooks();

// The providers screen shows the TV empty state (false in the desktop program).
bool tvEmpty(UI& ui);
// The providers add bar's phone button; null in the desktop program.
QWidget* tvSendBtn(UI& ui, const Pal& p, QWidget* parent);

}  // namespace zorel::ui
