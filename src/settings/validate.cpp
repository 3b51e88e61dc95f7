// Validate of Settings: the checks run in a fixed order and the first problem is returned,
// in the current language.
#include <set>

#include "base/format.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "settings/routing_checks.h"
#include "settings/settings.h"
#include "settings/text_util.h"

namespace zorel::settings {

using i18n::T;

namespace {

// T picks one of the two texts and the same args then fill whichever came back, so both texts of a
// call must take the same placeholders in the same order.
template <class... A>
Error MsgInValidate(std::string_view zh, std::string_view en, const A&... args) {
  return Error(Sprintf(T(zh, en), args...));
}

bool OneOf(std::string_view v, std::initializer_list<std::string_view> list) {
  for (auto x : list)
    if (x == v) return true;
  return false;
}

// The tailnet vendor's auth keys begin with this.
constexpr std::string_view kAuthKeyPrefix = "tskey-";
constexpr std::string_view kExampleDomain = "tail1234.example.net";

// Every field here is optional. Without a control URL, controlHost stays empty, which switches off
// the comparison at the end.
Status CheckTailnet(const Tailnet& t) {
  std::string controlHost;
  if (!t.ControlURL.empty()) {
    auto u = detail::ParseURL(t.ControlURL);
    if (!u || (u->scheme != "http" && u->scheme != "https") || u->host.empty())
      return Fail(MsgInValidate("控制服务器要是 http 或 https 链接", "The control server must be an http or https link"));
    controlHost = AsciiLower(u->host);
  }
  // The prefix is demanded only while no control URL is set; with one, a key may begin in any way
  // but still can't hold white space.
  if (!t.AuthKey.empty() && t.ControlURL.empty() && !t.AuthKey.starts_with(kAuthKeyPrefix))
    return Fail(MsgInValidate("auth key 以 %s 开头", "An auth key starts with %s", kAuthKeyPrefix));
  if (!t.AuthKey.empty() && detail::HasSpaceRune(t.AuthKey))
    return Fail(MsgInValidate("auth key 里不能有空格", "An auth key has no spaces"));
  std::string domain = AsciiLower(t.Domain);
  if (domain.empty()) return Ok();
  bool bad = domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string::npos;
  // NextRune moves i on by itself, so the loop has no step of its own. Letters and digits of any
  // script pass, not just ASCII ones.
  for (size_t i = 0; i < domain.size() && !bad;) {
    char32_t c = NextRune(domain, i);
    if (c != '.' && c != '-' && !detail::IsLetterOrDigitRune(c)) bad = true;
  }
  if (bad)
    return Fail(MsgInValidate("MagicDNS 域名的写法不对，例如 %s", "Malformed MagicDNS domain: write it as %s", kExampleDomain));
  // With the domain corp.example, both corp.example and login.corp.example are refused as control
  // hosts. The dot put before the domain keeps notcorp.example from matching. Both sides are in
  // lower case by now, so a difference in case can't hide a match.
  if (!controlHost.empty() && (controlHost == domain || controlHost.ends_with("." + domain)))
    return Fail(MsgInValidate("MagicDNS 域名不能是控制服务器的域名或它的上级",
                    "The MagicDNS domain can't be the control server's, or one above it"));
  return Ok();
}

constexpr int kMaxDevices = 250;

Status CheckDevices(const std::vector<GatewayDevice>& devices) {
  if (devices.size() > static_cast<size_t>(kMaxDevices))
    return Fail(MsgInValidate("最多给 %d 台设备单独设路由", "At most %d devices can have a route of their own", kMaxDevices));
  std::set<std::string> ips, macs;
  for (const auto& d : devices) {
    if (d.IP.empty() && d.MAC.empty())
      return Fail(MsgInValidate("设备要有地址或硬件地址", "A device needs an address or a hardware address"));
    if (!d.IP.empty()) {
      auto a = detail::ParseIPv4(d.IP);
      bool ok = a && !((*a)[0] == 0 && (*a)[1] == 0 && (*a)[2] == 0 && (*a)[3] == 0) && (*a)[0] != 127 &&
                ((*a)[0] & 0xF0) != 0xE0;
      if (!ok) return Fail(MsgInValidate("设备的地址要是 IPv4 地址: %s", "A device's address must be an IPv4 address: %s", d.IP));
    }
    // Only the exact form CanonMAC returns is accepted. Together with the strict IPv4 form this
    // gives one text per address, so the string sets below can find duplicates.
    if (!d.MAC.empty() && CanonMAC(d.MAC) != d.MAC)
      return Fail(MsgInValidate("硬件地址的写法不对: %s", "Malformed hardware address: %s", d.MAC));
    const std::string& who = d.IP.empty() ? d.MAC : d.IP;
    // True when both or neither are set: an empty Route with Bypass false gives true == true, and
    // a filled Route with Bypass true gives false == false.
    if (d.Route.empty() == !d.Bypass)
      return Fail(MsgInValidate("设备 %s 要么走一个路由组，要么不经过网关",
                      "Device %s either goes to one route group or is left out of the gateway", who));
    if ((!d.IP.empty() && ips.contains(d.IP)) || (!d.MAC.empty() && macs.contains(d.MAC)))
      return Fail(MsgInValidate("设备 %s 重复了", "Device %s is there twice", who));
    if (!d.IP.empty()) ips.insert(d.IP);
    if (!d.MAC.empty()) macs.insert(d.MAC);
  }
  return Ok();
}

}  // namespace

Status Settings::Validate() const {
  if (!OneOf(Language, {"zh", "zh-Hant", "en", "ja"})) return Fail(MsgInValidate("未知语言: %s", "Unknown language: %s", Language));
  if (!ValidAccent(Accent))
    return Fail(MsgInValidate("主题色要写成 #RRGGBB: %s", "The theme color must be #RRGGBB: %s", Accent));
  if (!OneOf(Appearance, {"system", "light", "dark"}))
    return Fail(MsgInValidate("未知外观: %s", "Unknown appearance: %s", Appearance));
  if (!Skin.empty() && !KnownSkin(Skin)) return Fail(MsgInValidate("未知皮肤: %s", "Unknown skin: %s", Skin));
  if (!OneOf(Borders, {"", "straight", "twisted"}))
    return Fail(MsgInValidate("未知边框样式: %s", "Unknown border style: %s", Borders));
  if (!OneOf(MCPPolicy, {"", "ask", "allow", "deny"}))
    return Fail(MsgInValidate("未知的 agent 变更策略: %s", "Unknown agent change policy: %s", MCPPolicy));
  if (MixedPort < 1 || MixedPort > 65535)
    return Fail(MsgInValidate("端口要在 1 到 65535 之间", "The port must be between 1 and 65535"));
  if (!OneOf(LogLevel, {"debug", "info", "warning", "error", "silent"}))
    return Fail(MsgInValidate("未知日志级别: %s", "Unknown log level: %s", LogLevel));
  if (!detail::IsHTTPURL(TestURL))
    return Fail(MsgInValidate("测速地址要是 http 或 https 链接", "The test URL must be an http or https link"));
  if (!DownloadURL.empty() && !detail::IsHTTPURL(DownloadURL))
    return Fail(MsgInValidate("下载测速文件要是 http 或 https 链接", "The download test file must be an http or https link"));
  // An unset count passes; the value is read only once it is known to be there.
  if (WebDAVKeepBackups && *WebDAVKeepBackups < 0)
    return Fail(MsgInValidate("保留备份数量需为 0 或更大", "Backups to keep must be 0 or more"));
  if (Tailnet.Hostname.find_first_of(" \t./\\:") != std::string::npos)
    return Fail(MsgInValidate("设备名只能用字母、数字和连字符", "The device name may only have letters, digits and hyphens"));
  if (auto st = CheckTailnet(Tailnet); !st) return st;
  if (auto st = CheckDevices(GatewayDevices); !st) return st;
  for (const auto& b : core::Items(Bypass)) {
    if (b.find_first_of(" \t,;") != std::string::npos)
      return Fail(MsgInValidate("不走代理的写法不对: %s", "Malformed bypass entry: %s", b));
  }
  // Ports of 0 or less are skipped below, so several may be off at once. With MixedPort and
  // SocksPort both 7890, the second insert fails and port 7890 is reported.
  std::vector<int> ports = {MixedPort, HTTPPort, SocksPort, ExtPort()};
  for (int p : ExtraPortNumbers()) ports.push_back(p);
  std::set<int> seen;
  for (int p : ports) {
    if (p <= 0) continue;
    if (!seen.insert(p).second) return Fail(MsgInValidate("端口 %d 用了两次", "Port %d is used twice", p));
  }
  // Routing and the core options come last, after the record's own fields have passed the tests
  // above.
  if (auto st = detail::CheckRouting(*this); !st) return st;
  return CoreOptions().Validate();
}

}  // namespace zorel::settings
