// The phone route pages' logic without widgets: a group row's face, an inner group's face,
// the developer-networks row, the quick node sheet's rows and height, and the operations the
// rows and the sheet start.
#include <QString>
#include <QUrl>

#include <algorithm>
#include <unordered_map>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/model.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/imported_view.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/rules.h"
#include "ui/desktop/routes/sorting.h"
#include "ui/phone/routes/routes_phone.h"

namespace zorel::ui {

using i18n::T;
namespace rv = routesview;

namespace {

// Turns the snapshot, the shown settings and changes still waiting for an answer into plain values
// that the phone pages draw, and starts the changes made from them. The face functions read the
// UI's signals, so a widget that watches one is updated when its sources change. For the node
// sheet, quickGroup resolves an id, quickRows filters and orders the nodes into small index
// entries, and QuickRows::row expands an entry into a full row when asked. Picking a node goes
// through the app's action if there is one and through the routing settings otherwise.
const app::NodeView* findNode(const app::Snapshot& s, const std::string& name) {
  // An empty name means that no node is set. The pointer returned below points into the snapshot,
  // so callers must hold the snapshot while they use it.
  if (name.empty()) return nullptr;
  for (const auto& n : s.Nodes)
    if (n.Name == name) return &n;
  return nullptr;
}

std::string rulesWord(int n) { return Sprintf(T("%d 条规则", "%d rules"), n); }

// The untested case comes first, because an untested node may carry a delay of 0 that would
// otherwise count as a failure. Tested values give: 0 signal, 199 good, 200 warn, 499 warn, 500
// signal.
theme::Color delayCol(const Pal& p, int64_t ms, bool tested) {
  if (!tested) return p.mute;
  if (ms <= 0) return p.signal;
  if (ms < 200) return p.good;
  if (ms < 500) return p.warn;
  return p.signal;
}

std::string flagOf(const app::NodeView& n) { return controls::NodeFlag(n); }

// The node's place name, empty when it has none.
std::string placeOf(const app::NodeView& n) { return n.Where->Place ? controls::PlaceName(n) : std::string(); }

// Whether hay holds q (already lower-cased), ignoring case. Latin text is compared byte by
// byte, so a search over tens of thousands of names converts only the others.
bool hasText(const std::string& hay, const std::string& q) {
  if (q.empty()) return true;
  // char may be signed, and then bytes from 0x80 up would be negative and pass as ASCII without
  // the cast.
  bool ascii = std::all_of(hay.begin(), hay.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) return QString::fromStdString(hay).toLower().contains(QString::fromStdString(q));
  if (q.size() > hay.size()) return false;
  // Only the haystack is lowered. The query must arrive in lower case, or its capitals would never
  // match.
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // Tries each start in turn: "k-0" in "HK-01" fails at 0 and matches all three characters from 1.
  for (size_t i = 0; i + q.size() <= hay.size(); ++i) {
    size_t k = 0;
    while (k < q.size() && lower(hay[i + k]) == q[k]) ++k;
    if (k == q.size()) return true;
  }
  return false;
}

// Callers keep the returned pointer in a local, since the group pointers they look up point into
// this vector.
std::shared_ptr<const std::vector<imported::GroupView>> groupsOf(UI& ui) { return imported::groupsOf(ui.snap.Get()); }

}  // namespace

// ---- a group row's face ----

RouteRowFace routeRowFace(UI& ui, const Pal& p, const std::string& id, bool sorting) {
  // Held to the end of the function, because nv below points into this snapshot.
  auto snap = ui.snap.Get();
  // A group made in the window and not in the snapshot yet shows with its title.
  app::RouteView view = rv::listedRoute(*snap, MatchOrderOf(ui), id);
  std::string lockText = rv::lockNow(*snap, view).second;
  bool imported = snap->Imported.has_value();
  routes::Policy strategy;
  bool follows = false;
  if (!imported) {
    // Under an imported configuration the policy stays at its default and isn't used for the row's
    // words: the configuration's own groups decide.
    strategy = shownPolicy(ui, id);
    follows = strategy::following(strategy, id, groupLocked(ui, id));
  }
  std::string node = view.Node;
  bool direct = view.Direct;
  // A change the window made and the controller has not answered yet shows as if in force.
  if (!imported && ui.over.Get()) {
    direct = strategy.Direct;
    // Only a fixed choice names its node in advance. For an automatic group the last node reported
    // stays until the controller answers.
    if (!direct && !follows && strategy.Mode == "fixed" && !strategy.Fixed.empty()) node = strategy.Fixed;
  }
  const app::NodeView* nv = findNode(*snap, node);
  speed::NodeTest test;
  if (nv) {
    test.Delay = nv->Delay;
    test.Tested = nv->Tested;
    test.Refused = nv->Refused;
    // A test made for this group replaces the node's general result as a whole, so delay and state
    // come from the same test.
    if (const auto* t = app::testOf(*nv, id)) test = *t;
  }
  // hasNode also guarantees that nv isn't null. nodeFacts dereferences nv without a check, so it
  // may be called only when this is true.
  bool hasNode = nv && !direct && view.Broken.empty();
  // An untested node is no trouble; a tested one with a delay of 0 or less is, and turns the
  // swatch to the signal colour.
  bool trouble = !lockText.empty() || !view.Broken.empty() || (hasNode && test.Tested && test.Delay <= 0);

  RouteRowFace f;
  f.name = view.Name;
  f.locked = view.Locked;
  f.lockWhy = lockText;
  f.col = trouble ? p.signal : p.routeColor(id);
  f.lineCol = ((!view.Broken.empty() && !direct) || !lockText.empty()) ? p.signal : p.mute;
  f.exitCol = p.ink;
  f.delayCol = p.mute;
  f.sorting = sorting;
  // The line for rows without an exit button and for rows being sorted. Pickable rows replace it
  // further down.
  f.line = hasNode ? nv->Display.str() : rv::exitWord(*snap, view);
  if (id != "default") f.line += " · " + rulesWord(view.Rules);

  auto nodeFacts = [&](bool withExit) {
    f.node = nv->Name;
    f.url = view.Main.URL;
    if (withExit) {
      f.flag = flagOf(*nv);
      f.exitWord = nv->Display;
    }
    f.delay = controls::fmtTest(test.Delay, test.Tested, test.Refused);
    f.delayCol = delayCol(p, test.Delay, test.Tested);
    f.failed = p.console && test.Tested && test.Delay <= 0;
  };
  // For rows without an exit button: a dash stands in for the delay unless a node fills it in. The
  // flag and exit word stay unset, as such a row has no place for them.
  auto plain = [&] {
    f.delay = "\u2014";
    f.delayCol = p.mute;
    if (hasNode) nodeFacts(false);
  };

  if (sorting) {
    if (id != "default") {
      std::vector<std::string> order = ui.shownSettings().Routing.GroupOrder();
      auto at = std::find(order.begin(), order.end(), id);
      if (at != order.end()) {
        size_t i = static_cast<size_t>(at - order.begin());
        // In the order a, b, default, group b gets up = a and no down, because "default" is never
        // a target. The order comes from the shown settings, so it includes moves the controller
        // hasn't answered yet.
        if (i > 0 && order[i - 1] != "default") f.up = order[i - 1];
        if (i + 1 < order.size() && order[i + 1] != "default") f.down = order[i + 1];
      }
    }
    return f;
  }
  if (imported) {
    auto groups = groupsOf(ui);
    const imported::GroupView* g = imported::groupOf(*groups, view);
    if (g && g->Selectable) {
      f.canPick = true;
      f.line = imported::kindWord(g->Kind);
      if (g->Rules > 0) f.line += " · " + rulesWord(g->Rules);
      f.lineCol = p.mute;
      // A pick can be under way under the inner group's name or under the route's id; either one
      // marks the button as busy.
      f.busy = ui.pending("group:" + g->Name) || ui.pending("node:" + id);
      if (hasNode) {
        nodeFacts(true);
      } else {
        f.exitWord = imported::nowWord(*snap, *g);
        f.exitCol = p.ink2;
      }
      return f;
    }
    plain();
    return f;
  }
  // These two groups stand for a fixed outcome, so there is no node to choose and the row stays
  // plain.
  if (id == "direct" || id == "reject") {
    plain();
    return f;
  }
  f.canPick = true;
  f.busy = ui.pending("node:" + id);
  // Direct wins over following, and following over the mode. A group with 3 rules that goes direct
  // reads "3 rules · Direct"; "default" shows the word alone.
  std::string word = direct    ? std::string(T("直接连接", "Direct"))
                     : follows ? std::string(T("跟随默认", "Same as Other"))
                               : modeName(strategy.Mode);
  f.line = id == "default" ? word : rulesWord(view.Rules) + " · " + word;
  f.lineCol = p.mute;
  if (direct) {
    f.exitWord = T("直接连接", "Direct");
    f.exitCol = p.ink2;
  } else if (hasNode) {
    nodeFacts(true);
  } else {
    f.exitWord = rv::exitWord(*snap, view);
    f.exitCol = (!view.Broken.empty() || !lockText.empty()) ? p.signal : p.ink2;
  }
  return f;
}

InnerFace innerFace(UI& ui, const Pal& p, const std::string& name) {
  auto snap = ui.snap.Get();
  auto groups = groupsOf(ui);
  auto inner = imported::innerGroups(*groups);
  const imported::GroupView* found = imported::innerGroup(inner, "g:" + name);
  // A name that is no longer there gives an empty group instead of a null pointer, so a row about
  // to disappear can still be drawn.
  imported::GroupView g = found ? *found : imported::GroupView{};
  InnerFace f;
  f.col = g.Route.empty() ? p.hair : p.routeColor(g.Route);
  f.kind = imported::kindWord(g.Kind);
  f.word = imported::nowWord(*snap, g);
  f.busy = ui.pending("group:" + name);
  f.selectable = g.Selectable;
  if (const auto* n = findNode(*snap, g.Exit)) f.flag = flagOf(*n);
  return f;
}

DevShown devShown(UI& ui) {
  auto snap = ui.snap.Get();
  settings::Settings shown = ui.shownSettings();
  DevShown d;
  // Emptiness follows the overlay the shown settings compile to, so a developer-network change
  // waiting in the overlay shows or hides the row before the controller rebuilds.
  home::DevOverlayOf overlay;
  if (ui.app && ui.app->devOverlay) overlay = ui.app->devOverlay;
  // empty is cleared only past this check, and devItem draws nothing while it is set.
  if (!home::devNetsShown(*snap, shown, overlay)) return d;
  d.empty = false;
  std::string exit = home::devExit(*snap, shown);
  d.line = exit.empty() ? std::string(T("Tailscale、VPN 和开发环境 · 总在最前，不能拖动", "Tailscale, VPNs, dev setups · always first, fixed"))
                        : exit + " · " + std::string(T("总在最前", "always first"));
  // The rule-order analysis runs off the loop (keepOrder); until it answers nobody is ahead.
  if (ui.routesUI) {
    if (auto o = RulesOf(ui).order.Get()) d.ahead = static_cast<int>(o->ahead.size());
  }
  return d;
}

// ---- operations ----

std::string routesPhonePath(const std::string& key) {
  // Names can hold slashes, spaces and any script. Encoding keeps the key one path segment:
  // "g:A/B" becomes "g%3AA%2FB".
  QByteArray esc = QUrl::toPercentEncoding(QString::fromStdString(key));
  return "/home/group/" + esc.toStdString();
}

void routesPhoneOpen(UI& ui, const std::string& key) {
  // Emptied first, so that opening the group already selected still resets its detail.
  ui.home.sub.Set("");
  openGroup(ui, key);
  phonePush(ui, routesPhonePath(key));
}

void phoneOpenNodePick(UI& ui, const std::string& key) {
  // The group is set before the sheet opens, so whatever reacts to the opening finds the new group
  // and not the last one.
  ui.phone.nodePickGroup.Set(key);
  ui.phone.nodePickOpen.Set(true);
}

// Returns the change instead of making it. The row hands it to changeRouting, and the ids are
// copied because it runs after this call.
std::function<void(settings::Settings&)> routesPhoneMoveTo(const std::string& id, const std::string& target) {
  return [id, target](settings::Settings& s) { s.Routing.MoveGroup(id, target); };
}

void phonePickNode(UI& ui, const std::string& group, const std::string& node) {
  routes::Policy pol = kit::Untracked([&] { return shownPolicy(ui, group); });
  if (pol.Direct) {
    // Turning direct off changes the plan: the group's open connections re-route once saved.
    auto app = ui.app;
    ui.changeRouting(
        [group, node](settings::Settings& s) {
          // Direct is turned off in the same change that picks the node, so no state is saved in
          // which only one of the two applies.
          s.Routing.ChangePolicy(group, [](routes::Policy& p) { p.Direct = false; });
          s.Routing.PickNode(group, node);
        },
        [app, group] {
          if (app && app->closeRoute) app->closeRoute(group);
        });
    return;
  }
  if (ui.app && ui.app->selectNode) {
    auto app = ui.app;
    // The action's name is the one routeRowFace checks as pending, which is how the exit button
    // comes to shimmer during the switch.
    ui.doAction("node:" + group, [app, group, node](const Context&) { return app->selectNode(group, node); });
    return;
  }
  ui.changeRouting([group, node](settings::Settings& s) { s.Routing.PickNode(group, node); });
}

// ---- the quick node sheet ----

QuickGroup quickGroup(UI& ui, const std::string& id) {
  // Inner groups are tried first, then routes. A result returned early has ok unset, which makes
  // quickCount give 0 and quickRows give no rows. The group is copied into the result because the
  // shared vector may be gone after the return.
  QuickGroup r;
  if (id.empty()) return r;
  auto groups = groupsOf(ui);
  auto inner = imported::innerGroups(*groups);
  if (const auto* g = imported::innerGroup(inner, id)) {
    r.g = *g;
    r.name = g->Name;
    r.isImp = true;
    r.ok = g->Selectable;
    return r;
  }
  auto snap = ui.snap.Get();
  const app::RouteView* view = nullptr;
  for (const auto& v : snap->Routes)
    if (v.ID == id) view = &v;
  if (!view) return r;
  if (snap->Imported) {
    const auto* g = imported::groupOf(*groups, *view);
    if (!g) return r;
    r.g = *g;
    r.name = view->Name;
    r.isImp = true;
    r.ok = g->Selectable;
    return r;
  }
  if (!routes::ChoosesExit(id)) return r;
  r.name = view->Name;
  r.ok = true;
  return r;
}

int quickCount(UI& ui, const std::string& id) {
  QuickGroup g = quickGroup(ui, id);
  if (!g.ok) return 0;
  if (g.isImp) return static_cast<int>(g.g.Members.size());
  // The extra one is the "Fastest" row, so 40 nodes count as 41. An imported group has no such row
  // and counts just its members.
  return static_cast<int>(ui.snap.Get()->Nodes.size()) + 1;
}

float quickSheetHeight(const Pal& p, int count, float W, float H, float top, float right, float bottom, float left) {
  // 3 rows give 168 and 6 give 336; from 7 rows on another 52 is added, so 7 give 444.
  float content = static_cast<float>(count) * 56.f + (count >= 7 ? 52.f : 0.f);
  float fit = phoneSheetDetent(p, std::string(T("切换节点", "Switch node")), "", W, H, top, right, bottom, left, content);
  if (count <= 6) return fit;
  // A long list gets at least 0.55, but this floor never exceeds the sheet's maximum: with a fit
  // of 0.4 and a maximum of 0.5 the result is 0.5.
  return std::max(fit, std::min(0.55f, phoneSheetMax(H, top)));
}

std::string QuickRows::key(size_t i) const {
  // An entry refers either to a node by its index in the held snapshot or, with node at -1, to a
  // finished row in kept.
  const Entry& e = entries[i];
  if (e.node >= 0) return "n:" + snap->Nodes[static_cast<size_t>(e.node)].Name;
  return kept[static_cast<size_t>(e.kept)].key;
}

// Uses the node's index, as in "#12", so no names are copied for a long list. Such a key means
// something only within one snapshot; key() gives the one built from the name.
std::string QuickRows::listKey(size_t i) const {
  const Entry& e = entries[i];
  if (e.node >= 0) return "#" + std::to_string(e.node);
  return kept[static_cast<size_t>(e.kept)].key;
}

std::vector<std::string> QuickRows::listKeys() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(listKey(i));
  return out;
}

// Compares which rows there are and their order, not their contents: a changed delay that moves
// nothing still counts as the same.
bool QuickRows::sameEntries(const QuickRows& o) const {
  if (entries != o.entries || kept.size() != o.kept.size()) return false;
  for (size_t i = 0; i < kept.size(); ++i)
    if (kept[i].key != o.kept[i].key) return false;
  return true;
}

phoneQuickNodeRow QuickRows::row(size_t i) const {
  const Entry& e = entries[i];
  if (e.node < 0) return kept[static_cast<size_t>(e.kept)];
  const app::NodeView& n = snap->Nodes[static_cast<size_t>(e.node)];
  speed::NodeTest t;
  t.Delay = n.Delay;
  t.Tested = n.Tested;
  t.Refused = n.Refused;
  if (const auto* own = app::testOf(n, group)) t = *own;
  phoneQuickNodeRow r;
  r.kind = "node";
  r.key = "n:" + n.Name;
  r.name = n.Name;
  r.label = n.Display;
  r.flag = flagOf(n);
  r.delay = controls::fmtTest(t.Delay, t.Tested, t.Refused);
  r.delayMs = t.Delay;
  r.tested = t.Tested;
  r.timedOut = console && t.Tested && t.Delay <= 0;
  r.url = url;
  std::vector<std::string> parts;
  std::string place = placeOf(n);
  // The place is left out when the label already has it, so "Tokyo 3" isn't followed by "Tokyo"
  // again.
  if (!place.empty() && n.Display.find(place) == std::string::npos) parts.push_back(place);
  std::string proto = picker::protoShort(std::string(n.Type));
  if (!proto.empty()) parts.push_back(proto);
  if (manyProviders) {
    std::string prov;
    for (const auto& pv : snap->Providers)
      if (pv.ID == std::string(n.Provider)) prov = pv.Name;
    if (!prov.empty()) parts.push_back(prov);
  }
  for (const auto& s : parts) r.sub += (r.sub.empty() ? "" : " · ") + s;
  bool match = n.Name == currentNode && matchOk && !direct;
  // A node pinned by the user is chosen; one that an automatic or following group happens to use
  // is merely current. With direct on, match is false and neither is set.
  r.chosen = fixed && match;
  r.current = match && !fixed;
  return r;
}

std::vector<phoneQuickNodeRow> QuickRows::rows() const {
  std::vector<phoneQuickNodeRow> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(row(i));
  return out;
}

std::vector<std::string> QuickRows::keys() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (size_t i = 0; i < size(); ++i) out.push_back(key(i));
  return out;
}

QuickRows quickRows(UI& ui, const Pal& p, const std::string& id, const std::string& query) {
  QuickRows out;
  // The result keeps the snapshot, because its node entries are indexes into exactly this one.
  out.snap = ui.snap.Get();
  out.group = id;
  out.console = p.console;
  // Lowered once here, as hasText expects, and trimmed so that a query of spaces counts as none.
  QString qq = QString::fromStdString(query).trimmed().toLower();
  std::string q = qq.toStdString();
  QuickGroup g = quickGroup(ui, id);
  auto keep = [&](phoneQuickNodeRow r) {
    out.kept.push_back(std::move(r));
    out.entries.push_back({-1, static_cast<int>(out.kept.size()) - 1});
  };
  const app::Snapshot& s = *out.snap;
  if (g.ok && g.isImp) {
    std::unordered_map<std::string, int> seen;
    for (const auto& m : g.g.Members) {
      // Counted before the filter, so a member keeps its key while the user types. Two members
      // named X become "m:X#1" and "m:X#2".
      int nth = ++seen[m.Name];
      const app::NodeView* n = findNode(s, m.Node);
      std::string label = n ? n->Display.str() : imported::bareName(m.Name);
      if (!q.empty() && !hasText(label, q) && !hasText(m.Name, q)) continue;
      phoneQuickNodeRow r;
      r.kind = "member";
      r.key = Sprintf("m:%s#%d", m.Name, nth);
      r.name = m.Name;
      r.label = label;
      if (m.Group) r.sub = T("路由组", "Route group");
      r.flag = n ? flagOf(*n) : std::string();
      r.delay = controls::fmtTest(m.Delay, m.Tested, false);
      r.delayMs = m.Delay;
      r.tested = m.Tested;
      r.timedOut = p.console && m.Tested && m.Delay <= 0;
      r.chosen = m.Name == g.g.Now;
      keep(std::move(r));
    }
  } else if (g.ok) {
    app::RouteView view = ui.route(id);
    routes::Policy pol = shownPolicy(ui, id);
    bool D = pol.Direct;
    bool F = strategy::following(pol, id, groupLocked(ui, id));
    bool fastest = !D && !F && pol.Mode == "auto";
    bool fixed = !D && !F && pol.Mode == "fixed";
    bool over = ui.over.Get() != nullptr;
    std::string current = view.Node;
    if (over && fixed && !pol.Fixed.empty()) current = pol.Fixed;
    out.fixed = fixed;
    out.direct = D;
    // A pending change may already have replaced the broken exit, so the old report doesn't hide
    // the mark.
    out.matchOk = view.Broken.empty() || over;
    out.currentNode = current;
    out.url = view.Main.URL;
    out.manyProviders = s.Providers.size() > 1;
    if (q.empty()) {
      phoneQuickNodeRow a;
      a.kind = "auto";
      // The leading zero byte sets this key apart from the "n:" and "m:" keys. It is built by
      // count because a literal starting with a zero byte would end there.
      a.key = std::string(1, '\0') + "auto";
      a.label = T("自动最快", "Fastest");
      a.sub = T("最快 + 故障转移", "Fastest + failover");
      a.chosen = fastest;
      if (fastest && view.Broken.empty())
        if (const auto* n = findNode(s, current)) a.sub = Sprintf(T("当前：%s", "Now: %s"), n->Display);
      keep(std::move(a));
    }
    struct Ranked {
      int at, rank;
      int64_t delay;
    };
    std::vector<Ranked> nodes;
    nodes.reserve(s.Nodes.size());
    for (size_t i = 0; i < s.Nodes.size(); ++i) {
      const app::NodeView& n = s.Nodes[i];
      if (!q.empty() && !hasText(n.Display, q) && !hasText(placeOf(n), q)) continue;
      int64_t delay = n.Delay;
      bool tested = n.Tested;
      if (const auto* t = app::testOf(n, id)) {
        delay = t->Delay;
        tested = t->Tested;
      }
      // Working nodes come first, then untested, then failed. Delays of 80, untested, failed and
      // 40 are listed as 40, 80, untested, failed; the stable sort keeps ties in snapshot order.
      int rank = !tested ? 1 : delay > 0 ? 0 : 2;
      nodes.push_back({static_cast<int>(i), rank, delay});
    }
    std::stable_sort(nodes.begin(), nodes.end(), [](const Ranked& a, const Ranked& b) {
      if (a.rank != b.rank) return a.rank < b.rank;
      return a.delay < b.delay;
    });
    for (const auto& r : nodes) out.entries.push_back({r.at, -1});
  }
  // Reached when a search finds nothing or an imported group has no members. An id that can't be
  // resolved gets no row at all, not even this one.
  if (out.entries.empty() && g.ok) {
    phoneQuickNodeRow e;
    e.kind = "empty";
    e.key = std::string(1, '\0') + "empty";
    e.label = T("没有符合条件的节点", "No nodes match");
    keep(std::move(e));
  }
  return out;
}

}  // namespace zorel::ui
