/*
 * Ties the services of the plan that have a source to the stored copies of their rule sets, filed
 * under the service ids. An import adds the service and its copy inside one settings change, then
 * starts a background reroute; an update refreshes the stored copy first and only then turns to
 * the core. The references for the configuration and the views for the snapshot only read, and
 * pass over a service whose copy is not stored.
 */
#include "app/rulesets.h"

#include "app/app.h"
#include "app/operations.h"
#include "base/format.h"
#include "base/log.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "routes/routes.h"

namespace zorel::app {

using i18n::T;

namespace {

Json ruleJson(const routes::Rule& r) {
  Json j = Json::object();
  j["Text"] = r.Text;
  j["Kind"] = r.Kind;
  j["Value"] = r.Value;
  j["Builtin"] = r.Builtin;
  j["Off"] = r.Off;
  j["Resolve"] = r.Resolve;
  return j;
}

// Services that are off count too, so switching a set off does not make Keep drop its copy.
std::set<std::string, std::less<>> usedIDs(const settings::Settings& s) {
  std::set<std::string, std::less<>> ids;
  for (const auto& svc : s.Routing.Services)
    if (!svc.Source.empty()) ids.insert(svc.ID);
  return ids;
}

// The store for backups: records travel as the JSON of index.json.
class Slot : public RuleSets {
 public:
  explicit Slot(App& a) : a_(a) {}
  std::pair<Json, std::map<std::string, std::string>> snapshot(const std::vector<std::string>& ids) override {
    auto [metas, files] = a_.ruleSets().Snapshot({ids.begin(), ids.end()});
    Json j = Json::object();
    for (const auto& [id, m] : metas) j[id] = ruleset::EncodeMeta(m);
    return {j, files};
  }
  Status replace(const Json& metas, const std::map<std::string, std::string>& files) override {
    std::map<std::string, ruleset::Meta> m;
    // Metadata that is not an object leaves the map empty, and Replace is still called.
    if (metas.is_object())
      for (const auto& [id, rec] : metas.items()) m[id] = ruleset::DecodeMeta(rec);
    return a_.ruleSets().Replace(m, files);
  }
  // Goes by the settings handed in, while keepRuleSets reads the current ones.
  void keep(const settings::Settings& s) override { a_.ruleSets().Keep(usedIDs(s)); }

 private:
  // A reference, so the App must outlive every holder of the slot.
  App& a_;
};

}  // namespace

std::shared_ptr<RuleSets> makeRuleSetSlot(App& a) { return std::make_shared<Slot>(a); }

std::string routeTitle(App& a, const std::string& id) {
  auto list = a.routes();
  for (const auto& r : *list)
    if (r.ID == id) return routes::Title(r);
  return id;
}

Result<std::string> importRuleSet(App& a, const ruleset::Checked& c, const std::string& group) {
  {
    auto list = a.routes();
    // One source can be imported once across all groups; the error names the group that has it.
    if (auto found = routes::FindSource(*list, c.Source))
      return Fail(Sprintf(T("已经导入到「%s」了", "Already imported to %s"), routeTitle(a, found->Group)));
    bool known = std::any_of(list->begin(), list->end(), [&](const routes::Route& r) { return r.ID == group; });
    if (!known) return Fail(Sprintf("%s: %q", T("没有这条路由", "No such route"), group));
  }
  std::string id;
  Status saved = Ok();
  Status changed = a.updateSettingsWith([&](settings::Settings& s) -> Status {
    // The id exists only once the service is added, so the copy is saved within the same callback.
    id = s.Routing.AddRuleSet(s.Rules, group, c.Name(), c.Source);
    saved = a.ruleSets().Save(id, c);
    return Ok();
  });
  if (!changed || !saved) {
    // The id is still empty if the callback never ran, and then there is no copy to delete.
    if (!id.empty()) a.ruleSets().Delete(id);
    std::string msg;
    if (!changed) msg = changed.error().message();
    if (!saved) msg += (msg.empty() ? "" : "\n") + saved.error().message();
    return Fail(msg);
  }
  // The task can outlive this call, so it holds its own id and group; the inner lambda refers to
  // the task's copy of the id.
  a.go([&a, id, group] {
    rerouteWhere(
        a,
        [&a, &id](const std::string& host, const std::string& address, const std::string&, const std::string&) {
          return a.ruleSets().Match(id, host, address).has_value();
        },
        group);
  });
  return id;
}

Status updateRuleSet(App& a, const Context& ctx, const std::string& id) {
  auto done = a.begin("ruleset:" + id);
  // Calls the function from begin on every return below, early failures included.
  struct End {
    std::function<void()>& f;
    ~End() { f(); }
  } end{done};
  settings::Settings s = a.settings().Get();
  routes::ServiceConf svc = s.Routing.findService(id);
  if (svc.ID.empty() || svc.Source.empty()) return Fail(T("没有这个规则集", "No such rule set"));
  // Must be read before Update stores a copy. ruleSetRefs leaves out sets without one, so after a
  // first download the core has no provider to reload and the whole configuration is applied.
  bool had = a.ruleSets().Get(id).has_value();
  auto http = a.httpClient();
  if (auto st = a.ruleSets().Update(ctx, *http, id, svc.Source); !st) return st;
  // The copy is fresh now, but the configuration does not name a set that is off, so the core
  // needs no call.
  if (svc.Off) return Ok();
  if (had)
    return a.coreCall(std::chrono::seconds(5), [&](const Context& c, mihomo::Client& client) {
      return client.ReloadRuleSet(c, routes::RuleSetProvider(id));
    });
  return a.applyConfig();
}

void autoUpdateRuleSets(App& a) {
  SysTime now = std::chrono::system_clock::now();
  settings::Settings s = a.settings().Get();
  for (const auto& svc : s.Routing.Services) {
    // Checked before each set, so a shutdown does not start another download.
    if (a.lifetime().Done()) return;
    if (svc.Source.empty() || svc.Off || ruleset::Local(svc.Source) || !a.ruleSets().Stale(svc.ID, now)) continue;
    // A failure is logged and the loop goes on to the next set.
    if (auto st = updateRuleSet(a, a.lifetime(), svc.ID); !st) Logf("rule set: %s %s", svc.Name, st.error().message());
  }
}

void keepRuleSets(App& a) { a.ruleSets().Keep(usedIDs(a.settings().Get())); }

std::vector<config::RuleSetRef> ruleSetRefs(App& a, const settings::Settings& s) {
  std::vector<config::RuleSetRef> out;
  for (const auto& svc : s.Routing.Services) {
    if (svc.Source.empty() || svc.Off) continue;
    auto m = a.ruleSets().Get(svc.ID);
    if (!m) continue;
    out.push_back(config::RuleSetRef{svc.ID, a.ruleSets().Path(svc.ID), m->Behavior});
  }
  return out;
}

Json ruleSetViews(App& a, const settings::Settings& s) {
  Json out = Json::object();
  // Orders the views by service id, whatever order the plan has.
  std::map<std::string, Json> sorted;
  for (const auto& svc : s.Routing.Services) {
    if (svc.Source.empty()) continue;
    auto m = a.ruleSets().Get(svc.ID);
    if (!m) continue;
    Json v = Json::object();
    v["count"] = m->Count;
    // Optional keys appear only when they have something to say: Count 120, Skipped 0, no error
    // and no preview give just count and updatedAt.
    if (m->Skipped != 0) v["skipped"] = m->Skipped;
    v["updatedAt"] = FormatRFC3339Nano(m->UpdatedAt);
    if (!m->Error.empty()) v["error"] = m->Error;
    Json preview = Json::array();
    for (const auto& r : a.ruleSets().Preview(svc.ID)) preview.push_back(ruleJson(r));
    if (!preview.empty()) v["preview"] = std::move(preview);
    sorted[svc.ID] = std::move(v);
  }
  for (auto& [id, v] : sorted) out[id] = std::move(v);
  return out;
}

}  // namespace zorel::app
