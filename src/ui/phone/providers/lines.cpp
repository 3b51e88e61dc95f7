/*
 * Turns provider views, counts and filter state into the plain values the phone pages draw. The
 * functions keep no state and answer from their arguments, with captions taken from the current
 * language. provSame underlies the equality of list lines and held views, and so decides when a
 * provider's change counts as one. provMultiSheet takes the options provMultiOpts makes and hands
 * the picks back through the caller's set function.
 */
#include "ui/phone/providers/lines.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/desktop/providers/header_model.h"

namespace zorel::ui {

using app::ProviderView;
using i18n::T;

// A field not compared here is invisible to whatever relies on this equality: a change in it alone
// redraws nothing. A newly displayed field of the view has to be added.
bool provSame(const ProviderView& a, const ProviderView& b) {
  return a.ID == b.ID && a.Name == b.Name && a.Kind == b.Kind && a.Source == b.Source && a.Enabled == b.Enabled &&
         a.AutoUpdate == b.AutoUpdate && a.AutoUpdateMinutes == b.AutoUpdateMinutes && a.UpdatedAt == b.UpdatedAt &&
         a.Usage == b.Usage && a.Error == b.Error && a.Nodes == b.Nodes && a.Hidden == b.Hidden &&
         a.Routing == b.Routing && a.Warn == b.Warn && a.Chain == b.Chain && a.NamesUnresolved == b.NamesUnresolved;
}

bool provPhoneLine::operator==(const provPhoneLine& o) const {
  return sec == o.sec && top == o.top && rule == o.rule && provSame(pv, o.pv);
}

// With A and B in main and L in local the lines are a header, A, B with a rule, the "Local nodes"
// header, then L. With main alone there is no header at all.
std::vector<provPhoneLine> provPhoneLines(const std::vector<ProviderView>& providers) {
  providers::ListedProviders l = providers::provListed(providers);
  std::vector<provPhoneLine> out;
  auto add = [&out](const std::vector<ProviderView>& group) {
    for (size_t i = 0; i < group.size(); ++i) out.push_back({"", false, group[i], i > 0});
  };
  if (!l.main.empty() && !(l.local.empty() && l.off.empty())) {
    // One entry that is not a subscription is enough to widen the caption to name files too.
    bool files = std::any_of(l.main.begin(), l.main.end(), [](const ProviderView& p) { return p.Kind != "subscription"; });
    out.push_back({std::string(files ? T("订阅和配置文件", "Subscriptions and files") : T("订阅", "Subscriptions"))});
  }
  add(l.main);
  if (!l.local.empty()) {
    out.push_back({std::string(T("本地节点", "Local nodes"))});
    add(l.local);
  }
  if (!l.off.empty()) {
    out.push_back({std::string(T("已停用", "Disabled"))});
    add(l.off);
  }
  // Only a header can be top, so a list that opens with a provider has no top line.
  if (!out.empty() && !out.front().sec.empty()) out.front().top = true;
  return out;
}

// With 2 good, 1 slow and 5 counted the result is "3/5". When all 5 are untested it is the plain
// count, since "0/5" would read as five failures.
std::string provPhoneCount(const ProviderView& pv, const providers::Count& c, int64_t inSnapshot) {
  if (!pv.Enabled) return providers::nodesCount(std::max(pv.Nodes, inSnapshot));
  int total = c.counted();
  if (total == 0) return providers::nodesCount(pv.Nodes);
  if (c.untested == total) return providers::nodesCount(total);
  return std::to_string(c.good + c.slow) + "/" + std::to_string(total);
}

// A total of 100 with 10 up and 30 down leaves 0.6. A missing or non-numeric field counts as 0,
// and use beyond the total is clamped to 0.
std::optional<float> provPhoneUsageLeft(const ProviderView& pv) {
  if (!pv.Usage || !pv.Usage->is_object()) return std::nullopt;
  auto num = [&](const char* k) -> double {
    auto it = pv.Usage->find(k);
    return it != pv.Usage->end() && it->is_number() ? it->get<double>() : 0.0;
  };
  float total = static_cast<float>(num("total"));
  if (!(total > 0)) return std::nullopt;
  float left = 1.f - static_cast<float>(num("upload") + num("download")) / total;
  return std::clamp(left, 0.f, 1.f);
}

// A running add wins over whatever is typed.
int provPhoneDockState(const std::vector<std::string>& pending, const std::string& input) {
  if (std::find(pending.begin(), pending.end(), "add") != pending.end()) return 2;
  // Empty input is blank too, as all_of holds for an empty range. The unsigned char matters
  // because isspace is undefined for negative values, which UTF-8 bytes can become.
  auto blank = std::all_of(input.begin(), input.end(), [](unsigned char c) { return std::isspace(c); });
  return blank ? 0 : 1;
}

// For a, b, c the row of a gets no up and b as down; b gets a and c.
provPhoneMoves provPhoneMoveRows(const std::vector<std::string>& ids, const std::string& id) {
  provPhoneMoves m;
  auto it = std::find(ids.begin(), ids.end(), id);
  if (ids.size() < 2 || it == ids.end()) return m;
  size_t i = static_cast<size_t>(it - ids.begin());
  m.shown = true;
  if (i > 0) m.up = ids[i - 1];
  if (i + 1 < ids.size()) m.down = ids[i + 1];
  return m;
}

int provPhoneIndex(const std::vector<std::string>& keys, const std::string& key) {
  auto it = std::find(keys.begin(), keys.end(), key);
  return it == keys.end() ? 0 : static_cast<int>(it - keys.begin());
}

// Negative minutes are read as 0, and a value not among the choices selects the first.
int provPhoneAutoIndex(const ProviderView& pv) {
  std::vector<int64_t> mins = providers::provAutoOptions(pv);
  int64_t own = std::max<int64_t>(pv.AutoUpdateMinutes, 0);
  auto it = std::find(mins.begin(), mins.end(), own);
  return it == mins.end() ? 0 : static_cast<int>(it - mins.begin());
}

bool provPhoneHolds(bool hold, const std::string& sig, const std::string& heldSig, const std::string& sortCol,
                    const std::string& group) {
  return hold && sig == heldSig && !sortCol.empty() && group.empty();
}

// Joins everything that shapes the list; newlines part the fields and commas the values. A filter
// left out would let provPhoneHolds keep an old order after that filter changed.
std::string provPhoneSig(const std::string& id, const providers::View& v) {
  std::string s = id + '\n' + v.q + '\n';
  for (const auto& x : v.states) s += x + ',';
  s += '\n';
  for (const auto& x : v.regions) s += x + ',';
  return s + '\n' + v.sortCol + '\n' + std::to_string(v.sortDir) + '\n' + v.group;
}

// The empty key is source order, the same empty sortCol for which provPhoneHolds never holds.
std::vector<std::pair<std::string, std::string>> provPhoneSortWords() {
  return {{"", std::string(T("来源顺序", "Source order"))}, {"name", std::string(T("节点名", "Name"))},
          {"place", std::string(T("出口位置", "Exit location"))}, {"delay", std::string(T("延迟", "Delay"))},
          {"ping", "Ping"},
          {"proto", std::string(T("协议", "Protocol"))}, {"hist", std::string(T("最近 12 次", "Last 12"))},
          {"use", std::string(T("正在用", "In use by"))}};
}

std::vector<provMultiOpt> provMultiOpts(const std::string& dim, const providers::FilterCounts& c,
                                        const std::set<std::string>& chosen) {
  std::vector<provMultiOpt> out;
  if (dim == "regions") {
    for (const auto& code : c.order) {
      // A region in the order without a count is still listed, with 0.
      auto it = c.regions.find(code);
      out.push_back({code, providers::regionMenuLabel(code), it == c.regions.end() ? 0 : it->second});
    }
    return out;
  }
  for (const auto& k : providers::stateOptions(c, chosen)) {
    // Any key other than the four named takes the off count.
    int n = k == "good"       ? c.states.good
            : k == "slow"     ? c.states.slow
            : k == "bad"      ? c.states.bad
            : k == "untested" ? c.states.untested
                              : c.states.off;
    out.push_back({k, providers::provStateWord(k), n});
  }
  return out;
}

phoneFilterSpec provMultiSheet(const std::string& dim, const std::set<std::string>& chosen,
                              const std::vector<provMultiOpt>& opts,
                              std::function<void(std::set<std::string>)> set) {
  phoneFilterSpec s;
  s.Title = std::string(T("筛选节点", "Filter nodes"));
  phoneFilterDim d;
  d.ID = dim;
  d.Title = std::string(dim == "regions" ? T("地区", "Region") : T("状态", "State"));
  phoneFilterPick cur;
  for (const auto& o : opts) {
    d.Opts.push_back({o.key, o.word, o.count});
    // A chosen value that is no longer among the options is not carried into the picks, so
    // applying drops it.
    if (chosen.count(o.key)) cur.Values.push_back(o.key);
  }
  s.Dims.push_back(d);
  s.Cur[dim] = cur;
  s.Expand = dim;
  // The number of options when the form is made; Apply compares against it later to recognise "all
  // picked".
  size_t all = opts.size();
  s.Apply = [dim, all, set](const phoneFilterPicks& picks) {
    phoneFilterPick p = pickOf(picks, dim);
    // With three options, picking none or all three sets the empty set, so a value that turns up
    // later is not filtered out; picking two sets those two.
    if (p.Values.empty() || p.Values.size() == all) {
      set({});
      return;
    }
    set(std::set<std::string>(p.Values.begin(), p.Values.end()));
  };
  return s;
}

}  // namespace zorel::ui
