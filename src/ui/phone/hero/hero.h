// The phone home board's hero: where traffic goes now, the mode line, the takeover row and
// its sheets, the route-group list with each group's exit, the add-rule sheet and the LAN and
// gateway cards. The board (phone_home) places these; the TV layout reuses the queries.
//
// The queries are plain functions over the window's snapshot and shown settings (tracked
// reads, so a view or memo built on them follows the snapshot); the views are thin over them.
#pragma once

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

// ---- queries ----
// "default" in global mode, else the hero's route group.
std::string phoneHeroRoute(UI& ui);
// The exit node of a route group as the phone and TV heroes show it; false when it has none.
// Called while shownOn is built, it also tells the window that the home page shows the node's
// delay test on the group's main target, for as long as shownOn lives (a memo, which outlives
// what it computes, passes none).
std::pair<app::NodeView, bool> phoneExit(UI& ui, const std::string& route, QWidget* shownOn = nullptr);
// Rule mode and more than one group to pick from.
bool phoneHeroPicks(UI& ui);
// Every route group once, "default" last, in the order the phone lists them.
std::vector<app::RouteView> phoneGroupsShown(UI& ui);

// The group button's caption: the mode's sentence in direct and global mode, else the
// exit label of the shown group.
std::string phoneHeroLabel(UI& ui);

// The hero at one moment: the group shown, the headline, the exit node (meaningful when ok),
// whether the headline warns and whether that group's node is being switched.
struct phoneHero {
  std::string rid, headline;
  app::NodeView ex;
  bool ok = false, bad = false, busy = false;
  bool operator==(const phoneHero& o) const;
};
phoneHero phoneHeroNow(UI& ui);

// The text cut to n characters (code points): the first n - 1 and "…" when longer.
std::string phoneShort(const std::string& text, int n);
// Whether the group's node may be changed from the hero, and the group's name.
std::pair<bool, std::string> phoneSwap(UI& ui, const std::string& id);
// The colour of a positive delay: good below 200 ms, warn below 500, else signal.
theme::Color phoneDelayColor(const Pal& p, int64_t delay);

// ---- mode line ----
// The fitted segments: labels in the order rule, global, direct.
struct phoneModeChoice {
  std::array<std::string, 3> labels;
  float fontSize = 13;
  bool showIcon = true;
  bool operator==(const phoneModeChoice&) const = default;
};
// "规则模式" / "Rule" and so on; any other id as panelModeWord gives it.
std::string phoneModeFull(const std::string& mode);
// The first candidate whose three labels fit a segment seg px wide.
phoneModeChoice phoneModeFit(const Pal& p, float seg);
// One segment's width for a line w wide (w <= 0: the window's width, untracked).
float phoneModeSegment(UI& ui, float w);
// The segmented choice of the proxy mode, fitted once to w.
QWidget* phoneModeLine(UI& ui, const Pal& p, QWidget* parent, float w);

// ---- takeover row, chip and sheets ----
struct phoneTakeover {
  std::string word;
  theme::Color dot, col;
  bool moving = false;
  bool operator==(const phoneTakeover&) const = default;
};
// The takeover status as the phone and TV heroes show it.
phoneTakeover phoneTakeoverState(UI& ui, const Pal& p);
// A switch value owned by owner: the snapshot's takeover flag, followed whenever it changes.
kit::Signal<bool>* phoneTakeoverOn(UI& ui, QObject* owner);
// Asks the controller to turn takeover on or off (nothing without a controller or while
// "takeover" is busy). A failure shows as a toast, then failed runs on the window's loop.
void phoneSetTakeover(UI& ui, bool want, std::function<void()> failed = nullptr);
// The takeover row (keyed "master") and the way row ("way-row"; null under the mobile flag).
QWidget* phoneMasterRow(UI& ui, const Pal& p, QWidget* parent);
QWidget* phoneWayRow(UI& ui, const Pal& p, QWidget* parent);
// The issue chip ("state-issue"), rebuilt with the state items; empty while there are none.
QWidget* phoneIssueChip(UI& ui, const Pal& p, QWidget* parent);
// The state sheet bound to stateOpen, and its body (the calm line or one entry per item).
QWidget* phoneStateSheet(UI& ui, const Pal& p, QWidget* host);
QWidget* phoneStateBody(UI& ui, const Pal& p, QWidget* parent);
// The hero's group pick sheet bound to heroPick, and its options.
QWidget* phoneHeroSheet(UI& ui, const Pal& p, QWidget* host);
std::vector<phoneOpt> phoneHeroOptions(UI& ui);

// ---- views (each returns the widget for the caller to place; sheets belong to host) ----
// The hero's normal face, filling its cell of width w.
QWidget* phoneHeroNormal(UI& ui, const Pal& p, QWidget* parent, float w);
// The hero's band face ("strip" or "mini").
QWidget* phoneHeroStrip(UI& ui, const Pal& p, QWidget* parent, const std::string& kind);
// The group button ("hero-route") and the change-node pill ("pick-node") of the face.
QWidget* phoneHeroGroup(UI& ui, const Pal& p, QWidget* parent);
QWidget* phoneSwapPill(UI& ui, const Pal& p, QWidget* parent, const std::string& rid);
// The exit elements of a group's line.
QWidget* phoneGroupExit(UI& ui, const Pal& p, QWidget* parent, const app::RouteView& r);
// The add-rule button and its sheet.
QWidget* phoneAddRuleButton(UI& ui, const Pal& p, QWidget* parent);
QWidget* phoneAddRuleSheet(UI& ui, const Pal& p, QWidget* host);
// The add-rule sheet's groups: every group but "default", in the user's order.
std::vector<phoneOpt> phoneRuleGroups(UI& ui);
// Opens the group's own rules in the routes cell (borrowing the detail tab).
void phoneAddRuleTo(UI& ui, const std::string& id);
// The LAN and gateway cards, with their warning and dialog.
QWidget* lanCards(UI& ui, const Pal& p, QWidget* parent);
QWidget* lanBody(UI& ui, const Pal& p, QWidget* parent);
QWidget* gwBody(UI& ui, const Pal& p, QWidget* parent);

// What the LAN card's body is rebuilt from.
struct lanShown {
  bool on = false;
  std::string addr;
  int port = 0;
  std::string user, pass;
  bool login = false;
  bool operator==(const lanShown&) const = default;
};
lanShown lanShownOf(const app::Snapshot& s);

// ---- the board's cell operations ----
// The home board's library sets these at start (opening a cell on a group, folding the
// board). Until it does, a plain form over the home state stands in.
std::function<void(UI&, const std::string& cell, const std::string& group)>& phoneOpenCellHook();
std::function<void(UI&)>& phoneFoldHook();
void phoneHeroOpenCell(UI& ui, const std::string& cell, const std::string& group);
void phoneHeroFold(UI& ui);

}  // namespace zorel::ui
