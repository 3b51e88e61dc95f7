// status, health and bar: the overall state of the running instance.
#include <algorithm>

#include "base/format.h"
#include "base/strings.h"
#include "base/json_html.h"
#include "cli/client.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {


// Anything but an array gives an empty list, and elements that aren't strings are skipped.
std::vector<std::string> Strings(const Json& j) {
  std::vector<std::string> out;
  if (!j.is_array()) return out;
  for (const auto& v : j)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}


}  // namespace

// The three values are placed by position, so their order here must follow the order of the
// fields.
entry entry::From(const Json& j) {
  return {GetBool(j, "wanted"), GetString(j, "status"), GetString(j, "detail")};
}

gatewayView gatewayView::From(const Json& j) {
  gatewayView g;
  g.Wanted = GetBool(j, "wanted");
  g.Status = GetString(j, "status");
  g.Detail = GetString(j, "detail");
  g.IP = GetString(j, "ip");
  g.Router = GetString(j, "router");
  const Json& a = Member(j, "auto");
  g.Auto.Wanted = GetBool(a, "wanted");
  g.Auto.Status = GetString(a, "status");
  g.Auto.Detail = GetString(a, "detail");
  g.Auto.Servers = Strings(Member(a, "servers"));
  g.Auto.Pool = GetString(a, "pool");
  g.Auto.Leases = GetInt(a, "leases");
  return g;
}

// Builds the nested parts through their own From functions; "system" and "tun" share one shape,
// while the gateway has more fields.
takeover takeover::From(const Json& j) {
  takeover t;
  t.On = GetBool(j, "on");
  t.System = entry::From(Member(j, "system"));
  t.Tun = entry::From(Member(j, "tun"));
  t.Port = GetInt(j, "port");
  t.Lan = GetBool(j, "lan");
  t.LanAddr = GetString(j, "lanAddr");
  t.Gateway = gatewayView::From(Member(j, "gateway"));
  return t;
}

// The flags are copied as they come, and several can be set at once. nodeText decides which of
// them wins.
route route::From(const Json& j) {
  route r;
  r.ID = GetString(j, "id");
  r.Name = GetString(j, "name");
  r.Summary = GetString(j, "summary");
  r.Direct = GetBool(j, "direct");
  r.Reject = GetBool(j, "reject");
  r.Auto = GetBool(j, "auto");
  r.Node = GetString(j, "node");
  r.NodeLabel = GetString(j, "nodeLabel");
  r.UserRules = GetInt(j, "userRules");
  r.Locked = GetBool(j, "locked");
  r.Refused = GetBool(j, "refused");
  r.Unheld = GetBool(j, "unheld");
  return r;
}

status status::From(const Json& j) {
  status s;
  s.State = GetString(j, "state");
  // Issue stays unset unless the reply holds an object, and the display code uses that to tell "no
  // issue" from an issue with empty texts.
  if (const Json* is = FindFold(j, "issue"); is && is->is_object()) {
    s.Issue = issueView{GetString(*is, "text"), GetString(*is, "short"), GetString(*is, "detail")};
  }
  const Json& core = Member(j, "core");
  s.Core.State = GetString(core, "state");
  s.Core.Version = GetString(core, "version");
  s.Core.Error = GetString(core, "error");
  s.Mode = GetString(j, "mode");
  s.Takeover = takeover::From(Member(j, "takeover"));
  if (const Json& rs = Member(j, "routes"); rs.is_array())
    for (const auto& r : rs) s.Routes.push_back(route::From(r));
  s.Nodes = GetInt(j, "nodes");
  s.Providers = GetInt(j, "providers");
  s.Active = GetInt(j, "activeConnections");
  const Json& t = Member(j, "traffic");
  s.Traffic.DownBps = GetInt(t, "downBps");
  s.Traffic.UpBps = GetInt(t, "upBps");
  s.Traffic.TodayDown = GetInt(t, "todayDown");
  s.Traffic.TodayUp = GetInt(t, "todayUp");
  s.Version = GetString(j, "version");
  s.Headless = GetBool(j, "headless");
  return s;
}

// Returns text and colour, first match first: refused, reject, direct, no node, automatic, plain
// node. Refused returns at once, without the lock suffix. An automatic route on "Tokyo" with a
// locked exit reads "Tokyo (Auto) · exit locked" in English.
std::pair<std::string, std::string> nodeText(const route& r) {
  if (r.Refused) return {i18n::Ts("拦下（出口锁定，接管已关）", "Refused (exit lock, takeover off)"), "90"};
  std::pair<std::string, std::string> base;
  if (r.Reject) base = {i18n::Ts("拒绝", "Reject"), "90"};
  else if (r.Direct) base = {i18n::Ts("直连", "Direct"), "90"};
  else if (r.NodeLabel.empty()) base = {"—", "90"};
  else if (r.Auto) base = {r.NodeLabel + " (" + i18n::Ts("自动", "Auto") + ")", ""};
  else base = {r.NodeLabel, ""};
  if (r.Locked) {
    base.first += i18n::Ts(" · 出口锁定", " · exit locked");
    // Unheld is shown only on a locked route; without the lock the flag has no effect here.
    if (r.Unheld) base.first += i18n::Ts("（现在没守住）", " (not held now)");
  }
  return base;
}

std::string gatewayStep(const gatewayView& g) { return g.Auto.Wanted ? i18n::Ts("自动", "automatic") : i18n::Ts("手动", "manual"); }

namespace {

Painted PartCell(bool wanted, const std::string& st, const std::string& detail) {
  // A part that isn't wanted shows as off, whatever status or detail the instance still reports
  // for it.
  return wanted ? entryCell(st, clean(detail)) : entryCell("off", "");
}

}  // namespace

// Gives pairs of a plain label and a value that may hold colour codes. runStatus adds the routes
// to the same list and measures only the labels, so labels must stay unpainted.
std::vector<std::pair<std::string, std::string>> statusFacts(const Ctx& c, const status& s) {
  std::vector<std::pair<std::string, std::string>> rows;
  std::string v = "Zorel";
  if (!s.Version.empty()) v += " " + clean(s.Version);
  v += " · ";
  // The version is shown for a running core; in any other state the state's name takes its place,
  // with the error when there is one.
  if (s.Core.State == "running") {
    // A running core's error (a port it could not open) is the light's issue, above.
    v += "mihomo " + clean(s.Core.Version);
  } else {
    v += i18n::Ts("内核", "core") + " " + clean(s.Core.State);
    if (!s.Core.Error.empty()) v += ": " + clean(s.Core.Error);
  }
  if (s.Headless) v += " · " + i18n::Ts("无窗口运行", "no window");
  rows.emplace_back(i18n::Ts("版本", "Version"), v);
  rows.emplace_back(i18n::Ts("模式", "Mode"), clean(modeName(s.Mode)));

  const takeover& t = s.Takeover;
  auto sys = PartCell(t.System.Wanted, t.System.Status, t.System.Detail);
  auto tun = PartCell(t.Tun.Wanted, t.Tun.Status, t.Tun.Detail);
  std::string tk = i18n::Ts("系统代理", "system proxy") + " " + c.paint(sys.text, sys.color);
  tk += " · TUN " + c.paint(tun.text, tun.color);
  tk += Sprintf(" · %s %d", i18n::T("端口", "port"), t.Port);
  if (t.Lan && !t.LanAddr.empty()) tk += " · " + i18n::Ts("局域网", "LAN") + " " + clean(t.LanAddr);
  // The gateway appears only when wanted, which is why PartCell gets a fixed true.
  if (t.Gateway.Wanted) {
    auto gw = PartCell(true, t.Gateway.Status, t.Gateway.Detail);
    tk += " · " + i18n::Ts("网关", "gateway") + " " + c.paint(gw.text, gw.color) + " (" + gatewayStep(t.Gateway) + ")";
    // The automatic step has its own status, so its failure is added in red after the gateway's
    // own cell.
    if (t.Gateway.Auto.Wanted && t.Gateway.Auto.Status == "error" && !t.Gateway.Auto.Detail.empty()) {
      tk += " " + c.paint(clean(t.Gateway.Auto.Detail), "31");
    }
  }
  rows.emplace_back(i18n::Ts("接管", "Takeover"), tk);

  rows.emplace_back(i18n::Ts("流量", "Traffic"),
                    Sprintf("↓ %s/s  ↑ %s/s · %s ↓ %s ↑ %s · %s", fmtBytes(s.Traffic.DownBps), fmtBytes(s.Traffic.UpBps),
                            i18n::T("今日", "today"), fmtBytes(s.Traffic.TodayDown), fmtBytes(s.Traffic.TodayUp),
                            Sprintf(i18n::T("%d 个连接", "%d connections"), s.Active)));
  return rows;
}

// Prints the light and issue first, then one aligned list made of the facts and the routes.
Status runStatus(Ctx& c) {
  auto raw = c.call("get_status");
  if (!raw) return std::unexpected(raw.error());
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  auto j = ParseJson(*raw);
  status s = status::From(j ? *j : Json::object());
  auto light = stateCell(s.State, s.Issue ? clean(s.Issue->Short) : "");
  std::string first = c.paint(light.mark + " " + light.text, light.color);
  if (s.Issue) first += "  " + clean(s.Issue->Text);
  c.println(first);
  if (s.Issue && !s.Issue->Detail.empty()) c.println("  " + c.paint(clean(s.Issue->Detail), "90"));

  auto rows = statusFacts(c, s);
  int nameWidth = 0;
  // Measures the cleaned names because those are what gets padded; measuring the raw ones could
  // misalign the column.
  for (const auto& r : s.Routes) nameWidth = std::max(nameWidth, dispWidth(clean(r.Name)));
  for (size_t i = 0; i < s.Routes.size(); i++) {
    auto [text, color] = nodeText(s.Routes[i]);
    // Only the first route carries the "Routes" label; the rest have an empty one that is padded
    // to the same width. The name is padded before the painted text is added, so colour codes
    // don't count as columns.
    rows.emplace_back(i == 0 ? i18n::Ts("路由", "Routes") : "", pad(clean(s.Routes[i].Name), nameWidth) + "  " + c.paint(clean(text), color));
  }
  int labelWidth = 0;
  for (const auto& r : rows) labelWidth = std::max(labelWidth, dispWidth(r.first));
  std::string text;
  // Padding comes before painting for the same reason: pad must see only the visible text.
  for (const auto& r : rows) text += "  " + c.paint(pad(r.first, labelWidth), "90") + "  " + r.second + "\n";
  c.print(text);
  return {};
}

Status runHealth(Ctx& c) {
  // A health check must end even when the instance hangs: the whole exchange gets a limit.
  c.callLimit = std::chrono::seconds(10);
  auto raw = c.call("health");
  if (!raw) return std::unexpected(raw.error());
  auto j = ParseJson(*raw);
  Json a = j && j->is_object() ? *j : Json::object();
  // A missing "ok" counts as unhealthy. The failure is returned as an error before any output, so
  // a failed check prints no JSON here, even in JSON mode.
  if (!GetBool(a, "ok")) return std::unexpected(Error(clean(GetString(a, "text"))));
  if (c.json) c.printJSON(*raw);
  else c.println(clean(GetString(a, "text")));
  return {};
}

std::string barSpeeds(const status& s) {
  return Sprintf("↓ %s/s ↑ %s/s", fmtBytes(s.Traffic.DownBps), fmtBytes(s.Traffic.UpBps));
}

// Uses only the text of each cell and drops the colours, since the result goes into a tooltip and
// not to a terminal. The lines are the light, mode and takeover, one per route, and today's
// traffic.
std::vector<std::string> barTooltip(const status& s) {
  std::vector<std::string> lines;
  auto light = stateCell(s.State, s.Issue ? s.Issue->Short : "");
  std::string first = "Zorel · " + light.text;
  if (s.Issue && !s.Issue->Text.empty()) first += ": " + s.Issue->Text;
  lines.push_back(clean(first));
  const takeover& t = s.Takeover;
  auto sys = PartCell(t.System.Wanted, t.System.Status, t.System.Detail);
  auto tun = PartCell(t.Tun.Wanted, t.Tun.Status, t.Tun.Detail);
  lines.push_back(clean(Sprintf("%s %s · %s %s · TUN %s", i18n::T("模式", "Mode"), modeName(s.Mode),
                                i18n::T("系统代理", "System proxy"), sys.text, tun.text)));
  for (const auto& r : s.Routes) lines.push_back(clean(r.Name + " → " + nodeText(r).first));
  lines.push_back(Sprintf("%s ↓ %s ↑ %s", i18n::T("今日", "Today"), fmtBytes(s.Traffic.TodayDown), fmtBytes(s.Traffic.TodayUp)));
  return lines;
}

// Makes one line of output for a status bar. When ok is false the status is ignored and fixed
// texts are used.
std::string barLine(bool ok, std::string_view format, const status& s) {
  std::string cls;
  // The first match wins: no answer is "stopped", then "on", then "paused" if either the system
  // proxy or TUN is paused, else "off".
  if (!ok) cls = "stopped";
  else if (s.Takeover.On) cls = "on";
  else if (s.Takeover.System.Status == "paused" || s.Takeover.Tun.Status == "paused") cls = "paused";
  else cls = "off";
  std::string text;
  std::vector<std::string> tip;
  if (ok) {
    text = barSpeeds(s);
    tip = barTooltip(s);
  } else {
    text = "Zorel";
    tip = {i18n::Ts("Zorel 没在运行", "Zorel isn't running")};
  }
  // The text format ends here, with neither markup escapes nor JSON around it.
  if (format == "text") return text;
  std::string joined;
  for (size_t i = 0; i < tip.size(); i++) joined += (i ? "\n" : "") + tip[i];
  Json classes = Json::array({cls});
  // The state becomes a second class unless it is "ok": a takeover that is on with state "error"
  // gives ["on","error"].
  if (ok && !s.State.empty() && s.State != "ok") classes.push_back(clean(s.State));
  Json line = Json::object();
  // Escaping has two layers: markup inside each text first, then the finished JSON as a whole.
  line["text"] = escapeMarkup(text);
  line["alt"] = cls;
  line["tooltip"] = escapeMarkup(joined);
  line["class"] = classes;
  return EscapeJSONForHTML(DumpJson(line, -1));
}

// Writes a line per round until the output fails, "once" is set or the context ends. All three
// return success, and a failed call only changes the line shown.
Status runBar(Ctx& c) {
  std::string format = c.flag("format").empty() ? "waybar" : c.flag("format");
  // A poll interval of exactly 700 ms is turned into one second; any other interval is used as
  // set.
  Duration pause = c.env.Poll == std::chrono::milliseconds(700) ? Duration(std::chrono::seconds(1)) : c.env.Poll;
  for (;;) {
    auto raw = c.call("get_status");
    // Made anew each round, so no values from an earlier answer remain after a failed call or an
    // unreadable reply.
    status s;
    if (raw) {
      if (auto j = ParseJson(*raw); j && j->is_object()) s = status::From(*j);
    } else {
      // Drops the connection after a failure, so the next round doesn't go on with the one that
      // failed.
      c.closeClient();
    }
    if (!c.out->Write(barLine(raw.has_value(), format, s) + "\n")) return {};
    if (c.has("once")) return {};
    // Sleeps between rounds, but a true result ends the loop without waiting out the pause.
    if (c.env.Context.WaitFor(pause)) return {};
  }
}

}  // namespace zorel::cli
