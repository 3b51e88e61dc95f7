// The TV home tab's queries and what OK does on it.
#include <algorithm>

#include "base/format.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/phone/hero/hero.h"
#include "ui/desktop/settings/model.h"
#include "ui/tv/home/tv_home.h"

namespace zorel::ui {

namespace {

bool has(const std::vector<std::string>& v, const std::string& k) { return std::find(v.begin(), v.end(), k) != v.end(); }

// Reads the name and the rule count from the imported JSON. The count is zeroed first, so a
// missing import, a value that is no object or a field of the wrong type gives an empty name or 0.
// The types are tested before get, which would throw on a mismatch. The pointer must not be null.
std::string importedName(const app::Snapshot& s, int* rules) {
  std::string name;
  *rules = 0;
  if (!s.Imported || !s.Imported->is_object()) return name;
  const Json& im = *s.Imported;
  if (im.contains("name") && im["name"].is_string()) name = im["name"].get<std::string>();
  if (im.contains("rules") && im["rules"].is_number_integer()) *rules = im["rules"].get<int>();
  return name;
}

}  // namespace

// ---- the hero ----

tvHeroState tvHeroNow(UI& ui, const Pal& p) {
  // Starts from the headline of the running state and then overrides it in two cases: the core is
  // not up yet, or the takeover is off. Get and the route queries are tracked, so a memo calling
  // this follows them.
  std::shared_ptr<const app::Snapshot> s = ui.snap.Get();
  tvHeroState h;
  h.busy = has(s->Pending, "takeover");
  h.rid = phoneHeroRoute(ui);
  h.on = s->Takeover.On;
  h.word = phoneTakeoverState(ui, p).word;
  home::Headline hl = home::heroHeadline(*s, h.rid, false);
  h.headline = hl.text;
  h.ex = hl.node;
  h.ok = hl.ok;
  h.bad = hl.bad;
  // The takeover is on but there is no exit and no error. If the route names no node and the core
  // is starting or stopped, the hero says it is starting, since an exit can still come.
  if (h.on && !h.ok && !h.bad) {
    app::RouteView r = ui.route(h.rid);
    if (r.Node.empty() && (s->Core.State == "starting" || s->Core.State == "stopped"))
      h.headline = setwin::CoreStateWord("starting");
  }
  // With the takeover off the hero shows the exit the group itself has, and an earlier bad state
  // is cleared. Without an exit it reads "Direct" when there are nodes or the mode is direct, and
  // "No nodes yet" otherwise.
  if (!h.on) {
    auto [node, found] = phoneExit(ui, h.rid);
    h.ex = found ? node : app::NodeView{};
    h.ok = found;
    h.bad = false;
    if (found) h.headline = node.Display;
    else if (!s->Nodes.empty() || s->Mode == "direct") h.headline = TvT("直接连接", "Direct");
    else h.headline = TvT("还没有节点", "No nodes yet");
  }
  return h;
}

// Names what a press will do, not the present state: while the takeover is on the label begins
// with "Stop taking over". The state word follows it.
std::string tvHeroLabel(const tvHeroState& h) {
  return (h.on ? TvT("关闭接管", "Stop taking over") : TvT("开启接管", "Take over")) + " · " + h.word;
}

// The order of the cases is the priority: a pending change, then a changed system proxy, then the
// mode, and only then the route's name. So the name appears only when the mode is neither direct
// nor global.
tvStateWords tvStateLineOf(UI& ui, const Pal& p, const std::string& rid) {
  std::shared_ptr<const app::Snapshot> s = ui.snap.Get();
  bool busy = has(s->Pending, "takeover");
  bool on = s->Takeover.On;
  tvStateWords w{std::string(), p.ink2, busy};
  if (busy && !on) w.text = TvT("正在关闭", "Stopping");
  else if (busy) w.text = TvT("正在接管…", "Taking over…");
  else if (on && s->Takeover.System.Wanted && s->Takeover.System.Status == "hijacked") {
    w.text = TvT("系统代理被改了", "The system proxy was changed");
    w.color = p.signal;
  } else if (on && s->Mode == "direct") w.text = TvT("正在接管 · 直连模式", "Taking over · Direct mode");
  else if (on && s->Mode == "global") w.text = TvT("正在接管 · 全局", "Taking over · Global");
  else if (on) {
    app::RouteView r = ui.route(rid);
    if (!r.Name.empty()) w.text = TvT("正在接管 ·", "Taking over ·") + " " + r.Name + " · " + TvT("从这里出去", "leaves here");
    else w.text = TvT("正在接管", "Taking over");
  } else {
    w.text = TvT("所有应用直接上网", "Apps go online directly");
    w.color = p.mute;
  }
  return w;
}

// The bounds are exclusive: 199 is good, 200 to 499 warn, 500 and more signal. A delay of zero or
// less is tested first and gives signal whether tested or not.
theme::Color tvDelayColor(const Pal& p, int64_t delay, bool tested) {
  if (delay <= 0) return p.signal;
  if (!tested) return p.mute;
  if (delay < 200) return p.good;
  if (delay < 500) return p.warn;
  return p.signal;
}

// ---- modes ----

const std::vector<std::string>& tvModeList() {
  // The order here is the order of the buttons on the page. The strings are compared with the
  // snapshot's Mode and passed to setMode, so they must not be translated.
  static const std::vector<std::string> modes{"rule", "global", "direct"};
  return modes;
}

std::string tvModeSaysOf(const app::Snapshot& s) {
  if (s.Mode == "rule") {
    // An import is described by its own name and rule count, not by the snapshot's RuleCount.
    if (s.Imported) {
      int rules = 0;
      std::string name = importedName(s, &rules);
      return Sprintf(i18n::T("按「%[1]s」自带的 %[2]d 条规则分流。", "Split by the %[2]d rules of %[1]s."), name, rules);
    }
    return Sprintf(i18n::T("按 %[1]d 条规则分流", "%d %s sort the traffic"), s.RuleCount,
                   std::string(s.RuleCount == 1 ? "rule" : "rules")) +
           "\n" + TvT("没命中的归「其他流量」", "What none matches is Other");
  }
  if (s.Mode == "global")
    return TvT("所有流量都走当前出口，规则暂不生效。", "All traffic goes through the current exit; rules are paused.");
  if (s.Mode == "direct") return TvT("所有流量直接连接，不经过任何节点。", "All traffic connects directly, through no node.");
  // An unknown mode gets no sentence rather than a wrong one.
  return std::string();
}

// ---- traffic ----

std::map<std::string, int64_t> tvLegendTraffic(const std::deque<app::Tick>& hist) {
  // Adds up each route's traffic over the ticks; a route seen for the first time starts from 0.
  // Ticks of {a: 5} and {a: 3, b: 2} give a 8 and b 2.
  std::map<std::string, int64_t> out;
  for (const app::Tick& t : hist)
    for (const auto& [id, n] : t.ByRoute) out[id] += n;
  return out;
}

// The history is a plain deque that nobody can subscribe to. Reading histVer makes the dependency;
// without it the legend would not follow new ticks.
std::map<std::string, int64_t> tvLegendTraffic(UI& ui) {
  (void)ui.home.histVer.Get();
  return tvLegendTraffic(ui.home.hist);
}

// Returns at most three groups and the number left out. Rejecting groups are dropped first and do
// not count. With traffic a 0, b 50, c 0 and d 20 the result is b, d, a and 1.
std::pair<std::vector<tvLegend>, int> tvLegendItems(const std::vector<app::RouteView>& routes,
                                                    const std::map<std::string, int64_t>& traffic) {
  std::vector<tvLegend> all;
  for (const auto& r : routes)
    if (!r.Reject) all.push_back({r.ID, r.Name});
  auto of = [&](const std::string& id) {
    auto it = traffic.find(id);
    return it == traffic.end() ? int64_t(0) : it->second;
  };
  // Stable, so groups with equal traffic, above all those with none, keep the order of the routes
  // and do not swap places from one update to the next.
  std::stable_sort(all.begin(), all.end(), [&](const tvLegend& a, const tvLegend& b) { return of(a.id) > of(b.id); });
  if (all.size() <= 3) return {all, 0};
  int more = static_cast<int>(all.size()) - 3;
  all.resize(3);
  return {all, more};
}

// ---- route group cards ----

tvExit tvGroupExit(UI& ui, const Pal& p, const app::RouteView& r) {
  std::shared_ptr<const app::Snapshot> s = ui.snap.Get();
  // Looks the node up by name for a single group; tvCardFaces finds all nodes in one pass and
  // calls the other overload.
  return tvGroupExit(ui, p, r, r.Node.empty() ? nullptr : home::nodeNamed(*s, r.Node));
}

// The first case that fits decides: reject, direct, no node, untested, tested. A null node is
// allowed and gives either the starting word or "No node available". Only a tested node returns a
// delay text.
tvExit tvGroupExit(UI& ui, const Pal& p, const app::RouteView& r, const app::NodeView* n) {
  if (r.Reject) return {home::noNodeWord(r), std::string(), p.mute};
  if (r.Direct) return {TvT("直接连接", "Direct"), std::string(), p.mute};
  std::shared_ptr<const app::Snapshot> s = ui.snap.Get();
  if (!n) {
    bool starting = s->Core.State == "starting" || (s->Takeover.On && s->Core.State == "stopped");
    // Waiting is shown only for a route that names no node yet. A named node that is not in the
    // list reads as unavailable even while the core starts.
    if (r.Node.empty() && starting) return {setwin::CoreStateWord("starting"), std::string(), p.mute};
    return {TvT("没有可用节点", "No node available"), std::string(), p.signal};
  }
  // A test made for this group beats the node's general result, as the same node can answer
  // differently for another group's test. All three values come from the same source and are not
  // mixed.
  const speed::NodeTest* t = app::testOf(*n, r.ID);
  int64_t delay = t ? t->Delay : n->Delay;
  bool tested = t ? t->Tested : n->Tested;
  bool refused = t ? t->Refused : n->Refused;
  std::string text = n->Display;
  if (shownPolicy(ui, r.ID).Mode == "auto") text = TvT("自动", "Auto") + " · " + text;
  if (!tested) return {text, std::string(), p.mute};
  return {text, controls::fmtTest(delay, tested, refused), tvDelayColor(p, delay, tested)};
}

std::map<std::string, tvCardFace> tvCardFaces(UI& ui, const Pal& p) {
  std::shared_ptr<const app::Snapshot> s = ui.snap.Get();
  // The groups' nodes in one pass over the nodes; a dozen names are compared directly, which
  // costs less than hashing twenty thousand.
  std::vector<std::pair<std::string_view, const app::NodeView*>> want;
  // Two groups on the same node share one entry: nodes A, A and B give two. Empty names are left
  // out, so a group without a node finds nothing below and keeps its null. The views and pointers
  // refer into the snapshot, which s keeps alive.
  for (const app::RouteView& r : s->Routes)
    if (!r.Node.empty() && std::none_of(want.begin(), want.end(), [&](const auto& w) { return w.first == r.Node; }))
      want.push_back({r.Node, nullptr});
  size_t left = want.size();
  for (const app::NodeView& n : s->Nodes) {
    // Stops as soon as each wanted node is found, so the rest of a long list is not read.
    if (left == 0) break;
    for (auto& w : want)
      if (!w.second && w.first.size() == n.Name.size() && w.first == n.Name) {
        w.second = &n;
        --left;
      }
  }
  std::map<std::string, tvCardFace> out;
  for (const app::RouteView& r : s->Routes) {
    const app::NodeView* node = nullptr;
    for (const auto& w : want)
      if (w.first == r.Node) node = w.second;
    out[r.ID] = {r.Name, tvGroupExit(ui, p, r, node)};
  }
  return out;
}

std::string tvGroupsHeading(size_t shown) {
  std::string h = TvT("分组", "Route groups");
  // Up to four groups fill a single row and need no count; five give "Route groups · 5".
  if (shown > 4) h += Sprintf(" · %d", static_cast<int>(shown));
  return h;
}

// ---- the node picker ----

std::vector<tvNodeItem> tvNodeOrder(const std::vector<app::NodeView>& nodes, const std::string& group) {
  std::vector<tvNodeItem> out;
  out.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i) {
    const app::NodeView& n = nodes[i];
    const speed::NodeTest* t = app::testOf(n, group);
    tvNodeItem it;
    // The list gets sorted, so the position in the original nodes is kept to find the node again.
    it.index = i;
    it.delay = t ? t->Delay : n.Delay;
    it.tested = t ? t->Tested : n.Tested;
    it.refused = t ? t->Refused : n.Refused;
    out.push_back(it);
  }
  // Nodes that answered come first, untested ones next and failed ones last. Without the classes a
  // failed node with a delay of 0 would sort as the fastest.
  auto cls = [](const tvNodeItem& it) { return !it.tested ? 1 : it.delay > 0 ? 0 : 2; };
  // Fastest first within a class, and equal delays keep the snapshot's order. A untested, B 300, C
  // failed and D 90 become D, B, A, C.
  std::stable_sort(out.begin(), out.end(), [&](const tvNodeItem& a, const tvNodeItem& b) {
    int ca = cls(a), cb = cls(b);
    if (ca != cb) return ca < cb;
    return a.delay < b.delay;
  });
  return out;
}

// The items hold positions in the node list of the snapshot read here, so they must be resolved
// against that same snapshot.
std::vector<tvNodeItem> tvNodes(UI& ui, const std::string& group) { return tvNodeOrder(ui.snap.Get()->Nodes, group); }

std::string tvDelayState(int64_t delay, bool tested, bool refused) {
  if (!tested) return "untested";
  if (delay > 0) return "ms";
  return "failed:" + controls::fmtTest(delay, tested, refused);
}

// A group without a node uses none, so an empty name never matches, and a broken route does not
// count as using its node.
bool tvInUse(const app::RouteView& r, const std::string& node) {
  return !node.empty() && r.Node == node && r.Broken.empty();
}

std::string tvPickerNote(UI& ui, const std::string& group) {
  routes::Policy pol = shownPolicy(ui, group);
  // Asked before Direct, so a group that follows Other gets the note about following even when its
  // policy is direct.
  if (strategy::following(pol, group, groupLocked(ui, group)))
    return TvT("这个分组和「其他流量」走同一个出口。", "This group goes the way Other goes.");
  if (pol.Direct) return TvT("这个分组的流量不经过节点。", "This group's traffic goes by no node.");
  return std::string();
}

// ---- what OK does ----

void tvHeroOk(UI& ui) {
  if (!ui.app || !ui.app->setTakeover) return;
  // A press while a change is still pending is dropped; otherwise a quick double press would send
  // two requests. Untracked, as a click handler should leave no dependency behind.
  if (kit::Untracked([&] { return ui.pending("takeover"); })) return;
  bool want = !ui.snap.Peek()->Takeover.On;
  // The callback is copied into the action, which then does not need ui when it runs.
  auto f = ui.app->setTakeover;
  ui.doAction("takeover", [f, want](const Context&) { return f(want); });
}

void tvModeOk(UI& ui, const std::string& mode) {
  if (!ui.app || !ui.app->setMode) return;
  // Choosing the mode already in force sends nothing.
  if (ui.snap.Peek()->Mode == mode) return;
  if (kit::Untracked([&] { return ui.pending("mode"); })) return;
  auto f = ui.app->setMode;
  ui.doAction("mode", [f, mode](const Context&) { return f(mode); });
}

void tvGroupOk(UI& ui, const std::string& id) {
  std::shared_ptr<const app::Snapshot> s = ui.snap.Peek();
  app::RouteView r = kit::Untracked([&] { return ui.route(id); });
  // A rejecting group has no node to choose, and under an import no group can be opened from here.
  if (r.Reject || s->Imported) return;
  // The pick is set before the test is considered, so it takes effect even when no test can be run
  // or one is already running for this group.
  tvs(ui).pick.Set(id);
  if (!ui.app || !ui.app->testRoute) return;
  // The same key as in the call below, so one group runs one test at a time while other groups can
  // be tested alongside.
  if (kit::Untracked([&] { return ui.pending("test:" + id); })) return;
  auto f = ui.app->testRoute;
  // The test bounds itself; its outcome is the delays it leaves in the snapshot, so its error
  // is not shown.
  ui.call<Status>(
      "test:" + id, [f, id](const Context& ctx) { return f(ctx, id); }, [](Status) {});
}

void tvNodeOk(UI& ui, const std::string& id, const std::string& node) {
  if (!ui.app || !ui.app->selectNode) return;
  // Each OK its own call: a choice made while an earlier one is still applied is not dropped.
  auto f = ui.app->selectNode;
  ui.doAction([f, id, node] { return f(id, node); });
}

// One press does both steps: it sets the group's policy type and then applies the group's draft,
// in this order.
void tvPolicyOk(UI& ui, const std::string& id, const std::string& kind) {
  setPolicyType(ui, id, kind);
  applyDraft(ui, id);
}

}  // namespace zorel::ui
