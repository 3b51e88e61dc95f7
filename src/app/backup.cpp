#include "app/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <set>
#include <tuple>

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

// An import is one transaction over settings.json, the provider store, the rule-set store and
// the undo point, kept in three files of the data directory besides the undo point itself:
//
//   before-import.zorel.new  the next undo point (what the configuration was), written first;
//   import-commit.zorel      what the configuration becomes, settings in full: its rename into
//                            place is the commit;
//   import-rollback.zorel    what the configuration was, settings in full: written when a
//                            committed import fails and is taken back.
//
// After the commit the stores are switched (new files first, then the indexes, then the old
// files go), the core applies, the undo point is renamed into place and import-commit.zorel
// removed last. A start that finds these files finishes the transaction (recoverImport).
constexpr std::string_view kNextUndo = "before-import.zorel.new";
constexpr std::string_view kCommit = "import-commit.zorel";
constexpr std::string_view kRollback = "import-rollback.zorel";

std::mutex hookMu;
std::function<void(std::string_view)> stepHook;

void Step(std::string_view name) {
  std::function<void(std::string_view)> h;
  {
    std::lock_guard lock(hookMu);
    h = stepHook;
  }
  if (h) h(name);
}

// What the data directory holds of the configuration, as one bundle (settings in full).
struct State {
  settings::Settings settings;
  std::vector<provider::Provider> records;
  provider::ContentTable contents;
  Json sets = Json::object();
  std::map<std::string, std::string> setFiles;
};

backup::Bundle StateBundle(const State& st) {
  backup::Bundle b;
  b.manifest.Version = Version();
  b.manifest.OS = "linux";
  b.manifest.CreatedAt = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  b.Settings = settings::Encode(st.settings);
  b.Providers = provider::EncodeIndex(st.records);
  b.ProviderFiles = st.contents;
  b.RuleSets = DumpJson(st.sets.is_object() ? Sorted(st.sets) : Json::object(), 2);
  b.RuleSetFiles = st.setFiles;
  return b;
}

Result<State> ReadState(const std::string& path) {
  auto b = backup::ReadFile(path, "");
  if (!b) return Fail(b.error());
  State st;
  auto decoded = settings::Decode(b->Settings);
  if (!decoded.err) return Fail(decoded.err.error().Wrap("settings"));
  st.settings = std::move(decoded.settings);
  auto list = ParseJson(b->Providers);
  if (!list || !list->is_array()) return Fail("the provider list is not a JSON array");
  for (const auto& item : *list)
    if (item.is_object()) st.records.push_back(provider::ProviderFromJson(item));
  st.contents = std::move(b->ProviderFiles);
  auto sets = ParseJson(b->RuleSets);
  if (sets && sets->is_object()) st.sets = *sets;
  st.setFiles = std::move(b->RuleSetFiles);
  return st;
}

// Puts the stores in the state: provider and rule-set files first, then settings.json.
Status Install(App& a, const State& st) {
  if (auto r = a.providers().Replace(st.records, st.contents); !r) return r;
  if (auto r = a.services().rulesets->replace(st.sets, st.setFiles); !r) return r;
  const settings::Settings& want = st.settings;
  if (auto r = a.settings().Update([&](settings::Settings& s) { s = want.Clone(); }); !r) return Fail(r.error());
  return Ok();
}

void Remove(const std::string& path, std::string_view step) {
  if (::unlink(path.c_str()) == 0) {
    int dfd = ::open(DirName(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  Step(step);
}

// What the last start found of an unfinished import, by data directory: told to the user as
// an issue until the next import.
std::mutex noteMu;
std::map<std::string, std::string> notes;

void SetNote(const std::string& dataDir, std::string note) {
  std::lock_guard lock(noteMu);
  if (note.empty()) notes.erase(dataDir);
  else notes[dataDir] = std::move(note);
}

// Temporary files a write that was cut short left behind (those whose name starts with
// `prefix`, and, with a non-zero age, last changed longer ago than that: a write in progress
// in another process takes far less).
void DropLeftTemps(const std::string& dir, std::string_view prefix = {}, Duration age = Duration(0)) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> left;
  auto now = std::chrono::system_clock::now();
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (!IsLeftTemp(name) || !name.starts_with(prefix)) continue;
    if (age > Duration(0)) {
      struct stat st{};
      if (::lstat(JoinPath(dir, name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      auto changed = std::chrono::system_clock::time_point(std::chrono::seconds(st.st_mtim.tv_sec));
      if (now - changed < age) continue;
    }
    left.emplace_back(name);
  }
  ::closedir(d);
  for (const auto& name : left) ::unlink(JoinPath(dir, name).c_str());
}

}  // namespace

void setImportStepHook(std::function<void(std::string_view step)> hook) {
  std::lock_guard lock(hookMu);
  stepHook = std::move(hook);
}

std::string importNote(const std::string& dataDir) {
  std::lock_guard lock(noteMu);
  auto it = notes.find(dataDir);
  return it == notes.end() ? std::string() : it->second;
}

std::string recoverImport(App& a) {
  const std::string& dir = a.dataDir();
  std::string next = JoinPath(dir, kNextUndo), commit = JoinPath(dir, kCommit), rollback = JoinPath(dir, kRollback);
  // The import's own files cut short while being written (no import runs yet), and what
  // other writes cut short long ago left in the stores' folders.
  DropLeftTemps(dir, kBeforeImport);
  DropLeftTemps(dir, "import-");
  for (const std::string& d : {dir, a.providers().Dir(), a.ruleSets().Dir()}) DropLeftTemps(d, {}, std::chrono::hours(1));
  bool hasNext = PathExists(next), hasCommit = PathExists(commit), hasRollback = PathExists(rollback);
  if (!hasNext && !hasCommit && !hasRollback) return {};
  for (const std::string& d : {dir, a.providers().Dir(), a.ruleSets().Dir()}) DropLeftTemps(d);

  std::string note;
  auto failed = [&](const Error& e) {
    Logf("import: the interrupted import could not be finished: %s", e.message());
    note = Sprintf(T("上次导入在中途被打断，而且没能收尾：%s", "The last import was interrupted and could not be finished: %s"),
                   e.message());
    SetNote(dir, note);
    return note;
  };
  if (hasRollback) {
    // A committed import failed and was being taken back: finish taking it back.
    auto st = ReadState(rollback);
    if (!st) return failed(st.error());
    if (auto r = Install(a, *st); !r) return failed(r.error());
    Remove(commit, "recover: commit removed");
    Remove(next, "recover: next undo removed");
    Remove(rollback, "recover: rollback removed");
    Logf("import: the last import was interrupted while it was being taken back; the configuration from before it is back");
    note = T("上次导入在中途被打断，已撤回：配置还是导入之前的样子", "The last import was interrupted and rolled back: the configuration is as it was before it");
  } else if (hasCommit) {
    // Committed: the new configuration is complete in import-commit.zorel; finish switching.
    auto st = ReadState(commit);
    if (!st) return failed(st.error());
    if (auto r = Install(a, *st); !r) return failed(r.error());
    if (hasNext) {
      if (auto r = RenameIntoPlace(next, JoinPath(dir, kBeforeImport)); !r) return failed(r.error());
      Step("recover: undo point in place");
    }
    Remove(commit, "recover: commit removed");
    Logf("import: the last import was interrupted after it was committed; it was completed at this start");
    note = T("上次导入在中途被打断，已在这次启动时完成", "The last import was interrupted; it was completed at this start");
  } else {
    // Not committed: nothing of the configuration changed.
    Remove(next, "recover: next undo removed");
    Logf("import: the last import was interrupted before it changed anything; it was rolled back");
    note = T("上次导入在中途被打断，已撤回：配置还是导入之前的样子", "The last import was interrupted and rolled back: the configuration is as it was before it");
  }
  SetNote(dir, note);
  return note;
}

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
  const std::string& dir = a.dataDir();
  std::string undoPath = JoinPath(dir, kBeforeImport), next = JoinPath(dir, kNextUndo),
              commitPath = JoinPath(dir, kCommit), rollbackPath = JoinPath(dir, kRollback);
  SetNote(dir, "");

  // What the stores hold now: the undo point, and what a failure puts back.
  State before;
  before.settings = a.settings().Get();
  auto keptProviders = a.providers().Snapshot();
  before.records = keptProviders.records;
  before.contents = keptProviders.contents;
  std::tie(before.sets, before.setFiles) = a.services().rulesets->snapshot(usedRuleSets(before.settings));

  bool compatible = mode == configmerge::kCompatible;
  auto merged = configmerge::Providers(before.records, before.contents, in->providers, in->files,
                                       compatible ? configmerge::kCompatible : configmerge::kOverwrite);
  State after;
  after.settings = compatible ? before.settings.Clone() : settings::KeepMachine(before.settings, in->settings);
  after.records = merged.records;
  after.contents = merged.files;
  // In compatible mode the rule sets stay exactly as they are: the settings, whose routing
  // names them, stay too. Overwrite takes the bundle's through the merge.
  if (compatible) {
    after.sets = before.sets;
    after.setFiles = before.setFiles;
  } else {
    auto sets = configmerge::RuleSets(before.sets, before.setFiles, in->sets, in->setFiles, configmerge::kOverwrite);
    after.sets = std::move(sets.records);
    after.setFiles = std::move(sets.files);
  }
  for (const auto& p : after.records)
    if (!provider::ValidID(p.ID) || !after.contents.contains(p.ID))
      return Fail(Sprintf(T("Provider %s 的内容不完整", "Provider %s is incomplete"), p.Name.empty() ? p.ID : p.Name));
  if (auto st = provider::VetSizes(after.records, after.contents); !st) return st;

  // 1. The next undo point, beside the one there now.
  {
    backup::Bundle undo = StateBundle(before);
    undo.Settings = settings::Encode(settings::Portable(before.settings));
    if (auto st = backup::WriteFile(next, "", undo); !st) return st;
  }
  Step("undo point written");
  // 2. The commit: the whole new configuration in one file renamed into place.
  if (auto st = backup::WriteFile(commitPath, "", StateBundle(after)); !st) {
    Remove(next, "next undo removed");
    return st;
  }
  Step("committed");

  // 3. The switch.
  Status st = a.providers().Replace(after.records, after.contents);
  Step("providers switched");
  if (st) {
    st = a.services().rulesets->replace(after.sets, after.setFiles);
    Step("rule sets switched");
  }
  bool applying = bool(st);
  if (applying) {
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
    Step("applied");
  }
  if (!st) {
    // Taken back: first the record of what to put back, so that a start after a kill from
    // here on finishes taking it back rather than finishing the import.
    // Without that record the commit stays until the stores are back (a kill in between then
    // completes the import, with the undo point to match).
    auto recorded = backup::WriteFile(rollbackPath, "", StateBundle(before));
    if (!recorded) Logf("import: %s", recorded.error().message());
    Step("rollback written");
    auto closeCommit = [&] {
      Remove(commitPath, "commit removed");
      Remove(next, "next undo removed");
    };
    if (recorded) closeCommit();
    (void)a.providers().Replace(before.records, before.contents);
    (void)a.services().rulesets->replace(before.sets, before.setFiles);
    Step("stores put back");
    if (!recorded) closeCommit();
    // A store that could not be switched never reached the core: it still runs what the
    // stores hold again. Only a failed apply leaves the core to be set back.
    if (applying)
      if (auto again = a.applyConfig(); !again) Logf("import: %s", again.error().message());
    Remove(rollbackPath, "rollback removed");
    return st;
  }
  // 4. The undo point in place, and the transaction closed.
  if (auto r = RenameIntoPlace(next, undoPath); !r) Logf("import: keep the undo point: %s", r.error().message());
  Step("undo point in place");
  Remove(commitPath, "commit removed");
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
