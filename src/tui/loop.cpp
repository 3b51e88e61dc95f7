// Reading the instance: the views of the answers and the refresh cadence.
#include <algorithm>

#include "cli/client.h"
#include "i18n/i18n.h"
#include "tui/tui.h"

namespace zorel::tui {
namespace {

// The most log lines kept.
constexpr size_t kMaxLogs = 2000;

// A null pointer or anything but an array gives an empty list. Elements that are not strings are
// skipped, not turned into text.
std::vector<std::string> Strings(const Json* j) {
  std::vector<std::string> out;
  if (j && j->is_array())
    for (const auto& v : *j)
      if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

}  // namespace

// The index is the tab number that poll, pageLines and helpLines test for, so reordering this
// table means changing them too.
const std::array<words, 6>& pages() {
  static const std::array<words, 6> p = {{{"概览", "Overview"},
                                          {"连接", "Connections"},
                                          {"日志", "Logs"},
                                          {"规则", "Rules"},
                                          {"Provider", "Providers"},
                                          {"设置", "Settings"}}};
  return p;
}

node node::From(const Json& j) {
  node n;
  n.Name = GetString(j, "name");
  n.Label = GetString(j, "label");
  n.Provider = GetString(j, "provider");
  n.Type = GetString(j, "type");
  // A missing or null delay leaves the field at its default, so that no measurement is not
  // mistaken for a number.
  if (const Json* d = FindFold(j, "delayMs"); d && d->is_number()) n.DelayMs = GetInt(j, "delayMs");
  n.Refused = GetBool(j, "refusedBySite");
  n.Error = GetString(j, "error");
  n.Where = GetString(j, "where");
  return n;
}

logLine logLine::From(const Json& j) {
  logLine l;
  l.Seq = GetInt(j, "seq");
  if (auto t = ParseRFC3339(GetString(j, "time"))) l.Time = *t;
  l.Level = GetString(j, "level");
  l.Text = GetString(j, "text");
  return l;
}

rule rule::From(const Json& j) {
  // Filled by position, so this order has to match the order of the fields in rule.
  return {GetString(j, "kind"), GetString(j, "value"), GetString(j, "route"), GetString(j, "mihomo"), GetString(j, "matches")};
}

groupView groupView::From(const Json& j) {
  groupView g;
  g.ID = GetString(j, "id");
  g.Name = GetString(j, "name");
  g.UsesNodes = GetBool(j, "usesNodes");
  g.Direct = GetBool(j, "direct");
  g.Follow = GetBool(j, "follow");
  if (const Json* ss = FindFold(j, "sites"); ss && ss->is_array())
    for (const auto& s : *ss)
      if (std::string u = GetString(s, "url"); !u.empty()) g.Sites.push_back(u);
  // HasStrategy records that the answer held a strategy object at all. chooseStrategy and
  // loadOrder test it before relying on Mode or Order.
  if (const Json* s = FindFold(j, "strategy"); s && s->is_object()) {
    g.HasStrategy = true;
    g.Mode = GetString(*s, "mode");
    g.Order = Strings(FindFold(*s, "order"));
  }
  return g;
}

groupsAnswer groupsAnswer::From(const Json& j) {
  groupsAnswer a;
  if (const Json* gs = FindFold(j, "groups"); gs && gs->is_array())
    for (const auto& g : *gs)
      if (g.is_object()) a.Groups.push_back(groupView::From(g));
  if (const Json* rs = FindFold(j, "restorable"); rs && rs->is_array())
    for (const auto& r : *rs)
      if (r.is_object()) a.Restorable.emplace_back(GetString(r, "id"), GetString(r, "name"));
  return a;
}

// Takes the raw JSON text of a value; an absent value and null both show as blank.
std::string plainValue(std::string_view raw) {
  if (raw.empty() || raw == "null") return "";
  return cli::plain(raw);
}

// Unlisted names rank 0, below info, so they are hidden once the filter is info or higher.
int levelRank(std::string_view level) {
  if (level == "info") return 1;
  if (level == "warning") return 2;
  if (level == "error") return 3;
  return 0;
}

// The pointers lead into logs and are valid until poll adds or drops lines, so use them at once
// and don't store them. With the level at "warning", warnings (2) and errors (3) pass and info (1)
// does not.
std::vector<const logLine*> tui::shownLogs() const {
  std::vector<const logLine*> out;
  int min = levelRank(level);
  for (const auto& l : logs)
    if (level.empty() || levelRank(l.Level) >= min) out.push_back(&l);
  return out;
}

// A failure is kept in err and closes the client; a success clears err. An answer that is not an
// object becomes an empty one, so callers can look up fields without checking its type.
bool tui::read(std::string_view tool, const Json& args, Json* out) {
  auto r = c.get(tool, args);
  if (!r) {
    err = r.error();
    c.closeClient();
    return false;
  }
  err.reset();
  if (out) *out = r->is_object() ? *r : Json::object();
  return true;
}

// Status is read first, and a failure there ends the round with the old data still in place. Later
// reads fail one by one, each keeping its own old list. Connections and logs refresh on every tick
// while their page is open; rules, providers and settings on every fifth. With all set, everything
// is read whatever the page.
void tui::poll(bool all) {
  ticks++;
  bool slow = all || ticks % 5 == 0;
  Json a;
  if (!read("get_status", Json::object(), &a)) return;
  st = cli::status::From(a);

  // An open picker refreshes on even ticks and on slow ones: 2, 4, 5, 6, 8, 10.
  if (pick && (slow || ticks % 2 == 0)) (void)loadNodes(false);

  if (all || tab == 1) {
    Json args = {{"limit", 200}};
    if (!filter.empty()) args["filter"] = filter;
    if (read("list_connections", args, &a)) {
      conns.clear();
      if (const Json* list = FindFold(a, "connections"); list && list->is_array())
        for (const auto& x : *list)
          if (x.is_object()) conns.push_back(cli::conn::From(x));
      total = GetInt(a, "total");
    }
  }

  if (all || tab == 2) {
    if (read("tail_logs", Json{{"after", lastLog}, {"limit", 500}}, &a)) {
      std::vector<logLine> fresh;
      if (const Json* list = FindFold(a, "logs"); list && list->is_array())
        for (const auto& x : *list)
          if (x.is_object()) fresh.push_back(logLine::From(x));
      // logUp counts the shown lines below the view, so it grows by the new lines that pass the
      // filter and the text stays still while scrolled up. With logUp at 3 and five new lines of
      // which two pass, it becomes 5. This has to come before the lines are moved out of fresh.
      if (logUp > 0) {
        int min = levelRank(level);
        for (const auto& l : fresh)
          if (level.empty() || levelRank(l.Level) >= min) logUp++;
      }
      for (auto& l : fresh) logs.push_back(std::move(l));
      // Keeps the old mark if the answer has none, so the next request does not start over.
      lastLog = GetInt(a, "last", lastLog);
      // Drops the oldest lines: of 2100, the first 100 go.
      if (logs.size() > kMaxLogs) logs.erase(logs.begin(), logs.end() - static_cast<std::ptrdiff_t>(kMaxLogs));
    }
  }

  if (all || (tab == 3 && slow)) {
    if (read("list_rules", Json::object(), &a)) {
      rules.clear();
      if (const Json* list = FindFold(a, "rules"); list && list->is_array())
        for (const auto& x : *list)
          if (x.is_object()) rules.push_back(rule::From(x));
      const Json* rs = FindFold(a, "ruleSets");
      sets = rs && rs->is_array() ? static_cast<int>(rs->size()) : 0;
    }
  }

  if (all || (tab == 4 && slow)) {
    if (read("list_providers", Json::object(), &a)) {
      provs.clear();
      if (const Json* list = FindFold(a, "providers"); list && list->is_array())
        for (const auto& x : *list)
          if (x.is_object()) provs.push_back(cli::providerView::From(x));
    }
  }

  if (all || (tab == 5 && slow)) loadSettings();
  // The lists may have become shorter, so the selections are brought back into range last.
  clamp();
}

}  // namespace zorel::tui
