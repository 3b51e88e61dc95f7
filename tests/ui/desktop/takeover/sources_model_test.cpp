// The download sources section's words, routes and fixes, without widgets.
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/model.h"
#include "routes/services.h"
#include "ui/desktop/takeover/sources_model.h"

namespace zorel::ui::takeover {
namespace {

constexpr const char* kMirrorA = "https://mirror-a.example/npm/";
constexpr const char* kMirrorB = "https://mirror-b.example/repository/npm/";

// A source currently set to `mirror`, where "" means the official source. Probes use the same
// convention: the one with an empty URL is the official source's, the others carry a mirror's URL.
devtools::Source Npm(const std::string& mirror, std::vector<devtools::Probe> probes) {
  devtools::Source s;
  s.ID = "npm";
  s.Tool = "npm";
  s.Mirror = mirror;
  s.Mirrors = {kMirrorA, kMirrorB};
  s.Probes = std::move(probes);
  return s;
}

// Settings whose npm service is sent direct, with two rules of its own and one of another
// service's.
settings::Settings NpmDirect() {
  settings::Settings s = settings::Defaults();
  s.Rules.push_back({.Kind = "domain", .Value = "registry.npmjs.org", .Route = "dev", .Service = "npm"});
  s.Rules.push_back({.Kind = "suffix", .Value = "npmjs.com", .Route = "dev", .Service = "npm"});
  s.Rules.push_back({.Kind = "domain", .Value = "pypi.org", .Route = "dev", .Service = "pypi"});
  // The move comes after the rules are added because it takes the rule list too. All three rules
  // are still there afterwards, which the removal test relies on when it reads index 2.
  s.Routing.MoveService(s.Rules, "npm", "direct");
  return s;
}

TEST(SourcesWords, ProbeTimesAndFixTexts) {
  i18n::Set("en");
  devtools::Probe none{"", 0, false}, fast{"", 42, true};
  // A null probe means the way was never tried and gives no words, unlike a probe that ran and
  // failed, which reads "No answer".
  EXPECT_EQ(msWord(nullptr), "");
  EXPECT_EQ(msWord(&none), "No answer");
  EXPECT_EQ(msWord(&fast), "42 ms");
  struct Case {
    std::string kind, mirror, word;
  };
  // A mirror is named by its host alone: the "sparse+" prefix, the scheme and the path all drop
  // out. An unknown kind gives an empty text even when a mirror comes with it.
  std::vector<Case> cases = {
      {"mirror", "sparse+https://rs.example/index/", "Switch to the mirror rs.example"},
      {"mirror", kMirrorA, "Switch to the mirror mirror-a.example"},
      {"official", "", "Go back to the official source"},
      {"route", "", "Send it through a node again: put its service back in its default route group"},
      {"", "", ""},
      {"other", kMirrorA, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(fixWord(c.kind, c.mirror), c.word) << c.kind;
  // The language is shared by all tests in the program, so each test that switches to English sets
  // it back at its end.
  i18n::Set("zh");
}

TEST(SourcesWords, WayNamesFollowTheRouting) {
  i18n::Set("en");
  settings::Settings plain = settings::Defaults();
  auto dev = sourceRoute(plain, "npm");
  ASSERT_TRUE(dev);
  EXPECT_FALSE(dev->Direct);
  settings::Settings off = plain;
  off.Routing.ToggleService("npm");
  settings::Settings direct = NpmDirect();
  settings::Settings noService = plain;
  struct Case {
    const char* name;
    // The cases hold references, so the settings they name must be locals that live as long as the
    // table.
    const settings::Settings& s;
    std::string id, mirror, word;
  };
  std::vector<Case> cases = {
      {"a mirror is its host", plain, "npm", kMirrorA, "mirror-a.example"},
      {"official through its group", plain, "npm", "", "Official source · via " + routes::Title(*dev)},
      {"official direct", direct, "npm", "", "Official source · direct"},
      {"no such service", plain, "nosuch", "", "Official source"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A mirror's host is shown whatever the routing says; the route matters only for the official
    // source, and an id without a service leaves the route part out.
    EXPECT_EQ(wayName(c.mirror, c.s, c.id), c.word);
  }
  // A service switched off falls through to the "default" group.
  auto fallen = sourceRoute(off, "npm");
  ASSERT_TRUE(fallen);
  EXPECT_EQ(fallen->ID, "default");
  i18n::Set("zh");
}

TEST(SourcesFix, KindFollowsProbesAndRouting) {
  settings::Settings plain = settings::Defaults();
  settings::Settings direct = NpmDirect();
  struct Case {
    const char* name;
    const settings::Settings& s;
    devtools::Source src;
    std::string kind, mirror;
  };
  // The order of preference shows in the cases. With npm routed direct, the route fix wins
  // although mirror A answers in 20 ms. Through a node, 20 ms beats 80 ms, so mirror B is picked,
  // and a tie at 20 ms keeps the earlier one.
  std::vector<Case> cases = {
      {"answers: nothing to fix", plain, Npm("", {{"", 30, true}, {kMirrorA, 20, true}}), "", ""},
      {"not probed: nothing to fix", plain, Npm("", {{kMirrorA, 20, true}}), "", ""},
      {"official down, routed direct: route", direct,
       Npm("", {{"", 0, false}, {kMirrorA, 20, true}}), "route", ""},
      {"official down through a node: fastest mirror", plain,
       Npm("", {{"", 0, false}, {kMirrorA, 80, true}, {kMirrorB, 20, true}}), "mirror", kMirrorB},
      {"equal times: the earlier mirror", plain,
       Npm("", {{"", 0, false}, {kMirrorA, 20, true}, {kMirrorB, 20, true}}), "mirror", kMirrorA},
      {"mirror down, official answers", plain,
       Npm(kMirrorA, {{"", 50, true}, {kMirrorA, 0, false}, {kMirrorB, 0, false}}), "official", ""},
      {"everything down", plain, Npm(kMirrorA, {{kMirrorA, 0, false}, {kMirrorB, 0, false}}), "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SourceFix f = sourceFix(c.s, c.src);
    EXPECT_EQ(f.kind, c.kind);
    EXPECT_EQ(f.mirror, c.mirror);
  }
}

TEST(SourcesFix, RouteFixRemovesExactlyTheServiceEntryAndItsRules) {
  settings::Settings s = NpmDirect();
  // This copy is the baseline for what may change; everything outside the npm entry and its rules
  // is compared against it.
  settings::Settings before = s;
  ASSERT_EQ(sourceRoute(s, "npm")->ID, "direct");
  removeSourceService(s, "npm");
  // The npm rules are gone, the other service's rule stays, in its place.
  ASSERT_EQ(s.Rules.size(), 1u);
  // Indexes 0 and 1 held the npm rules, so the pypi rule moves from 2 to 0 unchanged.
  EXPECT_EQ(s.Rules[0], before.Rules[2]);
  // A service that isn't found comes back as an entry with an empty ID.
  EXPECT_EQ(s.Routing.findService("npm").ID, "");
  // Every other service entry is untouched.
  std::vector<routes::ServiceConf> others;
  for (const auto& e : before.Routing.Services)
    if (e.ID != "npm") others.push_back(e);
  // The vectors are compared element by element, so the removal must keep the remaining entries in
  // their order as well.
  EXPECT_EQ(s.Routing.Services, others);
  // The service is back in its default group and the official source goes through it.
  auto back = sourceRoute(s, "npm");
  ASSERT_TRUE(back);
  // The expected group is read from fresh defaults rather than named, so the test holds if the
  // default grouping changes.
  EXPECT_EQ(back->ID, sourceRoute(settings::Defaults(), "npm")->ID);
  EXPECT_FALSE(back->Direct);
}

TEST(SourcesHeading, LineWarningAndFixLink) {
  i18n::Set("en");
  settings::Settings plain = settings::Defaults();
  auto ok = Npm("", {{"", 30, true}});
  // With its mirrors cleared and its route not direct, this source is down with no fix to offer.
  devtools::Source pip = Npm("", {{"", 0, false}});
  pip.ID = "pypi";
  pip.Tool = "pip";
  pip.Mirrors.clear();
  struct Case {
    const char* name;
    std::vector<devtools::Source> all;
    SourcesHead head;
  };
  // The head holds the line, the warning and whether a fix link shows. One fixable source is
  // enough for the link, as in "two down", where only npm has a fix. In the last case the failed
  // probe belongs to a mirror that isn't in use, and the official source has no probe, so nothing
  // counts as down.
  std::vector<Case> cases = {
      {"all answer", {ok, ok, ok, ok}, {"All 4 download sources answer", false, false}},
      {"only npm down with a mirror that answers",
       {Npm("", {{"", 0, false}, {kMirrorA, 20, true}}), ok},
       {"npm can't reach its source", true, true}},
      {"down without an alternative", {pip, ok}, {"pip can't reach its source", true, false}},
      {"two down", {pip, Npm("", {{"", 0, false}, {kMirrorA, 20, true}})}, {"2 download sources can't be reached", true, true}},
      {"core stopped: official never probed", {Npm("", {{kMirrorA, 0, false}})}, {"All 1 download sources answer", false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sourcesHead(plain, c.all), c.head);
  }
  // The fixable sources: the down ones with a fix, in list order.
  settings::Settings direct = NpmDirect();
  // npm gets the route fix here because these settings send it direct; pip is down too but is left
  // out for lack of a fix.
  std::vector<devtools::Source> down = {Npm("", {{"", 0, false}, {kMirrorA, 20, true}}), pip};
  auto fixable = fixableSources(direct, down);
  ASSERT_EQ(fixable.size(), 1u);
  EXPECT_EQ(fixable[0].ID, "npm");
  i18n::Set("zh");
}

}  // namespace
}  // namespace zorel::ui::takeover
