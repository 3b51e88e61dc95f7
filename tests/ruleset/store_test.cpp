#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "ruleset/store.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::ruleset {
namespace {

using zorel::testing::LocalServer;
using zorel::testing::TempDir;

std::string fixtureInStore(const std::string& name) {
  std::string path = ZOREL_SOURCE_DIR "/tests/ruleset/testdata/";
  path += name;
  return zorel::testing::ReadFileOrDie(path);
}

class RuleSetStore : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto s = Store::Open(dir / "rulesets");
    ASSERT_TRUE(s);
    store = std::move(*s);
  }
  Checked check(const std::string& source) {
    auto c = Fetch(Context::Background(), http, source);
    EXPECT_TRUE(c) << (c ? "" : c.error().message());
    return c ? *c : Checked{};
  }
  TempDir dir;
  provider::CurlClient http;
  std::unique_ptr<Store> store;
};

TEST_F(RuleSetStore, FetchFromLoopbackInEveryFormat) {
  LocalServer srv([](httplib::Server& s) {
    for (std::string f : {"domain.yaml", "ipcidr.yaml", "classical.yaml", "list.txt", "config.yaml"})
      s.Get("/" + f, [f](const httplib::Request&, httplib::Response& r) { r.set_content(fixtureInStore(f), "text/plain"); });
    s.Get("/gone", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
  });
  EXPECT_EQ(check(srv.URL("/domain.yaml")).Set.Behavior, "domain");
  EXPECT_EQ(check(srv.URL("/ipcidr.yaml")).Set.Behavior, "ipcidr");
  EXPECT_EQ(check(srv.URL("/list.txt")).Set.Behavior, "classical");
  Checked one = check(srv.URL("/config.yaml#rules=Media"));
  EXPECT_EQ(one.Source, srv.URL("/config.yaml#rules=Media"));
  EXPECT_EQ(one.Set.Rules.size(), 2u);
  EXPECT_EQ(one.Name(), "Media");
  EXPECT_EQ(check(srv.URL("/classical.yaml?token=s3cret")).Name(), "classical");

  ConfigError cfg;
  auto whole = Fetch(Context::Background(), http, srv.URL("/config.yaml"), &cfg);
  ASSERT_FALSE(whole);
  EXPECT_TRUE(whole.error().Is(kKindConfig));
  EXPECT_EQ(cfg.Targets.size(), 3u);

  EXPECT_EQ(Fetch(Context::Background(), http, srv.URL("/gone")).error().message(), "HTTP 404");
}

// A client that answers like the download client does past the size cap.
struct CapClient : provider::HttpClient {
  Result<provider::HttpResponse> Get(const Context&, const provider::HttpRequest& req) override {
    EXPECT_EQ(req.maxBody, kMaxSource);
    return Fail(Error("body over the limit", 0, "toolarge"));
  }
};

TEST_F(RuleSetStore, FetchLimits) {
  CapClient cap;
  EXPECT_EQ(Fetch(Context::Background(), cap, "https://example.com/big.list").error().message(),
            "That rule set is too big");

  // A local file: exactly 32 MiB is read, one byte more is too big.
  for (size_t extra : {0u, 1u}) {
    SCOPED_TRACE(extra);
    std::string body = "a.com\n";
    body.resize(kMaxSource + extra, '\n');
    zorel::testing::WriteFile(dir / "big.list", body);
    auto c = Fetch(Context::Background(), http, dir / "big.list");
    if (extra == 0) {
      ASSERT_TRUE(c) << c.error().message();
      EXPECT_EQ(c->Set.Rules, std::vector<std::string>{"a.com"});
    } else {
      ASSERT_FALSE(c);
      EXPECT_EQ(c.error().message(), "That rule set is too big");
    }
  }

  // A link that can't be reached: the error never holds the link's path or query.
  int port = zorel::testing::FreePort();
  std::string secret = "http://127.0.0.1:" + std::to_string(port) + "/sub/t0ken.yaml?key=s3cret";
  auto down = Fetch(Context::Background(), http, secret);
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().message().find("t0ken"), std::string::npos) << down.error().message();
  EXPECT_EQ(down.error().message().find("s3cret"), std::string::npos) << down.error().message();
}

TEST_F(RuleSetStore, SourcesAndNames) {
  // A link needs a host name: a port alone (or empty brackets) names no server to ask.
  for (std::string bad : {"", "relative/list.txt", "https://", "list.txt", "https://:8080/set.yaml",
                          "http://:80", "https://:8080/set.yaml#rules=ads", "https://[]:8080/set.yaml"}) {
    auto st = Check(bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_EQ(st.error().message(), "Not a link or a file path") << bad;
  }
  for (std::string good : {"/abs/list.txt", "~/list.txt", "https://lists.example:8080/set.yaml",
                           "http://[::1]:8080/set.yaml", "https://example.com/set.yaml#rules=ads"})
    EXPECT_TRUE(Check(good)) << good;
  EXPECT_TRUE(Local("HTTPS://x/y"));
  EXPECT_FALSE(Local("https://x/y"));

  zorel::testing::ScopedEnv home("HOME", dir.path());
  zorel::testing::WriteFile(dir / "mine.list", fixtureInStore("domains.txt"));
  EXPECT_EQ(check("~/mine.list").Set.Rules.size(), 3u);
  EXPECT_EQ(check("~/mine.list").Name(), "mine");
  EXPECT_EQ((Checked{"https://example.com", {}}.Name()), "Rule set");
  EXPECT_EQ((Checked{"https://example.com/lists/", {}}.Name()), "lists");
}

TEST_F(RuleSetStore, SaveUpdateAndIndex) {
  zorel::testing::WriteFile(dir / "a.txt", "a.com\n+.b.com\nbad\n");
  ASSERT_TRUE(store->Save("s1", check(dir / "a.txt")));
  auto m = store->Get("s1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Behavior, "domain");
  EXPECT_EQ(m->Count, 2);
  EXPECT_EQ(m->Skipped, 1);
  auto index = ParseJson(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ((*index)["s1"]["behavior"], "domain");
  EXPECT_FALSE((*index)["s1"].contains("error"));
  struct stat st{};
  ASSERT_EQ(::stat((dir / "rulesets/s1.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(store->Match("s1", "x.b.com", ""), "+.b.com");

  // A failed update keeps the copy in use and records why; a later good one clears it.
  SysTime at = m->UpdatedAt;
  EXPECT_FALSE(store->Update(Context::Background(), http, "s1", dir / "missing.txt"));
  m = store->Get("s1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Count, 2);
  EXPECT_EQ(m->UpdatedAt, at);
  EXPECT_FALSE(m->Error.empty());
  EXPECT_EQ(store->Match("s1", "a.com", ""), "a.com");
  zorel::testing::WriteFile(dir / "a.txt", "c.com\n");
  ASSERT_TRUE(store->Update(Context::Background(), http, "s1", dir / "a.txt"));
  EXPECT_EQ(store->Get("s1")->Error, "");
  EXPECT_EQ(store->Match("s1", "a.com", ""), std::nullopt);
  EXPECT_EQ(store->Match("s1", "c.com", ""), "c.com");

  // A reopened store reads the index and builds the matcher from the file.
  auto again = Store::Open(dir / "rulesets");
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->Get("s1")->Count, 1);
  EXPECT_EQ((*again)->Match("s1", "C.com.", ""), "c.com");
  EXPECT_EQ((*again)->Preview("s1").size(), 1u);

  EXPECT_FALSE(store->Stale("s1", store->Get("s1")->UpdatedAt + std::chrono::minutes(24 * 60 - 1)));
  EXPECT_TRUE(store->Stale("s1", store->Get("s1")->UpdatedAt + std::chrono::hours(24)));
  EXPECT_TRUE(store->Stale("s9", std::chrono::system_clock::now()));

  // A record whose file went away is not reported, nor matched.
  ::unlink((dir / "rulesets/s1.yaml").c_str());
  EXPECT_FALSE(store->Get("s1"));
}

TEST_F(RuleSetStore, BadIdsAreRefusedAndKept) {
  Checked c{"/x", Set{"domain", {"a.com"}, 0}};
  for (std::string id : {"../x", "a/b", "", ".."}) {
    EXPECT_FALSE(store->Save(id, c)) << id;
    EXPECT_EQ(store->Path(id), "") << id;
    EXPECT_FALSE(store->Get(id));
  }
  // A hand-edited index with a bad id: its record never reaches a file, and Keep drops it like
  // any record not in use, touching nothing outside the folder.
  zorel::testing::WriteFile(dir / "evil.yaml", "payload:\n- a.com\n");
  zorel::testing::WriteFile(dir / "rulesets/index.json",
                            R"({"../evil": {"behavior": "domain", "count": 1}, "s2": {"behavior": "domain"}})");
  auto s = Store::Open(dir / "rulesets");
  ASSERT_TRUE(s);
  EXPECT_FALSE((*s)->Match("../evil", "a.com", ""));
  (*s)->Keep({});
  auto recs = (*s)->Records();
  EXPECT_FALSE(recs.contains("../evil"));
  EXPECT_FALSE(recs.contains("s2"));
  EXPECT_TRUE(PathExists(dir / "evil.yaml"));
}

TEST_F(RuleSetStore, BrokenIndexIsKeptAside) {
  zorel::testing::WriteFile(dir / "rulesets/index.json", "{not json");
  auto s = Store::Open(dir / "rulesets");
  ASSERT_TRUE(s);
  EXPECT_TRUE((*s)->Records().empty());
  EXPECT_FALSE((*s)->OpenNote().empty());
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json.broken.json"), "{not json");
  ASSERT_TRUE((*s)->Save("s1", Checked{"/x", Set{"domain", {"a.com"}, 0}}));
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json.broken.json"), "{not json");
}

// An index that can't be read nor set aside (the aside name is taken by a folder) still opens
// the store, empty; no save writes over the file until it could be set aside.
TEST_F(RuleSetStore, BrokenIndexThatCantBeSetAsideIsLeftInPlace) {
  zorel::testing::WriteFile(dir / "rulesets/index.json", "{not json");
  zorel::testing::WriteFile(dir / "rulesets/index.json.broken.json/in-the-way", "x");
  auto s = Store::Open(dir / "rulesets");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE((*s)->Records().empty());
  EXPECT_FALSE((*s)->OpenNote().empty());
  Checked a{"/x", Set{"domain", {"a.com"}, 0}};
  EXPECT_FALSE((*s)->Save("s1", a));
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json"), "{not json");

  std::filesystem::remove_all(dir / "rulesets/index.json.broken.json");
  ASSERT_TRUE((*s)->Save("s1", a));
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json.broken.json"), "{not json");
  EXPECT_TRUE((*s)->Records().contains("s1"));
}

TEST_F(RuleSetStore, FailedIndexWriteChangesNothing) {
  Checked a{"/x", Set{"domain", {"a.com"}, 0}};
  ASSERT_TRUE(store->Save("s1", a));
  std::string before = zorel::testing::ReadFileOrDie(dir / "rulesets/index.json");
  std::string file = zorel::testing::ReadFileOrDie(dir / "rulesets/s1.yaml");
  // The index cannot be written (as on a full disk).
  SetWriteHook([](std::string_view stage, const std::string& path) -> Status {
    if (stage == "before" && path.ends_with("/index.json")) return Fail("no space left on device");
    return Ok();
  });
  Checked b{"/x", Set{"domain", {"b.com", "c.com"}, 0}};
  EXPECT_FALSE(store->Save("s1", b));
  EXPECT_FALSE(store->Save("s2", b));
  SetWriteHook(nullptr);
  EXPECT_EQ(store->Get("s1")->Count, 1);
  EXPECT_FALSE(store->Records().contains("s2"));
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json"), before);
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/s1.yaml"), file);
  EXPECT_EQ(store->Match("s1", "a.com", ""), "a.com");
  EXPECT_FALSE(PathExists(dir / "rulesets/s2.yaml"));
}

// A failed index write in the middle of a change: a Replace leaves every file, record and
// answer as it was (never a record over another set's file), and a failed update still
// shows its error.
TEST_F(RuleSetStore, AFailedIndexWriteLeavesReplaceUndoneAndUpdateTold) {
  Checked a{"/x", Set{"domain", {"a.com"}, 0}};
  ASSERT_TRUE(store->Save("s1", a));
  std::string file = zorel::testing::ReadFileOrDie(dir / "rulesets/s1.yaml");
  std::string index = zorel::testing::ReadFileOrDie(dir / "rulesets/index.json");
  SetWriteHook([](std::string_view stage, const std::string& path) -> Status {
    if (stage == "before" && path.ends_with("/index.json")) return Fail("no space left on device");
    return Ok();
  });
  Meta classical{"classical", 1, 0, std::chrono::system_clock::now(), ""};
  auto st = store->Replace({{"s1", classical}, {"s2", classical}},
                           {{"s1", "payload:\n- DOMAIN,b.com\n"}, {"s2", "payload:\n- DOMAIN,c.com\n"}});
  EXPECT_FALSE(st);
  auto up = store->Update(Context::Background(), http, "s1", dir / "missing.txt");
  SetWriteHook(nullptr);
  EXPECT_FALSE(up);
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/s1.yaml"), file);
  EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json"), index);
  EXPECT_FALSE(PathExists(dir / "rulesets/s2.yaml"));
  for (const auto& e : std::filesystem::directory_iterator(dir / "rulesets"))
    EXPECT_FALSE(IsLeftTemp(e.path().filename().string())) << e.path();
  auto m = store->Get("s1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Behavior, "domain");
  EXPECT_EQ(m->Count, 1);
  EXPECT_EQ(store->Match("s1", "a.com", ""), "a.com");
  EXPECT_FALSE(store->Records().contains("s2"));
  // The update's error is what the views show, though the index could not record it.
  EXPECT_FALSE(m->Error.empty());
  EXPECT_EQ(m->Error, up.error().message());
}

// Dropping a set while the index can't be written: the set goes all the same (record,
// matcher and file), so a drop the caller can't hear about never leaves the set in use; the
// old index on disk still names it, and a store opened on it sees a record without a file.
TEST_F(RuleSetStore, ADropWhoseIndexWriteFailsStillDropsTheSet) {
  Checked a{"/x", Set{"domain", {"a.com"}, 0}};
  using Drop = std::function<void(Store&)>;
  const std::vector<std::pair<const char*, Drop>> drops = {
      {"Delete", [](Store& s) { s.Delete("s1"); }},
      {"Keep", [](Store& s) { s.Keep({}); }},
  };
  for (const auto& [name, drop] : drops) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(store->Save("s1", a));
    std::string index = zorel::testing::ReadFileOrDie(dir / "rulesets/index.json");
    SetWriteHook([](std::string_view stage, const std::string& path) -> Status {
      if (stage == "before" && path.ends_with("/index.json")) return Fail("no space left on device");
      return Ok();
    });
    drop(*store);
    SetWriteHook(nullptr);
    EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json"), index);
    EXPECT_FALSE(store->Records().contains("s1"));
    EXPECT_FALSE(store->Get("s1"));
    EXPECT_FALSE(store->Match("s1", "a.com", ""));
    EXPECT_FALSE(PathExists(dir / "rulesets/s1.yaml"));
    auto reopened = Store::Open(dir / "rulesets");
    ASSERT_TRUE(reopened);
    EXPECT_TRUE((*reopened)->Records().contains("s1"));
    EXPECT_FALSE((*reopened)->Get("s1")) << "the saved copy is gone";
    // The next index written leaves the set out.
    drop(*store);
    EXPECT_EQ(zorel::testing::ReadFileOrDie(dir / "rulesets/index.json").find("s1"), std::string::npos);
  }
}

TEST_F(RuleSetStore, KeepSnapshotReplace) {
  Checked a{"/x", Set{"domain", {"a.com"}, 0}};
  ASSERT_TRUE(store->Save("s1", a));
  ASSERT_TRUE(store->Save("s2", a));
  zorel::testing::WriteFile(dir / "rulesets/s3.yaml.tmp", "x");
  store->Keep({"s2"});
  EXPECT_FALSE(PathExists(dir / "rulesets/s1.yaml"));
  EXPECT_TRUE(store->Get("s2"));
  EXPECT_TRUE(PathExists(dir / "rulesets/s3.yaml.tmp"));

  auto [metas, files] = store->Snapshot({"s1", "s2"});
  EXPECT_EQ(metas.size(), 1u);
  metas["a/b"] = metas["s2"];
  files["a/b"] = files["s2"];
  metas["s7"] = metas["s2"];  // no file bytes
  metas["s8"] = metas["s2"];
  files["s8"] = files["s2"];
  ASSERT_TRUE(store->Replace(metas, files));
  auto recs = store->Records();
  EXPECT_EQ(recs.size(), 2u);
  EXPECT_TRUE(recs.contains("s2"));
  EXPECT_TRUE(recs.contains("s8"));
  EXPECT_EQ(store->Match("s8", "a.com", ""), "a.com");
}

}  // namespace
}  // namespace zorel::ruleset
