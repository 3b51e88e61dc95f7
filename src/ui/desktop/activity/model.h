// The activity screen's logic without widgets: filter conditions, free-word search, ordering
// and holding of the connection rows, the merge of a poll, optimistic closing, log levels and
// the short texts of a connection. Everything here runs on the window's loop and reads only
// its arguments.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/operations.h"
#include "base/error.h"
#include "base/time.h"
#include "monitor/monitor.h"

namespace zorel::ui::activity {

using Conn = app::ConnView;
using LogLine = monitor::Log;
using Conns = std::vector<Conn>;
using Logs = std::vector<LogLine>;
// Device IP → device name; empty when the gateway knows no device.
using DevNames = std::map<std::string, std::string>;

// ---- conditions ----

struct Cond {
  std::string Field;
  bool Neg = false;  // "is not"
  std::vector<std::string> Values;
  bool operator==(const Cond&) const = default;
};
using Conds = std::vector<Cond>;

bool condsEqual(const Conds& a, const Conds& b);
// Field, "|", neg, "|", values joined by 0x02, then 0x01, for each condition in order.
std::string condsSig(const Conds& c);
// Whether the connection's value of field equals value.
bool fieldValue(const std::string& field, const std::string& value, const DevNames& dev, const Conn& c);
// Every condition holds; on a touch edition's build (mobileBuild) conditions on "src" are
// skipped.
bool condsMatch(const Conds& conds, const DevNames& dev, const Conn& c);
// Whether the touch edition's mobile build switch is on: the phone layout's library plugs in
// its flag; unset, it is off.
std::function<bool()>& mobileBuild();
// Any other item: pred(field, value) says whether the item has that value.
bool condsHold(const Conds& conds, const std::function<bool(const std::string&, const std::string&)>& pred);
// Every white-space separated word of query (lower-cased) is in hay (already lower-case).
bool wordsMatch(const std::string& hay, const std::string& query);
// Adds value to field's condition, or takes it out; a change of "is"/"is not" starts the
// field's values afresh; a condition left without values goes.
Conds toggle(const Conds& conds, const std::string& field, const std::string& value, bool neg);
// The field's condition replaced by values (none: removed), keeping its place in the list.
Conds setCond(const Conds& conds, const std::string& field, const std::vector<std::string>& values, bool neg);

// ---- log levels ----

// "debug", "info", "warning" or "error".
std::string level(const std::string& word);
// "DBG", "INFO", "WARN" or "ERR".
std::string logTag(const std::string& word);
// The level table: 0 all, 1 debug, 2 info, 3 warning, 4 error.
extern const char* const kLevels[5];
// Whether a line passes the level index (0: every line).
bool levelPasses(int index, const std::string& word);

// ---- texts of a connection ----

std::string lower(std::string s);
std::string node(const Conn& c);  // "Direct" when none
std::string source(const DevNames& dev, const Conn& c);
Duration duration(SysTime now, const Conn& c);
std::string fmtDur(Duration d);
std::string target(const Conn& c);
std::string shortErr(const std::string& err);
std::string ruleText(const Conn& c);
std::string hostOf(const Conn& c);
// A route group's name by id (the route list of the snapshot).
using RouteNames = std::map<std::string, std::string>;
std::string routeName(const RouteNames& routes, const Conn& c);

// Where a connection's rule lives: one of the user's own rules (mine), and the route group and
// service that hold the matching rule among the built routes (ok when both were found).
struct RuleAt {
  bool mine = false;
  std::string group, svc;
  bool ok = false;
  bool operator==(const RuleAt&) const = default;
};
RuleAt ruleAt(const Conn& c, const std::vector<routes::UserRule>& userRules, const std::vector<routes::Route>& built,
              bool imported);
// The chain line after the app and the route group: the connection's chain (the node alone, or
// "Direct", when it has none), without a first element that repeats the group's name.
std::vector<std::string> chainTail(const Conn& c, const std::string& routeName);

// ---- the row pipeline ----

// What the pipeline reads besides the connections.
struct Ctx {
  DevNames dev;
  RouteNames routes;
  // The route groups that send straight out (a group the snapshot does not list is not one).
  std::set<std::string> direct;
  // The rule word of a connection (a rule set named by its service).
  std::function<std::string(const Conn&)> ruleWord;
  SysTime now{};
};

extern const char* const kStatus[5];  // active, closed, failed, blocked, all
std::string statusWord(int index);    // clamped

bool match(const std::string& query, const Ctx& x, const Conn& c);
// The same over a query split once: its lower-cased words.
std::vector<std::string> queryWords(const std::string& query);
bool matchWords(const std::vector<std::string>& words, const Ctx& x, const Conn& c);
// Rows as positions in the polled list, so a poll's rows are ordered without copying them.
using Idx = std::vector<uint32_t>;
Idx filterIdx(const Conns& all, const std::string& query, const Conds& conds, const std::string& status, bool asc,
              const std::string& sortKey, const Ctx& x);
// holdOrder over positions: the held ids keep their place, the rest of fresh follows.
Idx holdOrderIdx(const std::vector<std::string_view>& held, const Conns& all, const Idx& fresh);
// The connections that pass the status, the conditions and the query, sorted by key.
Conns filterBy(const Conns& all, const std::string& query, const Conds& conds, const std::string& status, bool asc,
               const std::string& sortKey, const Ctx& x);
// Rows that were held keep their place (with fresh data); new rows follow in fresh order.
Conns holdOrder(const Conns& held, const Conns& fresh);
// The same over the held rows' ids.
Conns holdOrderIDs(const std::vector<std::string>& held, Conns fresh);
// Per status word (and "all"): the connections that pass the query and the conditions.
std::map<std::string, int> counts(const Conns& all, const std::string& query, const Conds& conds, const Ctx& x);
// The filter signature: query, status word and conditions, NUL between.
std::string sig(const std::string& q, const std::string& status, const Conds& conds);

// ---- merging and closing ----

constexpr size_t kMaxLogs = 2000;
// Merges a poll's lines into held (oldest first); the new list, or none when no line is new.
// lastSeq moves to the newest line taken.
std::optional<Logs> mergeLogs(const Logs& held, const Logs& fetched, uint64_t& lastSeq);
// The same, taking the fetched lines' strings instead of copying them.
std::optional<Logs> mergeLogs(const Logs& held, Logs&& fetched, uint64_t& lastSeq);
// The active connections among ids read closed now, with no rate.
Conns closeLocal(const Conns& conns, const std::vector<std::string>& ids, SysTime now);
// Error lines newer than seen.
int newErrors(const Logs& logs, uint64_t seen);
// The active rows' ids.
std::vector<std::string> liveIDs(const Conns& rows);

// ---- log export ----

// One line per log line: local date and time, the tag padded to four, the text.
std::string logFileText(const Logs& lines);
// "zorel-log-YYYY-MM-DD-HHMMSS.log" in local time.
std::string exportName(SysTime now);
// Writes the text whole (a failed write leaves the old file as it was), readable by its owner
// only: the lines name every host visited.
Status writeExport(const std::string& path, const std::string& text);

// ---- the poll ----

// The body of the poll task. fetch runs here (off the window's loop); post runs a function on
// the window's loop and returns false when that loop can no longer run it (the window ended).
// keep runs on the window's loop with the fetched lists and says whether to go on (and merges
// them when so). cursor() runs on the loop too. wait sleeps the interval, returning false when
// stopped. Ends when keep says no, the loop ended, or stopped() holds.
struct PollIO {
  std::function<std::pair<Conns, Logs>(uint64_t after)> fetch;
  std::function<bool(std::function<void()>)> post;  // false: the loop is gone
  std::function<uint64_t()> cursor;
  std::function<bool(Conns, Logs)> keep;
  std::function<bool()> wait;  // false: stopped
};
void pollWith(const PollIO& io);

}  // namespace zorel::ui::activity
