/*
 * Builds the MCP server that agents talk to from a static table of tool texts and the run
 * functions the application passes in. mcpServer walks the table's names in order, has agentTool
 * turn each into a Tool with its hints and schema, and attaches the run. The device-route,
 * gateway, provider and route-group tools arrive complete and are appended afterwards.
 * InstructionsFor goes last, because it reads the finished tool list to decide which guidance to
 * give. Texts, names and schemas are tied together only by the tool's name string, so a rename has
 * to reach the table, SchemaOf and the instruction lists alike.
 */
#include "mcp/agent_server.h"

#include <algorithm>

#include "mcp/args.h"
#include "routes/user_rule.h"

namespace zorel::mcp {

namespace {

// The order matters: InstructionsFor picks paragraphs 0, 3, 4 and 5 by index, so inserting or
// moving one changes which text goes with which tools. Paragraphs 1 and 2 are used as they stand
// only by agentInstructions. InstructionsFor writes its own form of both from the tools present,
// so a change to their wording has to be made there too.
const char* const kParagraphs[] = {
    "Zorel is the user's client for the mihomo proxy core, on their computer or on a server; get_status's headless "
    "is true when it runs with no window (a daemon, or a container). Providers supply nodes; routes are kinds of "
    "traffic (default, ai, media, dev, direct), each proxied route using one node or picking the fastest itself "
    "(\"auto\"). The user's own rules come before the built-in ones.",
    "Read freely: get_status first, then get_settings, list_routes, list_rules, explain, list_connections, "
    "get_logs, get_whitelists, get_dev_network.",
    "Changes (set_mode, set_takeover, retake_system_proxy, select_node, lock_route, add_rule, remove_rule, "
    "whitelist_add/remove, update_settings, update_providers, flush_dns) follow the user's policy: by default Zorel "
    "asks the user in a dialog, which may take a while; they may also be always allowed or always refused. A "
    "refusal is the user's decision: don't retry it, tell the user. Prefer the narrowest change: to send a site "
    "somewhere, add_rule; to let a site skip the proxy, whitelist_add to direct.",
    "Route groups are set up here as in the window: list_route_groups reads them with their strategies and test "
    "sites; create_route_group, rename_route_group, move_route_group, delete_route_group, set_route_strategy, "
    "set_route_sites and set_routing_source (Zorel's routing or an imported config's) are changes as above. A new "
    "group takes traffic once add_rule sends some to it, in its place in the list: groups are tried from the top.",
    "This machine can be the LAN's gateway (a side router, macOS and Linux): get_gateway says where it stands and, "
    "in next, what comes next and whose step it is. Steps marked user are the user's, done where you can't reach: "
    "authorizing once in a dialog on this machine, pointing a device at the gateway, giving this machine a fixed "
    "address, turning off a router's DHCP. Say them and stop; never change a router yourself. set_gateway and "
    "set_gateway_auto follow the user's policy, and refuse with the reason what would take devices offline: tell "
    "the user the reason, and pass force only after they agreed. Don't turn on automatic (set_gateway_auto) "
    "unless the user asked for the whole LAN.",
    "When the user has several zorels (home, office, a server), each is its own MCP server, named for its machine "
    "(zorel-home, zorel-vps): a call changes only the machine of the server it is made on.",
};


// The values become the schema's enum as given, so a client sees exactly these spellings. The list
// belongs to the schema only, and the run still has to deal with any other string.
Json Enum(std::vector<std::string> values, std::string_view description) {
  Json p = Json::object();
  p["type"] = "string";
  p["enum"] = values;
  p["description"] = std::string(description);
  return p;
}

// Both bounds are inclusive. They tell the client what to send and do not clamp anything here:
// get_logs, for one, checks its limit again in its run.
Json Int(int min, int max, std::string_view description) {
  Json p = Json::object();
  p["type"] = "integer";
  p["minimum"] = min;
  p["maximum"] = max;
  p["description"] = std::string(description);
  return p;
}

// A list of strings with at least one element, so an empty list does not fit the schema.
Json Entries(std::string_view description) {
  Json p = Json::object();
  p["type"] = "array";
  p["items"] = Json{{"type", "string"}};
  p["minItems"] = 1;
  p["description"] = std::string(description);
  return p;
}

// Taken from the routes code rather than written out here, so the kinds offered by add_rule and
// remove_rule follow the ones that code knows. It is filled once at program start.
const std::vector<std::string> kRuleKinds = routes::AllKinds();

// One row of the fixed tool table. The strings are literals, so the pointers stay valid for the
// whole run of the program. readOnly and destructive become the hints of the same meaning on the
// Tool; a row with both false is a tool that is not marked as a plain read and not as destructive
// either, such as set_mode.
struct Entry {
  const char* name;
  const char* title;
  bool readOnly;
  bool destructive;
  const char* description;
};

// The order here is the order in which agents see the fixed tools. A new row is not enough for a
// working tool: it needs a branch in SchemaOf if it takes arguments, a run under the same name in
// AgentServerParts::runs, and a place in the lists of InstructionsFor if the instructions should
// mention it. The descriptions are what an agent reads to choose a tool, so they have to keep in
// step with what the run does.
const Entry kEntries[] = {
    {"get_status", "Status", true, false,
     "Zorel's state now: the one light (ok, degraded, error, off) and its issue, the core, the mode, the takeover "
     "(system proxy, TUN, port, LAN), each route's node, and today's traffic."},
    {"get_settings", "Settings", true, false,
     "All saved settings as settings.json has them (secrets hidden), the keys update_settings can change, and the "
     "choices of the keys that take one of a few values."},
    {"list_routes", "Routes and nodes", true, false,
     "The routes (kinds of traffic: default, ai, media, dev, direct) with the node each uses, and every node with "
     "its last delay and location. Every node can serve every proxied route. A route's sites are its test sites, "
     "the main one first, as the node it uses did on each: delayMs 0 is a failed test (a node's error then says "
     "why, once known: dns, its server's name did not resolve, which a provider's own DNS may fix; tcp, it resolved "
     "and the node did not answer), and refusedBySite says the site answered and turned that exit away rather than "
     "nothing answering (api.openai.com and api.anthropic.com do that for exits they don't serve), so another node "
     "may do where this one doesn't; an automatic route does not choose a node its main site refuses. When a "
     "provider's own config routes the traffic, `imported` has its groups, the routes are those groups that rules "
     "point at, and only select groups can change. Its unusedSettings are the parts of that config that act on "
     "traffic and are not used (dns, hosts, tun, listeners, ports and the like): Zorel's own settings do those."},
    {"list_rules", "Your rules", true, false,
     "The user's own rules: what each matches and its route. Also the imported rule sets. Every rule, the built-in "
     "ones too, applies in the order of the route group list (list_routes), from the top down: the first group with "
     "a rule that matches takes the connection, however specific a rule in a group below is. The developer networks "
     "come before every group, and a rule of the user's inside them before those."},
    {"explain", "Where would it go", true, false,
     "Where a connection to a host, URL or IP would go, and which rule decides. When GeoSite/GeoIP data or the "
     "default route decides, sure is false."},
    {"get_dev_network", "Developer networks", true, false,
     "What stays off the proxy and why: Tailscale's state, VPNs and split DNS found on this Mac, each scenario's "
     "switch, and what is added to the bypass list, rules and TUN."},
    {"list_connections", "Connections", true, false,
     "Recent connections, newest first: app, host, route (its id and routeName), node, rule (ruleName as the window "
     "words it) and traffic. Filter by a part of the host or app."},
    {"list_providers", "Providers", true, false,
     "The providers that supply nodes (subscriptions, links, files): their nodes, data used and expiry. "
     "Subscription URLs are masked."},
    {"get_logs", "Core logs", true, false, "The core's recent log lines, newest last."},
    {"get_whitelists", "Whitelists", true, false,
     "The three whitelists: direct (sites sent straight out, without a proxy), bypass (the system proxy's "
     "exceptions) and lan (LAN addresses allowed to use the proxy)."},
    {"test_route", "Test a route's nodes", false, false,
     "Measures the delay of a route's nodes on its main test site now, and returns them. delayMs 0 is a failed "
     "test, and error says why when it can: dns, the node's server name did not resolve; tcp, it resolved and the "
     "node did not answer. refusedBySite says the site answered and turned the node away, as api.openai.com and "
     "api.anthropic.com do for exits they don't serve. Changes nothing."},
    {"set_mode", "Set the mode", false, false,
     "Changes the proxy mode: rule (routes by rules), global (everything through the default route's node) or "
     "direct (no proxy). Open connections are closed so they reconnect the new way."},
    {"set_takeover", "Set the takeover", false, true,
     "Turns Zorel's takeover of this Mac's traffic on or off, and chooses its entries: the system proxy and TUN "
     "(all traffic; the first time macOS asks the user for an administrator's password). Give only what should "
     "change. Asking for TUN on while its status is error tries its core again."},
    {"retake_system_proxy", "Take the system proxy over again", false, true,
     "Points the system proxy back at Zorel when takeover wants it and it points elsewhere (status hijacked or "
     "error). set_takeover does nothing here, as the setting has not changed. What the system had before Zorel "
     "stays saved, to be put back when Zorel quits."},
    {"select_node", "Choose a route's node", false, false,
     "Makes a proxied route use a node, or pick the fastest by itself (node \"auto\"). Nodes are named as "
     "list_routes gives them. Under an imported config, route is any select group by name and node one of its "
     "members."},
    {"lock_route", "Lock or unlock a route's exit", false, false,
     "The exit lock of a route group: locked, its traffic only goes through a node, and is refused rather than sent "
     "direct when no node can carry it, in global and direct mode it keeps its own rules and node, and while "
     "takeover is off the system proxy stays on Zorel so that its traffic is refused. Not for the default route, "
     "direct or reject, nor under an imported config."},
    {"add_rule", "Add a rule", false, false,
     "Sends traffic to a route with a rule of the user's, which wins over the built-in ones. It replaces a rule for "
     "the same traffic. Open connections it now sends elsewhere are closed, so the change shows at once. kind: "
     "suffix (the domain and its subdomains; the default for names), domain (that name only), keyword (names "
     "containing it), ip (an address or CIDR; the default for addresses), geo (the domains of a GeoSite list in the "
     "core's data, e.g. youtube or google@cn), geoip (the addresses of a GeoIP list, e.g. CN or private), app "
     "(everything a program on this computer connects to, by its process name as list_connections shows it, e.g. "
     "Telegram.exe, or on macOS the bundle, e.g. Telegram.app; a path is taken too; never guessed, comes before "
     "every other rule; not for devices using this computer as a gateway, and not on Android or iOS). A target "
     "written geosite:youtube or geoip:cn, or as mihomo writes a rule (GEOSITE,youtube,Proxy, whose target is "
     "dropped), gives its own kind. A GeoSite or GeoIP list the data doesn't hold is refused."},
    {"remove_rule", "Remove a rule", false, true,
     "Takes out the user's rule for some traffic, as list_rules shows it (kind and value, or the target as add_rule "
     "took it)."},
    {"whitelist_add", "Add to a whitelist", false, false,
     "Adds entries to a whitelist. direct: sites (domain, *.domain, URL or IP/CIDR) that go out without a proxy, as "
     "rules to the direct route. bypass: the system proxy's exceptions (*.example.com, 192.168.0.0/16). lan: LAN "
     "addresses or CIDRs allowed to use the proxy port."},
    {"whitelist_remove", "Remove from a whitelist", false, true,
     "Takes entries out of a whitelist (direct, bypass or lan), as get_whitelists shows them."},
    {"update_settings", "Change settings", false, true,
     "Changes saved settings, by their keys as get_settings gives them (as {\"logLevel\": \"debug\", \"ipv6\": "
     "false}). A list replaces the whole list. The change is checked, then the core reloads; when the core refuses "
     "it, nothing is kept. Not here: mode (set_mode), takeover (set_takeover), rules (add_rule, remove_rule) and the "
     "agent policy (only the user sets it)."},
    {"update_providers", "Update providers", false, false,
     "Downloads subscriptions again: one provider by id, or every enabled subscription."},
    {"flush_dns", "Flush DNS", false, false, "Clears the core's DNS cache and its fake-ip mappings."},
};

// Chooses the input schema by tool name. The names have to match kEntries letter for letter, since
// a name without a branch falls through to nullopt without any error.
std::optional<Json> SchemaOf(const std::string& name, const std::vector<std::string>& routeIds) {
  // Built once so that test_route, select_node, lock_route and add_rule describe their route in
  // the same words.
  Json route = routeSchema(routeIds);
  if (name == "explain")
    return ObjectSchema({{"target", Prop("string",
                                   "A host, URL or IP (as example.com, https://example.com/page or 1.1.1.1). A port "
                                   "after it makes rules for ports count (example.com:22, or :6881 for any host); "
                                   "\"udp \" before it means UDP.")}},
                  {"target"});
  // An object schema with no properties, and ObjectSchema forbids additional ones, so the only
  // arguments that fit are an empty object.
  if (name == "get_dev_network" || name == "retake_system_proxy") return ObjectSchema(Json::object());
  // No required list is passed, so the three filters can be given in any combination or not at
  // all.
  if (name == "list_connections")
    return ObjectSchema({{"filter", Prop("string", "Only connections whose host or app contains this.")},
                   {"status", Enum({"active", "closed", "failed", "blocked"},
                                   "Only these: active, closed, failed or blocked (refused by a rule).")},
                   {"limit", Int(1, 500, "At most this many (default 50, at most 500).")}});
  // The default and the maximum are stated in words here and applied in the get_logs run in
  // agent_tools.cpp. Change the numbers in both places.
  if (name == "get_logs")
    return ObjectSchema({{"level", Enum({"debug", "info", "warning", "error"}, "Only this level and worse.")},
                   {"limit", Int(1, 1000, "At most this many (default 100, at most 1000).")}});
  if (name == "test_route") return ObjectSchema({{"route", route}}, {"route"});
  if (name == "set_mode") return ObjectSchema({{"mode", Enum({"rule", "global", "direct"}, "The mode.")}}, {"mode"});
  // All three switches are optional, so that a call can carry only the one it wants to change.
  if (name == "set_takeover")
    return ObjectSchema({{"enabled", Prop("boolean", "Take over traffic at all (false pauses it, keeping the entries).")},
                   {"systemProxy", Prop("boolean", "Use the system proxy.")},
                   {"tun", Prop("boolean", "Use TUN.")}});
  if (name == "select_node")
    return ObjectSchema({{"route", route}, {"node", Prop("string", "A node's name or label, or \"auto\".")}},
                  {"route", "node"});
  if (name == "lock_route") return ObjectSchema({{"route", route}, {"locked", Prop("boolean")}}, {"route", "locked"});
  // Only target and route are required. kind may be left out because it can be guessed from the
  // target, and resolve has a meaning only for the ip and geoip kinds.
  if (name == "add_rule")
    return ObjectSchema(
        {{"target", Prop("string",
                         "A domain, *.domain, URL, keyword, IP/CIDR, GeoSite or GeoIP list, or a rule as mihomo "
                         "writes it; with kind app, a program's name or path.")},
         {"route", route},
         {"kind", Enum(kRuleKinds,
                       "The kind of rule; when left out, guessed between the domain and IP kinds, or a GeoSite list "
                       "for a word that names one.")},
         {"resolve",
          Prop("boolean",
               "For ip and geoip only: look a domain up to match a connection that comes with a name and no address "
               "(fake-ip, the proxy ports), at the cost of a DNS lookup for every name the rules before it miss. "
               "Without it such a connection goes on to the next rule (no-resolve). A mihomo rule given without "
               "no-resolve resolves too.")}},
        {"target", "route"});
  // kind is optional here as in add_rule, so the target that created a rule can be given again to
  // take it out.
  if (name == "remove_rule")
    return ObjectSchema({{"target", Prop("string", "The rule's value, or what was given to add_rule.")},
                   {"kind", Enum(kRuleKinds, "The rule's kind; guessed when left out.")}},
                  {"target"});
  // Both directions take the same arguments, and only the description of entries differs. For
  // whitelist_add it reads "What to add."
  if (name == "whitelist_add" || name == "whitelist_remove")
    return ObjectSchema({{"list", Enum({"direct", "bypass", "lan"}, "Which whitelist.")},
                   {"entries", Entries(name == "whitelist_add" ? "What to add." : "What to remove.")}},
                  {"list", "entries"});
  // The keys of changes are left open on purpose of the schema: it lists no properties and does
  // not forbid others, so the settings can grow without a change here. minProperties 1 rules out
  // an empty object. An agent learns the valid keys from get_settings.
  if (name == "update_settings") {
    Json changes = Json::object();
    changes["type"] = "object";
    changes["minProperties"] = 1;
    changes["description"] = "Keys and their new values.";
    return ObjectSchema({{"changes", changes}}, {"changes"});
  }
  if (name == "update_providers")
    return ObjectSchema({{"id", Prop("string", "A provider's id from list_providers; all when left out.")}});
  // Reached by the tools that take no arguments and have no branch above: get_status,
  // get_settings, list_routes, list_rules, list_providers, get_whitelists and flush_dns.
  return std::nullopt;
}

}  // namespace

// The ids go into the description as text, not into an enum. An enum would shut out a group
// created after the server was built, and also a route given by its name, which the description
// allows.
Json routeSchema(const std::vector<std::string>& routeIds) {
  std::string ids;
  // The separator goes before every id but the first: default and ai give "default, ai".
  for (size_t i = 0; i < routeIds.size(); i++) ids += (i ? ", " : "") + routeIds[i];
  return Prop("string", "A route's id (" + ids + " when Zorel started; list_routes has them now), or its name.");
}

// The list is built on the first call and kept in a function-local static, so the returned
// reference stays valid and later calls cost nothing. C++ makes that first initialization
// thread-safe.
const std::vector<std::string>& agentToolNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& e : kEntries) v.push_back(e.name);
    return v;
  }();
  return names;
}

// Finds the row by a linear search and copies its texts into a new Tool. Run stays unset, so the
// result describes the tool but cannot be called until mcpServer gives it one.
std::optional<Tool> agentTool(const std::string& name, const std::vector<std::string>& routeIds) {
  for (const auto& e : kEntries) {
    if (name != e.name) continue;
    Tool t;
    t.Name = e.name;
    t.Title = e.title;
    t.Description = e.description;
    t.ReadOnly = e.readOnly;
    t.Destructive = e.destructive;
    // routeIds matter only to the tools with a route property. For a tool without arguments this
    // stores nullopt.
    t.Input = SchemaOf(name, routeIds);
    return t;
  }
  return std::nullopt;
}

// Joins every paragraph without looking at which tools exist. A built server gets its text from
// InstructionsFor instead, so the two differ as soon as a tool is left out.
std::string agentInstructions() {
  std::string out;
  // A blank line separates the paragraphs and none comes before the first. The cast to std::string
  // is needed because two C strings can't be added.
  for (size_t i = 0; i < std::size(kParagraphs); i++) out += (i ? "\n\n" : "") + std::string(kParagraphs[i]);
  return out;
}

namespace {

// The instructions for the tools this server has: a list names only registered tools, and a
// paragraph about tools that are not there is left out.
std::string InstructionsFor(const std::vector<Tool>& tools) {
  // Compares whole names, so "set_gateway" is not found just because "set_gateway_auto" is there.
  auto has = [&](std::string_view name) {
    return std::any_of(tools.begin(), tools.end(), [&](const Tool& t) { return t.Name == name; });
  };
  // Keeps the order of the names passed in, not that of the tool table, and drops the absent ones
  // together with their commas. With only list_routes and get_logs present, the reading list gives
  // "list_routes, get_logs". It is empty when none is there.
  auto listOf = [&](std::initializer_list<std::string_view> names) {
    std::string out;
    for (auto n : names) {
      if (!has(n)) continue;
      if (!out.empty()) out += ", ";
      out += n;
    }
    return out;
  };
  // Used for paragraphs that can't be shortened: they name several tools in running text, so one
  // missing tool would make the whole text wrong.
  auto all = [&](std::initializer_list<std::string_view> names) {
    return std::all_of(names.begin(), names.end(), [&](std::string_view n) { return has(n); });
  };
  std::vector<std::string> paras;
  paras.emplace_back(kParagraphs[0]);
  // The advice is to start from get_status, so the paragraph depends on that tool even when other
  // reading tools are there.
  if (has("get_status")) {
    std::string reads = listOf({"get_settings", "list_routes", "list_rules", "explain", "list_connections", "get_logs",
                                "get_whitelists", "get_dev_network"});
    // With get_status alone the text is "Read freely: get_status first."; with list_routes and
    // explain as well it is "Read freely: get_status first, then list_routes, explain."
    paras.push_back("Read freely: get_status first" + (reads.empty() ? std::string() : ", then " + reads) + ".");
  }
  // whitelist_add and whitelist_remove have to stay next to each other in this list, because the
  // shortening below searches for the two joined by a comma and a space.
  std::string changes = listOf({"set_mode", "set_takeover", "retake_system_proxy", "select_node", "lock_route", "add_rule",
                                "remove_rule", "whitelist_add", "whitelist_remove", "update_settings", "update_providers",
                                "flush_dns"});
  // Shortens the pair to "whitelist_add/remove". When only one of the two tools is registered the
  // search finds nothing, and that tool keeps its full name.
  if (size_t w = changes.find("whitelist_add, whitelist_remove"); w != std::string::npos)
    changes.replace(w, std::string_view("whitelist_add, whitelist_remove").size(), "whitelist_add/remove");
  // With none of the listed changing tools there is no policy to explain, and "Changes ()" would
  // be left in the text.
  if (!changes.empty()) {
    std::string p = "Changes (" + changes +
                    ") follow the user's policy: by default Zorel asks the user in a dialog, which may take a while; "
                    "they may also be always allowed or always refused. A refusal is the user's decision: don't retry "
                    "it, tell the user.";
    // This advice weighs the two tools against each other, so it needs both.
    if (all({"add_rule", "whitelist_add"}))
      p += " Prefer the narrowest change: to send a site somewhere, add_rule; to let a site skip the proxy, "
           "whitelist_add to direct.";
    paras.push_back(std::move(p));
  }
  // add_rule is not a route-group tool, but the paragraph says a new group gets traffic only once
  // add_rule sends some to it. Without add_rule the advice would lead nowhere.
  if (all({"list_route_groups", "create_route_group", "rename_route_group", "move_route_group", "delete_route_group",
           "set_route_strategy", "set_route_sites", "set_routing_source", "add_rule"}))
    paras.emplace_back(kParagraphs[3]);
  // These are the gateway tools the paragraph names. The other gateway tools do not decide whether
  // it is shown.
  if (all({"get_gateway", "set_gateway", "set_gateway_auto"})) paras.emplace_back(kParagraphs[4]);
  // Like the first paragraph, this one names no tool, so it goes in whatever is registered.
  paras.emplace_back(kParagraphs[5]);
  std::string out;
  for (size_t i = 0; i < paras.size(); i++) out += (i ? "\n\n" : "") + paras[i];
  return out;
}

}  // namespace

// Copies what it needs out of parts, so the tools in the server do not refer back to the caller's
// lists. routeIds are therefore the ids of this moment, as the route description says.
Server mcpServer(const AgentServerParts& parts) {
  Server s;
  s.Name = "zorel";
  s.Title = "Zorel";
  s.Version = parts.version;
  // The table's names drive the loop, not the map, so the order does not depend on how runs is
  // sorted. A run stored under a name the table doesn't have is passed over.
  for (const auto& name : agentToolNames()) {
    auto run = parts.runs.find(name);
    // An entry with an empty function counts as no run. Both tests are needed: the first keeps the
    // end iterator from being dereferenced.
    if (run == parts.runs.end() || !run->second) continue;
    // Dereferencing without a check holds because the name comes from agentToolNames, which reads
    // the same table that agentTool searches. A name from another source would need a test for
    // nullopt.
    Tool t = *agentTool(name, parts.routeIds);
    t.Run = run->second;
    s.Tools.push_back(std::move(t));
  }
  // Two conditions again: the tool may be missing altogether, or be there without a run. It
  // follows the fixed tools directly, before the gateway group.
  if (parts.deviceRouteTool && parts.deviceRouteTool->Run) s.Tools.push_back(*parts.deviceRouteTool);
  // The remaining groups keep the order of their own vectors. Names are not compared with those
  // already added, so the caller has to keep them distinct.
  for (const auto& t : parts.gatewayTools)
    if (t.Run) s.Tools.push_back(t);
  for (const auto& t : parts.providerTools)
    if (t.Run) s.Tools.push_back(t);
  for (const auto& t : parts.routeGroupTools)
    if (t.Run) s.Tools.push_back(t);
  // Must stay after the last push_back, because a tool added later would be callable but absent
  // from the instructions.
  s.Instructions = InstructionsFor(s.Tools);
  return s;
}

}  // namespace zorel::mcp
