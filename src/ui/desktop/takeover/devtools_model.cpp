/*
 * Turns a tool's detected fields into what the section shows and into what a press does. State
 * says where the tool points now, Source who made the setting, Applied what was written, and
 * Restart whether a change restarts Colima; the functions test these in a fixed order, so the
 * first match gives the wording. Nothing is kept here: the armed key, test results and busy flags
 * come in as arguments, and a press returns the new armed value for the caller to store. The same
 * is true of the preview, which is worked out whole from one ToolPreview.
 */
#include "ui/desktop/takeover/devtools_model.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "base/strings.h"
#include "i18n/i18n.h"
#include "ui/base/theme/color.h"

namespace zorel::ui::takeover {

using i18n::T;
using theme::Color;

// The check is compared field by field, so a field of devtools::Check that isn't listed here
// doesn't make two results differ.
bool ToolCheck::operator==(const ToolCheck& o) const {
  return state == o.state && check.Result == o.check.Result && check.What == o.check.What &&
         check.Via == o.check.Via && check.Detail == o.check.Detail && check.Took == o.check.Took;
}

// ---- names and words ----

std::string toolName(std::string_view id) {
  if (id == "shell") return std::string(T("终端", "Terminal"));
  if (id == "git-https") return "Git HTTPS";
  if (id == "git-ssh") return "Git SSH";
  if (id == "dockerd") return std::string(T("Docker 拉取镜像", "Docker pulls"));
  if (id == "containers") return std::string(T("容器与 docker build", "Containers and docker build"));
  if (id == "langs") return "Go · pip · Homebrew";
  return std::string(id);
}

std::string toolSub(std::string_view id, const devtools::Endpoints& hosts) {
  if (id == "git-https") return hosts.gitHost;
  if (id == "git-ssh") return "git@" + hosts.gitHost;
  if (id == "dockerd") return "Colima · dockerd";
  if (id == "containers") return std::string(T("包括容器里的 apt、pip 和 npm", "With the apt, pip and npm inside"));
  if (id == "langs") return std::string(T("读取环境变量的工具", "Tools that read the environment"));
  return {};
}

// The shell is told by the file name after the last slash: a File ending in "/.zshenv" gives
// "zsh". A name without a slash is taken whole, and any other start-up file gives no sub-line.
std::string toolSubOf(const devtools::Tool& t, const devtools::Endpoints& hosts) {
  if (t.ID != "shell") return toolSub(t.ID, hosts);
  std::string_view f = t.File;
  if (size_t slash = f.rfind('/'); slash != std::string_view::npos) f = f.substr(slash + 1);
  if (f == ".bashrc") return "bash";
  if (f == ".zshenv") return "zsh";
  return {};
}

Worded toolStateWord(const theme::Pal& p, std::string_view state) {
  if (state == "on") return {std::string(T("经 Zorel", "Via Zorel")), p.good};
  if (state == "off") return {std::string(T("未经 Zorel", "Not via Zorel")), p.signal};
  if (state == "other") return {std::string(T("其他代理", "Another proxy")), p.warn};
  if (state == "stale") return {std::string(T("已过期", "Out of date")), p.warn};
  return {std::string(T("未知", "Unknown")), p.mute};
}

// The order of the tests carries the meaning. A pending write is told before the state, because
// the state can't show it until Colima restarts. A stale port comes before Applied, or a proxy
// written for an old port would be described as pointing at the current one.
std::string toolWhy(const devtools::Tool& t, int port) {
  if (t.State == "unknown") return std::string(T("读不出来。打开它测试一下", "Couldn't be read. Open it and test"));
  if (t.Pending) return std::string(T("已写入，Colima 重启后生效", "Written. Takes effect when Colima restarts"));
  if (t.State == "stale")
    return Sprintf(T("指向 %d，但 Zorel 现在用的是 %d，连不上代理",
                     "Points at %d, but Zorel now uses %d, so it can't reach the proxy"),
                   t.Port, port);
  if (t.Applied == "proxy") return std::string(T("已写入代理，指向 Zorel 当前的端口", "Proxy written, pointing at Zorel's current port"));
  if (t.Applied == "direct") return std::string(T("代理已关闭，直接连接", "Its proxy is turned off; it connects directly"));
  // Comes before the "other" test, so a tool that only inherits a foreign proxy is said to follow
  // the terminal rather than to have an address of its own.
  if (t.Source == "follow")
    return std::string(T("跟随终端的环境变量，没有自己的设置", "Follows the terminal's environment, with no setting of its own"));
  if (t.State == "other") return Sprintf(T("指向 %s，不是 Zorel 的端口", "Points at %s, which isn't Zorel's port"), t.Value);
  if (t.Source == "own" && t.State == "on") return Sprintf(T("你自己的设置，指向 %s", "Your own setting, pointing at %s"), t.Value);
  // What is left for an own setting: states "on", "other", "stale" and "unknown" have returned
  // above, so the proxy is off by the user's choice.
  if (t.Source == "own") return std::string(T("你自己关掉了它的代理", "You turned its proxy off yourself"));
  return std::string(T("没有设置代理", "No proxy is set"));
}

// The time is shown only for a passed test, with one decimal: 1340 ms reads "1.3 s". A Result not
// named here counts as a test that couldn't be made.
std::string checkWord(const devtools::Check& c) {
  double secs = std::chrono::duration<double>(c.Took).count();
  std::string took = Sprintf("%.1f s", secs);
  if (c.Result == "ok") return Sprintf(T("✓ %s 经过了 Zorel（%s）· %s", "✓ %s went through Zorel (%s) · %s"), c.What, c.Via, took);
  if (c.Result == "direct")
    return Sprintf(T("✗ %s 没有经过 Zorel，直接连接了", "✗ %s didn't go through Zorel; it connected directly"), c.What);
  if (c.Result == "failed") return Sprintf(T("✗ %s 到了 Zorel 但失败了：%s", "✗ %s reached Zorel but failed: %s"), c.What, c.Detail);
  if (c.Result == "elsewhere")
    return Sprintf(T("✗ %s 连到了 %s，不是 Zorel 的端口", "✗ %s connected to %s, which isn't Zorel's port"), c.What, c.Via);
  return Sprintf(T("✗ 无法测试：%s", "✗ Couldn't test: %s"), c.Detail);
}

// A stored result speaks only for the state it was made in. A tool tested while "on" that has
// since become "stale" gets the why-text again, not the old tick. The empty text during a test
// lets the row hide the line.
Worded toolDetail(const theme::Pal& p, const devtools::Tool& t, int port, bool testing, const ToolCheck* stored) {
  if (testing) return {"", p.mute};
  if (stored && stored->state == t.State) return {checkWord(stored->check), stored->check.OK() ? p.good : p.warn};
  return {toolWhy(t, port), p.mute};
}

// ---- the row's controls ----

ToolPhase toolPhase(bool writing, bool testing) {
  if (writing) return ToolPhase::Writing;
  if (testing) return ToolPhase::Testing;
  return ToolPhase::None;
}

std::string toolPhaseWord(ToolPhase ph, const devtools::Tool& t) {
  if (ph == ToolPhase::Writing)
    return t.Restart ? std::string(T("正在重启 Colima…", "Restarting Colima…")) : std::string(T("正在写入…", "Writing…"));
  if (ph == ToolPhase::Testing) return std::string(T("正在测试…", "Testing…"));
  return {};
}

// The same action reads differently by kind: "undo" is "Restore proxy" for the proxy button and
// "Undo" for the direct one. An unknown pair shows the bare action.
std::string toolActionLabel(std::string_view kind, std::string_view action) {
  if (kind == "proxy") {
    if (action == "apply") return std::string(T("接入", "Connect"));
    if (action == "update") return std::string(T("更新地址", "Update address"));
    if (action == "undo") return std::string(T("恢复代理", "Restore proxy"));
  }
  if (kind == "direct") {
    if (action == "undo") return std::string(T("撤销", "Undo"));
    if (action == "direct") return std::string(T("改为直连", "Make direct"));
  }
  return std::string(action);
}

// The order of the pushes is the order on screen. A "git-https" tool in state "off" with the proxy
// action "apply", the direct action "direct" and Guard "need" gets two buttons: a primary
// "Connect" with the tip about Zorel not running, then "Make direct", both going through the
// preview.
std::vector<ToolCtl> toolControls(const devtools::Tool& t) {
  std::vector<ToolCtl> out;
  if (t.ID == "shell")
    out.push_back({"copy", "", std::string(T("复制命令", "Copy command")), false, false,
                   std::string(T("只对粘贴进去的那个终端窗口生效", "Only the terminal window you paste it into"))});
  // Offered only while the tool is on the proxy, and only for these four ids; the others get no
  // test button here.
  if (t.State == "on" && (t.ID == "shell" || t.ID == "dockerd" || t.ID == "git-ssh" || t.ID == "git-https"))
    out.push_back({"test", "", std::string(T("测试", "Test")), false, false,
                   std::string(T("发一个真实请求，看它是否经过 Zorel", "Send a real request and see whether it goes through Zorel"))});
  std::string pa = t.ProxyAction(), da = t.DirectAction();
  if (!pa.empty()) {
    ToolCtl c{"proxy", pa, toolActionLabel("proxy", pa), true, pa == "apply" || pa == "update", ""};
    if (pa == "apply") {
      if (t.Guard == "need") c.tip = std::string(T("Zorel 没运行时，这个工具连不上代理", "When Zorel isn't running, this tool can't reach the proxy"));
      else if (t.Guard == "auto") c.tip = std::string(T("Zorel 没运行时，它会直接连接", "When Zorel isn't running, it connects directly"));
    }
    out.push_back(c);
  }
  // Making a tool direct is previewed first, while undoing that is done at once.
  if (!da.empty()) out.push_back({"direct", da, toolActionLabel("direct", da), da == "direct", false, ""});
  // Explains a row without action buttons. The shell is left out, as it has its copy button
  // anyway.
  if (pa.empty() && da.empty() && t.ID != "shell") {
    std::string note;
    if (t.Source == "own") note = std::string(T("你自己的设置", "Your own setting"));
    else if (t.Source == "follow") note = std::string(T("跟随终端", "Follows the terminal"));
    if (!note.empty()) out.push_back({"note", "", note, false, false, ""});
  }
  return out;
}

// ---- arming ----

std::string armKey(const devtools::Tool& t, std::string_view action) { return t.ID + std::string(action); }

// A tool that needs no restart is never armed, whatever key is stored. The key is the id and the
// action run together, so arming "apply" of a tool doesn't arm its "undo".
bool toolArmed(const devtools::Tool& t, std::string_view action, std::string_view armed) {
  return t.Restart && armed == armKey(t, action);
}

std::string toolButtonLabel(const devtools::Tool& t, const ToolCtl& c, std::string_view armed) {
  if (toolArmed(t, c.action, armed)) return std::string(T("再按一次，Colima 会重启", "Press again; Colima will restart"));
  return c.label;
}

// For "dockerd" with Restart set, the first press on "apply" returns Arm with "dockerdapply"; the
// second finds that key and returns Preview or Change with an empty key. As the caller stores the
// key each time, a press on another tool's button also disarms this one.
ToolPress toolPress(const devtools::Tool& t, std::string_view action, bool preview, std::string_view armed) {
  if (t.Restart && !toolArmed(t, action, armed)) return {PressDo::Arm, armKey(t, action)};
  return {preview ? PressDo::Preview : PressDo::Change, ""};
}

// ---- the heading, the undo-all link and the footer ----

Worded toolsSummary(const theme::Pal& p, const std::vector<devtools::Tool>& tools) {
  int n = static_cast<int>(std::count_if(tools.begin(), tools.end(), [](const devtools::Tool& t) { return t.State != "on"; }));
  if (n <= 0) return {std::string(T("开发工具都已接入代理", "All developer tools are on the proxy")), p.ink2};
  return {Sprintf(T("%d 个开发工具没有走代理", "%d developer tools aren't on the proxy"), n), p.warn};
}

int zorelTools(const std::vector<devtools::Tool>& tools) {
  return static_cast<int>(std::count_if(tools.begin(), tools.end(), [](const devtools::Tool& t) { return t.Source == "zorel"; }));
}

std::string undoAllLabel(const std::vector<devtools::Tool>& tools, bool allArmed) {
  if (allArmed) return std::string(T("再按一次，Colima 会重启", "Press again; Colima will restart"));
  return Sprintf(T("全部撤销 %d 个", "Undo all %d"), zorelTools(tools));
}

// One restart among the tools Zorel has set is enough to ask for a second press. Restart tools
// with another Source don't matter, since they aren't counted in this undo. The returned pair is
// the new armed flag and whether to run now: armed and not run, or run and disarmed.
UndoAllPress undoAllPress(const std::vector<devtools::Tool>& tools, bool allArmed) {
  bool restart = std::any_of(tools.begin(), tools.end(), [](const devtools::Tool& t) { return t.Source == "zorel" && t.Restart; });
  if (restart && !allArmed) return {true, false};
  return {false, true};
}

// The wide spaces and the dot at the end separate it from the words that follow in the footer, so
// the empty result must leave them out too.
std::string absentLine(const std::vector<devtools::Tool>& tools) {
  auto missing = devtools::Absent(tools);
  if (missing.empty()) return {};
  return std::string(T("未安装：", "Not installed: ")) + Join(missing, " · ") + "\u3000·\u3000";
}

// ---- the change preview ----

PreviewView previewView(const theme::Pal& p, const ToolPreview& pv) {
  PreviewView v;
  v.title = Sprintf(T("%s：写入前先看一眼", "%s: look before it's written"), toolName(pv.tool.ID));
  bool files = !pv.change.Files.empty();
  if (!pv.err.empty()) {
    v.note = pv.err;
    v.noteColor = p.warn;
  } else if (!files) {
    v.note = std::string(T("文件里已经是这样了，没有要改的。", "The file already says this; there's nothing to change."));
    v.noteColor = p.ink2;
  }
  v.colima = pv.tool.Restart && files;
  v.canWrite = pv.err.empty() && files;
  if (v.canWrite)
    v.writeLabel = pv.tool.Restart ? std::string(T("写入并重启 Colima", "Write and restart Colima")) : std::string(T("写入", "Write"));
  return v;
}

// Rounds to the nearest step: an opaque colour (255) times 0.09 is 22.95 and becomes 23. The clamp
// keeps the cast to a byte within range for factors below 0 or above 1.
Color alphaTimes(Color c, double f) {
  double a = std::round(static_cast<double>(c.a) * f);
  c.a = static_cast<uint8_t>(std::clamp(a, 0.0, 255.0));
  return c;
}

// The ellipsis row stands for itself and drops its text; the other rows begin with the operation
// and a space, so that their texts line up.
DiffRow diffRow(const theme::Pal& p, const devtools::DiffLine& d) {
  switch (d.Op) {
    case '+': return {"+ " + d.Text, p.good, alphaTimes(p.good, 0.09)};
    case '-': return {"- " + d.Text, p.signal, alphaTimes(p.signal, 0.08)};
    case 0x2026: return {"…", p.mute, theme::kClear};
    default: break;
  }
  std::string op;
  // Each branch packs the code point six bits at a time behind a lead byte. The plus-minus sign,
  // U+00B1, takes the two-byte branch and becomes C2 B1.
  char32_t cp = static_cast<char32_t>(d.Op);
  // The operation character as UTF-8 (any character the diff may carry).
  if (cp < 0x80) op = std::string(1, static_cast<char>(cp));
  else if (cp < 0x800) op = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  else if (cp < 0x10000)
    op = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  else
    op = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  return {op + " " + d.Text, p.ink2, theme::kClear};
}

}  // namespace zorel::ui::takeover
