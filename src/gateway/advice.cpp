#include "gateway/advice.h"

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::gateway {

using i18n::T;

namespace {

const Json& Auto(const Json& view) {
  static const Json empty = Json::object();
  const Json* a = FindFold(view, "auto");
  return a && a->is_object() ? *a : empty;
}

Json Todo(const char* who, const std::string& what) { return Json{{"who", who}, {"do", what}}; }

}  // namespace

std::optional<Error> gatewayOffRisk(const Json& devices, const Json& view) {
  if (!GetBool(view, "wanted")) return std::nullopt;
  const Json& a = Auto(view);
  if (GetBool(a, "wanted"))
    return Error(Sprintf(
        T("Zorel 正在给局域网分配地址（自动，%d 个租约）：现在关闭网关，从这里领到地址的设备都会没有路由器、断网。先由用户在路由器的管理页面重新打开它的 DHCP（这一步是用户的），再用 set_gateway_auto 退回手动（它会先检测），等 list_devices 里不再有在线的 auto 设备，再关闭网关。用户听过这些仍要现在关闭，才传 force: true",
          "Zorel hands out the LAN's addresses (automatic, %d leases): turned off now, every device that got its "
          "address here is left without a router and goes offline. First the user turns the router's DHCP back on in "
          "its admin page (their step, not yours), then set_gateway_auto with enabled false goes back to manual (it "
          "checks first), then wait until list_devices shows no device online with via auto, and turn the gateway off "
          "then. Pass force: true only if the user, having heard this, wants it off now"),
        GetInt(a, "leases")));
  std::vector<std::string> online;
  if (devices.is_array())
    for (const auto& d : devices) {
      if (!GetBool(d, "online")) continue;
      std::string name = GetString(d, "name"), ip = GetString(d, "ip");
      online.push_back(name.empty() ? ip : name + " (" + ip + ")");
    }
  if (online.empty()) return std::nullopt;
  return Error(Sprintf(T("有 %d 台设备正经过这台电脑上网（%s）：关闭网关后，它们要等各自改回原来的路由器（%s）才能上网，这要用户在每台设备上改。先告诉用户是哪些设备；用户同意后再传 force: true",
                         "%d devices go out through this machine now (%s): with the gateway off they have no way out "
                         "until each is pointed back at the router (%s), which the user does on each device. Tell the "
                         "user which; pass force: true once they agreed"),
                       int(online.size()), Join(online, ", "), GetString(view, "router")));
}

std::optional<Error> gatewayManualRisk(const std::vector<std::string>& servers, const std::optional<Error>& probeErr,
                                       const Json& view) {
  const Json& a = Auto(view);
  if (!GetBool(a, "wanted")) return std::nullopt;
  if (probeErr)
    return Error(Sprintf(T("没法确认路由器的 DHCP 是否已重新打开：%s。退回手动后，从这里领到地址的设备可能断网；用户确认路由器的 DHCP 已打开后，再传 force: true",
                           "Couldn't tell whether the router's DHCP is back on: %s. Back at manual, devices that got "
                           "their address here may go offline; pass force: true once the user says the router's DHCP is on"),
                         probeErr->message()));
  if (!servers.empty()) return std::nullopt;
  return Error(Sprintf(
      T("局域网里没有别的 DHCP 服务器在应答：现在退回手动，从这里领到地址的设备（%d 个租约）续不了租，会断网。先由用户在路由器的管理页面重新打开它的 DHCP（这一步是用户的），然后再调用一次：它会先检测。只有用户听过这些仍要退回（比如已经没有路由器可回），才传 force: true",
        "No other DHCP server answers on the LAN: back at manual now, the devices that got their address here (%d "
        "leases) can't renew it and go offline. First the user turns the router's DHCP back on in its admin page "
        "(their step, not yours), then call again: it checks first. Pass force: true only if the user, having heard "
        "this, wants manual anyway (there is no router to go back to, say)"),
      GetInt(a, "leases")));
}

Json gatewayNext(const Json& devices, const Json& view) {
  Json out = Json::array();
  if (!GetBool(view, "wanted")) {
    out.push_back(Todo("agent", "Nothing, unless the user wants this machine as the LAN's gateway: then set_gateway with enabled true."));
    return out;
  }
  std::string status = GetString(view, "status");
  if (status == "error") {
    out.push_back(Todo("agent", "Something doesn't work: " + GetString(view, "detail") +
                                    ". See When it does not work in docs/gateway.md; most fixes are on this machine "
                                    "(the port 53 resolver, the firewall), some the user's."));
    return out;
  }
  if (status == "paused") {
    out.push_back(Todo("agent", "The takeover or TUN is off, so the gateway is too: set_gateway with enabled true turns both on again."));
    return out;
  }
  if (status == "install") {
    out.push_back(Todo("user", "Authorize once: the administrator dialog on this machine (the desktop app), or run zorel daemon as root."));
    return out;
  }
  if (status == "checking") {
    out.push_back(Todo("agent", "Not measured yet: call get_gateway again in a few seconds."));
    return out;
  }
  if (GetBool(view, "dhcp"))
    out.push_back(Todo("user", "Give this machine a fixed address in its own network settings (same address, the router "
                               "as its router): it is leased now, and when it changes every device pointed at it loses "
                               "its way out. Automatic needs it."));
  if (GetBool(view, "firewall"))
    out.push_back(Todo("user", "The firewall may drop what is forwarded or port 53: allow them from the LAN on this machine."));
  if (GetBool(view, "wifi"))
    out.push_back(Todo("user", "This machine is on Wi-Fi: a cable is faster, since every packet crosses the air twice."));
  const Json& a = Auto(view);
  if (GetBool(a, "wanted")) {
    std::string as = GetString(a, "status");
    std::vector<std::string> servers;
    if (const Json* s = FindFold(a, "servers"); s && s->is_array())
      for (const auto& x : *s)
        if (x.is_string()) servers.push_back(x.get<std::string>());
    if (as == "on")
      out.push_back(Todo("agent", "Every device on the LAN depends on this machine now: don't turn the gateway off, go "
                                  "back to manual or stop Zorel to test anything. To undo, the user turns the router's "
                                  "DHCP on first, then set_gateway_auto with enabled false."));
    else if (as == "error" && !servers.empty())
      out.push_back(Todo("user", "Turn off the DHCP service of " + Join(servers, ", ") +
                                     " in its admin page: two DHCP servers fight over the devices. Or go back to manual."));
    else if (as == "error" && !GetString(a, "detail").empty())
      out.push_back(Todo("agent", "Automatic doesn't serve: " + GetString(a, "detail")));
    else if (as == "starting")
      out.push_back(Todo("agent", "Zorel is making sure no other DHCP server answers before it starts: call get_gateway again in a few seconds."));
    return out;
  }
  std::string ip = GetString(view, "ip");
  out.push_back(Todo("user", Sprintf("On each device that should use the gateway: IPv4 manual, router %s, DNS %s and no "
                                     "second DNS server.",
                                     ip, ip)));
  bool anyOnline = false;
  if (devices.is_array())
    for (const auto& d : devices) anyOnline = anyOnline || GetBool(d, "online");
  if (!anyOnline) out.push_back(Todo("agent", "list_devices shows a device once it uses the gateway."));
  return out;
}

}  // namespace zorel::gateway
