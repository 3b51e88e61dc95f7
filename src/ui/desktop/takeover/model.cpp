/*
 * Turns a snapshot and the shown settings into the words, colours and flags the takeover and TUN
 * widgets display, and decides which clicks may call the controller. The functions only read their
 * arguments, so the same input gives the same result for the current language. The way functions
 * read an entry together with the pending keys, where a running change outranks the stored status.
 * The summary functions build on each other: sources are filtered, worded, merged with the tool
 * count into problems, and only then folded into one line.
 */
#include "ui/desktop/takeover/model.h"

#include <algorithm>

#include "base/format.h"
#include "base/json.h"
#include "base/strings.h"
#include "i18n/i18n.h"

namespace zorel::ui::takeover {

using i18n::T;

namespace {


// An id other than kTun falls back to the system proxy entry. The result refers into s, so it must
// not outlive the snapshot.
const app::Entry& entryOf(const Snapshot& s, std::string_view way) {
  return way == kTun ? s.Takeover.Tun : s.Takeover.System;
}

// The gateway state is a JSON value. The object test comes first, so a null or otherwise shaped
// value counts as not wanted.
bool gatewayWanted(const Snapshot& s) {
  return s.Takeover.Gateway.is_object() && GetBool(s.Takeover.Gateway, "wanted");
}

std::string applying() { return std::string(T("正在应用…", "Applying…")); }
std::string installing() { return std::string(T("正在安装，请在系统弹窗中确认…", "Installing; confirm in the system dialog…")); }
std::string notInUse() { return std::string(T("未使用", "Not in use")); }
std::string active() { return std::string(T("生效中", "Active")); }

}  // namespace

std::string busyKey(std::string_view way) { return "entry:" + std::string(way); }

bool isPending(const Snapshot& s, std::string_view key) {
  return std::find(s.Pending.begin(), s.Pending.end(), key) != s.Pending.end();
}

std::string wayLabel(std::string_view way) {
  if (way == kTun) return "TUN";
  return std::string(T("系统代理", "System proxy"));
}

bool wayPicked(const Snapshot& s, std::string_view way) { return entryOf(s, way).Wanted; }

bool tunInUse(const Snapshot& s) { return s.Takeover.On && s.Takeover.Tun.Wanted; }

// The order of the checks is the priority: a pending change hides everything, an unwanted way
// hides its errors, and takeover being off hides the entry's status. An entry with Status "error"
// that is not wanted therefore reads "Not in use", not its Detail.
WayStatus wayStatus(const Pal& pal, const Snapshot& s, std::string_view way) {
  const app::Entry& e = entryOf(s, way);
  // The id is narrowed to one of the two known keys, so an unknown id reads the same way here as
  // in entryOf.
  bool busy = isPending(s, busyKey(way == kTun ? kTun : kSys));
  if (busy && way == kTun && e.Status == "install") return {installing(), pal.faint, pal.mute};
  if (busy) return {applying(), pal.faint, pal.mute};
  if (!e.Wanted) return {notInUse(), pal.faint, pal.mute};
  if (!s.Takeover.On) return {std::string(T("接管后生效", "Takes effect once taken over")), pal.faint, pal.mute};
  if (e.Status == "hijacked") return {std::string(T("被其他程序改掉了", "Changed by another app")), pal.signal, pal.signal};
  if (e.Status == "error") return {e.Detail, pal.signal, pal.signal};
  if (e.Status == "on") {
    std::string text = active();
    if (way == kTun && !e.Detail.empty()) text += " · " + e.Detail;
    return {text, pal.good, pal.mute};
  }
  // Reached by a wanted entry whose status is none of the above, such as "install" with no change
  // pending.
  return {applying(), pal.faint, pal.mute};
}

WayLine wayLine(const Pal& pal, const Snapshot& s) {
  // TUN wins when both ways are wanted. When neither is, the system proxy stands in and its status
  // gives "Not in use".
  std::string_view cur = s.Takeover.Tun.Wanted ? kTun : kSys;
  WayLine l;
  l.status = wayStatus(pal, s, cur);
  // Only the text is replaced: the dot and text colours stay those of the TUN status, and shimmer
  // still follows the TUN key. The tip is copied afterwards so that it carries the replaced text.
  if (s.Takeover.Tun.Wanted && s.Takeover.System.Wanted && s.Takeover.On)
    l.status.text = std::string(T("两个都开着 · 在设置里改", "Both are on · Change it in Settings"));
  l.shimmer = isPending(s, busyKey(cur));
  l.tip = l.status.text;
  return l;
}

bool pickWayCalls(const Snapshot& s, std::string_view way, bool haveController) {
  if (!haveController) return false;
  // Either key blocks both words, so a second way change can't start on top of the first.
  if (isPending(s, busyKey(kSys)) || isPending(s, busyKey(kTun))) return false;
  std::string_view other = way == kTun ? kSys : kTun;
  // With both ways wanted, a click on either one still goes through, since the other is wanted
  // too. With TUN alone wanted, only a click on the system proxy does.
  if (wayPicked(s, way) && !wayPicked(s, other)) return false;
  return true;
}

WordLook wordLook(const Snapshot& s, std::string_view way) {
  return {wayPicked(s, way), s.Takeover.On, isPending(s, busyKey(way == kTun ? kTun : kSys))};
}

const std::vector<std::string>& modeIds() {
  static const std::vector<std::string> ids = {"rule", "global", "direct"};
  return ids;
}

// An unknown mode gets the rule mode's label, and modeTip falls back the same way.
std::string modeLabel(std::string_view mode) {
  if (mode == "global") return std::string(T("全局模式", "Global"));
  if (mode == "direct") return std::string(T("直连模式", "Direct"));
  return std::string(T("规则模式", "Rule"));
}

std::string modeTip(std::string_view mode) {
  if (mode == "global")
    return std::string(T("所有流量都走「其他流量」的出口，规则暂不生效", "All traffic goes through Other's exit; rules are paused"));
  if (mode == "direct") return std::string(T("所有流量直接连接，不经过任何节点", "All traffic connects directly, through no node"));
  return std::string(T("按路由组规则分流，没命中的走「其他流量」", "Route by rules; unmatched traffic uses Other"));
}

bool pickModeCalls(const Snapshot& s, std::string_view mode, bool haveController) {
  return haveController && mode != s.Mode;
}

bool gatewayShownOn(const Snapshot& s, std::optional<bool> inFlight) {
  // The test is whether a value is present, not what it is: an in-flight false must win over a
  // snapshot that still says wanted.
  return inFlight ? *inFlight : gatewayWanted(s);
}

std::vector<std::string> entryNames(const Snapshot& s) {
  std::vector<std::string> out;
  if (!s.Takeover.On) return out;
  if (s.Takeover.System.Wanted) out.push_back(std::string(T("系统代理", "System proxy")));
  if (s.Takeover.Tun.Wanted) out.push_back("TUN");
  // This reads the snapshot's own flag, so a gateway flip in flight does not change the names,
  // whereas compactSub is handed the shown value.
  if (gatewayWanted(s)) out.push_back(std::string(T("网关", "Gateway")));
  return out;
}

std::string compactBody(const Snapshot& s) {
  auto names = entryNames(s);
  if (names.empty()) return std::string(T("未接管", "Not taken over"));
  return Join(names, " + ");
}

std::string compactSub(const Snapshot& s, bool gatewayShown) {
  std::vector<std::string> who;
  if (s.Takeover.Lan) who.push_back(std::string(T("局域网", "LAN")));
  if (gatewayShown) who.push_back(std::string(T("网关", "Gateway")));
  if (who.empty()) return "";
  return std::string(T("共享给 ", "Shared with ")) + Join(who, " · ");
}

// An empty list would read as "0 download sources can't be reached", so the callers test for empty
// first.
std::string sourcesLine(const std::vector<devtools::Source>& down) {
  if (down.size() == 1) return Sprintf(T("%s 的下载源连不上", "%s can't reach its source"), down[0].Tool);
  return Sprintf(T("%d 个下载源连不上", "%d download sources can't be reached"), static_cast<int64_t>(down.size()));
}

std::vector<devtools::Source> downSources(const Snapshot& s) {
  std::vector<devtools::Source> out;
  for (const auto& src : s.Sources)
    if (src.Down()) out.push_back(src);
  return out;
}

std::string foldProblems(const Snapshot& s) {
  std::vector<std::string> parts;
  // Any state other than "on" counts as off, including one this code doesn't know.
  int64_t off = std::count_if(s.Tools.begin(), s.Tools.end(), [](const devtools::Tool& t) { return t.State != "on"; });
  if (off > 0) {
    // The Chinese text is the same for any count.
    std::string_view en = off == 1 ? "%d dev tool not on the proxy" : "%d dev tools not on the proxy";
    parts.push_back(Sprintf(T("%d 个开发工具未接入", en), off));
  }
  // With one tool off and two sources down the result is "1 dev tool not on the proxy · 2 download
  // sources can't be reached". With neither it is empty, which foldSummary takes as no problems.
  auto down = downSources(s);
  if (!down.empty()) parts.push_back(sourcesLine(down));
  return Join(parts, " · ");
}

// An open fold shows no summary. When closed, problems take the whole line in the warning colour,
// and what is switched on is listed only when there are none. DevOff is a negative flag, hence the
// inversion.
Fold foldSummary(const Pal& pal, const Snapshot& s, const settings::Settings& shown, bool open, bool gatewayShown) {
  if (open) return {"", pal.mute};
  std::string problems = foldProblems(s);
  if (!problems.empty()) return {problems, pal.warn};
  std::vector<std::string> on;
  if (s.Takeover.Lan) on.push_back(std::string(T("局域网", "LAN")));
  if (gatewayShown) on.push_back(std::string(T("网关", "Gateway")));
  if (!shown.DevOff) on.push_back(std::string(T("开发者网络", "Developer networks")));
  if (on.empty()) return {std::string(T("都没开", "None on")), pal.mute};
  return {Join(on, " · "), pal.mute};
}

SideLine toolsLine(const Pal& pal, const Snapshot& s) {
  SideLine l;
  if (s.Tools.empty()) {
    l.dot = pal.faint;
    l.text = std::string(T("没找到开发工具", "No developer tools found"));
    return l;
  }
  int64_t on = std::count_if(s.Tools.begin(), s.Tools.end(), [](const devtools::Tool& t) { return t.State == "on"; });
  int64_t off = static_cast<int64_t>(s.Tools.size()) - on;
  // Lit means at least one tool is on, independent of the dot. With three tools and one on, the
  // row is lit, the dot warns and the text says "2 not on the proxy".
  l.lit = on > 0;
  if (off > 0) {
    l.dot = pal.warn;
    l.text = Sprintf(T("%d 个未接入流量", "%d not on the proxy"), off);
  } else {
    l.dot = pal.good;
    l.text = Sprintf(T("%d 个都已接入", "All %d on the proxy"), static_cast<int64_t>(s.Tools.size()));
  }
  return l;
}

SideLine sourcesSideLine(const Pal& pal, const Snapshot& s) {
  SideLine l;
  l.lit = true;
  auto down = downSources(s);
  if (!down.empty()) {
    l.dot = pal.warn;
    l.text = sourcesLine(down);
  } else {
    l.dot = pal.good;
    l.text = Sprintf(T("%d 个都能连上", "All %d reachable"), static_cast<int64_t>(s.Sources.size()));
  }
  return l;
}

// ---- TUN ----

TunStatus tunStatus(const Snapshot& s) {
  const app::Entry& e = s.Takeover.Tun;
  // Unlike wayStatus, this looks at neither Wanted nor Takeover.On: the entry's status alone
  // decides once no change is pending.
  bool busy = isPending(s, busyKey(kTun));
  if (busy && e.Status == "install") return {installing(), false};
  if (busy) return {applying(), false};
  if (e.Status == "on") return {e.Detail.empty() ? active() : active() + " · " + e.Detail, true};
  if (e.Status == "install") {
    if (!e.Detail.empty()) return {e.Detail, false};
    return {std::string(T("未使用 · 第一次开启时，系统会请求管理员授权",
                "Not in use · The first time it's turned on, the system asks for an administrator's authorization")),
            false};
  }
  if (e.Status == "error") return {e.Detail, false};
  return {notInUse(), false};
}

Color tunStatusColor(const Pal& pal, const Snapshot& s) {
  if (tunStatus(s).active) return pal.good;
  // The pending test mirrors tunStatus, which shows "Applying…" over an error while a change runs.
  // Without it that text would appear in the error colour.
  if (s.Takeover.Tun.Status == "error" && !isPending(s, busyKey(kTun))) return pal.signal;
  return pal.mute;
}

std::string stunWord(bool inUse, bool on) {
  if (!inUse) return std::string(T("需要 TUN", "Needs TUN"));
  if (on) return std::string(T("生效中（仅规则模式）", "Active (rule mode only)"));
  return notInUse();
}

// These are the values compared with the settings. Their positions must match tunStackLabels, as
// index 2 is "gvisor" here and "gVisor" there. The same holds for dnsModes and dnsModeLabels.
const std::vector<std::string>& tunStacks() {
  static const std::vector<std::string> stacks = {"mixed", "system", "gvisor", "mips"};
  return stacks;
}

std::vector<std::string> tunStackLabels() { return {"mixed", "system", "gVisor", "mips"}; }

const std::vector<std::string>& dnsModes() {
  static const std::vector<std::string> modes = {"fake-ip", "redir-host"};
  return modes;
}

std::vector<std::string> dnsModeLabels() { return {"fake-ip", std::string(T("真实 IP", "Real IP"))}; }

namespace {
// A value that is not listed gives 0, so the control has a valid selection even for an unknown
// setting.
int indexIn(const std::vector<std::string>& list, const std::string& v) {
  auto it = std::find(list.begin(), list.end(), v);
  return it == list.end() ? 0 : static_cast<int>(it - list.begin());
}
}  // namespace

int tunStackIndex(const settings::Settings& shown) { return indexIn(tunStacks(), shown.TunStack); }

int dnsModeIndex(const settings::Settings& shown) {
  // With DNSMode "redir-host" the index is 1, but with Gateway set as well it is 0, because the
  // gateway forces fake-ip. The stored mode is left alone.
  return indexIn(dnsModes(), shown.Gateway ? std::string("fake-ip") : shown.DNSMode);
}

std::string tunStackText(std::string_view stack) {
  if (stack == "mixed") return std::string(T("mixed（TCP 用 system，UDP 用 gVisor）", "mixed (system for TCP, gVisor for UDP)"));
  if (stack == "gvisor") return std::string(T("gVisor（用户态协议栈）", "gVisor (userspace stack)"));
  if (stack == "system") return std::string(T("system（系统协议栈）", "system (the system's own stack)"));
  if (stack == "mips") return std::string(T("mips（内核自己的协议栈）", "mips (the core's own stack)"));
  return std::string(stack);
}

std::string tunDNSText(const settings::Settings& s) {
  const auto& hijack = core::Items(s.DNSHijack);
  std::string text;
  // Empty must be handled first: all_of is true for an empty list and would claim that port 53 is
  // hijacked.
  if (hijack.empty()) {
    text = std::string(T("不劫持", "No hijack"));
  } else {
    bool port53 = std::all_of(hijack.begin(), hijack.end(), [](std::string_view h) {
      if (h.starts_with("tcp://")) h.remove_prefix(6);
      if (h.starts_with("udp://")) h.remove_prefix(6);
      return h == "any:53" || h == "0.0.0.0:53";
    });
    text = port53 ? std::string(T("劫持 53 端口", "Hijacks port 53")) : std::string(T("劫持 ", "Hijacks ")) + Join(hijack, ", ");
  }
  return text + " · " + (s.Gateway ? std::string("fake-ip") : s.DNSMode);
}

}  // namespace zorel::ui::takeover
