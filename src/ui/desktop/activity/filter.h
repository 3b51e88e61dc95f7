// The activity screen's filter model: the fields each tab filters by, the value options and
// their counts, the suggestions typed text turns into, and the edits of a condition list.
// Plain functions over the tabs' lists; the sources bind them to the screen's signals.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/json.h"
#include "ui/desktop/activity/model.h"

namespace zorel::ui::activity {

struct Field {
  std::string id, zh, en;
  std::vector<std::string> keys;  // what may be typed before a colon; the first is the id
  std::string label() const;      // in the current language
  bool operator==(const Field&) const = default;
};

struct Opt {
  std::string v, label;
  bool operator==(const Opt&) const = default;
};

// One suggestion of the filter input: kind "kw" (the typed words), "field" or "val".
struct Sug {
  std::string kind, field, v, label, key;
  bool operator==(const Sug&) const = default;
};

const std::vector<Field>& connFields();
const std::vector<Field>& logFields();
const std::vector<Field>& devFields();
// The field of id among fields, or one named by its id.
Field fieldOf(const std::vector<Field>& fields, const std::string& id);

// ---- edits ----

std::optional<Cond> condOf(const Conds& conds, const std::string& field);
// Sets the negation of the field's condition; no condition is made.
Conds setNeg(const Conds& conds, const std::string& field, bool neg);
// Adds the value to the field's condition or takes it out, keeping the condition's place and
// negation; a field without a condition gets one negated by *popNeg, which then goes back to
// false. A condition left without values goes.
Conds toggleValue(const Conds& conds, const std::string& field, const std::string& value, bool* popNeg);
// The text without its last word, the rest joined by single spaces.
std::string dropLast(const std::string& text);

// ---- options and suggestions ----

using OptionsFn = std::function<std::vector<Opt>(const std::string& field)>;
// The field's options followed by the condition's values they lack.
std::vector<Opt> opts(const OptionsFn& options, const Conds& conds, const std::string& field);
// Base list of a value list: busiest orders by count, highest first, stably.
std::vector<Opt> busiestFirst(std::vector<Opt> o, const std::function<int(const std::string&)>& count);
// The options whose label holds q (trimmed, lower-cased); all when q is empty.
std::vector<Opt> narrow(const std::vector<Opt>& o, const std::string& q);
std::vector<Sug> suggest(const std::vector<Field>& fields, const std::function<std::vector<Opt>(const std::string&)>& opts,
                         const std::string& text);
// "Search, or by field src: app: …" / "More words, or …"; short lists only the first two
// fields and ends with " …".
std::string placeholder(const std::vector<Field>& fields, bool more, bool shortList);
// The labels of the first two values joined by "、", and how many values are beyond them.
std::string chipValues(const Cond& c, const std::vector<Opt>& options, int* beyond);
// The status segments' labels from counts by status.
std::vector<std::string> statusLabels(const std::map<std::string, int>& counts);

// ---- the connections' values, counted in one pass ----

// Per field (src, app, route, node, net, host, rule): every value the connections have, with
// the number of active connections that have it. Made once per polled list.
struct ConnIndex {
  std::map<std::string, std::unordered_map<std::string, int>> active;
  std::map<std::string, std::vector<std::string>> values;  // distinct, non-empty, by lower-cased text
  int count(const std::string& field, const std::string& value) const;
};
// prev, the last poll's index, lends its value order when the values are the same.
std::shared_ptr<const ConnIndex> indexConns(const Conns& conns, const DevNames& dev, const ConnIndex* prev = nullptr);
// The connection field's options: src this computer then the devices (snapshot order), route
// the route groups (snapshot order), net TCP then UDP, the rest the polled values.
struct RouteRef {
  std::string id, name;
};
std::vector<Opt> connOptions(const std::string& field, const ConnIndex& idx, const Json& devices,
                             const std::vector<RouteRef>& routes);

// ---- the log ----

// "[DNS] …" → "DNS"; a line without a short bracketed head is "other".
std::string logKind(const std::string& text);
bool logHas(const std::string& field, const std::string& lowText, const std::string& value, const LogLine& l);
bool logKept(const LogLine& l, const std::string& words, const Conds& conds);
Logs filterLogs(const Logs& all, int level, const std::string& words, const Conds& conds);
// Per level word, and "" for all: the lines the words and conditions keep.
std::map<std::string, int> levelCounts(const Logs& all, const std::string& words, const Conds& conds);
// The level segments' labels from those counts: "All 120", "Debug 0", "Info 96", …
std::vector<std::string> levelLabels(const std::map<std::string, int>& counts);
// Lines having the value in the field, counted for many values at once: one walk of the
// lines per call, the values looked up in it.
std::map<std::string, int> logCounts(const Logs& all, const std::string& field, const std::vector<std::string>& values);
std::vector<Opt> logOptions(const std::string& field, const Logs& all, const Conns& conns,
                            const std::vector<RouteRef>& routes);
// The log lines that name a connection's host (its IP when it has none), in any case, oldest
// first: the newest max of them.
Logs relatedLogs(const Logs& all, const Conn& c, size_t max);
// Where a connection leaves: "Local network" without a node; else the node's place, type and
// exit network ("IP unknown" without an exit IP); a node not listed reads as its name.
std::string connExit(const std::vector<app::NodeView>& nodes, const Conn& c);

// ---- devices ----

struct Device {
  std::string IP, MAC, Name, Via, Route, RouteName, Note;
  bool Online = false, Bypass = false;
  int Conns = 0;
  int64_t Down = 0, Up = 0;
  SysTime Seen{};
  struct Event {
    SysTime At{};
    std::string Kind, Note;
  };
  std::vector<Event> Events;
  std::string key() const { return IP.empty() ? MAC : IP; }
  std::string routeKey() const;
  std::string name() const;  // "Unnamed device" when it has none
};
std::vector<Device> devicesOf(const Json& snapDevices);
bool devKept(const Device& d, const std::string& words, const Conds& conds);
std::vector<Device> filterDevices(const std::vector<Device>& all, int status, const std::string& words,
                                  const Conds& conds);
std::vector<Opt> devOptions(const std::string& field, const std::vector<Device>& all, const std::vector<RouteRef>& routes);
int devCount(const std::vector<Device>& all, const std::string& field, const std::string& value);
// "3 connections", "No connections", "Offline", "Offline · 5 min ago".
std::string deviceNow(const Device& d);

}  // namespace zorel::ui::activity
