/*
 * Turns a snapshot and a group's policy into the rows and notes of the node picker, and clicks on
 * those rows back into changes. pickRows filters and orders the nodes and returns light rows that
 * point at them; withFace later copies the displayed values through that pointer. The order kept
 * between runs lives in the PickMemory the caller passes in each time. pickNode decides from the
 * row's flags whether a click edits the draft policy or selects a node. pickNotes reads the
 * policy's mode and the query by the same rules, so its sentences fit the rows.
 */
#include "ui/pages/routes/picker.h"

#include <QString>

#include <algorithm>
#include <climits>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "app/issues.h"
#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/controls/widgets.h"
#include "ui/pages/routes/downloads.h"
#include "ui/pages/routes/drafts.h"
#include "ui/pages/routes/model.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using i18n::T;

namespace picker {


// Going through QString lowers letters outside ASCII too, which a byte-wise conversion of UTF-8
// would miss.
static std::string lower(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }

static std::string trimmed(const std::string& s) { return QString::fromStdString(s).trimmed().toStdString(); }

// The prefix keeps a heading's key apart from that of a node whose name is the same text.
std::string pickKey(const PickRow& r) { return r.heading.empty() ? r.name : "\x01" + r.heading; }

// Works in stages: filter the nodes, order them, add the backup order with its headings, then make
// the rows. in.snap must not be null and must outlive the result, because rows point into its
// nodes. mem is read and updated, so pass the same one for each run of one picker.
PickList pickRows(const PickInput& in, PickMemory& mem) {
  const app::Snapshot& snap = *in.snap;
  const routes::Policy& pol = in.pol;
  const std::string& group = in.route.ID;
  // An empty mode counts as "auto". Ticking exists in that mode alone; elsewhere in.picking has no
  // effect.
  std::string mode = pol.Mode.empty() ? "auto" : pol.Mode;
  bool ticking = mode == "auto" && in.picking;
  bool hold = !ticking && in.hold;
  bool pending = [&] {
    return std::find(snap.Pending.begin(), snap.Pending.end(), "node:" + group) != snap.Pending.end();
  }();
  auto busy = [&](const std::string& k) { return std::find(snap.Pending.begin(), snap.Pending.end(), k + group) != snap.Pending.end(); };
  routes::Policy scopePol = pol;
  // While ticking, the picked nodes are taken out of the scope. Otherwise the list would shrink to
  // the nodes already ticked and no other could be added.
  if (ticking) scopePol.Nodes.clear();
  std::string q = lower(trimmed(in.query));
  PickList out;
  // Entries point at the snapshot's nodes; a node with the group's own test, and a gone
  // name, get a copy kept in `own` (a deque: its elements never move).
  auto ownPtr = std::make_shared<std::deque<app::NodeView>>();
  auto& own = *ownPtr;
  // The result shares ownership of the copies, so the rows' pointers stay valid for as long as the
  // list is kept.
  out.own = ownPtr;
  struct Pick {
    const app::NodeView* n = nullptr;
    int place = 0;
    std::string head;
    bool gone = false;
  };
  auto nodeOf = [&](const app::NodeView& n) -> const app::NodeView* {
    if (group.empty() || !n.Routes.count(group)) return &n;
    own.push_back(withGroupTest(n, group));
    return &own.back();
  };
  std::vector<Pick> picks;
  // The two sets hold views into pol's strings, so pol must stay unchanged while they are in use.
  std::unordered_set<std::string_view> inOrder(pol.Order.begin(), pol.Order.end());
  std::unordered_set<std::string_view> picked(pol.Nodes.begin(), pol.Nodes.end());
  for (const auto& n : snap.Nodes) {
    if (!q.empty() && lower(n.Display).find(q) == std::string::npos) continue;
    if (mode == "auto") {
      if (!app::nodeInScope(scopePol, n)) continue;
    } else if (!in.region.empty()) {
      // "?" keeps the nodes with no known place. Any other region keeps those whose country equals
      // it, so "JP" drops nodes without a place as well as those of other countries.
      if (in.region == "?") {
        if (n.Where->Place) continue;
      } else if (!n.Where->Place || n.Where->Place->Country != in.region) {
        continue;
      }
    }
    // The name is recorded before the next test, so a node already in the backup order counts as
    // shown though it isn't offered a second time.
    out.shown.push_back(n.Name);
    if (mode == "order" && inOrder.count(n.Name)) continue;
    picks.push_back({nodeOf(n)});
  }
  auto view = [](const Pick& p) -> const app::NodeView& { return *p.n; };
  auto goneOf = [&](const std::string& name) {
    Pick g;
    g.gone = true;
    app::NodeView v;
    v.Name = name;
    // The display name ends where the marker begins. If the marker is absent, find gives npos and
    // substr keeps the full name.
    v.Display = name.substr(0, name.find("\u200b\u2039"));
    own.push_back(std::move(v));
    g.n = &own.back();
    return g;
  };
  if (ticking) {
    // The list handed over ignores the search text, so typing a query filters the rows without
    // changing the order that is remembered for the group and sort.
    auto at = mem.ticking.pickOrderOf(group, in.sortBy, [&] {
      std::vector<app::NodeView> list;
      for (const auto& n : snap.Nodes)
        if (app::nodeInScope(scopePol, n)) list.push_back(withGroupTest(n, group));
      return list;
    });
    std::stable_sort(picks.begin(), picks.end(), [&](const Pick& a, const Pick& b) {
      auto ia = at.find(a.n->Name), ib = at.find(b.n->Name);
      // A node missing from the remembered order goes to the end, and the stable sort keeps
      // several such nodes in snapshot order.
      size_t pa = ia == at.end() ? SIZE_MAX : ia->second, pb = ib == at.end() ? SIZE_MAX : ib->second;
      return pa < pb;
    });
    std::vector<Pick> gone;
    for (const auto& name : goneNodes(snap.Nodes, pol)) gone.push_back(goneOf(name));
    // Picked names that have left the snapshot go to the top, where they can still be unticked.
    picks.insert(picks.begin(), gone.begin(), gone.end());
  } else {
    sortNodes(picks, view, in.sortBy);
    // The zero byte separates the two parts, so group "ab" with sort "c" can't be mistaken for
    // group "a" with sort "bc".
    std::string heldFor = group + std::string(1, '\0') + in.sortBy;
    std::vector<std::string> names;
    for (const auto& p : picks) names.push_back(p.n->Name);
    bool same = names.size() == mem.nodeHeld.size();
    // The held order is reused for the same set of nodes alone. With a, b, c held, the names c, a,
    // b match, while a, b, d have the right count but d isn't found, so the fresh order stands.
    if (same && hold) {
      std::unordered_set<std::string_view> held(mem.nodeHeld.begin(), mem.nodeHeld.end());
      same = std::all_of(names.begin(), names.end(), [&](const std::string& n) { return held.count(n) > 0; });
    }
    // Holding keeps rows in place while their measured values change. It also needs the same group
    // and sort as last time, and the "source" and "name" sorts are not held.
    if (hold && mem.heldFor == heldFor && same && in.sortBy != "source" && in.sortBy != "name") {
      std::vector<std::string> order = controls::HeldOrder(mem.nodeHeld, names);
      std::unordered_map<std::string_view, size_t> at;
      // The map's keys are views into order, which therefore has to stay alive and unchanged until
      // the sort below is done.
      for (size_t i = 0; i < order.size(); i++) at[order[i]] = i;
      std::stable_sort(picks.begin(), picks.end(),
                       [&](const Pick& a, const Pick& b) { return at[a.n->Name] < at[b.n->Name]; });
      names = order;
    }
    // Stored whether or not the order was held, so the next run compares against what this one
    // produced.
    mem.nodeHeld = names;
    mem.heldFor = heldFor;
    // Leaving the ticking view drops its remembered order, so the next time starts from a new one.
    if (!mem.ticking.pickFor.empty()) mem.ticking.clear();
  }
  if (mode == "order") {
    std::vector<Pick> all;
    all.push_back({.head = Sprintf(T("备用顺序 · %d", "Backup order · %d"), int(pol.Order.size()))});
    int place = 0;
    // The backup order is listed in full, whatever the query or region. With x and y in it and y
    // gone from the snapshot, x gets place 1 and y place 2 as a gone row.
    for (const auto& name : pol.Order) {
      auto it = std::find_if(snap.Nodes.begin(), snap.Nodes.end(), [&](const app::NodeView& n) { return n.Name == name; });
      Pick p = it != snap.Nodes.end() ? Pick{nodeOf(*it)} : goneOf(name);
      p.place = ++place;
      all.push_back(p);
    }
    all.push_back({.head = std::string(T("点击加入", "Click to add"))});
    all.insert(all.end(), picks.begin(), picks.end());
    picks = std::move(all);
  }
  PickCols& c = out.cols;
  c.byOrder = mode == "order";
  c.picking = ticking;
  c.except = pol.ExceptNodes;
  c.fixed = mode == "fixed";
  c.testing = busy("test:");
  c.downloading = busy("bandwidth:");
  c.sortBy = in.sortBy;
  c.mainName = in.route.Main.Name;
  c.url = in.route.Main.URL;
  c.orderLen = c.byOrder ? pol.Order.size() : 0;
  // A heading has no node, so head must be tested before n is followed.
  for (const auto& p : picks) c.downloads = c.downloads || (p.head.empty() && p.n->Download.has_value());
  out.rows.reserve(picks.size());
  for (const auto& p : picks) {
    PickRow r;
    if (!p.head.empty()) {
      r.heading = p.head;
      out.rows.push_back(r);
      continue;
    }
    const app::NodeView& n = *p.n;
    r.name = n.Name;
    // Gone rows get their display name here because withFace passes them over; the others are
    // filled in there.
    if (p.gone) r.display = n.Display;
    r.place = p.place;
    r.gone = p.gone;
    // Place 0 in the order mode means the row stands under the second heading, where a click
    // appends it.
    r.adding = c.byOrder && p.place <= 0;
    // No row is marked current while ticking or while the route is broken. In the order mode the
    // mark goes to the row in the backup order.
    r.on = in.route.Node == n.Name && in.route.Broken.empty() && !r.adding && !ticking;
    r.picked = ticking && picked.count(n.Name) > 0;
    r.sw = r.on && pending;
    r.node = p.n;
    if (!p.gone) r.face = faceHash(n);
    out.rows.push_back(r);
  }
  return out;
}

// Sums up the node's values that withFace puts into a row, so a changed face can be noticed
// without building it. A node field newly shown there has to be mixed in here too, or a change to
// it leaves the hash as it was.
size_t faceHash(const app::NodeView& n) {
  size_t h = std::hash<std::string>{}(n.Display);
  // Each step depends on the hash so far, so the order of the calls counts: a delay of 5 with a
  // ping of 7 mixes differently from the reverse.
  auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
  mix(size_t(n.Delay));
  mix(size_t(n.Ping));
  // Each flag has its own bit: a tested node with a failed download gives 1 + 4 + 8 = 13.
  mix((n.Tested ? 1 : 0) | (n.Refused ? 2 : 0) | (n.Download ? 4 : 0) | (n.Download && n.Download->Failed ? 8 : 0));
  if (n.Download) {
    mix(std::hash<double>{}(n.Download->Mbps));
    mix(size_t(n.Download->At.time_since_epoch().count()));
  }
  mix(n.History.size());
  for (int64_t d : n.History) mix(size_t(d));
  if (n.Where->Place) {
    mix(std::hash<std::string>{}(n.Where->Place->Country));
    mix(std::hash<std::string>{}(n.Where->Place->City));
    mix(std::hash<std::string>{}(n.Where->Place->Flag));
  }
  mix(std::hash<std::string>{}(n.Where->Source));
  mix(std::hash<std::string>{}(n.Type));
  mix(std::hash<std::string>{}(n.Provider));
  return h;
}

// Fills in the displayed values from the row's node. Headings, which have no node, and gone rows
// are left as they are. The list the row came from must still be alive, since the node may be one
// of its copies.
void withFace(const app::Snapshot& snap, PickRow& r) {
  if (!r.node || r.gone) return;
  const app::NodeView& n = *r.node;
  r.display = n.Display;
  r.flag = controls::NodeFlag(n);
  r.placeName = controls::PlaceName(n);
  // The place is left out when the display name already contains it: "Tokyo 01" with the place
  // "Tokyo" doesn't repeat it. A node without a known place always shows the place text.
  r.showPlace = !n.Where->Place || n.Display.find(r.placeName) == std::string::npos;
  r.more = protoShort(n.Type);
  // The source's name is added when there is more than one to tell apart; if no id matches, the
  // part after the dot is empty.
  if (snap.Providers.size() > 1) {
    std::string prov;
    for (const auto& pv : snap.Providers)
      if (pv.ID == n.Provider) prov = pv.Name;
    r.more += " · " + prov;
  }
  if (!r.more.empty() && (r.showPlace || n.Where->Source != "name")) r.more = "· " + r.more;
  r.ping = n.Ping;
  r.delay = n.Delay;
  r.tested = n.Tested;
  r.refused = n.Refused;
  r.history = n.History;
  r.download = n.Download;
}

// Gives complete rows in one call, without headings. The memory is new each time, so no earlier
// order carries over, and the nodes stay in their "source" order.
std::vector<PickRow> pickList(const app::Snapshot& snap, const routes::Policy& pol, const std::string& current,
                              bool picking) {
  PickInput in;
  in.snap = &snap;
  in.pol = pol;
  in.route.Node = current;
  in.sortBy = "source";
  in.picking = picking;
  PickMemory mem;
  std::vector<PickRow> out;
  for (auto& r : pickRows(in, mem).rows) {
    if (!r.heading.empty()) continue;
    withFace(snap, r);
    // The copies a node pointer may lead to belong to the list, which ends with this loop, so the
    // pointer is cleared before the row leaves.
    r.node = nullptr;
    out.push_back(std::move(r));
  }
  return out;
}

// Removes the first match or appends at the end, so toggling twice can move a name: a, b without a
// is b, and adding a again gives b, a.
std::vector<std::string> toggled(const std::vector<std::string>& list, const std::string& name) {
  std::vector<std::string> out = list;
  auto it = std::find(out.begin(), out.end(), name);
  if (it != out.end()) out.erase(it);
  else out.push_back(name);
  return out;
}

}  // namespace picker

// The tests run in a fixed order. Ticking comes first, which lets a gone node be unticked; after
// that, gone nodes are turned away before anything is selected.
void pickNode(UI& ui, const std::string& group, const PickRow& row, bool picking) {
  if (picking) {
    draftPolicy(ui, group, [&](routes::Policy& p) { p.Nodes = picker::toggled(p.Nodes, row.name); });
    return;
  }
  // A node already in the backup order is moved or dropped by its own controls, so a click on it
  // does nothing.
  if (row.place > 0) return;
  if (row.adding) {
    draftPolicy(ui, group, [&](routes::Policy& p) { p.Order.push_back(row.name); });
    return;
  }
  routes::Policy shown = kit::Untracked([&] { return shownPolicy(ui, group); });
  // Clicking the current node is ignored when it is already the fixed one. In another mode the
  // click goes on.
  if (row.on && shown.Mode == "fixed") return;
  if (row.gone) return;
  std::string name = row.name;
  if (ui.app && ui.app->selectNode) {
    auto app = ui.app;
    // The action's key has the same form as the one pickRows looks for in the snapshot's Pending.
    // Without an app function the choice is written to the routing settings instead.
    ui.doAction("node:" + group, [app, group, name](const Context&) { return app->selectNode(group, name); });
    return;
  }
  ui.changeRouting([group, name](settings::Settings& s) { s.Routing.PickNode(group, name); });
}

void shiftOrder(UI& ui, const std::string& group, const std::string& node, int step) {
  draftPolicy(ui, group, [&](routes::Policy& p) { p.ShiftOrder(node, step); });
  // The focus is recorded by node name and direction, such as "a:up" for a step of -1, because the
  // row's place changes with the move.
  RoutesOf(ui).orderFocus.Set(node + (step < 0 ? ":up" : ":down"));
}

void dropFromOrder(UI& ui, const std::string& group, const std::string& node) {
  // Removes each entry equal to the name and does nothing if there is none.
  draftPolicy(ui, group, [&](routes::Policy& p) { std::erase(p.Order, node); });
}

}  // namespace zorel::ui

namespace zorel::ui::picker {

// Collects the sentences in a set order: the state of the mode, the search or range, gone nodes,
// the lock, then download speeds. Several can apply at once. The second value marks a warning.
std::vector<Note> pickNotes(const app::Snapshot& snap, const app::RouteView& route, const routes::Policy& pol,
                            const std::string& query, bool picking, std::chrono::system_clock::time_point now) {
  std::vector<Note> out;
  std::string mode = pol.Mode.empty() ? "auto" : pol.Mode;
  bool ticking = mode == "auto" && picking;
  routes::Policy scopePol = pol;
  // The same widening as in pickRows, so a listed node that is merely unticked isn't reported as
  // out of range.
  if (ticking) scopePol.Nodes.clear();
  std::string q = lower(trimmed(query));
  const Note lockWarn{std::string(T("出口锁定正在拦下这个路由组的连接，不会改走直连。换一个能用的节点，或解除出口锁定。",
                                    "The exit lock is refusing this group's connections rather than sending them direct. "
                                    "Pick a node that works, or unlock.")),
                      true};
  if (mode == "auto") {
    if (ticking) {
      out.push_back({std::string(pol.ExceptNodes
                                     ? T("排除划掉的节点，其余节点仍按地区和来源筛选。订阅更新后按名字保留。",
                                         "Crossed-out nodes are excluded. The remaining nodes still follow the region and "
                                         "source filters. Picks are kept by name when a subscription updates.")
                                     : T("勾选的节点就是范围，自动最快只在它们之间选；一个都不勾就是地区和来源里的全部。订阅更新后按名字保留。",
                                         "The ticked nodes are the range, and the fastest is picked among them; none ticked "
                                         "is every node the regions and sources allow. Picks are kept by name when a "
                                         "subscription updates."))});
    } else if (route.Broken == "all") {
      // In this mode "all" gets the lock warning in place of the advice to widen the range.
      out.push_back(lockWarn);
    } else if (!route.Broken.empty()) {
      out.push_back({std::string(T("这个范围里没有可用节点，放宽地区、来源或勾选的节点。范围不会被悄悄放宽。",
                                   "No usable node in this range: widen the regions, sources or picked nodes. A range is "
                                   "never widened on its own.")),
                     true});
    } else if (pol.DownloadEvery > 0 && !pol.Follow) {
      out.push_back({downloads::downloadSay(snap, route, pol)});
    }
    if (!q.empty()) {
      std::vector<app::NodeView> found;
      for (const auto& n : snap.Nodes)
        if (lower(n.Display).find(q) != std::string::npos && !app::scopeMiss(scopePol, n).empty()) found.push_back(n);
      // With a query, the note covers nodes that match the text but fall outside the range;
      // without one, it covers the snapshot's nodes as a whole.
      std::string say = foundOutSay(found, scopePol);
      if (!say.empty()) out.push_back({say});
    } else if (!ticking) {
      std::string say = outOfRangeSay(snap.Nodes, pol);
      if (!say.empty()) out.push_back({say});
    }
    // While ticking, the gone nodes stand as rows at the top of the list, so the count is given
    // outside it.
    if (!ticking) {
      int gone = int(goneNodes(snap.Nodes, pol).size());
      if (gone > 0)
        out.push_back({pol.ExceptNodes
                           ? Sprintf(T("有 %d 个排除项已不在订阅里，节点回来时仍会排除。可以在「节点 → 挑选」里移除这些记录。",
                                       "%d excluded nodes are no longer in their subscription. They will still be excluded "
                                       "if they return. Remove their entries under Nodes → Pick."),
                                     gone)
                           : Sprintf(T("勾选的节点里有 %d 个已不在订阅里，会被跳过；在「节点 → 挑选」里能看到并去掉。",
                                       "%d of the picked nodes are no longer in their subscription and are skipped; Nodes → "
                                       "Pick shows them, to untick."),
                                     gone)});
    }
  } else if (mode == "order") {
    if (!route.Broken.empty())
      out.push_back({std::string(T("排好的节点都不通。加入能用的节点，或换一种策略。",
                                   "None of these nodes work. Add one that does, or change strategy.")),
                     true});
    else
      out.push_back({std::string(T("一直用排在最前的；不通就用下一个，恢复后回到第 1 位（◆ 为当前）。",
                                   "Uses the first in line, the next if it's down, and returns to No. 1 when it recovers "
                                   "(◆ is current)."))});
  } else if (!route.Broken.empty()) {
    out.push_back({Sprintf(T("%s 不通。固定节点不会自动切换，换一个能用的。",
                             "%s is down. A fixed node doesn't switch by itself: pick one that works."),
                           routesview::nodeDisplay(snap, pol.Fixed)),
                   true});
  }
  // "all" is left out because the auto branch has already added this warning for it.
  if (route.Locked && !route.Broken.empty() && route.Broken != "all") out.push_back(lockWarn);
  if (downloads::downloadsAlike(snap.Nodes, now))
    out.push_back({std::string(T("测出来的下载速度都差不多：瓶颈可能在本地网络，换节点帮助不大。",
                                 "The download speeds came out about the same: the limit is likely your own connection, "
                                 "and another node won't help much."))});
  return out;
}

}  // namespace zorel::ui::picker
