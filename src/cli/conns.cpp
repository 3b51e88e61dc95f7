// conns and logs: recent connections and the core's log lines, once or as they come.
#include <map>

#include "base/format.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {

conn conn::From(const Json& j) {
  conn c;
  c.ID = GetString(j, "id");
  c.App = GetString(j, "app");
  c.Host = GetString(j, "host");
  c.IP = GetString(j, "ip");
  c.Port = GetInt(j, "port");
  c.Route = GetString(j, "route");
  c.Node = GetString(j, "node");
  c.Down = GetInt(j, "down");
  c.Up = GetInt(j, "up");
  if (auto t = ParseRFC3339(GetString(j, "start"))) c.Start = *t;
  c.Status = GetString(j, "status");
  c.Error = GetString(j, "error");
  c.RouteName = GetString(j, "routeName");
  c.RuleName = GetString(j, "ruleName");
  c.Rule = GetString(j, "rule");
  c.Payload = GetString(j, "payload");
  return c;
}

std::string conn::routeText() const {
  if (!RouteName.empty()) return RouteName;
  if (!Route.empty()) return Route;
  return "—";
}

std::string conn::ruleText() const {
  if (!RuleName.empty()) return RuleName;
  if (!Payload.empty()) return Rule + "(" + Payload + ")";
  if (!Rule.empty()) return Rule;
  return "—";
}

std::vector<std::string> connHeads() {
  std::vector<std::string> h;
  for (auto [zh, en] : {std::pair{"时间", "Time"}, {"应用", "App"}, {"目标", "Host"}, {"规则", "Rule"}, {"路由", "Route"},
                        {"节点", "Node"}, {"下载", "Down"}, {"上传", "Up"}, {"状态", "State"}})
    h.emplace_back(i18n::T(zh, en));
  return h;
}

std::vector<cell> connCells(const conn& c) {
  std::string host = c.Host.empty() ? c.IP : c.Host;
  if (c.Port != 0) host += ":" + std::to_string(c.Port);
  std::string color = c.Status == "active" ? "32" : c.Status == "failed" ? "31" : c.Status == "blocked" ? "33" : "90";
  return {{clock(c.Start), "90"}, {c.App, ""},  {host, ""}, {c.ruleText(), "90"}, {c.routeText(), ""},
          {c.Node.empty() ? "—" : c.Node, ""}, {"↓" + fmtBytes(c.Down), ""}, {"↑" + fmtBytes(c.Up), ""}, {c.Status, color}};
}

namespace {

Status watchConns(Ctx& c, Json args) {
  args["limit"] = 500;
  std::map<std::string, std::string> seen;
  bool first = true;
  for (;;) {
    auto r = c.get("list_connections", args);
    if (!r) return std::unexpected(r.error());
    const Json* list = FindFold(*r, "connections");
    if (list && list->is_array()) {
      for (auto it = list->rbegin(); it != list->rend(); ++it) {
        if (!it->is_object()) continue;
        conn cn = conn::From(*it);
        auto prev = seen.find(cn.ID);
        bool changed = prev == seen.end() || prev->second != cn.Status;
        seen[cn.ID] = cn.Status;
        if (!changed || (first && cn.Status != "active")) continue;
        if (c.json) {
          c.println(jsonForTerminal(DumpJson(*it, -1)));
          continue;
        }
        std::string line;
        auto cells = connCells(cn);
        for (size_t i = 0; i < cells.size(); i++) line += (i ? "  " : "") + c.paint(clean(cells[i].text), cells[i].color);
        c.println(line);
      }
    }
    if (c.env.Context.WaitFor(c.env.Poll)) return {};
    first = false;
  }
}

}  // namespace

Status runConns(Ctx& c) {
  Json args = Json::object();
  args["limit"] = c.intFlag("limit", 30);
  if (!c.flag("filter").empty()) args["filter"] = c.flag("filter");
  if (!c.flag("status").empty()) args["status"] = c.flag("status");
  if (c.has("watch")) return watchConns(c, args);
  auto raw = c.call("list_connections", args);
  if (!raw) return std::unexpected(raw.error());
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  auto j = ParseJson(*raw);
  Json a = j && j->is_object() ? *j : Json::object();
  const Json* list = FindFold(a, "connections");
  if (!list || !list->is_array() || list->empty()) {
    c.println(i18n::T("没有连接。", "No connections."));
    return {};
  }
  std::vector<std::vector<cell>> rows;
  for (const auto& x : *list)
    if (x.is_object()) rows.push_back(connCells(conn::From(x)));
  c.table(connHeads(), rows);
  int64_t total = GetInt(a, "total");
  auto shown = static_cast<int64_t>(list->size());
  if (shown < total) c.println(c.paint(Sprintf(i18n::T("共 %d 个，显示最近 %d 个。", "%d in all; the %d newest shown."), total, shown), "90"));
  return {};
}

void printLog(const Ctx& c, const Json& line) {
  if (c.json) {
    c.println(jsonForTerminal(DumpJson(line, -1)));
    return;
  }
  if (!line.is_object()) return;
  SysTime t{};
  if (auto p = ParseRFC3339(GetString(line, "time"))) t = *p;
  std::string level = GetString(line, "level");
  std::string color = level == "info" ? "32" : level == "warning" ? "33" : level == "error" ? "31" : "90";
  c.println(c.paint(clock(t), "90") + " " + c.paint(pad(clean(level), 7), color) + " " + clean(GetString(line, "text")));
}

Status runLogs(Ctx& c) {
  Json args = Json::object();
  args["after"] = 0;
  int64_t lines = c.intFlag("lines", 50);
  args["limit"] = lines;
  if (!c.flag("level").empty()) args["level"] = c.flag("level");
  bool follow = c.has("follow");
  for (;;) {
    auto r = c.get("tail_logs", args);
    if (!r) return std::unexpected(r.error());
    const Json* logs = FindFold(*r, "logs");
    if (c.json && !follow) {
      Json out = Json::object();
      out["logs"] = logs ? *logs : Json::array();
      c.printJSON(DumpJson(out, -1));
      return {};
    }
    if (logs && logs->is_array())
      for (const auto& l : *logs) printLog(c, l);
    if (!follow) return {};
    int64_t last = GetInt(*r, "last");
    args["after"] = last;
    // While the log is still empty, `last` stays 0 and asking again "after 0" means "the
    // newest lines": ask for as many as the tool gives, so the first lines are shown too.
    args["limit"] = last == 0 ? 1000 : 0;
    if (c.env.Context.WaitFor(c.env.Poll)) return {};
  }
}

}  // namespace zorel::cli
