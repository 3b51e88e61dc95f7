/*
 * Fills the table of callbacks through which the agents' tools read and change the controller's
 * state, and works out the answers that need more than a forwarded call. The callbacks hold a
 * reference to the App, which must outlive the table, and they fetch the route list, snapshot or
 * connections anew on each call. Changes go on to the shared operations and the takeover service.
 * A predicted route is decided in a fixed order: imported configuration, the user's rules,
 * developer networks, then built-in rules or the proxy mode.
 */
#include <algorithm>

#include "app/agent_hosts.h"
#include "app/app.h"
#include "app/imported_routing.h"
#include "app/operations.h"
#include "base/format.h"
#include "base/strings.h"
#include "mcp/settings_patch.h"
#include "mcp/state_tools.h"
#include "routes/build.h"
#include "routes/match.h"
#include "routes/services.h"
#include "routes/user_rule.h"

namespace zorel::app {

using namespace std::chrono_literals;

// A rule-set service appears in the core as "rs-" plus its ID, so payload "rs-ab" with a service
// ab named Video gives "RuleSet(Video)". Services without a Source are passed over, and a payload
// that matches none is shown raw. A rule without a payload gives its type alone.
std::string RuleName(const std::vector<routes::Route>& list, const monitor::Conn& c) {
  if (c.Rule == "RuleSet")
    for (const auto& r : list)
      for (const auto& s : r.Services)
        if (!s.Source.empty() && c.Payload == "rs-" + s.ID) return c.Rule + "(" + s.Name + ")";
  if (!c.Payload.empty()) return c.Rule + "(" + c.Payload + ")";
  return c.Rule;
}

std::string changeLineTitle(App& a, const std::string& id) {
  auto list = a.routes();  // held while walked: a settings change may replace the cached list
  for (const auto& r : *list)
    if (r.ID == id) return routes::Title(r);
  return std::string();
}

std::vector<mcp::NumberedLog> numberedLogs(App& a, uint64_t after) {
  std::vector<mcp::NumberedLog> out;
  // The number beside each line is the monitor's Seq, on the same scale as after, so a reader
  // continues by passing the last number it got.
  for (const auto& l : a.services().monitor->logs(after))
    out.push_back(mcp::NumberedLog{static_cast<int64_t>(l.Seq), l.Level, ToJson(l)});
  return out;
}

Result<Json> explain(App& a, const std::string& target) {
  Json out = Json::object();
  if (importedNow(a)) {
    // This answer comes before the target is parsed, so even a malformed target gets the note and
    // not an error.
    out["note"] =
        "An imported config's own rules are in use; Zorel can't evaluate them. Use list_connections to see which rule "
        "each connection matched.";
    out["sure"] = false;
    out["target"] = target;
    return out;
  }
  auto conn = routes::ParseConn(target);
  if (!conn) return Fail(conn.error());
  // One copy of the settings serves the mode, the rules and the developer networks, so a change
  // made meanwhile can't mix two states of them in one answer.
  settings::Settings s = a.settings().Get();
  auto list = a.routes();
  // A locked group outside the three fixed ids keeps rule evaluation on whatever the mode says:
  // with mode "global" and one such group locked, the answer below still comes from the rules.
  bool locked = std::any_of(list->begin(), list->end(), [](const routes::Route& r) {
    return r.Locked && r.ID != "default" && r.ID != "direct" && r.ID != "reject";
  });
  out["host"] = conn->Host;
  out["site"] = conn->Host.empty() ? std::string() : routes::Site(conn->Host);
  // A host of a developer network never reaches a proxy, unless a rule of the user's own
  // takes it first.
  auto devNet = [&]() -> bool {
    // A target known only by its address has no name to match. The answer is written to only after
    // a match, so a false result leaves it as it was.
    if (conn->Host.empty()) return false;
    auto m = a.services().dev->overlayFor(s).Match(conn->Host);
    if (!m) return false;
    out["sure"] = true;
    out["userRule"] = false;
    out["route"] = "direct";
    out["rule"] = m->first;
    out["leavesBy"] = m->second;
    out["note"] = "A developer network: it never reaches a proxy. See get_dev_network.";
    return true;
  };
  if (s.Mode == "rule" || s.Mode.empty() || locked) {
    // A rule-set service decides by the set's stored copy, as the core's own provider would.
    routes::SetMatch sets = [&a](const std::string& id, const std::string& host, const std::string& address) {
      return a.ruleSets().Match(id, host, address);
    };
    auto e = routes::ExplainConn(conn->Host, conn->Port, conn->UDP, routes::Active(*list, s.Rules), sets, *list);
    // The rules are evaluated first because only a match of the user's own (Mine) goes before a
    // developer network; a built-in match gives way to it.
    if (!e.Mine && devNet()) return mcp::SortedKeys(out);
    out["sure"] = e.Sure;
    out["userRule"] = e.Mine;
    // With no match the answer has no route or rule key, only the note.
    if (e.Route.empty()) {
      out["note"] = "No user rule or built-in domain rule matches; GeoSite/GeoIP data decides, else the default route.";
    } else {
      out["route"] = e.Route;
      out["rule"] = e.Rule;
      if (!e.Sure)
        out["note"] = Sprintf(
            "A rule of addresses before %s looks the name up (resolve): if the address it gets is in that rule, that "
            "rule takes it; else route %s.",
            e.Rule, e.Route);
    }
    return mcp::SortedKeys(out);
  }
  if (devNet()) return mcp::SortedKeys(out);
  out["sure"] = true;
  out["userRule"] = false;
  // "rule" and the empty mode were handled above, so whatever is not "direct" here is answered as
  // global.
  if (s.Mode == "direct") {
    out["route"] = "direct";
    out["rule"] = "mode direct";
    out["note"] = "The proxy mode is direct: every connection goes out without a proxy.";
  } else {
    out["route"] = "default";
    out["rule"] = "mode global";
    out["note"] = "The proxy mode is global: every connection uses the default route's node.";
  }
  return mcp::SortedKeys(out);
}

mcp::OpsHost opsHost(App& a) {
  mcp::OpsHost h;
  h.routes = [&a] {
    Snapshot s = a.summary();
    auto list = a.routes();
    std::vector<mcp::RouteRef> out;
    for (const auto& v : s.Routes) {
      mcp::RouteRef r;
      r.id = v.ID;
      r.title = v.Name;
      r.name = v.ID;
      // The summary and the route list are read separately. A group found only in the summary
      // keeps its id as name and the view's name as title.
      if (auto built = routeByID(*list, v.ID)) {
        r.name = built->Name;
        r.title = routes::Title(*built);
        r.ownTitle = routes::OwnTitle(*built);
      }
      r.direct = v.Direct;
      r.autoPick = v.Auto;
      if (!v.Node.empty()) {
        // The name cut at its provider mark is the fallback; a node still in the summary replaces
        // it with its own Display.
        r.node = display(v.Node);
        for (const auto& n : s.Nodes)
          if (n.Name == v.Node) r.node = n.Display;
      }
      out.push_back(std::move(r));
    }
    return out;
  };
  h.nodes = [&a] {
    std::vector<mcp::NodeRef> out;
    for (const auto& n : a.snapshot().Nodes) out.push_back({n.Name, n.Display});
    return out;
  };
  h.settings = [&a] { return a.settings().Get(); };
  h.access = mcp::settingsAccess(
      [&a] { return a.settings().Get(); },
      [&a](const std::function<Status(settings::Settings&)>& change) { return a.updateSettingsWith(change); },
      [&a](const std::string& id) { return changeLineTitle(a, id); });
  h.imported = [&a] { return importedNow(a); };
  h.rulesEditable = [&a] { return rulesEditable(a); };
  h.explain = [&a](const std::string& target) { return explain(a, target); };
  h.connections = [&a] {
    // The records and names are made only for the connections the answer lists.
    struct Held {
      // The views are made against this very list, and each fill below shares ownership of both,
      // so they live until the last fill is gone.
      std::shared_ptr<const std::vector<routes::Route>> list;
      std::vector<ConnView> views;
    };
    auto held = std::make_shared<Held>();
    held->list = a.routes();
    held->views = connViews(held->list, a.services().monitor->conns());
    std::vector<mcp::ConnFacts> out;
    out.reserve(held->views.size());
    for (size_t i = 0; i < held->views.size(); i++) {
      const ConnView& v = held->views[i];
      mcp::ConnFacts& f = out.emplace_back();
      f.record = Json();
      f.host = v.c.Host;
      f.app = v.c.App;
      f.ip = v.c.IP;
      f.status = v.c.Status;
      f.start = v.c.Start;
      // The inner f is the argument, not the element built above, so a fill still works after the
      // facts were sorted, copied or moved. The index stays right because views is not changed
      // once built.
      f.fill = [held, i](mcp::ConnFacts& f) {
        const ConnView& v = held->views[i];
        f.record = ToJson(v);
        for (const auto& r : *held->list)
          if (r.ID == v.Route) {
            f.routeName = routes::Title(r);
            break;
          }
        f.ruleName = RuleName(*held->list, v.c);
      };
    }
    return out;
  };
  h.testRoute = [&a](const Context& ctx, const std::string& id) -> std::pair<Json, std::optional<Error>> {
    // A failed test doesn't end the call: its error is returned beside the node records, which are
    // gathered either way.
    std::optional<Error> err;
    // The test keeps its own limit (60 s); the checks of the names that failed then get 6 s.
    if (auto st = a.services().tests->testRoute(ctx, id); !st) err = st.error();
    Snapshot snap = a.snapshot();
    a.services().tests->checkFailedNames(Context::WithTimeout(ctx, std::chrono::seconds(6)), id, snap);
    // Read again, since the checks ran after the first snapshot was taken.
    snap = a.snapshot();
    Json nodes = Json::array();
    for (const auto& n : snap.Nodes) nodes.push_back(mcp::mcpNode(nodeFacts(n, id)));
    return {nodes, err};
  };
  h.tunFailed = [&a] { return a.services().takeover->tunFailed(); };
  h.setSystemProxy = [&a](bool on) { return a.services().takeover->setSystemProxy(on); };
  h.setTun = [&a](bool on) { return a.services().takeover->setTun(on); };
  h.setTakeover = [&a](bool on) { return a.services().takeover->setTakeover(on); };
  h.retake = [&a] { return a.services().takeover->retake(); };
  h.proxyIsOurs = [&a](int port) -> Result<bool> {
    auto st = a.services().proxy->check(port);
    // A check that fails is reported as an error, so false means only that the proxy was read and
    // isn't ours.
    if (!st) return Fail(st.error());
    return st->ours;
  };
  h.takeoverView = [&a] { return ToJson(a.summary().Takeover); };
  h.selectNode = [&a](const std::string& id, const std::string& node) { return selectNode(a, id, node); };
  h.memberName = [&a](const std::string& node) { return sourceName(a, node); };
  h.selectMember = [&a](const std::string& group, const std::string& member) {
    // The member goes through the same sourceName as in memberName, so both callbacks agree on the
    // name; the group is passed on unchanged.
    return selectMember(a, group, sourceName(a, member));
  };
  h.setLocked = [&a](const std::string& id, bool locked) { return setLocked(a, id, locked); };
  h.reroute = [&a](const std::string& movedTo, const routes::UserRule& rule) { return reroute(a, movedTo, rule); };
  return h;
}

}  // namespace zorel::app
