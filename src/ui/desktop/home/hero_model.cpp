/*
 * Turns an app snapshot and the shown settings into the plain words, numbers and flags that the
 * hero block draws. The functions hold no state and, apart from storeHeroRoute, change nothing
 * they are given, so the same input in the same language gives the same output. Most paths first
 * settle a route group id, then look up that group's exit node, then build a headline; heroNow
 * flattens all of this into one HeroNow record. The message, share, button and hint functions read
 * only that record, while the state line and compact functions go back to the snapshot. The size,
 * bar and scroll functions at the end are pure geometry.
 */
#include "ui/desktop/home/hero_model.h"

#include <algorithm>
#include <cmath>

#include "base/format.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/home/routes.h"
#include "ui/desktop/home/ways.h"

namespace zorel::ui::home {

namespace {


// The pointer refers into s.Routes, so it is good only while that snapshot lives unchanged. An
// unknown id gives null.
const app::RouteView* routeOf(const app::Snapshot& s, const std::string& id) {
  for (const auto& r : s.Routes)
    if (r.ID == id) return &r;
  return nullptr;
}

// Returns a copy, and a default-constructed view for an unknown id, so callers can read Name or
// Share without a null check.
app::RouteView routeOr(const app::Snapshot& s, const std::string& id) {
  const app::RouteView* r = routeOf(s, id);
  return r ? *r : app::RouteView{};
}

bool has(const std::vector<std::string>& v, const std::string& x) { return std::find(v.begin(), v.end(), x) != v.end(); }

// The group's own results in place of the node's.
void applyTest(app::NodeView& n, const std::string& id) {
  // A group that has no entry for this id keeps the node's own figures. All five fields are
  // replaced together so that delay, flags, error and history come from the same set of tests.
  auto it = n.Routes.find(id);
  if (it == n.Routes.end()) return;
  n.Delay = it->second.Delay;
  n.Tested = it->second.Tested;
  n.Refused = it->second.Refused;
  n.Error = it->second.Error;
  n.History = it->second.History;
}

// Flattens the history to text such as "[84 0 91]", or "[]" when empty, so that HeroNow's default
// comparison notices a changed history.
std::string printHist(const std::vector<int64_t>& h) {
  std::string out = "[";
  for (size_t i = 0; i < h.size(); ++i) {
    if (i) out += " ";
    out += std::to_string(h[i]);
  }
  return out + "]";
}

std::string directWord() { return std::string(i18n::T("直接连接", "Direct")); }

}  // namespace

int sharePct(double f) {
  // Casting NaN or infinity to int is undefined, so such shares become 0. Otherwise adding 0.5 and
  // cutting off rounds a non-negative share: 0.126 gives 13.1 and so 13, 0.004 gives 0.9 and so 0.
  // Nothing is clamped to 100.
  if (!std::isfinite(f)) return 0;
  return static_cast<int>(f * 100 + 0.5);
}

std::vector<app::RouteView> heroChoices(const app::Snapshot& s, const settings::Settings& shown) {
  bool imported = s.Imported.has_value();
  std::vector<app::RouteView> first, rest;
  for (const auto& r : s.Routes) {
    // The built-in direct and reject routes are dropped always; with an imported config every
    // other direct group is dropped too. That includes "default" when it is direct, so the result
    // can lack it or be empty.
    if (r.Direct && (r.ID == "direct" || r.ID == "reject")) continue;
    if (imported && r.Direct) continue;
    (r.ID == "default" ? first : rest).push_back(r);
  }
  // The group order comes from the settings' own routing plan, so it is applied only without an
  // imported config; with one, the groups stay in snapshot order.
  if (!imported) {
    std::vector<std::string> order = shown.Routing.GroupOrder();
    // An id the order does not list gets -1 and so sorts ahead of the listed ones. The sort must
    // be stable to keep several such groups in snapshot order: with order a, b and groups b, x, a,
    // y the result is x, y, a, b.
    auto pos = [&](const std::string& id) {
      auto it = std::find(order.begin(), order.end(), id);
      return it == order.end() ? -1 : static_cast<int>(it - order.begin());
    };
    std::stable_sort(rest.begin(), rest.end(),
                     [&](const app::RouteView& a, const app::RouteView& b) { return pos(a.ID) < pos(b.ID); });
  }
  first.insert(first.end(), rest.begin(), rest.end());
  return first;
}

// A stored group that is no longer offered is ignored but not erased, so it takes effect again if
// the group comes back. The "default" fallback is returned without checking that heroChoices
// contains it.
std::string heroRoute(const app::Snapshot& s, const settings::Settings& shown) {
  const std::string& want = shown.HeroRoute;
  if (!want.empty())
    for (const auto& r : heroChoices(s, shown))
      if (r.ID == want) return want;
  return "default";
}

std::string phoneHeroRoute(const app::Snapshot& s, const settings::Settings& shown) {
  return s.Mode == "global" ? "default" : heroRoute(s, shown);
}

std::string heroRouteFor(const app::Snapshot& s, const settings::Settings& shown, bool phone) {
  return phone ? phoneHeroRoute(s, shown) : heroRoute(s, shown);
}

bool heroPhonePicks(const app::Snapshot& s, const settings::Settings& shown) {
  return s.Mode == "rule" && heroChoices(s, shown).size() > 1;
}

// With phone set, the rid follows heroRouteFor and so is "default" in global mode whatever is
// stored. The name stays empty when the snapshot has no such route.
GroupMenuLook heroGroupMenuLook(const app::Snapshot& s, const settings::Settings& shown, bool phone) {
  GroupMenuLook l;
  l.rid = heroRouteFor(s, shown, phone);
  l.mode = s.Mode;
  l.plain = phone && !heroPhonePicks(s, shown);
  for (const auto& r : s.Routes)
    if (r.ID == l.rid) l.name = r.Name;
  return l;
}

std::string heroGroupPlainText(const GroupMenuLook& l) {
  if (l.mode == "direct") return std::string(i18n::T("直连模式", "Direct mode"));
  if (l.mode == "global") return l.name + " · " + std::string(i18n::T("全局模式", "Global mode"));
  return l.name;
}

// Empty is what heroRoute reads as no stored choice, so "default" needs no value of its own in the
// settings.
void storeHeroRoute(settings::Settings& s, const std::string& id) { s.HeroRoute = id == "default" ? "" : id; }

std::string heroLabel(const app::Snapshot& s, const std::string& id) {
  if (id == "default") return std::string(i18n::T("其他流量的出口", "Exit for other traffic"));
  return Sprintf(i18n::T("%s 的出口", "Exit for %s"), routeOr(s, id).Name);
}

HeroExit heroExitNode(const app::Snapshot& s, const std::string& id) {
  HeroExit out;
  // With takeover off no group has an exit here; callers that want one anyway must use phoneExit.
  if (!s.Takeover.On) return out;
  // The default group takes its node from the snapshot's current exit, not from its route entry,
  // and keeps the node's own test results. Other groups go through phoneExit, which puts in the
  // group's results.
  if (id == "default") {
    if (s.Mode == "direct" || !s.Exit) return out;
    const app::NodeView* n = nodeNamed(s, s.Exit->Node);
    if (!n) return out;
    out.node = *n;
    out.found = true;
    out.url = routeOr(s, "default").Main.URL;
    return out;
  }
  return phoneExit(s, id);
}

// A group's own exit, whether or not traffic is taken over: none for a direct group, nor while
// the mode sends everything direct and the group is not locked.
HeroExit phoneExit(const app::Snapshot& s, const std::string& id) {
  HeroExit out;
  const app::RouteView* r = routeOf(s, id);
  if (!r || r->Direct) return out;
  if (s.Mode == "direct" && !r->Locked) return out;
  const app::NodeView* n = nodeNamed(s, r->Node);
  if (!n) return out;
  // The node is copied before applyTest overwrites its results, so the snapshot's node keeps its
  // own figures.
  out.node = *n;
  applyTest(out.node, id);
  out.found = true;
  out.url = r->Main.URL;
  return out;
}

// The checks run from the strongest state to the weakest, and the first that matches sets the
// text. ok means that node is a real exit whose details may be shown; bad marks a lost takeover.
Headline heroHeadline(const app::Snapshot& s, const std::string& id, bool phone) {
  HeroExit ex = heroExitNode(s, id);
  app::RouteView g = routeOr(s, id);
  bool noNodes = s.Nodes.empty();
  Headline h;
  h.node = ex.node;
  // heroExitNode finds nothing while takeover is off, so ok stays false here and heroNow leaves
  // the node details blank.
  if (!s.Takeover.On && !phone) {
    h.text = std::string(i18n::T("未接管", "Not taken over"));
    h.ok = ex.found;
    return h;
  }
  if (!s.Takeover.On) {
    // The phone shows the group's exit even before takeover, so it asks phoneExit again: the
    // result in ex is empty at this point.
    HeroExit pe = phoneExit(s, id);
    h.node = pe.node;
    if (pe.found) {
      h.text = pe.node.Display;
      h.ok = true;
    } else if (noNodes && s.Mode != "direct") {
      h.text = std::string(i18n::T("还没有节点", "No nodes yet"));
    } else if (s.Mode == "direct") {
      h.text = directWord();
    } else if (id != "default" && g.Direct) {
      h.text = noNodeWord(g);
    } else {
      h.text = exitWord(s, g);
    }
    return h;
  }
  // This comes before the found exit because the node may be fine while web traffic no longer
  // reaches it. The node is still passed on, so ok and bad can both be true.
  if (s.Takeover.System.Wanted && s.Takeover.System.Status == "hijacked") {
    h.text = std::string(i18n::T("接管失效", "Takeover lost"));
    h.ok = ex.found;
    h.bad = true;
    return h;
  }
  if (ex.found) {
    h.text = ex.node.Display;
    h.ok = true;
    return h;
  }
  // Having no nodes explains a missing exit better than any wording about the group, so it is
  // tested first. In direct mode nodes do not matter, and the text falls through to the later
  // cases.
  if (noNodes && s.Mode != "direct") h.text = std::string(i18n::T("还没有节点", "No nodes yet"));
  else if (id == "default") h.text = directWord();
  else if (g.Direct) h.text = noNodeWord(g);
  else if (s.Mode == "direct") h.text = directWord();
  else h.text = exitWord(s, g);
  return h;
}

// Resolves the group once through heroRouteFor and uses that id for the headline, shares and
// pending check, so all parts of the record speak of the same group.
HeroNow heroNow(const app::Snapshot& s, const settings::Settings& shown, bool console, bool phone) {
  HeroNow h;
  h.rid = heroRouteFor(s, shown, phone);
  app::RouteView g = routeOr(s, h.rid), def = routeOr(s, "default");
  h.name = g.Name;
  Headline hl = heroHeadline(s, h.rid, phone);
  h.headline = hl.text;
  h.ok = hl.ok;
  h.bad = hl.bad;
  // A pending node change is keyed by group, for example "node:default", so a switch in another
  // group does not mark this one as busy.
  h.switching = has(s.Pending, "node:" + h.rid);
  h.on = s.Takeover.On;
  h.phone = phone;
  h.mode = s.Mode;
  h.nodes = !s.Nodes.empty();
  h.imported = s.Imported.has_value();
  // The imported config is loose JSON, so each field is checked for presence and type before
  // reading; get on a wrong type would throw. A field that fails the check leaves an empty name or
  // a count of 0.
  if (h.imported && s.Imported->is_object()) {
    const Json& im = *s.Imported;
    if (im.contains("name") && im["name"].is_string()) h.impName = im["name"].get<std::string>();
    if (im.contains("rules") && im["rules"].is_number_integer()) h.impRules = im["rules"].get<int>();
  }
  h.ruleCount = s.RuleCount;
  h.direct = g.Direct;
  h.autoPick = g.Auto;
  h.locked = g.Locked;
  h.choosesExit = h.rid != "direct" && h.rid != "reject";
  h.share = sharePct(g.Share);
  h.defShare = sharePct(def.Share);
  h.defDirect = def.Direct;
  const app::Entry& sys = s.Takeover.System;
  h.hijacked = s.Takeover.On && sys.Wanted && sys.Status == "hijacked";
  h.sysErr = s.Takeover.On && sys.Wanted && sys.Status == "error";
  h.sysDetail = sys.Detail;
  h.lock = s.Takeover.Lock.has_value();
  // Node details are filled only for a usable exit. Otherwise they stay at their defaults, so
  // changes to a node that is not shown do not make two records differ.
  if (h.ok) {
    const app::NodeView& n = hl.node;
    h.flag = n.Where->Place ? n.Where->Place->Flag : "";
    h.place = controls::PlaceName(n);
    h.src = n.Where->Source;
    h.net = controls::ExitNet(n.Where);
    h.typ = n.Type;
    for (const auto& p : s.Providers)
      if (p.ID == n.Provider) {
        h.provider = p.Name;
        break;
      }
    h.delay = n.Delay;
    h.tested = n.Tested;
    h.refused = n.Refused;
    // A delay of 0 or less counts as a failure only when a test was run; an untested node must not
    // look timed out.
    h.timedOut = console && n.Tested && n.Delay <= 0;
    h.hist = printHist(n.History);
  }
  return h;
}

// ---- sizes ----

Fit heroSize(const std::function<double(const std::string&, double)>& measure, const std::string& text, bool flag,
             double width, double start, double floor) {
  // Without a width yet there is nothing to fit against, so the start size is accepted as it is.
  if (width <= 0) return {start, true};
  size_t chars = 0;
  // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so a Chinese character of
  // three bytes counts once.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  auto rnd = [](double x) { return std::round(x); };
  for (double s = start; s >= floor; s -= 2) {
    double room = width;
    // The flag badge and its gap grow with the text, so their room is worked out again for each
    // size. At 46 the badge is round(29 * 4 / 3) = 39 wide and the gap 17, which leaves width -
    // 56.
    if (flag) room -= rnd(rnd(0.62 * s) * 4 / 3) + rnd(0.36 * s);
    double w = measure(text, s);
    // The measured width is reduced by 0.8 per character at size 46, in proportion at other sizes:
    // ten characters at 46 may measure 8 more than the room and still fit.
    if (room >= w - (0.8 * s / 46) * static_cast<double>(chars)) return {s, true};
  }
  return {floor, false};
}

// Slower means shorter: with h = 40 a delay of 70 gives 30, and 350 would give -10 and is held at
// 3 so the bar stays visible. Failures take the full height.
std::vector<double> stabilityHeights(const std::vector<int64_t>& hist, double h) {
  std::vector<double> out;
  out.reserve(hist.size());
  for (int64_t d : hist) out.push_back(d <= 0 ? h : std::max(h - static_cast<double>(d) / 7, 3.0));
  return out;
}

HeroBands heroBands(double H, bool large) {
  HeroBands b;
  // A height of 0 or less means not known, and then no band applies. As an example, H = 260 at
  // normal text gives gap 8, small delay, no exit IP and one line but keeps the sentence; with
  // large text the sentence goes too, as 260 < 315.
  bool in = H > 0;
  b.gap = large ? 4 : (in && H < 300 ? 8 : 14);
  b.low = in && H < 200;
  b.noSentence = in && H < (large ? 315 : 250);
  b.smallDelay = in && H < (large ? 380 : 300);
  b.noExitIP = in && H < 400;
  b.oneLine = in && H < 420;
  return b;
}

// The order of the returns is the priority. Switching comes first, even with takeover off; a lost
// takeover comes before the ok check because both can be set at once.
Said heroDeckMessage(const HeroNow& h, bool board) {
  if (h.switching) return {std::string(i18n::T("正在切换并测速…", "Switching and testing…")), "ink2", true};
  if (h.bad) return {std::string(i18n::T("网页流量没有经过 Zorel", "Web traffic isn't going through Zorel")), "ink2"};
  if (!h.on || h.ok) return {};
  // A group set to direct is tested before the next case, which would otherwise report it as
  // having no usable node in the warning colour.
  if (h.rid != "default" && h.direct && h.mode != "direct")
    return {Sprintf(i18n::T("%s 的流量不经过节点，约占 %d%%。", "%s traffic uses no node, about %d%%."), h.name, h.share),
            "ink2"};
  if (h.rid != "default" && h.nodes && h.mode != "direct")
    return {Sprintf(i18n::T("%s 现在没有能用的节点：换一个节点，或者改它的节点范围。",
                            "%s has no node it can use now: pick another, or change its range of nodes."),
                    h.name),
            "signal"};
  // With nodes present and rule mode on, other groups have returned above, so this speaks for the
  // default group only.
  if (h.defDirect && h.mode == "rule" && h.nodes)
    return {Sprintf(i18n::T("没命中规则的流量不经过节点，约占 %d%%。命中规则的流量仍走各自的节点。",
                            "Traffic no rule matches uses no node, about %d%%. Traffic rules match still takes its own nodes."),
                    h.defShare),
            "ink2"};
  if (h.mode == "direct") {
    if (board)
      return {std::string(i18n::T("直连模式：所有流量不经过任何节点，规则暂停。适合排查网络问题。",
                        "Direct mode: no traffic goes through any node and rules are paused. Useful for troubleshooting "
                        "the network.")),
              "ink2"};
    return {std::string(i18n::T("不经过节点，直接从你的网络出去", "No node: straight out of your own network")), "ink2"};
  }
  Said add;
  add.addProvider = true;
  add.text = board ? std::string(i18n::T("添加一个提供商（订阅链接、节点链接或配置文件），节点就会出现在这里。现在所有流量都在直接连接。",
                                        "Add a provider (a subscription link, node link or config file) and its nodes "
                                        "show up here. For now all traffic connects directly."))
                   : std::string(i18n::T("添加提供商后，这里显示正在用的节点", "Once you add a provider, the node in use shows here"));
  return add;
}

// A locked group keeps its own exit in global mode, so it falls through to its normal share
// sentence; an unlocked one is told that its traffic takes the global exit.
std::string heroBlockShare(const HeroNow& h) {
  if (h.rid != "default") {
    if (h.mode == "global" && !h.locked)
      return Sprintf(i18n::T("全局模式下 %s 的流量也走全局的出口，回到规则模式后才从这里出去。",
                             "In global mode %s traffic takes the global exit too; back in rule mode it leaves through here."),
                     h.name);
    return Sprintf(i18n::T("%s 的流量从这里出去，约占 %d%%。", "%s traffic leaves through here, about %d%%."), h.name,
                   h.share);
  }
  if (h.mode == "global")
    return std::string(i18n::T("全局模式下，所有流量都从这里出去。", "In global mode, all traffic leaves through here."));
  return Sprintf(i18n::T("没命中规则的流量从这里出去，约占 %d%%。", "Traffic no rule matches leaves through here, about %d%%."),
                 h.defShare);
}

std::string heroShareWord(const HeroNow& h) {
  if (h.mode == "global" && (h.rid == "default" || !h.locked))
    return std::string(i18n::T("全局模式：所有流量走这里", "Global mode: all traffic goes here"));
  if (h.mode == "direct") return std::string(i18n::T("直连模式：不经过节点", "Direct mode: no node"));
  return Sprintf(i18n::T("约占今日 %d%% 的流量", "about %d%% of today's traffic"), h.share);
}

// With a working exit under takeover the row offers changes to it; otherwise at most one button,
// the next useful step, is returned. narrow shortens a label but leaves the ids as they are.
std::vector<HeroButton> heroButtons(const HeroNow& h, bool narrow) {
  std::vector<HeroButton> out;
  std::string change = std::string(i18n::T("换节点", "Change node"));
  if (h.ok && h.on) {
    out.push_back({"change", change, true});
    out.push_back({"auto", narrow ? std::string(i18n::T("自动最快", "Fastest")) : std::string(i18n::T("自动选最快", "Auto-pick fastest")), false});
    // Sending a group direct needs rule mode and an own, not imported, plan. The default group may
    // do so even when locked; other groups must be unlocked and able to choose an exit.
    if (h.mode == "rule" && !h.imported && (h.rid == "default" || (h.choosesExit && !h.locked)))
      out.push_back({"direct", directWord(), false});
    return out;
  }
  if (!h.nodes && h.mode != "direct") out.push_back({"add-provider", std::string(i18n::T("添加提供商", "Add provider")), true});
  else if (h.direct && h.mode == "rule" && !h.imported && h.choosesExit)
    out.push_back({"use-node", std::string(i18n::T("改为走节点", "Use a node")), true});
  else if (h.rid != "default" && !h.direct && h.on && h.mode != "direct") out.push_back({"change", change, true});
  return out;
}

std::string heroButtonName(const HeroButton& b, const std::string& group) {
  if (b.id != "direct") return b.label;
  if (group.empty()) return std::string(i18n::T("让这个路由组直接连接", "Send this route group direct"));
  return Sprintf(i18n::T("让 %s 直接连接", "Send %s direct"), group);
}

// Problems come before plain information. isShort suppresses only the mode sentence at the end;
// the takeover, provider and lock hints are still returned.
Hint heroHint(const HeroNow& h, bool retaking, bool isShort) {
  if (h.hijacked) {
    if (retaking) return {"retake", std::string(i18n::T("正在重新接管…", "Retaking…")), "signal", true};
    return {"retake",
            std::string(i18n::T("有程序改掉了系统代理 · 重新接管 ›", "Another app changed the system proxy · Take it back ›")),
            "signal"};
  }
  if (h.sysErr) return {"sys-err", std::string(i18n::T("接管失败 · ", "Takeover failed · ")) + h.sysDetail, "signal"};
  if (!h.nodes && h.mode != "direct")
    return {"add-provider-hint",
            std::string(i18n::T("添加一个提供商的订阅，节点会出现在分组里 ›", "Add a provider's subscription and its nodes show up in the groups ›")),
            "ink"};
  // The text is left empty on purpose of the kind alone: the caller has to tell this hint by
  // "lock", not by non-empty text.
  if (h.lock) return {"lock", "", "ink2"};
  if (!h.on || isShort) return {};
  std::string text;
  if (h.mode == "rule") {
    // The numbered verbs let each language place the same arguments in its own order. In the count
    // sentence below, Chinese uses only the first argument, while English also takes the singular
    // or plural word.
    if (h.imported)
      text = Sprintf(i18n::T("按「%[1]s」自带的 %[2]d 条规则分流。", "Split by the %[2]d rules of %[1]s."), h.impName,
                     h.impRules);
    else
      text = Sprintf(i18n::T("按 %[1]d 条规则分流；没命中的归「其他流量」。", "%d %s sort the traffic; what none matches is Other."),
                     h.ruleCount, h.ruleCount == 1 ? "rule" : "rules");
  } else if (h.mode == "global") {
    text = std::string(i18n::T("所有流量都走当前出口，规则暂不生效。", "All traffic goes through the current exit; rules are paused."));
  } else if (h.mode == "direct") {
    text = std::string(i18n::T("所有流量直接连接，不经过任何节点。", "All traffic connects directly, through no node."));
  }
  // A mode other than the three known ones leaves the text empty and yields no hint.
  if (text.empty()) return {};
  return {"mode", text, "mute"};
}

StateLine heroStateLine(const app::Snapshot& s, bool largeText) {
  // While a takeover change is pending, On decides the wording: on reads as taking over, off as
  // turning off. Both must be tested before the hijacked and settled states, which would otherwise
  // hide the progress.
  bool busy = has(s.Pending, "takeover");
  bool on = s.Takeover.On;
  bool hijacked = on && s.Takeover.System.Wanted && s.Takeover.System.Status == "hijacked";
  StateLine l;
  if (busy && on) return {std::string(i18n::T("正在接管…", "Taking over…")), false, "", "ink2", true};
  if (busy) return {std::string(i18n::T("正在关闭…", "Turning off…")), false, "", "ink2", true};
  if (hijacked) return {std::string(i18n::T("系统代理被改了", "The system proxy was changed")), false, "", "signal"};
  if (on && s.Mode == "direct") return {std::string(i18n::T("正在接管 · 直连模式", "Taking over · Direct mode")), false, "", "ink2"};
  if (on) {
    // The line reads as lead, group menu, tail, as in "Taking over · [menu] leaves here". The tail
    // is dropped for large text and outside rule mode.
    l.lead = s.Mode == "global" ? std::string(i18n::T("正在接管 · 全局 ·", "Taking over · Global ·")) : std::string(i18n::T("正在接管 ·", "Taking over ·"));
    l.menu = true;
    if (s.Mode == "rule" && !largeText) l.tail = std::string(i18n::T("从这里出去", "leaves here"));
    return l;
  }
  return {std::string(i18n::T("所有应用直接上网", "Apps go online directly")), false, "", "mute"};
}

// An unknown mode is returned unchanged, so the line still shows something.
std::string modeWord(const std::string& mode) {
  if (mode == "rule") return std::string(i18n::T("规则", "Rule"));
  if (mode == "direct") return std::string(i18n::T("直连", "Direct"));
  if (mode == "global") return std::string(i18n::T("全局", "Global"));
  return mode;
}

CompactState heroCompactState(const app::Snapshot& s, const settings::Settings& shown) {
  std::string rid = heroRoute(s, shown);
  HeroExit ex = heroExitNode(s, rid);
  CompactState c;
  c.val = std::string(i18n::T("未接管", "Not taken over"));
  if (s.Takeover.On) {
    // A found exit is tested before direct mode because a locked group keeps its node there.
    // hasFlag is set even when the place is unknown, and then flag is empty.
    if (ex.found) {
      c.val = ex.node.Display;
      c.flag = ex.node.Where->Place ? ex.node.Where->Place->Flag : "";
      c.hasFlag = true;
    } else if (s.Mode == "direct") {
      c.val = directWord();
    } else if (s.Nodes.empty()) {
      c.val = std::string(i18n::T("还没有节点", "No nodes yet"));
    } else if (rid != "default") {
      c.val = exitWord(s, routeOr(s, rid));
    } else {
      c.val = directWord();
    }
  }
  c.busy = has(s.Pending, "node:" + rid);
  return c;
}

std::string heroCompactLine(const app::Snapshot& s, const settings::Settings& shown) {
  std::string out;
  std::vector<std::string> entries = entryNames(s);
  if (!entries.empty()) {
    out = modeWord(s.Mode) + " · ";
    for (size_t i = 0; i < entries.size(); ++i) out += (i ? " + " : "") + entries[i];
  }
  HeroExit ex = heroExitNode(s, heroRoute(s, shown));
  if (ex.found)
    out += " · " + Sprintf("%s · %s", controls::fmtTest(ex.node.Delay, ex.node.Tested, ex.node.Refused),
                           controls::PlaceName(ex.node));
  // With no entry names the text starts with the separator, so " · 84 ms · Tokyo" becomes "84 ms ·
  // Tokyo". The length is taken from the string because the middle dot is two bytes in UTF-8.
  if (out.rfind(" · ", 0) == 0) out = out.substr(std::string(" · ").size());
  return out;
}

std::vector<BarRect> heroBarRects(const std::vector<int64_t>& rates, double x, double y, double w, double h) {
  std::vector<BarRect> out;
  // Only the newest 90 samples are used, and the scale comes from their peak alone, so an older
  // spike does not flatten the bars. An empty or all-zero window returns no bars, which also
  // avoids dividing by zero.
  size_t n = std::min<size_t>(rates.size(), 90);
  size_t from = rates.size() - n;
  int64_t mx = 0;
  for (size_t i = from; i < rates.size(); ++i) mx = std::max(mx, rates[i]);
  if (mx <= 0) return out;
  double slot = w / 90, bw = std::max(slot - 1.2, 0.5);
  for (size_t i = 0; i < n; ++i) {
    int64_t r = rates[from + i];
    if (r <= 0) continue;
    // Dividing by 1.05 leaves headroom: in a box 42 high the peak bar is 40.
    double bh = static_cast<double>(r) * h / static_cast<double>(mx) / 1.05;
    // Bars are aligned to the right edge, the newest last. With w = 180 a slot is 2 wide, so a
    // single sample lands at x + 178.5. Skipped zero samples still keep their slot.
    out.push_back({x + slot * static_cast<double>(i + 90 - n) + 0.5, y + h - bh, bw, bh});
  }
  return out;
}

HeroMorph heroExitMorph(float scroll, float x, float y, float h, float size) {
  HeroMorph m;
  // heroBarLook divides by size, so an anchor that is not laid out must return with ok false.
  if (size <= 0 || h <= 0) return m;
  // The move completes over 56 units of scroll: 28 gives 0.5. The clamp holds overscroll at either
  // end.
  m.k = std::clamp(scroll / 56, 0.0f, 1.0f);
  m.x = x;
  m.y = y;
  m.h = h;
  m.size = size;
  m.ok = true;
  return m;
}

HeroBarLook heroBarLook(float scroll, const HeroMorph& m) {
  HeroBarLook b;
  // Without a morph the bar starts later, at 24, and is complete at 80.
  b.k = m.ok ? m.k : std::clamp((scroll - 24) / 56, 0.0f, 1.0f);
  b.present = b.k > 0;
  // The paper is opaque by k = 0.4, while with a morph the row fades in over the last fifth: k =
  // 0.9 gives 0.5. Taps wait until k reaches 1, when the row is fully shown.
  b.paper = std::min(2.5f * b.k, 1.0f);
  b.row = m.ok ? std::max((b.k - 0.8f) / 0.2f, 0.0f) : b.k;
  b.rowInput = b.k >= 1;
  b.flying = m.ok;
  if (m.ok) {
    // Each value runs from the anchor's place at k = 0 to its landing place at k = 1. The text
    // lands at size 16, centred in a height of 50: size 32 and h 40 scale by 0.5 to 20 high, so
    // the top ends at 15.
    b.left = m.x + (26 - m.x) * m.k;
    b.top = m.y + ((50 - 16 * m.h / m.size) / 2 - m.y) * m.k;
    b.scale = 1 + (16 / m.size - 1) * m.k;
  }
  return b;
}

// The first field holds the same mode ids that the snapshot's Mode is compared with, so it must
// not be translated.
std::vector<ModeCard> modeCards() {
  return {
      {"rule", std::string(i18n::T("规则", "Rule")),
       std::string(i18n::T("按规则把流量分到不同路由。日常就用这个。", "Sends traffic to routes by rule. Use this day to day."))},
      {"global", std::string(i18n::T("全局", "Global")),
       std::string(i18n::T("所有流量都走节点，规则暂停。临时需要时用。",
                 "All traffic goes through a node and rules are paused. For when you need it briefly."))},
      {"direct", std::string(i18n::T("直连", "Direct")),
       std::string(i18n::T("所有流量直接连接，不经过任何节点。排查网络问题时用。",
                 "All traffic connects directly, through no node. For troubleshooting the network."))},
  };
}

}  // namespace zorel::ui::home
