// An import cut short by a crash at any point. The data directory is copied at every step of
// an import and after every file it puts in place, which is exactly what a kill -9 at that
// moment leaves on disk; a fresh start on each copy must find settings, provider index and
// files, rule sets and undo point in agreement (all from before the import, or all from after
// it), and say what it did with the unfinished import.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "app/app.h"
#include "app/backup.h"
#include "backup/bundle.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "settings/settings.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// The names in a folder, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// What a kill leaves of the configuration: the top files of the data directory and the two
// store folders (the core's own folder is not the import's business).
void CopyState(const std::string& from, const std::string& to) {
  ASSERT_TRUE(MakeDirs(to));
  for (const auto& n : Names(from)) {
    std::string src = JoinPath(from, n);
    struct stat st{};
    if (::lstat(src.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) {
      auto data = ReadFile(src);
      if (data) {
        ASSERT_TRUE(WriteFileAtomic(JoinPath(to, n), *data));
      }
    } else if (S_ISDIR(st.st_mode) && (n == "providers" || n == "rulesets")) {
      CopyState(src, JoinPath(to, n));
    }
  }
}

// The configuration in a data directory, as the invariant sees it.
struct Seen {
  std::string logLevel;
  std::vector<std::string> providers;  // ids in index.json
  std::vector<std::string> undo;       // provider ids in the undo point; {"-"} when none
  std::string problem;                 // why the directory does not agree with itself
};

Seen Look(const std::string& dir) {
  Seen s;
  auto settings = settings::Decode(ReadFile(dir + "/settings.json").value_or(""));
  s.logLevel = settings.settings.LogLevel;
  auto index = ParseJson(ReadFile(dir + "/providers/index.json").value_or("[]"));
  std::set<std::string> want;
  if (index && index->is_array())
    for (const auto& p : *index) {
      std::string id = GetString(p, "id");
      s.providers.push_back(id);
      want.insert(id + ".txt");
      if (!PathExists(dir + "/providers/" + id + ".txt")) s.problem += "provider " + id + " has no file; ";
    }
  for (const auto& n : Names(dir + "/providers"))
    if (n.ends_with(".txt") && !want.contains(n)) s.problem += "a provider file without a record: " + n + "; ";
  auto sets = ParseJson(ReadFile(dir + "/rulesets/index.json").value_or("{}"));
  std::set<std::string> setFiles;
  if (sets && sets->is_object())
    for (auto it = sets->begin(); it != sets->end(); ++it) {
      setFiles.insert(it.key() + ".yaml");
      if (!PathExists(dir + "/rulesets/" + it.key() + ".yaml")) s.problem += "rule set " + it.key() + " has no file; ";
    }
  for (const auto& n : Names(dir + "/rulesets"))
    if (n.ends_with(".yaml") && !setFiles.contains(n)) s.problem += "a rule-set file without a record: " + n + "; ";
  auto undo = backup::ReadFile(dir + "/before-import.zorel", "");
  if (!undo) {
    s.undo = {"-"};
  } else {
    auto list = ParseJson(undo->Providers);
    if (list && list->is_array())
      for (const auto& p : *list) s.undo.push_back(GetString(p, "id"));
  }
  for (const auto& n : Names(dir))
    if (n.starts_with("import-") || n.starts_with("before-import.zorel.")) s.problem += "left behind: " + n + "; ";
  return s;
}

class ImportCrash : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"logLevel":"info"})", *port));
    auto a = App::newApp({.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    testing::WriteFile(tmp_ / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
    auto p = app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml");
    ASSERT_TRUE(p) << p.error().message();
    own_ = p->ID;
    ASSERT_TRUE(app_->applyConfig());
  }
  void TearDown() override {
    SetWriteHook(nullptr);
    setImportStepHook(nullptr);
    if (app_) app_->shutdown();
  }

  // A bundle with one provider (id) and the given log level, and a rule set.
  std::string Bundle(const std::string& id, const std::string& logLevel) {
    backup::Bundle b;
    b.Settings = R"({"language":"en","logLevel":")" + logLevel + R"(","mixedPort":1})";
    b.Providers = DumpJson(Json::array({Json{{"id", id}, {"name", id + " nodes"}, {"kind", "file"}, {"enabled", true}}}), 2);
    b.ProviderFiles[id] = "proxies:\n  - {name: " + id + "-node, type: socks5, server: 127.0.0.1, port: 3}\n";
    b.RuleSets = R"({"ads": {"behavior": "domain", "count": 1}})";
    b.RuleSetFiles["ads"] = "payload:\n  - example.com\n";
    std::string path = tmp_ / (id + ".zorel");
    EXPECT_TRUE(backup::WriteFile(path, "", b));
    return path;
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::unique_ptr<App> app_;
  std::string own_;
};

TEST_F(ImportCrash, EveryStopLeavesAnAgreeingConfigurationAndTheNextStartSaysSo) {
  // A first import, so that there is an undo point to keep or replace.
  ASSERT_TRUE(importConfigMode(*app_, Bundle("c", "debug"), "", "overwrite"));

  struct Case {
    const char* name;
    bool failSwitch;  // the provider index cannot be written during the switch: the import fails
  };
  for (const Case& c : {Case{"an import that succeeds", false}, Case{"an import that fails and is taken back", true}}) {
    SCOPED_TRACE(c.name);
    std::string data = app_->dataDir();
    // The configuration before this import.
    const Seen prev = Look(data);
    ASSERT_EQ(prev.problem, "");
    std::mutex mu;
    std::vector<std::pair<std::string, std::string>> stops;  // (what, copy)
    bool committed = false;
    std::vector<bool> afterCommit;
    bool failed = false;
    auto stop = [&](const std::string& what) {
      std::lock_guard lock(mu);
      std::string copy = tmp_ / Sprintf("%s-%d", c.failSwitch ? "fail" : "ok", static_cast<int>(stops.size()));
      CopyState(data, copy);
      stops.emplace_back(what, copy);
      afterCommit.push_back(committed);
    };
    SetWriteHook([&](std::string_view stage, const std::string& path) -> Status {
      if (!path.starts_with(data + "/") || path.starts_with(data + "/core/")) return Ok();
      if (stage == "before" && c.failSwitch && !failed && path == data + "/providers/index.json") {
        failed = true;
        return Fail("no space left on device");
      }
      // The rename of import-commit.zorel into place is the commit.
      if (stage == "after" && path == data + "/import-commit.zorel") committed = true;
      if (stage == "after") stop("after writing " + path.substr(data.size() + 1));
      return Ok();
    });
    setImportStepHook([&](std::string_view step) { stop(std::string(step)); });
    auto st = importConfigMode(*app_, Bundle(c.failSwitch ? "e" : "d", c.failSwitch ? "error" : "warning"), "", "overwrite");
    SetWriteHook(nullptr);
    setImportStepHook(nullptr);
    EXPECT_EQ(static_cast<bool>(st), !c.failSwitch);
    ASSERT_GE(stops.size(), 8u);

    const std::string newID = c.failSwitch ? "e" : "d", newLevel = c.failSwitch ? "error" : "warning";
    std::set<std::string> notesSeen;
    for (size_t i = 0; i < stops.size(); i++) {
      const auto& [what, copy] = stops[i];
      SCOPED_TRACE("stopped " + what);
      bool journal = false;
      for (const auto& n : Names(copy))
        journal = journal || n == "before-import.zorel.new" || n.starts_with("import-");
      // The next start.
      auto again = App::newApp({.dataDir = copy, .resourcesDir = tmp_ / "res"});
      ASSERT_TRUE(again) << again.error().message();
      Seen s = Look(copy);
      EXPECT_EQ(s.problem, "");
      bool isNew = s.providers == std::vector<std::string>{newID};
      if (isNew) {
        // All of the import: its settings, and the undo point holding the configuration of before.
        EXPECT_EQ(s.logLevel, newLevel);
        EXPECT_EQ(s.undo, prev.providers);
      } else {
        // None of it: the configuration and the undo point of before the import.
        EXPECT_EQ(s.providers, prev.providers);
        EXPECT_EQ(s.logLevel, prev.logLevel);
        EXPECT_EQ(s.undo, prev.undo);
      }
      // Nothing committed: nothing may have changed. Once committed, a start completes the import
      // unless it was already being taken back.
      if (!afterCommit[i]) {
        EXPECT_FALSE(isNew);
      }
      if (!c.failSwitch && afterCommit[i]) {
        EXPECT_TRUE(isNew);
      }
      // The start says what it did whenever it found an unfinished import.
      std::string note = importNote(copy);
      EXPECT_EQ(!note.empty(), journal) << note;
      if (journal) {
        notesSeen.insert(note);
        bool shown = false;
        Snapshot told = (*again)->snapshot();
        if (told.FirstIssue) told.More.push_back(*told.FirstIssue);
        for (const auto& issue : told.More) shown = shown || issue.Text == note;
        EXPECT_TRUE(shown);
      }
      (*again)->shutdown();
    }
    EXPECT_TRUE(notesSeen.contains("The last import was interrupted and rolled back: the configuration is as it was before it"));
    EXPECT_TRUE(notesSeen.contains("The last import was interrupted; it was completed at this start"));
  }
}

// Undo after a start that completed an interrupted import puts back the configuration from
// before that import, not the one before the import ahead of it.
TEST_F(ImportCrash, UndoAfterACompletedImportRestoresWhatItReplaced) {
  ASSERT_TRUE(importConfigMode(*app_, Bundle("c", "debug"), "", "overwrite"));
  std::string data = app_->dataDir(), copy = tmp_ / "killed";
  // Stopped while the core applies the new configuration.
  setImportStepHook([&](std::string_view step) {
    if (step == "rule sets switched") CopyState(data, copy);
  });
  ASSERT_TRUE(importConfigMode(*app_, Bundle("d", "warning"), "", "overwrite"));
  setImportStepHook(nullptr);
  app_->shutdown();
  app_.reset();

  auto again = App::newApp({.dataDir = copy, .resourcesDir = tmp_ / "res"});
  ASSERT_TRUE(again) << again.error().message();
  app_ = std::move(*again);
  EXPECT_EQ(importNote(copy), "The last import was interrupted; it was completed at this start");
  EXPECT_EQ(Look(copy).providers, std::vector<std::string>{"d"});
  ASSERT_TRUE(app_->applyConfig());
  ASSERT_TRUE(undoImport(*app_));
  Seen s = Look(copy);
  EXPECT_EQ(s.problem, "");
  EXPECT_EQ(s.providers, std::vector<std::string>{"c"});
  EXPECT_EQ(s.logLevel, "debug");
  EXPECT_EQ(app_->settings().Get().LogLevel, "debug");
  // The next import is told nothing of the old interruption.
  EXPECT_EQ(importNote(copy), "");
}

// Temporary files that writes cut short left in the stores' folders go at the next start once
// they are old; a fresh one may belong to a write still in progress and stays.
TEST_F(ImportCrash, AStartClearsOldLeftTemporaryFiles) {
  std::string data = app_->dataDir();
  app_->shutdown();
  app_.reset();
  std::string old1 = data + "/providers/index.json.0123456789ab.tmp", old2 = data + "/settings.json.aaaaaaaaaaaa.tmp",
              oldUndo = data + "/before-import.zorel.new.bbbbbbbbbbbb.tmp", fresh = data + "/rulesets/index.json.cccccccccccc.tmp";
  for (const auto& p : {old1, old2, fresh}) testing::WriteFile(p, "half");
  testing::WriteFile(oldUndo, "half");
  struct timespec times[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
  for (const auto& p : {old1, old2}) ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  auto again = App::newApp({.dataDir = data, .resourcesDir = tmp_ / "res"});
  ASSERT_TRUE(again) << again.error().message();
  app_ = std::move(*again);
  EXPECT_FALSE(PathExists(old1));
  EXPECT_FALSE(PathExists(old2));
  EXPECT_FALSE(PathExists(oldUndo));  // the import's own, whatever its age
  EXPECT_TRUE(PathExists(fresh));
  EXPECT_EQ(importNote(data), "");
}

}  // namespace
}  // namespace zorel::app
