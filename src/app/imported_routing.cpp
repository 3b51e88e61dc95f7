#include "app/imported_routing.h"

#include <mutex>
#include <unordered_set>

#include "app/app.h"
#include "app/operations.h"
#include "base/format.h"
#include "base/log.h"
#include "config/input.h"
#include "config/patterns.h"
#include "i18n/i18n.h"

namespace zorel::app {

using i18n::T;
using namespace std::chrono_literals;

struct ImportedState {
  struct Info {
    SysTime at{};
    std::string local;
    ProviderRouting routing;
  };
  std::mutex mu;  // taken inside the routing lock, never the other way round
  bool loaded = false;
  std::string key;
  std::shared_ptr<const imported::Imported> now;
  std::string err;
  std::map<std::string, Info> info;
  // The names the core lists for the routing provider, gathered once per read of the core's
  // node lists: the views ask for every member of every group, and a group may have thousands.
  std::shared_ptr<const ProviderRows> indexed;
  std::string indexedID;
  std::shared_ptr<const std::unordered_set<std::string>> names;
  uint64_t indexBuilds = 0;
};

std::shared_ptr<ImportedState> makeImportedState() { return std::make_shared<ImportedState>(); }

std::string localSig(App& a) {
  std::string sig;
  for (const auto& p : a.providers().List())
    if (p.Kind == provider::kFile && p.Enabled) sig += p.ID + '\0' + p.Name + '\0';
  return sig;
}

imported::LocalFiles localFiles(App& a, const std::string& leaveOut) {
  std::vector<provider::Provider> list = a.providers().List();
  std::vector<std::pair<std::string, std::string>> files;  // name, path
  for (const auto& p : list)
    if (p.Kind == provider::kFile && p.Enabled && p.ID != leaveOut) files.emplace_back(p.Name, a.providers().Path(p.ID));
  return [files](const std::string& name) {
    std::vector<std::string> out;
    for (const auto& [n, path] : files)
      if (n == name && !path.empty()) out.push_back(path);
    return out;
  };
}

namespace {

std::shared_ptr<const std::unordered_set<std::string>> nodeNamesOf(App& a, const std::string& id) {
  auto rows = a.provNodesNow();
  ImportedState& st = a.importedState();
  std::lock_guard lock(st.mu);
  if (st.indexed != rows || st.indexedID != id || !st.names) {
    auto names = std::make_shared<std::unordered_set<std::string>>();
    if (auto it = rows->find(id); it != rows->end()) {
      names->reserve(it->second.size());
      for (std::string_view n : it->second) names->emplace(n);
    }
    st.indexed = std::move(rows);
    st.indexedID = id;
    st.names = std::move(names);
    st.indexBuilds++;
  }
  return st.names;
}

std::string routingKey(App& a, const settings::Settings& s) {
  if (s.ImportedRouting.empty()) return {};
  auto p = a.providers().Get(s.ImportedRouting);
  return p && p->Enabled ? p->ID : std::string();
}

Error noGroups() { return Error(T("这份配置里没有路由组", "This config has no route groups")); }

}  // namespace

std::shared_ptr<const imported::Imported> importedFor(App& a, const settings::Settings& s) {
  ImportedState& st = a.importedState();
  std::string key = routingKey(a, s);
  std::lock_guard lock(st.mu);
  if (st.loaded && st.key == key) return st.now;
  st.loaded = true;
  st.key = key;
  st.now.reset();
  st.err.clear();
  if (key.empty()) return nullptr;
  auto content = a.providers().Content(key);
  if (!content) {
    st.err = content.error().message();
    return nullptr;
  }
  auto parsed = imported::ParseImported(*content, localFiles(a, key));
  if (!parsed || !*parsed) {
    st.err = parsed ? noGroups().message() : parsed.error().message();
    Logf("routing: %s's config can't route: %s", key, st.err);
    return nullptr;
  }
  auto rec = a.providers().Get(key);
  std::shared_ptr<const imported::Imported> imp = *parsed;
  if (rec && !rec->Hidden.empty()) imp = imp->Without(rec->Hidden);
  for (const auto& p : a.providers().List()) {
    if (p.ID == key || p.Kind != provider::kFile || !p.Enabled || p.Hidden.empty()) continue;
    imp = imp->WithoutInFile(a.providers().Path(p.ID), p.Hidden, config::hiddenPattern(p.Hidden));
  }
  st.now = imp;
  return imp;
}

std::shared_ptr<const imported::Imported> importedConfig(App& a) { return importedFor(a, a.settings().Get()); }

std::string importedError(App& a) {
  (void)importedConfig(a);
  ImportedState& st = a.importedState();
  std::lock_guard lock(st.mu);
  return st.err;
}

void dropImported(App& a) {
  {
    ImportedState& st = a.importedState();
    std::lock_guard lock(st.mu);
    st.loaded = false;
  }
  a.dropRoutes();
}

ProviderRouting providerRouting(App& a, const provider::Provider& p) {
  std::string sig = localSig(a);
  ImportedState& st = a.importedState();
  ProviderRouting out;
  bool fresh = false;
  {
    std::lock_guard lock(st.mu);
    auto it = st.info.find(p.ID);
    if (it != st.info.end() && it->second.at == p.UpdatedAt && it->second.local == sig) {
      out = it->second.routing;
      fresh = true;
    }
  }
  if (!fresh) {
    auto content = a.providers().Content(p.ID);
    if (content && imported::HasGroups(*content)) {
      std::string needs;
      auto parsed = imported::ParseImported(*content, localFiles(a, p.ID), &needs);
      if (!parsed) {
        out.Problem = parsed.error().message();
        if (parsed.error().Is(imported::kKindMissingFile)) out.NeedsFile = needs;
      } else if (*parsed) {
        out.Groups = static_cast<int>((*parsed)->Groups.size());
        out.Rules = static_cast<int>((*parsed)->Rules.size());
        out.Remote = (*parsed)->Downloads();
      }
    }
    std::lock_guard lock(st.mu);
    st.info[p.ID] = {p.UpdatedAt, sig, out};
  }
  out.InUse = p.Enabled && p.ID == a.settings().Get().ImportedRouting && out.Groups > 0;
  return out;
}

Status checkImported(App& a, std::shared_ptr<const imported::Imported> imp, const settings::Settings& s) {
  auto yaml = a.buildConfigWith(s, a.services().dev->overlay(), std::move(imp));
  if (!yaml) return Fail(yaml.error());
  return a.core().Check(*yaml);
}

Status vetUpdate(App& a, const std::string& id, std::string_view content) {
  settings::Settings s = a.settings().Get();
  if (id != s.ImportedRouting) return Ok();
  auto refuse = [](const Error& cause) {
    return Fail(Error(Sprintf(T("这次更新没有应用，继续用上一份：%s", "This update wasn't applied; the last one stays: %s"),
                              cause.message()),
                      cause.sys(), cause.kind()));
  };
  auto parsed = imported::ParseImported(content, localFiles(a, id));
  if (!parsed) return refuse(parsed.error());
  if (!*parsed) return refuse(Error(T("这次下载的内容里没有路由组", "What was downloaded has no route groups")));
  if (auto st = checkImported(a, *parsed, s); !st) return refuse(st.error());
  return Ok();
}

Status setImportedRouting(App& a, const std::string& id) {
  if (!id.empty()) {
    auto p = a.providers().Get(id);
    if (!p) return Fail(Sprintf(T("没有这个 Provider: %s", "No such Provider: %s"), id));
    if (!p->Enabled) return Fail(T("这个 Provider 已停用", "This Provider is disabled"));
    auto content = a.providers().Content(id);
    if (!content) return Fail(content.error());
    auto parsed = imported::ParseImported(*content, localFiles(a, id));
    if (!parsed) return Fail(parsed.error());
    if (!*parsed) return Fail(noGroups());
  }
  Status st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    s.ImportedRouting = id;
    return Ok();
  });
  if (!st) return st;
  (void)a.coreCall(5s, [](const Context& ctx, mihomo::Client& c) { return c.CloseAllConnections(ctx); });
  a.go([&a] { a.services().tests->locateExits(false); });
  return Ok();
}

Status selectMember(App& a, const std::string& group, const std::string& member) {
  auto imp = importedConfig(a);
  const YAML::Node* found = nullptr;
  if (imp)
    for (const auto& g : imp->Groups)
      if (imported::nameOf(g) == group) found = &g;
  if (!found) return Fail(T("没有这个路由组", "No such route group"));
  std::string kind = imported::GroupKind(*found);
  if (kind != "select")
    return Fail(Sprintf(T("「%s」的类型是 %s，由内核自己选择", "%s is of the kind %s: the core chooses by itself"), group, kind));
  if (member.empty()) return Fail(T("这个路由组需要选一个成员", "This route group needs a member chosen"));
  auto busy = BusyKey::Take(a, "group:" + group);
  if (!busy) return Fail(busy.error());
  Status st = a.coreCall(5s, [&](const Context& ctx, mihomo::Client& c) { return c.Select(ctx, group, member); });
  busy->reset();
  if (st) a.refresh();
  return st;
}

Result<std::vector<std::string>> fillImportedDNS(App& a) {
  auto imp = importedConfig(a);
  if (!imp) return Fail(T("没有在使用导入配置的路由", "No imported config's routing is in use"));
  std::vector<std::string> keys;
  Status st = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    keys = imp->DNS.Apply(s.CoreOptions());
    return Ok();
  });
  if (!st) return Fail(st.error());
  return keys;
}

std::string listedNode(App& a, const std::string& member) {
  if (member.empty()) return member;
  auto imp = importedConfig(a);
  if (!imp) return member;
  std::string id = a.settings().Get().ImportedRouting;
  std::string listed = config::CoreNodeName(member, id);
  if (nodeNamesOf(a, id)->count(listed)) return listed;
  return member;
}

uint64_t importedIndexBuilds(App& a) {
  ImportedState& st = a.importedState();
  std::lock_guard lock(st.mu);
  return st.indexBuilds;
}

std::string sourceName(App& a, const std::string& listed) {
  std::string id = a.settings().Get().ImportedRouting;
  if (!id.empty() && config::ProviderOfNode(listed) == id) return display(listed);
  return listed;
}

}  // namespace zorel::app

#include <algorithm>
#include <set>

#include "app/snapshot.h"
#include "base/strings.h"
#include "routes/build.h"

namespace zorel::app {

Json ToJson(const ProviderRouting& r) {
  Json j = Json::object();
  if (r.Groups) j["groups"] = r.Groups;
  if (r.Rules) j["rules"] = r.Rules;
  if (r.InUse) j["inUse"] = true;
  if (r.Remote) j["remote"] = r.Remote;
  if (!r.Problem.empty()) j["problem"] = r.Problem;
  if (!r.NeedsFile.empty()) j["needsFile"] = r.NeedsFile;
  return j;
}

std::optional<Json> importedView(App& a, const mihomo::ProxyMap& proxies, const settings::Settings& s) {
  auto imp = importedFor(a, s);
  if (!imp) return std::nullopt;
  Json v = Json::object();
  v["provider"] = s.ImportedRouting;
  auto p = a.providers().Get(s.ImportedRouting);
  v["name"] = p ? p->Name : s.ImportedRouting;
  v["rules"] = imp->Rules.size();
  v["pausedRules"] = s.Rules.size();
  int sets = 0;
  for (const auto& r : routes::Build(s.Routing, s.Rules))
    for (const auto& line : r.Rules)
      if (line.starts_with("RULE-SET,")) sets++;
  v["pausedSets"] = sets;

  std::set<std::string> groupNames;
  for (const auto& g : imp->Groups) groupNames.insert(imported::nameOf(g));
  std::map<std::string, std::string> routeOf;
  for (const auto& r : imp->Routes()) routeOf[r.Name] = r.ID;
  std::string key = s.ImportedRouting;
  // A member is a node where the core lists it under the routing provider.
  auto own = nodeNamesOf(a, key);
  auto listed = [&](const std::string& name) {
    std::string l = config::CoreNodeName(name, key);
    return own->count(l) ? l : name;
  };
  Json groups = Json::array();
  for (const auto& g : imp->Groups) {
    std::string name = imported::nameOf(g), kind = imported::GroupKind(g);
    Json gv = Json::object();
    gv["name"] = name;
    gv["kind"] = kind;
    if (auto it = routeOf.find(name); it != routeOf.end()) gv["route"] = it->second;
    gv["rules"] = imp->RulesTo(name);
    const mihomo::Proxy* rec = nullptr;
    if (auto it = proxies.find(name); it != proxies.end()) rec = &it->second;
    if (rec && !rec->now.empty()) {
      gv["now"] = rec->now;
      std::string at = rec->now;
      for (int i = 0; i < 16; i++) {
        auto it = proxies.find(at);
        if (it == proxies.end() || it->second.now.empty()) break;
        at = it->second.now;
      }
      if (at != "DIRECT" && at != "REJECT" && at != "REJECT-DROP") gv["exit"] = listed(at);
    }
    gv["selectable"] = kind == "select";
    Json members = Json::array();
    if (rec)
      for (const auto& m : rec->all) {
        Json mv = Json::object();
        mv["name"] = m;
        if (groupNames.count(m)) mv["group"] = true;
        else mv["node"] = listed(m);
        int64_t delay = 0;
        bool tested = false;
        if (auto it = proxies.find(m); it != proxies.end()) {
          std::vector<mihomo::History> hist = it->second.history;
          if (it->second.Private()) std::erase_if(hist, [](const mihomo::History& h) { return h.delay == 0; });
          if (!hist.empty()) {
            tested = true;
            delay = hist.back().delay;
          }
        }
        mv["delay"] = delay;
        mv["tested"] = tested;
        members.push_back(mv);
      }
    gv["members"] = members;
    groups.push_back(gv);
  }
  v["groups"] = groups;
  if (!imp->Unused.empty()) v["unused"] = imp->Unused;
  core::Options copy = s.CoreOptions();
  auto fill = imp->DNS.Apply(copy);
  if (!fill.empty()) {
    v["dnsFill"] = fill;
    if (!imp->DNS.Skipped.empty()) v["dnsSkipped"] = imp->DNS.Skipped;
  }
  // What the configuration had that could not be carried over safely.
  if (!imp->Dropped.empty()) v["dropped"] = imp->Dropped;
  return v;
}

std::optional<Issue> importedIssue(App& a, const settings::Settings& s, const std::optional<Json>& view,
                                   const std::string& providerError) {
  if (std::string err = importedError(a); !err.empty()) {
    Issue i;
    i.Level = "warn";
    i.Text = T("读不了这份配置的路由，现在用的是 Zorel 路由", "This config's routing can't be read; Zorel's routing is in use");
    i.Detail = err;
    i.Action = "providers";
    i.Label = T("查看", "View");
    return i;
  }
  if (!view) return std::nullopt;
  if (!providerError.empty()) {
    Issue i;
    i.Level = "warn";
    i.Text = Sprintf(T("%s 这次更新没有应用，路由没有变化", "%s: the last update wasn't applied; the routing is unchanged"),
                     view->value("name", ""));
    i.Detail = providerError;
    i.Action = "providers";
    i.Label = T("查看", "View");
    return i;
  }
  auto imp = importedFor(a, s);
  return a.impWaitingNow().issue(imp.get());
}

App::ImportedWaiting readWaiting(const Context& ctx, mihomo::Client& c, const imported::Imported& imp,
                                 const std::map<std::string, mihomo::ProxyProvider>& provs) {
  App::ImportedWaiting w;
  if (!imp.RuleProviders.empty())
    if (auto rules = c.RuleProviders(ctx))
      for (const auto& [name, rp] : *rules)
        if (rp.ruleCount == 0 && imp.RuleProviders.count(name)) w.sets.push_back(name);
  for (const auto& [name, pv] : provs)
    if (pv.names.empty() && imp.ProxyProviders.count(name)) w.subs.push_back(name);
  std::sort(w.sets.begin(), w.sets.end());
  std::sort(w.subs.begin(), w.subs.end());
  return w;
}

std::optional<Issue> App::ImportedWaiting::issue(const imported::Imported* imp) const {
  if (!imp || (sets.empty() && subs.empty())) return std::nullopt;
  std::string sep(T("、", ", "));
  std::vector<std::string> names = subs;
  names.insert(names.end(), sets.begin(), sets.end());
  std::vector<std::string> detail;
  detail.push_back(Sprintf(T("内核直接从 %s 下载它们，现在还没有下到。", "The core downloads them straight from %s and has not got them yet."),
                           Join(imp->RemoteHosts(names), sep)));
  if (!subs.empty()) detail.push_back(Sprintf(T("没有节点的订阅：%s。", "Subscriptions without nodes: %s."), Join(subs, sep)));
  if (!sets.empty())
    detail.push_back(Sprintf(T("空的规则集：%s。用到它们的规则在下载好之前不会匹配。",
                               "Empty rule sets: %s. The rules that use them match nothing until they arrive."),
                             Join(sets, sep)));
  detail.emplace_back(T("如果这些地址在当前网络下打不开，可以改回 Zorel 路由，或把配置里的地址换成能直连的镜像。",
                     "If these addresses can't be opened from this network, go back to Zorel's routing, or point the config "
                     "at a mirror that can be reached directly."));
  Issue i;
  i.Level = "warn";
  i.Text = !subs.empty() ? Sprintf(T("这份配置的订阅「%s」还没下载到节点", "This config's subscription %s has no nodes yet"), subs.front())
                         : Sprintf(T("这份配置有 %d 个规则集还没下载下来", "%d of this config's rule sets haven't been downloaded"),
                                   static_cast<int>(sets.size()));
  i.Detail = Join(detail, " ");
  i.Action = "providers";
  i.Label = T("查看", "View");
  return i;
}

int App::ruleCount(const settings::Settings& s) {
  if (auto imp = importedFor(*this, s)) return static_cast<int>(imp->Rules.size());
  auto rs = routes();
  return routes::Count(*rs) + static_cast<int>(routes::Active(*rs, s.Rules).size());
}

}  // namespace zorel::app

namespace zorel::app {

Json mcpImported(const Json& view) {
  Json out = Json::object();
  out["provider"] = view.value("name", "");
  out["rules"] = view.value("rules", 0);
  out["pausedUserRules"] = view.value("pausedRules", 0);
  out["pausedRuleSets"] = view.value("pausedSets", 0);
  Json groups = Json::array();
  for (const auto& g : view.value("groups", Json::array())) {
    Json o = Json::object();
    o["name"] = g.value("name", "");
    o["kind"] = g.value("kind", "");
    o["now"] = g.value("now", "");
    std::string exit = g.value("exit", "");
    // A node of the routing provider's own file carries the provider's mark: cut before it.
    if (size_t mark = exit.find(config::kNodeMark); mark != std::string::npos) exit.resize(mark);
    o["exit"] = exit;
    o["selectable"] = g.value("selectable", false);
    o["rules"] = g.value("rules", 0);
    Json members = Json::array();
    for (const auto& m : g.value("members", Json::array())) members.push_back(m.value("name", ""));
    o["members"] = members;
    groups.push_back(o);
  }
  out["groups"] = groups;
  out["unusedSettings"] = view.value("unused", Json::array());
  return out;
}

}  // namespace zorel::app
