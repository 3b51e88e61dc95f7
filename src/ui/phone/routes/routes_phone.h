// The phone pages of route groups: the list, one group's page and the quick node sheet.
// The home board's routes cell and its "/home/group/{id}" page show the same detail.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "routes/route.h"
#include "settings/settings.h"
#include "ui/desktop/routes/imported.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

// The title of a group's phone page (tracked).
std::string routesPhoneTitle(UI& ui, const std::string& id);
// A group's phone detail (strategy, services and rules); id is a group id or "g:" and an
// imported inner group's name.
QWidget* routesPhoneDetail(UI& ui, const Pal& p, QWidget* parent, const std::string& id);
// The phone list of route groups (reorder, new group, developer networks).
QWidget* routesPhoneList(UI& ui, const Pal& p, QWidget* parent);
// The quick node sheet over the window, bound to phone.nodePickOpen for phone.nodePickGroup.
QWidget* phoneRouteNodeSheet(UI& ui, const Pal& p, QWidget* host);

// ---- a route group's row ----

// What one row of the list shows; the row is rebuilt only when its face changes.
struct RouteRowFace {
  std::string name, line, delay, exitWord, flag;
  std::string lockWhy;  // why a locked group's lock refuses or can't hold (empty: it holds)
  bool locked = false, canPick = false, busy = false, failed = false;
  theme::Color col, lineCol, exitCol, delayCol;
  bool sorting = false;
  std::string up, down;  // the neighbours the move buttons exchange places with (empty: none)
  // The node whose test against url the row shows (both empty when none): the built row keeps
  // it measured.
  std::string node, url;
  bool operator==(const RouteRowFace&) const = default;
};
// The face of a group's row (tracked). While a routing change is pending, a group fixed on
// a node shows that node before the snapshot confirms it.
RouteRowFace routeRowFace(UI& ui, const Pal& p, const std::string& id, bool sorting);

// What an inner group's row shows (a group of an imported configuration only others use).
struct InnerFace {
  theme::Color col;
  std::string kind, word, flag;
  bool selectable = false, busy = false;
  bool operator==(const InnerFace&) const = default;
};
InnerFace innerFace(UI& ui, const Pal& p, const std::string& name);

// The developer-networks row: nothing when empty; its second line and how many of the user's
// rules the developer networks take first.
struct DevShown {
  bool empty = true;
  std::string line;
  int ahead = 0;
  bool operator==(const DevShown&) const = default;
};
DevShown devShown(UI& ui);

// ---- operations ----

// Opens a group's phone page ("g:" and a name for an inner group), its detail reset.
void routesPhoneOpen(UI& ui, const std::string& key);
// The path of a group's phone page under the home tab ("/" in the key escaped).
std::string routesPhonePath(const std::string& key);
// Opens the quick node sheet for a route key.
void phoneOpenNodePick(UI& ui, const std::string& key);
// The routing change that moves a group to its neighbour's place.
std::function<void(settings::Settings&)> routesPhoneMoveTo(const std::string& id, const std::string& target);
// Applies a group's node choice (an empty node: the fastest automatically).
void phonePickNode(UI& ui, const std::string& group, const std::string& node);

// ---- the quick node sheet's model ----

struct phoneQuickNodeRow {
  std::string kind;  // "auto", "node", "member", "empty"
  std::string key, name, label, sub, flag, delay;
  int64_t delayMs = 0;
  bool tested = false, timedOut = false, chosen = false, current = false;
  std::string url;
  bool operator==(const phoneQuickNodeRow&) const = default;
};

// The sheet's target as it resolves: the imported group behind it (or an empty one for a
// group of the plan), its shown name, and whether it is an imported group and usable.
struct QuickGroup {
  imported::GroupView g;
  std::string name;
  bool isImp = false, ok = false;
};
QuickGroup quickGroup(UI& ui, const std::string& id);
// How many choices the target offers (the automatic row included), ignoring the search.
int quickCount(UI& ui, const std::string& id);
// The sheet's resting height as a fraction of the window for that many choices.
float quickSheetHeight(const Pal& p, int count, float W, float H, float top, float right, float bottom, float left);

// The rows of the sheet, made lazily: a node's row is made only when it is asked for, so
// that a list over tens of thousands of nodes costs a sort and its keys.
struct QuickRows {
  std::shared_ptr<const app::Snapshot> snap;
  std::string group, url;
  bool fixed = false, direct = false, matchOk = false, manyProviders = false, console = false;
  std::string currentNode;
  // Rows that are not node rows (auto, member, empty) are kept whole; node rows by index.
  struct Entry {
    int node = -1;  // the node's index in snap->Nodes, or -1 for a kept row
    int kept = -1;  // the kept row's index
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> entries;
  std::vector<phoneQuickNodeRow> kept;
  size_t size() const { return entries.size(); }
  // The row's key ("n:" and the node's name for a node).
  std::string key(size_t i) const;
  // The key the list keeps the row's view by: a node row's place in the snapshot (short, so
  // that tens of thousands are made and compared without allocating), else the row's key.
  std::string listKey(size_t i) const;
  std::vector<std::string> listKeys() const;
  bool sameEntries(const QuickRows& o) const;
  phoneQuickNodeRow row(size_t i) const;
  std::vector<phoneQuickNodeRow> rows() const;
  std::vector<std::string> keys() const;
};
// Tracked on the target's state; q is the typed search.
QuickRows quickRows(UI& ui, const Pal& p, const std::string& id, const std::string& q);

// ---- the group detail's phone forms ----

// What the services header shows: how many services the group lists, and the services of the
// other groups that can be moved in, group by group.
struct ServicesPullSvc {
  std::string id, title;
  bool operator==(const ServicesPullSvc&) const = default;
};
struct ServicesPull {
  std::string group;
  std::vector<ServicesPullSvc> svcs;
  bool operator==(const ServicesPull&) const = default;
};
struct ServicesHeadMemo {
  int n = 0;
  std::vector<ServicesPull> pulls;
  bool operator==(const ServicesHeadMemo&) const = default;
};
ServicesHeadMemo servicesHeadMemo(const std::vector<routes::Route>& built, const std::string& id);
// The open flag of a phone sheet by key ("pull:<group>", "rename:<group>"), closed at first
// and kept for the life of the process.
kit::Signal<bool>* phoneRoutesSheetOpen(const std::string& key);
QWidget* servicesHeadPhone(UI& ui, const Pal& p, const std::string& id, QWidget* parent);
QWidget* groupRenamePhone(UI& ui, const Pal& p, const std::string& id, QWidget* parent);

// ---- views ----

QWidget* routesPhoneRow(UI& ui, const Pal& p, QWidget* parent, const std::string& id, std::function<bool()> sorting);
QWidget* routesPhoneInnerRow(UI& ui, const Pal& p, QWidget* parent, const std::string& name);
QWidget* routesPhoneExitBtn(UI& ui, const Pal& p, QWidget* parent, const std::string& key, const std::string& title,
                            const std::string& exitWord, bool failed, const std::string& flag, const std::string& delay,
                            theme::Color exitCol, theme::Color delayCol, bool busy, std::function<void()> action);
QWidget* routesPhoneMove(UI& ui, const Pal& p, QWidget* parent, const std::string& key, const std::string& glyph,
                         const std::string& label, bool enabled, std::function<void()> action);
QWidget* devItem(UI& ui, const Pal& p, QWidget* parent);

}  // namespace zorel::ui
