// The sections that set up the core's resolver, its geo databases and its controller for
// web dashboards.
#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

namespace {

using settings::Settings;
using StringList = core::StringList;

// One list-valued DNS setting: the row's key, its title and description in both languages, and a
// pointer to the Settings member it edits. The texts stay plain pointers to literals, so a table
// of these is cheap, and Tr picks the language later, in ListOf.
struct ListDef {
  const char* key;
  const char* zh;
  const char* en;
  const char* descZh;
  const char* descEn;
  StringList Settings::*field;
};

// Turns a definition into a list row whose getter and setter reach the setting through the member
// pointer. An edit replaces the whole list at once.
Row ListOf(UI& ui, const ListDef& d) {
  // Copied out of d because the row's functions run long after this call, and some callers pass a
  // temporary ListDef. Capturing d by reference would leave them with a dangling one.
  StringList Settings::*field = d.field;
  return ListRow(
      ui, Tr(d.zh, d.en), Tr(d.descZh, d.descEn), d.key,
      [field](const Settings& s) { return core::Items(s.*field); },
      [field](Settings& s, std::vector<std::string> v) { s.*field = std::move(v); });
}

// An action this window was given no hook for: said as a failure, never as done.
Status NoSuchAction() {
  return Fail(Error(Tr("这里做不到：这个 Zorel 没有这项操作", "This can't be done here: this Zorel has no such action")));
}

}  // namespace

// Reads the running state from the snapshot, not the user's wish from the settings. Only the exact
// word "on" counts; a takeover in another state reads as off.
bool TunOn(UI& ui) { return ui.snap.Get()->Takeover.Tun.Status == "on"; }

// Builds the section's rows in the order they are shown. The functions inside keep a pointer to ui
// and run after this returns, so the UI must outlive the rows.
std::vector<Row> DnsRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  // Passed as a function, not as text, so the TUN state is read when the note is worked out and
  // not fixed when the rows are built.
  rows.push_back(Note([u] {
    return TunOn(*u) ? Tr("TUN 开着，内置 DNS 总是启用", "TUN is on, so the built-in DNS is always on")
                     : Tr("域名怎么解析成 IP", "How domains resolve to IPs");
  }));
  // The getter joins the setting with the TUN state, while the setter writes s.DNS alone. With
  // s.DNS false and TUN on the switch reads on, yet the stored false is untouched, so it reads off
  // again once TUN ends.
  rows.push_back(SwitchFn(
      ui, Tr("内置 DNS", "Built-in DNS"),
      Tr("不开 TUN 时也由 mihomo 解析域名，而不是系统", "Let mihomo resolve domains instead of the system, even without TUN"),
      "dns", [u](const Settings& s) { return s.DNS || TunOn(*u); }, [](Settings& s, bool v) { s.DNS = v; },
      [u] { return TunOn(*u); }));
  rows.push_back(SegmentRow(ui, Tr("增强模式", "Enhanced mode"),
                            Tr("fake-ip 更快；redir-host 返回真实 IP，兼容性更好",
                               "fake-ip is faster; redir-host returns real IPs and is more compatible"),
                            "dnsmode", &Settings::DNSMode, {{"fake-ip", "fake-ip"}, {"redir-host", "redir-host"}},
                            "fake-ip"));
  // Shared by the two fake-ip rows below. The word must stay the same as the segment's value
  // above, or both rows would be hidden in the very mode they belong to.
  auto fake = [u] { return u->shownSettings().DNSMode == "fake-ip"; };
  Row range = TextRow(
      ui, Tr("Fake-IP 网段", "Fake-IP range"), Tr("分给域名的假地址从这里取", "Where the fake addresses for domains come from"),
      "fakerange", [](const Settings& s) { return s.FakeIPRange; },
      [](Settings& s, const std::string& v) {
        // Only the blanks around the text are removed here. The returned string is empty whatever
        // was typed, so this setter itself turns no range down.
        s.FakeIPRange = TrimmedCopy(v);
        return std::string();
      },
      {150, "", false, false});
  // Set before the push: push_back stores a copy, so a condition put on range afterwards would not
  // reach the row in the list.
  range.show = fake;
  rows.push_back(range);
  // The definition is a temporary that ends with this statement; the row stays valid because
  // ListOf takes the member pointer and the chosen texts out of it.
  Row filter = ListOf(ui, {"fakefilter", "Fake-IP 过滤", "Fake-IP filter", "这些域名拿真实 IP，如 +.lan、time.*.com",
                           "These domains get real IPs, as +.lan or time.*.com", &Settings::FakeIPFilter});
  filter.show = fake;
  rows.push_back(filter);
  rows.push_back(Heading(Tr("服务器", "Servers")));
  // Built once and shared by later calls, so it holds both languages instead of calling Tr, which
  // would freeze the language of the first call. The order here is the order on screen, and each
  // field must be a StringList member.
  static const ListDef servers[] = {
      {"ns", "上游服务器", "Upstream servers", "DoH、DoT 链接或 IP", "DoH or DoT links, or IPs", &Settings::Nameservers},
      {"defns", "引导服务器", "Bootstrap servers", "解析上面服务器自己的域名，要写 IP",
       "Resolve the servers above by name; must be IPs", &Settings::DefaultNameservers},
      {"fallback", "备用服务器", "Fallback servers", "上游的结果不可信时（如境外 IP）改问它们；可留空",
       "Asked when the upstream answer looks wrong, as a foreign IP; may be empty", &Settings::Fallback},
      {"proxyns", "节点域名服务器", "Servers for node names", "只用来解析节点的地址；可留空",
       "Only resolve the nodes' addresses; may be empty", &Settings::ProxyNameservers},
      {"proxypolicy", "节点域名策略", "Policy for node names",
       "域名=服务器，只用于这些节点的地址，如 +.nodes.example=https://dns.example/dns-query；其他节点不变",
       "domain=server, only for these nodes' addresses, as +.nodes.example=https://dns.example/dns-query; other nodes "
       "stay as they are",
       &Settings::ProxyNameserverPolicy},
      {"directns", "直连域名服务器", "Servers for direct connections",
       "解析走直连的域名；留空用上游服务器，写 system 用系统的 DNS",
       "Resolve names that connect directly; empty uses the upstream servers, system the system's DNS",
       &Settings::DirectNameservers},
      {"policy", "域名策略", "Nameserver policy", "域名=服务器，如 +.corp.example=10.0.0.53；同一域名可写多条",
       "domain=server, as +.corp.example=10.0.0.53; a domain may repeat", &Settings::NameserverPolicy},
  };
  for (const ListDef& d : servers) rows.push_back(ListOf(ui, d));
  rows.push_back(SwitchRow(ui, Tr("遵循规则", "Respect rules"),
                           Tr("DNS 查询也按分流规则走代理；要先填节点域名服务器",
                              "DNS queries follow the routing rules too; needs servers for node names"),
                           "respect", &Settings::RespectRules));
  rows.push_back(SwitchRow(ui, Tr("优先 HTTP/3", "Prefer HTTP/3"),
                           Tr("DoH 服务器支持时用 HTTP/3", "Use HTTP/3 with DoH servers that support it"), "h3",
                           &Settings::PreferH3));
  rows.push_back(Heading("Hosts"));
  rows.push_back(SwitchRow(ui, Tr("使用 Hosts", "Use hosts"), Tr("先查下面的 Hosts", "Look up the hosts below first"),
                           "usehosts", &Settings::UseHosts));
  rows.push_back(SwitchRow(ui, Tr("使用系统 Hosts", "Use the system's hosts"), Tr("也查 /etc/hosts", "Look up /etc/hosts too"),
                           "syshosts", &Settings::UseSystemHosts));
  // Each "domain=IP" line is kept as one string of the list; it is not split or checked in this
  // row.
  rows.push_back(ListOf(ui, {"hosts", "Hosts", "Hosts", "域名=IP，如 router.lan=192.168.1.1",
                             "domain=IP, as router.lan=192.168.1.1", &Settings::Hosts}));
  // The hook may be unset, so it is tested before the call. Either way the lambda yields a Status,
  // and a missing hook gives the failure from NoSuchAction and not the "flushed" message.
  rows.push_back(ActionRow(ui, Tr("清除 DNS 缓存", "Flush DNS cache"),
                           Tr("忘掉解析结果和 Fake-IP 映射，下次重新解析", "Forget resolved names and fake-ip mappings; they resolve again"),
                           "flush", Tr("清除", "Flush"), Tr("已清除 DNS 缓存", "DNS cache flushed"),
                           [](Actions& a) { return a.flushDNS ? a.flushDNS() : NoSuchAction(); }));
  return rows;
}

// Builds the rows for the geo databases: when to download, an immediate download, then one link
// field per database. Unlike DnsRows, it needs no pointer to ui, since its functions work only on
// the Settings or Actions handed to them.
std::vector<Row> GeoRows(UI& ui) {
  std::vector<Row> rows;
  rows.push_back(Note(Tr("GEOIP、GEOSITE 规则用的地址库", "The databases GEOIP and GEOSITE rules look up")));
  rows.push_back(SwitchRow(ui, Tr("自动更新", "Update automatically"),
                           Tr("按下面的间隔重新下载", "Download them again at the interval below"), "geoauto",
                           &Settings::GeoAutoUpdate));
  // The field takes any whole number the validation may judge (it says the range).
  rows.push_back(NumRow(
      ui, Tr("更新间隔", "Interval"), Tr("多久下载一次", "How often to download them"), "geoint", 0, 99999,
      [](const Settings& s) { return s.GeoUpdateInterval; }, [](Settings& s, int v) { s.GeoUpdateInterval = v; },
      Tr("小时", "h")));
  // The success text speaks of a download begun, not finished, because the work goes on in the
  // background after the hook has returned.
  rows.push_back(ActionRow(ui, Tr("立即更新", "Update now"),
                           Tr("从下面的地址重新下载，在后台进行", "Download again from the links below, in the background"),
                           "geonow", Tr("更新", "Update"),
                           Tr("已开始下载，内核下载完会自动载入", "Downloading; the core loads the files when done"),
                           [](Actions& a) { return a.updateGeo ? a.updateGeo() : NoSuchAction(); }));
  rows.push_back(Heading(Tr("下载地址", "Links")));
  // Like ListDef, but for single strings: the member is a std::string, and the name is the same in
  // both languages, so one is enough.
  struct Link {
    const char* key;
    const char* name;
    std::string Settings::*field;
  };
  static const Link links[] = {{"geoip", "GeoIP", &Settings::GeoIPURL},
                               {"geosite", "GeoSite", &Settings::GeoSiteURL},
                               {"mmdb", "MMDB", &Settings::MMDBURL}};
  for (const Link& l : links) {
    // Taken by value for the two lambdas, which then depend on nothing of the loop. For the
    // "geoip" entry they read and write s.GeoIPURL, and the description becomes "Where GeoIP
    // downloads from".
    std::string Settings::*field = l.field;
    rows.push_back(TextRow(
        ui, l.name, Sprintf(i18n::T("%s 的下载链接", "Where %s downloads from"), l.name), l.key,
        [field](const Settings& s) { return s.*field; },
        [field](Settings& s, const std::string& v) {
          // A link pasted with blanks or a line break at its ends is stored without them.
          s.*field = TrimmedCopy(v);
          return std::string();
        },
        {0, "", false, true}));
  }
  return rows;
}

std::string ControllerNote(const std::string& tcp) {
  if (tcp.empty())
    return Tr("给 metacubexd、zashboard 等网页面板一个控制接口",
              "A controller for web dashboards such as metacubexd and zashboard");
  return Tr("Zorel 当前控制接口是 ", "Zorel's controller is ") + tcp +
         Tr("，外部面板可直接使用这里的地址和密钥", "; dashboards can use this address and the secret below");
}

std::vector<Row> ControllerRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  // ControllerTCP comes from the snapshot, while the address field below edits the ExtController
  // setting. The two are separate values, so the note can name an address even when the field is
  // empty.
  rows.push_back(Note([u] { return ControllerNote(u->snap.Get()->ControllerTCP); }));
  rows.push_back(TextRow(
      ui, Tr("地址", "Address"),
      Tr("如 127.0.0.1:9090；留空关闭。0.0.0.0 会让局域网也能控制，要设密钥",
         "As 127.0.0.1:9090; empty is off. 0.0.0.0 lets the LAN control it too, so set a secret"),
      "ctl", [](const Settings& s) { return s.ExtController; },
      [](Settings& s, const std::string& v) {
        // Trimming matters for switching off: a field left with only blanks becomes the empty
        // string, which is the value that means off.
        s.ExtController = TrimmedCopy(v);
        return std::string();
      },
      {170, Tr("关闭", "Off"), false, false}));
  rows.push_back(TextRow(
      ui, Tr("密钥", "Secret"), Tr("面板连接时要填的密钥", "What dashboards enter to connect"), "secret",
      [](const Settings& s) { return s.ExtSecret; },
      [](Settings& s, const std::string& v) {
        // A secret therefore cannot begin or end with a blank, though blanks inside it stay. A
        // dashboard has to send the trimmed form.
        s.ExtSecret = TrimmedCopy(v);
        return std::string();
      },
      {170, "", true, false}));
  return rows;
}

}  // namespace zorel::ui::setwin
