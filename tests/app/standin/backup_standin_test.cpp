// Importing a configuration bundle into a controller that drives the stand-in core: the
// merge of providers, rule sets through the store's slot, the undo point, and a failure that
// puts everything back.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/backup.h"
#include "backup/bundle.h"
#include "base/files.h"
#include "base/format.h"
#include "base/strings.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

// Rule sets kept in memory; replace can be made to fail.
class FakeRuleSets : public RuleSets {
 public:
  // Two maps with the same ids as keys: the metadata by id, and the file text by id. Tests read
  // them directly through sets_.
  Json metas = Json::object();
  std::map<std::string, std::string> files;
  bool refuse = false;
  // An id comes back only when both its metadata and its file are held, so the two returned maps
  // have the same keys. An unknown id is left out without an error.
  std::pair<Json, std::map<std::string, std::string>> snapshot(const std::vector<std::string>& ids) override {
    Json m = Json::object();
    std::map<std::string, std::string> f;
    for (const auto& id : ids)
      if (metas.contains(id) && files.contains(id)) {
        m[id] = metas[id];
        f[id] = files[id];
      }
    return {m, f};
  }
  Status replace(const Json& m, const std::map<std::string, std::string>& f) override {
    // Refusing before either assignment leaves the store exactly as it was, like a write that
    // failed as a whole.
    if (refuse) return Fail("rule sets: disk full");
    // The given maps take the place of the old ones with no merging, so an id missing from them is
    // gone. Replacing with two empty maps empties the store.
    metas = m;
    files = f;
    return Ok();
  }
};

// Starts a whole App in a temporary directory with one provider of its own, already applied, and
// an empty rule set store. Tests compare against that state: the id in own_, log level info and no
// rule sets.
class Import : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    // The file has to exist before newApp so that the app starts with these values. The log level
    // and port differ from those in the default bundle, which shows whose settings won.
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"logLevel":"info"})", *port));
    sets_ = std::make_shared<FakeRuleSets>();
    AppDeps deps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"};
    // The app and the test share this one object, so a test can set refuse or look into files
    // while the app is using it.
    deps.services.rulesets = sets_;
    auto a = App::newApp(std::move(deps));
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    testing::WriteFile(tmp_ / "nodes.yaml", "proxies:\n  - {name: n1, type: socks5, server: 127.0.0.1, port: 1}\n");
    auto p = app_->providers().AddFile(Context::Background(), tmp_ / "nodes.yaml");
    ASSERT_TRUE(p) << p.error().message();
    own_ = p->ID;
    // The configuration is applied once before any import, so an import always meets a controller
    // that has already been set going.
    ASSERT_TRUE(app_->applyConfig());
  }
  void TearDown() override {
    // TearDown also runs when an ASSERT stopped SetUp early, and app_ is still null then.
    if (app_) app_->shutdown();
  }

  // A bundle with the given providers (id, name) whose files hold one node each.
  std::string Bundle(const std::vector<std::pair<std::string, std::string>>& provs, std::string settings = "") {
    backup::Bundle b;
    b.Settings = settings.empty() ? R"({"language":"en","logLevel":"debug","mixedPort":1})" : settings;
    Json list = Json::array();
    for (const auto& [id, name] : provs) {
      list.push_back(Json{{"id", id}, {"name", name}, {"kind", "file"}, {"source", "/home/else/" + id}, {"enabled", true}});
      // The file is keyed by the same id as the list entry. For id c it holds a single node named
      // c-node, so content from a bundle can't be mistaken for the fixture's n1.
      b.ProviderFiles[id] = "proxies:\n  - {name: " + id + "-node, type: socks5, server: 127.0.0.1, port: 3}\n";
    }
    b.Providers = DumpJson(list, 2);
    // The metadata and the file below share the key ads; with one of them missing, the fake's
    // snapshot would skip the rule set.
    b.RuleSets = R"({"ads": {"behavior": "domain", "count": 1}})";
    b.RuleSetFiles["ads"] = "payload:\n  - example.com\n";
    // The counter gives b1.zorel, b2.zorel and so on, so a second bundle in the same test doesn't
    // overwrite the first.
    std::string path = tmp_ / ("b" + std::to_string(++n_) + ".zorel");
    // EXPECT, because ASSERT returns without a value and can't be used in a function that returns
    // a string. The empty password leaves the bundle readable without one.
    EXPECT_TRUE(backup::WriteFile(path, "", b));
    return path;
  }
  // The reloads the core was asked for.
  int Reloads() {
    int n = 0;
    // A trace that doesn't exist yet counts as zero reloads. The count runs from the start of the
    // test, so callers compare two readings instead of expecting a fixed number.
    std::string text = ReadFile(tmp_ / "trace.txt").value_or("");
    for (std::string_view line : Lines(text))
      if (line.find(" PUT /configs") != std::string::npos) n++;
    return n;
  }
  std::vector<std::string> Ids() {
    std::vector<std::string> out;
    for (const auto& p : app_->providers().List()) out.push_back(p.ID);
    return out;
  }

  // The order of the members matters: trace_ builds its path from tmp_, and the environment is set
  // before SetUp starts the app. Destruction runs backwards, so the app goes before the variables
  // are restored and the directory is removed.
  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  // The core notes every request, and refuses a configuration with the provider "refusedprov".
  testing::ScopedEnv trace_{"STANDIN_TRACE", tmp_ / "trace.txt"};
  testing::ScopedEnv refuse_{"STANDIN_REFUSE_TEXT", "refusedprov"};
  std::shared_ptr<FakeRuleSets> sets_;
  std::unique_ptr<App> app_;
  std::string own_;
  int n_ = 0;
};

TEST_F(Import, OverwriteKeepsThisMachineAndUndoPutsItBack) {
  // Taken before the import, since overwriting removes this provider and the undo must bring back
  // the same text.
  auto ownFile = app_->providers().Content(own_).value_or("");
  int port = app_->settings().Get().MixedPort;
  ASSERT_TRUE(importConfigMode(*app_, Bundle({{"c", "Cee"}}), "", "overwrite"));
  EXPECT_EQ(Ids(), std::vector<std::string>{"c"});
  EXPECT_EQ(app_->providers().Get("c")->Source, "");  // a file path of another machine is dropped
  EXPECT_EQ(app_->settings().Get().LogLevel, "debug");
  // The bundle says port 1, yet the port of this machine stays while the log level next to it is
  // taken over.
  EXPECT_EQ(app_->settings().Get().MixedPort, port);
  EXPECT_TRUE(sets_->files.contains("ads"));
  EXPECT_TRUE(canUndoImport(app_->dataDir()));
  EXPECT_FALSE(PathExists(app_->dataDir() + "/before-import.zorel.new"));

  ASSERT_TRUE(undoImport(*app_));
  EXPECT_EQ(Ids(), std::vector<std::string>{own_});
  EXPECT_EQ(app_->providers().Content(own_).value_or(""), ownFile);
  EXPECT_EQ(app_->settings().Get().LogLevel, "info");
  // The store was empty before the import, so undoing must remove ads again, not just leave it
  // unused.
  EXPECT_TRUE(sets_->files.empty());
}

TEST_F(Import, CompatibleAddsOnlyWhatIsMissing) {
  auto ownFile = app_->providers().Content(own_).value_or("");
  // One provider clashes with the fixture's id and one is new. The clash keeps the local name and
  // file; c is added after it.
  ASSERT_TRUE(importConfigMode(*app_, Bundle({{own_, "Theirs"}, {"c", "Cee"}}), "", "compatible"));
  EXPECT_EQ(Ids(), (std::vector<std::string>{own_, "c"}));
  EXPECT_EQ(app_->providers().Content(own_).value_or(""), ownFile);
  EXPECT_NE(app_->providers().Get(own_)->Name, "Theirs");
  EXPECT_EQ(app_->settings().Get().LogLevel, "info");  // settings untouched
  // Rule sets stay out in this mode, even though the store had no ads.
  EXPECT_FALSE(sets_->files.contains("ads"));
}

TEST_F(Import, AFailureHalfwayPutsEverythingBack) {
  // A successful import comes first, so there is an undo point and a state, provider c, that the
  // failing imports below must return to.
  ASSERT_TRUE(importConfigMode(*app_, Bundle({{"c", "Cee"}}), "", "overwrite"));
  auto undo = ReadFile(app_->dataDir() + "/before-import.zorel").value_or("");
  auto settings = ReadFile(app_->dataDir() + "/settings.json").value_or("");
  sets_->refuse = true;
  int reloads = Reloads();
  auto st = importConfigMode(*app_, Bundle({{"d", "Dee"}}), "", "overwrite");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "rule sets: disk full");
  // The way back leads to the state just before the failed import, so c is expected and not own_,
  // which the first import replaced.
  EXPECT_EQ(Ids(), std::vector<std::string>{"c"});
  EXPECT_EQ(ReadFile(app_->dataDir() + "/before-import.zorel").value_or(""), undo);
  EXPECT_EQ(ReadFile(app_->dataDir() + "/settings.json").value_or(""), settings);
  EXPECT_FALSE(PathExists(app_->dataDir() + "/before-import.zorel.new"));
  // A store that could not be switched never reached the core: nothing is applied again.
  EXPECT_EQ(Reloads(), reloads);

  // An apply the core refuses puts the stores back and applies once more, so that the core
  // runs what they hold again.
  sets_->refuse = false;
  // The store lacks refusedprov, so both modes add it and the new configuration contains the text
  // the core refuses. The second round also relies on the first having put everything back.
  for (const char* mode : {"compatible", "overwrite"}) {
    reloads = Reloads();
    st = importConfigMode(*app_, Bundle({{"refusedprov", "Eee"}}), "", mode);
    ASSERT_FALSE(st) << mode;
    EXPECT_EQ(Ids(), std::vector<std::string>{"c"}) << mode;
    EXPECT_EQ(ReadFile(app_->dataDir() + "/before-import.zorel").value_or(""), undo) << mode;
    EXPECT_FALSE(PathExists(app_->dataDir() + "/before-import.zorel.new")) << mode;
    EXPECT_GT(Reloads(), reloads) << mode;
    EXPECT_EQ(app_->core().Status().state, "running") << mode;
  }
}

TEST_F(Import, BundlesRefusedBeforeAnythingChanges) {
  struct Case {
    const char* what;
    std::string path;
    std::string message;
  };
  backup::Bundle missing;
  missing.Settings = "{}";
  missing.Providers = R"([{"id": "x", "name": "Ex", "kind": "file"}])";
  ASSERT_TRUE(backup::WriteFile(tmp_ / "missing.zorel", "", missing));
  // Copied from the incomplete bundle, but given a file for its provider, so the id is what gets
  // refused and not a missing file.
  backup::Bundle badId = missing;
  badId.Providers = R"([{"id": "a.b", "name": "Ab"}])";
  badId.ProviderFiles["a.b"] = "x";
  ASSERT_TRUE(backup::WriteFile(tmp_ / "badid.zorel", "", badId));
  backup::Bundle notJson = missing;
  notJson.Providers = "{";
  ASSERT_TRUE(backup::WriteFile(tmp_ / "notjson.zorel", "", notJson));
  // The content is as incomplete as in the first case. Getting the password message instead shows
  // that the seal is dealt with before the providers are looked at.
  backup::Bundle sealed = missing;
  ASSERT_TRUE(backup::WriteFile(tmp_ / "sealed.zorel", "pw", sealed));
  std::vector<Case> cases = {
      {"provider without its file", tmp_ / "missing.zorel", "The configuration can't be read: Provider Ex is incomplete"},
      {"provider id that names no file", tmp_ / "badid.zorel", "The configuration can't be read: provider id \"a.b\""},
      {"sealed without a password", tmp_ / "sealed.zorel", "This file has a password; enter it"},
  };
  for (const auto& c : cases) {
    auto st = importConfigMode(*app_, c.path, "", "overwrite");
    ASSERT_FALSE(st) << c.what;
    EXPECT_EQ(st.error().message(), c.message) << c.what;
  }
  // Kept out of the table because only the start of the message is fixed; the rest describes the
  // parse error.
  auto nj = importConfigMode(*app_, tmp_ / "notjson.zorel", "", "overwrite");
  ASSERT_FALSE(nj);
  EXPECT_TRUE(nj.error().message().starts_with("The configuration can't be read: ")) << nj.error().message();
  EXPECT_EQ(Ids(), std::vector<std::string>{own_});
  // A refused bundle must not leave an undo point either, as there would be nothing to undo.
  EXPECT_FALSE(canUndoImport(app_->dataDir()));
}

TEST_F(Import, ImportedRoutingWithoutItsProviderIsCleared) {
  // readImport returns the merged settings without applying them, so the result can be checked
  // directly. No provider in the bundle has the id gone, so the reference is emptied; c in the
  // second bundle does exist and is kept.
  auto in = readImport(Bundle({{"c", "Cee"}}, R"({"importedRouting": "gone"})"), "", app_->settings().Get());
  ASSERT_TRUE(in) << in.error().message();
  EXPECT_EQ(in->settings.ImportedRouting, "");
  auto kept = readImport(Bundle({{"c", "Cee"}}, R"({"importedRouting": "c"})"), "", app_->settings().Get());
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->settings.ImportedRouting, "c");
}

}  // namespace
}  // namespace zorel::app
