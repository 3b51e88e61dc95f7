// The controller's operations on rules, locks, nodes and connections, and the views the
// front ends read of the monitor: picking a route group's node, locking its exit, adding and
// removing the user's rules with the re-routing of open connections, and the connection and
// log records in route-group terms. Free functions over App, so the controller class stays
// as it is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "monitor/monitor.h"
#include "routes/model.h"
#include "routes/route.h"

namespace zorel::app {

class App;

// A busy key marked for one operation, cleared when the holder goes. Keys form a set: a key
// marked twice is listed once and the first clear removes it. The few keys whose operations
// must not overlap (operations.cpp, Alone) refuse a second holder until the first ends.
class BusyKey {
 public:
  static Result<std::unique_ptr<BusyKey>> Take(App& a, const std::string& key);
  ~BusyKey();
  BusyKey(const BusyKey&) = delete;
  BusyKey& operator=(const BusyKey&) = delete;

 private:
  BusyKey(App& a, std::string key, bool alone, std::function<void()> done);
  App& a_;
  std::string key_;
  bool alone_;
  std::function<void()> done_;
};

// ---- naming ----

// The part of a marked node name before its provider mark.
std::string display(const std::string& name);
// A core group's title: a route group's title, with " · Auto" or " · Backup" for its
// sub-groups; other names unchanged.
std::string groupTitle(const std::vector<routes::Route>& list, const std::string& name);
// A step inside a route group's backup chain.
bool isBackupStep(const std::vector<routes::Route>& list, const std::string& name);
// The route group a connection went through, from the last element of its chain and the
// core's rule type; empty when it belongs to none.
std::string routeOfGroup(const std::vector<routes::Route>& list, const std::string& last, const std::string& rule);
// The route group with that id, if any.
std::optional<routes::Route> routeByID(const std::vector<routes::Route>& list, const std::string& id);
// An imported configuration routes the traffic.
bool importedNow(App& a);
// An error while the user's rules are paused under an imported configuration.
Status rulesEditable(App& a);

// ---- connections and logs ----

// A connection as the views show it: the monitor's record with its route group, node
// label and readable chain.
struct ConnView {
  monitor::Conn c;
  std::string Route;
  std::string Node;
  std::vector<std::string> Chain;
};
ConnView convConn(const std::vector<routes::Route>& list, const monitor::Conn& c);
std::vector<ConnView> connections(App& a);
// The views of conns (as convConn makes each, in their order), for a list of route groups that
// stays unchanged as long as it is the same object.
std::vector<ConnView> connViews(const std::shared_ptr<const std::vector<routes::Route>>& list,
                                std::vector<monitor::Conn> conns);
Json ToJson(const ConnView& v);
// The record of one log line: seq, time, level, text.
Json ToJson(const monitor::Log& l);

// The rule a connection matched as people read it: a rule set by its service's name.
std::string RuleName(const std::vector<routes::Route>& list, const monitor::Conn& c);

// Closes connections in the core (10 seconds for all); the failures joined, one per line.
Status closeConns(App& a, const std::vector<std::string>& ids);

// ---- re-routing ----

// Closes the open connections a predicate (host, address, process name, process path)
// selects, except those already going through movedTo; the number closed (0 on any failure).
int rerouteWhere(App& a,
                 const std::function<bool(const std::string& host, const std::string& address,
                                          const std::string& process, const std::string& path)>& pred,
                 const std::string& movedTo);
// The same for the connections a rule takes.
int reroute(App& a, const std::string& movedTo, const routes::UserRule& rule);
int closeRoute(App& a, const std::string& id);
int closeUnmatched(App& a);

// ---- operations ----

// Adds a rule of the user's (replacing the rule for the same traffic); the number of
// connections closed.
Result<int> addRule(App& a, const routes::UserRule& rule);
// Adds several rules in one settings change (one apply of the configuration).
Status addRules(App& a, const std::vector<routes::UserRule>& rules);
Result<int> removeRule(App& a, const routes::UserRule& rule);
Status setLocked(App& a, const std::string& id, bool locked);
// Makes a route group use a node, or choose by itself when node is empty.
Status selectNode(App& a, const std::string& id, const std::string& node);

}  // namespace zorel::app

#include "mcp/cli_server.h"
#include "mcp/ops_tools.h"

namespace zorel::app {

// What the agents' tools on routes, nodes, rules, the takeover and the connections need of
// the controller.
mcp::OpsHost opsHost(App& a);
// The shown title of the route group with this id in the current route list (a group of the
// user's by the name they gave it), or the empty text when no group has the id: what the
// change lines of the rules name a group by (rulesets.h's routeTitle falls back to the id).
std::string changeLineTitle(App& a, const std::string& id);
// The where-would-it-go answer of explain for a typed target.
Result<Json> explain(App& a, const std::string& target);
// The core's log lines after a sequence number, as the tools number them.
std::vector<mcp::NumberedLog> numberedLogs(App& a, uint64_t after);

}  // namespace zorel::app
