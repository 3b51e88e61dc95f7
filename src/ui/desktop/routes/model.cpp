#include "ui/desktop/routes/model.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include "base/format.h"
#include "geo/geo.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/routes/rules.h"
#include "ui/window/ui.h"

namespace zorel::ui {

using i18n::T;

namespace routesview {

MatchOrder matchOrder(const app::Snapshot& snap, const settings::Settings& shown) {
  MatchOrder m;
  for (const auto& r : snap.Routes) {
    if (r.ID == "default") {
      m.def = r;
      m.hasDefault = true;
    } else {
      m.groups.push_back(r);
    }
  }
  if (snap.Imported) return m;
  // The plan changes far less often than the snapshot: the groups it builds are kept for it.
  thread_local routes::Plan lastPlan;
  thread_local std::vector<routes::UserRule> lastRules;
  thread_local std::vector<routes::Route> lastBuilt;
  thread_local bool built0 = false;
  if (!built0 || !(lastPlan == shown.Routing) || !(lastRules == shown.Rules)) {
    lastBuilt = routes::Build(shown.Routing, shown.Rules);
    lastPlan = shown.Routing;
    lastRules = shown.Rules;
    built0 = true;
  }
  const std::vector<routes::Route>& built = lastBuilt;
  std::erase_if(m.groups, [&](const app::RouteView& v) {
    return std::none_of(built.begin(), built.end(), [&](const routes::Route& b) { return b.ID == v.ID; });
  });
  for (const auto& b : built) {
    if (b.ID == "default") continue;
    if (std::any_of(m.groups.begin(), m.groups.end(), [&](const app::RouteView& v) { return v.ID == b.ID; })) continue;
    app::RouteView v;
    v.ID = b.ID;
    v.Name = routes::Title(b);
    m.groups.push_back(std::move(v));
  }
  std::vector<std::string> order = shown.Routing.GroupOrder();
  auto pos = [&](const std::string& id) -> long {
    auto it = std::find(order.begin(), order.end(), id);
    return it == order.end() ? -1 : long(it - order.begin());
  };
  std::stable_sort(m.groups.begin(), m.groups.end(),
                   [&](const app::RouteView& a, const app::RouteView& b) { return pos(a.ID) < pos(b.ID); });
  return m;
}

std::vector<std::string> listedIDs(const MatchOrder& m) {
  std::vector<std::string> ids;
  ids.reserve(m.groups.size());
  for (const auto& g : m.groups) ids.push_back(g.ID);
  return ids;
}

app::RouteView listedRoute(const app::Snapshot& snap, const MatchOrder& m, const std::string& id) {
  for (const auto& r : snap.Routes)
    if (r.ID == id && !r.ID.empty()) return r;
  for (const auto& g : m.groups)
    if (g.ID == id) return g;
  return {};
}

std::string shownGroup(const std::string& sub, const MatchOrder& m) {
  std::vector<std::string> ids = listedIDs(m);
  if (m.hasDefault) ids.push_back("default");
  if (std::find(ids.begin(), ids.end(), sub) != ids.end()) return sub;
  return ids.empty() ? std::string() : ids.front();
}

Summary summarize(const std::vector<routes::Route>& built) {
  Summary s;
  s.groups = int(built.size());
  for (const auto& r : built)
    for (const auto& sv : r.Services) {
      if (sv.Off) continue;
      if (!sv.Mine) s.services++;
      for (const auto& rule : sv.Rules)
        if (!rule.Off) s.rules++;
    }
  return s;
}

std::string summaryText(const Summary& s) {
  return Sprintf(T("%d 个路由组 · %d 个服务 · %d 条规则，从上到下匹配", "%d route groups · %d services · %d rules, tried top down"),
                 s.groups, s.services, s.rules);
}

std::pair<std::string, std::string> lockNow(const app::Snapshot& s, const app::RouteView& r) {
  (void)s;
  return lockNow(r);
}

std::pair<std::string, std::string> lockNow(const app::RouteView& r) {
  if (!r.Locked) return {};
  if (r.Unheld)
    return {std::string(T("现在没有守住", "Not holding now")),
            std::string(T("出口锁定现在没有守住：流量没有经过 Zorel，这个路由组可能在直连",
                          "The exit lock isn't holding now: traffic isn't going through Zorel, so this group may be going direct"))};
  if (r.Refused)
    return {std::string(T("接管已关，正在拦下", "Takeover off, refusing")),
            std::string(T("接管已关闭，这个路由组走系统代理的连接被拦下",
                          "Takeover is off, so this group's connections through the system proxy are refused"))};
  if (!r.Broken.empty() && !r.Direct)
    return {std::string(T("没有可用节点，正在拦下", "No usable node, refusing")),
            std::string(T("出口锁定正在拦下这个路由组的连接，不会改走直连。换一个能用的节点，或解除出口锁定。",
                          "The exit lock is refusing this group's connections rather than sending them direct. Pick a node that works, or unlock."))};
  return {};
}

std::string headSummary(const app::RouteView& r) {
  std::vector<std::string> parts;
  if (r.Mine > 0) parts.push_back(Sprintf(T("含你加的 %d 条", "%d of them yours"), r.Mine));
  if (r.Share > 0 && !r.Reject)
    parts.push_back(Sprintf(T("约占今日 %d%%", "about %d%% today"), static_cast<int>(100 * r.Share + 0.5)));
  std::string out;
  for (const auto& x : parts) out += (out.empty() ? "" : " · ") + x;
  return out;
}

float nameWidth(float textW, float width) { return std::min(textW + 12.f, std::max(120.f, 0.55f * width)); }

bool fixedGroupId(const std::string& id) { return id == "default" || id == "direct" || id == "reject"; }

GroupMoreItems groupMoreItems(const std::string& id, bool known, bool imported, bool direct) {
  GroupMoreItems m;
  m.lock = !imported && !fixedGroupId(id) && !direct;
  m.remove = known && !fixedGroupId(id);
  return m;
}

std::string noNodeWord(bool reject) {
  return std::string(reject ? T("已拦截", "Blocked") : T("直接连接", "Direct"));
}

// A node by name. The group rows ask for the same few nodes on every new snapshot, whose node
// lists mostly keep their order: the place a name was last found is looked at first.
static const app::NodeView* findNode(const app::Snapshot& snap, const std::string& name) {
  if (name.empty()) return nullptr;
  thread_local std::unordered_map<std::string, size_t> lastAt;
  auto hint = lastAt.find(name);
  if (hint != lastAt.end() && hint->second < snap.Nodes.size() && snap.Nodes[hint->second].Name == name)
    return &snap.Nodes[hint->second];
  for (size_t i = 0; i < snap.Nodes.size(); i++)
    if (snap.Nodes[i].Name == name) {
      if (lastAt.size() > 256) lastAt.clear();
      lastAt[name] = i;
      return &snap.Nodes[i];
    }
  return nullptr;
}

std::string nodeDisplay(const app::Snapshot& snap, const std::string& name) {
  return nodeDisplay([&snap](const std::string& n) { return findNode(snap, n); }, name);
}

std::string nodeDisplay(const NodeLookup& find, const std::string& name) {
  if (const auto* n = name.empty() ? nullptr : find(name)) return n->Display;
  static const std::string sep = "\u200b\u2039";
  std::string cut = name.substr(0, name.find(sep));
  return geo::Label(cut);
}

std::string exitWord(const app::Snapshot& snap, const app::RouteView& r) {
  return exitWord([&snap](const std::string& n) { return findNode(snap, n); }, r);
}

std::string exitWord(const NodeLookup& find, const app::RouteView& r) {
  if (r.Direct) return noNodeWord(r.Reject);
  if (!r.Broken.empty()) {
    if (r.Broken == "fixed")
      return Sprintf(T("%s 不通", "%s is down"), nodeDisplay(find, r.Policy ? r.Policy->Fixed : std::string()));
    return std::string(T("没有可用节点", "No usable node"));
  }
  const auto* n = r.Node.empty() ? nullptr : find(r.Node);
  if (!n) return "\u2014";
  if (n->Where->Place && !n->Where->Place->Flag.empty()) return n->Where->Place->Flag + " " + n->Display;
  return n->Display;
}

DelayTone delayTone(int64_t ms, bool tested, bool refused) {
  (void)refused;
  if (!tested) return DelayTone::None;
  if (ms <= 0) return DelayTone::Bad;
  if (ms < 200) return DelayTone::Good;
  if (ms < 500) return DelayTone::Warn;
  return DelayTone::Bad;
}

// The node's test as this group sees it: its own test for the group when there is one.
static speed::NodeTest testFor(const app::NodeView& n, const std::string& group) {
  auto it = n.Routes.find(group);
  if (it != n.Routes.end()) return it->second;
  speed::NodeTest t;
  t.Delay = n.Delay;
  t.Tested = n.Tested;
  t.Refused = n.Refused;
  return t;
}

DelayWord delayWord(const app::Snapshot& snap, const app::RouteView& r) {
  DelayWord d;
  d.word = "\u2014";
  if (r.Direct || !r.Broken.empty()) return d;
  const auto* n = findNode(snap, r.Node);
  if (!n) return d;
  speed::NodeTest t = testFor(*n, r.ID);
  d.word = controls::fmtTest(t.Delay, t.Tested, t.Refused);
  d.delay = t.Delay;
  d.tested = t.Tested;
  d.tone = delayTone(t.Delay, t.Tested, t.Refused);
  return d;
}

bool dimmed(const std::string& mode, const std::string& id) {
  if (mode == "direct") return id != "direct";
  if (mode == "global") return id != "default";
  return false;
}

bool exitBad(const app::RouteView& r) { return (!r.Broken.empty() && !r.Direct) || !lockNow(r).second.empty(); }

bool inTrouble(const app::RouteView& r, const app::NodeView* node) {
  if (!lockNow(r).second.empty()) return true;
  if (!r.Broken.empty()) return true;
  // Its node failed its last test (the result on this group's own target when it has one).
  if (!r.Direct && node) {
    const auto* t = app::testOf(*node, r.ID);
    bool tested = t ? t->Tested : node->Tested;
    int64_t delay = t ? t->Delay : node->Delay;
    if (tested && delay <= 0) return true;
  }
  return false;
}

int dropEdge(const std::vector<std::string>& order, const std::string& dragged, const std::string& target) {
  if (dragged.empty() || dragged == target) return 0;
  auto a = std::find(order.begin(), order.end(), dragged);
  auto b = std::find(order.begin(), order.end(), target);
  if (a == order.end() || b == order.end()) return 0;
  return a < b ? 1 : -1;
}

std::string addGroupTo(settings::Settings& s, const std::string& name) { return s.Routing.AddGroup(s.Rules, name); }

}  // namespace routesview

const routesview::MatchOrder& MatchOrderOf(UI& ui) {
  // Every row and the detail ask for the order on each snapshot: it is built once per
  // snapshot and settings overlay.
  auto snap = ui.snap.Get();
  auto over = ui.over.Get();
  static std::weak_ptr<const app::Snapshot> lastSnap;
  static std::weak_ptr<const settings::Settings> lastOver;
  static bool hadOver = false;
  static routesview::MatchOrder last;
  static bool has = false;
  if (!has || lastSnap.lock() != snap || hadOver != bool(over) || (over && lastOver.lock() != over)) {
    last = routesview::matchOrder(*snap, kit::Untracked([&] { return ui.shownSettings(); }));
    lastSnap = snap;
    lastOver = over;
    hadOver = bool(over);
    has = true;
  }
  return last;
}

RoutesUI& RoutesOf(UI& ui) {
  if (!ui.routesUI) ui.routesUI = std::make_shared<RoutesUI>();
  return *ui.routesUI;
}

// The node list's search, region filter and ticking start afresh for another group.
void clearNodeFilter(UI& ui) {
  ui.home.region.Set("");
  ui.home.query.Set("");
  RoutesOf(ui).picking.Set("");
}

namespace {

// The routes screen on another group: no service, reveal or name edit, no node filter; a
// half-typed rule, an open edit dialog or the import form belonged to the last group.
void enterGroup(UI& ui, const std::string& id) {
  RoutesUI& r = RoutesOf(ui);
  r.group.Set(id);
  r.svc.Set("");
  r.reveal.Set("");
  r.nameOf.Set("");
  r.nameErr.Set("");
  clearNodeFilter(ui);
  clearRuleDraft(ui);
  closeRuleSetImport(ui);
}

}  // namespace

void openGroup(UI& ui, const std::string& id) {
  if (kit::Untracked([&] { return ui.home.sub.Get(); }) == id) return;
  ui.home.sub.Set(id);
  enterGroup(ui, id);
}

void selectGroup(UI& ui, const std::string& id) {
  // The board's open group follows only where the routes are on show.
  bool shown = kit::Untracked([&] { return ui.home.x.Get() == "routes" || ui.page.Get() == "routes"; });
  if (shown) ui.home.sub.Set(id);
  enterGroup(ui, id);
}

void showGroupAndService(UI& ui, const std::string& group, const std::string& reveal) {
  if (!group.empty()) openGroup(ui, group);
  RoutesUI& r = RoutesOf(ui);
  r.svc.Set(reveal);
  r.reveal.Set(reveal);
}

void openRoutes(UI& ui, const std::string& group, const std::string& reveal) {
  // The window knows where its routes screen is: the page of the desktop shell, the board's
  // routes cell in the phone shell (whose folded home tab a page "routes" would land on).
  ui.openRoutes(group, reveal);
}

void newGroupHere(UI& ui) {
  std::string name(T("新路由组", "New group"));
  settings::Settings copy = kit::Untracked([&] { return ui.shownSettings(); });
  std::string predicted = routesview::addGroupTo(copy, name);
  if (predicted.empty()) return;
  // The id the stored settings really give the group: it differs from the prediction when the
  // stored settings moved on meanwhile (another window's change, a refused earlier change).
  auto made = std::make_shared<std::string>();
  auto weak = ui.weak_from_this();
  ui.changeRouting(
      [made, name](settings::Settings& s) { *made = routesview::addGroupTo(s, name); },
      [made, predicted, weak] {
        auto self = weak.lock();
        if (!self) return;
        std::string real = *made;
        self->post([weak, real, predicted] {
          auto ui = weak.lock();
          if (!ui || real.empty() || real == predicted) return;
          if (kit::Untracked([&] { return ui->home.sub.Get(); }) == predicted) openGroup(*ui, real);
        });
      });
  openGroup(ui, predicted);
  ui.home.dtab.Set("rules");
  RoutesOf(ui).focusName = true;
}

void moveGroup(UI& ui, const std::string& id, const std::string& target) {
  if (id == target || id == "default" || target == "default") return;
  ui.changeRouting([id, target](settings::Settings& s) { s.Routing.MoveGroup(id, target); });
}

void renameGroup(UI& ui, const std::string& id, const std::string& name) {
  // Keyed: a name typed letter by letter waits behind the save under way and only the newest
  // text is stored.
  ui.changeSetting("group-name:" + id, [id, name](settings::Settings& s) { s.Routing.RenameGroup(id, name); });
}

void setGroupLocked(UI& ui, const std::string& id, bool locked) { ui.setLocked(id, locked); }

void deleteGroup(UI& ui, const std::string& id, const std::string& to, bool drop) {
  // The services dropped with the group, as the stored settings' change found them: their rule
  // sets are deleted once the change is saved.
  auto dropped = std::make_shared<std::vector<std::string>>();
  auto app = ui.app;
  ui.changeRouting(
      [id, to, drop, dropped](settings::Settings& s) {
        dropped->clear();
        bool ok = false;
        if (drop) {
          auto d = s.Routing.DropGroup(s.Rules, id, to);
          ok = d.ok;
          if (ok) {
            s.Rules = std::move(d.rules);
            *dropped = std::move(d.services);
          }
        } else {
          ok = s.Routing.DeleteGroup(s.Rules, id, to);
        }
        // The group's own test sites go with it: left behind they name a group that is gone,
        // which the settings check refuses.
        if (ok) s.RouteTargets.erase(id);
      },
      [app, dropped] {
        if (!app || !app->deleteRuleSet) return;
        for (const auto& sid : *dropped) app->deleteRuleSet(sid);
      });
  RoutesUI& r = RoutesOf(ui);
  r.delOpen.Set(false);
  r.delOf.Set("");
  selectGroup(ui, to);
}

}  // namespace zorel::ui
