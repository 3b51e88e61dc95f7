#include "ui/desktop/takeover/gateway.h"

#include <algorithm>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::ui::takeover {

using i18n::T;

namespace {


const Json& member(const Json& o, const char* key) {
  static const Json empty = Json::object();
  if (!o.is_object()) return empty;
  auto it = o.find(key);
  return it == o.end() || !it->is_object() ? empty : *it;
}

bool pending(const Snapshot& s, std::string_view key) {
  return std::find(s.Pending.begin(), s.Pending.end(), key) != s.Pending.end();
}

std::vector<std::string> strings(const Json& o, const char* key) {
  std::vector<std::string> out;
  if (!o.is_object()) return out;
  auto it = o.find(key);
  if (it == o.end() || !it->is_array()) return out;
  for (const auto& v : *it)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

std::string gatewayStep(const Json& view) {
  if (!GetBool(view, "wanted")) return std::string(T("关闭", "Off"));
  if (GetBool(member(view, "auto"), "wanted")) return std::string(T("自动", "Automatic"));
  return std::string(T("手动", "Manual"));
}

Line gatewayStatus(const Pal& pal, const Snapshot& s, GatewayFlip flip) {
  const Json& v = s.Takeover.Gateway;
  const Json& au = member(v, "auto");
  std::string confirm = std::string(T("在系统弹窗中确认…", "Confirm in the system dialog…"));
  std::string applying = std::string(T("正在应用…", "Applying…"));
  if (flip.flipping && flip.want && !GetBool(v, "ready")) return {confirm, pal.warn};
  if (flip.flipping && flip.want && s.Takeover.Tun.Status == "install") return {confirm, pal.warn};
  if (flip.flipping) return {applying, pal.faint};
  if (pending(s, "gateway")) return {applying, pal.faint};
  if (!GetBool(v, "wanted")) return {std::string(T("未使用", "Not in use")), pal.faint};
  std::string status = GetString(v, "status");
  if (status == "checking") return {std::string(T("正在检查…", "Checking…")), pal.faint};
  if (status == "on" && GetBool(au, "wanted") && GetString(au, "status") == "error") return {GetString(au, "detail"), pal.signal};
  if (status == "on") return {std::string(T("生效中 · ", "Active · ")) + gatewayStep(v), pal.good};
  if (status == "error") return {GetString(v, "detail"), pal.signal};
  return {GetString(v, "detail"), pal.warn};
}

AutoState gatewayAutoNow(const Pal& pal, const Snapshot& s, const std::string& ask) {
  const Json& au = member(s.Takeover.Gateway, "auto");
  bool wanted = GetBool(au, "wanted");
  std::string status = GetString(au, "status");
  std::string detail = GetString(au, "detail");
  bool busy = pending(s, "gateway:auto");
  if (!ask.empty())
    return {std::string(T("从这里拿到地址的设备会断网", "Devices that got their address here will lose the network")),
            std::string(T("直到路由器的 DHCP 重新打开", "Until the router's DHCP is on again")), pal.signal, "ask"};
  if (busy && wanted) return {std::string(T("正在关闭…", "Turning off…")), "", pal.mute, ""};
  if (busy)
    return {std::string(T("正在开启…", "Turning on…")), std::string(T("正在检查局域网，开始分配地址", "Checking the LAN, starting to hand out addresses")),
            pal.mute, ""};
  if (wanted && status == "on")
    return {std::string(T("已开启", "On")), std::string(T("局域网的全部流量都经过这台 Mac", "All of the LAN's traffic goes through this Mac")), pal.good,
            "on"};
  if (wanted && status == "starting") return {detail, "", pal.mute, ""};
  if (wanted) return {detail.empty() ? std::string(T("没在分配地址", "Not handing out addresses")) : detail, "", pal.signal, "wanted"};
  if (!GetBool(au, "supported")) return {std::string(T("这个系统暂时还不支持", "Not available on this system yet")), "", pal.mute, ""};
  if (GetBool(au, "checking"))
    return {std::string(T("正在检查局域网里的 DHCP 服务器…", "Checking the LAN for DHCP servers…")), "", pal.mute, ""};
  if (std::string err = GetString(au, "checkError"); !err.empty()) return {err, "", pal.signal, "recheck"};
  if (GetString(au, "checked").empty())
    return {std::string(T("还没检查过局域网里的 DHCP 服务器", "The LAN hasn't been checked for DHCP servers yet")), "", pal.mute, "check"};
  if (auto servers = strings(au, "servers"); !servers.empty())
    return {Sprintf(T("DHCP 服务器 %s", "DHCP server %s"), Join(servers, ", ")),
            std::string(T("关掉它的 DHCP 后，这台 Mac 就能当局域网里所有设备的网关",
                "With its DHCP off, this Mac can become the LAN's gateway for every device")),
            pal.ink, "recheck"};
  return {std::string(T("这台 Mac 可以当局域网的网关", "This Mac can become the LAN's gateway")),
          std::string(T("之后局域网的全部流量都会经过它", "All of the LAN's traffic will then go through it")), pal.ink, "turn-on"};
}

RouteChoices deviceRouteChoices(const std::vector<app::RouteView>& routes, bool imported) {
  RouteChoices c;
  c.labels.push_back(std::string(T("跟随规则（和所有设备一样）", "Follow the rules (as every device)")));
  c.values.push_back("rules");
  if (!imported) {
    std::string allTo = std::string(T("全部走 ", "All to "));
    const app::RouteView* def = nullptr;
    for (const auto& r : routes) {
      if (r.ID == "default") {
        if (!def) def = &r;
        continue;
      }
      c.labels.push_back(allTo + r.Name);
      c.values.push_back(r.ID);
    }
    if (def) {
      c.labels.push_back(allTo + def->Name);
      c.values.push_back("default");
    }
  }
  c.labels.push_back(std::string(T("不经过网关", "Leave out of the gateway")));
  c.values.push_back("bypass");
  return c;
}

size_t deviceRouteIndex(const gateway::DeviceView& d, const RouteChoices& c) {
  if (d.Bypass) return c.values.size() - 1;
  if (d.Route.empty()) return 0;
  auto it = std::find(c.values.begin(), c.values.end(), d.Route);
  return it == c.values.end() ? 0 : static_cast<size_t>(it - c.values.begin());
}

std::string devKey(const gateway::DeviceView& d) { return d.IP.empty() ? d.MAC : d.IP; }

std::string deviceSendKey(const gateway::DeviceView& d) { return d.MAC.empty() ? d.IP : d.MAC; }

std::string deviceRouteWord(const gateway::DeviceView& d) {
  if (d.Bypass) return std::string(T("不经过网关", "Left out"));
  if (!d.Route.empty()) return "→ " + (d.RouteName.empty() ? d.Route : d.RouteName);
  return "";
}

std::string deviceRoutePick(const RouteChoices& c, const std::string& label) {
  auto it = std::find(c.labels.begin(), c.labels.end(), label);
  return c.values[it == c.labels.end() ? 0 : static_cast<size_t>(it - c.labels.begin())];
}

}  // namespace zorel::ui::takeover
