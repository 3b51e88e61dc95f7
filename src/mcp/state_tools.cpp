/*
 * Turns plain facts about routes, nodes, rules and settings into the JSON that four reading tools
 * answer with. stateRuns wraps the host's callbacks in handlers; a handler fetches its facts anew
 * on each call and passes them to the builders above it, so no state is kept between calls. The
 * larger answers are put together from the records of the smaller ones. Links of test sites and
 * rule sets pass through hideInLinks on the way out.
 */
#include "mcp/state_tools.h"

#include "mcp/args.h"
#include "mcp/cli_server.h"
#include "mcp/settings_view.h"

namespace zorel::mcp {

Json mcpSite(const SiteFacts& s) {
  Json j = Json::object();
  j["name"] = s.name;
  j["url"] = hideInLinks(s.url);
  // The test is whether a value is present, not whether it is non-zero: a failed test goes out as
  // delayMs 0, and an untested site has no delayMs at all.
  if (s.delayMs) j["delayMs"] = *s.delayMs;
  if (s.refusedBySite) j["refusedBySite"] = true;
  return j;
}

Json mcpRoute(const RouteFacts& r) {
  Json j = Json::object();
  j["id"] = r.id;
  j["name"] = r.name;
  j["summary"] = r.summary;
  j["direct"] = r.direct;
  if (r.reject) j["reject"] = true;
  if (r.autoPick) j["auto"] = true;
  if (!r.node.empty()) j["node"] = r.node;
  if (!r.nodeLabel.empty()) j["nodeLabel"] = r.nodeLabel;
  // Written even when 0, as direct is when false, so a reader can count on both members.
  j["userRules"] = r.userRules;
  if (r.locked) j["locked"] = true;
  if (r.refused) j["refused"] = true;
  if (r.unheld) j["unheld"] = true;
  if (!r.sites.empty()) {
    Json sites = Json::array();
    for (const auto& s : r.sites) sites.push_back(mcpSite(s));
    j["sites"] = std::move(sites);
  }
  return j;
}

Json mcpNode(const NodeFacts& n) {
  Json j = Json::object();
  j["name"] = n.name;
  j["label"] = n.label;
  j["provider"] = n.provider;
  j["type"] = n.type;
  if (n.delayMs) j["delayMs"] = *n.delayMs;
  if (n.refusedBySite) j["refusedBySite"] = true;
  if (!n.error.empty()) j["error"] = n.error;
  if (!n.where.empty()) j["where"] = n.where;
  return j;
}

Json mcpRule(const routes::UserRule& r) {
  Json j = Json::object();
  j["kind"] = r.Kind;
  j["value"] = r.Value;
  j["route"] = r.Route;
  j["mihomo"] = r.Core();
  j["matches"] = r.Describe();
  return j;
}

Json httpView(const std::optional<HTTPState>& http) {
  Json j = Json::object();
  // Three shapes can come out: no state gives on false with a hint how to enable the endpoint, a
  // state with an error gives on false with that error, and a state without one gives on true. The
  // enable member is what marks "not configured".
  if (!http) {
    j["on"] = false;
    j["enable"] = "ZOREL_MCP_HTTP=:7900";
    return j;
  }
  j["on"] = http->error.empty();
  j["url"] = http->url;
  j["error"] = http->error;
  j["tls"] = !http->fingerprint.empty();
  if (!http->fingerprint.empty()) j["fingerprint"] = http->fingerprint;
  return j;
}

Json statusAnswer(const StatusFacts& f) {
  Json out = Json::object();
  out["activeConnections"] = f.activeConnections;
  out["agentPolicy"] = f.policy.empty() ? "ask" : f.policy;
  out["core"] = f.core;
  out["headless"] = f.headless;
  Json ipv6 = Json::object();
  ipv6["mode"] = f.ipv6Mode.empty() ? "off" : f.ipv6Mode;
  ipv6["enabled"] = core::Enabled(f.ipv6Mode, f.ipv6Usable);
  Json found = Json::object();
  found["usable"] = f.ipv6Usable;
  found["iface"] = f.ipv6Iface;
  found["reason"] = f.ipv6Reason;
  ipv6["found"] = std::move(found);
  out["ipv6"] = std::move(ipv6);
  // issue is present in each answer, null when there is none; more, in contrast, is left out when
  // unset.
  out["issue"] = f.issue ? *f.issue : Json(nullptr);
  out["mcpHttp"] = httpView(f.http);
  out["mode"] = f.mode;
  if (f.more) out["more"] = *f.more;
  out["nodes"] = f.nodes;
  out["providers"] = f.providers;
  Json routes = Json::array();
  for (const auto& r : f.routes) routes.push_back(mcpRoute(r));
  out["routes"] = std::move(routes);
  out["state"] = f.state;
  out["takeover"] = f.takeover;
  Json traffic = Json::object();
  traffic["downBps"] = f.downBps;
  traffic["monthDown"] = f.monthDown;
  traffic["todayDown"] = f.todayDown;
  traffic["todayUp"] = f.todayUp;
  traffic["upBps"] = f.upBps;
  out["traffic"] = std::move(traffic);
  out["version"] = f.version;
  return SortedKeys(std::move(out));
}

namespace {

Json RuleSetEntry(const RuleSetFacts& r) {
  Json j = Json::object();
  j["name"] = r.name;
  j["off"] = r.off;
  j["route"] = r.route;
  j["source"] = hideInLinks(r.source);
  // A set that is not stored ends after source. A stored set with no rules still gives rules 0, so
  // a missing rules member means "not stored" and not "empty".
  if (r.stored) {
    j["rules"] = r.rules;
    j["updatedAt"] = r.updatedAt;
    j["skipped"] = r.skipped;
    if (!r.lastError.empty()) j["lastError"] = hideInLinks(r.lastError);
  }
  return SortedKeys(std::move(j));
}

}  // namespace

Json whitelistsAnswer(const settings::Settings& s) {
  Json direct = Json::array();
  for (const auto& r : s.Rules)
    if (r.Route == "direct") direct.push_back(mcpRule(r));
  Json about = Json::object();
  about["bypass"] =
      "The system proxy's exceptions: apps that follow the system proxy don't send these to Zorel at all.";
  about["direct"] =
      "Your rules sending traffic to the direct route: it goes out without a proxy, through the core.";
  about["lan"] = "Addresses on the LAN allowed to use Zorel's proxy port when allowLan is on.";
  Json out = Json::object();
  out["about"] = std::move(about);
  out["bypass"] = core::Items(s.Bypass);
  out["direct"] = std::move(direct);
  out["lan"] = core::Items(s.LanAllowedIPs);
  return out;
}

std::map<std::string, Tool::RunFn> stateRuns(const StateHost& host) {
  // Each handler captures its own copy of host, so the map does not depend on the caller's
  // StateHost staying alive.
  std::map<std::string, Tool::RunFn> runs;

  if (host.status) {
    runs["get_status"] = [host](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
      return ToolValue(statusAnswer(host.status()));
    };
  }

  if (host.routes) {
    runs["list_routes"] = [host](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
      // The names bind by position and must follow the field order of RoutesFacts. One call
      // fetches all three, so the routes and nodes belong together.
      auto [routes, nodes, imported] = host.routes();
      Json r = Json::array();
      for (const auto& x : routes) r.push_back(mcpRoute(x));
      Json n = Json::array();
      for (const auto& x : nodes) n.push_back(mcpNode(x));
      Json out = Json::object();
      out["nodes"] = std::move(n);
      out["routes"] = std::move(r);
      if (imported) out["imported"] = std::move(*imported);
      return ToolValue(out);
    };
  }

  // Needs both callbacks: without ruleSets the tool is missing from the map, though
  // get_whitelists, which needs settings alone, is still there.
  if (host.settings && host.ruleSets) {
    runs["list_rules"] = [host](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
      settings::Settings s = host.settings();
      Json rules = Json::array();
      for (const auto& r : s.Rules) rules.push_back(mcpRule(r));
      Json sets = Json::array();
      for (const auto& r : host.ruleSets()) sets.push_back(RuleSetEntry(r));
      Json out = Json::object();
      out["ruleSets"] = std::move(sets);
      out["rules"] = std::move(rules);
      return ToolValue(out);
    };
  }

  if (host.settings) {
    runs["get_whitelists"] = [host](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
      return ToolValue(whitelistsAnswer(host.settings()));
    };
  }
  return runs;
}

}  // namespace zorel::mcp
