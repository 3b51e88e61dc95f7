// The agents' tools that act on routes, nodes, rules, the takeover and the connections:
// explain, list_connections, test_route, set_takeover, retake_system_proxy, select_node,
// lock_route, add_rule, remove_rule, whitelist_add and whitelist_remove. The application hands
// over plain facts and operations; the tools check what an agent typed, word the change for the
// gate and build the answers. Each run is made only when its hooks are given.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "base/time.h"
#include "mcp/engine.h"
#include "mcp/gate.h"
#include "routes/model.h"
#include "settings/settings.h"

namespace zorel::mcp {

// A route group as the finders see it.
struct RouteRef {
  std::string id;
  std::string name;   // its name in the core
  std::string title;  // its shown title
  bool direct = false;
  bool autoPick = false;  // it chooses its node by itself now
  std::string node;       // the label of the node it uses now, if any
  std::string ownTitle;   // its title in the instance's own language (may be the same)
};

// A node as findNode sees it.
struct NodeRef {
  std::string name;
  std::string label;
};

// One connection: its record (every key of the view) and what the filter and the wording read.
struct ConnFacts {
  Json record = Json::object();
  // When set, fills in record, routeName and ruleName: called only for the connections an
  // answer lists (a few of thousands).
  std::function<void(ConnFacts&)> fill;
  std::string host, app, ip, status;
  SysTime start{};
  std::string routeName;  // the shown title of its route group, or empty
  std::string ruleName;   // the rule as the window words it
};

struct OpsHost {
  std::function<std::vector<RouteRef>()> routes;
  std::function<std::vector<NodeRef>()> nodes;
  std::function<settings::Settings()> settings;
  // How the settings tools reach the settings.
  std::optional<SettingsAccess<settings::Settings>> access;
  std::function<bool()> imported;
  std::function<Status()> rulesEditable;

  // explain: the whole answer for a target.
  std::function<zorel::Result<Json>(const std::string& target)> explain;
  // list_connections: the monitor's connections.
  std::function<std::vector<ConnFacts>()> connections;
  // test_route: the nodes as mcpNode with their tests on the route, and the test's error.
  std::function<std::pair<Json, std::optional<Error>>(const Context& ctx, const std::string& routeID)> testRoute;

  // set_takeover and retake_system_proxy
  std::function<bool()> tunFailed;
  std::function<Status(bool)> setSystemProxy, setTun, setTakeover;
  std::function<Status()> retake;
  // Whether the desktop's system proxy points at us now.
  std::function<zorel::Result<bool>(int mixedPort)> proxyIsOurs;
  std::function<Json()> takeoverView;

  // select_node and lock_route
  std::function<Status(const std::string& routeID, const std::string& node)> selectNode;
  std::function<Status(const std::string& group, const std::string& member)> selectMember;
  // A node name as the imported configuration in use knows it (the routing provider's mark cut).
  std::function<std::string(const std::string& node)> memberName;
  std::function<Status(const std::string& routeID, bool locked)> setLocked;

  // add_rule, remove_rule, whitelists: closes the open connections a rule takes (except
  // those already going to movedTo); the number closed.
  std::function<int(const std::string& movedTo, const routes::UserRule& rule)> reroute;
};

// The route an agent means: by id without regard to case, by its core name, or by its title
// without regard to case; the first in list order.
zorel::Result<RouteRef> findRoute(const std::vector<RouteRef>& routes, const std::string& text);
// The node an agent means: by its exact name, else the one node whose label or unmarked name
// equals the text without regard to case.
zorel::Result<std::string> findNode(const std::vector<NodeRef>& nodes, const std::string& text);
// The stored rule an agent means.
zorel::Result<routes::UserRule> ruleFor(const std::vector<routes::UserRule>& rules, const std::string& kind,
                                        const std::string& target);

// The list_connections answer from the monitor's connections.
Json connectionsAnswer(std::vector<ConnFacts> conns, const std::string& filter, const std::string& status,
                       int64_t limit);

std::map<std::string, Tool::RunFn> opsRuns(Gate& gate, const OpsHost& host);

}  // namespace zorel::mcp
