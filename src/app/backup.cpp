#include "app/backup.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "app/app.h"
#include "app/cli_entry.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "configmerge/merge.h"
#include "i18n/i18n.h"
#include "ruleset/store.h"

namespace zorel::app {

using i18n::T;

namespace {

// One import (or undo) at a time: both write the same undo point.
std::mutex importMu;

// A JSON object with its members in sorted order.
Json Sorted(const Json& obj) {
  std::vector<std::string> keys;
  for (auto it = obj.begin(); it != obj.end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  Json out = Json::object();
  for (const auto& k : keys) out[k] = obj.at(k);
  return out;
}

Error Unreadable(std::string_view inner) {
  return Error(Sprintf(T("配置文件读不了：%v", "The configuration can't be read: %v"), std::string(inner)));
}

}  // namespace

std::vector<std::string> usedRuleSets(const settings::Settings& s) {
  std::vector<std::string> ids;
  for (const auto& svc : s.Routing.Services)
    if (!svc.Source.empty() && std::find(ids.begin(), ids.end(), svc.ID) == ids.end()) ids.push_back(svc.ID);
  return ids;
}

Result<backup::Bundle> configBundle(App& a) {
  settings::Settings s = a.settings().Get();
  backup::Bundle b;
  b.manifest.Version = Version();
  b.manifest.OS = "linux";
  b.manifest.CreatedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  b.Settings = settings::Encode(settings::Portable(s));
  auto snap = a.providers().Snapshot();
  b.Providers = provider::EncodeIndex(snap.records);
  b.ProviderFiles = std::move(snap.contents);
  auto [metas, files] = a.services().rulesets->snapshot(usedRuleSets(s));
  b.RuleSets = DumpJson(metas.is_object() ? Sorted(metas) : Json::object(), 2);
  b.RuleSetFiles = std::move(files);
  return b;
}

Status exportConfig(App& a, const std::string& path, const std::string& password) {
  // A device, a FIFO or a folder at the path is refused, not replaced by a file.
  auto target = OutputTarget(path);
  if (!target) return Fail(target.error());
  auto b = configBundle(a);
  if (!b) return Fail(b.error());
  return backup::WriteFile(*target, password, *b);
}

Result<ImportedConfig> readImport(const std::string& path, const std::string& password,
                                  const settings::Settings& current) {
  auto b = backup::ReadFile(path, password);
  if (!b) return Fail(b.error());
  ImportedConfig out;
  auto decoded = settings::Decode(b->Settings);
  if (!decoded.err) return Fail(Unreadable(decoded.err.error().message()));
  settings::Settings imported = std::move(decoded.settings);

  auto blank = [](const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; });
  };
  if (!blank(b->Providers)) {
    auto list = ParseJson(b->Providers);
    if (!list) return Fail(Unreadable(list.error().message()));
    if (!list->is_null()) {
      if (!list->is_array()) return Fail(Unreadable("the provider list is not a JSON array"));
      for (const auto& item : *list) {
        if (!item.is_object()) return Fail(Unreadable("a provider is not a JSON object"));
        out.providers.push_back(provider::ProviderFromJson(item));
      }
    }
  }
  if (!blank(b->RuleSets)) {
    auto sets = ParseJson(b->RuleSets);
    if (!sets) return Fail(Unreadable(sets.error().message()));
    if (!sets->is_null()) {
      if (!sets->is_object()) return Fail(Unreadable("the rule-set index is not a JSON object"));
      for (auto it = sets->begin(); it != sets->end(); ++it)
        if (!it->is_object()) return Fail(Unreadable(Sprintf("rule set %q: not a record", it.key())));
      out.sets = *sets;
    }
  }
  out.files = std::move(b->ProviderFiles);
  out.setFiles = std::move(b->RuleSetFiles);

  std::set<std::string> ids;
  for (auto& p : out.providers) {
    if (p.Kind == "file") p.Source.clear();  // a local path means nothing on another machine
    // Both id rules: the bundle's, and the store's own (which names the provider's file).
    if (!backup::ValidID(p.ID) || !provider::ValidID(p.ID) || !ids.insert(p.ID).second)
      return Fail(Unreadable(Sprintf("provider id %q", p.ID)));
    if (!out.files.contains(p.ID))
      return Fail(Unreadable(Sprintf(T("Provider %s 的内容不完整", "Provider %s is incomplete"), p.Name)));
  }
  for (auto it = out.sets.begin(); it != out.sets.end(); ++it)
    if (!backup::ValidID(it.key())) return Fail(Unreadable(Sprintf("rule set id %q", it.key())));
  for (const auto& [id, _] : out.setFiles)
    if (!backup::ValidID(id)) return Fail(Unreadable(Sprintf("rule set id %q", id)));

  if (!imported.ImportedRouting.empty() && !ids.contains(imported.ImportedRouting)) imported.ImportedRouting.clear();
  out.settings = settings::KeepMachine(current, imported);
  if (auto st = out.settings.Validate(); !st) return Fail(st.error());
  return out;
}

Status importConfigMode(App& a, const std::string& path, const std::string& password, const std::string& mode) {
  std::lock_guard serial(importMu);
  auto in = readImport(path, password, a.settings().Get());
  if (!in) return Fail(in.error());
  auto done = a.begin("import");
  struct End {
    std::function<void()>& f;
    ~End() { f(); }
  } end{done};

  // The undo point of this import, moved into place only when it succeeds.
  std::string undoPath = JoinPath(a.dataDir(), kBeforeImport);
  std::string next = undoPath + ".new";
  auto before = configBundle(a);
  if (!before) return Fail(before.error());
  if (auto st = backup::WriteFile(next, "", *before); !st) return st;
  struct Drop {
    std::string p;
    ~Drop() { ::unlink(p.c_str()); }
  } drop{next};

  // What the stores hold now, to put back on failure.
  settings::Settings now = a.settings().Get();
  auto keptProviders = a.providers().Snapshot();
  auto [keptMetas, keptFiles] = a.services().rulesets->snapshot(usedRuleSets(now));
  auto restore = [&] {
    (void)a.providers().Replace(keptProviders.records, keptProviders.contents);
    (void)a.services().rulesets->replace(keptMetas, keptFiles);
  };

  bool compatible = mode == configmerge::kCompatible;
  auto merged = configmerge::Providers(keptProviders.records, keptProviders.contents, in->providers, in->files,
                                       compatible ? configmerge::kCompatible : configmerge::kOverwrite);
  if (auto st = a.providers().Replace(merged.records, merged.files); !st) {
    restore();
    return st;
  }
  Status st = compatible ? a.services().rulesets->replace(keptMetas, keptFiles)
                         : a.services().rulesets->replace(in->sets, in->setFiles);
  if (!st) {
    restore();
    return st;
  }
  if (compatible) {
    st = a.applyConfig();
  } else {
    const settings::Settings& incoming = in->settings;
    st = a.updateSettingsWith(
        [&](settings::Settings& s) -> Status {
          s = settings::KeepMachine(s, incoming);
          return Ok();
        },
        true);
    if (st) a.services().rulesets->keep(a.settings().Get());
  }
  if (!st) {
    restore();
    if (auto again = a.applyConfig(); !again) Logf("import: %s", again.error().message());
    return st;
  }
  if (::rename(next.c_str(), undoPath.c_str()) != 0) Logf("import: keep the undo point: %s", Error::FromErrno("rename").message());
  a.refresh();
  return Ok();
}

Status undoImport(App& a) {
  std::string undoPath = JoinPath(a.dataDir(), kBeforeImport);
  if (!PathExists(undoPath)) return Fail(T("没有可以撤销的导入", "There is no import to undo"));
  return importConfigMode(a, undoPath, "", std::string(configmerge::kOverwrite));
}

bool canUndoImport(const std::string& dataDir) { return PathExists(JoinPath(dataDir, kBeforeImport)); }

namespace {

class StoreRuleSets : public RuleSets {
 public:
  explicit StoreRuleSets(std::shared_ptr<ruleset::Store> s) : s_(std::move(s)) {}
  std::pair<Json, std::map<std::string, std::string>> snapshot(const std::vector<std::string>& ids) override {
    auto [metas, files] = s_->Snapshot(std::set<std::string, std::less<>>(ids.begin(), ids.end()));
    Json j = Json::object();
    for (const auto& [id, m] : metas) j[id] = ruleset::EncodeMeta(m);
    return {j, std::move(files)};
  }
  Status replace(const Json& metas, const std::map<std::string, std::string>& files) override {
    std::map<std::string, ruleset::Meta> m;
    if (metas.is_object())
      for (auto it = metas.begin(); it != metas.end(); ++it) m[it.key()] = ruleset::DecodeMeta(*it);
    return s_->Replace(m, files);
  }
  void keep(const settings::Settings& s) override {
    auto ids = usedRuleSets(s);
    s_->Keep(std::set<std::string, std::less<>>(ids.begin(), ids.end()));
  }

 private:
  std::shared_ptr<ruleset::Store> s_;
};

}  // namespace

std::shared_ptr<RuleSets> ruleSetsOf(std::shared_ptr<ruleset::Store> store) {
  return std::make_shared<StoreRuleSets>(std::move(store));
}

}  // namespace zorel::app
