/*
 * Builds the run functions behind the agents' tools that explain a target, list connections, test
 * a route, switch the takeover, choose or lock nodes, and edit rules and whitelists. opsRuns
 * registers a tool only when the host supplies the callbacks it relies on. A run function decodes
 * its arguments, looks names up with findRoute, findNode or ruleFor in what the host reports at
 * that moment, and then acts. Changes go through the gate: actions on the host use change with the
 * text describing them, and edits of saved settings use changeSettings with an edit function. Rule
 * edits call reroute only after the gate has reported success.
 */
#include "mcp/ops_tools.h"

#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "mcp/args.h"
#include "mcp/cli_server.h"
#include "mcp/state_tools.h"
#include "routes/user_rule.h"

namespace zorel::mcp {

using i18n::T;

namespace {

std::string Bool(bool b) { return b ? "true" : "false"; }

// One line of the change text, old value first: key "tun" going from off to on gives "tun: false →
// true".
std::string Line(std::string_view key, bool from, bool to) {
  return std::string(key) + ": " + Bool(from) + " → " + Bool(to);
}

// The unmarked part of a node name.
std::string Unmarked(const std::string& name) {
  // Cuts at the first mark, so the mark and whatever follows it go; a name without one comes back
  // whole.
  auto mark = name.find(config::kNodeMark);
  return mark == std::string::npos ? name : name.substr(0, mark);
}

}  // namespace

// Takes the first route in list order that matches by id, name, title or the user's own title.
// Only the name is compared with regard to case. An empty ownTitle is skipped, otherwise empty
// text would match each route that has none.
zorel::Result<RouteRef> findRoute(const std::vector<RouteRef>& routes, const std::string& text) {
  std::string t(TrimSpace(text));
  for (const auto& r : routes)
    if (EqualFold(r.id, t) || r.name == t || EqualFold(r.title, t) ||
        (!r.ownTitle.empty() && EqualFold(r.ownTitle, t)))
      return r;
  // A miss lists the ids, so the caller can correct itself without another call.
  std::vector<std::string> ids;
  for (const auto& r : routes) ids.push_back(r.id);
  return Fail(Sprintf("%s: %q (%s)", T("没有这条路由", "No such route"), t, Join(ids, ", ")));
}

// Resolves text to a node's full name. An exact name wins outright, even when other nodes carry
// the same text as a label.
zorel::Result<std::string> findNode(const std::vector<NodeRef>& nodes, const std::string& text) {
  for (const auto& n : nodes)
    if (n.name == text) return n.name;
  // Looser matches are collected rather than taken at once: with two nodes labelled "Tokyo",
  // "tokyo" finds both and the call fails instead of picking one by list order.
  std::vector<std::string> found;
  for (const auto& n : nodes)
    if (EqualFold(n.label, text) || EqualFold(Unmarked(n.name), text)) found.push_back(n.name);
  if (found.size() == 1) return found.front();
  if (found.size() > 1) return Fail(Sprintf(T("有多个节点叫 %s，请用节点的 name", "Several nodes are called %s; use the node's name"), text));
  return Fail(Sprintf(T("没有这个节点: %s", "No such node: %s"), text));
}

// Finds a stored rule in two passes and returns the stored one, with its own route and flags, not
// the one parsed from the text.
zorel::Result<routes::UserRule> ruleFor(const std::vector<routes::UserRule>& rules, const std::string& kind,
                                        const std::string& target) {
  std::string t(TrimSpace(target));
  // The stored value is compared as text first, so a rule is found by the value it is shown with,
  // without parsing. An empty kind accepts any kind, and the first such rule wins.
  for (const auto& r : rules)
    if (EqualFold(r.Value, t) && (kind.empty() || r.Kind == kind)) return r;
  // Otherwise the target is parsed the way add_rule does it, so a spelling that ParseRule turns
  // into the stored form still matches. The route is left empty because only the rule's identity
  // is wanted here.
  auto parsed = routes::ParseRule(kind, target, "");
  if (!parsed) return Fail(parsed.error());
  for (const auto& r : rules)
    if (r.Same(*parsed)) return r;
  return Fail(Sprintf("no rule for %s (%s)", parsed->Value, parsed->Kind));
}

// Newest connections first, narrowed by status and filter together, then cut at the limit. conns
// is taken by value since the rows are sorted and their records moved out.
Json connectionsAnswer(std::vector<ConnFacts> conns, const std::string& filter, const std::string& status,
                       int64_t limit) {
  // A limit out of range becomes the default, not the nearest bound: 0, which is what a call
  // without a limit passes, gives 50, and so does 501.
  if (limit < 1 || limit > 500) limit = 50;
  auto newer = [](const ConnFacts& a, const ConnFacts& b) { return a.start > b.start; };
  // Input that is already newest first skips the sort; the stable sort keeps connections with
  // equal start times in the order given.
  if (!std::is_sorted(conns.begin(), conns.end(), newer)) std::stable_sort(conns.begin(), conns.end(), newer);
  // Unicode lower case, as the window's connection search.
  std::string f = LowerCase(filter);
  Json list = Json::array();
  for (auto& c : conns) {
    // Checked before the filters, so the loop ends as soon as the list is full and later rows cost
    // nothing.
    if (static_cast<int64_t>(list.size()) >= limit) break;
    if (!status.empty() && c.status != status) continue;
    if (!f.empty() && LowerCase(c.host).find(f) == std::string::npos && LowerCase(c.app).find(f) == std::string::npos &&
        c.ip.find(filter) == std::string::npos)
      continue;
    // Runs only for rows that made it into the answer, and before the record is moved and the
    // names are read, so what it sets on c is still picked up.
    if (c.fill) c.fill(c);
    Json j = std::move(c.record);
    if (!c.routeName.empty()) j["routeName"] = c.routeName;
    if (!c.ruleName.empty()) j["ruleName"] = c.ruleName;
    list.push_back(std::move(j));
  }
  Json out = Json::object();
  out["connections"] = std::move(list);
  // Counts the connections passed in, before filter and limit: 200 connections with 3 matches give
  // a total of 200 beside a list of 3.
  out["total"] = conns.size();
  return out;
}

// The run functions hold a copy of host but only a reference to gate, so the gate must outlive the
// returned map.
std::map<std::string, Tool::RunFn> opsRuns(Gate& gate, const OpsHost& host) {
  std::map<std::string, Tool::RunFn> runs;
  // Checked once for the tools that edit settings. They dereference host.access and call the other
  // three without testing them again.
  const bool haveSettings = host.settings && host.access && host.rulesEditable && host.reroute;

  if (host.explain) {
    runs["explain"] = [host](const Context&, Session&, const Json& args) -> zorel::Result<ToolValue> {
      std::string target;
      if (auto st = Args(args).Field("target", &target).Decode(); !st) return Fail(st.error());
      auto out = host.explain(target);
      if (!out) return Fail(out.error());
      return ToolValue(*out);
    };
  }

  if (host.connections) {
    runs["list_connections"] = [host](const Context&, Session&, const Json& args) -> zorel::Result<ToolValue> {
      std::string filter, status;
      int64_t limit = 0;
      if (auto st = Args(args).Field("filter", &filter).Field("status", &status).Field("limit", &limit).Decode(); !st)
        return Fail(st.error());
      return ToolValue(connectionsAnswer(host.connections(), filter, status, limit));
    };
  }

  if (host.routes && host.testRoute) {
    runs["test_route"] = [host](const Context& ctx, Session&, const Json& args) -> zorel::Result<ToolValue> {
      std::string route;
      if (auto st = Args(args).Field("route", &route).Decode(); !st) return Fail(st.error());
      auto r = findRoute(host.routes(), route);
      if (!r) return Fail(r.error());
      if (r->direct) return Fail(std::string("this route uses no node"));
      // An error from the test doesn't fail the call: it goes in beside the nodes, so results that
      // did come in are still returned.
      auto [nodes, err] = host.testRoute(ctx, r->id);
      Json out = Json::object();
      if (err) out["error"] = err->message();
      out["nodes"] = std::move(nodes);
      return ToolValue(out);
    };
  }

  if (host.settings && host.tunFailed && host.setSystemProxy && host.setTun && host.setTakeover && host.takeoverView) {
    // Compares the request with the current state first, giving one line for each difference, and
    // goes to the gate only when there is at least one. An argument left out stays empty and
    // leaves its entry alone.
    runs["set_takeover"] = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::optional<bool> enabled, systemProxy, tun;
      if (auto st = Args(args).Field("enabled", &enabled).Field("systemProxy", &systemProxy).Field("tun", &tun).Decode(); !st)
        return Fail(st.error());
      settings::Settings s = host.settings();
      // While paused, an entry asked to go on counts as off now.
      bool spNow = s.SystemProxy && !(s.Paused && systemProxy.value_or(false));
      bool tunNow = s.Tun && !(s.Paused && tun.value_or(false));
      bool on = !s.Paused && (s.SystemProxy || s.Tun);
      bool spDiff = systemProxy && *systemProxy != spNow;
      bool tunDiff = tun && *tun != tunNow;
      // Asking for TUN on while its saved switch is on and its entry failed tries the core again,
      // also when the call turns TUN on from a pause: the line says so beside the change.
      bool retry = tun && *tun && s.Tun && host.tunFailed();
      std::vector<std::string> lines;
      if (spDiff) lines.push_back(Line("systemProxy", spNow, *systemProxy));
      if (tunDiff) lines.push_back(Line("tun", tunNow, *tun));
      if (retry) lines.push_back("tun: retry");
      if (enabled && *enabled != on) lines.push_back(Line("enabled", on, *enabled));
      if (lines.empty()) return ToolValue(std::string("Nothing to change."));
      // The callback captures locals by reference, so it has to be finished when change returns.
      auto st = gate.change(
          ctx, &sess, "更改接管", "Change the takeover",
          [&]() -> Status {
            // System proxy, then TUN, then the overall switch. The first error ends the callback,
            // and a step made before it is not undone here.
            if (spDiff)
              if (auto e = host.setSystemProxy(*systemProxy); !e) return e;
            if (tunDiff || retry)
              if (auto e = host.setTun(*tun); !e) return e;
            // Settings are read again because the steps above may already have brought the
            // takeover to the wanted state. From all off, systemProxy=true with enabled=true needs
            // no setTakeover once the first step has left the proxy on and unpaused.
            if (enabled) {
              settings::Settings now = host.settings();
              bool nowOn = !now.Paused && (now.SystemProxy || now.Tun);
              if (nowOn != *enabled) return host.setTakeover(*enabled);
            }
            return Ok();
          },
          Join(lines, "\n"));
      if (!st) return Fail(st.error());
      Json out = Json::object();
      out["changed"] = lines;
      out["takeover"] = host.takeoverView();
      return ToolValue(out);
    };
  }

  if (host.settings && host.retake && host.proxyIsOurs && host.takeoverView) {
    // No arguments: any key given fails the call, as for every tool.
    // Takes no arguments and ignores whatever it is given.
    runs["retake_system_proxy"] = [&gate, host](const Context& ctx, Session& sess, const Json&) -> zorel::Result<ToolValue> {
      settings::Settings s = host.settings();
      // Taking over again makes sense only while the saved settings want the system proxy and are
      // not paused; turning it on is left to set_takeover.
      if (s.Paused || !s.SystemProxy)
        return Fail(std::string("Zorel is not set to use the system proxy: turn it on with set_takeover"));
      // A failed look at the current proxy ends the call, so nothing is overwritten on a guess.
      auto ours = host.proxyIsOurs(s.MixedPort);
      if (!ours) return Fail(ours.error());
      if (*ours) return ToolValue(std::string("Nothing to change: the system proxy points at Zorel."));
      auto st = gate.change(ctx, &sess, "重新接管系统代理", "Take the system proxy over again", [&] { return host.retake(); },
                            Sprintf("system proxy → 127.0.0.1:%d", s.MixedPort));
      if (!st) return Fail(st.error());
      Json out = Json::object();
      out["takeover"] = host.takeoverView();
      return ToolValue(out);
    };
  }

  if (host.routes && host.nodes && host.imported && host.selectNode && host.selectMember) {
    runs["select_node"] = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string route, node;
      if (auto st = Args(args).Field("route", &route).Field("node", &node).Decode(); !st) return Fail(st.error());
      // With an imported config the choice is a group and one of its members. A route that
      // findRoute doesn't know is no error here: the text itself is used as the group name, so
      // groups outside the route list can be reached.
      if (host.imported()) {
        auto r = findRoute(host.routes(), route);
        std::string group = r ? r->name : route;
        std::string member = host.memberName ? host.memberName(node) : node;
        auto st = gate.change(ctx, &sess, "切换路由组的成员", "Choose a route group's member",
                              [&] { return host.selectMember(group, member); }, group + " → " + member);
        if (!st) return Fail(st.error());
        return ToolValue(Sprintf("%s now uses %s.", group, member));
      }
      auto r = findRoute(host.routes(), route);
      if (!r) return Fail(r.error());
      if (r->direct) return Fail(std::string("this route uses no node"));
      std::string autoWord(T("自动", "Auto"));
      // An empty name is what selectNode gets for automatic choice; it stays empty when node is
      // left out or is "auto" in any case.
      std::string name, shown = autoWord;
      if (!node.empty() && !EqualFoldAscii(node, "auto")) {
        auto nodes = host.nodes();
        auto found = findNode(nodes, node);
        if (!found) return Fail(found.error());
        name = *found;
        shown = Unmarked(name);
        // The text shown prefers the node's label and falls back to the name without its mark; the
        // full name is what goes to selectNode.
        for (const auto& n : nodes)
          if (n.name == name && !n.label.empty()) shown = n.label;
      }
      // A route that picks by itself, or has no node set, is shown as automatic, so the line may
      // read "Auto → Tokyo" after the route's title.
      std::string current = (!r->autoPick && !r->node.empty()) ? r->node : autoWord;
      auto st = gate.change(ctx, &sess, "为路由选择节点", "Choose a route's node",
                            [&] { return host.selectNode(r->id, name); },
                            Sprintf("%s: %s → %s", r->title, current, shown));
      if (!st) return Fail(st.error());
      return ToolValue(Sprintf("%s now uses %s.", r->id, shown));
    };
  }

  if (host.routes && host.imported && host.setLocked) {
    runs["lock_route"] = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string route;
      bool locked = false;
      if (auto st = Args(args).Field("route", &route).Field("locked", &locked).Decode(); !st) return Fail(st.error());
      if (host.imported())
        return Fail(std::string(T("导入的配置里没有 Zorel 的路由组，不能锁定出口",
                                  "An imported config has none of Zorel's route groups, so no exit can be locked")));
      auto r = findRoute(host.routes(), route);
      if (!r) return Fail(r.error());
      // These three are refused by id after the lookup, so naming one by its title is refused as
      // well.
      if (r->id == "default" || r->id == "direct" || r->id == "reject")
        return Fail(Sprintf(T("路由组 %s 不能锁定出口", "Route group %s can't have its exit locked"), r->id));
      auto st = locked ? gate.change(ctx, &sess, "锁定出口", "Lock the exit", [&] { return host.setLocked(r->id, true); }, r->title)
                       : gate.change(ctx, &sess, "解除出口锁定", "Unlock the exit",
                                     [&] { return host.setLocked(r->id, false); }, r->title);
      if (!st) return Fail(st.error());
      return ToolValue(Sprintf("%s %s.", r->id, locked ? T("锁定", "locked") : T("解锁", "unlocked")));
    };
  }

  if (haveSettings && host.routes) {
    runs["add_rule"] = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string target, route, kind;
      std::optional<bool> resolve;
      if (auto st = Args(args).Field("target", &target).Field("route", &route).Field("kind", &kind).Field("resolve", &resolve).Decode();
          !st)
        return Fail(st.error());
      // Asked before the route and rule are parsed, so when rules can't be edited the caller gets
      // that reason rather than a complaint about an argument.
      if (auto st = host.rulesEditable(); !st) return Fail(st.error());
      auto r = findRoute(host.routes(), route);
      if (!r) return Fail(r.error());
      auto rule = routes::ParseRule(kind, target, r->id);
      if (!rule) return Fail(rule.error());
      // Only an explicit true is tested against the kind; false or a missing value passes for all
      // kinds.
      if (resolve.value_or(false) && !routes::Resolvable(rule->Kind))
        return Fail(Sprintf("resolve is for ip and geoip rules, not %s", rule->Kind));
      if (rule->Kind == "app" && !routes::kAppRules)
        return Fail(std::string(T("这个系统上内核认不出连接来自哪个应用，按应用的规则不会生效",
                                  "On this system the core can't tell which app opened a connection, so a rule for an "
                                  "app would never match")));
      // The argument can only add the flag: a rule that came out of ParseRule with Resolve set
      // keeps it, even with resolve=false.
      rule->Resolve = rule->Resolve || resolve.value_or(false);
      routes::UserRule made = *rule;
      auto lines = gate.changeSettings<settings::Settings>(
          ctx, &sess, "添加规则", "Add a rule",
          [made](settings::Settings& s) -> Status {
            // Works on the settings handed in, not on a copy read earlier, so other fields keep
            // the values they have at that point.
            s.Rules = routes::Upsert(s.Rules, made);
            return Ok();
          },
          *host.access);
      if (!lines) return Fail(lines.error());
      // No changed lines means the settings already held this rule, so reroute is skipped and no
      // connection is closed for nothing.
      if (lines->empty()) return ToolValue(std::string("That rule is there already."));
      Json out = Json::object();
      out["closedConnections"] = host.reroute(made.Route, made);
      out["rule"] = mcpRule(made);
      return ToolValue(out);
    };
  }

  if (haveSettings) {
    runs["remove_rule"] = [&gate, host](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
      std::string target, kind;
      if (auto st = Args(args).Field("target", &target).Field("kind", &kind).Decode(); !st) return Fail(st.error());
      if (auto st = host.rulesEditable(); !st) return Fail(st.error());
      // Looks up the stored rule, so the answer and reroute get the rule as it was saved,
      // including the route it had.
      auto rule = ruleFor(host.settings().Rules, kind, target);
      if (!rule) return Fail(rule.error());
      routes::UserRule gone = *rule;
      auto lines = gate.changeSettings<settings::Settings>(
          ctx, &sess, "删除规则", "Remove a rule",
          [gone](settings::Settings& s) -> Status {
            s.Rules = routes::Remove(s.Rules, gone);
            return Ok();
          },
          *host.access);
      if (!lines) return Fail(lines.error());
      Json out = Json::object();
      // The route is empty because the rule is gone; add_rule passes the route the rule now leads
      // to.
      out["closedConnections"] = host.reroute("", gone);
      out["removed"] = mcpRule(gone);
      return ToolValue(out);
    };

    // Makes both whitelist tools from one body; add is captured by value and decides the
    // direction. "bypass" and "lan" are lists kept in a settings field, while "direct" is the user
    // rules that go to the direct route.
    auto whitelist = [&gate, host](bool add) {
      return [&gate, host, add](const Context& ctx, Session& sess, const Json& args) -> zorel::Result<ToolValue> {
        std::string list;
        std::vector<std::string> entries;
        if (auto st = Args(args).Field("list", &list).Field("entries", &entries).Decode(); !st) return Fail(st.error());
        if (entries.empty()) return Fail(std::string("no entries given"));
        std::function<Status(settings::Settings&)> edit;
        std::vector<routes::UserRule> rules;
        if (list == "bypass" || list == "lan") {
          std::vector<std::string> items;
          for (const auto& e : entries)
            if (auto t = std::string(TrimSpace(e)); !t.empty()) items.push_back(t);
          settings::Settings now = host.settings();
          const auto& have = core::Items(list == "bypass" ? now.Bypass : now.LanAllowedIPs);
          // A removal is all or nothing: one entry that isn't in the list fails the call before
          // the gate is asked. Entries are compared exactly, case included.
          if (!add)
            for (const auto& e : items)
              if (std::find(have.begin(), have.end(), e) == have.end()) return Fail(Sprintf("%s is not in %s", e, list));
          // The field is split and rebuilt from the settings given to the edit, not from the copy
          // used for the check above. With "a" in the list, adding "a", "b", "b" leaves "a", "b".
          edit = [items, add, bypass = list == "bypass"](settings::Settings& s) -> Status {
            auto& field = bypass ? s.Bypass : s.LanAllowedIPs;
            std::vector<std::string> v = core::Items(field);
            for (const auto& e : items) {
              if (add) {
                if (std::find(v.begin(), v.end(), e) == v.end()) v.push_back(e);
              } else {
                v.erase(std::remove(v.begin(), v.end(), e), v.end());
              }
            }
            field = std::move(v);
            return Ok();
          };
        } else if (list == "direct") {
          if (auto st = host.rulesEditable(); !st) return Fail(st.error());
          std::vector<routes::UserRule> stored = host.settings().Rules;
          // All entries are resolved before the edit is built, so one that doesn't parse, or on
          // removal has no stored rule, fails the call with nothing changed.
          for (const auto& e : entries) {
            if (add) {
              auto r = routes::ParseRule("", e, "direct");
              if (!r) return Fail(r.error());
              rules.push_back(*r);
            } else {
              auto r = ruleFor(stored, "", e);
              if (!r) return Fail(r.error());
              // A rule found by its value may lead elsewhere. It is not part of this whitelist, so
              // the caller is sent to remove_rule instead of losing it here.
              if (r->Route != "direct")
                return Fail(Sprintf("%s goes to %s, not direct; remove_rule takes it out", r->Value, r->Route));
              rules.push_back(*r);
            }
          }
          // rules is copied into the edit and also kept outside, since reroute goes through the
          // same rules after the change.
          edit = [rules, add](settings::Settings& s) -> Status {
            for (const auto& r : rules) s.Rules = add ? routes::Upsert(s.Rules, r) : routes::Remove(s.Rules, r);
            return Ok();
          };
        } else {
          return Fail(Sprintf("unknown whitelist %q (%s)", list, "direct, bypass, lan"));
        }
        auto lines = add ? gate.changeSettings<settings::Settings>(ctx, &sess, "加入白名单", "Add to a whitelist", edit, *host.access)
                         : gate.changeSettings<settings::Settings>(ctx, &sess, "移出白名单", "Remove from a whitelist", edit,
                                                                   *host.access);
        if (!lines) return Fail(lines.error());
        // Settings are read again after the gate, so the lists in the answer are those in force
        // once the call is done.
        Json out = whitelistsAnswer(host.settings());
        if (lines->empty()) {
          out["note"] = "Nothing to change.";
        } else {
          out["changed"] = *lines;
          // Only "direct" changes rules, so only it reroutes. The counts are summed over the
          // rules: two rules closing 3 and 1 connections give 4.
          if (list == "direct") {
            int closed = 0;
            for (const auto& r : rules) closed += host.reroute(add ? "direct" : "", r);
            out["closedConnections"] = closed;
          }
        }
        return ToolValue(SortedKeys(std::move(out)));
      };
    };
    runs["whitelist_add"] = whitelist(true);
    runs["whitelist_remove"] = whitelist(false);
  }
  return runs;
}

}  // namespace zorel::mcp
