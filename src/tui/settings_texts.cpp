// The Settings page's catalogue: a display name and a one-line description for each setting
// key, so the page shows a person something better than the bare key. It holds the keys of
// every edition; a key is looked up only when the instance reports it.
#include <array>

#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {

// Pairs setting keys with Chinese and English texts by position in two fixed tables, then serves
// them from one map that is built on the first lookup and shared by later ones. The lookup
// functions all go through that map, so they agree on which keys are known. A key without an entry
// is not an error: its name falls back to the key itself and its description to an empty string.
// Both languages stay in the map, and the text to show is taken from the pair at each lookup.
struct Texts {
  // The initialisers below are positional, so this order is what gives each string its meaning:
  // the name in Chinese and English, then the description in Chinese and English. All four members
  // have the same type, so swapping two of them in a row still compiles and shows the wrong text.
  // The views point at string literals, which live as long as the program.
  std::string_view nameZh, nameEn, aboutZh, aboutEn;
};

// Nothing but the index ties a key to its texts: "mixedPort" is at index 13 here, and index 13 of
// kTexts holds "Mixed port". Insert, remove or move a key in both tables at the same place, and
// change both sizes together. Too many initialisers stop the build, but too few don't: the array
// fills its tail with empty views, so a forgotten row at the end gives blank texts, and one
// forgotten in the middle also shifts every row after it by one.
constexpr std::array<std::string_view, 94> kKeys = {
    "language",        "accent",          "appearance",        "borders",           "skin",
    "largeText",       "skinStill",       "heroRoute",         "gateway",           "tunKeepSystemDns",
    "gatewayAuto",     "gatewayAutoLan",  "gatewayDevices",    "mixedPort",         "allowLan",
    "bypass",          "logLevel",        "testUrl",           "downloadUrl",       "webdavKeepBackups",
    "subscriptionUserAgent", "routeTargets", "routing",        "commonRegions",     "startHidden",
    "traySpeed",       "traySpeedTwoLines", "vpnOnDemand",     "toggleShortcut",    "mcpPolicy",
    "nearby",          "vpnExcluded",     "hideFromRecents",   "noBootStart",       "noNotifySpeed",
    "tailnet",         "httpPort",        "socksPort",         "authentication",    "lanAllowedIps",
    "extraPorts",      "ipv6",            "unifiedDelay",      "tcpConcurrent",     "findProcess",
    "interface",       "keepAliveInterval", "disableKeepAlive", "fingerprint",      "urlTestInterval",
    "urlTestTolerance", "healthInterval", "dns",               "dnsMode",           "nameservers",
    "defaultNameservers", "fallback",     "proxyNameservers",  "proxyNameserverPolicy", "directNameservers",
    "nameserverPolicy", "fakeIpRange",    "fakeIpFilter",      "hosts",             "respectRules",
    "useHosts",        "useSystemHosts",  "preferH3",          "tunStack",          "strictRoute",
    "tunDevice",       "tunMtu",          "autoDetectInterface", "dnsHijack",       "endpointIndependentNat",
    "blockStun",       "sniff",           "sniffHttp",         "sniffTls",          "sniffQuic",
    "sniffOverride",   "sniffForceDnsMapping", "sniffParsePureIp", "sniffSkip",     "devNetOff",
    "devNetOffScenarios", "devNetExtra",  "geoAutoUpdate",     "geoUpdateInterval", "geoipUrl",
    "geositeUrl",      "mmdbUrl",         "extController",     "extSecret",
};

// In the order of kKeys.
constexpr std::array<Texts, 94> kTexts = {{
    {"语言", "Language", "界面使用的语言", "The language of the interface"},
    {"主题色", "Theme color", "按钮、选中项和图表的强调色", "The accent of buttons, selections and charts"},
    {"外观", "Appearance", "浅色、深色，或跟随系统", "Light, dark, or as the system is"},
    {"边框", "Borders", "卡片边框画成直线或手绘线", "Card borders drawn straight or hand-drawn"},
    {"皮肤", "Skin", "窗口的皮肤", "The window's skin"},
    {"文字大小", "Text size", "把桌面上的文字放大到 125%", "Enlarge desktop text to 125%"},
    {"静止皮肤", "Still skin", "皮肤不播放动画", "The skin plays no animation"},
    {"首页路由", "Home route", "首页大字显示哪条路由的出口", "Which route's exit the home page shows large"},
    {"网关模式", "Gateway mode", "局域网里其他设备经这台电脑上网", "Other LAN devices go out through this computer"},
    {"保留系统 DNS", "Keep system DNS", "TUN 打开时不改系统的 DNS", "TUN leaves the system's DNS as it is"},
    {"自动分配", "Assign automatically", "新设备从这台电脑拿到地址", "New devices get their addresses from this computer"},
    {"网关局域网", "Gateway LAN", "允许自动分配地址的局域网", "The LAN on which assigning addresses was allowed"},
    {"网关设备", "Gateway devices", "有自己路由的局域网设备", "LAN devices with a route of their own"},
    {"混合端口", "Mixed port", "HTTP 和 SOCKS5 共用一个端口，系统代理指向它", "One port for both HTTP and SOCKS5; the system proxy points at it"},
    {"允许局域网连接", "Allow LAN connections", "同一网络的设备可以把 Zorel 当代理用", "Devices on the same network can use Zorel as their proxy"},
    {"绕过", "Bypass", "不经过系统代理的地址", "Addresses that skip the system proxy"},
    {"日志级别", "Log level", "内核写多详细的日志", "How much the core logs"},
    {"测速地址", "Test URL", "测节点延迟时访问的地址", "The address visited to measure a node's delay"},
    {"下载测速文件", "Download test file", "测下载速度时下载的文件", "The file downloaded to measure download speed"},
    {"保留备份数", "Backups to keep", "WebDAV 上保留多少份带时间的备份，最新的；null 保留 20 份，0 全部保留", "How many timestamped WebDAV backups stay, the newest; null keeps 20, 0 keeps them all"},
    {"订阅 User-Agent", "Subscription User-Agent", "下载订阅时发送的客户端标识；有些服务按它决定是否允许", "The client identity sent when downloading subscriptions; some services use it to allow access"},
    {"路由测速站点", "Route test sites", "每条路由测延迟用的站点", "The sites each route measures delays on"},
    {"路由", "Routing", "路由组、服务和它们的顺序", "Route groups, services and their order"},
    {"常用地区", "Common regions", "节点列表里排在前面的地区", "Regions listed first among the nodes"},
    {"启动时隐藏", "Start hidden", "启动时不打开窗口", "Start without opening the window"},
    {"在菜单栏显示网速", "Show network speed in the menu bar", "托盘图标旁显示当前网速", "The speeds now beside the tray icon"},
    {"网速分两行显示", "Show the speed on two lines", "上传和下载各占一行", "Upload and download on a line each"},
    {"自动重连", "Reconnect automatically", "网络变化后自动重新连接", "Connect again by itself after the network changes"},
    {"全局快捷键", "Global shortcut", "在任何地方显示或隐藏窗口的按键", "The keys that show or hide the window from anywhere"},
    {"agent 修改时", "When an agent makes a change", "读取总是允许；修改会先问你、直接生效，或被拒绝", "Reading is always allowed; a change asks you first, goes through, or is refused"},
    {"附近的 Zorel", "Nearby Zorel", "这个网络里其他 Zorel 看到的名字", "The name other Zorels on this network see"},
    {"不经过 Zorel 的应用", "Apps that skip Zorel", "这些应用的流量不进入 Zorel", "These apps' traffic doesn't enter Zorel"},
    {"从最近应用隐藏", "Hide from recent apps", "不在最近使用的应用里出现", "Not shown among the recent apps"},
    {"开机不连接", "Don't connect at boot", "开机后不自动连接", "Don't connect by itself after the device starts"},
    {"通知里不显示网速", "No speeds in the notification", "常驻通知只显示状态", "The lasting notification shows the state only"},
    {"内置 Tailscale", "Built-in Tailscale", "Zorel 自带的 tailnet 节点", "The tailnet node built into Zorel"},
    {"HTTP 端口", "HTTP port", "只做 HTTP 代理的端口；0 为关闭", "A port for HTTP proxying only; 0 is off"},
    {"SOCKS 端口", "SOCKS port", "只做 SOCKS5 的端口；0 为关闭", "A port for SOCKS5 only; 0 is off"},
    {"认证", "Authentication", "用户名:密码；局域网设备先登录，这台 Mac 不用", "user:password; LAN devices sign in first, this Mac never does"},
    {"允许的地址", "Allowed addresses", "只有这些网络里的设备能连接，如 192.168.0.0/16", "Only devices in these networks may connect, as 192.168.0.0/16"},
    {"额外端口", "Extra ports", "总是走某个路由组的端口", "Ports that always leave by one route group"},
    {"IPv6", "IPv6", "什么时候解析和连接 IPv6 地址", "When to resolve and connect to IPv6 addresses"},
    {"统一延迟", "Unified delay", "测速时不算握手，不同协议的延迟可以比较", "Leave out the handshake when testing, so delays of different protocols compare"},
    {"TCP 并发", "TCP concurrent", "一个域名有多个 IP 时同时连接，用最先连上的", "When a domain has several IPs, dial them all and use the first to connect"},
    {"进程匹配", "Process matching", "找出连接背后的应用；strict 只在规则需要时找", "Find the app behind a connection; strict only when a rule needs it"},
    {"出站网卡", "Outbound interface", "流量从哪个网卡出去，如 en0；留空自动选择", "The interface traffic leaves by, as en0; empty picks it"},
    {"保活间隔", "Keep-alive interval", "TCP 保活包之间的秒数", "Seconds between TCP keep-alive probes"},
    {"关闭保活", "Disable keep-alive", "不发送 TCP 保活包", "Send no TCP keep-alive probes"},
    {"TLS 指纹", "TLS fingerprint", "连接节点时模仿的浏览器 TLS 指纹", "The browser TLS fingerprint shown to nodes"},
    {"测速间隔", "Test interval", "自动测速之间的秒数", "Seconds between automatic delay tests"},
    {"容差", "Tolerance", "另一个节点要快多少，自动选择才换过去", "How much faster another node must be before Auto switches"},
    {"健康检查间隔", "Health check interval", "检查 Provider 节点是否可用的间隔秒数", "Seconds between checks that Providers' nodes work"},
    {"内置 DNS", "Built-in DNS", "由内核解析域名", "The core resolves names itself"},
    {"增强模式", "Enhanced mode", "fake-ip 更快；redir-host 返回真实 IP，兼容性更好", "fake-ip is faster; redir-host returns real IPs and is more compatible"},
    {"上游服务器", "Upstream servers", "解析域名用的 DNS 服务器", "The DNS servers that resolve names"},
    {"引导服务器", "Bootstrap servers", "解析其他 DNS 服务器名字用的服务器", "Servers that resolve the names of the other DNS servers"},
    {"备用服务器", "Fallback servers", "上游结果不可信时使用的服务器", "Servers used when the upstream answer can't be trusted"},
    {"解析节点名的服务器", "Servers for node names", "解析节点服务器名字用的 DNS", "The DNS that resolves the nodes' server names"},
    {"节点名解析策略", "Policy for node names", "按域名为节点名字指定 DNS 服务器", "DNS servers for node names, by domain"},
    {"直连用的服务器", "Servers for direct connections", "直连流量解析域名用的 DNS", "The DNS that direct traffic resolves names with"},
    {"域名解析策略", "Nameserver policy", "按域名指定 DNS 服务器", "DNS servers chosen by domain"},
    {"Fake-IP 范围", "Fake-IP range", "fake-ip 模式分配地址的网段", "The range fake-ip mode hands addresses from"},
    {"Fake-IP 过滤", "Fake-IP filter", "这些域名返回真实 IP", "These domains get their real IPs"},
    {"Hosts", "Hosts", "固定的域名和地址", "Fixed names and addresses"},
    {"遵守规则", "Respect rules", "DNS 查询也按规则走路由", "DNS queries follow the rules too"},
    {"使用 hosts", "Use hosts", "解析时先查上面的 Hosts", "Look names up in the Hosts above first"},
    {"使用系统 hosts", "Use the system's hosts", "解析时也查系统的 hosts 文件", "Look names up in the system's hosts file too"},
    {"优先 HTTP/3", "Prefer HTTP/3", "DoH 服务器优先用 HTTP/3", "Use HTTP/3 for DNS over HTTPS when it can"},
    {"协议栈", "Stack", "mixed：TCP 用 system，UDP 用 gVisor；mips：内核自带的协议栈", "mixed: system for TCP, gVisor for UDP; mips: the core's own stack"},
    {"严格路由", "Strict route", "所有流量都进 TUN，防止绕过", "All traffic enters TUN, so none slips past"},
    {"设备", "Device", "TUN 设备的名字，如 utun1024；留空由系统决定", "The TUN device's name, as utun1024; empty lets the system pick"},
    {"MTU", "MTU", "最大的包，单位字节", "The largest packet, in bytes"},
    {"自动检测网卡", "Detect interface", "自动找出流量出去的网卡", "Find the interface traffic leaves by"},
    {"DNS 劫持", "DNS hijack", "发往这些地址的 DNS 查询交给 mihomo，如 any:53", "DNS queries to these addresses go to mihomo, as any:53"},
    {"端点独立 NAT", "Endpoint-independent NAT", "UDP 映射不随目标变化，游戏和通话更稳", "UDP mappings don't change with the destination, for games and calls"},
    {"屏蔽 STUN", "Block STUN", "拦下 STUN 流量，防止暴露真实地址", "Block STUN traffic so the real address isn't shown"},
    {"嗅探", "Sniffing", "从流量里读出域名", "Read the domain from the traffic"},
    {"HTTP 嗅探端口", "HTTP sniffing ports", "在这些端口嗅探 HTTP，如 443 或 8080-8880", "Sniff HTTP on these ports, as 443 or 8080-8880"},
    {"TLS 嗅探端口", "TLS sniffing ports", "在这些端口嗅探 TLS，如 443 或 8443", "Sniff TLS on these ports, as 443 or 8443"},
    {"QUIC 嗅探端口", "QUIC sniffing ports", "在这些端口嗅探 QUIC，如 443", "Sniff QUIC on these ports, as 443"},
    {"覆盖目标", "Override destination", "用嗅探到的域名代替连接的目标", "Use the sniffed domain as the connection's destination"},
    {"强制 DNS 映射", "Force DNS mapping", "对映射过的地址也嗅探", "Sniff mapped addresses too"},
    {"嗅探纯 IP", "Sniff pure IPs", "只有 IP 的连接也嗅探", "Sniff connections that come with an IP alone"},
    {"跳过", "Skip", "这些域名不嗅探", "Domains left unsniffed"},
    {"关闭开发者网络绕过", "Disable developer network bypass", "Tailscale、VPN 和内网不再自动直连", "Tailscale, VPNs and internal networks no longer go direct by themselves"},
    {"关闭的开发者场景", "Disabled developer scenarios", "不自动直连的开发者场景", "Developer scenarios that don't go direct by themselves"},
    {"我的内网", "My internal networks", "总是直连的内部网络和域名", "Internal networks and domains that always go direct"},
    {"自动更新", "Update automatically", "定时更新 GeoIP 和 GeoSite 数据", "Update the GeoIP and GeoSite data on a schedule"},
    {"间隔", "Interval", "地理数据更新之间的小时数", "Hours between updates of the geo data"},
    {"GeoIP", "GeoIP", "GeoIP 数据的下载地址", "Where the GeoIP data is downloaded from"},
    {"GeoSite", "GeoSite", "GeoSite 数据的下载地址", "Where the GeoSite data is downloaded from"},
    {"MMDB", "MMDB", "MMDB 数据的下载地址", "Where the MMDB data is downloaded from"},
    {"地址", "Address", "如 127.0.0.1:9090；留空为关闭", "As 127.0.0.1:9090; empty is off"},
    {"密钥", "Secret", "面板连接时填写的密钥", "What dashboards enter to connect"},
}};

}  // namespace

// Returns a reference to the one shared map, so callers neither copy nor free it, and iterators
// from separate calls can be compared with each other. Iteration follows the byte order of the
// keys, not the order of the tables: "accent" comes first although "language" heads kKeys. Code
// that wants the catalogue's own order can't get it from here.
const std::map<std::string, settingText>& settingTexts() {
  // A function-local static is initialised the first time control gets here, and the language
  // makes concurrent first calls wait for that one initialisation. Building on first use also
  // means that a caller running during another file's static initialisation still finds a filled
  // map. If the lambda throws, for instance when memory runs out, the static counts as
  // uninitialised and the next call tries again.
  static const std::map<std::string, settingText> m = [] {
    // The map is filled under a local, non-const name, because m itself is const from the moment
    // it exists.
    std::map<std::string, settingText> out;
    // The loop is bounded by kKeys and uses the same i for kTexts, so kTexts must have at least as
    // many elements; both are declared with 94. In the last round, i = 93 joins "extSecret" with
    // the row named "Secret". emplace leaves an existing entry alone, so if a key were listed
    // twice, its first row would win and the later one would be dropped without a sign.
    for (size_t i = 0; i < kKeys.size(); i++)
      out.emplace(std::string(kKeys[i]), settingText{{kTexts[i].nameZh, kTexts[i].nameEn}, {kTexts[i].aboutZh, kTexts[i].aboutEn}});
    // Returned by value into m, so the finished map doesn't depend on the lambda's locals.
    return out;
  }();
  // The reference stays good after the return because m has static storage; it ends only when the
  // program's statics are destroyed.
  return m;
}

// Tells a known key from an unknown one, which the result of settingName alone can't do reliably,
// since a display name may equal its key. The match is exact and case-sensitive: "mixedPort" is
// found, "mixedport" is not. The view is copied into a std::string because the map's default
// ordering takes only its own key type.
bool inCatalogue(std::string_view key) { return settingTexts().contains(std::string(key)); }

// Gives the display name, or the key unchanged when the catalogue has no entry, so a caller has
// something to show for a setting that was never listed here. The result is a string of its own
// and doesn't depend on the view passed in.
std::string settingName(std::string_view key) {
  // The iterator outlives the temporary string used for the search, since it points into the
  // shared map and not at the search key.
  auto it = settingTexts().find(std::string(key));
  // The comparison with end() must come before it->second is touched, as end() can't be
  // dereferenced. The second call to settingTexts() yields the same map, which is what makes the
  // comparison valid.
  return it == settingTexts().end() ? std::string(key) : it->second.name.String();
}

// Unlike settingName, this falls back to an empty string, not to the key: repeating the key as a
// description would tell a reader nothing. A caller that lays out a line for the description has
// to allow for it being empty.
std::string settingAbout(std::string_view key) {
  auto it = settingTexts().find(std::string(key));
  // String() is called on the stored pair at every lookup, and its result is not kept in the map.
  return it == settingTexts().end() ? std::string() : it->second.about.String();
}

}  // namespace zorel::tui
