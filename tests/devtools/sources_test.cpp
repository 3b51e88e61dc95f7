#include "base/files.h"
#include "devtools/fixture.h"
#include "devtools/servers.h"

namespace zorel::devtools {
namespace {

class Sources : public Home {};

// Finds a row by id, so the tests do not depend on the table's order. A wrong id throws, which
// ends the test with the name in the message.
const SourceSpec& rowOf(const Options& o, const std::string& id) {
  for (const auto& r : o.sources())
    if (r.id == id) return r;
  throw std::runtime_error("no row " + id);
}

TEST_F(Sources, NpmAndPipEdits) {
  Options o = opts();
  // Two registry lines, one with spaces around the equals sign: the first is rewritten in place,
  // the second is dropped, and the unrelated setting between them stays.
  put(".npmrc", "registry=https://a.example/\nsave-exact=true\nregistry = https://b.example/\n");
  ASSERT_TRUE(SetMirror("npm", "https://registry.npmmirror.com/", o));
  EXPECT_EQ(get(".npmrc"), "registry=https://registry.npmmirror.com/\nsave-exact=true\n");
  EXPECT_EQ(readSource(o, rowOf(o, "npm")).Mirror, "https://registry.npmmirror.com/");
  // The registry line is the only content, so going back to the official source leaves nothing and
  // the file itself is removed.
  put(".npmrc", "registry=https://registry.npmmirror.com/\n");
  ASSERT_TRUE(SetMirror("npm", "", o));
  EXPECT_FALSE(PathExists(at(".npmrc")));

  // A value outside the list is the current choice, but never written back.
  put(".npmrc", "registry=https://corp.example/npm/\n");
  // Reading accepts any URL the file holds, while SetMirror takes only listed ones; the two checks
  // below hold both sides of that rule.
  auto s = readSource(o, rowOf(o, "npm"));
  EXPECT_EQ(s.Mirror, "https://corp.example/npm/");
  EXPECT_EQ(s.File, "~/.npmrc");
  auto bad = SetMirror("npm", "https://corp.example/npm/", o);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "npm: \"https://corp.example/npm/\" is not one of its mirrors");
  EXPECT_EQ(SetMirror("conda", "", o).error().message(), "unknown source \"conda\"");
  // The official URL but for a slash reads as official.
  put(".npmrc", "registry=https://registry.npmjs.org\n");
  EXPECT_EQ(readSource(o, rowOf(o, "npm")).Mirror, "");

  // A new index-url goes directly under the [global] header, ahead of the keys already there.
  put(".config/pip/pip.conf", "[global]\ntimeout = 60\n");
  ASSERT_TRUE(SetMirror("pypi", "https://mirrors.ustc.edu.cn/pypi/simple", o));
  EXPECT_EQ(get(".config/pip/pip.conf"), "[global]\nindex-url = https://mirrors.ustc.edu.cn/pypi/simple\ntimeout = 60\n");
  // Removing the last key also removes its empty section header, and then the file.
  put(".config/pip/pip.conf", "[global]\nindex-url = https://mirrors.ustc.edu.cn/pypi/simple\n");
  ASSERT_TRUE(SetMirror("pypi", "", o));
  EXPECT_FALSE(PathExists(at(".config/pip/pip.conf")));
}

TEST_F(Sources, GoAndCargoEdits) {
  Options o = opts();
  put(".config/go/env", "GOPROXY=direct\n");
  EXPECT_EQ(readSource(o, rowOf(o, "golang")).Mirror, "");
  put(".config/go/env", "GOPROXY=https://goproxy.io,direct\nGOSUMDB=off\n");
  EXPECT_EQ(readSource(o, rowOf(o, "golang")).Mirror, "https://goproxy.io");

  // The user's own replacement source with a registry line: only that line changes.
  std::string own = "[source.crates-io]\nreplace-with = \"corp\"\n\n[source.corp]\nregistry = \"https://corp.example/index\"\n";
  put(".cargo/config.toml", own);
  // The reader follows replace-with from crates-io to [source.corp] and takes the registry found
  // there.
  EXPECT_EQ(readSource(o, rowOf(o, "rust")).Mirror, "https://corp.example/index");
  ASSERT_TRUE(SetMirror("rust", "sparse+https://rsproxy.cn/index/", o));
  EXPECT_EQ(get(".cargo/config.toml"),
            "[source.crates-io]\nreplace-with = \"corp\"\n\n[source.corp]\nregistry = \"sparse+https://rsproxy.cn/index/\"\n");
  // Only the [source.crates-io] table goes, which is what redirected Cargo. The user's
  // [source.corp] table stays with the URL set above, and the blank line that stood between the
  // tables now opens the file.
  ASSERT_TRUE(SetMirror("rust", "", o));
  EXPECT_EQ(get(".cargo/config.toml"), "\n[source.corp]\nregistry = \"sparse+https://rsproxy.cn/index/\"\n");

  EXPECT_EQ(cargoSet("", "sparse+https://m/"),
            "[source.crates-io]\nreplace-with = \"zorel-mirror\"\n[source.zorel-mirror]\nregistry = \"sparse+https://m/\"\n");
  // Setting and unsetting on empty text must cancel out, leaving neither of the two tables behind.
  EXPECT_EQ(cargoUnset(cargoSet("", "sparse+https://m/")), "");
}

TEST(SourceFix, Suggestions) {
  Source s;
  s.Mirrors = {"m1", "m2", "m3"};
  // Each entry is the mirror, its milliseconds and whether it answered; an empty mirror means the
  // official source. Here s.Mirror is still empty, so the source in use is the failed first entry
  // and Down() holds.
  s.Probes = {{"", 0, false}, {"m1", 0, false}, {"m2", 30, true}, {"m3", 30, true}};
  EXPECT_TRUE(s.Down());
  // With true the advice is to change the route, even though m2 and m3 answer; with false it is to
  // change the mirror.
  EXPECT_EQ(s.Fix(true), (std::pair<std::string, std::string>{"route", ""}));
  EXPECT_EQ(s.Fix(false), (std::pair<std::string, std::string>{"mirror", "m2"}));  // earlier wins a tie
  s.Mirror = "m1";
  // Now m1 is in use and fails while the official source answers, so the advice is to go back to
  // it.
  s.Probes = {{"", 5, true}, {"m1", 0, false}, {"m2", 0, false}, {"m3", 0, false}};
  EXPECT_EQ(s.Fix(false), (std::pair<std::string, std::string>{"official", ""}));
  // The mirror in use answers, so there is nothing to fix and the kind is empty.
  s.Probes = {{"m1", 3, true}};
  EXPECT_EQ(s.Fix(false).first, "");
  // The "sparse+" prefix is not part of the host; text that does not parse as a URL comes back
  // unchanged.
  EXPECT_EQ(MirrorHost("sparse+https://rsproxy.cn/index/"), "rsproxy.cn");
  EXPECT_EQ(MirrorHost("not a url"), "not a url");
}

TEST_F(Sources, ProbesDirectAndThroughTheProxy) {
  zorel::testing::LocalServer up([](httplib::Server& s) {
    s.Get("/npm/ms", [](const httplib::Request&, httplib::Response& res) { res.set_content("{}", "application/json"); });
  });
  zorel::testing::LocalServer down([](httplib::Server& s) {
    s.Get(R"(/.*)", [](const httplib::Request&, httplib::Response& res) { res.status = 503; });
  });
  zorel::testing::TempDir coreDir;
  test::StandinCore core(coreDir.path(), {"registry.zorel.test"});
  ASSERT_TRUE(core.proc->listening(core.port)) << core.proc->log();

  std::string official = Sprintf("http://registry.zorel.test:%d/npm/", up.port());
  // One mirror for each outcome: a server that answers, the same server at a path it does not have
  // (404), and a server that returns 503 to every GET.
  std::vector<std::string> mirrors = {up.URL("/npm/"), up.URL("/gone/"), Sprintf("http://127.0.0.1:%d/x/", down.port())};
  auto table = sourcesWith({{"npm", {official, mirrors}}});
  Options o = opts(core.port);
  // Options keeps a pointer to the table, so the table has to outlive it.
  o.Sources = &table;
  Source s = readSource(o, table[0]);

  // The official source goes through the core whatever the environment's no-proxy list says:
  // skipping it would test a way the registry's traffic never takes. Only the stand-in knows
  // the registry's name, so a probe that went direct finds no answer.
  std::vector<Probe> probes;
  // Three rounds: no list, a wildcard that exempts every host, and a list naming the registry
  // itself.
  for (std::optional<std::string> noProxy : {std::optional<std::string>(), std::optional<std::string>("*"),
                                             std::optional<std::string>("registry.zorel.test,localhost")}) {
    // Both spellings are set, so the result cannot hang on which one is read, and the prober is
    // built after them in each round.
    zorel::testing::ScopedEnv lower("no_proxy", noProxy), upper("NO_PROXY", noProxy);
    probes = NewProber(core.port).probe(Context::Background(), s, table);
    // The official source and three mirrors make four; stopping here on another count keeps the
    // indexing below in range.
    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[0].Mirror, "");
    EXPECT_TRUE(probes[0].OK) << noProxy.value_or("(no list)");  // through the stand-in
    EXPECT_TRUE(probes[1].OK);
    EXPECT_TRUE(probes[2].OK);   // 404 still answers
    EXPECT_FALSE(probes[3].OK);  // 503 does not
    // A failed probe reports 0 ms and one that answered at least 1, so even a very fast loopback
    // reply differs from a failure.
    EXPECT_EQ(probes[3].Ms, 0);
    EXPECT_GE(probes[1].Ms, 1);
  }

  // Without the core: the mirrors only.
  probes = NewProber(0).probe(Context::Background(), s, table);
  // Port 0 stands for no core. The official entry is left out, not reported as failed, so the
  // first mirror moves to index 0.
  ASSERT_EQ(probes.size(), 3u);
  EXPECT_EQ(probes[0].Mirror, mirrors[0]);
}

}  // namespace
}  // namespace zorel::devtools
