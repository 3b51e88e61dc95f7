// The routes screen's logic without widgets: the groups in match order, which group the
// detail shows, the summary line, the words of a group's exit and delay, and the state record
// of the screen's editors and dialogs.
#pragma once

#include <utility>

#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "routes/route.h"
#include "settings/settings.h"
#include "speed/bandwidth.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/picker.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui {

class UI;
struct RulesUI;
struct ScrollState;

// The state of the routes screen: the selected group and its editors and dialogs. Touched on
// the window's loop only.
struct RoutesUI {
  kit::Signal<Drafts> drafts;
  kit::Signal<std::string> orderFocus;
  kit::Signal<std::string> picking;  // the group whose node list is ticked; empty when none
  kit::Signal<std::string> group;
  kit::Signal<std::string> svc;
  kit::Signal<std::string> reveal;
  kit::Signal<std::string> name;
  kit::Signal<std::string> nameOf;
  kit::Signal<std::string> nameErr;
  bool focusName = false;
  kit::Signal<std::string> delOf;
  kit::Signal<bool> delOpen{false};
  kit::Signal<std::string> delTo;
  kit::Signal<bool> delDrop{false};
  // The node picker: its sort key, whether the pointer rests on its list, the orders it keeps,
  // and the common-regions editor.
  kit::Signal<std::string> sortBy;
  kit::Signal<bool> nodeHold{false};
  PickMemory mem;
  kit::Signal<bool> regionsEdit{false};
  // The test-sites dialog of a group: open, the address typed, its error.
  kit::Signal<bool> targetsOpen{false};
  kit::Signal<std::string> targetsNew, targetsErr;
  std::string targetsFor;
  bool targetsFocused = false;  // the address field took the keyboard once this opening
  // The bandwidth dialog of a group and the plan it shows (set before it opens).
  kit::Signal<bool> bwOpen{false};
  speed::bandwidthPlan bwPlan;
  std::string bwFor;
  std::shared_ptr<RulesUI> rules;  // the rules tab's state (rules.h), made when first needed
  // The scroll view the detail's title fold follows (detail_scroll.h); none while the shown
  // body has no scroll of its own.
  kit::Signal<std::shared_ptr<ScrollState>> dsc;
  // How far the home cell's list has come in (0 to 1), made anew by every build of the
  // expanded routes cell and run by it; none before the first. Elements built while it is
  // below 1 slide in with it (SlideIn, expanded.h).
  std::shared_ptr<kit::Signal<double>> listIn;
};

// The screen's state of a window root, made when first asked for.
RoutesUI& RoutesOf(UI& ui);

namespace routesview {

// The groups in the order connections are tried against them; "default" set apart.
struct MatchOrder {
  std::vector<app::RouteView> groups;
  app::RouteView def;
  bool hasDefault = false;
};

// From the snapshot's routes and the shown settings (the overlay of unsaved changes
// included): a group deleted in the window is gone, one made in the window is listed with its
// id and title, and the plan's group order sorts the rest (ids it lacks first).
MatchOrder matchOrder(const app::Snapshot& snap, const settings::Settings& shown);
std::vector<std::string> listedIDs(const MatchOrder& m);
// The view a listed group shows: the snapshot's when it has one, else the title-only view.
app::RouteView listedRoute(const app::Snapshot& snap, const MatchOrder& m, const std::string& id);

// The id the detail shows: the selection while it is listed, else the first group in match
// order ("default" last), else empty.
std::string shownGroup(const std::string& sub, const MatchOrder& m);

struct Summary {
  int groups = 0, services = 0, rules = 0;
  bool operator==(const Summary&) const = default;
};
Summary summarize(const std::vector<routes::Route>& built);
std::string summaryText(const Summary& s);

// The no-node word of a direct or blocking group.
std::string noNodeWord(bool reject);
// A node's shown name from its full name (the snapshot's display name, else the name before
// the provider separator without flag characters).
std::string nodeDisplay(const app::Snapshot& snap, const std::string& name);
// Where a group's traffic leaves now, in one line.
std::string exitWord(const app::Snapshot& snap, const app::RouteView& r);
// The same two with the snapshot's nodes looked up through find (the first node of a name, or
// null): a page that holds an index of the nodes shows the very words of the routes screen.
using NodeLookup = std::function<const app::NodeView*(const std::string&)>;
std::string nodeDisplay(const NodeLookup& find, const std::string& name);
std::string exitWord(const NodeLookup& find, const app::RouteView& r);

// A group's delay as its row shows it, and how it is coloured.
enum class DelayTone { None, Good, Warn, Bad };
struct DelayWord {
  std::string word;
  int64_t delay = 0;
  bool tested = false;
  DelayTone tone = DelayTone::None;
  bool operator==(const DelayWord&) const = default;
};
DelayWord delayWord(const app::Snapshot& snap, const app::RouteView& r);
DelayTone delayTone(int64_t ms, bool tested, bool refused);

// The group is dimmed by the proxy mode: everything but "direct" in direct mode, everything
// but "default" in global mode.
bool dimmed(const std::string& mode, const std::string& id);
// The group cannot serve its traffic now: its exit lock explains itself (lockNow: not holding,
// or refusing), the group is broken, or its node (when given) failed its last test.
bool inTrouble(const app::RouteView& r, const app::NodeView* node = nullptr);

// Where a group dropped on target lands in the list (the drop mark's edge): +1 bottom, -1 top,
// 0 nothing (no drag, onto itself, or an id the order lacks).
int dropEdge(const std::vector<std::string>& order, const std::string& dragged, const std::string& target);

// A locked group's lock state word and its explanation when the lock is not holding or is
// refusing traffic now (both empty otherwise, and for a group that is not locked).
std::pair<std::string, std::string> lockNow(const app::Snapshot& s, const app::RouteView& r);
std::pair<std::string, std::string> lockNow(const app::RouteView& r);
// The exit line shows in the signal colour: a broken group that is not direct, or one whose
// exit lock explains itself.
bool exitBad(const app::RouteView& r);
// The detail head's one-line summary: the user's own rules and today's share of the traffic
// (no share for a blocking group), joined with " · "; empty when neither applies.
std::string headSummary(const app::RouteView& r);
// The name editor's width for a text w px wide in a detail width px wide: the text and 12 px,
// capped at 55% of the detail but never below 120 px.
float nameWidth(float textW, float width);
// What the group's "More" menu offers: the exit lock (not under an imported configuration, not
// on a fixed group, not while the group goes direct) and deleting (a known group that is not
// fixed). No button shows when neither applies.
struct GroupMoreItems {
  bool lock = false;
  bool remove = false;
  bool operator==(const GroupMoreItems&) const = default;
};
GroupMoreItems groupMoreItems(const std::string& id, bool known, bool imported, bool direct);
// Whether id is one of the groups every plan has ("default", "direct", "reject").
bool fixedGroupId(const std::string& id);

// The id the plan gives a new group made in these settings, and the settings after it.
std::string addGroupTo(settings::Settings& s, const std::string& name);

}  // namespace routesview

// ---- operations of the screen (window loop) ----
// The match order of the window's snapshot and shown settings (tracked), built once for each.
const routesview::MatchOrder& MatchOrderOf(UI& ui);
// Shows a group in the detail: resets the per-group editors (service page, name editor, node
// filter, rule editors, rule-set import) only when the selection changes.
void openGroup(UI& ui, const std::string& id);
// Selects a group on the routes screen whichever was open: the service, name edit and rule
// drafts start afresh, and the board's open group follows while the routes are on show.
void selectGroup(UI& ui, const std::string& id);
// Opens the routes screen where the window has it (the routes page, or the board's routes cell
// in the phone shell) on a group and a service to reveal; both may be empty. A group given is
// opened afresh, so its editors are cleared even when it was shown already.
void openRoutes(UI& ui, const std::string& group, const std::string& reveal);
// What UI::openRoutes hands the group and the service to reveal to (the routes screen's part
// of it, plugged in at load): opens the group and reveals the service.
void showGroupAndService(UI& ui, const std::string& group, const std::string& reveal);
// Makes a new group and opens it; the id the save really gave wins over the predicted one.
void newGroupHere(UI& ui);
// Moves a group to the place of another in the plan's order.
void moveGroup(UI& ui, const std::string& id, const std::string& target);
// Saves the name editor's text as the group's title; only the newest text is stored.
void renameGroup(UI& ui, const std::string& id, const std::string& name);
void setGroupLocked(UI& ui, const std::string& id, bool locked);
// Deletes a group, handing its services to another group.
void deleteGroup(UI& ui, const std::string& id, const std::string& to, bool drop = false);
// The node list's search, region filter and ticking start afresh.
void clearNodeFilter(UI& ui);

}  // namespace zorel::ui
