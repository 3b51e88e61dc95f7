/*
 * Builds the tools that list, create, rename, delete, restore, move and retune route groups, set
 * their test sites and choose whose routing is used. A Run decodes its arguments and resolves
 * names to ids; most then pass an edit to editGroups, which tries it on a copy, words the
 * difference and commits it through the gate. Test sites and the routing source go to the gate
 * directly. Changes to groups are refused while an imported config's routing is in use. The tools
 * keep plain pointers to the app and the gate, so both must outlive them.
 */
#include "app/route_tools.h"
#include "app/imported_routing.h"

#include <algorithm>
#include <set>

#include "app/app.h"
#include "app/operations.h"
#include "base/format.h"
#include "base/log.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "geo/geo.h"
#include "i18n/i18n.h"
#include "mcp/args.h"
#include "mcp/cli_server.h"
#include "mcp/settings_view.h"
#include "mcp/state_tools.h"
#include "routes/routes.h"

namespace zorel::app {

using i18n::T;
using mcp::Args;
using mcp::Session;
using mcp::ToolValue;

namespace {

// Serves both as the enum in the schema of set_route_strategy and as the check in its Run, so the
// two can't drift apart.
const std::vector<std::string> kModes = {"auto", "order", "fixed"};
// Hours between download tests. The refusal in set_route_strategy spells the same three numbers
// out as text, so a change here needs one there.
const std::vector<int64_t> kIntervals = {6, 12, 24};

std::string trimmed(std::string_view s) { return std::string(TrimSpace(s)); }

Error importedRefusal() {
  return Error(std::string(T(
      "正在使用导入配置自带的路由组：路由组、它们的顺序、节点策略和测速站点都由那份配置决定。select 类型的组仍可选成员（zorel "
      "route use、select_node）。先改回 Zorel 自己的路由（zorel routing zorel、set_routing_source），才能管理路由组。",
      "An imported config's own route groups are in use: the groups, their order, strategies and test sites are that "
      "config's. A select group can still be given a member (zorel route use, select_node). Switch back to Zorel's "
      "own routing first (zorel routing zorel, set_routing_source) to manage route groups.")));
}

// The guard in front of whatever edits or resolves groups for a change. Listing doesn't use it,
// since it answers under an imported config too.
Status ownRouting(App& a) {
  if (importedNow(a)) return Fail(importedRefusal());
  return Ok();
}

// Listed order: every group but "default", then "default".
std::vector<routes::Route> listed(const std::vector<routes::Route>& list) { return routes::Listed(list); }


// Checks the routing source before the name, so that under an imported config the caller learns
// why groups can't be managed and not merely that no such route exists.
Result<routes::Route> groupOf(App& a, std::string_view text) {
  if (auto st = ownRouting(a); !st) return Fail(st.error());
  return findRoute(*a.routes(), text);
}

// Builds the groups from the settings passed in, not from the app's current ones, so a description
// can name a group as it is before an edit and as it will be after. An id that these settings
// don't build comes back unchanged.
std::string title(const std::string& id, const settings::Settings& s) {
  for (const auto& r : routes::Build(s.Routing, s.Rules))
    if (r.ID == id) return routes::Title(r);
  return id;
}

// Starts from an explicit array, so that an empty vector is written as [] and not as null.
Json strings(const std::vector<std::string>& v) {
  Json a = Json::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// The nodes agents name: a node's exact name, else its label or its name without the
// provider mark, ignoring case.
Result<std::string> findNode(const Snapshot& sn, std::string_view text) {
  // An exact name wins at once, even when another node carries the same text as its label. Labels
  // and shortened names are compared only after no exact name was found.
  std::string t(text);
  for (const auto& n : sn.Nodes)
    if (n.Name == t) return n.Name;
  std::vector<std::string> hits;
  for (const auto& n : sn.Nodes)
    if (EqualFold(n.Display, t) || EqualFold(display(n.Name), t)) hits.push_back(n.Name);
  // Two providers can each have a node labelled alike. That gives two hits and a refusal, as
  // taking the first would pick a node by its place in the list. A node whose label and shortened
  // name both fit counts once, the two tests being one condition.
  if (hits.size() == 1) return hits[0];
  if (hits.empty()) return Fail(Sprintf(T("没有这个节点: %s", "No such node: %s"), t));
  return Fail(Sprintf(T("有多个节点叫 %s，请用节点的 name", "Several nodes are called %s; use the node's name"), t));
}

}  // namespace

// Turns the names a caller gave into exact node names, the form a policy stores, keeping their
// order because a backup list depends on it. The first name that can't be resolved fails the whole
// list. A node given twice, say by name and by label, is kept once, at its first place.
Result<std::vector<std::string>> nodesOf(const Snapshot& sn, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    auto found = findNode(sn, trimmed(n));
    if (!found) return Fail(found.error());
    if (std::find(out.begin(), out.end(), *found) == out.end()) out.push_back(*found);
  }
  return out;
}

namespace {

// A policy can name a node that the snapshot doesn't hold. Such a node, like one with an empty
// label, is shown by its name as display() shortens it.
std::string label(const Snapshot& sn, const std::string& node) {
  for (const auto& n : sn.Nodes)
    if (n.Name == node && !n.Display.empty()) return n.Display;
  return display(node);
}

// Shows the stored policy whatever mode is in use, so the backup list and the fixed node appear
// beside auto's range. An agent can thus see what a switch of mode would bring back.
Json strategyView(App& a, const Snapshot& sn, const routes::Policy& p) {
  Json j = Json::object();
  j["mode"] = p.Mode.empty() ? "auto" : p.Mode;
  j["regions"] = strings(p.Regions);
  j["providers"] = strings(p.Providers);
  if (p.ExceptProviders) j["exceptProviders"] = true;
  j["nodes"] = strings(p.Nodes);
  j["exceptNodes"] = p.ExceptNodes;
  // There is no stored choice between delay and download; it follows from the interval. 0 reads as
  // delay, and 12 reads as download with downloadEvery 12.
  j["by"] = p.DownloadEvery > 0 ? "download" : "delay";
  if (p.DownloadEvery != 0) j["downloadEvery"] = p.DownloadEvery;
  j["order"] = strings(p.Order);
  if (!p.Fixed.empty()) j["fixed"] = p.Fixed;
  // Keyed by the exact names that appear in nodes, order and fixed, so a reader can look each one
  // up. A node in several of them gets one entry.
  std::map<std::string, std::string> labels;
  for (const auto* list : {&p.Nodes, &p.Order})
    for (const auto& n : *list)
      if (!n.empty()) labels[n] = label(sn, n);
  if (!p.Fixed.empty()) labels[p.Fixed] = label(sn, p.Fixed);
  if (!labels.empty()) j["labels"] = labels;
  std::map<std::string, std::string> names;
  for (const auto& id : p.Providers) {
    // A provider that can't be found is shown by its id, so the entry stays visible and can be
    // removed.
    auto pr = a.providers().Get(id);
    names[id] = pr ? pr->Name : id;
  }
  if (!names.empty()) j["providerNames"] = names;
  return j;
}

// Joins three sources: the built routes give the structure, the summary gives the node in use and
// a broken exit, and the settings give test sites and rules. An empty filter means every group.
// Otherwise it is compared exactly, so callers resolve a name to its id first.
Json groupViews(App& a, const std::string& filter) {
  Snapshot sn = a.summary();  // the nodes the groups name are all it labels
  settings::Settings s = a.settings().Get();
  auto list = a.routes();
  Json out = Json::array();
  int pos = 0;
  for (const auto& r : listed(*list)) {
    // Counted before the filter skips anything, so position is the place in the whole list: asking
    // for the third group alone still reports 3.
    pos++;
    if (!filter.empty() && r.ID != filter) continue;
    Json g = Json::object();
    g["id"] = r.ID;
    g["name"] = routes::Title(r);
    g["position"] = pos;
    g["builtin"] = !r.Custom;
    if (routes::Fixed(r.ID)) g["fixed"] = true;
    g["movable"] = r.ID != "default";
    bool uses = routes::ChoosesExit(r.ID);
    g["usesNodes"] = uses;
    g["direct"] = r.Direct;
    // The stored flag is reported only where nothing outranks it: a direct policy, a locked exit
    // or a group that can't follow hides it. set_route_sites tests the same four conditions, so
    // the two should change together.
    if (r.Policy.Follow && !r.Policy.Direct && !r.Locked && routes::CanFollow(r.ID)) g["follow"] = true;
    if (r.Reject) g["reject"] = true;
    if (r.Locked) g["locked"] = true;
    for (const auto& v : sn.Routes) {
      if (v.ID != r.ID) continue;
      if (!v.Node.empty()) {
        g["node"] = v.Node;
        g["nodeLabel"] = label(sn, v.Node);
      }
      if (!v.Broken.empty()) g["broken"] = v.Broken;
    }
    if (uses) {
      g["strategy"] = strategyView(a, sn, r.Policy);
      Json sites = Json::array();
      // The masked link is also what set_route_sites accepts back for a site that is already set,
      // so a list read here can be sent again in another order.
      for (const auto& t : s.TargetsOf(r.ID)) sites.push_back(Json{{"name", t.Name}, {"url", mcp::hideInLinks(t.URL)}});
      if (!sites.empty()) g["sites"] = std::move(sites);
      // TargetsOf answers for groups without sites of their own too, so the stored entry is the
      // only sign that this list was changed from the defaults.
      if (s.RouteTargets.contains(r.ID)) g["sitesChanged"] = true;
    }
    Json services = Json::array();
    for (const auto& svc : r.Services) {
      // Services marked Mine are left out here; the stored rules that send traffic to this group
      // are listed in full under rules.
      if (svc.Mine) continue;
      std::string t = routes::ServiceTitle(svc);
      if (svc.Off) t += T("（已关闭）", " (off)");
      services.push_back(t);
    }
    g["services"] = std::move(services);
    Json rules = Json::array();
    for (const auto& u : s.Rules)
      if (u.Route == r.ID) rules.push_back(mcp::mcpRule(u));
    g["rules"] = std::move(rules);
    out.push_back(std::move(g));
  }
  return out;
}

// A deleted group is missing from the built routes, so its title comes from the template. An id
// that the template doesn't have stands as its own name.
Json restorableViews(const routes::Plan& p) {
  Json out = Json::array();
  for (const auto& id : p.Restorable()) {
    std::string name = id;
    for (const auto& r : routes::Template())
      if (r.ID == id) name = routes::Title(r);
    out.push_back(Json{{"id", id}, {"name", name}});
  }
  return out;
}

// importedNow decides, not the stored ImportedRouting alone. The source is an id that
// set_routing_source compares with the one asked for; the name is for people and falls back to the
// id when the provider can't be found.
Json routingView(App& a) {
  settings::Settings s = a.settings().Get();
  if (importedNow(a)) {
    auto p = a.providers().Get(s.ImportedRouting);
    return Json{{"source", s.ImportedRouting}, {"name", p ? p->Name : s.ImportedRouting}};
  }
  return Json{{"source", "zorel"}, {"name", "zorel"}};
}

using Edit = std::function<Status(settings::Settings&)>;
using Describe = std::function<std::string(const settings::Settings&, const settings::Settings&)>;

// The one way a tool changes the groups: tried on a copy, nothing asked when the groups come
// out the same, else worded and committed through the gate.
Result<bool> editGroups(App& a, mcp::Gate& gate, const Context& ctx, Session& sess, std::string_view zh,
                        std::string_view en, const Describe& describe, const Edit& edit) {
  // Tools check this as well before they resolve names; checking again here covers any caller that
  // didn't, and a routing source that changed in between.
  if (auto st = ownRouting(a); !st) return Fail(st.error());
  settings::Settings before = a.settings().Get();
  // The edit runs twice: here on a copy, to validate and word it, and again in work on the
  // settings as they are by then. An edit must therefore be repeatable and must reset whatever it
  // writes outside the settings.
  settings::Settings after = before.Clone();
  if (auto st = edit(after); !st) return Fail(st.error());
  if (auto st = after.Validate(); !st) return Fail(st.error());
  // A request that changes nothing, such as a rename to the present name, returns false before the
  // gate is involved. Callers report that as changed: false.
  if (sameGroups(before, after)) return false;
  std::string detail = describe(before, after);
  auto work = [&]() -> Status {
    // Keeps a refusal by the edit itself apart from a failure to store or apply. The first is
    // returned as it is; only the second goes on to the comparison below.
    std::optional<Error> editErr;
    std::optional<settings::Settings> edited;
    Status st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
      if (auto r = edit(s); !r) {
        editErr = r.error();
        return r;
      }
      // Taken inside the update because the settings may have moved on since the dry run. The
      // comparison below must be with what this run produced, not with the earlier copy.
      edited = s;
      return Ok();
    });
    if (editErr) return Fail(*editErr);
    if (st || !edited) return st;
    // The settings change failed after the edit ran: when the stored settings hold the edit
    // all the same, the change counts as made.
    if (sameGroups(a.settings().Get(), *edited)) {
      Logf("route group: %s", st.error().message());
      return Ok();
    }
    return st;
  };
  // work refers to locals of this call and to the caller's edit, so the gate has to run it before
  // change returns and must not keep it.
  if (auto st = gate.change(ctx, &sess, zh, en, work, detail); !st) return Fail(st.error());
  return true;
}

// Where a group goes: next to the group ref, behind it when after is set, or at the index, counted
// from 0, when ref is empty. given tells a chosen place from none at all: creating then leaves the
// group where AddGroup put it, while moving refuses.
struct Place {
  std::string ref;
  bool after = false;
  int index = 0;
  bool given = false;
};

// Turns before, after and position into one Place. id is the group being moved, or empty for one
// that doesn't exist yet, in which case the test against itself is skipped.
Result<Place> placeOf(App& a, const std::string& id, const std::string& before, const std::string& after,
                      int64_t position) {
  // Each test adds 0 or 1. A position of 0 or less counts as not given, whatever the minimum in
  // the schema says.
  int given = (!before.empty()) + (!after.empty()) + (position > 0);
  if (given > 1) return Fail(T("before、after 和 position 只能给一个", "Give only one of before, after and position"));
  // Callers count from 1 and the plan from 0, so position 1 becomes index 0. The cap of 1 << 20 is
  // applied before the cast, so a huge 64-bit position can't wrap into a negative or small int.
  if (position > 0) return Place{"", false, static_cast<int>(std::min<int64_t>(position - 1, 1 << 20)), true};
  if (given == 0) return Place{};
  auto ref = findRoute(*a.routes(), before.empty() ? after : before);
  if (!ref) return Fail(ref.error());
  if (!id.empty() && ref->ID == id) return Fail(T("路由组不能排在自己前后", "A group can't go before or after itself"));
  // The default group closes the list, so nothing goes after it, and a place before it is the end
  // of the others. That end is given as the large index 1 << 20 rather than as a neighbour.
  if (ref->ID == "default") {
    if (!after.empty())
      return Fail(T("其他流量总在最后，不能排在它后面", "The default route is always last: nothing goes after it"));
    return Place{"", false, 1 << 20, true};
  }
  return Place{ref->ID, !after.empty(), 0, true};
}

// The neighbour is turned into an index here, against the plan being edited, and not already in
// placeOf. The dry run and the commit may see different plans, and an index worked out earlier
// could then point beside the wrong group.
void put(const Place& p, routes::Plan& plan, const std::string& id) {
  int index = p.index;
  if (!p.ref.empty()) index = plan.PlaceAt(id, p.ref, p.after);
  plan.PlaceGroup(id, index);
}

Json prop(std::string_view type, std::string_view description) {
  return Json{{"type", std::string(type)}, {"description", std::string(description)}};
}
Json listProp(std::string_view description) {
  return Json{{"type", "array"}, {"items", Json{{"type", "string"}}}, {"description", std::string(description)}};
}
const char* kRouteDesc = "A route group's id, as list_routes gives them, or its name.";

// An optional list of strings: absent (or null) is none.
Result<std::optional<std::vector<std::string>>> optList(const Json& v, std::string_view name) {
  // None and an empty list mean different things to set_route_strategy: none leaves a setting as
  // it is, while [] clears it.
  if (v.is_null()) return std::optional<std::vector<std::string>>();
  if (!v.is_array()) return Fail(Sprintf("bad arguments: %s: not a list", name));
  std::vector<std::string> out;
  for (const auto& e : v) {
    if (!e.is_string()) return Fail(Sprintf("bad arguments: %s: not a list of texts", name));
    out.push_back(e.get<std::string>());
  }
  return std::optional<std::vector<std::string>>(std::move(out));
}

// An empty range sets no limit, which is why it reads as All. map turns a stored item into what
// people see, such as a provider's id into its name.
std::string words(const std::vector<std::string>& list, const std::function<std::string(const std::string&)>& map) {
  if (list.empty()) return std::string(T("全部", "All"));
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(map(e));
  return Join(out, T("、", ", "));
}

// The links are masked because this text goes to the gate as the description of the change.
std::string siteWords(const std::vector<routes::Target>& sites) {
  std::vector<std::string> out;
  for (const auto& t : sites) out.push_back(t.Name + " (" + mcp::hideInLinks(t.URL) + ")");
  return Join(out, T("、", ", "));
}

}  // namespace

// Goes through the groups in listed order and takes the first that fits by id in any case, by
// exact stored name, or by a title that TitleIs accepts. A miss names the ids there are, so that
// the caller can try again with one of them.
Result<routes::Route> findRoute(const std::vector<routes::Route>& list, std::string_view text) {
  std::string t = trimmed(text);
  for (const auto& r : listed(list))
    if (EqualFold(r.ID, t) || r.Name == t || routes::TitleIs(r, t)) return r;
  std::vector<std::string> ids;
  for (const auto& r : listed(list)) ids.push_back(r.ID);
  return Fail(Sprintf("%s: %q (%s)", T("没有这条路由", "No such route"), t, Join(ids, ", ")));
}

// Compares what the settings amount to: the groups as built, the rules and the test sites.
// editGroups uses it to tell whether there is anything to do, so an edit that touched only some
// other setting would be dropped as no change; a new kind of group setting has to be covered here.
bool sameGroups(const settings::Settings& a, const settings::Settings& b) {
  if (!(routes::Build(a.Routing, a.Rules) == routes::Build(b.Routing, b.Rules))) return false;
  if (!(a.Rules == b.Rules)) return false;
  // The keys of both sides are gathered, so a group with sites on only one side is compared as
  // well.
  std::set<std::string> keys;
  for (const auto& [k, _] : a.RouteTargets) keys.insert(k);
  for (const auto& [k, _] : b.RouteTargets) keys.insert(k);
  for (const auto& k : keys) {
    // No entry and an empty list count as the same: a group stored with no sites equals one that
    // isn't stored at all.
    auto x = a.RouteTargets.find(k), y = b.RouteTargets.find(k);
    std::vector<routes::Target> l = x == a.RouteTargets.end() ? std::vector<routes::Target>{} : x->second;
    std::vector<routes::Target> r = y == b.RouteTargets.end() ? std::vector<routes::Target>{} : y->second;
    if (!(l == r)) return false;
  }
  return true;
}

// Works from the settings it is given, so the order an edit would produce can be shown before it
// is stored.
std::string orderWords(const settings::Settings& s) {
  std::vector<std::string> titles;
  for (const auto& r : routes::Listed(routes::Build(s.Routing, s.Rules))) titles.push_back(routes::Title(r));
  return Join(titles, " → ");
}

// Words every setting of both policies and keeps the rows whose words differ. The texts are
// compared, not the fields, so a mode going from empty to "auto" gives no line, both reading as
// Fastest. The caller supplies the lookup of provider names, which keeps this function free of the
// app.
std::vector<std::string> policyWords(const routes::Policy& before, const routes::Policy& after,
                                     const std::function<std::string(const std::string&)>& providerName) {
  // Direct is tested first, so a policy with both flags set reads as direct.
  auto exit = [](const routes::Policy& p) {
    if (p.Direct) return std::string(T("直接连接", "Direct"));
    if (p.Follow) return std::string(T("跟随默认", "Same as Other"));
    return std::string(T("走节点", "Via a node"));
  };
  auto mode = [](const routes::Policy& p) {
    if (p.Mode == "fixed") return std::string(T("固定节点", "Fixed node"));
    if (p.Mode == "order") return std::string(T("顺序备用", "Backup order"));
    return std::string(T("自动最快", "Fastest"));
  };
  auto node = [](const std::string& n) { return display(n); };
  auto fixed = [&](const routes::Policy& p) { return p.Fixed.empty() ? std::string("—") : node(p.Fixed); };
  auto provs = [&](const routes::Policy& p) {
    std::string w = words(p.Providers, providerName);
    // With providers A and B, the same list reads "A, B" when it is the range and "all but A, B"
    // when it is left out.
    return p.ExceptProviders ? std::string(T("排除 ", "all but ")) + w : w;
  };
  auto picks = [&](const routes::Policy& p) {
    // Excluding with no nodes picked leaves nothing out. It has words of its own because the
    // general form would come out as "all but All".
    if (p.ExceptNodes) {
      if (p.Nodes.empty()) return std::string(T("排除（未选节点）", "Exclude (no nodes picked)"));
      return std::string(T("排除 ", "all but ")) + words(p.Nodes, node);
    }
    return words(p.Nodes, node);
  };
  auto by = [](const routes::Policy& p) {
    // An interval below 1 stands for choosing by delay; 6 reads as "download speed, every 6 h".
    if (p.DownloadEvery < 1) return std::string(T("延迟", "Delay"));
    return Sprintf(T("下载速度，每 %d 小时", "download speed, every %d h"), p.DownloadEvery);
  };
  auto id = [](const std::string& s) { return s; };
  struct Row {
    std::string label, a, b;
  };
  // The labels and both columns are worded up front, in the order the lines appear. A new policy
  // field needs a row here, or a change of it reaches the gate without a word about it.
  std::vector<Row> rows = {
      {std::string(T("出口", "Exit")), exit(before), exit(after)},
      {std::string(T("节点策略", "Strategy")), mode(before), mode(after)},
      {std::string(T("固定节点", "Fixed node")), fixed(before), fixed(after)},
      {std::string(T("备用顺序", "Backup order")), words(before.Order, node), words(after.Order, node)},
      {std::string(T("地区", "Regions")), words(before.Regions, id), words(after.Regions, id)},
      {std::string(T("来源", "Providers")), provs(before), provs(after)},
      {std::string(T("挑选的节点", "Picked nodes")), picks(before), picks(after)},
      {std::string(T("选法", "By")), by(before), by(after)},
  };
  std::vector<std::string> out;
  for (const auto& r : rows)
    if (r.a != r.b) out.push_back(Sprintf("%s: %s → %s", r.label, r.a, r.b));
  return out;
}

// Each block fills one tool and moves it into the list. The Run functions outlive the block and
// this call, so they copy the pointers ap and gp and capture nothing else from here.
std::vector<mcp::Tool> routeGroupTools(App& a, mcp::Gate& gate) {
  std::vector<mcp::Tool> tools;
  App* ap = &a;
  mcp::Gate* gp = &gate;

  // ---- list_route_groups ----
  {
    mcp::Tool t;
    t.Name = "list_route_groups";
    t.Title = "Route groups and their strategies";
    t.Description =
        "Every route group as it is set up, in the order rules apply: the first group with a rule that matches takes "
        "a connection, and default, which takes what no group's rules match, is last. For each: id, name and "
        "position; builtin (shipped with Zorel) or the user's; fixed groups (default, direct, reject) always exist and "
        "keep their names. Its strategy: mode auto (the fastest node of a range of regions, providers and hand-picked "
        "nodes, by delay or by download speed; exceptNodes says whether to leave the picked nodes out), order (the "
        "first node that works of a backup list) or fixed (one node); direct says its traffic goes out without a node "
        "now, the strategy being kept. Its exit lock, the node it uses now, its test sites (the main one first: its "
        "nodes' delays and the automatic choice go by it), its services and the user's rules sending traffic to it. "
        "With route, that group only. Under an imported config's own routing the groups are that config's: see "
        "imported, and list_routes.";
    t.ReadOnly = true;
    t.Input = mcp::ObjectSchema(Json{{"route", prop("string", kRouteDesc)}});
    t.Run = [ap](const Context&, Session&, const Json& args) -> Result<ToolValue> {
      std::string route;
      if (auto st = Args(args).Field("route", &route).Decode(); !st) return Fail(st.error());
      Json out = Json::object();
      // Listing under an imported config is no error: it answers with no groups, a note and the
      // config's own view. This comes before the route is looked up, so a route argument has no
      // effect then.
      if (importedNow(*ap)) {
        out["groups"] = Json::array();
        out["routing"] = routingView(*ap);
        out["note"] =
            "An imported config's own route groups are in use; Zorel's own are kept for when its routing is used "
            "again (set_routing_source).";
        if (auto snap = ap->summary(); snap.Imported) out["imported"] = mcpImported(*snap.Imported);
        return ToolValue(out);
      }
      std::string id;
      if (!route.empty()) {
        // Resolved to an id because groupViews compares ids exactly and would answer an unknown
        // name with an empty list instead of an error.
        auto r = findRoute(*ap->routes(), route);
        if (!r) return Fail(r.error());
        id = r->ID;
      }
      out["groups"] = groupViews(*ap, id);
      out["routing"] = routingView(*ap);
      out["restorable"] = restorableViews(ap->settings().Get().Routing);
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // ---- create_route_group ----
  {
    mcp::Tool t;
    t.Name = "create_route_group";
    t.Title = "Create a route group";
    t.Description =
        "Makes a route group of the user's, on the fastest of every node and with no rules yet: add_rule sends "
        "traffic to it, by the id this returns. It goes after the other groups, before direct and reject while they "
        "are at the end, unless before, after or position says where. Its name must be new.";
    Json pos = prop("integer", "Its place in the list, 1 being tried first. The default route is always last.");
    pos["minimum"] = 1;
    t.Input = mcp::ObjectSchema(Json{{"name", prop("string", "What to call it.")},
                                     {"before", prop("string", "Put it just before this group (id or name).")},
                                     {"after", prop("string", "Put it just after this group (id or name).")},
                                     {"position", pos}},
                                {"name"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string name, before, after;
      int64_t position = 0;
      if (auto st = Args(args).Field("name", &name).Field("before", &before).Field("after", &after)
                        .Field("position", &position).Decode();
          !st)
        return Fail(st.error());
      if (auto st = ownRouting(*ap); !st) return Fail(st.error());
      name = trimmed(name);
      // The name is checked after trimming, so " Work " is judged, and later stored, as "Work".
      if (auto msg = routes::GroupNameError(*ap->routes(), "", name); !msg.empty()) return Fail(msg);
      auto place = placeOf(*ap, "", before, after, position);
      if (!place) return Fail(place.error());
      // Written by each run of the edit. After the commit it holds the id from the committed run,
      // which is the one to return even if the dry run had been given another.
      std::string created;
      auto edit = [&](settings::Settings& s) -> Status {
        created = s.Routing.AddGroup(s.Rules, name);
        if (place->given) put(*place, s.Routing, created);
        return Ok();
      };
      // The parameter after is the settings after the edit and hides the argument of the same
      // name. The order shown already contains the new group.
      auto describe = [&](const settings::Settings&, const settings::Settings& after) {
        return Sprintf(T("新建路由组「%s」", "New route group %s"), name) + "\n" +
               Sprintf(T("顺序：%s", "Order: %s"), orderWords(after));
      };
      auto r = editGroups(*ap, *gp, ctx, sess, "创建路由组", "Create a route group", describe, edit);
      if (!r) return Fail(r.error());
      Json out = Json::object();
      out["created"] = created;
      out["groups"] = groupViews(*ap, "");
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // ---- rename_route_group ----
  {
    mcp::Tool t;
    t.Name = "rename_route_group";
    t.Title = "Rename a route group";
    t.Description = "Renames a route group. default, direct and reject keep their names.";
    t.Input = mcp::ObjectSchema(Json{{"route", prop("string", kRouteDesc)}, {"name", prop("string", "Its new name.")}},
                                {"route", "name"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string route, name;
      if (auto st = Args(args).Field("route", &route).Field("name", &name).Decode(); !st) return Fail(st.error());
      auto g = groupOf(*ap, route);
      if (!g) return Fail(g.error());
      // Tested on the resolved id, so giving one of these groups by its title is refused just the
      // same.
      if (routes::Fixed(g->ID)) return Fail(Sprintf(T("路由组 %s 的名字不能改", "Route group %s keeps its name"), g->ID));
      name = trimmed(name);
      if (auto msg = routes::GroupNameError(*ap->routes(), g->ID, name); !msg.empty()) return Fail(msg);
      std::string id = g->ID;
      auto edit = [&](settings::Settings& s) -> Status {
        s.Routing.RenameGroup(id, name);
        return Ok();
      };
      // The title is built once from each side, so the text shows the old name and the new one as
      // lists show them.
      auto describe = [&](const settings::Settings& b, const settings::Settings& af) {
        return title(id, b) + " → " + title(id, af);
      };
      auto r = editGroups(*ap, *gp, ctx, sess, "给路由组改名", "Rename a route group", describe, edit);
      if (!r) return Fail(r.error());
      Json out = Json::object();
      out["changed"] = *r;
      out["groups"] = groupViews(*ap, id);
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // ---- delete_route_group ----
  {
    mcp::Tool t;
    t.Name = "delete_route_group";
    t.Title = "Delete a route group";
    t.Description =
        "Deletes a route group. Its services and the user's rules in it move to group to (default unless given), and "
        "its test sites go. With drop_rules the user's rules in it and the services they made there are deleted "
        "instead; only its built-in services move. default, direct and reject can't be deleted. An extra port "
        "pointing at it stays in the settings, closed, and a gateway device given it (set_device_route) follows the "
        "rules again: neither moves to group to.";
    t.Destructive = true;
    t.Input = mcp::ObjectSchema(
        Json{{"route", prop("string", kRouteDesc)},
             {"to", prop("string", "The group that takes its services and rules; default unless given.")},
             {"drop_rules", prop("boolean", "Delete the user's rules in it and the services they made there, instead "
                                            "of moving them.")}},
        {"route"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string route, to;
      bool drop = false;
      if (auto st = Args(args).Field("route", &route).Field("to", &to).Field("drop_rules", &drop).Decode(); !st)
        return Fail(st.error());
      auto g = groupOf(*ap, route);
      if (!g) return Fail(g.error());
      std::string id = g->ID;
      auto refused = [&] { return Sprintf(T("路由组 %s 不能删除", "Route group %s can't be deleted"), id); };
      if (routes::Fixed(id)) return Fail(refused());
      // Falls back to the default group, which can't be deleted and so is there to take over.
      auto dest = findRoute(*ap->routes(), to.empty() ? "default" : to);
      if (!dest) return Fail(dest.error());
      std::string target = dest->ID;
      // Compares resolved ids, which catches a target that is the same group under another
      // spelling, such as its id in route and its name in to.
      if (target == id) return Fail(T("服务和规则要交给另一个路由组", "Its services and rules must go to another group"));
      // Counted before the edit, for the description and for the answer; afterwards the group is
      // gone and there is nothing left to count.
      auto [nRules, nServices] = routes::Own(ap->settings().Get().Rules, *g);
      std::vector<std::string> dropped;
      auto edit = [&](settings::Settings& s) -> Status {
        // The dry run has already filled this list. Without the reset, services from that run
        // could be deleted below although the committed run didn't drop them.
        dropped.clear();
        bool ok;
        if (drop) {
          auto d = s.Routing.DropGroup(s.Rules, id, target);
          ok = d.ok;
          if (ok) {
            // DropGroup hands back the rules to keep, which must replace the stored ones, and the
            // ids of the services that went, whose rule sets are deleted once the change is
            // committed.
            s.Rules = std::move(d.rules);
            dropped = std::move(d.services);
          }
        } else {
          ok = s.Routing.DeleteGroup(s.Rules, id, target);
        }
        if (!ok) return Fail(refused());
        // Otherwise the sites would stay stored under an id without a group, and a built-in group
        // restored later would find them again in place of the defaults.
        s.RouteTargets.erase(id);
        return Ok();
      };
      auto describe = [&](const settings::Settings& b, const settings::Settings&) {
        if (!drop)
          return Sprintf(T("删除路由组「%s」，它的服务和规则交给「%s」", "Delete route group %s; its services and rules go to %s"),
                         title(id, b), title(target, b));
        return Sprintf(T("删除路由组「%s」和我加的 %d 条规则、%d 个服务，内置服务交给「%s」",
                         "Delete route group %s with my %d rules and %d services in it; its built-in services go to %s"),
                       title(id, b), nRules, nServices, title(target, b));
      };
      auto r = editGroups(*ap, *gp, ctx, sess, "删除路由组", "Delete a route group", describe, edit);
      if (!r) return Fail(r.error());
      // Only after the commit: deleting earlier would take the rule sets away from rules that stay
      // when the change is refused. Without drop_rules the list is empty and nothing is deleted.
      for (const auto& sid : dropped) ap->ruleSets().Delete(sid);
      Json out = Json::object();
      out["deleted"] = id;
      out["movedTo"] = target;
      out["groups"] = groupViews(*ap, "");
      if (drop) {
        out["droppedRules"] = nRules;
        out["droppedServices"] = nServices;
      }
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // ---- restore_route_group ----
  {
    mcp::Tool t;
    t.Name = "restore_route_group";
    t.Title = "Restore a deleted built-in route group";
    t.Description =
        "Brings back a built-in route group that was deleted (list_route_groups gives them as restorable): its id, "
        "name and colour, in its place among the built-in groups, and its built-in services with the user's rules in "
        "them, wherever they went. The rules that were handed on from it to another group stay there, and the other "
        "groups don't change. It comes back on the fastest of every node, with the default test sites.";
    t.Input = mcp::ObjectSchema(
        Json{{"route", prop("string", "The deleted group, by id (ai, media, dev) or name.")}}, {"route"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string route;
      if (auto st = Args(args).Field("route", &route).Decode(); !st) return Fail(st.error());
      if (auto st = ownRouting(*ap); !st) return Fail(st.error());
      std::string text = trimmed(route), id;
      // A copy that serves only to find the id. The restoring itself happens in the edit, on the
      // settings handed to it.
      routes::Plan plan = ap->settings().Get().Routing;
      auto titleOf = [](const std::string& tid) {
        for (const auto& r : routes::Template())
          if (r.ID == tid) return routes::Title(r);
        return tid;
      };
      // Only groups that are deleted now can match, by id or by template title, ignoring the case
      // of ASCII letters.
      for (const auto& rid : plan.Restorable())
        if (EqualFoldAscii(rid, text) || EqualFoldAscii(titleOf(rid), text)) {
          id = rid;
          break;
        }
      auto notDeleted = [](const std::string& x) {
        return Sprintf(T("路由组 %s 没有被删除", "Route group %s isn't deleted"), x);
      };
      // Tells two misses apart: a built-in group that is still there, such as "dev" while it
      // exists, and a text that fits no built-in group.
      if (id.empty()) {
        for (const auto& tid : routes::TemplateIDs())
          if (EqualFoldAscii(tid, text) || EqualFoldAscii(titleOf(tid), text)) return Fail(notDeleted(tid));
        return Fail(Sprintf(T("没有叫 %s 的内置路由组", "No built-in route group called %s"), text));
      }
      auto edit = [&](settings::Settings& s) -> Status {
        // Checked again on each run, because the group can have come back between the lookup above
        // and the commit.
        if (!s.Routing.RestoreGroup(s.Rules, id)) return Fail(notDeleted(id));
        return Ok();
      };
      auto describe = [&](const settings::Settings&, const settings::Settings& af) {
        // Titled from the settings after the edit, since the ones before it don't have the group
        // and would give its bare id.
        return Sprintf(T("恢复路由组「%s」", "Restore route group %s"), title(id, af)) + "\n" +
               Sprintf(T("顺序：%s", "Order: %s"), orderWords(af));
      };
      auto r = editGroups(*ap, *gp, ctx, sess, "恢复路由组", "Restore a route group", describe, edit);
      if (!r) return Fail(r.error());
      Json out = Json::object();
      out["restored"] = id;
      out["groups"] = groupViews(*ap, "");
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // ---- move_route_group ----
  {
    mcp::Tool t;
    t.Name = "move_route_group";
    t.Title = "Move a route group";
    t.Description =
        "Moves a route group in the list. Rules apply group by group from the top, so of two groups with rules for "
        "the same traffic the one above takes it, however specific the rule below. Give one of before, after or "
        "position. The default route is always last and can't move.";
    Json pos = prop("integer", "Its place in the list, 1 being tried first. The default route is always last.");
    pos["minimum"] = 1;
    t.Input = mcp::ObjectSchema(Json{{"route", prop("string", kRouteDesc)},
                                     {"before", prop("string", "Put it just before this group (id or name).")},
                                     {"after", prop("string", "Put it just after this group (id or name).")},
                                     {"position", pos}},
                                {"route"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string route, before, after;
      int64_t position = 0;
      if (auto st = Args(args).Field("route", &route).Field("before", &before).Field("after", &after)
                        .Field("position", &position).Decode();
          !st)
        return Fail(st.error());
      auto g = groupOf(*ap, route);
      if (!g) return Fail(g.error());
      // Refused before any place is worked out, so the caller hears the real reason even when the
      // place is wrong too.
      if (g->ID == "default")
        return Fail(T("其他流量接住所有没命中规则的流量，总在最后，不能移动",
                      "The default route takes what no group's rules match, so it is always last and can't move"));
      auto place = placeOf(*ap, g->ID, before, after, position);
      if (!place) return Fail(place.error());
      // Creating has a usual spot for a group without a place; a move without one would have
      // nothing to do.
      if (!place->given) return Fail(T("要给出 before、after 或 position", "Give before, after or position"));
      std::string id = g->ID;
      auto edit = [&](settings::Settings& s) -> Status {
        put(*place, s.Routing, id);
        return Ok();
      };
      auto describe = [&](const settings::Settings&, const settings::Settings& af) {
        return Sprintf(T("顺序：%s", "Order: %s"), orderWords(af));
      };
      auto r = editGroups(*ap, *gp, ctx, sess, "调整路由组顺序", "Reorder the route groups", describe, edit);
      if (!r) return Fail(r.error());
      Json out = Json::object();
      // False when the group is already where it was asked to go: the order comes out the same,
      // and the gate isn't asked.
      out["changed"] = *r;
      out["groups"] = groupViews(*ap, "");
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // ---- set_route_strategy ----
  {
    mcp::Tool t;
    t.Name = "set_route_strategy";
    t.Title = "Set a route group's strategy";
    t.Description =
        "Sets how a route group chooses its node; each mode keeps its settings while another is used. Omitted "
        "settings stay as they are, except that supplying nodes without exceptNodes sets exceptNodes to false. mode: "
        "auto (the fastest node of its range, moving on when it fails), order (the first node that works of a backup "
        "list) or fixed (one node, nothing automatic). node sets the fixed node and, without mode, switches to fixed; "
        "order sets the backup list, first preferred, and without mode switches to order; with mode alone, fixed and "
        "order start from the node in use. auto's range is regions, providers and nodes at once, each empty for every "
        "one: regions are country codes (JP, US), providers ids or names (exceptProviders leaves those out and uses "
        "every other, one added later too), nodes the nodes picked by hand. by: delay, or download (every "
        "downloadEvery hours the fastest-answering nodes of the range download a test file and the fastest is used "
        "until it fails). direct sends the group's traffic out without a node, keeping its strategy for when it is "
        "turned off; not while the exit is locked. follow sends it out by whatever the default route uses now (its "
        "node, or direct while it goes direct), also keeping the strategy; not for the default route, nor while the "
        "exit is locked. direct and follow turn each other off. Nodes are named as list_nodes gives them. Not for "
        "direct and reject, which never use a node.";
    Json mode = prop("string", "The strategy.");
    mode["enum"] = kModes;
    Json by = prop("string", "How auto chooses.");
    by["enum"] = std::vector<std::string>{"delay", "download"};
    Json every = prop("integer", "Hours between download tests; implies by download.");
    every["enum"] = kIntervals;
    t.Input = mcp::ObjectSchema(Json{
        {"route", prop("string", kRouteDesc)},
        {"mode", mode},
        {"node", prop("string", "The fixed node: a node's name or label.")},
        {"order", listProp("The backup list, first preferred: nodes' names or labels.")},
        {"regions", listProp("auto's regions, as country codes; empty for all.")},
        {"providers", listProp("auto's providers, by id or name; empty for all.")},
        {"exceptProviders", prop("boolean", "Leave the providers listed out instead of using only them.")},
        {"nodes", listProp("auto's nodes picked by hand; empty for every node the regions and providers allow. "
                           "Supplying nodes without exceptNodes sets exceptNodes to false.")},
        {"exceptNodes", prop("boolean", "True leaves the picked nodes out; false uses only them. May be set without "
                                        "nodes. An empty list leaves every node allowed by regions and providers.")},
        {"by", by},
        {"downloadEvery", every},
        {"direct", prop("boolean", "Send the group's traffic out without a node.")},
        {"follow", prop("boolean", "Send the group's traffic out by whatever the default route uses now.")}},
        {"route"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string route, modeArg, nodeArg, byArg;
      // Taken as raw Json so that a list left out, which keeps the setting, can be told from an
      // empty one, which clears it.
      Json orderJ, regionsJ, providersJ, nodesJ;
      // Optional for the same reason: false is a request to turn something off, absent means leave
      // it.
      std::optional<bool> exceptProviders, exceptNodes, direct, follow;
      std::optional<int64_t> every;
      if (auto st = Args(args)
                        .Field("route", &route)
                        .Field("mode", &modeArg)
                        .Field("node", &nodeArg)
                        .Field("order", &orderJ)
                        .Field("regions", &regionsJ)
                        .Field("providers", &providersJ)
                        .Field("exceptProviders", &exceptProviders)
                        .Field("nodes", &nodesJ)
                        .Field("exceptNodes", &exceptNodes)
                        .Field("by", &byArg)
                        .Field("downloadEvery", &every)
                        .Field("direct", &direct)
                        .Field("follow", &follow)
                        .Decode();
          !st)
        return Fail(st.error());
      auto order = optList(orderJ, "order");
      auto regionsIn = optList(regionsJ, "regions");
      auto providersIn = optList(providersJ, "providers");
      auto nodesIn = optList(nodesJ, "nodes");
      // All four lists are checked for their form before any name is looked up.
      for (const auto* r : {&order, &regionsIn, &providersIn, &nodesIn})
        if (!*r) return Fail(r->error());
      auto g = groupOf(*ap, route);
      if (!g) return Fail(g.error());
      std::string id = g->ID;
      if (!routes::ChoosesExit(id))
        return Fail(Sprintf(T("路由组 %s 从不使用节点，没有节点策略", "Route group %s never uses a node, so it has no strategy"), id));
      std::string mode = AsciiLower(trimmed(modeArg));
      if (!mode.empty() && std::find(kModes.begin(), kModes.end(), mode) == kModes.end())
        return Fail(Sprintf(T("未知的节点策略: %s", "Unknown node strategy: %s"), modeArg));
      // The full snapshot, not the summary that groupViews uses: the caller may name a node that
      // no group uses yet.
      Snapshot sn = ap->snapshot();
      std::string fixedNode;
      if (!nodeArg.empty()) {
        auto n = findNode(sn, nodeArg);
        if (!n) return Fail(n.error());
        fixedNode = *n;
        // Runs before the order list is looked at. When both node and order come without a mode,
        // the mode is already "fixed" by then and the list is only stored.
        if (mode.empty()) mode = "fixed";
      }
      std::optional<std::vector<std::string>> orderNodes, picked, regions, providers;
      if (order->has_value()) {
        auto r = nodesOf(sn, **order);
        if (!r) return Fail(r.error());
        orderNodes = *r;
        if (mode.empty()) mode = "order";
      }
      // Sets no mode, unlike node and order: the picked nodes belong to auto's range and can be
      // changed while another mode is in use.
      if (nodesIn->has_value()) {
        auto r = nodesOf(sn, **nodesIn);
        if (!r) return Fail(r.error());
        picked = *r;
      }
      if (regionsIn->has_value()) {
        regions.emplace();
        for (const auto& raw : **regionsIn) {
          std::string code = trimmed(raw);
          // Codes are stored in capitals, so "jp" and "JP" in one call become a single JP.
          // Anything that isn't two characters long or isn't known to geo::Country fails the call.
          for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
          if (code.size() != 2 || !geo::Country(code).second)
            return Fail(Sprintf(T("不是国家或地区代码: %s（要写成 JP、US 这样的两个字母）",
                                  "Not a country code: %s (write two letters, as JP or US)"),
                                code));
          if (std::find(regions->begin(), regions->end(), code) == regions->end()) regions->push_back(code);
        }
      }
      if (providersIn->has_value()) {
        providers.emplace();
        std::vector<mcp::ProviderRef> all;
        for (const auto& p : ap->providers().List()) all.push_back({p.ID, p.Name});
        // Names are turned into ids before they are stored, so a provider renamed later stays in
        // the range.
        for (const auto& raw : **providersIn) {
          auto p = mcp::findProvider(all, trimmed(raw));
          if (!p) return Fail(p.error());
          if (std::find(providers->begin(), providers->end(), p->id) == providers->end()) providers->push_back(p->id);
        }
      }
      // None leaves the interval alone and 0 means by delay. Asking for download keeps an interval
      // that is set already: a group at 24 stays at 24, and one at 0 starts with 12.
      std::optional<int64_t> interval;
      std::string byLow = AsciiLower(byArg);
      if (!byLow.empty()) {
        if (byLow == "delay") interval = 0;
        else if (byLow == "download") interval = g->Policy.DownloadEvery > 0 ? g->Policy.DownloadEvery : 12;
        else return Fail(Sprintf(T("选法只能是 delay 或 download，不是 %s", "by is delay or download, not %s"), byArg));
      }
      // An interval given outright replaces the one chosen above, so by download with
      // downloadEvery 6 stores 6. Alone it switches to download as well, since an interval above 0
      // is what means download.
      if (every) {
        if (std::find(kIntervals.begin(), kIntervals.end(), *every) == kIntervals.end())
          return Fail(Sprintf(T("下载测速的间隔只能是 %v 小时", "Download tests are every %v hours"), "[6 12 24]"));
        if (byLow == "delay")
          return Fail(T("按延迟选时没有下载测速的间隔", "Choosing by delay has no download test interval"));
        interval = *every;
      }
      settings::Settings now = ap->settings().Get();
      // Only turning direct or follow on clashes with a locked exit; a false for either passes.
      if (((direct && *direct) || (follow && *follow)) && now.Routing.Locked(id))
        return Fail(T("已锁定出口，先关掉出口锁定", "The exit is locked; turn the lock off first"));
      if (follow && *follow && id == "default")
        return Fail(T("默认路由不能跟随自己", "The default route can't follow itself"));
      // The node this group uses now, passed to SetStrategy as the starting point for fixed or
      // order. It stays empty unless that node is in the snapshot and belongs to a provider.
      std::string inUse;
      for (const auto& v : sn.Routes)
        if (v.ID == id)
          for (const auto& n : sn.Nodes)
            if (n.Name == v.Node && !n.Provider.empty()) inUse = n.Name;

      // Captures by value, so the dry run and the commit start from the same resolved inputs.
      auto edit = [=](settings::Settings& s) -> Status {
        s.Routing.ChangePolicy(id, [&](routes::Policy& p) {
          if (!fixedNode.empty()) p.Fixed = fixedNode;
          if (orderNodes) p.Order = *orderNodes;
          // New picks reset the exclusion first, and an explicit exceptNodes is applied after it.
          // Picks alone turn a former exclusion into a selection, while picks with exceptNodes
          // true stay an exclusion; in the other order the explicit value would be lost.
          if (picked) {
            p.Nodes = *picked;
            p.ExceptNodes = false;
          }
          if (exceptNodes) p.ExceptNodes = *exceptNodes;
          if (regions) p.Regions = *regions;
          if (providers) p.Providers = *providers;
          if (exceptProviders) p.ExceptProviders = *exceptProviders;
          // Leaving out an empty list would mean nothing, so the flag doesn't outlive the last
          // provider. A caller who asked for it explicitly is told so further down.
          if (p.Providers.empty()) p.ExceptProviders = false;
          if (interval) p.DownloadEvery = *interval;
          // Direct and Follow never end up both set by this call. Giving direct, with either
          // value, clears Follow; turning follow on clears Direct, and turning it off leaves
          // Direct alone. With both true, follow is applied last and wins.
          if (direct) {
            p.Direct = *direct;
            p.Follow = false;
          }
          if (follow) {
            p.Follow = *follow;
            if (*follow) p.Direct = false;
          }
        });
        // Comes after the fields above, so a fixed node or backup list given in the same call is
        // already in the policy when the mode changes.
        if (!mode.empty()) s.Routing.SetStrategy(id, mode, inUse);
        // The checks read the finished policy, not the arguments: fixed without a node argument is
        // fine when one was stored before or the node in use was taken over. They also catch a
        // call that empties the backup list while order is the mode.
        routes::Policy p;
        for (const auto& gc : s.Routing.Groups)
          if (gc.ID == id) p = gc.Policy;
        if (exceptProviders && *exceptProviders && p.Providers.empty())
          return Fail(T("要排除的来源还没选：同时给出 providers", "There are no providers to leave out: give providers too"));
        if (p.Mode == "fixed" && p.Fixed.empty())
          return Fail(T("固定节点要先选一个节点：给出 node（命令行里用 --node）",
                        "A fixed node needs a node: give node (--node on the command line)"));
        if (p.Mode == "order" && p.Order.empty())
          return Fail(T("顺序备用要有节点：给出 order（命令行里用 zorel route order）",
                        "A backup order needs nodes: give order (zorel route order on the command line)"));
        return Ok();
      };
      auto describe = [&](const settings::Settings& b, const settings::Settings& af) {
        auto policyOf = [&](const settings::Settings& s) {
          for (const auto& gc : s.Routing.Groups)
            if (gc.ID == id) return gc.Policy;
          return routes::Policy{};
        };
        // The policy holds provider ids; the text shows their names, or the id of one that can't
        // be found.
        auto provName = [&](const std::string& pid) {
          auto pr = ap->providers().Get(pid);
          return pr ? pr->Name : pid;
        };
        std::string text = title(id, b);
        for (const auto& line : policyWords(policyOf(b), policyOf(af), provName)) text += "\n" + line;
        return text;
      };
      auto r = editGroups(*ap, *gp, ctx, sess, "更改路由组的节点策略", "Change a route group's strategy", describe, edit);
      if (!r) return Fail(r.error());
      // Runs only after a committed change, and only when direct or follow was among the
      // arguments. A call with just nodes, regions or a mode doesn't close the route.
      if (*r && (direct || follow)) closeRoute(*ap, id);
      Json out = Json::object();
      out["changed"] = *r;
      out["groups"] = groupViews(*ap, id);
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }

  // ---- set_route_sites ----
  {
    mcp::Tool t;
    t.Name = "set_route_sites";
    t.Title = "Set a route group's test sites";
    t.Description =
        "Sets the sites a route group is tested against, the main one first: its nodes' delays and the automatic "
        "choice go by the main site; the others are timed through the node in use, for reference. At most 6, as URLs "
        "(https:// may be left out). A new main site is tried through the node the group uses first, and refused if "
        "it fails there. reset puts the group's defaults back. Not for direct and reject, nor a group that goes "
        "direct now.";
    t.Input = mcp::ObjectSchema(Json{{"route", prop("string", kRouteDesc)},
                                     {"sites", listProp("The sites' URLs, the main one first.")},
                                     {"reset", prop("boolean", "Put the group's default sites back.")}},
                                {"route"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string route;
      std::vector<std::string> sites;
      bool reset = false;
      if (auto st = Args(args).Field("route", &route).Field("sites", &sites).Field("reset", &reset).Decode(); !st)
        return Fail(st.error());
      auto g = groupOf(*ap, route);
      if (!g) return Fail(g.error());
      // Exactly one of the two must be given. With neither, both sides are true; with both, both
      // are false; either way they are equal and the call is refused.
      if (sites.empty() == !reset) return Fail(T("要给出 sites 或 reset 其中之一", "Give sites or reset, one of them"));
      std::string id = g->ID;
      // A group that follows the default route has no node choice of its own to test for, even
      // though its own policy is kept.
      bool follows = g->Policy.Follow && !g->Policy.Direct && !g->Locked && routes::CanFollow(id);
      // The one exception to the refusal below: the default group sent direct by its own policy
      // may still have its sites set.
      bool ownDirect = id == "default" && g->Policy.Direct;
      if ((g->Direct || follows || !routes::ChoosesExit(id)) && !ownDirect)
        return Fail(T("这条路由不使用节点", "This route uses no node"));
      settings::Settings s = ap->settings().Get();
      std::vector<routes::Target> current = s.TargetsOf(id);
      // Stays without a value for a reset, which setRouteTargets is given as it is; shown then
      // holds the defaults, for the description only.
      std::optional<std::vector<routes::Target>> next;
      std::vector<routes::Target> shown;
      auto answer = [&](bool changed) {
        Json out = Json::object();
        out["changed"] = changed;
        out["groups"] = groupViews(*ap, id);
        return ToolValue(out);
      };
      if (reset) {
        // Without a stored entry the group has its defaults already, so there is nothing to ask
        // the gate.
        if (!s.RouteTargets.contains(id)) return answer(false);
        // Fresh settings hold no sites for any group. With the user's TestURL carried over, they
        // give the list this group will have once its own entry is gone.
        settings::Settings bare;
        bare.TestURL = s.TestURL;
        shown = bare.TargetsOf(id);
      } else {
        std::vector<routes::Target> list;
        for (const auto& text : sites) {
          // A masked link can't be stored. It stands for a current site with the same masked form,
          // whose real target is then kept, so a list can be reordered or extended by a caller who
          // never saw the full links. If none fits, the whole call fails.
          if (text.find("••••") != std::string::npos) {
            std::string tt = trimmed(text);
            auto it = std::find_if(current.begin(), current.end(),
                                   [&](const routes::Target& c) { return mcp::hideInLinks(c.URL) == tt; });
            if (it == current.end()) return Fail(Sprintf("%s: give the real link, not the hidden one", text));
            list.push_back(*it);
            continue;
          }
          auto parsed = routes::ParseTarget(text);
          if (!parsed) return Fail(parsed.error());
          // A site that is set already keeps its stored name; only a new one takes the name that
          // ParseTarget gives.
          auto it = std::find_if(current.begin(), current.end(),
                                 [&](const routes::Target& c) { return c.URL == parsed->second; });
          list.push_back(it != current.end() ? *it : routes::Target{parsed->first, parsed->second});
        }
        if (auto st = routes::ValidTargets(id, list); !st) return Fail(st.error());
        // Order counts in this comparison: the same sites with another one first are a change,
        // because the first is the main site.
        if (list == current) return answer(false);
        next = list;
        shown = list;
      }
      std::string detail = Sprintf("%s: %s → %s", title(id, s), siteWords(current), siteWords(shown));
      // Goes to the gate directly and not through editGroups, because the tests service makes this
      // change itself. next and id are captured by reference and must live until change returns.
      auto st = gp->change(
          ctx, &sess, "更改测速站点", "Change the test sites",
          [&] { return ap->services().tests->setRouteTargets(id, next); }, detail);
      if (!st) return Fail(st.error());
      return answer(true);
    };
    tools.push_back(std::move(t));
  }

  // ---- set_routing_source ----
  {
    mcp::Tool t;
    t.Name = "set_routing_source";
    t.Title = "Choose whose routing is used";
    t.Description =
        "Chooses whose route groups and rules are used: Zorel's own (source zorel), or those of a provider whose "
        "config has groups and rules of its own (source: its id or name, as list_providers gives them). Either way "
        "the other is kept, for coming back. Open connections are closed so that they reconnect the new way.";
    t.Destructive = true;
    t.Input = mcp::ObjectSchema(Json{{"source", prop("string", "zorel, or a provider's id or name.")}}, {"source"});
    t.Run = [ap, gp](const Context& ctx, Session& sess, const Json& args) -> Result<ToolValue> {
      std::string source;
      if (auto st = Args(args).Field("source", &source).Decode(); !st) return Fail(st.error());
      source = trimmed(source);
      std::string want = "zorel", wantName = "zorel";
      // Tested before the providers, so a provider of that very name can be chosen only by its id.
      if (!EqualFoldAscii(source, "zorel")) {
        std::vector<mcp::ProviderRef> all;
        for (const auto& p : ap->providers().List()) all.push_back({p.ID, p.Name});
        auto p = mcp::findProvider(all, source);
        if (!p) return Fail(p.error());
        want = p->id;
        wantName = p->name.empty() ? p->id : p->name;
      }
      Json routing = routingView(*ap);
      // Compared with the routing in force as routingView reports it. Asking for the one already
      // used returns without the gate.
      if (routing["source"] == want) {
        Json out = Json::object();
        out["changed"] = false;
        out["routing"] = routing;
        return ToolValue(out);
      }
      std::string detail = Sprintf(T("路由：%s → %s", "Routing: %s → %s"), routing["name"].get<std::string>(), wantName);
      auto st = gp->change(
          ctx, &sess, "更改使用的路由", "Change which routing is used",
          [&]() -> Status { return setImportedRouting(*ap, want == "zorel" ? std::string() : want); },
          detail);
      if (!st) return Fail(st.error());
      Json out = Json::object();
      out["changed"] = true;
      // Read again after the change, so the answer shows what is in force now and not merely what
      // was asked for.
      out["routing"] = routingView(*ap);
      return ToolValue(out);
    };
    tools.push_back(std::move(t));
  }
  return tools;
}

}  // namespace zorel::app
