// routes, route use|lock|unlock and nodes.
#include <optional>

#include "base/format.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {


}  // namespace

// The raw "list_routes" reply feeds three blocks in turn: the route table, then the groups of an
// imported config, then the settings of that config that are not used. Each later block is printed
// only when its data is there.
Status runRoutes(Ctx& c) {
  auto r = c.get("list_routes");
  if (!r) return std::unexpected(r.error());
  // A reply that isn't an object becomes an empty one, so the code below finds no routes and
  // prints a table without rows instead of failing.
  Json a = r->is_object() ? *r : Json::object();
  if (c.json) {
    // The JSON form is the reply minus its "nodes" member; the other members go out as they came.
    a.erase("nodes");
    c.printJSON(DumpJson(a, -1));
    return {};
  }
  std::vector<std::vector<cell>> rows;
  if (const Json* rs = FindFold(a, "routes"); rs && rs->is_array()) {
    for (const auto& j : *rs) {
      route rt = route::From(j);
      auto [text, color] = nodeText(rt);
      // A count of zero leaves the cell blank: 3 shows "3", 0 shows nothing.
      rows.push_back({{rt.ID, ""}, {rt.Name, ""}, {text, color}, {rt.UserRules > 0 ? std::to_string(rt.UserRules) : "", ""}, {rt.Summary, "90"}});
    }
  }
  c.table({"ID", i18n::Ts("路由", "Route"), i18n::Ts("节点", "Node"), i18n::Ts("我的规则", "My rules"), i18n::Ts("说明", "About")}, rows);
  const Json* imp = FindFold(a, "imported");
  // Without an imported config the command ends after the route table.
  if (!imp || !imp->is_object()) return {};
  c.println("");
  c.println(clean(Sprintf(i18n::T("正在使用 %s 自带的路由组：", "Using %s's own groups:"), GetString(*imp, "provider"))));
  std::vector<std::vector<cell>> groups;
  if (const Json* gs = FindFold(*imp, "groups"); gs && gs->is_array()) {
    for (const auto& g : *gs) {
      groups.push_back({{GetString(g, "name"), ""}, {GetString(g, "kind"), ""}, {GetString(g, "now"), ""},
                        {GetBool(g, "selectable") ? i18n::Ts("可选", "selectable") : "", "90"}});
    }
  }
  c.table({i18n::Ts("路由组", "Group"), i18n::Ts("类型", "Kind"), i18n::Ts("当前", "Now"), ""}, groups);
  std::vector<std::string> unused;
  if (const Json* u = FindFold(*imp, "unusedSettings"); u && u->is_array())
    for (const auto& s : *u)
      if (s.is_string()) unused.push_back(s.get<std::string>());
  if (!unused.empty()) {
    std::string sep = i18n::Ts("、", ", "), joined;
    // The separator goes before each item but the first, so "dns" and "tun" become "dns, tun" in
    // English.
    for (size_t i = 0; i < unused.size(); i++) joined += (i ? sep : "") + unused[i];
    c.println(c.paint(clean(Sprintf(i18n::T("这份配置里的 %s 不会生效：DNS、TUN 和本机端口用的是 Zorel 自己的设置。",
                                            "Not used from this config: %s. DNS, TUN and local ports follow Zorel's own settings."),
                                    joined)),
                      "90"));
  }
  return {};
}

// The message is built from the two arguments as typed, not from the reply; the reply goes to done
// beside it.
Status runRouteUse(Ctx& c) {
  auto r = c.call("select_node", Json{{"route", c.arg(0)}, {"node", c.arg(1)}});
  if (!r) return std::unexpected(r.error());
  c.done(*r, Sprintf(i18n::T("%s 现在使用 %s", "%s now uses %s"), c.arg(0), c.arg(1)));
  return {};
}

// Builds the handler for both lock and unlock. The flag is captured by value because the handler
// outlives this call.
std::function<Status(Ctx&)> runRouteLock(bool locked) {
  return [locked](Ctx& c) -> Status {
    auto r = c.call("lock_route", Json{{"route", c.arg(0)}, {"locked", locked}});
    if (!r) return std::unexpected(r.error());
    c.done(*r, locked ? Sprintf(i18n::T("%s 的出口已锁定", "%s's exit is locked"), c.arg(0))
                      : Sprintf(i18n::T("%s 的出口已解锁", "%s's exit is unlocked"), c.arg(0)));
    return {};
  };
}

Status runNodes(Ctx& c) {
  std::string routeID = c.flag("route").empty() ? "default" : c.flag("route");
  bool test = c.has("test");
  // Starts as a function that does nothing, so stop can be called below whether or not a spinner
  // runs; calling an empty std::function would throw.
  std::function<void()> stop = [] {};
  if (test) stop = c.spin(i18n::T("正在测速…", "Testing…"));
  auto raw = c.call("list_nodes", Json{{"route", routeID}, {"test", test}});
  // Comes before the error check so that the spinner ends on failure too.
  stop();
  if (!raw) return std::unexpected(raw.error());
  auto parsed = ParseJson(*raw);
  Json a = parsed && parsed->is_object() ? *parsed : Json::object();
  // A successful reply can still carry an "error" text. It is shown as a warning and the table
  // follows; with JSON output the reply already holds it.
  if (std::string err = GetString(a, "error"); !err.empty() && !c.json) c.warn(err);
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  const Json* nodes = FindFold(a, "nodes");
  if (!nodes || !nodes->is_array() || nodes->empty()) {
    c.println(i18n::T("还没有节点。用 `zorel providers add <订阅地址>` 添加一个 Provider。",
                      "No nodes yet. Add a Provider with `zorel providers add <subscription URL>`."));
    return {};
  }
  const Json* providers = FindFold(a, "providers");
  // Falls back to the provider's id when the reply has no name for it, so the column still tells
  // providers apart.
  auto providerName = [&](const std::string& id) {
    std::string name = providers ? GetString(*providers, id) : "";
    return name.empty() ? id : name;
  };
  std::string current = GetString(a, "current");
  std::vector<std::vector<cell>> rows;
  for (const auto& n : *nodes) {
    // Stays unset when the node has no numeric "delayMs", which keeps "no measurement" apart from
    // a delay of 0.
    std::optional<int64_t> delay;
    if (const Json* d = FindFold(n, "delayMs"); d && d->is_number()) delay = GetInt(n, "delayMs");
    auto dc = delayCell(delay, GetBool(n, "refusedBySite"), GetString(n, "error"));
    // Without the check for an empty current, a node that has no name would be marked as the one
    // in use.
    bool now = !current.empty() && GetString(n, "name") == current;
    rows.push_back({now ? cell{"●", "32"} : cell{" ", ""}, {GetString(n, "label"), ""}, {dc.text, dc.color},
                    {GetString(n, "type"), ""}, {providerName(GetString(n, "provider")), ""}, {GetString(n, "where"), "90"}});
  }
  c.table({" ", i18n::Ts("节点", "Node"), i18n::Ts("延迟", "Delay"), i18n::Ts("类型", "Kind"), "Provider", i18n::Ts("位置", "Location")}, rows);
  if (const Json* u = FindFold(a, "namesUnresolved"); u && u->is_array())
    for (const auto& id : *u)
      if (id.is_string()) c.warn(namesHint(providerName(id.get<std::string>())));
  return {};
}

}  // namespace zorel::cli
