/*
 * Decides which connections and log lines match typed words and conditions, and in which order
 * rows appear. filterIdx filters a connection list and sorts it into row numbers, and holdOrderIdx
 * can put those back into an order already held. counts uses the same word and condition tests, so
 * its numbers agree with the rows filterIdx keeps for each status. Log lines are told apart by
 * rising sequence numbers, on which mergeLogs, newErrors and pollWith rely. The only state kept
 * here is the hook in mobileBuild, and pollWith reaches its owner's data only through post.
 */
#include "ui/desktop/activity/model.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <set>
#include <sstream>
#include <unordered_map>

#include "base/files.h"
#include "base/utf8.h"
#include "i18n/i18n.h"
#include "routes/match.h"
#include "routes/route.h"

#include <ctime>

namespace zorel::ui::activity {

// The position is the segment index taken by levelPasses. Position 0 stands for every level, and
// levelCounts keeps its total under the same "".
const char* const kLevels[5] = {"", "debug", "info", "warning", "error"};
// The position is the index taken by statusWord and used in counts. "all" is no status of a
// connection, so it must stay last, outside the loop that compares the first four.
const char* const kStatus[5] = {"active", "closed", "failed", "blocked", "all"};

// Unicode lower case (the base's simple mapping, which the command line uses too): "É" finds
// "é", "ТЕЛЕФОН" finds "телефон".
std::string lower(std::string s) { return LowerCase(s); }

namespace {

// The words of s between runs of Unicode white space (a no-break or ideographic space too).
std::vector<std::string> WordsInModel(const std::string& s) {
  std::vector<std::string> out;
  std::string w;
  // NextRune moves i past the character, so the loop has no step of its own, and at keeps the
  // start for copying all of the character's bytes.
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    if (IsSpaceRune(NextRune(s, i))) {
      if (!w.empty()) out.push_back(std::move(w));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // built.
      w.clear();
    } else {
      w.append(s, at, i - at);
    }
  }
  if (!w.empty()) out.push_back(std::move(w));
  return out;
}

bool HasInModel(const std::string& hay, const std::string& needle) { return hay.find(needle) != std::string::npos; }

}  // namespace

// ---- conditions ----

bool condsEqual(const Conds& a, const Conds& b) { return a == b; }

// Byte 2 separates values and byte 1 ends a condition, so {"a", "b"} and {"ab"} give different
// signatures. The first on a plain src reads "src|false|a", byte 2, "b", byte 1.
std::string condsSig(const Conds& c) {
  std::string out;
  for (const auto& k : c) {
    out += k.Field;
    out += '|';
    out += k.Neg ? "true" : "false";
    out += '|';
    for (size_t i = 0; i < k.Values.size(); ++i) {
      if (i) out += '\x02';
      out += k.Values[i];
    }
    out += '\x01';
  }
  return out;
}

std::string hostOf(const Conn& c) { return c.c.Host.empty() ? c.c.IP : c.c.Host; }

std::string ruleText(const Conn& c) {
  if (c.c.Payload.empty()) return c.c.Rule;
  return c.c.Rule + "(" + c.c.Payload + ")";
}

// The same text serves the display, the search and the value of a node condition, so code that
// needs one of them must go through here to agree with the rest.
std::string node(const Conn& c) { return c.Node.empty() ? std::string(i18n::T("直连", "Direct")) : c.Node; }

// Networks are compared without regard to case, everything else exactly. An unknown field gives
// false, which a negated condition turns into a match.
bool fieldValue(const std::string& field, const std::string& value, const DevNames& dev, const Conn& c) {
  if (field == "src") return value == (dev.count(c.c.Source) ? c.c.Source : std::string("local"));
  if (field == "app") return value == c.c.App;
  if (field == "net") return lower(value) == lower(c.c.Network);
  if (field == "route") return value == c.Route;
  if (field == "host") return value == hostOf(c);
  if (field == "node") return value == node(c);
  if (field == "rule") return value == ruleText(c);
  return false;
}

// All conditions must hold, and within one condition a single matching value is enough.
bool condsHold(const Conds& conds, const std::function<bool(const std::string&, const std::string&)>& pred) {
  for (const auto& k : conds) {
    bool found = false;
    for (const auto& v : k.Values)
      if (pred(k.Field, v)) {
        found = true;
        break;
      }
    // Fails both when a plain condition found nothing and when a negated one found something. For
    // "app is not a" and a row with app b, found is false and Neg true, so the row stays.
    if (found == k.Neg) return false;
  }
  return true;
}

// Returns a reference so that the function can be assigned from outside. Until then it is empty,
// which condsMatch reads as false.
std::function<bool()>& mobileBuild() {
  static std::function<bool()> f;
  return f;
}

// Follows the logic of condsHold, but passes over source conditions when the hook returns true.
// The hook is tested first because calling an empty std::function throws.
bool condsMatch(const Conds& conds, const DevNames& dev, const Conn& c) {
  const auto& mobile = mobileBuild();
  bool skipSrc = mobile && mobile();
  for (const auto& k : conds) {
    if (skipSrc && k.Field == "src") continue;
    bool found = false;
    for (const auto& v : k.Values)
      if (fieldValue(k.Field, v, dev, c)) {
        found = true;
        break;
      }
    if (found == k.Neg) return false;
  }
  return true;
}

// hay must already be lower-cased by the caller, as only the query is folded here. A blank query
// has no words and matches everything.
bool wordsMatch(const std::string& hay, const std::string& query) {
  for (const auto& w : WordsInModel(lower(query)))
    if (!HasInModel(hay, w)) return false;
  return true;
}

// A replaced condition keeps its place in the list and a new one goes to the end. Empty values
// remove the condition, or add none.
Conds setCond(const Conds& conds, const std::string& field, const std::vector<std::string>& values, bool neg) {
  Conds out;
  bool placed = false;
  for (const auto& k : conds) {
    if (k.Field != field) {
      out.push_back(k);
      continue;
    }
    placed = true;
    if (!values.empty()) out.push_back(Cond{field, neg, values});
  }
  if (!placed && !values.empty()) out.push_back(Cond{field, neg, values});
  return out;
}

// Values are taken over only from a condition of the same sign. Toggling a with neg set while the
// list says "src is a" starts from no values, and setCond replaces the old condition with "src is
// not a".
Conds toggle(const Conds& conds, const std::string& field, const std::string& value, bool neg) {
  std::vector<std::string> values;
  for (const auto& k : conds)
    if (k.Field == field && k.Neg == neg) values = k.Values;
  auto it = std::find(values.begin(), values.end(), value);
  if (it != values.end()) values.erase(it);
  else values.push_back(value);
  return setCond(conds, field, values, neg);
}

// ---- log levels ----

std::string level(const std::string& word) {
  std::string w = lower(word);
  if (w == "dbg" || w == "debug" || w == "silent") return "debug";
  if (w == "err" || w == "error" || w == "fatal") return "error";
  if (w == "warn" || w == "warning") return "warning";
  // Any unknown word, the empty one included, counts as info, so every line belongs to exactly one
  // level.
  return "info";
}

std::string logTag(const std::string& word) {
  std::string l = level(word);
  if (l == "debug") return "DBG";
  if (l == "error") return "ERR";
  if (l == "warning") return "WARN";
  return "INFO";
}

bool levelPasses(int index, const std::string& word) {
  if (index <= 0 || index > 4) return true;
  return level(word) == kLevels[index];
}

// ---- texts ----

std::string source(const DevNames& dev, const Conn& c) {
  auto it = dev.find(c.c.Source);
  return it != dev.end() ? it->second : c.c.App;
}

Duration duration(SysTime now, const Conn& c) {
  // Without a start there is nothing to measure. A missing end means the connection still runs and
  // is measured up to now, and an end before the start gives zero.
  if (c.c.Start == SysTime{}) return Duration::zero();
  SysTime end = c.c.End == SysTime{} ? now : c.c.End;
  auto d = std::chrono::duration_cast<Duration>(end - c.c.Start);
  return d > Duration::zero() ? d : Duration::zero();
}

// 59 gives "59s", 61 gives "1m 01s", 3700 gives "1h 01m" and 90000 gives "1d 1h". The test for
// days must come before the last branch, which would take any larger number as hours.
std::string fmtDur(Duration d) {
  long long s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  if (s < 0) s = 0;
  char buf[48];
  if (s < 60) std::snprintf(buf, sizeof buf, "%llds", s);
  else if (s < 3600) std::snprintf(buf, sizeof buf, "%lldm %02llds", s / 60, s % 60);
  else if (s >= 86400) std::snprintf(buf, sizeof buf, "%lldd %lldh", s / 86400, (s % 86400) / 3600);
  else std::snprintf(buf, sizeof buf, "%lldh %02lldm", s / 3600, (s % 3600) / 60);
  return buf;
}

std::string target(const Conn& c) { return hostOf(c) + ":" + std::to_string(c.c.Port); }

std::string shortErr(const std::string& err) {
  if (err.empty()) return std::string(i18n::T("连接失败", "Connection failed"));
  // Keeps the part after the last ": ", so "dial: lookup: no such host" becomes "no such host". A
  // text that ends in ": " stays whole, as nothing would be left of it.
  auto at = err.rfind(": ");
  if (at != std::string::npos && at + 2 < err.size()) return err.substr(at + 2);
  return err;
}

// Falls back from the known name to the id, and from an empty id to a fixed text.
std::string routeName(const RouteNames& routes, const Conn& c) {
  auto it = routes.find(c.Route);
  if (it != routes.end() && !it->second.empty()) return it->second;
  if (!c.Route.empty()) return c.Route;
  return std::string(i18n::T("未知路由", "Unknown route"));
}

RuleAt ruleAt(const Conn& c, const std::vector<routes::UserRule>& userRules, const std::vector<routes::Route>& built,
              bool imported) {
  RuleAt out;
  if (imported) return out;
  // This search and the next are independent: mine can be set together with a group and service,
  // or without them.
  for (const auto& r : userRules)
    if (routes::Matched(r, c.c.Rule, c.c.Payload)) {
      out.mine = true;
      break;
    }
  if (auto s = routes::FindMatched(built, c.c.Rule, c.c.Payload)) {
    out.group = s->Group;
    out.svc = s->ID;
    out.ok = true;
  }
  return out;
}

std::vector<std::string> chainTail(const Conn& c, const std::string& routeName) {
  std::vector<std::string> out = c.Chain;
  if (out.empty()) out.push_back(node(c));
  // The leading route name is dropped only when something follows it, so the result is not empty.
  // For route "Media", the chain Media, Tokyo becomes Tokyo, while Media alone stays.
  if (out.size() > 1 && out.front() == routeName) out.erase(out.begin());
  return out;
}

// ---- pipeline ----

std::string statusWord(int index) { return kStatus[std::clamp(index, 0, 4)]; }

bool match(const std::string& query, const Ctx& x, const Conn& c) { return matchWords(queryWords(query), x, c); }

std::vector<std::string> queryWords(const std::string& query) { return WordsInModel(lower(query)); }

// Expects words from queryWords, which are lower-cased; each of them must match. A known prefix
// limits a word to one field, and an unknown one leaves it whole, colon included, for the search
// over the joined text.
bool matchWords(const std::vector<std::string>& words, const Ctx& x, const Conn& c) {
  if (words.empty()) return true;
  std::string route = lower([&] {
    auto it = x.routes.find(c.Route);
    return it != x.routes.end() ? it->second : std::string();
  }());
  std::string nd = lower(node(c));
  std::string host = lower(c.c.Host);
  auto dv = x.dev.find(c.c.Source);
  // Known devices are found by name or address; any other source is found by the translated words
  // for this computer or by "local".
  std::string devName = dv != x.dev.end() ? dv->second : std::string();
  std::string src = dv != x.dev.end() ? lower(devName + " " + c.c.Source)
                                      : lower(std::string(i18n::T("本机", "This computer")) + " local");
  std::string joined;  // built when first needed
  for (const auto& w : words) {
    auto colon = w.find(':');
    bool ok;
    std::string pre = colon == std::string::npos ? std::string() : w.substr(0, colon);
    std::string val = colon == std::string::npos ? std::string() : w.substr(colon + 1);
    // Net asks for equality, the other prefixes for a part of the text. "app:" with nothing after
    // it therefore matches every row, but "net:" only one without a network.
    if (pre == "net") ok = lower(c.c.Network) == val;
    else if (pre == "app") ok = HasInModel(lower(c.c.App), val);
    else if (pre == "src" || pre == "dev") ok = HasInModel(src, val);
    else if (pre == "host") ok = HasInModel(host, val);
    else if (pre == "node") ok = HasInModel(nd, val);
    else if (pre == "route") ok = HasInModel(route, val) || HasInModel(lower(c.Route), val);
    else {
      // The joined text contains spaces even when every field is empty, so it is built at most
      // once per connection.
      if (joined.empty())
        joined = lower(c.c.App + " " + c.c.Host + " " + c.c.IP + " " + c.c.Rule + " " + c.c.Payload + " " + route + " " +
                       nd + " " + devName);
      ok = HasInModel(joined, w);
    }
    if (!ok) return false;
  }
  return true;
}

namespace {

// Must answer for each key that filterIdx treats as text, because the result is dereferenced there
// without a check.
std::optional<std::string> TextKey(const std::string& key, const Ctx& x, const Conn& c) {
  if (key == "app") return source(x.dev, c);
  if (key == "host") return target(c);
  if (key == "rule") return x.ruleWord ? x.ruleWord(c) : ruleText(c);
  if (key == "exit") return routeName(x.routes, c) + " · " + node(c);
  return std::nullopt;
}

// Any other key sorts by the sum of both rates.
double NumKey(const std::string& key, const Ctx& x, const Conn& c) {
  if (key == "up") return static_cast<double>(c.c.Up);
  if (key == "down") return static_cast<double>(c.c.Down);
  if (key == "dur") return static_cast<double>(duration(x.now, c).count());
  return static_cast<double>(c.c.DownRate + c.c.UpRate);
}

}  // namespace

// The result holds positions in all, so it is valid only as long as that list keeps its order.
Idx filterIdx(const Conns& all, const std::string& query, const Conds& conds, const std::string& status, bool asc,
              const std::string& sortKey, const Ctx& x) {
  auto words = queryWords(query);
  bool any = status == "all";
  Idx rows;
  rows.reserve(all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const Conn& c = all[i];
    if ((any || c.c.Status == status) && (conds.empty() || condsMatch(conds, x.dev, c)) && matchWords(words, x, c))
      rows.push_back(static_cast<uint32_t>(i));
  }
  bool text = sortKey == "app" || sortKey == "exit" || sortKey == "host" || sortKey == "rule";
  Idx out;
  out.reserve(rows.size());
  if (text) {
    std::vector<std::pair<std::string, uint32_t>> keyed;
    keyed.reserve(rows.size());
    // Each key is built and folded once per row instead of in every comparison.
    for (uint32_t r : rows) keyed.emplace_back(lower(*TextKey(sortKey, x, all[r])), r);
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
      // Rows without text go last in both directions, which is why this test comes before asc is
      // looked at.
      if (a.first.empty() != b.first.empty()) return b.first.empty();
      // Equal keys put the later start first, whichever way the column is sorted.
      if (a.first == b.first) return all[a.second].c.Start > all[b.second].c.Start;
      return asc ? a.first < b.first : a.first > b.first;
    });
    for (auto& k : keyed) out.push_back(k.second);
    return out;
  }
  std::vector<std::pair<double, uint32_t>> keyed;
  keyed.reserve(rows.size());
  for (uint32_t r : rows) keyed.emplace_back(NumKey(sortKey, x, all[r]), r);
  std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return asc ? a.first < b.first : a.first > b.first;
    return all[a.second].c.Start > all[b.second].c.Start;
  });
  for (auto& k : keyed) out.push_back(k.second);
  return out;
}

Conns filterBy(const Conns& all, const std::string& query, const Conds& conds, const std::string& status, bool asc,
               const std::string& sortKey, const Ctx& x) {
  Conns out;
  for (uint32_t i : filterIdx(all, query, conds, status, asc, sortKey, x)) out.push_back(all[i]);
  return out;
}

// Rows already held keep their order, new ones follow in the order of fresh, and those gone are
// left out. Held a, b, c with fresh c, d, a gives a, c, d. The views in the map point at the ids
// in all.
Idx holdOrderIdx(const std::vector<std::string_view>& held, const Conns& all, const Idx& fresh) {
  std::unordered_map<std::string_view, size_t> at;
  at.reserve(fresh.size());
  for (size_t i = 0; i < fresh.size(); ++i) at[all[fresh[i]].c.ID] = i;  // a repeated id: the later row wins
  std::vector<bool> used(fresh.size(), false);
  Idx out;
  out.reserve(fresh.size());
  for (const auto& id : held) {
    auto it = at.find(id);
    // The used mark also catches an id that occurs twice in held.
    if (it == at.end() || used[it->second]) continue;
    used[it->second] = true;
    out.push_back(fresh[it->second]);
  }
  for (size_t i = 0; i < fresh.size(); ++i)
    if (!used[i]) out.push_back(fresh[i]);
  return out;
}

Conns holdOrder(const Conns& held, const Conns& fresh) {
  std::vector<std::string> ids;
  ids.reserve(held.size());
  for (const auto& h : held) ids.push_back(h.c.ID);
  // Passes a copy, because holdOrderIDs moves the rows out of its argument.
  return holdOrderIDs(ids, Conns(fresh));
}

Conns holdOrderIDs(const std::vector<std::string>& held, Conns fresh) {
  std::unordered_map<std::string, size_t> at;
  for (size_t i = 0; i < fresh.size(); ++i) at[fresh[i].c.ID] = i;  // a repeated id: the later row wins
  std::vector<bool> used(fresh.size(), false);
  Conns out;
  out.reserve(fresh.size());
  for (const auto& id : held) {
    auto it = at.find(id);
    if (it == at.end() || used[it->second]) continue;
    used[it->second] = true;
    // Leaves a moved-from row behind; the used mark set just before keeps the last loop from
    // adding it again.
    out.push_back(std::move(fresh[it->second]));
  }
  for (size_t i = 0; i < fresh.size(); ++i)
    if (!used[i]) out.push_back(std::move(fresh[i]));
  return out;
}

std::map<std::string, int> counts(const Conns& all, const std::string& query, const Conds& conds, const Ctx& x) {
  auto words = queryWords(query);
  int n[5] = {};
  for (const auto& c : all) {
    if ((!conds.empty() && !condsMatch(conds, x.dev, c)) || !matchWords(words, x, c)) continue;
    // The total counts every row that passes, even one whose status is none of the four.
    ++n[4];
    for (int i = 0; i < 4; ++i)
      if (c.c.Status == kStatus[i]) {
        ++n[i];
        break;
      }
  }
  std::map<std::string, int> out;
  for (int i = 0; i < 5; ++i) out[kStatus[i]] = n[i];
  return out;
}

// The NULs are appended as chars and mark where each part ends, so query "ab" with status "c"
// differs from "a" with "bc".
std::string sig(const std::string& q, const std::string& status, const Conds& conds) {
  std::string out = q;
  out += '\0';
  out += status;
  out += '\0';
  out += condsSig(conds);
  return out;
}

// ---- merging and closing ----

std::optional<Logs> mergeLogs(const Logs& held, Logs&& fetched, uint64_t& lastSeq) {
  // The new lines are moved, each once: a poll may bring thousands.
  size_t kept = 0;
  for (size_t i = 0; i < fetched.size(); ++i) {
    if (fetched[i].Seq <= lastSeq) continue;
    lastSeq = fetched[i].Seq;
    // The test avoids moving a line onto itself.
    if (kept != i) fetched[kept] = std::move(fetched[i]);
    ++kept;
  }
  fetched.resize(kept);
  // No value means that nothing changed; lastSeq is unchanged then as well.
  if (fetched.empty()) return std::nullopt;
  // The new lines alone fill the limit, so the held ones all go and only the newest kMaxLogs
  // remain.
  if (fetched.size() >= kMaxLogs) {
    fetched.erase(fetched.begin(), fetched.end() - static_cast<std::ptrdiff_t>(kMaxLogs));
    return std::move(fetched);
  }
  // The held lines get the room that is left and lose their oldest first: with room for 100 and
  // 250 held, the newest 100 stay.
  size_t keep = std::min(held.size(), kMaxLogs - fetched.size());
  Logs out;
  out.reserve(keep + fetched.size());
  out.insert(out.end(), held.end() - static_cast<std::ptrdiff_t>(keep), held.end());
  std::move(fetched.begin(), fetched.end(), std::back_inserter(out));
  return out;
}

std::optional<Logs> mergeLogs(const Logs& held, const Logs& fetched, uint64_t& lastSeq) {
  return mergeLogs(held, Logs(fetched), lastSeq);
}

// Only active connections change, so one that failed or was blocked keeps its status and end. The
// rates drop to zero, while the totals stay.
Conns closeLocal(const Conns& conns, const std::vector<std::string>& ids, SysTime now) {
  std::set<std::string> want(ids.begin(), ids.end());
  Conns out = conns;
  for (auto& c : out)
    if (want.count(c.c.ID) && c.c.Status == "active") {
      c.c.Status = "closed";
      c.c.End = now;
      c.c.DownRate = 0;
      c.c.UpRate = 0;
    }
  return out;
}

int newErrors(const Logs& logs, uint64_t seen) {
  int n = 0;
  // Walks back from the newest line and stops at the first one seen, which needs rising sequence
  // numbers.
  for (auto it = logs.rbegin(); it != logs.rend() && it->Seq > seen; ++it)
    if (level(it->Level) == "error") ++n;
  return n;
}

std::vector<std::string> liveIDs(const Conns& rows) {
  std::vector<std::string> out;
  for (const auto& c : rows)
    if (c.c.Status == "active") out.push_back(c.c.ID);
  return out;
}

// ---- log export ----

namespace {

std::string Local(SysTime t, const char* fmt) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  // strftime leaves the buffer unspecified when the result does not fit. Both formats used here
  // fit in 64 bytes; a longer one needs a larger buffer.
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

}  // namespace

std::string logFileText(const Logs& lines) {
  std::string out;
  for (const auto& l : lines) {
    char tag[8];
    // Pads to four characters so that the texts line up: "DBG" gets a space, "WARN" none. The
    // longest tag and its terminator fit in the buffer.
    std::snprintf(tag, sizeof tag, "%-4s", logTag(l.Level).c_str());
    out += Local(l.Time, "%Y-%m-%d %H:%M:%S");
    out += ' ';
    out += tag;
    out += ' ';
    out += l.Text;
    out += '\n';
  }
  return out;
}

std::string exportName(SysTime now) { return "zorel-log-" + Local(now, "%Y-%m-%d-%H%M%S") + ".log"; }

Status writeExport(const std::string& path, const std::string& text) {
  // A file the user asked for, to read or pass on like any other document: not private.
  WriteOptions o;
  o.mode = 0644;
  return WriteFileAtomic(path, text, o);
}

// ---- the poll ----

void pollWith(const PollIO& io) {
  // Everything handed over to the loop waits for its answer here; post returns false when the
  // loop can no longer run it, and the task then ends.
  uint64_t cursor = 0;
  // The task writes to a local variable by reference, so post must not return true before the task
  // has run.
  if (!io.post([&] { cursor = io.cursor(); })) return;
  for (;;) {
    auto [conns, logs] = io.fetch(cursor);
    uint64_t next = cursor;
    // Looks only at the last line, which must carry the highest number. The max keeps the cursor
    // from going back after an empty or older answer.
    if (!logs.empty()) next = std::max(next, logs.back().Seq);
    bool go = false;
    // mutable lets the task move the captured lists on to keep, and go brings its answer back
    // through a reference.
    if (!io.post([&, c = std::move(conns), l = std::move(logs)]() mutable { go = io.keep(std::move(c), std::move(l)); }))
      return;
    if (!go) return;
    if (!io.wait()) return;
    // Moves on only after the lines were accepted and the wait did not end the poll.
    cursor = next;
  }
}

}  // namespace zorel::ui::activity
