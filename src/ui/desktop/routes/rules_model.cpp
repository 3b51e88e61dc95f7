/*
 * Turns route, service and rule data into the words, lists and states that the rules page shows,
 * choosing between Chinese and English through T. Functions take their input as arguments and
 * return plain values, so nothing is stored between calls. For rule order, orderOf works out one
 * RouteOrder, and the row notes, the banner and the message after adding a rule all read from it
 * by the same shadow key. The address tester runs in two steps: explainTyped matches the typed
 * text against the rules, then testerAnswer words the result with help from the mode and the open
 * connections.
 */
#include "ui/desktop/routes/rules_model.h"

#include <algorithm>

#include "base/format.h"
#include "base/time.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "routes/text.h"
#include "routes/user_rule.h"
#include "ruleset/store.h"

namespace zorel::ui::rulesview {

using i18n::T;

// ---- the services list ----

bool ownFirst(const routes::Route& r) {
  for (const auto& s : r.Services)
    if (s.Mine && !s.Rules.empty()) return true;
  return false;
}

// An empty service marked Mine is dropped only where Pointless holds for the route's ID; on other
// routes it stays in the list even with no rules. Returns copies, so sorting leaves the route's
// own order alone.
std::vector<routes::Service> serviceList(const routes::Route& r, bool own) {
  std::vector<routes::Service> out;
  for (const auto& s : r.Services) {
    if (routes::Pointless(r.ID) && s.Mine && s.Rules.empty()) continue;
    out.push_back(s);
  }
  // Source is tested first, so a service with a Source ranks 1 whatever its Mine flag says. The
  // user's own service then goes to the very top (0) or the very bottom (3) depending on own, with
  // the remaining services at 2 in between.
  auto rank = [own](const routes::Service& s) {
    if (!s.Source.empty()) return 1;
    if (!s.Mine) return 2;
    return own ? 0 : 3;
  };
  // Has to be a stable sort: the ranks are coarse, and services sharing one must keep the order
  // the route gave them.
  std::stable_sort(out.begin(), out.end(), [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
  return out;
}

// Leaves out an empty service marked Mine although serviceList may still return it, so this number
// can be lower than the rows on screen.
int servicesListed(const std::vector<routes::Service>& services) {
  int n = 0;
  for (const auto& s : services)
    if (!s.Mine || !s.Rules.empty()) ++n;
  return n;
}

std::string servicesHead(int n) { return Sprintf(T("服务 · %d", "Services · %d"), n); }

// A missing updatedAt, one that isn't a string and one that fails to parse all end the same way,
// with the zero time passed to ago. The result is lowercased because it lands mid-sentence.
std::string ruleSetUpdated(const Json& view, std::chrono::system_clock::time_point now) {
  SysTime at{};  // never read: ago gives "—"
  if (view.is_object())
    if (auto it = view.find("updatedAt"); it != view.end() && it->is_string())
      if (auto t = ParseRFC3339(it->get<std::string>())) at = *t;
  return Sprintf(T("%s更新", "updated %s"), routes::toLower(controls::ago(at, now)));
}

// The checks run from strongest to weakest: switched off, no saved entry, last update failed, then
// the normal count line. The second value marks the row as a warning, and being off isn't one.
SetState ruleSetRowWord(const routes::Service& s, const Json& ruleSets, std::chrono::system_clock::time_point now) {
  if (s.Off) return {std::string(T("已停用，这些规则不再生效", "Off: these rules no longer apply")), false};
  const Json* v = nullptr;
  // ruleSets is read as an object keyed by service ID. Anything else, including an entry that
  // isn't an object, counts as no saved copy. v points into the caller's Json and lives only for
  // this call.
  if (ruleSets.is_object()) {
    auto it = ruleSets.find(s.ID);
    if (it != ruleSets.end() && it->is_object()) v = &*it;
  }
  if (!v) return {std::string(T("本地副本不见了，点开后更新", "The saved copy is gone. Open it and update")), true};
  // Tested before the count, so a set whose update failed shows the failure even when its entry
  // still has a count. An empty error string means no error.
  if (v->contains("error") && (*v)["error"].is_string() && !(*v)["error"].get<std::string>().empty())
    return {std::string(T("更新失败，继续使用上次的规则", "Update failed; still using the last rules")), true};
  int64_t count = v->value("count", int64_t(0));
  return {Sprintf(T("%d 条规则", "%d rules"), count) + " · " +
              ruleSetUpdated(*v, now) + " · " + ruleSetWhere(s.Source),
          false};
}

// Rule sets are handed to ruleSetRowWord, which has its own wording for being off; the rest are
// summed up from their live rules.
RowSummary rowSummary(const routes::Service& s, const Json& ruleSets, std::chrono::system_clock::time_point now) {
  if (!s.Source.empty()) {
    SetState st = ruleSetRowWord(s, ruleSets, now);
    return {st.word, st.warn};
  }
  if (s.Off) return {std::string(T("已停用，这些流量回到「其他流量」", "Off: its traffic goes back to Other")), false};
  std::vector<routes::Rule> live = s.Live();
  if (live.empty()) return {std::string(T("还没有规则", "No rules yet")), false};
  // The min keeps the range valid when there is only one live rule. With five live rules the text
  // counts 5, names the first two and ends with "and more". Names are told apart only within these
  // two.
  std::vector<routes::Rule> first(live.begin(), live.begin() + std::min<size_t>(2, live.size()));
  std::vector<std::string> names = ruleNames(first);
  std::string joined;
  for (size_t i = 0; i < names.size(); ++i) joined += (i ? std::string(T("、", ", ")) : "") + names[i];
  std::string text = Sprintf(T("%d 条规则 · %s", "%d rules · %s"), int(live.size()), joined);
  if (live.size() > 2) text += T(" 等", " and more");
  return {text, false};
}

// Adds the kind in brackets only where the shown text alone is ambiguous. If a keyword rule shows
// as "abc" and a domain rule as "ABC", both get their kind, since the comparison ignores case; two
// rules of the same kind don't trigger it. The output has one name per rule, in the same order.
std::vector<std::string> ruleNames(const std::vector<routes::Rule>& rules) {
  std::vector<std::string> out;
  for (size_t i = 0; i < rules.size(); ++i) {
    std::string shown = rules[i].Shown();
    bool clash = false;
    for (size_t j = 0; j < rules.size() && !clash; ++j)
      if (j != i && rules[j].Kind != rules[i].Kind && routes::equalFold(rules[j].Shown(), shown)) clash = true;
    out.push_back(clash ? Sprintf(T("%[1]s（%[2]s）", "%[1]s (%[2]s)"), shown, routes::KindName(rules[i].Kind)) : shown);
  }
  return out;
}

// ---- rule kinds ----

std::vector<std::string> routeKinds() {
  // The empty kind stands for automatic detection and must stay first: kindLabel falls back to
  // index 0. The app kind is offered only when kAppRules is set.
  std::vector<std::string> k = {"", "suffix", "domain", "keyword", "ip", "geo", "geoip", "port"};
  if (routes::kAppRules) k.push_back("app");
  return k;
}

// Built by walking routeKinds, so label i always belongs to kind i. kindLabel depends on that
// pairing.
std::vector<std::string> routeKindLabels() {
  std::vector<std::string> out;
  for (const auto& k : routeKinds()) out.push_back(k.empty() ? std::string(T("自动识别", "Detect")) : routes::KindName(k));
  return out;
}

// A kind that isn't in the list becomes the empty one, detection. That happens to "app" when
// kAppRules is false.
std::string offeredKind(const std::string& kind) {
  auto k = routeKinds();
  return std::find(k.begin(), k.end(), kind) != k.end() ? kind : std::string();
}

std::string kindLabel(const std::string& kind) {
  auto k = routeKinds();
  auto labels = routeKindLabels();
  auto it = std::find(k.begin(), k.end(), kind);
  return it == k.end() ? labels[0] : labels[size_t(it - k.begin())];
}

// The order settles overlaps: a built-in service that also has a Source is reported as built-in,
// and one with a Source that is also Mine as a rule set.
SourceWord serviceSource(const routes::Service& s) {
  if (s.Builtin) return {"builtin", std::string(T("内置", "Built-in"))};
  if (!s.Source.empty()) return {"set", std::string(T("规则集", "Rule set"))};
  if (s.Mine) return {"mine", std::string(T("你在「活动」里加的规则", "Rules you added in Activity"))};
  return {"custom", std::string(T("自定义", "Custom"))};
}

// ---- the add-rule input ----

std::string rulePlaceholder(const std::string& kind) {
  if (kind == "port") return std::string(T("22、6881-6889 或 udp 3478-3481", "22, 6881-6889 or udp 3478-3481"));
  if (kind == "geoip") return std::string(T("CN、private 或 telegram", "CN, private or telegram"));
  if (kind == "geo") return std::string(T("youtube、netflix 或 google@cn", "youtube, netflix or google@cn"));
  // Shared by detection and the kinds with no example of their own, so it mixes domain forms with
  // an address range.
  return std::string("*.example.org") + std::string(T("、", ", ")) + "example.com" + std::string(T(" 或 ", " or ")) +
         "10.0.0.0/8";
}

// Any kind other than geoip gets the GeoSite text; addView calls this for geo and geoip only.
std::string geoKindNote(const std::string& kind) {
  if (kind == "geoip")
    return std::string(T("写 GeoIP 列表的名字，列表里的地址都走这个路由组。列表来自「设置 › GeoData」。",
                         "Type a GeoIP list's name: the addresses in it go by this group. The lists come from Settings › GeoData."));
  return std::string(T("写 GeoSite 列表的名字，列表里的域名都走这个路由组。列表来自「设置 › GeoData」。",
                       "Type a GeoSite list's name: the domains in it go by this group. The lists come from Settings › GeoData."));
}

std::string portKindNote() {
  return std::string(
      T("写端口、范围，或用逗号隔开的几个；前面加 tcp 或 udp 只管一种，不加两种都管。去这些端口的连接，不管连哪个网站，都走这个路由组（上面路由组认得的网站除外）。53、80、443 所有网站都用，不能写。",
        "Type a port, a range, or several split by commas; put tcp or udp before them for that one alone, or neither for both. Connections to these ports go by this group whatever site they're to (but for the sites a group above knows). 53, 80 and 443 can't be used: every site uses them."));
}

std::string resolveWord() { return std::string(T("匹配时解析域名", "Resolve to match")); }

std::string resolveNote() {
  return std::string(
      T("连接只带域名、没有 IP 时（TUN 的 fake-ip、代理端口），先查 DNS 拿到 IP 再匹配；不勾选时这样的连接直接交给下一条规则。勾选后，前面规则没认出的每个域名都要多查一次 DNS。",
        "When a connection comes with a domain and no IP (TUN's fake-ip, the proxy ports), look the domain up and match its IP; unticked, such a connection goes on to the next rule. Ticked, every domain the rules before this one miss costs a DNS lookup."));
}

namespace {

// addView compares its finished hint with these words to spot a preview, so in each language they
// must stay the exact opening of the "Will add: …" hints.
std::string willAdd() { return std::string(T("添加后", "Will add")); }

bool startsWith(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

}  // namespace

// Derives the whole state of the add-rule input from what is typed and picked: whether it can be
// added, whether resolving is offered, and a single hint line. Nothing is added here; the caller
// gets the ready rule in parsed.
AddView addView(const AddInput& in, const routes::Service& service) {
  AddView v;
  v.hasText = !routes::trimSpace(in.rule).empty();
  v.isApp = in.kind == "app";
  // App rules come from in.apps, so leftover text in the rule box is neither parsed nor reported
  // as an error for that kind.
  if (v.hasText && !v.isApp) {
    auto r = routes::ParseRule(in.kind, in.rule, service.Group);
    if (r) {
      routes::UserRule u = *r;
      // A rule is tied to the service's ID except in the user's own service, where Service stays
      // as ParseRule left it.
      if (!service.Mine) u.Service = service.ID;
      // Resolving may be asked for by the typed rule itself or by the tick box. The tick counts
      // only for kinds that can be resolved, so one left on from an earlier kind has no effect on
      // others.
      u.Resolve = u.Resolve || (in.resolve && routes::Resolvable(u.Kind));
      v.parsed = u;
    } else {
      v.parseErr = r.error().message();
    }
  }
  // Apps can be added even when process matching is off or unknown; those cases change only the
  // hint.
  v.canAdd = v.isApp ? !in.apps.empty() : (v.hasText && v.parsed.has_value());
  // Offered for ip and geoip before anything is typed. Under the other kinds, detection included,
  // it appears once the text parses to a kind that can be resolved.
  v.resolveOffered = in.kind == "ip" || in.kind == "geoip" || (v.parsed && routes::Resolvable(v.parsed->Kind));
  v.showResolveNote = v.resolveOffered && v.parsed && v.parsed->Resolve;
  // For messages that need attention. Previews and help texts set v.hint directly and leave emph
  // false, which the strong flag below relies on.
  auto emph = [&](std::string t) {
    v.hint = std::move(t);
    v.emph = true;
  };
  // The first match wins, so order is priority: an error from adding beats everything, and the
  // note about the rule just added lasts only until the user types again. The two process-matching
  // notices come before the app preview because the previewed rule wouldn't match.
  if (!in.ruleErr.empty()) emph(in.ruleErr);
  else if (!in.addedWord.empty() && !v.hasText) emph(in.addedWord);
  else if (v.isApp && in.findProcessOff)
    emph(std::string(T("「进程匹配」已在设置里关闭，按应用的规则不会生效。",
                       "Process matching is off in Settings, so a rule for an app won't match.")));
  else if (v.isApp && in.appsUnknown)
    emph(std::string(T("内核现在认不出这台电脑上的连接来自哪个应用，按应用的规则不会生效。",
                       "The core can't tell which app on this computer opened a connection, so rules for apps won't match for now.")));
  else if (v.isApp && !in.apps.empty()) {
    std::string names;
    for (size_t i = 0; i < in.apps.size(); ++i) names += (i ? std::string(T("、", ", ")) : "") + in.apps[i];
    v.hint = Sprintf(T("添加后：%s · 应用", "Will add: %s · App"), names);
  } else if (v.isApp && in.noApps)
    v.hint = std::string(
        T("在下拉的搜索框里写应用或进程的名字，或粘贴活动里「进程」一栏的路径。它的连接走这个路由组，上面路由组认得的网站除外：要它的全部连接都走这里，把这个路由组拖到最上面。只管这台电脑上的应用。",
          "In the dropdown's search box, type the app's or the program's name, or paste the path from Activity's Process row. Its connections go by this group, but for the sites a group above knows: for all of them to, drag this group to the top. Only apps on this computer."));
  else if (v.isApp)
    v.hint = std::string(
        T("在下拉里选一个或几个正在运行的应用，或在它的搜索框里写应用、进程的名字，也可以粘贴活动里「进程」一栏的路径。它的连接走这个路由组，上面路由组认得的网站除外：要它的全部连接都走这里，把这个路由组拖到最上面。只管这台电脑上的应用。",
          "Pick one or more running apps in the dropdown, or type the app's or the program's name in its search box, or paste the path from Activity's Process row. Its connections go by this group, but for the sites a group above knows: for all of them to, drag this group to the top. Only apps on this computer."));
  else if (!v.hasText && (in.kind == "geo" || in.kind == "geoip")) v.hint = geoKindNote(in.kind);
  else if (!v.hasText && in.kind == "port") v.hint = portKindNote();
  else if (v.hasText && !v.parsed) emph(v.parseErr);
  else if (v.hasText) {
    // Put into a Rule so that the preview is worded by the same Shown() as the rows in the list.
    routes::Rule shown{v.parsed->Mihomo(), v.parsed->Kind, v.parsed->Value};
    v.hint = Sprintf(T("添加后：%s · %s", "Will add: %s · %s"), shown.Shown(), routes::KindName(v.parsed->Kind));
    if (v.parsed->Resolve) v.hint += " · " + resolveWord();
  } else
    v.hint = std::string(T("粘贴链接也可以，会自动提取域名；mihomo 的规则写法也认，如 GEOSITE,youtube。",
                           "A pasted link works too: the domain is taken from it. So does a rule as mihomo writes it, as GEOSITE,youtube."));
  // Marks previews only. The emph check keeps out an error that happens to begin with the same
  // words.
  v.strong = !v.emph && startsWith(v.hint, willAdd());
  return v;
}

AddOutcome addOutcome(const std::vector<routes::Route>& built, const std::string& serviceID,
                      const routes::UserRule& rule) {
  // Searches all routes for the rule's mihomo text, since a rule may belong to one service only.
  // Finding nothing returns the default outcome; otherwise the holder comes back too, so that
  // conflictText can name it.
  auto found = routes::FindRule(built, rule.Mihomo());
  if (!found) return {};
  if (found->ID == serviceID) return {AddOutcome::Here, found};
  return {AddOutcome::Conflict, found};
}

std::string alreadyHere() { return std::string(T("这条规则已经在这个服务里了", "That rule is already in this service")); }

std::string conflictText(const routes::UserRule& rule, const std::string& groupName, const routes::Service& holder) {
  return Sprintf(T("%s 已经在 %s 里，一条规则只能属于一个服务。", "%s is already in %s; a rule belongs to one service."),
                 rule.Describe(), groupName + " / " + routes::ServiceTitle(holder));
}

// Same form as the keys in RouteOrder::shadows, which lets addedWord look up the new rule later by
// this string alone.
std::string addedKey(const std::string& serviceID, const routes::UserRule& rule) {
  return routes::ShadowKey(serviceID, rule.Mihomo());
}

// ---- the imported configuration's DNS ----

namespace {

// Covers from up to but not including to, and stops at the end of the list, so a caller may ask
// for the first 4 of a shorter list.
std::string joined(const std::vector<std::string>& list, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to && i < list.size(); ++i) out += (i > from ? std::string(T("、", ", ")) : "") + list[i];
  return out;
}

}  // namespace

std::string dnsFillAsk(const std::vector<std::string>& fill) {
  return Sprintf(T("将用这份配置的 %s 替换「设置 › DNS」里对应的几项，其余不动；DNS 模式、监听和劫持仍按 Zorel 的。之后订阅更新不会再改它们。",
                   "The config's %s will replace the same entries in Settings › DNS; nothing else changes, and the DNS mode, listener and hijack stay Zorel's. Later updates of the config won't change them."),
                 joined(fill, 0, fill.size()));
}

// Six skipped entries give the count 6, the first four names and "and more". With none skipped the
// line is empty.
std::string dnsSkippedLine(const std::vector<std::string>& skipped) {
  if (skipped.empty()) return "";
  std::string list = joined(skipped, 0, 4);
  if (skipped.size() > 4) list += T(" 等", " and more");
  return Sprintf(T("有 %d 项填不进去，会跳过：%s", "%d entries can't be held and are skipped: %s"), int(skipped.size()), list);
}

std::string dnsFilledToast(const std::vector<std::string>& changed) {
  return Sprintf(T("已填入 %s，可以在「设置 › DNS」里修改", "Copied %s; change them in Settings › DNS"),
                 joined(changed, 0, changed.size()));
}

// ---- the edit-rule dialog ----

EditView editView(const EditInput& in) {
  EditView v;
  v.hasText = !routes::trimSpace(in.val).empty();
  std::string parseErr;
  if (v.hasText) {
    // Parsed with the kind and group now chosen in the dialog, not those of the old rule.
    auto r = routes::ParseRule(in.kind, in.val, in.route);
    if (r) {
      routes::UserRule u = *r;
      u.Service.clear();
      // The dialog's input has the old rule's Resolve to go by, so an edit keeps it, unless the
      // new kind can't be resolved; then only what the text itself asks for counts.
      u.Resolve = u.Resolve || (in.old.Resolve && routes::Resolvable(u.Kind));
      v.parsed = u;
    } else {
      parseErr = r.error().message();
    }
  }
  v.canSave = v.hasText && v.parsed.has_value();
  v.inError = !in.err.empty() || (v.hasText && !v.parsed);
  // The caller's error takes the note ahead of a parse error. It sets inError but not canSave, so
  // text that parses can still be saved while an earlier error is showing.
  if (!in.err.empty()) {
    v.note = in.err;
    v.noteErr = true;
  } else if (v.hasText && !v.parsed) {
    v.note = parseErr;
    v.noteErr = true;
  } else if (v.hasText) {
    v.note = Sprintf(T("保存后：%s · %s", "Will save: %s · %s"), v.parsed->Value, routes::KindName(v.parsed->Kind));
  }
  return v;
}

// Empty means the edit may go ahead; otherwise the text says why not.
std::string editRefusal(const std::vector<routes::Route>& built, const routes::Service& own, const routes::UserRule& old,
                        const routes::UserRule& next, const std::function<std::string(const std::string&)>& groupName) {
  // Must come before the lookup: an edit that leaves the rule text the same would find the rule
  // itself in built and be refused. It also lets through a change of group alone.
  if (next.Mihomo() == old.Mihomo()) return {};
  auto found = routes::FindRule(built, next.Mihomo());
  if (!found) return {};
  // "Already here" needs both the same service and an unchanged group. If the group was changed
  // too, the message names the place that holds the rule.
  if (found->ID == own.ID && next.Route == own.Group) return alreadyHere();
  return conflictText(next, groupName(found->Group), *found);
}

// Two parallel lists, titles first and IDs second; the same index in both means the same group.
std::pair<std::vector<std::string>, std::vector<std::string>> groupChoices(const std::vector<routes::Route>& built,
                                                                           const std::string& current) {
  std::pair<std::vector<std::string>, std::vector<std::string>> out;
  for (const auto& r : routes::Listed(built)) {
    // The default group is a choice only for something that is already in it.
    if (r.ID == "default" && current != "default") continue;
    out.first.push_back(routes::Title(r));
    out.second.push_back(r.ID);
  }
  return out;
}

// ---- the rule-order analysis ----

bool RouteOrder::aheadOfDev(const routes::Rule& r) const { return !r.Builtin && !dev.Empty() && dev.Covers(r.Text); }

// Sorts the live rules that aren't built in into those placed before the developer networks
// (ahead) and those an earlier rule shadows (hidden). A rule goes into at most one list, and being
// ahead wins.
RouteOrder orderOf(const std::vector<routes::Route>& built, const devnet::Overlay& dev, const routes::SetMatch& match) {
  RouteOrder o;
  o.dev = dev;
  routes::DevTest test;
  // Left empty without developer networks, hence the `test &&` check below. It refers to the
  // caller's dev, while the result keeps its own copy in o.dev.
  if (!dev.Empty()) test = [&dev](const std::string& text) { return dev.Covers(text); };
  o.shadows = routes::Shadowed(built, test, match);
  for (const auto& r : routes::Listed(built))
    for (const auto& s : r.Services)
      for (const auto& l : s.Live()) {
        if (l.Builtin) continue;
        if (test && test(l.Text)) o.ahead.push_back({r.ID, s.ID, l});
        else if (o.shadows.count(routes::ShadowKey(s.ID, l.Text))) o.hidden.push_back({r.ID, s.ID, l});
      }
  return o;
}

OrderNote ruleOrderNote(const RouteOrder& o, const routes::Service& s, const routes::Rule& r,
                        const std::vector<routes::Route>& built) {
  // A rule that is off, itself or through its service, gets no note about order.
  if (r.Off || s.Off) return {};
  // Same precedence as in orderOf: a rule inside the developer networks is described as ahead even
  // if it also has a shadow entry.
  if (o.aheadOfDev(r))
    return {std::string(T("在开发者网络里，所以排在「开发者网络」前面", "Inside Developer networks, so it goes before them")), false};
  auto it = o.shadows.find(routes::ShadowKey(s.ID, r.Text));
  if (it != o.shadows.end()) return {it->second.Word(built), true};
  return {};
}

// added is a key from addedKey. The result is empty unless that rule is shadowed, so a rule that
// works gets no message here.
std::string addedWord(const RouteOrder& o, const std::string& added, const std::vector<routes::Route>& built) {
  if (added.empty()) return {};
  auto it = o.shadows.find(added);
  if (it == o.shadows.end()) return {};
  return it->second.Word(built) + std::string(T("。要它生效，把这个路由组拖到上面去。", ". For it to, drag this group up."));
}

// Identifies the exact hidden rules and their order, so two equal keys mean the same banner
// content. The separators keep "ab" + "c" distinct from "a" + "bc". The key holds NUL characters
// and must be handled as a std::string, not as a C string.
std::string bannerKey(const RouteOrder& o) {
  std::string k;
  for (const auto& h : o.hidden) {
    k += h.group;
    k += '\0';
    k += h.service;
    k += '\0';
    k += h.rule.Text;
    k += '\1';
  }
  return k;
}

Banner hiddenBanner(const RouteOrder& o, const std::vector<routes::Route>& built,
                    const std::function<std::string(const std::string&)>& groupName) {
  Banner b;
  if (o.hidden.empty()) return b;
  b.head = Sprintf(T("你加的 %d 条规则不会生效：上面的路由组先匹配了它们。把它们的路由组拖到上面去，或者改掉挡住它们的规则。",
                     "%d of your rules never match: a group above takes them first. Drag their group up, or change the rule in the way."),
                   int(o.hidden.size()));
  std::string lead = std::string(T("不会生效：", "Never matches: "));
  // Links at most three rules and counts the rest: five hidden rules give three links and "2
  // more".
  for (size_t i = 0; i < o.hidden.size() && i < 3; ++i) {
    const auto& h = o.hidden[i];
    std::string word;
    auto it = o.shadows.find(routes::ShadowKey(h.service, h.rule.Text));
    if (it != o.shadows.end()) word = it->second.Word(built);
    // The banner's head already says that these rules never match, so the same opening is cut from
    // each reason.
    if (startsWith(word, lead)) word = word.substr(lead.size());
    b.links.push_back({h.rule.Shown(), "· " + groupName(h.group) + " · " + word, h.group, h.service});
  }
  if (o.hidden.size() > 3) b.more = Sprintf(T("还有 %d 条", "%d more"), int(o.hidden.size() - 3));
  return b;
}

std::string exceptNote(const routes::Service& s) {
  if (s.Except.empty()) return {};
  std::string list;
  for (size_t i = 0; i < s.Except.size(); ++i) list += (i ? std::string(T("、", ", ")) : "") + "*." + s.Except[i];
  return Sprintf(T("例外：%s 不走这里，交给「其他流量」（Google Play 下载应用用到它们）。",
                   "Except %s, which go to Other instead (Google Play downloads apps from them)."),
                 list);
}

// ---- the address tester ----

Explanation explainTyped(const std::string& text, const std::vector<routes::Route>& built,
                         const std::vector<routes::UserRule>& rules, const devnet::Overlay& dev,
                         const routes::SetMatch& match) {
  // Fills in one of four results: empty input, a parse error, taken by a developer network, or the
  // rule explanation in ex. Each early return leaves the later fields at their defaults.
  Explanation e;
  e.text = text;
  std::string_view t = routes::trimSpace(text);
  e.empty = t.empty();
  if (e.empty) return e;
  auto c = routes::ParseConn(t);
  if (!c) {
    e.parseErr = c.error().message();
    return e;
  }
  e.host = c->Host;
  std::vector<routes::UserRule> active = routes::Active(built, rules);
  // Developer networks are tried by host before the ordinary rules, so input without a host goes
  // straight to those.
  if (!e.host.empty() && !dev.Empty()) {
    if (auto m = dev.Match(e.host)) {
      bool mineFirst = false;
      // A rule of the user's own that lies inside the developer networks is placed before them.
      // Say they cover corp.example and the user has a rule for git.corp.example: typing that host
      // matches the network, but the user's rule takes it first, so the normal explanation below
      // is used.
      for (const auto& l : routes::Lines(built, active))
        if (l.Mine && dev.Covers(l.Text) && routes::Takes(l, e.host)) {
          mineFirst = true;
          break;
        }
      if (!mineFirst) {
        e.devTaken = true;
        e.devRule = m->first;
        e.devTarget = m->second;
        return e;
      }
    }
  }
  e.ex = routes::ExplainConn(c->Host, c->Port, c->UDP, active, match, built);
  return e;
}

Answer testerAnswer(const Explanation& e, const std::string& mode, const std::vector<app::ConnView>& conns,
                    const std::vector<routes::Route>& built, const std::function<app::RouteView(const std::string&)>& view,
                    const std::function<std::string(const app::RouteView&)>& exitWord) {
  Answer a;
  // The default answer, with no text set, is what an empty box shows.
  if (e.empty) return a;
  if (!e.parseErr.empty()) {
    a.kind = Answer::Line;
    a.text = std::string(T("看不懂", "Can't read it"));
    a.tip = e.parseErr;
    a.signal = true;
    return a;
  }
  if (e.devTaken) {
    a.kind = Answer::Dev;
    a.text = e.devTarget == "DIRECT" ? std::string(T("直接连接", "Direct")) : e.devTarget;
    a.tip = std::string(T("开发者网络", "Developer networks")) + " / " + e.devRule + " → " + a.text;
    a.access = a.tip;
    return a;
  }
  std::string group = e.ex.Route, rule = e.ex.Rule, set = e.ex.Set;
  bool live = false;
  // Mode and open connections are consulted only when the rules alone can't settle the answer.
  if (!e.ex.Sure) {
    if (mode == "direct") {
      a.kind = Answer::Line;
      a.text = std::string(T("直接连接", "Direct"));
      a.tip = std::string(T("直连模式", "Direct mode"));
      return a;
    }
    if (mode == "global") {
      app::RouteView d = view("default");
      a.kind = Answer::Line;
      a.text = exitWord(d);
      a.tip = std::string(T("全局模式", "Global mode")) + " · " + d.Name;
      return a;
    }
    // Walks from the end of the list, so the last matching connection with a known route decides.
    // Host or IP may match; the port isn't compared.
    if (!e.host.empty())
      for (auto it = conns.rbegin(); it != conns.rend(); ++it) {
        const auto& c = it->c;
        if ((c.Host == e.host || c.IP == e.host) && !it->Route.empty()) {
          group = it->Route;
          // Rebuilds the rule as text, for example "RuleSet(abc)", or the bare rule name when
          // there is no payload.
          rule = c.Rule + (c.Payload.empty() ? "" : "(" + c.Payload + ")");
          set.clear();
          live = true;
          break;
        }
      }
  }
  if (!group.empty()) {
    app::RouteView v = view(group);
    // The rules name a group but can't be sure, and no open connection confirms it, so the answer
    // is given as conditional instead of naming an exit.
    if (!e.ex.Sure && !live) {
      a.kind = Answer::Line;
      a.text = std::string(T("取决于解析结果", "Depends on DNS result"));
      a.tip = Sprintf(T("前面有规则会先解析这个域名，按解析到的 IP 匹配。没被它们接走时走「%s」",
                        "A rule before it looks the name up and matches the IP it gets. If that rule doesn't take it, traffic uses %s"),
                      v.Name);
      return a;
    }
    std::optional<routes::Service> svc;
    // Rule sets are looked up by their "rs-" name, other rules by their text. A live connection
    // skips the lookup, so its path is just group and rule, and a.service stays empty.
    if (!live) svc = !set.empty() ? routes::FindMatched(built, "RuleSet", "rs-" + set) : routes::FindRule(built, rule);
    std::string path = v.Name;
    if (svc) path += " / " + routes::ServiceTitle(*svc);
    path += " / " + rule;
    std::string exit = exitWord(v);
    a.kind = Answer::See;
    a.text = exit;
    a.tip = path;
    a.group = group;
    a.service = svc ? svc->ID : "";
    a.access = Sprintf(T("查看 %s：%s", "View %s: %s"), v.Name, exit);
    return a;
  }
  // No rule named a group, so the default group's route is described. Reject is read only under
  // Direct, where it turns "Direct" into "Blocked".
  app::RouteView d = view("default");
  std::string name = d.Name;
  if (d.Direct) name = d.Reject ? std::string(T("已拦截", "Blocked")) : std::string(T("直接连接", "Direct"));
  a.kind = Answer::Line;
  a.text = Sprintf(T("兜底：%s", "Fallback: %s"), name);
  a.tip = Sprintf(T("连接时若仍未命中其他规则，将走「%s」。当前出口：%s",
                    "If no other rule matches at connection time, traffic uses %s. Current exit: %s"),
                  d.Name, exitWord(d));
  return a;
}

// ---- rule-set links ----

std::string ruleSetWhere(const std::string& source) {
  // A local file is named as such; for the rest the row shows just host and port, without path,
  // query or user part.
  if (ruleset::Local(source)) return std::string(T("本地文件", "Local file"));
  size_t at = source.find("://");
  std::string rest = at == std::string::npos ? source : source.substr(at + 3);
  // The authority is cut out before looking for '@', so an '@' later in the path can't be mistaken
  // for the end of the user part. From "u:p@host:8443/list" this leaves "host:8443".
  size_t end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  size_t user = authority.rfind('@');
  if (user != std::string::npos) authority = authority.substr(user + 1);
  return authority;
}

// Keeps the link recognisable while replacing the user part and the query values with dots. For
// display only: the result no longer works as a source.
std::string maskedSource(const std::string& source) {
  if (ruleset::Local(source)) return source;
  size_t at = source.find("://");
  if (at == std::string::npos) return source;
  std::string scheme = source.substr(0, at + 3);
  std::string rest = source.substr(at + 3);
  size_t end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  std::string tail = end == std::string::npos ? "" : rest.substr(end);
  size_t user = authority.rfind('@');
  if (user != std::string::npos) authority = "•••@" + authority.substr(user + 1);
  // Query values are masked; their names stay, and so does the fragment (the rules' format).
  size_t q = tail.find('?');
  if (q != std::string::npos) {
    size_t frag = tail.find('#', q);
    std::string path = tail.substr(0, q), query = tail.substr(q, frag == std::string::npos ? std::string::npos : frag - q);
    std::string fragment = frag == std::string::npos ? "" : tail.substr(frag);
    // A small state machine: '=' starts a value and writes the dots once, then everything is
    // dropped until '&' or ';' begins the next name. So "?key=a=b&x" becomes "?key=•••&x": the
    // second '=' belongs to the value, and a name without '=' is kept.
    std::string out;
    bool inValue = false;
    for (char c : query) {
      if (c == '?' || c == '&' || c == ';') {
        inValue = false;
        out += c;
      } else if (c == '=' && !inValue) {
        inValue = true;
        out += "=•••";
      } else if (!inValue) {
        out += c;
      }
    }
    tail = path + out + fragment;
  }
  return scheme + authority + tail;
}

}  // namespace zorel::ui::rulesview
