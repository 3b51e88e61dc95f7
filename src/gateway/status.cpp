#include "gateway/status.h"

#include "i18n/i18n.h"

namespace zorel::gateway {

using i18n::T;

std::pair<std::string, std::string> gatewayStatus(const StatusFacts& f) {
  auto s = [](std::string_view v) { return std::string(v); };
  if (!f.wanted) return {"off", ""};
  if (!f.takenOver || !f.tunSetting) return {"paused", s(T("接管已暂停，网关也随之暂停", "Takeover is paused, so the gateway is too"))};
  if (f.tunStatus == "install" || (!f.ready && !f.forwarding)) return {"install", s(T("需要一次性授权", "Needs authorization once"))};
  if (f.tunStatus != "on") return {"error", s(T("TUN 没有运行", "TUN isn't running"))};
  if (!f.probed) return {"checking", ""};
  if (!f.hasIP) return {"error", s(T("这台电脑没有连上局域网", "This computer isn't on a LAN"))};
  if (f.forwarding && f.dns) return {"on", ""};
  if (f.forwarding) return {"error", s(T("53 端口上没有 DNS 应答", "Nothing answers DNS on port 53"))};
  return {"error", f.syncErr ? f.syncErr->message() : s(T("IP 转发是关闭的", "IP forwarding is off"))};
}

}  // namespace zorel::gateway
