// The reading tools that answer from the state: get_status, list_routes, list_rules and
// get_whitelists. The application hands over plain facts (a snapshot's routes and nodes, a
// copy of the settings); the records built here are the wire format the command line reads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "mcp/engine.h"
#include "routes/model.h"
#include "settings/settings.h"

namespace zorel::mcp {

// One test site of a route with the result of the route's node on it.
struct SiteFacts {
  std::string name;
  std::string url;
  std::optional<int64_t> delayMs;  // none: not tested; 0: failed
  bool refusedBySite = false;
};

// One route as the snapshot shows it.
struct RouteFacts {
  std::string id;
  std::string name;
  std::string summary;
  bool direct = false;
  bool reject = false;
  bool autoPick = false;
  std::string node;       // the node in use, in the core's naming; empty for none
  std::string nodeLabel;  // that node's label
  int64_t userRules = 0;
  bool locked = false;
  bool refused = false;
  bool unheld = false;
  std::vector<SiteFacts> sites;
};

// One node with its test on the route in question.
struct NodeFacts {
  std::string name;
  std::string label;
  std::string provider;
  std::string type;
  std::optional<int64_t> delayMs;
  bool refusedBySite = false;
  std::string error;  // "dns", "tcp" or empty
  std::string where;
};

// The records of the tools' answers (members in their fixed order, the optional ones left out
// when empty or false). Site links have their secrets hidden.
Json mcpRoute(const RouteFacts& r);
Json mcpSite(const SiteFacts& s);
Json mcpNode(const NodeFacts& n);
Json mcpRule(const routes::UserRule& r);

// The published state of the HTTP endpoint.
struct HTTPState {
  std::string url;
  std::string error;
  std::string fingerprint;
};

// What get_status reads: one snapshot, one traffic tick and a copy of the settings.
struct StatusFacts {
  std::string state;           // "ok", "degraded", "error", "off"
  std::optional<Json> issue;   // the snapshot's top issue
  std::optional<Json> more;    // the snapshot's further issues (a list), when there are any
  Json core = Json::object();  // the snapshot's core record
  Json takeover = Json::object();
  std::string mode;
  std::string version;
  std::string policy;  // the mcpPolicy setting as stored
  bool headless = false;
  std::vector<RouteFacts> routes;
  int64_t nodes = 0;
  int64_t providers = 0;
  int64_t activeConnections = 0;
  int64_t downBps = 0, upBps = 0, todayDown = 0, todayUp = 0, monthDown = 0;
  std::string ipv6Mode;  // the ipv6 setting: "off", "auto", "on"
  bool ipv6Usable = false;
  std::string ipv6Iface;
  std::string ipv6Reason;
  std::optional<HTTPState> http;  // none: the endpoint is not configured
};

// The get_status answer (keys sorted).
Json statusAnswer(const StatusFacts& f);
// The mcpHttp member of get_status.
Json httpView(const std::optional<HTTPState>& http);

// The rule-set services of the route groups, as list_rules gives them under "ruleSets".
struct RuleSetFacts {
  std::string name;
  std::string route;
  std::string source;
  bool off = false;
  // What the rule-set store holds of the set; left out of the answer when not stored.
  bool stored = false;
  int64_t rules = 0;
  std::string updatedAt;
  int64_t skipped = 0;
  std::string lastError;
};

// What list_routes reads, all from one snapshot.
struct RoutesFacts {
  std::vector<RouteFacts> routes;
  std::vector<NodeFacts> nodes;      // with their tests on "default"
  std::optional<Json> imported;      // the imported configuration that routes; none when none does
};

struct StateHost {
  // get_status
  std::function<StatusFacts()> status;
  // list_routes: the routes, the nodes and the imported configuration, from one snapshot.
  std::function<RoutesFacts()> routes;
  // list_rules and get_whitelists: a copy of the settings.
  std::function<settings::Settings()> settings;
  // list_rules: the rule-set services of the built groups in match order.
  std::function<std::vector<RuleSetFacts>()> ruleSets;
};

// The get_whitelists answer for the settings.
Json whitelistsAnswer(const settings::Settings& s);

// get_status, list_routes, list_rules and get_whitelists, each when its hooks are given.
std::map<std::string, Tool::RunFn> stateRuns(const StateHost& host);

}  // namespace zorel::mcp
