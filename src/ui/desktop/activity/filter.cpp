/*
 * Turns the lists of connections, log lines and devices into filter choices, counts and kept rows.
 * Each tab's field table gives ids, and option builders, counters and predicates compare against
 * those same strings, so a field works only where all of them know its id. Typed text becomes
 * suggestions in suggest, a picked value enters a condition list through toggleValue, and logKept
 * and devKept test rows against that list with condsHold. Connections are counted in one pass into
 * a ConnIndex, which connOptions then reads. Nothing is kept between calls but the constant field
 * tables, and the edits return new lists.
 */
#include "ui/desktop/activity/filter.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <string_view>

#include "base/time.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/window/ago_clock.h"

namespace zorel::ui::activity {

namespace {


// Extraction skips runs of white space, so blank text gives an empty vector. A caller that takes
// back() must first know that there is a word, as suggest does through Trim.
std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  std::string w;
  while (in >> w) out.push_back(w);
  return out;
}

// These six characters are the white space of the classic locale, the same that Words splits on.
// Text left non-empty here therefore holds at least one word.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r\n\f\v");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(a, b - a + 1);
}

// Only the first "%d" is replaced, and a text without one comes back unchanged. The translated
// text is thus plain data and not a printf format.
std::string Fill(const std::string& f, long long n) {
  std::string out = f;
  auto at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, std::to_string(n));
  return out;
}

bool Has(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

// Looked up on each call, so the static tables hold both languages and not a label fixed at first
// use.
std::string Field::label() const { return i18n::Ts(zh.c_str(), en.c_str()); }

const std::vector<Field>& connFields() {
  // Built on the first call and alive from then on, so callers may hold the reference. suggest
  // compares the keys with lower-cased input, so Latin keys must be in lower case. Every field
  // needs at least one key, because placeholder reads keys.front().
  static const std::vector<Field> f = {
      {"src", "来源", "Source", {"src", "dev", "device", "来源", "设备"}},
      {"app", "应用", "App", {"app", "应用"}},
      {"route", "路由组", "Route", {"route", "group", "路由", "路由组"}},
      {"node", "节点", "Node", {"node", "exit", "节点", "出口"}},
      {"net", "协议", "Network", {"net", "proto", "协议", "网络"}},
      {"host", "域名", "Host", {"host", "domain", "域名", "目标"}},
  };
  return f;
}

const std::vector<Field>& logFields() {
  // A new id also needs a branch in logHas, logCounts and logOptions. Without one it matches no
  // line, counts zero and offers no options.
  static const std::vector<Field> f = {
      {"kind", "类型", "Kind", {"kind", "type", "类型"}},
      {"app", "应用", "App", {"app", "应用"}},
      {"route", "路由组", "Route", {"route", "group", "路由", "路由组"}},
  };
  return f;
}

const std::vector<Field>& devFields() {
  // These ids are handled by devKept, devOptions and devCount, which must change together with
  // this table.
  static const std::vector<Field> f = {
      {"via", "接入", "Joined", {"via", "join", "接入"}},
      {"route", "路由", "Route", {"route", "group", "路由", "路由组"}},
  };
  return f;
}

Field fieldOf(const std::vector<Field>& fields, const std::string& id) {
  for (const auto& f : fields)
    if (f.id == id) return f;
  // An unknown id becomes its own label in both languages, so there is still something to show.
  // This field has no keys, so keys.front() must not be called on it.
  return Field{id, id, id, {}};
}

// ---- edits ----

std::optional<Cond> condOf(const Conds& conds, const std::string& field) {
  for (const auto& c : conds)
    if (c.Field == field) return c;
  return std::nullopt;
}

Conds setNeg(const Conds& conds, const std::string& field, bool neg) {
  Conds out = conds;
  // Stops at the first condition whose sign really changes. With none, the list comes back equal
  // to the input, so comparing the two shows that nothing happened.
  for (auto& c : out)
    if (c.Field == field && c.Neg != neg) {
      c.Neg = neg;
      return out;
    }
  return conds;
}

Conds toggleValue(const Conds& conds, const std::string& field, const std::string& value, bool* popNeg) {
  for (size_t i = 0; i < conds.size(); ++i) {
    if (conds[i].Field != field) continue;
    Conds out = conds;
    // Refers into the copy, not into conds. Erasing the condition below ends the life of this
    // vector, so vals must not be used after that.
    auto& vals = out[i].Values;
    auto it = std::find(vals.begin(), vals.end(), value);
    if (it != vals.end()) vals.erase(it);
    else vals.push_back(value);
    // A condition without values would not be neutral: condsHold finds no match for it, so a plain
    // one would reject every row. From {a, b}, toggling b leaves {a}, and toggling a then removes
    // the condition.
    if (vals.empty()) out.erase(out.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  }
  Conds out = conds;
  // The flag is read here and cleared only afterwards. A null popNeg gives a plain condition, and
  // a field that already had a condition returned above with the flag untouched.
  out.push_back(Cond{field, popNeg && *popNeg, {value}});
  if (popNeg) *popNeg = false;
  return out;
}

std::string dropLast(const std::string& text) {
  auto w = Words(text);
  if (!w.empty()) w.pop_back();
  std::string out;
  // An empty out marks the first word, which works because Words yields no empty words. "a   b c"
  // becomes "a b".
  for (const auto& x : w) out += (out.empty() ? "" : " ") + x;
  return out;
}

// ---- options and suggestions ----

std::vector<Opt> opts(const OptionsFn& options, const Conds& conds, const std::string& field) {
  // Calling an empty std::function throws, so a missing source is read as no options.
  std::vector<Opt> out = options ? options(field) : std::vector<Opt>{};
  if (auto c = condOf(conds, field)) {
    std::set<std::string> have;
    for (const auto& o : out) have.insert(o.v);
    // The insert both tests and records, so a value repeated within the condition is added once
    // too. A chosen value that has left the options thus stays in the list, where it can be taken
    // out again, with its raw text as label.
    for (const auto& v : c->Values)
      if (have.insert(v).second) out.push_back(Opt{v, v});
  }
  return out;
}

std::vector<Opt> busiestFirst(std::vector<Opt> o, const std::function<int(const std::string&)>& count) {
  // Each count is taken once, before sorting, so the comparator does not call back into count and
  // its keys cannot change midway. Counts 2, 5, 2 give the order 1, 0, 2 by position.
  std::vector<std::pair<int, size_t>> keyed;
  keyed.reserve(o.size());
  for (size_t i = 0; i < o.size(); ++i) keyed.emplace_back(count(o[i].v), i);
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Opt> out;
  out.reserve(o.size());
  // Moving is fine because each position occurs once in keyed.
  for (const auto& k : keyed) out.push_back(std::move(o[k.second]));
  return out;
}

std::vector<Opt> narrow(const std::vector<Opt>& o, const std::string& q) {
  // Only labels are searched below. A device listed under its name is not found by its IP, which
  // is the value.
  std::string w = lower(Trim(q));
  if (w.empty()) return o;
  std::vector<Opt> out;
  for (const auto& x : o)
    if (Has(lower(x.label), w)) out.push_back(x);
  return out;
}

// Only the last word is completed, while the first suggestion carries the whole trimmed text. A
// known key before a colon gives up to nine values of that field and nothing else. Otherwise
// matching fields come first, then up to eight values. With the connection fields and options,
// "foo net:t" gives the words "foo net:t" and then TCP.
std::vector<Sug> suggest(const std::vector<Field>& fields, const std::function<std::vector<Opt>(const std::string&)>& opts,
                         const std::string& text) {
  std::string t = Trim(text);
  if (t.empty()) return {};
  std::vector<Sug> out{Sug{"kw", "", "", t, "kw"}};
  const std::string typed = Words(t).back();
  std::string last = typed;
  // The three bytes are one character in UTF-8, the full-width colon, and must be replaced as a
  // unit. Each pass removes one, so the loop ends.
  for (size_t at; (at = last.find("\xef\xbc\x9a")) != std::string::npos;) last.replace(at, 3, ":");
  // The NUL is appended as a char, so it stays in the string and separates field from value. The
  // prefixes "v:" and "f:" keep values and fields apart in the same list of keys.
  auto valSug = [](const Field& f, const Opt& o) { return Sug{"val", f.id, o.v, o.label, "v:" + f.id + '\0' + o.v}; };
  // The first colon splits, so a value may hold colons itself: "src:fe80::1" gives "src" and
  // "fe80::1".
  auto colon = last.find(':');
  if (colon != std::string::npos) {
    std::string pre = lower(last.substr(0, colon)), after = lower(last.substr(colon + 1));
    for (const auto& f : fields) {
      // Before a colon the key must be complete; prefixes count only in the search for fields
      // further down.
      if (std::find(f.keys.begin(), f.keys.end(), pre) == f.keys.end()) continue;
      int n = 0;
      // This is the parameter opts, which hides the function of that name declared in the
      // namespace.
      for (const auto& o : opts(f.id)) {
        if (n >= 9) break;
        if (after.empty() || Has(lower(o.label), after)) {
          out.push_back(valSug(f, o));
          ++n;
        }
      }
      // Returns even if no value matched, so a recognised field does not fall through to the
      // general search.
      return out;
    }
  }
  // The word as typed: a full-width colon not taken as a field's colon stays as it was.
  std::string w = lower(typed);
  for (const auto& f : fields) {
    bool hit = Has(lower(f.label()), w);
    // rfind with position 0 is a starts-with test: "ro" hits "route", but "oute" hits no key.
    for (const auto& k : f.keys) hit = hit || k.rfind(w, 0) == 0;
    if (hit) out.push_back(Sug{"field", f.id, "", f.label(), "f:" + f.id});
  }
  // The eight places are shared by all fields in table order, so an early field can use them up.
  // The outer check then also spares the remaining opts calls.
  int n = 0;
  for (const auto& f : fields) {
    if (n >= 8) break;
    for (const auto& o : opts(f.id)) {
      if (n >= 8) break;
      if (Has(lower(o.label), w)) {
        out.push_back(valSug(f, o));
        ++n;
      }
    }
  }
  return out;
}

std::string placeholder(const std::vector<Field>& fields, bool more, bool shortList) {
  std::string out = more ? i18n::Ts("再加关键字，或 ", "More words, or ") : i18n::Ts("搜索关键字，或按字段 ", "Search, or by field ");
  // Cuts only when something is left out: two device fields are shown in full and get no "…",
  // while the connection fields shrink to "src: app: …".
  size_t n = shortList && fields.size() > 2 ? 2 : fields.size();
  for (size_t i = 0; i < n; ++i) out += (i ? " " : "") + fields[i].keys.front() + ":";
  if (n < fields.size()) out += " …";
  return out;
}

std::string chipValues(const Cond& c, const std::vector<Opt>& options, int* beyond) {
  // A value that has no option any more is shown as itself.
  auto label = [&](const std::string& v) {
    for (const auto& o : options)
      if (o.v == v) return o.label;
    return v;
  };
  std::string out;
  for (size_t i = 0; i < c.Values.size() && i < 2; ++i) out += (i ? "、" : "") + label(c.Values[i]);
  // Five values give 3; two or fewer give 0.
  if (beyond) *beyond = c.Values.size() > 2 ? static_cast<int>(c.Values.size()) - 2 : 0;
  return out;
}

// The order is that of kStatus, so a label's position can be handed to statusWord. A status absent
// from the map reads as 0.
std::vector<std::string> statusLabels(const std::map<std::string, int>& counts) {
  auto n = [&](const char* k) {
    auto it = counts.find(k);
    return it == counts.end() ? 0 : it->second;
  };
  return {Fill(i18n::Ts("活跃 %d", "Active %d"), n("active")), Fill(i18n::Ts("已关闭 %d", "Closed %d"), n("closed")),
          Fill(i18n::Ts("失败 %d", "Failed %d"), n("failed")), Fill(i18n::Ts("已拦截 %d", "Blocked %d"), n("blocked")),
          Fill(i18n::Ts("全部 %d", "All %d"), n("all"))};
}

// ---- connections ----

int ConnIndex::count(const std::string& field, const std::string& value) const {
  // The index holds network names in lower case while the options are "TCP" and "UDP", so a net
  // value is folded before the lookup. Other fields are looked up exactly.
  auto f = active.find(field);
  if (f == active.end()) return 0;
  auto it = f->second.find(field == "net" ? lower(value) : value);
  return it == f->second.end() ? 0 : it->second;
}

// Every connection enters its values, but only an active one raises their counts, so a value seen
// just on closed connections stays on offer with 0. The walk counts through views, which are
// turned into strings per distinct value, and lists sorted from those follow. conns must not
// change meanwhile.
std::shared_ptr<const ConnIndex> indexConns(const Conns& conns, const DevNames& dev, const ConnIndex* prev) {
  auto idx = std::make_shared<ConnIndex>();
  // The positions are the numbers passed to put and putMade and the size of the arrays below, so
  // they must change together.
  static const char* const kFields[] = {"src", "app", "route", "node", "net", "host", "rule"};
  // Counted by field position over views into the list; the strings are made once per value.
  std::unordered_map<std::string_view, int> active[7];
  // These maps own their keys: a view of the temporary that lower returns would dangle as soon as
  // the call ended.
  std::unordered_map<std::string, int> made[7];  // values that are not a field of the list
  // A rule with a payload is counted by its two parts first; its text is made once per pair.
  struct PairHash {
    size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
      return std::hash<std::string_view>()(p.first) * 31 + std::hash<std::string_view>()(p.second);
    }
  };
  std::unordered_map<std::pair<std::string_view, std::string_view>, std::pair<int, const Conn*>, PairHash> rules;
  // Named variables, because views point at them until the end of the function. node of an empty
  // connection gives the very word that fieldValue compares with for a connection without a node.
  const std::string local = "local", direct = node(Conn{});
  auto isLower = [](std::string_view v) {
    return std::none_of(v.begin(), v.end(), [](char ch) { return ch >= 'A' && ch <= 'Z'; });
  };
  for (const auto& c : conns) {
    bool live = c.c.Status == "active";
    auto put = [&](int f, std::string_view v) {
      auto [it, fresh] = active[f].try_emplace(v, 0);
      if (live) ++it->second;
    };
    auto putMade = [&](int f, std::string v) {
      auto [it, fresh] = made[f].try_emplace(std::move(v), 0);
      if (live) ++it->second;
    };
    // The same rule as in fieldValue: a source that is no known device counts as "local".
    put(0, dev.count(c.c.Source) ? std::string_view(c.c.Source) : std::string_view(local));
    put(1, c.c.App);
    put(2, c.Route);
    put(3, c.Node.empty() ? std::string_view(direct) : std::string_view(c.Node));
    // "tcp" is counted through a view and "TCP" as a made "tcp"; the merge below adds the two.
    if (isLower(c.c.Network)) put(4, c.c.Network);
    else putMade(4, lower(c.c.Network));
    put(5, c.c.Host.empty() ? std::string_view(c.c.IP) : std::string_view(c.c.Host));
    if (c.c.Payload.empty()) {
      put(6, c.c.Rule);
    } else {
      auto [it, fresh] = rules.try_emplace({c.c.Rule, c.c.Payload}, 0, &c);
      if (live) ++it->second.first;
    }
  }
  for (const auto& [k, v] : rules) made[6].try_emplace(ruleText(*v.second), 0).first->second += v.first;
  for (int f = 0; f < 7; ++f) {
    // Counts are added because one text can come from two places: rule "A" with payload "b" and a
    // plain rule "A(b)" meet here. The new views point at keys of made, which must outlive
    // active's use.
    for (const auto& [k, n] : made[f]) active[f].try_emplace(k, 0).first->second += n;
    auto& counts = idx->active[kFields[f]];
    counts.reserve(active[f].size());
    // An empty value is kept only when an active connection has it. count can then answer for it,
    // though the value lists leave it out.
    for (const auto& [k, n] : active[f])
      if (n > 0 || !k.empty()) counts.emplace(std::string(k), n);
  }
  // Only these fields take their values from the poll; connOptions builds src, net and route from
  // other sources.
  for (const auto& f : {"app", "host", "node", "rule"}) {
    const auto& counts = idx->active[f];
    auto& out = idx->values[f];
    // The same values as the last poll keep the last poll's order.
    if (prev) {
      auto p = prev->values.find(f);
      auto pc = prev->active.find(f);
      if (p != prev->values.end() && pc != prev->active.end()) {
        // count("") is 0 or 1, as the value lists hold no empty text. Equal sizes with every old
        // value still present prove the two sets equal, because neither has repeats, and the sort
        // can be skipped.
        size_t nonEmpty = counts.size() - counts.count("");
        bool same = p->second.size() == nonEmpty;
        for (size_t i = 0; same && i < p->second.size(); ++i) same = counts.count(p->second[i]) > 0;
        if (same) {
          out = p->second;
          continue;
        }
      }
    }
    // Holds pointers to the map's keys beside the folded text, so counts must not change until
    // they are copied out.
    std::vector<std::pair<std::string, const std::string*>> v;
    v.reserve(counts.size());
    for (const auto& [k, _] : counts)
      if (!k.empty()) v.emplace_back(lower(k), &k);
    std::sort(v.begin(), v.end());
    out.reserve(v.size());
    for (auto& p : v) out.push_back(*p.second);
  }
  return idx;
}

std::vector<Opt> connOptions(const std::string& field, const ConnIndex& idx, const Json& devices,
                             const std::vector<RouteRef>& routes) {
  std::vector<Opt> out;
  std::set<std::string> seen;
  // The first label for a value wins, so of two devices with one IP the earlier one names it.
  auto add = [&](const std::string& v, const std::string& label) {
    if (seen.insert(v).second) out.push_back(Opt{v, label});
  };
  if (field == "src") {
    add("local", i18n::Ts("本机", "This computer"));
    if (devices.is_array())
      for (const auto& d : devices) {
        std::string ip = GetString(d, "ip");
        if (ip.empty()) continue;
        std::string name = GetString(d, "name");
        add(ip, name.empty() ? i18n::Ts("未命名设备", "Unnamed device") : name);
      }
  } else if (field == "net") {
    // Offered even when no connection uses them. Upper case is fine as a value, since count and
    // fieldValue both fold it.
    add("TCP", "TCP");
    add("UDP", "UDP");
  } else if (field == "route") {
    for (const auto& r : routes)
      if (!r.id.empty()) add(r.id, r.name);
  } else if (auto it = idx.values.find(field); it != idx.values.end()) {
    // The polled values are distinct already.
    out.reserve(it->second.size());
    for (const auto& v : it->second) out.push_back(Opt{v, v});
  }
  return out;
}

// ---- the log ----

std::string logKind(const std::string& text) {
  if (text.empty() || text[0] != '[') return "other";
  auto end = text.find(']');
  // Allows one to seven bytes between the brackets. "[DNS]" has its end at 4 and yields three
  // characters from position 1, while "[]" has it at 1 and is "other".
  if (end == std::string::npos || end < 2 || end > 8) return "other";
  std::string k = text.substr(1, end - 1);
  // toupper is undefined for negative values, hence the unsigned char. Upper-casing also keeps a
  // literal "[other]" apart, as "OTHER", from the fallback "other".
  for (auto& ch : k) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return k;
}

bool logHas(const std::string& field, const std::string& lowText, const std::string& value, const LogLine& l) {
  if (field == "kind") return logKind(l.Text) == value;
  // A log line is searched as text for these fields, so a route value is the group's name here,
  // not its id. lowText must be lower-cased already; only the value is folded.
  if (field == "app" || field == "route") return Has(lowText, lower(value));
  return false;
}

bool logKept(const LogLine& l, const std::string& words, const Conds& conds) {
  // With no filter set, the line need not be folded at all.
  if (conds.empty() && words.find_first_not_of(" \t\r\n") == std::string::npos) return true;
  std::string low = lower(l.Text);
  if (!wordsMatch(low, words)) return false;
  return condsHold(conds, [&](const std::string& f, const std::string& v) { return logHas(f, low, v, l); });
}

// The clamp makes an index outside the range act as the nearest segment: 9 reads as 4, errors
// only, where levelPasses alone would let every line pass.
Logs filterLogs(const Logs& all, int level, const std::string& words, const Conds& conds) {
  Logs out;
  for (const auto& l : all)
    if (levelPasses(std::clamp(level, 0, 4), l.Level) && logKept(l, words, conds)) out.push_back(l);
  return out;
}

std::map<std::string, int> levelCounts(const Logs& all, const std::string& words, const Conds& conds) {
  // Lines mostly share a few level words: each distinct word is folded once.
  std::map<std::string, int> byWord;
  for (const auto& l : all)
    if (logKept(l, words, conds)) ++byWord[l.Level];
  std::map<std::string, int> out;
  for (const auto& [w, n] : byWord) {
    // Different words can fold to one level: 3 lines of "warn" and 2 of "warning" give 5 for
    // "warning" and 5 for "". With no line kept the map stays empty, which levelLabels reads as
    // zeros.
    out[level(w)] += n;
    out[""] += n;
  }
  return out;
}

std::vector<std::string> levelLabels(const std::map<std::string, int>& counts) {
  const std::string names[5] = {i18n::Ts("全部", "All"), i18n::Ts("调试", "Debug"), i18n::Ts("信息", "Info"), i18n::Ts("警告", "Warning"),
                                i18n::Ts("错误", "Error")};
  std::vector<std::string> out;
  // names and kLevels run in step, and the "" at position 0 is the key under which levelCounts
  // keeps the total.
  for (int i = 0; i < 5; ++i) {
    auto it = counts.find(kLevels[i]);
    out.push_back(names[i] + " " + std::to_string(it == counts.end() ? 0 : it->second));
  }
  return out;
}

std::map<std::string, int> logCounts(const Logs& all, const std::string& field, const std::vector<std::string>& values) {
  std::map<std::string, int> out;
  // Gives each value asked for an entry, so one without lines is present with 0.
  for (const auto& v : values) out[v] = 0;
  if (field == "kind") {
    for (const auto& l : all) {
      auto it = out.find(logKind(l.Text));
      if (it != out.end()) ++it->second;
    }
    return out;
  }
  if (field != "app" && field != "route") return out;
  // Folds each value once instead of once per line. The pointers hold because std::map does not
  // move its nodes. One line counts for every value it contains, so the sum may exceed the number
  // of lines.
  std::vector<std::pair<std::string, int*>> want;
  for (auto& [v, n] : out) want.emplace_back(lower(v), &n);
  for (const auto& l : all) {
    std::string low = lower(l.Text);
    for (auto& [v, n] : want)
      if (Has(low, v)) ++*n;
  }
  return out;
}

std::vector<Opt> logOptions(const std::string& field, const Logs& all, const Conns& conns,
                            const std::vector<RouteRef>& routes) {
  std::vector<Opt> out;
  if (field == "kind") {
    std::set<std::string> kinds;
    for (const auto& l : all) kinds.insert(logKind(l.Text));
    // Taken out of the sorted set so that it can be added last, with a translated label.
    bool other = kinds.erase("other") > 0;
    for (const auto& k : kinds) out.push_back(Opt{k, k});
    if (other) out.push_back(Opt{"other", i18n::Ts("其他", "Other")});
    return out;
  }
  std::vector<std::string> cand;
  if (field == "route") {
    std::set<std::string> seen;
    for (const auto& r : routes)
      if (!r.name.empty() && seen.insert(r.name).second) cand.push_back(r.name);
  } else if (field == "app") {
    std::map<std::string, std::string> apps;
    // The key sorts without regard to case, and the original after the NUL keeps "App" and "app"
    // as two entries.
    for (const auto& c : conns)
      if (!c.c.App.empty()) apps.emplace(lower(c.c.App) + '\0' + c.c.App, c.c.App);
    for (auto& [_, a] : apps) cand.push_back(a);
  } else {
    return out;
  }
  auto counts = logCounts(all, field, cand);
  for (const auto& v : cand)
    if (counts[v] > 0) out.push_back(Opt{v, v});
  return out;
}

Logs relatedLogs(const Logs& all, const Conn& c, size_t max) {
  Logs out;
  std::string host = lower(hostOf(c));
  // An empty text is found in every line, so without this return all lines would count as related.
  if (host.empty()) return out;
  // Walking back from the newest line lets the search stop after max hits; the reverse then
  // restores the order.
  for (auto it = all.rbegin(); it != all.rend() && out.size() < max; ++it)
    if (Has(lower(it->Text), host)) out.push_back(*it);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string connExit(const std::vector<app::NodeView>& nodes, const Conn& c) {
  if (c.Node.empty()) return i18n::Ts("本机网络", "Local network");
  for (const auto& n : nodes) {
    if (n.Display != c.Node && n.Name != c.Node) continue;
    std::string net = controls::ExitNet(*n.Where);
    if (net.empty()) net = i18n::Ts("IP 未知", "IP unknown");
    std::string out = controls::PlaceName(n);
    // The separator goes in with its part, so an empty type leaves no doubled " · ".
    for (const std::string& part : {n.Type.str(), net})
      if (!part.empty()) out += " · " + part;
    return out;
  }
  return c.Node;
}

// ---- devices ----

std::string Device::routeKey() const {
  // Bypass wins over any Route. "bypass" and "rules" share one value space with the route ids, and
  // devOptions offers them under the same words.
  if (Bypass) return "bypass";
  return Route.empty() ? "rules" : Route;
}

std::string Device::name() const { return Name.empty() ? i18n::Ts("未命名设备", "Unnamed device") : Name; }

std::vector<Device> devicesOf(const Json& snapDevices) {
  std::vector<Device> out;
  if (!snapDevices.is_array()) return out;
  for (const auto& x : snapDevices) {
    if (!x.is_object()) continue;
    Device d;
    d.IP = GetString(x, "ip");
    d.MAC = GetString(x, "mac");
    d.Name = GetString(x, "name");
    d.Via = GetString(x, "via");
    d.Route = GetString(x, "route");
    d.RouteName = GetString(x, "routeName");
    d.Note = GetString(x, "note");
    d.Online = GetBool(x, "online");
    d.Bypass = GetBool(x, "bypass");
    d.Conns = static_cast<int>(GetInt(x, "conns"));
    d.Down = GetInt(x, "down");
    d.Up = GetInt(x, "up");
    // A time that cannot be parsed leaves the default value, which deviceNow shows as plain
    // "Offline".
    if (auto s = ParseRFC3339(GetString(x, "seen"))) d.Seen = *s;
    if (auto it = x.find("events"); it != x.end() && it->is_array())
      for (const auto& e : *it) {
        if (!e.is_object()) continue;
        Device::Event ev;
        if (auto a = ParseRFC3339(GetString(e, "at"))) ev.At = *a;
        ev.Kind = GetString(e, "kind");
        ev.Note = GetString(e, "note");
        d.Events.push_back(std::move(ev));
      }
    // Drops a device with neither IP nor MAC, so every device returned has a non-empty key. The
    // test has to come before the move.
    if (d.key().empty()) continue;
    out.push_back(std::move(d));
  }
  return out;
}

bool devKept(const Device& d, const std::string& words, const Conds& conds) {
  // Uses name() and not Name, so the words shown for an unnamed device find it too. The spaces
  // stop a search word from matching across two parts.
  if (!wordsMatch(lower(d.name() + " " + d.IP + " " + d.MAC), words)) return false;
  return condsHold(conds, [&](const std::string& f, const std::string& v) {
    if (f == "via") return d.Via == v;
    if (f == "route") return d.routeKey() == v;
    return false;
  });
}

std::vector<Device> filterDevices(const std::vector<Device>& all, int status, const std::string& words,
                                  const Conds& conds) {
  std::vector<Device> out;
  for (const auto& d : all) {
    // 1 keeps the online devices, 2 the offline ones, and other numbers keep both.
    if ((status == 1 && !d.Online) || (status == 2 && d.Online)) continue;
    if (devKept(d, words, conds)) out.push_back(d);
  }
  return out;
}

std::vector<Opt> devOptions(const std::string& field, const std::vector<Device>& all, const std::vector<RouteRef>& routes) {
  std::vector<Opt> out;
  if (field == "via") return {Opt{"auto", i18n::Ts("自动", "Automatic")}, Opt{"manual", i18n::Ts("手动", "Manual")}};
  if (field != "route") return out;
  out.push_back(Opt{"rules", i18n::Ts("按规则分流", "By the rules")});
  // Starts with the two fixed keys, so a device that has one of them adds no second entry.
  std::set<std::string> seen{"rules", "bypass"};
  for (const auto& d : all) {
    std::string k = d.routeKey();
    if (!seen.insert(k).second) continue;
    // The device's own route name comes first, then the name in the route list, then the bare key.
    std::string label = d.RouteName;
    if (label.empty())
      for (const auto& r : routes)
        if (r.id == k) label = r.name;
    out.push_back(Opt{k, label.empty() ? k : label});
  }
  out.push_back(Opt{"bypass", i18n::Ts("不经过网关", "Left out of the gateway")});
  return out;
}

int devCount(const std::vector<Device>& all, const std::string& field, const std::string& value) {
  int n = 0;
  for (const auto& d : all)
    if ((field == "via" && d.Via == value) || (field == "route" && d.routeKey() == value)) ++n;
  return n;
}

std::string deviceNow(const Device& d) {
  if (d.Online && d.Conns > 0) return Fill(i18n::Ts("%d 个连接", "%d connections"), d.Conns);
  if (d.Online) return i18n::Ts("没有连接", "No connections");
  // Reached only for offline devices; the default time means that no last sighting is known.
  if (d.Seen == SysTime{}) return i18n::Ts("离线", "Offline");
  return i18n::Ts("离线 · ", "Offline · ") + agoNow(d.Seen);
}

}  // namespace zorel::ui::activity
