/*
 * Derives what the providers screen shows from snapshot data: the current provider, the list's
 * sections, words, colours, counts, test targets and new orders. The functions keep no state here,
 * and the current time comes in as an argument. Node results follow one path: resultsOn picks a
 * node's result for a target, nodeState grades it, provCounts or provCountsOf tallies the grades,
 * and statusDot and countWord read the tally. Lookups that find nothing answer with an empty value
 * or a dash, not an error.
 */
#include "ui/desktop/providers/model.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/providers/provider_index.h"
#include "ui/window/view.h"

namespace zorel::ui::providers {
namespace {

// Fills one placeholder, looking for %d before %s. The inserted value is not scanned again, so a
// name that itself contains "%s" stays as it is.
std::string FillInModel(std::string f, const std::string& v) {
  for (const char* d : {"%d", "%s"})
    if (size_t at = f.find(d); at != std::string::npos) return f.replace(at, 2, v);
  return f;
}

bool Local(const ProviderView& p) { return p.Kind == "link" || p.Kind == "composite"; }

// Absent or wrongly typed numbers give 0, so callers cannot tell them from a stated zero and treat
// both as no limit or no expiry.
int64_t UsageNum(const ProviderView& p, const char* key) {
  if (!p.Usage || !p.Usage->is_object()) return 0;
  auto it = p.Usage->find(key);
  if (it == p.Usage->end() || !it->is_number()) return 0;
  return it->get<int64_t>();
}

}  // namespace

// Returns a copy, and a default ProviderView when the id is unknown.
ProviderView provByID(const std::vector<ProviderView>& providers, const std::string& id) {
  for (const auto& p : providers)
    if (p.ID == id) return p;
  return {};
}

// The opened provider wins even when it is disabled. If none is open, or its id has gone from the
// list, the first enabled provider that is not local is taken, then the first enabled local one,
// then the first disabled one. Only an empty list gives an empty view.
ProviderView provCur(const std::vector<ProviderView>& providers, const std::string& open) {
  if (!open.empty())
    for (const auto& p : providers)
      if (p.ID == open) return p;
  for (const auto& p : providers)
    if (p.Enabled && !Local(p)) return p;
  for (const auto& p : providers)
    if (p.Enabled && Local(p)) return p;
  for (const auto& p : providers)
    if (!p.Enabled) return p;
  return {};
}

// True only when there are groups to offer, they are not in use yet and no problem is stated. Each
// field's type is checked before it is read, since get would throw on a mismatch; a wrongly typed
// field counts as absent.
bool offersRouting(const ProviderView& p) {
  const Json& r = p.Routing;
  if (!r.is_object()) return false;
  auto groups = r.find("groups");
  auto inUse = r.find("inUse");
  auto problem = r.find("problem");
  int64_t n = groups != r.end() && groups->is_number() ? groups->get<int64_t>() : 0;
  bool used = inUse != r.end() && inUse->is_boolean() && inUse->get<bool>();
  bool bad = problem != r.end() && problem->is_string() && !problem->get<std::string>().empty();
  return n > 0 && !used && !bad;
}

// Enabled is tested first, so a disabled link or composite goes to off and not to local. Within
// each section the input order is kept.
ListedProviders provListed(const std::vector<ProviderView>& providers) {
  ListedProviders l;
  for (const auto& p : providers) {
    if (!p.Enabled)
      l.off.push_back(p);
    else if (Local(p))
      l.local.push_back(p);
    else
      l.main.push_back(p);
  }
  return l;
}

// Flattens the sections into rows with their headings; an empty section leaves no heading. The
// rule only separates main from local, so it needs both: one provider of each gives prov, rule,
// local, prov. Moving out of the sections is fine because provListed returned copies.
std::vector<ListItem> provListItems(const std::vector<ProviderView>& providers) {
  auto [main, local, off] = provListed(providers);
  std::vector<ListItem> out;
  for (auto& p : main) out.push_back({"prov", std::move(p)});
  if (!local.empty()) {
    if (!main.empty()) out.push_back({"rule", {}});
    out.push_back({"local", {}});
    for (auto& p : local) out.push_back({"prov", std::move(p)});
  }
  if (!off.empty()) {
    out.push_back({"off", {}});
    for (auto& p : off) out.push_back({"prov", std::move(p)});
  }
  return out;
}

std::vector<std::string> listKeys(const std::vector<ListItem>& items) {
  std::vector<std::string> keys;
  keys.reserve(items.size());
  for (const auto& it : items) keys.push_back(it.key());
  return keys;
}

// The key with an id marks that one provider busy, whatever its kind. The general "providers" key
// stands for an update of all, which concerns enabled subscriptions only.
bool provBusy(const std::vector<std::string>& pending, const ProviderView& p) {
  auto has = [&](const std::string& k) { return std::find(pending.begin(), pending.end(), k) != pending.end(); };
  if (has("provider:" + p.ID)) return true;
  return has("providers") && p.Enabled && p.Kind == "subscription";
}

// Only English needs a separate singular.
std::string provDays(int64_t days) {
  if (days == 1 && i18n::En()) return "1 day";
  return FillInModel(std::string(i18n::T("%d 天", "%d days")), std::to_string(days));
}

// The colour is computed even when there is no expiry and the text is empty, because provLeft uses
// it for the data left as well. That is also why a quota warning counts here.
Word provDaysLeft(const Pal& pal, const ProviderView& p, int64_t now) {
  Color c = p.Warn == "expire" || p.Warn == "quota" ? pal.warn : pal.mute;
  int64_t expire = UsageNum(p, "expire");
  if (!p.Usage || expire <= 0) return {"", c};
  int64_t left = expire - now;
  if (left <= 0) return {std::string(i18n::T("已到期", "Expired")), pal.signal};
  if (left < 24 * 3600) return {std::string(i18n::T("今天到期", "Expires today")), pal.warn};
  // Adding 12 hours rounds to the nearest day: 35 hours left gives 1 day, 36 hours gives 2. The
  // branch above took everything under 24 hours, so the result is at least 1.
  return {provDays((left + 12 * 3600) / (24 * 3600)), c};
}

// The order of the checks is the order of importance: disabled hides every warning, and an expired
// or spent plan hides the numbers. Only then do the usage figures decide between a lasting plan,
// the days alone, and the data left with the days after it.
Word provLeft(const Pal& pal, const ProviderView& p, int64_t now) {
  if (!p.Enabled) return {std::string(i18n::T("已停用", "Disabled")), pal.faint};
  if (p.Warn == "expired") return {std::string(i18n::T("已到期", "Expired")), pal.signal};
  if (p.Warn == "spent") return {std::string(i18n::T("流量用完", "Used up")), pal.signal};
  if (!p.Usage) {
    if (p.Kind == "subscription") return {std::string(i18n::T("用量未知", "Usage unknown")), pal.mute};
    return {"", pal.mute};
  }
  Word days = provDaysLeft(pal, p, now);
  int64_t total = UsageNum(p, "total");
  if (total <= 0) {
    // Neither a total nor an expiry leaves only this to say.
    if (days.text.empty()) return {std::string(i18n::T("不过期", "Never expires")), pal.mute};
    return days;
  }
  // In a wider type: a subscription may state numbers near int64's ends.
  long double rest = static_cast<long double>(total) - static_cast<long double>(UsageNum(p, "upload")) -
                     static_cast<long double>(UsageNum(p, "download"));
  // Overuse gives 0, and the upper bound is checked before the cast, which would be undefined out
  // of range.
  int64_t left = rest <= 0 ? 0 : rest >= 9223372036854775807.0L ? INT64_MAX : static_cast<int64_t>(rest);
  std::string text = controls::fmtBytes(left);
  if (!days.text.empty()) text += " · " + days.text;
  // One colour covers the whole text, so an expiry warning also colours the data left.
  return {text, days.color};
}

std::string nodesCount(int64_t n) {
  if (n == 1 && i18n::En()) return "1 node";
  return FillInModel(std::string(i18n::T("%d 个节点", "%d nodes")), std::to_string(n));
}

// An empty target id means the default group, whose results sit in the node's own fields and are
// copied into the common form. Other ids are looked up among the node's further tests, and an id
// not found gives a default NodeTest.
speed::NodeTest resultsOn(const NodeView& n, const std::string& tid) {
  if (tid.empty() || tid == "default") {
    speed::NodeTest t;
    t.Delay = n.Delay;
    t.Tested = n.Tested;
    t.Refused = n.Refused;
    t.Error = n.Error;
    t.History = n.History;
    return t;
  }
  // A group that tests the default group's address shares its results (the snapshot lists
  // only the groups that test another one).
  if (const speed::NodeTest* t = app::testOf(n, tid)) return *t;
  return {};
}

// The order matters: delay means something only once tested, and a tested delay of 0 or less is a
// failure. A working node still grades as slow at 200 or more, or with three failures in its
// history: delay 80 with history 80, 0, 0, 0 is slow, while two failures leave it good.
const char* nodeStateOf(bool tested, int64_t delay, const std::vector<int64_t>& history) {
  if (!tested) return "untested";
  if (delay <= 0) return "bad";
  int fails = 0;
  for (int64_t d : history)
    if (d <= 0) ++fails;
  if (delay >= 200 || fails >= 3) return "slow";
  return "good";
}

std::string nodeState(const speed::NodeTest& t) { return nodeStateOf(t.Tested, t.Delay, t.History); }

// Anything outside the four states of nodeStateOf reads as not in use; stateColor falls back to
// faint in the same way.
std::string provStateWord(const std::string& state) {
  if (state == "good") return std::string(i18n::T("可用", "Up"));
  if (state == "slow") return std::string(i18n::T("慢或不稳", "Slow or unsteady"));
  if (state == "bad") return std::string(i18n::T("不通", "Down"));
  if (state == "untested") return std::string(i18n::T("未测速", "Not tested"));
  return std::string(i18n::T("不使用", "Not in use"));
}

Color stateColor(const Pal& pal, const std::string& state) {
  if (state == "good") return pal.good;
  if (state == "slow") return pal.warn;
  if (state == "bad") return pal.signal;
  if (state == "untested") return pal.hair;
  return pal.faint;
}

// Hidden nodes are not graded: their number is passed in and only fills off.
Count provCounts(const std::vector<NodeView>& nodes, const std::string& tid, size_t hidden) {
  Count c;
  for (const auto& n : nodes) {
    std::string st = nodeState(resultsOn(n, tid));
    if (st == "good")
      ++c.good;
    else if (st == "slow")
      ++c.slow;
    else if (st == "bad")
      ++c.bad;
    else
      ++c.untested;
  }
  c.off = static_cast<int>(hidden);
  return c;
}

// Copies every node, so provCountsOf visits them in place when only the numbers are needed.
std::vector<NodeView> provNodesOf(const app::Snapshot& s, const std::string& id) {
  std::vector<NodeView> out;
  eachNodeOf(s, id, [&](const NodeView& n) { out.push_back(n); });
  return out;
}

// Gives the tally and the number of nodes in a single pass. It grades as provCounts does, so a new
// state has to be added to both, but it leaves off untouched.
std::pair<Count, int64_t> provCountsOf(const app::Snapshot& s, const std::string& id, const std::string& tid) {
  Count c;
  int64_t n = 0;
  eachNodeOf(s, id, [&](const NodeView& node) {
    ++n;
    std::string st = nodeState(resultsOn(node, tid));
    if (st == "good")
      ++c.good;
    else if (st == "slow")
      ++c.slow;
    else if (st == "bad")
      ++c.bad;
    else
      ++c.untested;
  });
  return {c, n};
}

// Asks the index when the snapshot has one and otherwise scans all nodes; both have to agree on
// the count.
int64_t provNodeCount(const app::Snapshot& s, const std::string& id) {
  if (auto ix = providerIndexOf(s)) return ix->nodeCount(id);
  int64_t n = 0;
  for (const auto& node : s.Nodes) n += node.Provider == id;
  return n;
}

// One entry for each affected node, so a dialer missing from several nodes appears several times.
std::vector<std::string> provMissingDialers(const app::Snapshot& s, const std::string& id) {
  std::vector<std::string> out;
  eachNodeOf(s, id, [&](const NodeView& n) {
    if (!n.MissingDialer.empty()) out.push_back(n.MissingDialer.str());
  });
  return out;
}

// The last node with a non-empty entry wins, hence the backward walks. The two branches agree as
// long as nodesOf lists positions in snapshot order.
std::string provCurrentEntry(const app::Snapshot& s, const std::string& id) {
  if (auto ix = providerIndexOf(s)) {
    const std::vector<uint32_t>& at = ix->nodesOf(id);
    for (auto it = at.rbegin(); it != at.rend(); ++it)
      if (const auto& e = s.Nodes[*it].Entry.str(); !e.empty()) return e;
    return "—";
  }
  for (auto it = s.Nodes.rbegin(); it != s.Nodes.rend(); ++it)
    if (it->Provider == id && !it->Entry.str().empty()) return it->Entry.str();
  return "—";
}

// Compares field by field, so a field added to ProviderView goes unnoticed here until it is added
// to this list.
bool provViewSame(const ProviderView& a, const ProviderView& b) {
  return a.ID == b.ID && a.Name == b.Name && a.Kind == b.Kind && a.Source == b.Source && a.Enabled == b.Enabled &&
         a.AutoUpdate == b.AutoUpdate && a.AutoUpdateMinutes == b.AutoUpdateMinutes && a.UpdatedAt == b.UpdatedAt &&
         a.Usage == b.Usage && a.Error == b.Error && a.Nodes == b.Nodes && a.Hidden == b.Hidden &&
         a.Routing == b.Routing && a.Warn == b.Warn && a.Chain == b.Chain && a.NamesUnresolved == b.NamesUnresolved;
}

// Errors and ended plans come before the node results, and those before milder warnings. Nodes
// alone turn the dot to signal only when at least one failed and none works; a provider with
// nothing but untested nodes keeps the dot its warning gives it.
Color statusDot(const Pal& pal, const ProviderView& p, const Count& c) {
  if (!p.Enabled) return pal.faint;
  if (!p.Error.empty() || p.Warn == "expired" || p.Warn == "spent") return pal.signal;
  if (c.counted() > 0 && c.good == 0 && c.slow == 0 && c.bad > 0) return pal.signal;
  if (!p.Warn.empty()) return pal.warn;
  return pal.good;
}

std::string countWord(const ProviderView& p, const Count& c, int64_t inSnapshot) {
  // The provider's own number and the snapshot's may differ, and the larger is shown.
  if (!p.Enabled) return nodesCount(std::max(p.Nodes, inSnapshot));
  int total = c.counted();
  if (total == 0) return "—";
  if (c.untested == total) return provStateWord("untested");
  // Slow nodes count as working: 3 good, 1 slow and a counted total of 6 give "4/6".
  return std::to_string(c.good + c.slow) + "/" + std::to_string(total);
}

std::string provHintDetail(const std::string& kind, const std::string& text) {
  if (kind == "file") return std::string(i18n::T("Clash 配置，回车添加", "Clash config, Enter to add"));
  if (kind == "link") return provDetectDetail("link", text) + std::string(i18n::T("，回车添加", ", Enter to add"));
  if (kind == "subscription") return FillInModel(std::string(i18n::T("%s，回车添加", "%s, Enter to add")), provHost(text));
  return {};
}

// A display name wins. Otherwise the full name is cut at the first zero-width space followed by ‹,
// and a name without that pair is returned whole.
std::string shownName(const std::string& full, const std::string& display) {
  if (!display.empty()) return display;
  size_t at = full.find("\u200b\u2039");
  return at == std::string::npos ? full : full.substr(0, at);
}

std::string removedWord(const std::string& display, const std::vector<std::string>& groups) {
  std::string s = FillInModel(std::string(i18n::T("已移除 %s，订阅更新后也不会回来", "Removed %s; it stays removed when the subscription updates")),
                       display);
  if (groups.empty()) return s;
  // The groups are joined first and filled in as one value, since FillInModel replaces a single
  // placeholder.
  std::string joined;
  for (const auto& g : groups) joined += (joined.empty() ? "" : std::string(i18n::T("、", ", "))) + g;
  return s + FillInModel(std::string(i18n::T("。手动选了它的路由组：%s", ". Route groups that picked it by hand: %s")), joined);
}

// Lists one target for each distinct test address, the default group's first. Routes without an id
// and direct ones are skipped. If default and A share an address and B has another, the result is
// default and B, because the first route seen keeps the address.
std::vector<TestTarget> provTargets(const std::vector<app::RouteView>& routes) {
  std::vector<TestTarget> out;
  std::vector<std::string> seen;
  auto visit = [&](const app::RouteView& r) {
    if (r.ID.empty() || r.Direct) return;
    const std::string& url = r.Main.URL;
    if (!url.empty() && std::find(seen.begin(), seen.end(), url) != seen.end()) return;
    // An empty address is never matched against seen, so without this check a default group
    // lacking one would be listed twice: it is visited first on its own and again in the loop.
    for (const auto& t : out)
      if (t.route == r.ID) return;
    seen.push_back(url);
    std::string verb = r.ID == "default" ? std::string(i18n::T("检测连通性", "Check connectivity"))
                                         : FillInModel(std::string(i18n::T("%s可用性", "%s availability")), r.Name);
    out.push_back({r.ID, verb, provHost(url)});
  };
  // Without a default route this stays empty, and visit skips it for its empty id.
  app::RouteView dflt;
  for (const auto& r : routes)
    if (r.ID == "default") {
      dflt = r;
      break;
    }
  visit(dflt);
  for (const auto& r : routes) visit(r);
  return out;
}

std::string testNote(const ProviderView& p) {
  std::string s = FillInModel(std::string(i18n::T("测 %d 个节点", "Tests %d nodes")), std::to_string(p.Nodes));
  if (!p.Hidden.empty())
    s += FillInModel(std::string(i18n::T("，不使用的 %d 个不测", "; the %d not in use are skipped")), std::to_string(p.Hidden.size()));
  return s;
}

// Puts the moved provider at the position the target had. An unknown id, or a provider dropped on
// itself, gives nullopt, so the caller can tell that nothing changes.
std::optional<std::vector<ProviderView>> moveOrder(const std::vector<ProviderView>& providers,
                                                   const std::string& moved, const std::string& target) {
  auto at = [&](const std::string& id) -> int {
    for (size_t i = 0; i < providers.size(); ++i)
      if (providers[i].ID == id) return static_cast<int>(i);
    return -1;
  };
  int from = at(moved), to = at(target);
  if (from < 0 || to < 0 || from == to) return std::nullopt;
  std::vector<ProviderView> out = providers;
  ProviderView p = std::move(out[static_cast<size_t>(from)]);
  out.erase(out.begin() + from);
  // The index was taken before the erase, so the side depends on the direction. In A, B, C, D,
  // moving A to C gives B, C, A, D, after the target; moving D to B gives A, D, B, C, before it.
  out.insert(out.begin() + to, std::move(p));
  return out;
}

// Takes the providers named in ids first and appends the rest in their old order, so none is lost
// when ids is out of date. With A, B, C and ids C, X, A the result is C, A, B; the unknown X is
// passed over. The used flags keep a repeated id from adding the same provider twice.
std::vector<ProviderView> inOrder(const std::vector<ProviderView>& providers, const std::vector<std::string>& ids) {
  std::vector<ProviderView> out;
  std::vector<bool> used(providers.size(), false);
  for (const auto& id : ids)
    for (size_t i = 0; i < providers.size(); ++i)
      if (!used[i] && providers[i].ID == id) {
        out.push_back(providers[i]);
        used[i] = true;
        break;
      }
  for (size_t i = 0; i < providers.size(); ++i)
    if (!used[i]) out.push_back(providers[i]);
  return out;
}

}  // namespace zorel::ui::providers
