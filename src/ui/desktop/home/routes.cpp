/*
 * Turns a snapshot into the plain values the routes cell paints: full rows, compact rows, bar
 * segments and the words beside them. routeRows splits off the default group, orders the others,
 * cuts them to the height, appends the default again and only then measures names, so one column
 * width serves the rows shown. Node lookups go through a NodeFinder built once per list. The
 * developer-network helpers read optional JSON, and their text reaches routeRows through its
 * input. Nothing here changes the snapshot or keeps state between calls.
 */
#include "ui/desktop/home/routes.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "i18n/i18n.h"
#include "routes/model.h"
#include "settings/core_options.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/routes/model.h"
#include "ui/window/nodes.h"

namespace zorel::ui::home {

namespace {
// In "direct" mode only the group "direct" counts as active, in "global" only "default"; under any
// other mode string every group does.
bool inMode(const std::string& mode, const std::string& id) {
  if (mode == "direct") return id == "direct";
  if (mode == "global") return id == "default";
  return true;
}
}  // namespace

const app::NodeView* nodeNamed(const app::Snapshot& s, const std::string& name) { return findNode(s, name); }

NodeFinder::NodeFinder(const app::Snapshot& s) : index_(indexOf(s)) {
  if (index_) return;
  std::unordered_map<std::string, const app::NodeView*> want;
  for (const auto& r : s.Routes) {
    if (!r.Node.empty()) want.emplace(r.Node, nullptr);
    if (r.Policy && !r.Policy->Fixed.empty()) want.emplace(r.Policy->Fixed, nullptr);
  }
  // Counts the distinct names still unfound, so the walk over the nodes ends as soon as the last
  // one turns up.
  size_t left = want.size();
  for (const auto& n : s.Nodes) {
    if (left == 0) break;
    auto it = want.find(n.Name);
    if (it != want.end() && !it->second) {
      it->second = &n;
      --left;
    }
  }
  // Names without a node are left out, so find never meets a null entry.
  for (auto& [name, n] : want)
    if (n) hit_.emplace(name, n);
}

// Without the index, only names that a route has as its node or fixed node can be found; any other
// name gives null even if the snapshot has such a node.
const app::NodeView* NodeFinder::find(const std::string& name) const {
  if (index_) return name.empty() ? nullptr : index_->find(name);
  auto it = hit_.find(name);
  return it == hit_.end() ? nullptr : it->second;
}

std::pair<std::string, std::string> lockNow(const app::Snapshot& s, const app::RouteView& r) {
  return routesview::lockNow(s, r);
}

std::string noNodeWord(const app::RouteView& r) {
  return r.Reject ? std::string(i18n::T("已拦截", "Blocked")) : std::string(i18n::T("直接连接", "Direct"));
}

// Builds a finder for this single call; a loop over groups should build one and use the overload
// that takes it.
std::string exitWord(const app::Snapshot& s, const app::RouteView& r) { return exitWord(s, r, NodeFinder(s)); }

// The routes screen's own words, with the nodes found through the board's index.
std::string exitWord(const app::Snapshot& s, const app::RouteView& r, const NodeFinder& nodes) {
  (void)s;
  return routesview::exitWord([&nodes](const std::string& name) { return nodes.find(name); }, r);
}

// The column is as wide as the widest name, at least 58 and at most 35% of the cell less 32. In a
// cell of 400 the limit is 128: a widest name of 90.2 gives 91, one of 150 gives 128 and is cut.
float routeNameColumn(const std::vector<float>& widths, float cellW) {
  float widest = 58;
  for (float w : widths) widest = std::max(widest, std::ceil(w));
  float room = std::floor(std::max(58.0f, 0.35f * (cellW - 32.0f)));
  return std::min(widest, room);
}

std::vector<app::RouteView> proxiedRoutes(const app::Snapshot& s) {
  std::vector<app::RouteView> out;
  for (const auto& r : s.Routes)
    if (r.ID != "default" && !r.Direct) out.push_back(r);
  return out;
}

std::vector<RouteRowItem> routeRows(const app::Snapshot& s, const RouteRowsIn& in) {
  std::vector<const app::RouteView*> groups;
  const app::RouteView* def = nullptr;
  for (const auto& r : s.Routes) {
    if (r.ID == "default") def = &r;
    else groups.push_back(&r);
  }
  bool imported = s.Imported.has_value();
  if (!imported) {
    // A group missing from the order gets -1 and so sorts before the listed ones; the stable sort
    // keeps such groups in snapshot order.
    auto pos = [&](const std::string& id) {
      auto it = std::find(in.order.begin(), in.order.end(), id);
      return it == in.order.end() ? -1 : static_cast<int>(it - in.order.begin());
    };
    std::stable_sort(groups.begin(), groups.end(),
                     [&](const app::RouteView* a, const app::RouteView* b) { return pos(a->ID) < pos(b->ID); });
  }
  std::vector<const app::RouteView*> hidden;
  // A height of zero or less means no limit. At 300, 236 / 34 leaves 6 slots; with 8 groups and
  // the default, 4 groups stay, and the "more" row and the default take the other two. At least
  // one group is kept, however low the cell.
  if (in.h > 0) {
    int slots = static_cast<int>((in.h - 16 - 18 - 30) / 34);
    if (in.dev) --slots;
    int rows = static_cast<int>(groups.size()) + (def ? 1 : 0);
    if (slots < rows && !in.isShort) {
      int keep = def ? std::max(slots - 2, 1) : std::max(slots - 1, 1);
      if (keep < static_cast<int>(groups.size())) {
        hidden.assign(groups.begin() + keep, groups.end());
        groups.resize(static_cast<size_t>(keep));
      }
    }
  }
  // Appended after the cut, so the default group is never hidden and stands last among the groups.
  if (def) groups.push_back(def);

  auto measure = [&](const std::string& t) { return in.measure ? in.measure(t) : 0.0f; };
  std::vector<float> widths;
  for (const auto* g : groups) widths.push_back(measure(g->Name));
  std::string devName(i18n::T("开发者网络", "Developer networks"));
  // Must come after the groups' widths: widths[i] is read below as the width of groups[i].
  if (in.dev) widths.push_back(measure(devName));
  float nameW = routeNameColumn(widths, in.w);
  // Looks at hidden groups too, so the lock slot is kept even when the locked group is not among
  // the rows.
  bool anyLocked = std::any_of(s.Routes.begin(), s.Routes.end(), [](const app::RouteView& r) { return r.Locked; });
  NodeFinder nodes(s);

  std::vector<RouteRowItem> out;
  if (in.dev) {
    RouteRowItem d;
    d.kind = "dev";
    d.rid = "devnets";
    d.name = devName;
    d.nameW = nameW;
    d.anyLocked = anyLocked;
    d.exit = in.devExit.empty() ? std::string(i18n::T("直接连接", "Direct")) : in.devExit;
    out.push_back(d);
  }
  for (size_t i = 0; i < groups.size(); ++i) {
    const app::RouteView& g = *groups[i];
    RouteRowItem it;
    it.kind = "route";
    it.rid = g.ID;
    it.name = g.Name;
    it.nameW = nameW;
    it.cut = nameW < widths[i];
    it.locked = g.Locked;
    it.anyLocked = anyLocked;
    it.busy = std::find(s.Pending.begin(), s.Pending.end(), "node:" + g.ID) != s.Pending.end();
    it.dim = !inMode(s.Mode, g.ID);
    it.opens = !g.Direct || (routes::ChoosesExit(g.ID) && !imported);
    it.exit = std::string(i18n::T("直接连接", "Direct"));
    it.delay = std::string(i18n::T("国内 · 局域网", "Domestic · LAN"));
    // A direct group gets no node here, whatever its Node field holds.
    const app::NodeView* n = g.Direct ? nullptr : nodes.find(g.Node);
    if (g.Reject) {
      it.exit = noNodeWord(g);
      it.delay.clear();
    } else if (n) {
      // A copy, because the group's own test result, where there is one, replaces the node's
      // general result for this row only.
      app::NodeView node = *n;
      if (const auto* t = app::testOf(*n, g.ID)) {
        node.Delay = t->Delay;
        node.Tested = t->Tested;
        node.Refused = t->Refused;
      }
      it.exit = node.Display.empty() ? node.Name : node.Display;
      it.delay = controls::fmtTest(node.Delay, node.Tested, node.Refused);
      it.hasNode = true;
      it.node = node.Name;
      it.where = node.Where;
      // Under the console look a tested node with a delay of zero or less is not shared; otherwise
      // being tested is enough.
      it.delayShared = node.Tested && !(in.console && node.Delay <= 0);
      it.url = g.Main.URL;
    } else if (g.Direct && routes::ChoosesExit(g.ID) && !imported) {
      it.delay = "—";
    }
    out.push_back(it);
  }
  if (!hidden.empty()) {
    RouteRowItem m;
    m.kind = "more";
    m.rid = "more";
    for (const auto* g : hidden) {
      m.hidden.push_back(g->ID);
      const app::NodeView* n = nodes.find(g->Node);
      bool failed = n && !g->Direct && n->Tested && n->Delay < 1;
      // A group adds at most one to the count, whether its lock reports a state, its tested node
      // has a delay below 1, or both.
      if (!lockNow(s, *g).first.empty() || failed) ++m.down;
    }
    out.push_back(m);
  }
  return out;
}

std::vector<ShareSeg> shareSegments(const app::Snapshot& s, float w) {
  std::vector<ShareSeg> out;
  float total = 0;
  for (const auto& r : s.Routes) total += static_cast<float>(r.Share);
  // Leaves before the division below when there is no traffic to split.
  if (!(total > 0)) return out;
  float x = 0;
  for (const auto& r : s.Routes) {
    float sw = static_cast<float>(r.Share) * w / total;
    // With shares 0.5, 0.3 and 0.2 on a width of 200, segments start at 0, 100 and 160 and are
    // 98.5, 58.5 and 38.5 wide, the 1.5 being the gap. A slice under 1 is not painted but still
    // moves x, so later ones keep their place.
    if (sw >= 1) out.push_back(ShareSeg{x, std::max(sw - 1.5f, 1.0f), r.ID});
    x += sw;
  }
  return out;
}

std::vector<CompactRouteItem> compactRouteItems(const app::Snapshot& s) {
  std::vector<const app::RouteView*> groups;
  for (const auto& r : s.Routes)
    if (r.ID != "default" && !r.Direct) groups.push_back(&r);
  // A second pass puts the default group last, wherever the snapshot has it.
  for (const auto& r : s.Routes)
    if (r.ID == "default") groups.push_back(&r);
  std::vector<CompactRouteItem> out;
  NodeFinder nodes(s);
  for (const auto* g : groups) {
    CompactRouteItem it;
    it.id = g->ID;
    it.name = g->Name;
    it.share = g->Share;
    const app::NodeView* n = nodes.find(g->Node);
    it.has = n != nullptr;
    if (n) {
      it.display = n->Display.empty() ? n->Name : n->Display;
      it.where = n->Where;
      it.tested = n->Tested;
      it.ms = n->Delay;
      // An untested node leaves the delay text empty.
      if (n->Tested) it.delay = controls::fmtTest(n->Delay, n->Tested, n->Refused);
    } else {
      it.word = exitWord(s, *g, nodes);
    }
    out.push_back(it);
  }
  // Set once the list is complete; the compact row draws no rule under the item so marked.
  if (!out.empty()) out.back().last = true;
  return out;
}

// Rounds to the nearest whole percent, so a small share such as 0.004 still reads "0%" rather than
// empty.
std::string sharePercent(double share) {
  if (!(share > 0)) return "";
  return std::to_string(static_cast<int>(100 * share + 0.5)) + "%";
}

namespace {
// Gives a shared null for a missing key or a non-object, so lookups can be chained without checks.
// The result otherwise refers into j, which must outlive it.
const Json& At(const Json& j, const char* key) {
  static const Json kNull;
  if (!j.is_object()) return kNull;
  auto it = j.find(key);
  return it == j.end() ? kNull : *it;
}
const Json& TailscaleOf(const app::Snapshot& s) { return At(At(s.Dev, "env"), "tailscale"); }
}  // namespace

// The order of the checks decides the word: the off settings win over any detected state, and a
// non-empty interface name counts as connected before installed or state is read.
std::string meshWord(const settings::Settings& s, const Json& ts) {
  auto off = core::Items(s.DevOffScenarios);
  if (s.DevOff || std::find(off.begin(), off.end(), "mesh") != off.end())
    return std::string(i18n::T("没有自动直连", "Not kept direct"));
  const Json& iface = At(ts, "iface");
  if (iface.is_string() && !iface.get<std::string>().empty()) {
    const Json& peers = At(ts, "peers");
    size_t n = peers.is_array() ? peers.size() : 0;
    if (n > 0) return Sprintf(i18n::T("已连接 · %d 台设备", "Connected · %d devices"), static_cast<int>(n));
    return std::string(i18n::T("已连接", "Connected"));
  }
  const Json& installed = At(ts, "installed");
  if (!(installed.is_boolean() && installed.get<bool>())) return std::string(i18n::T("未发现", "Not found"));
  const Json& state = At(ts, "state");
  if (state.is_string() && state.get<std::string>() == "NeedsLogin") return std::string(i18n::T("需要登录", "Needs login"));
  return std::string(i18n::T("未连接", "Not connected"));
}

bool devNetsShown(const app::Snapshot& s, const settings::Settings& shown, const DevOverlayOf& overlay) {
  // An empty function must be ruled out first, since calling an empty std::function throws.
  if (s.Imported || !overlay) return false;
  return !overlay(shown).Empty();
}

// An empty result makes routeRows fall back to its "Direct" text. Past the installed check,
// meshWord can no longer answer "Not found".
std::string devExit(const app::Snapshot& s, const settings::Settings& shown) {
  const Json& ts = TailscaleOf(s);
  const Json& installed = At(ts, "installed");
  if (!(installed.is_boolean() && installed.get<bool>())) return "";
  return "Tailscale " + meshWord(shown, ts);
}

}  // namespace zorel::ui::home
