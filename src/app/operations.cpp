#include "app/operations.h"
#include "app/imported_routing.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>

#include "app/app.h"
#include "base/format.h"
#include "base/strings.h"
#include "base/time.h"
#include "config/input.h"
#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/match.h"
#include "routes/services.h"

namespace zorel::app {

using namespace std::chrono_literals;
using i18n::T;

// ---- busy keys ----

namespace {
std::mutex gBusyMu;
// The keys held by an operation that runs alone on its key (Alone).
std::set<std::pair<const App*, std::string>> gBusy;

// The keys whose operations refuse to run beside another one holding the same key: side by
// side, the later writer loses or corrupts what the other one wrote.
// - "add": an add the core refuses takes its own provider out again; beside a second add
//   whose nodes the core refuses, a good provider would be taken out and reported refused.
// - "provider:" + id: a renewal from the old link that ends after a change of link stores the
//   old link's nodes under the new link; of two reloads, one file's nodes end up under the
//   other's path; a composite edit the core refuses puts back the chain it read, undoing an
//   edit beside it that was reported done.
// - "targets:" + id: a check of new test sites through the node takes seconds; a slower
//   change saved after a later one puts back the sites the user had just replaced.
// - "bandwidth:" + id: two download runs of one group share its nodes' bandwidth, so each
//   measures a part of it as the whole.
// - "test-provider:" + id: a provider's test keeps one stop; a second test would take it over,
//   and the first would run on to its time limit however often it was stopped.
// Every other key only marks the work: a second run beside the first is one key in the set,
// and the first of them to end clears it.
bool Alone(std::string_view key) {
  return key == "add" || key.starts_with("provider:") || key.starts_with("targets:") || key.starts_with("bandwidth:") ||
         key.starts_with("test-provider:");
}
}  // namespace

BusyKey::BusyKey(App& a, std::string key, bool alone, std::function<void()> done)
    : a_(a), key_(std::move(key)), alone_(alone), done_(std::move(done)) {}

Result<std::unique_ptr<BusyKey>> BusyKey::Take(App& a, const std::string& key) {
  bool alone = Alone(key);
  if (alone) {
    std::lock_guard lock(gBusyMu);
    if (!gBusy.emplace(&a, key).second)
      return Fail(T("这项操作正在进行，请等它结束", "This is already under way; wait for it to finish"));
  }
  auto done = a.begin(key);
  return std::unique_ptr<BusyKey>(new BusyKey(a, key, alone, std::move(done)));
}

BusyKey::~BusyKey() {
  done_();
  if (!alone_) return;
  std::lock_guard lock(gBusyMu);
  gBusy.erase({&a_, key_});
}

// ---- naming ----

std::string display(const std::string& name) {
  auto mark = name.find(config::kNodeMark);
  return mark == std::string::npos ? name : name.substr(0, mark);
}

std::string groupTitle(const std::vector<routes::Route>& list, const std::string& name) {
  for (const auto& r : list) {
    if (name == r.Name) return routes::Title(r);
    if (name == routes::Auto(r)) return routes::Title(r) + std::string(T("·自动", " · Auto"));
    if (name == routes::Backup(r)) return routes::Title(r) + std::string(T("·备用", " · Backup"));
  }
  return name;
}

bool isBackupStep(const std::vector<routes::Route>& list, const std::string& name) {
  return std::any_of(list.begin(), list.end(),
                     [&](const routes::Route& r) { return name.starts_with(routes::Backup(r) + "·"); });
}

std::string routeOfGroup(const std::vector<routes::Route>& list, const std::string& last, const std::string& rule) {
  // Every group with a core group of its own: one that picks nodes (not direct), one whose
  // policy sends it straight out, and one that follows the default group.
  for (const auto& r : list) {
    if (r.Direct && !r.OwnExit() && !r.Follows()) continue;
    if (last == r.Name || last.starts_with(r.Name + "·")) return r.ID;
  }
  if (last == "REJECT") return "reject";
  if (last != "DIRECT") return "";
  if (rule == "Match") {
    for (const auto& r : list)
      if (r.ID == "default") return r.Policy.Direct ? "default" : "";
    return "";
  }
  if (rule.empty()) return "";
  for (const auto& r : list)
    if (r.Direct && !r.Reject && r.ID != "default" && !r.OwnExit()) return r.ID;
  return "";
}

std::optional<routes::Route> routeByID(const std::vector<routes::Route>& list, const std::string& id) {
  for (const auto& r : list)
    if (r.ID == id) return r;
  return std::nullopt;
}

bool importedNow(App& a) { return importedConfig(a) != nullptr; }

Status rulesEditable(App& a) {
  if (importedNow(a))
    return Fail(T("正在使用导入配置的路由，你的规则已暂停。改回 Zorel 路由后才能修改",
                  "An imported config's routing is in use and your rules are paused. Go back to Zorel's routing to "
                  "change them"));
  return Ok();
}

// ---- connections and logs ----

ConnView convConn(const std::vector<routes::Route>& list, const monitor::Conn& c) {
  ConnView v;
  v.c = c;
  std::string last = c.Chains.empty() ? std::string() : c.Chains.back();
  v.Route = routeOfGroup(list, last, c.Rule);
  for (auto it = c.Chains.rbegin(); it != c.Chains.rend(); ++it) {
    if (isBackupStep(list, *it)) continue;
    v.Chain.push_back(groupTitle(list, display(*it)));
  }
  if (c.Status == "blocked") {
    std::string title = "reject";
    if (auto r = routeByID(list, "reject")) title = routes::Title(*r);
    v.Chain = {title};
  }
  if (c.Chains.size() >= 2) v.Node = display(c.Chains.front());
  return v;
}

namespace {

// What convConn works out of a connection's route path besides the record itself.
struct PathWords {
  std::string Route;
  std::string Node;
  std::vector<std::string> Chain;
};

// The route paths' words of the last list of route groups, by path: thousands of connections
// share a handful of paths, and working one out walks every group for each step of it.
// Dropped whole when the list or the language changes, or when it grows past kMaxPaths.
class PathMemo {
 public:
  // Runs fn while the memo holds the words for list in the current language.
  template <class F>
  void With(const std::shared_ptr<const std::vector<routes::Route>>& list, F&& fn) {
    std::lock_guard lock(mu_);
    if (list != list_ || i18n::Lang() != lang_) {
      byPath_.clear();
      list_ = list;
      lang_ = std::string(i18n::Lang());
    }
    fn(*this);
  }

  const PathWords& Of(const monitor::Conn& c) {
    // What the words depend on: the path, whether the rule is Match, empty or another, and
    // whether the connection was blocked.
    key_.clear();
    for (const auto& step : c.Chains) {
      key_ += std::to_string(step.size());
      key_ += ':';
      key_ += step;
    }
    key_ += c.Rule == "Match" ? 'M' : c.Rule.empty() ? 'E' : 'R';
    key_ += c.Status == "blocked" ? 'B' : '-';
    auto it = byPath_.find(key_);
    if (it != byPath_.end()) return it->second;
    if (byPath_.size() >= kMaxPaths) byPath_.clear();
    ConnView v = convConn(*list_, PathOnly(c));
    return byPath_.emplace(key_, PathWords{std::move(v.Route), std::move(v.Node), std::move(v.Chain)}).first->second;
  }

 private:
  static constexpr size_t kMaxPaths = 4096;

  // The members the words are made of, standing for every connection of the same key.
  static monitor::Conn PathOnly(const monitor::Conn& c) {
    monitor::Conn p;
    p.Chains = c.Chains;
    p.Rule = c.Rule == "Match" || c.Rule.empty() ? c.Rule : "-";
    p.Status = c.Status == "blocked" ? "blocked" : "";
    return p;
  }

  std::mutex mu_;
  std::shared_ptr<const std::vector<routes::Route>> list_;
  std::string lang_;
  std::string key_;
  std::unordered_map<std::string, PathWords> byPath_;
};

PathMemo& ThePathMemo() {
  static auto* memo = new PathMemo();  // used by tasks that may outlive static destruction
  return *memo;
}

}  // namespace

std::vector<ConnView> connViews(const std::shared_ptr<const std::vector<routes::Route>>& list,
                                std::vector<monitor::Conn> conns) {
  std::vector<ConnView> out;
  out.reserve(conns.size());
  ThePathMemo().With(list, [&](PathMemo& memo) {
    for (auto& c : conns) {
      const PathWords& w = memo.Of(c);
      ConnView& v = out.emplace_back();
      v.c = std::move(c);
      v.Route = w.Route;
      v.Node = w.Node;
      v.Chain = w.Chain;
    }
  });
  return out;
}

std::vector<ConnView> connections(App& a) { return connViews(a.routes(), a.services().monitor->conns()); }

Json ToJson(const ConnView& v) {
  const monitor::Conn& c = v.c;
  Json j = Json::object();
  j["id"] = c.ID;
  j["app"] = c.App;
  j["process"] = c.Process;
  j["host"] = c.Host;
  j["ip"] = c.IP;
  j["port"] = c.Port;
  j["network"] = c.Network;
  j["rule"] = c.Rule;
  j["payload"] = c.Payload;
  j["route"] = v.Route;
  j["node"] = v.Node;
  j["chain"] = v.Chain;
  j["down"] = c.Down;
  j["up"] = c.Up;
  j["downRate"] = c.DownRate;
  j["upRate"] = c.UpRate;
  j["start"] = FormatRFC3339(c.Start);
  if (c.End != SysTime{}) j["end"] = FormatRFC3339(c.End);
  j["status"] = c.Status;
  if (!c.Error.empty()) j["error"] = c.Error;
  if (!c.Source.empty()) j["source"] = c.Source;
  return j;
}

Json ToJson(const monitor::Log& l) {
  Json j = Json::object();
  j["seq"] = l.Seq;
  j["time"] = FormatRFC3339(l.Time);
  j["level"] = l.Level;
  j["text"] = l.Text;
  return j;
}

Status closeConns(App& a, const std::vector<std::string>& ids) {
  auto c = a.core().Client();
  if (!c) return Fail(c.error());
  Context ctx = Context::WithTimeout(Context::Background(), 10s);
  std::vector<std::string> failed;
  for (const auto& id : ids)
    if (auto st = (*c)->CloseConnection(ctx, id); !st) failed.push_back(st.error().message());
  if (!failed.empty()) return Fail(Join(failed, "\n"));
  return Ok();
}

// ---- re-routing ----

namespace {

// Reads the core's connections and closes those keep selects; the number closed.
int CloseSelected(App& a, const std::function<bool(const mihomo::Connection&)>& keep) {
  std::vector<std::string> ids;
  auto st = a.coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
    auto snap = c.Connections(ctx);
    if (!snap) return Fail(snap.error());
    for (const auto& conn : snap->connections)
      if (keep(conn)) ids.push_back(conn.id);
    return Ok();
  });
  if (!st || ids.empty()) return 0;
  if (!closeConns(a, ids)) return 0;
  a.services().monitor->wake();
  return static_cast<int>(ids.size());
}

std::string LastOf(const mihomo::Connection& c) { return c.chains.empty() ? std::string() : c.chains.back(); }

}  // namespace

int rerouteWhere(App& a,
                 const std::function<bool(const std::string&, const std::string&, const std::string&,
                                          const std::string&)>& pred,
                 const std::string& movedTo) {
  auto list = a.routes();
  return CloseSelected(a, [&](const mihomo::Connection& c) {
    const auto& m = c.metadata;
    const std::string& host = m.host.empty() ? m.sniffHost : m.host;
    if (!pred(host, m.destinationIP, m.process, m.processPath)) return false;
    return movedTo.empty() || routeOfGroup(*list, LastOf(c), c.rule) != movedTo;
  });
}

int reroute(App& a, const std::string& movedTo, const routes::UserRule& rule) {
  if (rule.Kind == "app")
    return rerouteWhere(
        a, [&](const std::string&, const std::string&, const std::string& name, const std::string& path) {
          return routes::MatchesApp(rule, name, path);
        },
        movedTo);
  return rerouteWhere(
      a, [&](const std::string& host, const std::string& addr, const std::string&, const std::string&) {
        return routes::Matches(rule, host, addr);
      },
      movedTo);
}

int closeRoute(App& a, const std::string& id) {
  if (id == "default") return closeUnmatched(a);
  auto list = a.routes();
  return CloseSelected(a, [&](const mihomo::Connection& c) {
    return !c.chains.empty() && routeOfGroup(*list, c.chains.back(), c.rule) == id;
  });
}

int closeUnmatched(App& a) {
  return CloseSelected(a, [](const mihomo::Connection& c) { return c.rule == "Match"; });
}

// ---- operations ----

namespace {

// The built-in rules of other services that the user rule repeats are switched off.
void Claim(settings::Settings& s, const routes::UserRule& rule) {
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    for (const auto& svc : r.Services) {
      if (svc.Mine) continue;
      for (const auto& br : svc.Rules) {
        if (!br.Builtin || br.Off || br.Kind != rule.Kind || !EqualFoldAscii(br.Value, rule.Value)) continue;
        auto& conf = s.Routing.service(svc.ID);
        if (std::find(conf.OffRules.begin(), conf.OffRules.end(), br.Text) == conf.OffRules.end())
          conf.OffRules.push_back(br.Text);
      }
    }
  }
}

Status NoRoute() { return Fail(T("没有这条路由", "No such route")); }

}  // namespace

Result<int> addRule(App& a, const routes::UserRule& rule) {
  if (auto st = rulesEditable(a); !st) return Fail(st.error());
  if (!routeByID(*a.routes(), rule.Route)) return Fail(NoRoute().error());
  if (rule.Kind == "app" && !routes::kAppRules)
    return Fail(T("这个系统上内核认不出连接来自哪个应用，按应用的规则不会生效",
                  "On this system the core can't tell which app opened a connection, so a rule for an app would never "
                  "match"));
  auto st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    Claim(s, rule);
    s.Rules = routes::Upsert(s.Rules, rule);
    return Ok();
  });
  if (!st) return Fail(st.error());
  return reroute(a, rule.Route, rule);
}

Status addRules(App& a, const std::vector<routes::UserRule>& rules) {
  if (auto st = rulesEditable(a); !st) return st;
  auto list = a.routes();
  for (const auto& rule : rules) {
    if (!routeByID(*list, rule.Route)) return NoRoute();
    if (rule.Kind == "app" && !routes::kAppRules)
      return Fail(T("这个系统上内核认不出连接来自哪个应用，按应用的规则不会生效",
                    "On this system the core can't tell which app opened a connection, so a rule for an app would never "
                    "match"));
  }
  auto st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    for (const auto& rule : rules) {
      Claim(s, rule);
      s.Rules = routes::Upsert(s.Rules, rule);
    }
    return Ok();
  });
  if (!st) return st;
  for (const auto& rule : rules) (void)reroute(a, rule.Route, rule);
  return Ok();
}

Result<int> removeRule(App& a, const routes::UserRule& rule) {
  auto st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    s.Rules = routes::Remove(s.Rules, rule);
    return Ok();
  });
  if (!st) return Fail(st.error());
  return reroute(a, "", rule);
}

Status setLocked(App& a, const std::string& id, bool locked) {
  if (!routes::Lockable(id))
    return Fail(Sprintf(T("路由组 %s 不能锁定出口", "Route group %s can't have its exit locked"), id));
  auto st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    // The plan's own lock also clears the group's direct and follow switches: a locked
    // group leaves only through a node of its own.
    if (!s.Routing.SetLocked(id, locked)) return NoRoute();
    return Ok();
  });
  if (!st) return st;
  (void)closeRoute(a, id);
  return Ok();
}

Status selectNode(App& a, const std::string& id, const std::string& node) {
  auto r = routeByID(*a.routes(), id);
  // "default" keeps its node while its own switch sends it direct (its node is the exit in
  // global mode), and a group that follows "default" takes a node of its own even while
  // "default" goes direct; only the direct and reject groups, and a group sent direct by its
  // own switch, have no node to pick.
  if (!r || r->Reject || !(r->NodeGroups() || (r->Follows() && routes::CanFollow(r->ID)))) return NoRoute();
  // Under an imported configuration the group is the route's core group, and a node of the
  // configuration's own provider goes by its name there.
  if (importedNow(a)) return selectMember(a, r->Name, sourceName(a, node));
  if (auto c = a.core().Client(); !c) return Fail(c.error());
  auto busy = BusyKey::Take(a, "node:" + id);
  if (!busy) return Fail(busy.error());
  auto st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    routes::GroupConf* g = s.Routing.group(id);
    if (!g) return NoRoute();
    g->Policy.Follow = false;
    if (node.empty()) {
      g->Policy.Mode = "auto";
    } else {
      g->Policy.Mode = "fixed";
      g->Policy.Fixed = node;
    }
    return Ok();
  });
  if (!st) return st;
  a.services().tests->keepMeasured();
  if (!node.empty()) {
    auto tests = a.services().tests;
    a.go([tests, node] { tests->probe(node); });
  }
  return Ok();
}

}  // namespace zorel::app
