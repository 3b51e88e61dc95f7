// The Developer networks section: the main switch, what this computer's networks look like
// now, the scenarios, the user's own internal networks and the terminal proxy lines.
#include <QHBoxLayout>

#include <algorithm>

#include "base/format.h"
#include "devnet/overlay.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/base/kit/tip.h"
#include "ui/desktop/settings/devnet.h"
#include "ui/desktop/settings/rows.h"
#include "ui/desktop/settings/sections.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

namespace zorel::ui::setwin {

using namespace controls;
using theme::Pal;

namespace {

// Reads a string member and gives an empty string when the key is absent or holds another type, so
// callers need no checks of their own. The result is a copy, independent of j.
std::string StrInDevnetSection(const Json& j, const char* key) {
  auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Returns a reference into j, or to one shared empty array when the key is absent or no array.
// Callers can loop over it or take its size straight away, but j must live as long as the
// reference is used, so don't pass a temporary.
const Json& Arr(const Json& j, const char* key) {
  static const Json none = Json::array();
  auto it = j.find(key);
  return it != j.end() && it->is_array() ? *it : none;
}

// The object counterpart of Arr, with the same lifetime rule. The empty fallback lets lookups be
// chained: without "env", the search for "tailscale" runs on an empty object and ends in empty
// values too.
const Json& Obj(const Json& j, const char* key) {
  static const Json none = Json::object();
  auto it = j.find(key);
  return it != j.end() && it->is_object() ? *it : none;
}

// Puts sep between parts, not after the last: "a" and "b" with ", " give "a, b". No parts give an
// empty string, which VpnFact and DnsFact rely on.
std::string Joined(const std::vector<std::string>& parts, const std::string& sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

// Copies what it needs out of the record, so the view stays valid after the snapshot is replaced.
// Each value is type-checked before it is read, and a bad one costs only itself, not the rest of
// the view.
DevView DevViewOf(const Json& dev) {
  DevView d;
  if (!dev.is_object()) return d;
  const Json& env = Obj(dev, "env");
  const Json& ts = Obj(env, "tailscale");
  // Only a real boolean counts; a 1 or the text "true" leaves installed at false, and
  // TailscaleWord then says "Not found" whatever else was read.
  if (auto it = ts.find("installed"); it != ts.end() && it->is_boolean()) d.ts.installed = it->get<bool>();
  d.ts.state = StrInDevnetSection(ts, "state");
  d.ts.iface = StrInDevnetSection(ts, "iface");
  d.ts.suffix = StrInDevnetSection(ts, "suffix");
  // Only the number of peers is kept, as the texts show nothing more of them.
  d.ts.peers = static_cast<int>(Arr(ts, "peers").size());
  for (const Json& v : Arr(env, "vpns")) {
    // Entries that are no objects are skipped, so vpns may be shorter than the array. An object
    // without "prefixes" still counts, with 0 networks.
    if (!v.is_object()) continue;
    d.vpns.push_back({StrInDevnetSection(v, "iface"), static_cast<int>(Arr(v, "prefixes").size())});
  }
  for (const Json& r : Arr(env, "resolvers"))
    if (r.is_object()) d.domains.push_back(StrInDevnetSection(r, "domain"));
  for (const Json& w : Arr(dev, "warnings"))
    if (w.is_string()) d.warnings.push_back(w.get<std::string>());
  d.exports = StrInDevnetSection(dev, "exports");
  d.unsets = StrInDevnetSection(dev, "unsets");
  return d;
}

// The order of the tests decides: not installed wins over everything, then an interface means
// connected, and the state word is looked at only when there is no interface.
std::string TailscaleWord(const TsFacts& t) {
  if (!t.installed) return Tr("未发现", "Not found");
  if (!t.iface.empty()) {
    // Empty parts are left out so that no separator stands alone. Interface utun4, suffix
    // tail.example and 3 peers give "Connected · utun4 · tail.example · 3 devices"; with no suffix
    // and no peers it is "Connected · utun4".
    std::vector<std::string> parts = {Tr("已连接", "Connected"), t.iface};
    if (!t.suffix.empty()) parts.push_back(t.suffix);
    if (t.peers > 0) parts.push_back(Sprintf(i18n::T("%d 台设备", "%d devices"), t.peers));
    return Joined(parts, " · ");
  }
  if (t.state == "NeedsLogin") return Tr("需要登录", "Needs login");
  // Takes in every state but "NeedsLogin", an empty one included.
  return Tr("未连接", "Not connected");
}

// The mesh scenario's word, where the user's settings come before detection: with the main switch
// off, or "mesh" among the switched-off scenarios, a connected Tailscale still reads "Not kept
// direct". Otherwise it is a shorter TailscaleWord, without interface and suffix.
std::string MeshWord(const settings::Settings& s, const TsFacts& t) {
  const auto& off = core::Items(s.DevOffScenarios);
  if (s.DevOff || std::find(off.begin(), off.end(), "mesh") != off.end()) return Tr("没有自动直连", "Not kept direct");
  if (!t.iface.empty())
    return t.peers > 0 ? Sprintf(i18n::T("已连接 · %d 台设备", "Connected · %d devices"), t.peers) : Tr("已连接", "Connected");
  // No interface is left at this point, so this gives "Not found", "Needs login" or "Not
  // connected".
  return TailscaleWord(t);
}

// Follows the main switch alone; single scenarios switched off don't change the word.
std::string DevnetState(const settings::Settings& s) {
  return s.DevOff ? Tr("没有自动放行", "Not kept direct") : Tr("自动直连", "Kept direct");
}

std::vector<std::pair<std::string, std::string>> DevnetFacts(const settings::Settings& s, const DevView& d) {
  std::vector<std::pair<std::string, std::string>> out;
  // Installed is tested first because MeshWord looks at the settings first. Without Tailscale and
  // with the main switch off, the fact is "Not found" and not "Not kept direct".
  out.emplace_back("Tailscale", d.ts.installed ? MeshWord(s, d.ts) : TailscaleWord(d.ts));
  std::vector<std::string> names;
  for (const auto& v : d.vpns) names.push_back(v.iface);
  // This pair is added even with no VPN, saying "None", while split DNS below is left out when
  // there is nothing to say.
  out.emplace_back(Tr("其他 VPN", "Other VPNs"), names.empty() ? Tr("没有", "None") : Joined(names, " · "));
  if (!d.domains.empty()) out.emplace_back(Tr("分流 DNS", "Split DNS"), Joined(d.domains, " · "));
  return out;
}

// Joins each VPN with its network count, as "utun5 (3 networks), utun6 (2 networks)".
std::string VpnFact(const DevView& d) {
  std::vector<std::string> parts;
  for (const auto& v : d.vpns) parts.push_back(Sprintf(i18n::T("%s（%d 个网段）", "%s (%d networks)"), v.iface, v.nets));
  return Joined(parts, ", ");
}

std::string DnsFact(const DevView& d) { return Joined(d.domains, ", "); }

// Works on a new list and keeps the order of the other ids. From mesh, lan, mesh, switching mesh
// on gives lan; switching it off gives lan, mesh. Every copy has to go, since a single one left
// behind would still make the scenario read as off.
std::vector<std::string> ScenarioSwitched(const std::vector<std::string>& off, const std::string& id, bool on) {
  std::vector<std::string> out;
  for (const auto& x : off)
    if (x != id) out.push_back(x);
  if (!on) out.push_back(id);
  return out;
}

namespace {

// Parses the current snapshot's record again on each call and returns the view by value, so
// callers hold no reference into a snapshot that may be replaced.
DevView DevNow(UI& ui) { return DevViewOf(ui.snap.Get()->Dev); }

// A detected fact: one line in the second ink, cut with "…", the whole text as its tooltip.
QWidget* DevFact(QWidget* parent, const Pal& p, std::function<std::string()> text) {
  auto* t = MakeText(parent, p, text, {tvSized(12, tvOptScale.control), 400}, Fixed(p.ink2));
  t->setMaximumWidth(static_cast<int>(tvSized(320, 480)));
  t->setAlign(Qt::AlignRight | Qt::AlignVCenter);
  // The line may be cut at its maximum width, so the full text goes to the tooltip and to
  // accessibility, and both are set again when the fact changes. The lambda keeps its own copy of
  // text because it runs after DevFact has returned.
  kit::Watch(t, [t, text] {
    std::string s = text();
    t->setAccessible(s);
    kit::SetTip(t, s);
  });
  return t;
}

// Makes a row whose value is worked out from the view by fact. The control function is only stored
// here and builds its widget when called with a parent, so title, key and fact are fixed now but
// the value is read later.
Row FactRow(UI& ui, std::string title, std::string desc, const std::string& key, std::function<std::string(const DevView&)> fact) {
  UI* u = &ui;
  Row r = Opt(std::move(title), std::move(desc), [u, key, fact](QWidget* parent, const Pal& p) -> QWidget* {
    QWidget* w = DevFact(parent, p, [u, fact] { return fact(DevNow(*u)); });
    w->setObjectName(QS("fact-" + key));
    return w;
  });
  return r;
}

// A terminal line that follows the snapshot: the snippet is made again when its text changes.
Row DevSnippet(UI& ui, const std::string& key, std::string title, std::string desc,
               std::function<std::string(const DevView&)> text) {
  UI* u = &ui;
  // Made with an empty command just to get the row's title, description and other fields; its
  // control is replaced below by one that follows the snapshot.
  Row r = CmdSnippet(ui, key, title, desc, "");
  r.control = [u, key, title, desc, text](QWidget* parent, const Pal& p) -> QWidget* {
    // Made again in the form the row was built in (the TV's, on the TV).
    auto* region = kit::Rebuild<std::string>(parent, [u, text] { return text(DevNow(*u)); },
                                             tvInRowScope([u, key, title, desc, text, p](QWidget* in) -> QWidget* {
                                               // Read untracked: the function given to Rebuild
                                               // above already follows the text and decides when to
                                               // build again, so the builder must not depend on the
                                               // snapshot by itself.
                                               std::string cmd = kit::Untracked([&] { return text(DevNow(*u)); });
                                               // A second snippet row, made with the real command,
                                               // of which only the control is used.
                                               Row inner = CmdSnippet(*u, key, title, desc, cmd);
                                               return inner.control(in, p);
                                             }));
    return region;
  };
  // Tests exports whichever text the row shows, so the lines that set the terminal proxy and those
  // that undo it appear and vanish together.
  r.show = [u] { return !DevNow(*u).exports.empty(); };
  return r;
}

}  // namespace

// Builds the section from the main switch down to the terminal lines. Rows that depend on
// detection are added in any case and carry a show condition, so they can come and go without the
// list being built again.
std::vector<Row> DevnetRows(UI& ui) {
  UI* u = &ui;
  std::vector<Row> rows;
  rows.push_back(Note(Tr("让本地开发、局域网、容器、Tailscale 和公司 VPN 不受代理影响",
                         "Keeps local development, the LAN, containers, Tailscale and company VPNs clear of the proxy")));
  // The setting is stored the other way round, as DevOff, so both getter and setter negate it.
  rows.push_back(SwitchFn(
      ui, Tr("自动放行开发者网络", "Keep developer networks direct"),
      Tr("全局模式下也生效；你自己写的规则优先", "Works in global mode too; your own rules come first"), "devnet",
      [](const settings::Settings& s) { return !s.DevOff; }, [](settings::Settings& s, bool on) { s.DevOff = !on; }));
  Row warn;
  warn.kind = Row::Block;
  warn.control = [u](QWidget* parent, const Pal& p) -> QWidget* {
    // A warning's own text is its key, so one whose words change counts as a different warning.
    return kit::List<std::string>(
        parent, [u] { return DevNow(*u).warnings; }, [](const std::string& w) { return w; },
        tvInRowScope([p](const std::string& w, QWidget* in) -> QWidget* {
          auto* t = MakeText(in, p, w, {tvSized(12, tvOptScale.desc), 400}, Fixed(p.accentLine));
          t->setWrap(3);
          t->setContentsMargins(0, 9, 0, 0);  // 9 above each warning
          t->setAccessible(w);
          t->setObjectName("devnet-warning");
          return t;
        }));
  };
  rows.push_back(warn);
  rows.push_back(Heading(Tr("这台 Mac 上的网络", "Networks on this Mac")));
  rows.push_back(FactRow(ui, "Tailscale", Tr("每 20 秒看一次，变了自动更新", "Checked every 20 seconds and updated as it changes"),
                         "tailscale", [](const DevView& d) { return TailscaleWord(d.ts); }));
  Row vpn = FactRow(ui, Tr("其他 VPN", "Other VPNs"), Tr("这些网段从 VPN 自己的网卡出去", "These networks leave by the VPN's own interface"),
                    "vpns", VpnFact);
  // VpnFact is empty without VPNs, so the row is hidden then; the split DNS row does the same. The
  // Tailscale row needs no condition, since TailscaleWord has words for every case.
  vpn.show = [u] { return !DevNow(*u).vpns.empty(); };
  rows.push_back(vpn);
  Row dns = FactRow(ui, Tr("分流 DNS", "Split DNS"), Tr("这些域名继续问系统指定的 DNS", "These domains keep asking the DNS the system names for them"),
                    "dns", DnsFact);
  dns.show = [u] { return !DevNow(*u).domains.empty(); };
  rows.push_back(dns);
  rows.push_back(Heading(Tr("场景", "Scenarios")));
  for (const devnet::Scenario& sc : devnet::Scenarios()) {
    // An own copy of the id, captured by value in the lambdas, which outlive this loop.
    std::string id(sc.ID);
    rows.push_back(SwitchFn(
        ui, sc.Name(), sc.Desc(), "dev-" + id,
        [id](const settings::Settings& s) {
          const auto& off = core::Items(s.DevOffScenarios);
          return std::find(off.begin(), off.end(), id) == off.end();
        },
        [id](settings::Settings& s, bool on) { s.DevOffScenarios = ScenarioSwitched(core::Items(s.DevOffScenarios), id, on); },
        [u] { return u->shownSettings().DevOff; }));
  }
  rows.push_back(Heading(Tr("更多", "More")));
  rows.push_back(ListRow(
      ui, Tr("我的内网", "My internal networks"),
      Tr("公司的域名后缀或网段，如 corp.example.com、10.8.0.0/16；系统代理、DNS、规则和 TUN 都会用到",
         "Your company's domain suffixes or networks, such as corp.example.com or 10.8.0.0/16; the system proxy, DNS, "
         "rules and TUN all use them"),
      "devextra", [](const settings::Settings& s) { return core::Items(s.DevExtra); },
      [](settings::Settings& s, std::vector<std::string> v) { s.DevExtra = std::move(v); }));
  rows.push_back(DevSnippet(ui, "devexports", Tr("终端代理", "Terminal proxy"),
                            Tr("命令行工具不看系统代理。贴到终端里，内网地址会自动跳过代理",
                               "Command-line tools ignore the system proxy. Paste this into a terminal; internal "
                               "addresses skip the proxy"),
                            [](const DevView& d) { return d.exports; }));
  rows.push_back(DevSnippet(ui, "devunsets", Tr("关闭终端代理", "Turn off the terminal proxy"),
                            Tr("贴到同一个终端窗口里，恢复不走代理；关掉窗口也一样",
                               "Paste it into the same terminal window to stop using the proxy. Closing the window does "
                               "the same"),
                            [](const DevView& d) { return d.unsets; }));
  return rows;
}

// The main switch alone, for use outside the section's rows. It reads and writes the same DevOff
// setting under the same "devnet" key as the row in DevnetRows, so the two show one state.
QWidget* DevnetSwitch(UI& ui, QWidget* parent, const Pal& p) {
  UI* u = &ui;
  auto* holder = new QWidget(parent);
  auto* on = Mirror<bool>(
      holder, [u] { return !u->shownSettings().DevOff; },
      [u](const bool& v) { SetOpt(*u, "devnet", [v](settings::Settings& s) { s.DevOff = !v; }); });
  auto* sw = Toggle(holder, p, on);
  sw->setAccessibleName(QS(Tr("自动放行开发者网络", "Keep developer networks direct")));
  sw->setObjectName("devnet-switch");
  // The holder has no layout to size it, so it takes the switch's size, which is known only once
  // the switch is made.
  holder->setFixedSize(sw->size());
  holder->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return holder;
}

// "devnet" names the section to show and must match the name OpenDevnet sets.
QWidget* DevnetSection(UI& ui, QWidget* parent, const Pal& p) {
  auto* w = SectionRowsView(ui, p, parent, "devnet");
  w->setObjectName("devnet-section");
  return w;
}

// Sets the state first and opens the window last, so that it comes up on this section. The search
// text and the lit row are cleared as well, so nothing from an earlier search carries over.
void OpenDevnet(UI& ui) {
  State& st = StateOf(ui);
  st.query.Set("");
  st.lit.reset();
  st.section.Set("devnet");
  OpenSettings(ui);
}

}  // namespace zorel::ui::setwin
