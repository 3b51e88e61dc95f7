// gateway on|off|check|auto|manual|devices|device: this computer as the LAN's gateway.
#include <algorithm>
#include <ctime>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "cli/commands.h"
#include "cli/render.h"
#include "i18n/i18n.h"

namespace zorel::cli {
namespace {


// Runs the gateway subcommands: runGateway picks a handler by the first argument, and the handler
// calls a tool through Ctx and reports its answer. In JSON mode the answer goes out as data;
// otherwise it is parsed into gatewayView and gatewayDevice values and worded in the user's
// language. An answer that isn't an object is read as an empty one when text is built from it. The
// device table and the single-device view share deviceRoute, so a device's route reads the same in
// both.
gatewayView GatewayOf(const Json& answer) {
  const Json* g = FindFold(answer, "gateway");
  return g ? gatewayView::From(*g) : gatewayView{};
}

// Gives local time without a year, such as "03-07 09:05". A default SysTime stands for "not known"
// and gives a dash, so it must be tested before the conversion, which would print it as a real
// date.
std::string SeenText(SysTime t) {
  if (t == SysTime{}) return "—";
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%m-%d %H:%M", &tm);
  return buf;
}

}  // namespace

gatewayDevice gatewayDevice::From(const Json& j) {
  gatewayDevice d;
  d.IP = GetString(j, "ip");
  d.MAC = GetString(j, "mac");
  d.Name = GetString(j, "name");
  d.Via = GetString(j, "via");
  d.Online = GetBool(j, "online");
  d.Route = GetString(j, "route");
  d.RouteName = GetString(j, "routeName");
  d.Bypass = GetBool(j, "bypass");
  d.Away = GetBool(j, "away");
  d.Conns = GetInt(j, "conns");
  d.Down = GetInt(j, "down");
  d.Up = GetInt(j, "up");
  std::string seen = GetString(j, "seen");
  // A year-one date is taken as no time, just like an empty string. Those two and text that
  // doesn't parse leave Seen at its default, which SeenText shows as a dash.
  if (!seen.empty() && !seen.starts_with("0001-01-01"))
    if (auto t = ParseRFC3339(seen)) d.Seen = *t;
  return d;
}

// Falls back step by step: name with IP, name alone, IP alone, then the MAC. A device named
// "Phone" without an IP is just "Phone".
std::string gatewayDevice::label() const {
  if (!Name.empty() && !IP.empty()) return Name + " (" + IP + ")";
  if (!Name.empty()) return Name;
  if (!IP.empty()) return IP;
  return MAC;
}

// Returns the route's words and their colour code. The order of the tests is the precedence:
// Bypass hides a set Route, and Away counts only when a Route is set, so a device that is away
// without one still reads "rules".
Painted deviceRoute(const gatewayDevice& d) {
  if (d.Bypass) return {i18n::Ts("不经过网关", "left out"), "33"};
  if (!d.Route.empty()) {
    std::string name = d.RouteName.empty() ? d.Route : d.RouteName;
    if (d.Away) return {name + " " + i18n::Ts("（等它回来）", "(waiting for it)"), "90"};
    return {name, "32"};
  }
  return {i18n::Ts("按规则", "rules"), "90"};
}

// Prints what to enter by hand on a device: one IP serves as both router and DNS. It doesn't look
// at c.json, so callers must rule out JSON mode first.
void gatewayFill(const Ctx& c, const gatewayView& g) {
  if (g.IP.empty()) return;
  c.print(Sprintf("  %s  %s\n  DNS   %s\n", i18n::T("网关", "Router"), clean(g.IP), clean(g.IP)));
}

namespace {

Status runGatewayCheck(Ctx& c) {
  // The spinner is stopped right after the call, before the error test, so it ends on failure as
  // well and no output mixes with it.
  auto stop = c.spin(i18n::T("正在检测局域网里的 DHCP 服务器…", "Checking the LAN for DHCP servers…"));
  auto raw = c.call("check_dhcp");
  stop();
  if (!raw) return std::unexpected(raw.error());
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  auto j = ParseJson(*raw);
  Json a = j && j->is_object() ? *j : Json::object();
  std::vector<std::string> servers;
  // Entries that aren't strings are skipped, and each name is cleaned here because the joined list
  // is printed directly.
  if (const Json* s = FindFold(a, "servers"); s && s->is_array())
    for (const auto& x : *s)
      if (x.is_string()) servers.push_back(clean(x.get<std::string>()));
  bool autoOn = GatewayOf(a).Auto.Status == "on";
  // Two facts give four outcomes. With servers found, automatic mode on means a conflict, and off
  // means that server has to go first; with none found, on means this computer serves alone, and
  // off means automatic mode can be started.
  if (!servers.empty()) {
    // Both formats are filled by the same single argument, so each must keep exactly one %s.
    // Servers A and B appear as "A, B".
    c.print(Sprintf(autoOn ? i18n::T("%s 也在分配地址。两个 DHCP 服务器会抢设备：关掉它的，或执行 `zorel gateway manual`。\n",
                                     "%s hands out addresses too. Two DHCP servers fight over devices: turn that one off, or run `zorel gateway manual`.\n")
                           : i18n::T("当前网络的 DHCP 服务器是 %s。关闭它的 DHCP 服务后，可以用 `zorel gateway auto` 把这台电脑设为内网代理网关。\n",
                                     "The DHCP server of this network is %s. Once its DHCP service is off, `zorel gateway auto` makes this computer the LAN's gateway for every device.\n"),
                    Join(servers, ", ")));
  } else if (autoOn) {
    c.println(i18n::T("只有 Zorel 在分配地址。", "Only Zorel hands out addresses."));
  } else {
    c.println(i18n::T("局域网里没有 DHCP 服务器在应答。可以执行 `zorel gateway auto`：开启后所有内网流量都将通过这台电脑代理。",
                      "No DHCP server answers on the LAN. `zorel gateway auto` is possible: all of the LAN's traffic will then go through this computer."));
  }
  return {};
}

// Serves both `gateway auto` (on is true) and `gateway manual` (on is false).
Status runGatewayAuto(Ctx& c, bool on) {
  auto raw = c.call("set_gateway_auto", Json{{"enabled", on}});
  if (!raw) return std::unexpected(raw.error());
  auto j = ParseJson(*raw);
  Json a = j && j->is_object() ? *j : Json::object();
  gatewayView g = GatewayOf(a);
  // Tested before the direction, so repeating a command reports the present step instead of
  // announcing a switch that didn't happen.
  if (!GetBool(a, "changed")) {
    c.done(*raw, Sprintf(i18n::T("网关已经是%s", "The gateway is %s already"), gatewayStep(g)));
  } else if (on) {
    c.done(*raw, i18n::T("已设为内网代理网关：所有内网流量都将通过这台电脑代理", "This computer is now the LAN's gateway: all of the LAN's traffic goes through it"));
    // done receives the raw answer as well as the text, but this extra line is plain text only and
    // needs its own JSON check.
    if (!c.json && !g.Auto.Pool.empty())
      c.print(Sprintf("  %s %s\n", i18n::T("新设备的地址从", "New devices get addresses from"), clean(g.Auto.Pool)));
  } else {
    c.done(*raw, i18n::T("已退回手动。从这里领到地址的设备，要等别的 DHCP 服务器打开后才能上网",
                         "Back to manual. Devices that got their address here need another DHCP server on to get out again"));
    if (!c.json) gatewayFill(c, g);
  }
  return {};
}

Status runGatewayDevices(Ctx& c) {
  auto raw = c.call("list_devices");
  if (!raw) return std::unexpected(raw.error());
  if (c.json) {
    c.printJSON(*raw);
    return {};
  }
  auto j = ParseJson(*raw);
  Json a = j && j->is_object() ? *j : Json::object();
  gatewayView g = GatewayOf(a);
  // Tested before the list, so a gateway that is off isn't reported as one that no device has
  // used.
  if (!g.Wanted) {
    c.println(i18n::T("网关没有打开。", "The gateway is off."));
    return {};
  }
  const Json* devs = FindFold(a, "devices");
  // A missing list, one of another type and an empty one all count as no devices; the addresses to
  // enter are then shown as a help.
  if (!devs || !devs->is_array() || devs->empty()) {
    c.println(i18n::T("还没有设备经过这里。", "No device has come through yet."));
    gatewayFill(c, g);
    return {};
  }
  std::vector<std::vector<cell>> rows;
  for (const auto& x : *devs) {
    gatewayDevice d = gatewayDevice::From(x);
    auto rt = deviceRoute(d);
    // The nine cells must stay in the order of the nine headings passed to c.table below. A Via
    // other than "auto" is shown as manual.
    rows.push_back({d.Online ? cell{i18n::Ts("在线", "online"), "32"} : cell{i18n::Ts("离线", "offline"), "90"},
                    {d.Name.empty() ? "—" : d.Name, ""},
                    {d.IP, ""},
                    {d.MAC, ""},
                    {d.Via == "auto" ? i18n::Ts("自动", "automatic") : i18n::Ts("手动", "manual"), ""},
                    {rt.text, rt.color},
                    {std::to_string(d.Conns), ""},
                    {"↓" + fmtBytes(d.Down) + " ↑" + fmtBytes(d.Up), ""},
                    {SeenText(d.Seen), ""}});
  }
  c.table({i18n::Ts("状态", "State"), i18n::Ts("设备", "Device"), i18n::Ts("地址", "Address"), "MAC", i18n::Ts("接入", "Via"), i18n::Ts("路由", "Route"),
           i18n::Ts("连接", "Conns"), i18n::Ts("流量", "Traffic"), i18n::Ts("最近", "Last seen")},
          rows);
  return {};
}

// args[0] is the word "device" itself, so two arguments show a device and a third sets its route.
Status runGatewayDevice(Ctx& c) {
  std::string usage = "zorel gateway device " + i18n::Ts("<设备> [<路由组>|bypass|rules]", "<device> [<route group>|bypass|rules]");
  if (c.args.size() < 2) return std::unexpected(c.usage(Sprintf(i18n::T("缺少参数：%s", "Missing arguments: %s"), usage)));
  std::string who = c.arg(1);
  if (c.args.size() == 2) {
    auto raw = c.get("list_devices");
    if (!raw) return std::unexpected(raw.error());
    const Json* devs = FindFold(*raw, "devices");
    // Points into *raw, so raw must stay alive while it is used, and the loop must take its
    // elements by reference.
    const Json* found = nullptr;
    if (devs && devs->is_array()) {
      // The first match in the answer's order wins. The IP must match exactly, and an empty name
      // is never compared, so an empty argument can't pick a device for having no name.
      for (const auto& x : *devs) {
        // Names are kept in any script ("Телефон", "Über-PC"): letter case is ignored in all of them.
        if (GetString(x, "ip") == who || zorel::EqualFold(GetString(x, "mac"), who) ||
            (!GetString(x, "name").empty() && zorel::EqualFold(GetString(x, "name"), who))) {
          found = &x;
          break;
        }
      }
    }
    if (!found) {
      return std::unexpected(Error(Sprintf(i18n::T("没有这台设备: %s（用 zorel gateway devices 看看有哪些）",
                                                   "No such device: %s (zorel gateway devices lists them)"),
                                           who)));
    }
    // Only the matching element is printed, not the whole list.
    if (c.json) {
      c.printJSON(DumpJson(*found, -1));
      return {};
    }
    gatewayDevice d = gatewayDevice::From(*found);
    auto rt = deviceRoute(d);
    c.println(clean(d.label()) + "  " + c.paint(clean(rt.text), rt.color));
    return {};
  }
  // The third argument is sent as typed: a route group, "bypass" and "rules" all use this one
  // call.
  auto raw = c.call("set_device_route", Json{{"device", who}, {"route", c.arg(2)}});
  if (!raw) return std::unexpected(raw.error());
  auto j = ParseJson(*raw);
  Json a = j && j->is_object() ? *j : Json::object();
  const Json* dj = FindFold(a, "device");
  gatewayDevice d = dj ? gatewayDevice::From(*dj) : gatewayDevice{};
  std::string msg;
  // The wording follows the device in the answer, not the request, with Bypass first as in
  // deviceRoute. The route text comes from there too, so a device that is away also gets "(waiting
  // for it)".
  if (d.Bypass) msg = Sprintf(i18n::T("%s 不经过网关", "%s is left out of the gateway"), d.label());
  else if (!d.Route.empty()) msg = Sprintf(i18n::T("%s 的全部流量走「%s」", "All of %s's traffic goes to %s"), d.label(), deviceRoute(d).text);
  else msg = Sprintf(i18n::T("%s 按规则分流，和其他设备一样", "%s follows the rules, as every device does"), d.label());
  c.done(*raw, msg);
  if (std::string note = GetString(a, "note"); !c.json && !note.empty()) c.warn(note);
  return {};
}

}  // namespace

Status runGateway(Ctx& c) {
  std::string what = c.arg(0);
  // Handled before the count check below, since it is the one subcommand that takes further
  // arguments.
  if (what == "device") return runGatewayDevice(c);
  if (c.args.size() > 1) {
    // More than one argument is certain here, so begin() + 1 is valid. `gateway check now please`
    // reports "now please".
    std::vector<std::string> extra(c.args.begin() + 1, c.args.end());
    return std::unexpected(c.usage(Sprintf(i18n::T("多余的参数：%s", "Too many arguments: %s"), Join(extra, " "))));
  }
  if (what == "auto") return runGatewayAuto(c, true);
  if (what == "manual") return runGatewayAuto(c, false);
  if (what == "check") return runGatewayCheck(c);
  if (what == "devices") return runGatewayDevices(c);
  return runGatewaySwitch(c, what == "on");
}

}  // namespace zorel::cli
