// The phone hero's queries: plain functions over the window's snapshot and shown settings,
// built on the desktop hero's and routes screen's view models.
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/home/hero_model.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/routes/model.h"
#include "ui/phone/hero/hero.h"
#include "ui/phone/hero/internal.h"
#include "ui/window/helpers.h"
#include "ui/window/view.h"

namespace zorel::ui {

namespace {

using i18n::T;

// Derives the hero's values from the snapshot and shown settings, and carries out opening and
// folding of board cells. The queries use tracked reads, so a memo or rebuild key that calls them
// follows the snapshot, while callers wrap them in kit::Untracked for a single reading.
// phoneHeroNow joins the route, its headline and its pending state into the record the faces
// compare and draw. The detail tab is shared state: phoneAddRuleTo borrows it, and opening or
// folding a cell without a hook returns it.
bool busyKey(const app::Snapshot& s, const std::string& key) {
  return std::find(s.Pending.begin(), s.Pending.end(), key) != s.Pending.end();
}

// Position of id in order, -1 when absent.
int orderPos(const std::vector<std::string>& order, const std::string& id) {
  auto it = std::find(order.begin(), order.end(), id);
  return it == order.end() ? -1 : static_cast<int>(it - order.begin());
}

// Ids missing from the order get -1 and so come first, and the stable sort keeps their own
// sequence. With order {b, a}, the groups a, x, b become x, b, a.
void sortByOrder(std::vector<app::RouteView>& v, const std::vector<std::string>& order) {
  std::stable_sort(v.begin(), v.end(), [&](const app::RouteView& a, const app::RouteView& b) {
    return orderPos(order, a.ID) < orderPos(order, b.ID);
  });
}

// A borrowed detail tab goes back to where it was.
void giveTabBack(UI& ui) {
  // Clearing the flag makes a second call do nothing, so a tab chosen since then is not
  // overwritten.
  if (!ui.phone.tabTaken) return;
  ui.home.dtab.Set(ui.phone.tabBefore);
  ui.phone.tabTaken = false;
}

}  // namespace

// ---- the hero ----

std::string phoneHeroRoute(UI& ui) { return home::phoneHeroRoute(*ui.snap.Get(), ui.shownSettings()); }

// Passing a widget also registers the exit's node and URL through seeOn, so a caller that only
// wants the node passes null. The second value is false when the route has no exit, and nothing is
// registered then.
std::pair<app::NodeView, bool> phoneExit(UI& ui, const std::string& route, QWidget* shownOn) {
  home::HeroExit ex = home::phoneExit(*ui.snap.Get(), route);
  if (!ex.found) return {app::NodeView{}, false};
  if (shownOn) ui.seeOn(shownOn, "home", ex.node.Name, ex.url);
  return {ex.node, true};
}

bool phoneHeroPicks(UI& ui) {
  const app::Snapshot& s = *ui.snap.Get();
  if (s.Mode != "rule") return false;
  return home::heroChoices(s, ui.shownSettings()).size() > 1;
}

// The default group is taken out first and appended last, so the user's order cannot move it. An
// imported configuration keeps the snapshot's order for the others.
std::vector<app::RouteView> phoneGroupsShown(UI& ui) {
  const app::Snapshot& s = *ui.snap.Get();
  std::vector<app::RouteView> out;
  std::optional<app::RouteView> def;
  for (const auto& r : s.Routes) {
    if (r.ID == "default") def = r;
    else out.push_back(r);
  }
  if (!s.Imported) sortByOrder(out, ui.shownSettings().Routing.GroupOrder());
  if (def) out.push_back(*def);
  return out;
}

std::string phoneHeroLabel(UI& ui) {
  const app::Snapshot& s = *ui.snap.Get();
  if (s.Mode == "direct") return std::string(T("直连模式 · 所有流量不经过节点", "Direct mode · no traffic goes by a node"));
  if (s.Mode == "global") return std::string(T("全局模式 · 所有流量走这里", "Global mode · all traffic leaves here"));
  return home::heroLabel(s, phoneHeroRoute(ui));
}

// This equality decides when the hero is redrawn, so a field newly shown there must be added here.
// Node fields left out do not cause a rebuild, and the flag is compared in its derived form.
bool phoneHero::operator==(const phoneHero& o) const {
  auto key = [](const phoneHero& h) {
    // std::tie holds references, so h must be taken by reference; a copy would be gone once the
    // lambda returns.
    return std::tie(h.rid, h.headline, h.ok, h.bad, h.busy, h.ex.Name, h.ex.Display, h.ex.Delay, h.ex.Tested,
                    h.ex.Refused, h.ex.Error);
  };
  return key(*this) == key(o) && controls::NodeFlag(ex) == controls::NodeFlag(o.ex);
}

phoneHero phoneHeroNow(UI& ui) {
  const app::Snapshot& s = *ui.snap.Get();
  phoneHero h;
  h.rid = phoneHeroRoute(ui);
  home::Headline hl = home::heroHeadline(s, h.rid, true);
  h.headline = hl.text;
  h.ex = hl.node;
  h.ok = hl.ok;
  h.bad = hl.bad;
  h.busy = busyKey(s, "node:" + h.rid);
  return h;
}

// Counts code points, not bytes, so a Chinese character counts as one. With n = 8, a text of 8 is
// returned whole, and one of 10 becomes its first 7 and an ellipsis, 8 in all. With n = 0 a
// non-empty text becomes the ellipsis alone.
std::string phoneShort(const std::string& text, int n) {
  QString q = QString::fromStdString(text);
  std::vector<char32_t> cps;
  for (char32_t c : q.toUcs4()) cps.push_back(c);
  if (n >= static_cast<int>(cps.size())) return text;
  int keep = std::max(0, n - 1);
  std::u32string head(cps.begin(), cps.begin() + keep);
  return QString::fromUcs4(head.data(), static_cast<qsizetype>(head.size())).toStdString() + "…";
}

// The name is meaningful only when the first value is true. A direct group still offers a swap
// unless it is "direct" or "reject" or the configuration is imported.
std::pair<bool, std::string> phoneSwap(UI& ui, const std::string& id) {
  const app::Snapshot& s = *ui.snap.Get();
  if (s.Mode == "direct") return {false, ""};
  app::RouteView r = ui.route(id);
  if (r.Direct) {
    if (id == "direct" || id == "reject" || s.Imported) return {false, ""};
  }
  return {true, r.Name};
}

// The limits belong to the slower band: 199 is good, 200 and 499 warn, 500 is signal. Zero would
// count as good, so DelayRow shows a failed test separately.
theme::Color phoneDelayColor(const Pal& p, int64_t delay) {
  if (delay < 200) return p.good;
  if (delay < 500) return p.warn;
  return p.signal;
}

// ---- mode line ----

std::string phoneModeFull(const std::string& mode) {
  if (mode == "rule") return std::string(T("规则模式", "Rule"));
  if (mode == "global") return std::string(T("全局模式", "Global"));
  if (mode == "direct") return std::string(T("直连模式", "Direct"));
  return panelModeWord(mode);
}

// Takes the first candidate in which all three labels fit, so full words with icons are tried
// first and the icons go before the text drops to 10.
phoneModeChoice phoneModeFit(const Pal& p, float seg) {
  const std::array<std::string, 3> modes{"rule", "global", "direct"};
  std::array<std::string, 3> full, shortL;
  for (size_t i = 0; i < 3; ++i) {
    full[i] = phoneModeFull(modes[i]);
    shortL[i] = panelModeWord(modes[i]);
  }
  // Written as a negation so that a NaN width also takes this branch.
  if (!(seg > 0)) return {full, 13, true};
  struct Cand {
    bool full;
    float size;
    bool icon;
  };
  static const Cand cands[] = {{true, 13, true},  {true, 12, true},  {false, 13, true}, {false, 12, true},
                               {false, 11, true}, {false, 12, false}, {false, 11, false}, {false, 10, false}};
  for (const Cand& c : cands) {
    // The icon's 16 is its 12 px and the 4 px gap after it. A segment of 118 leaves 86 for the
    // text with an icon and 102 without.
    float room = seg - 16 - (c.icon ? 16 : 0);
    if (room <= 0) continue;
    // Measured at weight 700, heavier than the 600 and 500 the labels are drawn in, so the fit
    // does not depend on which mode is checked.
    controls::FontSpec f{c.size, 700};
    if (p.caps) f.spacing = 0.6;
    // Measured in the face the labels are printed in: the skin's label face when it names one.
    QFont font = controls::MakeFont(p, f);
    if (!p.label.empty()) font.setFamilies(controls::FaceFamilies(p.label));
    QFontMetricsF fm(font);
    const auto& labels = c.full ? full : shortL;
    bool fits = true;
    for (const auto& l : labels)
      if (fm.horizontalAdvance(QString::fromStdString(p.cap(l))) > room) {
        fits = false;
        break;
      }
    if (fits) return {labels, c.size, c.icon};
  }
  // The last resort is returned even when the labels are wider than the room.
  return {shortL, 10, false};
}

float phoneModeSegment(UI& ui, float w) {
  float W = w > 0 ? w : static_cast<float>(kit::Untracked([&] { return ui.winW.Get(); }));
  // 32 is the hero's side margins of 16 each and 4 is the mode line's own 2 on each side. A width
  // of 390 gives 354 / 3 = 118.
  return (W - 32 - 4) / 3;
}

// ---- takeover ----

phoneTakeover phoneTakeoverState(UI& ui, const Pal& p) {
  const app::Snapshot& s = *ui.snap.Get();
  bool busy = busyKey(s, "takeover");
  bool on = s.Takeover.On;
  auto items = stateItems(s, updateLine(s));
  theme::Color dot = items.empty() ? stateColor(p, s.State) : dotColor(p, items.front().level);
  theme::Color col = p.mute;
  // The order of these tests matters: a pending change reads as starting when the snapshot has
  // takeover on and as stopping when it has it off, and both come before any error.
  if (on && (busy || s.Core.State == "starting")) return {std::string(T("正在开启", "Starting")), p.warn, p.mute, true};
  if (busy) return {std::string(T("正在关闭", "Stopping")), p.faint, p.mute, true};
  if (!on) return {stateName("off"), p.faint, p.mute, false};
  // A general error outranks the TUN one, which is reported only when the overall state is not
  // "error".
  if (s.State == "error") {
    col = p.signal;
  } else if (s.Takeover.Tun.Status == "error") {
    return {std::string(T("TUN 没有启动", "TUN didn't start")), p.warn, p.warn, false};
  }
  std::string word = stateName(s.State);
  if (s.State == "degraded" && s.FirstIssue && !s.FirstIssue->Short.empty()) word = s.FirstIssue->Short;
  return {word, dot, col, false};
}

// ---- the add-rule sheet ----

std::vector<phoneOpt> phoneRuleGroups(UI& ui) {
  const app::Snapshot& s = *ui.snap.Get();
  std::vector<app::RouteView> groups;
  for (const auto& r : s.Routes)
    if (r.ID != "default") groups.push_back(r);
  // Unlike phoneGroupsShown, the saved order is applied here to an imported configuration too.
  sortByOrder(groups, ui.shownSettings().Routing.GroupOrder());
  std::vector<phoneOpt> out;
  for (const auto& r : groups) {
    phoneOpt o;
    o.ID = r.ID;
    o.Label = r.Name;
    if (r.Rules > 0) o.Sub = Sprintf(T("%d 条规则", "%d rules"), r.Rules);
    out.push_back(o);
  }
  return out;
}

void phoneAddRuleTo(UI& ui, const std::string& id) {
  phoneHeroOpenCell(ui, "routes", id);
  // Opening the cell may give a borrowed tab back, so the loan is made after it. If the tab is
  // still on loan, the saved value stays; saving again would store "rules" in place of the user's
  // own tab.
  if (!ui.phone.tabTaken) ui.phone.tabBefore = kit::Untracked([&] { return ui.home.dtab.Get(); });
  ui.phone.tabTaken = true;
  ui.home.dtab.Set("rules");
  RoutesUI& r = RoutesOf(ui);
  r.svc.Set("mine:" + id);
  r.reveal.Set("mine:" + id);
}

// ---- LAN ----

lanShown lanShownOf(const app::Snapshot& s) {
  lanShown l;
  l.on = s.Takeover.Lan;
  l.addr = s.Takeover.LanAddr;
  l.port = s.Takeover.Port;
  return l;
}

// ---- the board's cell operations ----

std::function<void(UI&, const std::string&, const std::string&)>& phoneOpenCellHook() {
  // One shared slot, created on first use. It is returned by reference so that a caller can
  // install a function; while it is empty, the default steps in phoneHeroOpenCell run.
  static std::function<void(UI&, const std::string&, const std::string&)> hook;
  return hook;
}

std::function<void(UI&)>& phoneFoldHook() {
  static std::function<void(UI&)> hook;
  return hook;
}

// An installed hook replaces the whole operation, including the return of the borrowed tab.
void phoneHeroOpenCell(UI& ui, const std::string& cell, const std::string& group) {
  if (auto& h = phoneOpenCellHook()) return h(ui, cell, group);
  giveTabBack(ui);
  ui.home.x.Set(cell);
  if (cell == "routes" && !group.empty()) {
    openGroup(ui, group);
    ui.phone.groupDirect.Set(true);
  }
}

// Clears the open group, row, drag and node picker along with the cell, so the next cell does not
// open on leftovers.
void phoneHeroFold(UI& ui) {
  if (auto& h = phoneFoldHook()) return h(ui);
  giveTabBack(ui);
  openGroup(ui, "");
  ui.phone.row.Set("");
  ui.phone.dragging.Set(false);
  ui.phone.nodePickOpen.Set(false);
  ui.home.x.Set("");
}

}  // namespace zorel::ui
