// What the hero block says, as plain functions over the snapshot and the shown settings: the
// route group it shows and the choices of its menu, that group's exit node, the headline and
// the flat record every face reads, and the words, bands and buttons the faces pick from it.
// No widgets here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "settings/settings.h"

namespace zorel::ui::home {

// The route groups the hero can show, in menu order: "default" first, then the others in the
// plan's group order (groups the order does not know first, in snapshot order).
std::vector<app::RouteView> heroChoices(const app::Snapshot& s, const settings::Settings& shown);
// The group the desktop hero shows: the stored choice while it is offered, else "default".
std::string heroRoute(const app::Snapshot& s, const settings::Settings& shown);
// The phone's choice: "default" in global mode, else the desktop's.
std::string phoneHeroRoute(const app::Snapshot& s, const settings::Settings& shown);
std::string heroRouteFor(const app::Snapshot& s, const settings::Settings& shown, bool phone);
// Whether the phone's hero offers a choice of group: rule mode and more than one to show.
bool heroPhonePicks(const app::Snapshot& s, const settings::Settings& shown);
// The route group menu's look: the shown group (the phone's choice on the phone), its name,
// the mode, and plain: on the phone without a choice the menu is a text, not a button.
struct GroupMenuLook {
  std::string rid, name, mode;
  bool plain = false;
  bool operator==(const GroupMenuLook&) const = default;
};
GroupMenuLook heroGroupMenuLook(const app::Snapshot& s, const settings::Settings& shown, bool phone);
// The plain form's text: "Direct mode", "<name> · Global mode" or the name.
std::string heroGroupPlainText(const GroupMenuLook& l);
// Stores the choice into settings ("default" as empty).
void storeHeroRoute(settings::Settings& s, const std::string& id);
// "Exit for other traffic" / "Exit for <name>".
std::string heroLabel(const app::Snapshot& s, const std::string& id);

// A group's exit node as the hero sees it, with the group's own results in place of the
// node's, and the test address the group measures it on.
struct HeroExit {
  std::string url;
  app::NodeView node;
  bool found = false;
};
HeroExit heroExitNode(const app::Snapshot& s, const std::string& id);
// The phone's exit of a group: the same whatever the takeover does.
HeroExit phoneExit(const app::Snapshot& s, const std::string& id);

struct Headline {
  std::string text;
  app::NodeView node;
  bool ok = false, bad = false;
};
Headline heroHeadline(const app::Snapshot& s, const std::string& id, bool phone);

// The flat record the faces read; compared whole so an unchanged state rebuilds nothing.
struct HeroNow {
  std::string rid, name, headline;
  bool ok = false, bad = false, switching = false, on = false, phone = false;
  std::string mode;
  bool nodes = false, imported = false;
  std::string impName;
  int impRules = 0, ruleCount = 0;
  bool direct = false, autoPick = false, locked = false, choosesExit = false;
  int share = 0, defShare = 0;
  bool defDirect = false, hijacked = false, sysErr = false;
  std::string sysDetail;
  bool lock = false;
  std::string flag, place, src, net, typ, provider;
  int64_t delay = 0;
  bool tested = false, refused = false, timedOut = false;
  std::string hist;
  bool operator==(const HeroNow&) const = default;
};
// console: the palette's console look (a failed test then shows as a failure tag).
HeroNow heroNow(const app::Snapshot& s, const settings::Settings& shown, bool console, bool phone);
// A share fraction as a whole percentage, halves up: 0.125 → 13.
int sharePct(double f);

// ---- sizes ----

// The largest size from start down to floor (steps of 2) at which text fits width; measure
// gives a text's width at a size (already scaled for large text). fits is false at the floor
// when nothing fits.
struct Fit {
  double size = 0;
  bool fits = false;
};
Fit heroSize(const std::function<double(const std::string&, double)>& measure, const std::string& text, bool flag,
             double width, double start, double floor);
// The bar heights of a delay history drawn h high: a failure is full height, else
// max(h − d / 7, 3).
std::vector<double> stabilityHeights(const std::vector<int64_t>& hist, double h);

// The height bands of the board's exit block.
struct HeroBands {
  int gap = 14;
  bool low = false, noSentence = false, smallDelay = false, noExitIP = false, oneLine = false;
};
HeroBands heroBands(double H, bool largeText);

// A sentence of the deck and the palette role of its colour ("ink2", "signal").
struct Said {
  std::string text;
  std::string color = "ink2";
  bool shimmer = false;
  bool addProvider = false;  // the invitation to add a provider: the head offers the button with it
  bool operator==(const Said&) const = default;
};
// The deck's one message when it shows no facts line; empty text for the facts line (ok) or
// nothing (takeover off). board: the board's exit block (else the head).
Said heroDeckMessage(const HeroNow& h, bool board);
// The board block's share sentence.
std::string heroBlockShare(const HeroNow& h);
// The head's short share words.
std::string heroShareWord(const HeroNow& h);

// The node buttons of the board block: ids "change", "auto", "direct", "add-provider",
// "use-node".
struct HeroButton {
  std::string id, label;
  bool primary = false;
  bool operator==(const HeroButton&) const = default;
};
std::vector<HeroButton> heroButtons(const HeroNow& h, bool narrow);
// A hero button's accessible name: the "Direct" button says it sends the shown group direct,
// so a screen reader tells it from the mode card of the same word.
std::string heroButtonName(const HeroButton& b, const std::string& group);

// The hint under the normal block: kind "retake", "sys-err", "add-provider-hint", "lock",
// "mode" or "" (nothing).
struct Hint {
  std::string kind, text, color;
  bool busy = false;
  bool operator==(const Hint&) const = default;
};
Hint heroHint(const HeroNow& h, bool retaking, bool isShort);

// The state line's words: pieces before the group menu, whether the menu shows and the words
// after it; color "ink2", "signal" or "mute".
struct StateLine {
  std::string lead;
  bool menu = false;
  std::string tail;
  std::string color = "ink2";
  bool shimmer = false;
  bool operator==(const StateLine&) const = default;
};
StateLine heroStateLine(const app::Snapshot& s, bool largeText);

// The compact face's big text.
struct CompactState {
  std::string val, flag;
  bool hasFlag = false, busy = false;
  bool operator==(const CompactState&) const = default;
};
CompactState heroCompactState(const app::Snapshot& s, const settings::Settings& shown);
// "Rule · System proxy + TUN · 84 ms · Tokyo".
std::string heroCompactLine(const app::Snapshot& s, const settings::Settings& shown);
std::string modeWord(const std::string& mode);

// The 90-second bars of one group: rectangles (x, y, w, h) inside a box.
struct BarRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const BarRect&) const = default;
};
std::vector<BarRect> heroBarRects(const std::vector<int64_t>& rates, double x, double y, double w, double h);

// ---- the phone's hero bar ----
// Where the head's exit stands in the scroll view while the user scrolls.
struct HeroMorph {
  float k = 0, x = 0, y = 0, h = 0, size = 0;
  bool ok = false;
};
// The morph for a scroll offset and the anchor's laid-out box (h and size 0: not laid out).
HeroMorph heroExitMorph(float scroll, float x, float y, float h, float size);
// The bar's look at a scroll offset: present while k > 0; the paper's and the row's opacity,
// whether the row takes taps, and the flying exit's left, top and scale (with a morph).
struct HeroBarLook {
  float k = 0, paper = 0, row = 0;
  bool present = false, rowInput = false, flying = false;
  float left = 0, top = 0, scale = 1;
};
HeroBarLook heroBarLook(float scroll, const HeroMorph& m);

// The mode cards' table.
struct ModeCard {
  std::string mode, title, desc;
};
std::vector<ModeCard> modeCards();

}  // namespace zorel::ui::home
