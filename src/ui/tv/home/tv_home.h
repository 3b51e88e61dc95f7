// The TV home tab: the hero (where traffic leaves now, OK switches takeover), the mode words,
// the traffic card, the route group cards, and the node picker sheet a card opens.
//
// The queries are plain functions over the window's snapshot, shown settings and the home
// state's tick history (tracked reads: a view built on them follows them); the views are thin
// over them and start work only through the window's actions bridge under the controller's
// busy keys ("takeover", "mode", "test:" + group, "node:" + group).
//
// The parts "tv:home" (the tab's page) and "tv:picker" (the picker overlay, shown while
// tvs(ui).pick is set) are registered at load.
#pragma once

#include <QWidget>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

// ---- the hero ----

// The hero at one moment (made afresh on every read).
struct tvHeroState {
  bool on = false;    // takeover is on
  bool busy = false;  // "takeover" is pending
  std::string word;   // the takeover status word
  std::string rid;    // the route group the hero speaks for
  std::string headline;
  app::NodeView ex;   // the exit node (meaningful while ok)
  bool ok = false;    // an exit node is known
  bool bad = false;   // takeover is lost (the system proxy was changed behind our back)
};
tvHeroState tvHeroNow(UI& ui, const Pal& p);
// The hero card's accessible label: "Take over" / "Stop taking over", " · ", the word.
std::string tvHeroLabel(const tvHeroState& h);

// The state line under the logo: its words and colour (a palette colour), and whether it
// shimmers ("takeover" pending).
struct tvStateWords {
  std::string text;
  theme::Color color;
  bool shimmer = false;
};
tvStateWords tvStateLineOf(UI& ui, const Pal& p, const std::string& rid);

// A positive delay's colour: good below 200 ms, warn below 500, else signal; mute while
// untested; signal for a failed test.
theme::Color tvDelayColor(const Pal& p, int64_t delay, bool tested);

// ---- modes ----

// The modes in their order on screen.
const std::vector<std::string>& tvModeList();
// The explanation of the mode (empty for a mode that is none of the three).
std::string tvModeSaysOf(const app::Snapshot& s);

// ---- traffic ----

struct tvLegend {
  std::string id, name;
  bool operator==(const tvLegend&) const = default;
};
// The bytes per route over every tick of the history.
std::map<std::string, int64_t> tvLegendTraffic(const std::deque<app::Tick>& hist);
std::map<std::string, int64_t> tvLegendTraffic(UI& ui);
// The legend's entries (non-reject groups, most traffic first, stable) and how many are left
// out beyond the first three.
std::pair<std::vector<tvLegend>, int> tvLegendItems(const std::vector<app::RouteView>& routes,
                                                    const std::map<std::string, int64_t>& traffic);

// ---- route group cards ----

// How a group's traffic leaves: the exit text, the delay text (empty: none) and its colour.
// The delay is the node's result for this group where the snapshot has one (a group testing
// the default group's address shares its result), else the node's own.
struct tvExit {
  std::string text, delay;
  theme::Color color;
};
tvExit tvGroupExit(UI& ui, const Pal& p, const app::RouteView& r);
// The same with the group's node already found (null: none of that name).
tvExit tvGroupExit(UI& ui, const Pal& p, const app::RouteView& r, const app::NodeView* node);
// Every group card's name and exit, found in one pass over the nodes.
struct tvCardFace {
  std::string name;
  tvExit exit;
  bool operator==(const tvCardFace& o) const {
    return name == o.name && exit.text == o.exit.text && exit.delay == o.exit.delay && exit.color == o.exit.color;
  }
};
std::map<std::string, tvCardFace> tvCardFaces(UI& ui, const Pal& p);
// The heading over the cards: "Route groups", with " · %d" when more than four are shown.
std::string tvGroupsHeading(size_t shown);

// ---- the node picker ----

// One node of the picker's list: its place in the snapshot's nodes and its result for the
// group.
struct tvNodeItem {
  size_t index = 0;
  int64_t delay = 0;
  bool tested = false, refused = false;
  bool operator==(const tvNodeItem&) const = default;
};
// Every node, ordered for a group: tested with a delay above 0 (fastest first), untested,
// failed; equal ones keep the snapshot's order.
std::vector<tvNodeItem> tvNodeOrder(const std::vector<app::NodeView>& nodes, const std::string& group);
std::vector<tvNodeItem> tvNodes(UI& ui, const std::string& group);
// "untested", "ms", or "failed:" and the failure word.
std::string tvDelayState(int64_t delay, bool tested, bool refused);
// The group uses the node now: its Node is the node's name and it is not broken.
bool tvInUse(const app::RouteView& r, const std::string& node);
// The messages instead of the list ("" while the list shows).
std::string tvPickerNote(UI& ui, const std::string& group);

// ---- what OK does ----

// Turns takeover the other way (nothing without a controller or while "takeover" is busy).
void tvHeroOk(UI& ui);
// Switches to the mode (nothing without a controller, on the active mode, or while "mode" is
// busy).
void tvModeOk(UI& ui, const std::string& mode);
// Opens the group's picker and starts a test of its nodes (nothing for a blocking group or
// while an imported configuration routes; no second test while one runs).
void tvGroupOk(UI& ui, const std::string& id);
// Makes the group use the node (nothing without a controller or while "node:" + id is busy).
void tvNodeOk(UI& ui, const std::string& id, const std::string& node);
// Switches the group's strategy at once (a held draft is applied).
void tvPolicyOk(UI& ui, const std::string& id, const std::string& kind);

// ---- views ----

QWidget* tvHome(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvHero(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvModes(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvTraffic(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvGroups(UI& ui, const Pal& p, QWidget* parent);
// faces: the grid's shared memo of tvCardFaces (null: the card finds its own).
QWidget* tvGroupCard(UI& ui, const Pal& p, QWidget* parent, const std::string& id,
                     kit::Memo<std::map<std::string, tvCardFace>>* faces = nullptr);
// The picker overlay: fills parent and shows the sheet while tvs(ui).pick is set.
QWidget* tvPicker(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvPickerBody(UI& ui, const Pal& p, QWidget* parent, const std::string& id);

// Home and End on any of the buttons of a focus group go to the first and the last.
void tvFocusEnds(const std::vector<QWidget*>& buttons);

}  // namespace zorel::ui
