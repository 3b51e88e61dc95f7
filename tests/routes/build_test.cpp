/*
 * Checks how a Plan and the user's own rules become routing rules. Build sorts services and rules
 * into routes, Lines flattens those into one ordered list, and CoreRules adds the targets and the
 * closing MATCH. Order carries the meaning, so many checks compare whole lists instead of looking
 * for single entries. The language and the geodata hook are set through global calls, so the
 * fixture sets or clears them around each test.
 */
#include "routes/build.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "geodata/geodata.h"
#include "i18n/i18n.h"
#include "routes/services.h"
#include "routes/text.h"

namespace zorel::routes {
namespace {

using V = std::vector<std::string>;

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  // Clearing the hook is required, not just tidy: ActiveRules installs a lambda that captures its
  // locals by reference, and those are gone once the test body returns.
  void TearDown() override {
    i18n::Set("zh");
    geodata::SetHook(nullptr);
  }
};

// Returns a reference into the given vector, so it must not be called on a temporary, and the
// result is void once that vector is assigned again. An unknown id records a failure and yields an
// empty Route, which lets the test run on.
const Route& route(const std::vector<Route>& routes, std::string_view id) {
  for (const auto& r : routes)
    if (r.ID == id) return r;
  static Route none;
  ADD_FAILURE() << "no route " << id;
  return none;
}

// Same contract as route: the reference lives as long as the Route's service list, and a miss
// yields a shared empty Service after recording a failure.
const Service& service(const Route& r, std::string_view id) {
  for (const auto& s : r.Services)
    if (s.ID == id) return s;
  static Service none;
  ADD_FAILURE() << "no service " << id << " in " << r.ID;
  return none;
}

V ids(const std::vector<Route>& routes) {
  V out;
  for (const auto& r : routes) out.push_back(r.ID);
  return out;
}

V serviceIDs(const Route& r) {
  V out;
  for (const auto& s : r.Services) out.push_back(s.ID);
  return out;
}

// Joins each rule with its route id as "text\|route", so one comparison covers both order and
// owner. A line without a route ends in a bare bar.
V texts(const std::vector<Line>& lines) {
  V out;
  for (const auto& l : lines) out.push_back(l.Text + "|" + l.Route);
  return out;
}

// An ensured plan (every group explicit) with a user group appended before the fixed tail.
Plan withGroup(const char* id, const char* name = "") {
  Plan p;
  // ensure must run before newAt, which works out the insertion point from the groups already in
  // the list. It also gives later tests real entries to change through p.group(id).
  p.ensure();
  p.Groups.insert(p.Groups.begin() + static_cast<std::ptrdiff_t>(newAt(p.Groups)), GroupConf{.ID = id, .Name = name});
  return p;
}

TEST_F(BuildTest, FreshPlan) {
  auto routes = Build(Plan{}, {});
  EXPECT_EQ(ids(routes), (V{"default", "reject", "ai", "media", "dev", "direct"}));
  // Every route closes with its own "mine:" service, the place for the user's rules, and it is
  // there even while it holds none.
  for (const auto& r : routes) {
    ASSERT_FALSE(r.Services.empty());
    EXPECT_EQ(r.Services.back().ID, "mine:" + r.ID);
    EXPECT_TRUE(r.Services.back().Mine);
    EXPECT_EQ(r.Policy.Mode, "auto");
  }
  EXPECT_EQ(serviceIDs(route(routes, "default")), (V{"mine:default"}));
  EXPECT_EQ(serviceIDs(route(routes, "direct")), (V{"lan", "cn", "mine:direct"}));
  // The two .cn exceptions of the cn service are not listed here; they show up only in Lines,
  // under the default route.
  EXPECT_EQ(route(routes, "direct").Rules,
            (V{"GEOSITE,private", "GEOIP,private,no-resolve", "GEOSITE,cn", "GEOIP,CN,no-resolve"}));
  // An untouched group keeps its Chinese summary even with English in force. Once its services
  // change, the summary is put together anew in the current language, as MovedServiceAndSummaries
  // shows.
  EXPECT_EQ(route(routes, "ai").Summary, "OpenAI · Claude · Gemini · Perplexity 等");
  // The 20 include mine:ai, so the group has 19 services of its own.
  EXPECT_EQ(route(routes, "ai").Services.size(), 20u);
  EXPECT_TRUE(route(routes, "reject").Reject);
  EXPECT_FALSE(route(routes, "direct").Reject);
  // UserRulesInBuild expects the same 160, so a change to the template's rules affects both tests
  // and the golden file.
  EXPECT_EQ(Count(routes), 160);
  EXPECT_FALSE(AnyLocked(routes));
  // The reject route is flagged direct as well, so direct alone does not tell it apart from the
  // direct route.
  EXPECT_EQ(DumpJson(EncodeRoute(route(routes, "reject")), -1),
            R"({"id":"reject","name":"拦截","color":"--r-reject","summary":"命中规则的连接会被拒绝","direct":true,"reject":true})");
}

TEST_F(BuildTest, MovedServiceAndSummaries) {
  Plan p = withGroup("g1", "Video");
  p.service("youtube").Group = "g1";
  auto routes = Build(p, {});
  const Route& g1 = route(routes, "g1");
  EXPECT_TRUE(g1.Custom);
  // Name stays the id whatever the user typed; the typed text goes to Label, and Title shows that.
  EXPECT_EQ(g1.Name, "g1");
  EXPECT_EQ(g1.Label, "Video");
  EXPECT_EQ(Title(g1), "Video");
  EXPECT_EQ(serviceIDs(g1), (V{"youtube", "mine:g1"}));
  EXPECT_EQ(g1.Summary, "YouTube");
  EXPECT_TRUE(service(g1, "youtube").Changed);
  EXPECT_EQ(g1.Rules, (V{"GEOSITE,youtube"}));
  EXPECT_EQ(route(routes, "media").Summary, "Netflix · Spotify · Disney+ and more");
  EXPECT_EQ(route(routes, "ai").Summary, "OpenAI · Claude · Gemini · Perplexity 等");  // not marked

  // a user group without services; a service moved to a deleted group lands in default
  Plan q = withGroup("g2");
  // No group g9 exists in this plan. The service is not lost but falls back to default, whose
  // summary stays the same even with a service in it.
  q.service("openai").Group = "g9";
  routes = Build(q, {});
  EXPECT_EQ(route(routes, "g2").Summary, "No services yet");
  EXPECT_EQ(serviceIDs(route(routes, "default")), (V{"openai", "mine:default"}));
  EXPECT_EQ(route(routes, "default").Summary, "没命中任何规则的流量");

  // a switched-off service marks its group and leaves the names
  Plan off;
  off.service("lan").Off = true;
  routes = Build(off, {});
  EXPECT_EQ(route(routes, "direct").Summary, "Mainland sites");
  EXPECT_EQ(route(routes, "direct").Rules, (V{"GEOSITE,cn", "GEOIP,CN,no-resolve"}));
}

TEST_F(BuildTest, CustomServices) {
  Plan p = withGroup("g1");
  // Three cases in one plan: s1 has no source, s2 points to a group that does not exist and so
  // lands in default, and s3 is switched off. s3 stays listed in its group but is left out of the
  // summary and of the rule lines.
  p.Services.push_back(ServiceConf{.ID = "s1", .Custom = true, .Name = "Work sites", .Group = "g1"});
  p.Services.push_back(ServiceConf{.ID = "s2", .Custom = true, .Name = "Lists", .Group = "gone", .Source = "https://x.test/r.yaml"});
  p.Services.push_back(ServiceConf{.ID = "s3", .Custom = true, .Name = "Off set", .Group = "g1", .Off = true, .Source = "/tmp/r.yaml"});
  auto routes = Build(p, {});
  const Route& g1 = route(routes, "g1");
  EXPECT_EQ(serviceIDs(g1), (V{"s1", "s3", "mine:g1"}));
  EXPECT_EQ(g1.Summary, "Work sites");
  EXPECT_EQ(serviceIDs(route(routes, "default")), (V{"s2", "mine:default"}));
  auto found = FindSource(routes, "https://x.test/r.yaml");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->ID, "s2");
  // Sources are compared with case, since the path of an address can depend on it.
  EXPECT_FALSE(FindSource(routes, "https://x.test/R.yaml").has_value());

  auto lines = Lines(routes, {});
  V sets;
  // Only lines that come from a rule set carry Set. s1 has no source and s3 is off, which leaves
  // the single line of s2.
  for (const auto& l : lines)
    if (!l.Set.empty()) sets.push_back(l.Text + "|" + l.Route + "|" + l.Set);
  EXPECT_EQ(sets, (V{"RULE-SET,rs-s2,no-resolve|default|s2"}));
  EXPECT_EQ(lines.back().Text, "RULE-SET,rs-s2,no-resolve");  // default comes last
}

TEST_F(BuildTest, UserRulesInBuild) {
  Plan p = withGroup("g1");
  // The rules cover a missing group, an unknown service in a real group, a known service, and an
  // address rule that resolves names. The first is dropped; the second stays in its group and
  // moves to mine:g1.
  std::vector<UserRule> rules = {
      {.Kind = "suffix", .Value = "x.com", .Route = "gone"},
      {.Kind = "suffix", .Value = "y.com", .Route = "g1", .Service = "nope"},
      {.Kind = "suffix", .Value = "chat.example", .Route = "ai", .Service = "openai"},
      {.Kind = "ip", .Value = "10.0.0.0/8", .Route = "g1", .Resolve = true},
  };
  auto routes = Build(p, rules);
  for (const auto& r : routes)
    for (const auto& s : r.Services)
      for (const auto& rule : s.Rules) EXPECT_NE(rule.Value, "x.com");
  const Service& mine = service(route(routes, "g1"), "mine:g1");
  ASSERT_EQ(mine.Rules.size(), 2u);
  EXPECT_EQ(mine.Rules[0].Text, "DOMAIN-SUFFIX,y.com");
  EXPECT_FALSE(mine.Rules[0].Builtin);
  EXPECT_TRUE(mine.Rules[1].Resolve);
  EXPECT_EQ(mine.Rules[0].Shown(), "*.y.com");
  // User turns a built rule back into the stored form. The service field stays empty for a "mine:"
  // service, so the pair gives back the rule as it was entered.
  EXPECT_EQ(User(mine.Rules[1], mine), (UserRule{.Kind = "ip", .Value = "10.0.0.0/8", .Route = "g1", .Resolve = true}));

  const Route& ai = route(routes, "ai");
  const Service& openai = service(ai, "openai");
  EXPECT_TRUE(openai.Changed);
  EXPECT_EQ(openai.Rules.back().Text, "DOMAIN-SUFFIX,chat.example");
  EXPECT_EQ(User(openai.Rules.back(), openai).Service, "openai");
  // Route::Rules lists only built-in rules; the user's rule is found in the service's own Rules,
  // after the built-in ones.
  EXPECT_EQ(std::count(ai.Rules.begin(), ai.Rules.end(), "DOMAIN-SUFFIX,chat.example"), 0);
  EXPECT_EQ(Count(routes), 160);  // user rules are not counted

  EXPECT_EQ(Active(routes, rules).size(), 3u);  // the rule for a gone group does not take effect
}

TEST_F(BuildTest, OffAndResolvingBuiltinRules) {
  Plan p;
  // OffRules and ResolveRules name a rule by its full text, so the ",no-resolve" ending has to be
  // included where the rule has one.
  p.service("lan").OffRules = {"GEOSITE,private"};
  p.service("cn").ResolveRules = {"GEOIP,CN,no-resolve", "GEOSITE,cn"};
  auto routes = Build(p, {});
  const Route& direct = route(routes, "direct");
  const Service& lan = service(direct, "lan");
  EXPECT_TRUE(lan.Rules[0].Off);
  EXPECT_TRUE(lan.Changed);
  // A switched-off rule stays in Rules with Off set, so it can still be shown; Live leaves it out,
  // and one of the two lan rules remains.
  EXPECT_EQ(lan.Live().size(), 1u);
  EXPECT_EQ(direct.Rules, (V{"GEOIP,private,no-resolve", "GEOSITE,cn", "GEOIP,CN,no-resolve"}));
  const Service& cn = service(direct, "cn");
  EXPECT_FALSE(cn.Rules[0].Resolve);  // a GeoSite rule never resolves
  EXPECT_TRUE(cn.Rules[1].Resolve);

  auto lines = Lines(routes, {});
  auto geoip = std::find_if(lines.begin(), lines.end(), [](const Line& l) { return l.Text == "GEOIP,CN,no-resolve"; });
  ASSERT_NE(geoip, lines.end());
  // Resolving is kept as a flag while Text still ends in ",no-resolve". Core gives the form
  // without that ending.
  EXPECT_TRUE(geoip->Resolve);
  EXPECT_EQ(geoip->Core(), "GEOIP,CN");

  // FindRule skips the switched-off built-in rule but finds a user rule with that text
  EXPECT_FALSE(FindRule(routes, "GEOSITE,private").has_value());
  routes = Build(p, {{.Kind = "geo", .Value = "private", .Route = "ai"}});
  auto found = FindRule(routes, "GEOSITE,private");
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->ID, "mine:ai");
  EXPECT_EQ(FindRule(routes, "DOMAIN-SUFFIX,openai.com")->ID, "openai");
}

TEST_F(BuildTest, FollowLockAndNodeGroups) {
  Plan p = withGroup("g1");
  // default goes direct and g1 follows it, so g1 becomes direct too and needs no node groups. ai
  // is told to follow as well, but its lock wins: it neither follows nor turns direct.
  p.group("default")->Policy.Direct = true;
  p.group("g1")->Policy.Follow = true;
  p.group("ai")->Policy = routes::Policy{.Follow = true};
  p.group("ai")->Locked = true;
  for (const char* id : {"default", "direct", "reject"}) p.group(id)->Locked = true;
  p.group("dev")->Policy.Direct = true;
  auto routes = Build(p, {});
  const Route& g1 = route(routes, "g1");
  EXPECT_TRUE(g1.Follows());
  EXPECT_TRUE(g1.Direct);
  EXPECT_FALSE(g1.NodeGroups());
  const Route& ai = route(routes, "ai");
  EXPECT_TRUE(ai.Locked);
  EXPECT_FALSE(ai.Follows());
  EXPECT_FALSE(ai.Direct);
  EXPECT_TRUE(ai.NodeGroups());
  // The lock set on these three has no effect, so AnyLocked is true below because of ai alone.
  for (const char* id : {"default", "direct", "reject"}) EXPECT_FALSE(route(routes, id).Locked) << id;
  EXPECT_TRUE(AnyLocked(routes));
  const Route& def = route(routes, "default");
  EXPECT_TRUE(def.Direct);
  // default keeps its node groups even when direct, whereas dev with the same policy has none and
  // counts as having its own exit.
  EXPECT_TRUE(def.NodeGroups());
  EXPECT_FALSE(def.OwnExit());
  const Route& dev = route(routes, "dev");
  EXPECT_TRUE(dev.Direct);
  EXPECT_TRUE(dev.OwnExit());
  EXPECT_FALSE(dev.NodeGroups());
  EXPECT_TRUE(route(routes, "media").NodeGroups());

  // Generated group names are built on the Chinese name even though English is in force, so
  // switching the language does not rename them.
  EXPECT_EQ(Auto(ai), "AI 服务·自动");
  EXPECT_EQ(Backup(ai), "AI 服务·备用");
  EXPECT_EQ(BackupStep(ai, 2), "AI 服务·备用·2");
  EXPECT_TRUE(Internal(ai, "AI 服务·自动"));
  // Sharing the route's name as a prefix is not enough; the generated ending has to match too.
  EXPECT_FALSE(Internal(ai, "AI 服务 HK"));
}

TEST_F(BuildTest, ActiveRules) {
  auto site = std::make_shared<const V>(V{"cn"});
  auto ip = std::make_shared<const V>(V{"cn"});
  Plan p;
  // With openai off, the rule attached to it (a.com) is inactive. The unknown service s9 does not
  // disable c.com, because such a rule falls to mine:ai.
  p.service("openai").Off = true;
  std::vector<UserRule> rules = {
      {.Kind = "geoip", .Value = "JP", .Route = "ai"},
      {.Kind = "geoip", .Value = "CN", .Route = "ai"},
      {.Kind = "suffix", .Value = "a.com", .Route = "ai", .Service = "openai"},
      {.Kind = "suffix", .Value = "b.com", .Route = "ai", .Service = "claude"},
      {.Kind = "suffix", .Value = "c.com", .Route = "ai", .Service = "s9"},
      {.Kind = "suffix", .Value = "d.com", .Route = "g7"},
  };
  auto routes = Build(p, rules);
  // geo data unknown: the JP rule stays
  auto values = [](const std::vector<UserRule>& list) {
    V out;
    for (const auto& r : list) out.push_back(r.Value);
    return out;
  };
  EXPECT_EQ(values(Active(routes, rules)), (V{"JP", "CN", "b.com", "c.com"}));
  // Now the country list is known and lacks JP, so that rule drops out. CN stays although the list
  // spells it "cn", so case is ignored.
  geodata::SetHook([&](std::string_view kind) { return std::pair<geodata::Names, bool>{kind == "geoip" ? ip : site, true}; });
  EXPECT_EQ(values(Active(routes, rules)), (V{"CN", "b.com", "c.com"}));
}

TEST_F(BuildTest, LineOrder) {
  Plan p;
  p.Groups = {GroupConf{.ID = "default"}, GroupConf{.ID = "g1"}, GroupConf{.ID = "direct"}, GroupConf{.ID = "reject"}};
  // Marking every template group as seen makes ai, media and dev count as deleted. Otherwise a
  // group missing from the list would look new.
  p.Seen = TemplateIDs();
  std::vector<UserRule> rules = {
      {.Kind = "suffix", .Value = "a.io", .Route = "g1"},
      {.Kind = "ip", .Value = "10.0.0.0/16", .Route = "g1"},
      {.Kind = "suffix", .Value = "default.example", .Route = "default"},
      {.Kind = "geoip", .Value = "US", .Route = "g1", .Resolve = true},
      {.Kind = "ip", .Value = "10.1.0.0/24", .Route = "g1"},
      {.Kind = "suffix", .Value = "long.example.com", .Route = "g1"},
      {.Kind = "domain", .Value = "exact.example", .Route = "g1"},
      {.Kind = "app", .Value = "curl", .Route = "g1"},
      {.Kind = "port", .Value = "8080", .Route = "g1"},
      {.Kind = "keyword", .Value = "goo", .Route = "g1"},
      {.Kind = "geo", .Value = "cn", .Route = "g1"},
      {.Kind = "suffix", .Value = "b.io", .Route = "g1"},
      {.Kind = "suffix", .Value = "gone.example", .Route = "g5"},
  };
  auto routes = Build(p, rules);
  EXPECT_EQ(ids(routes), (V{"default", "g1", "direct", "reject"}));
  auto lines = Lines(routes, rules);
  V got = texts(lines);
  // Within a route the kind of rule decides first, then the longer suffix or prefix: /24 comes
  // before /16. Ties such as a.io and b.io keep the order they were given in. default is listed
  // first in the plan but written last, apart from the two cn exceptions that must precede
  // GEOSITE,cn. In direct, the GEOSITE lines of both services come before their GEOIP lines.
  V want = {
      "PROCESS-NAME,curl|g1",
      "DOMAIN,exact.example|g1",
      "DOMAIN-SUFFIX,long.example.com|g1",
      "DOMAIN-SUFFIX,a.io|g1",
      "DOMAIN-SUFFIX,b.io|g1",
      "DOMAIN-KEYWORD,goo|g1",
      "GEOSITE,cn|g1",
      "IP-CIDR,10.1.0.0/24,no-resolve|g1",
      "IP-CIDR,10.0.0.0/16,no-resolve|g1",
      "GEOIP,US,no-resolve|g1",
      "DST-PORT,8080|g1",
      "DOMAIN-SUFFIX,googleapis.cn|default",
      "DOMAIN-SUFFIX,xn--flw351e.cn|default",
      "GEOSITE,private|direct",
      "GEOSITE,cn|direct",
      "GEOIP,private,no-resolve|direct",
      "GEOIP,CN,no-resolve|direct",
      "DOMAIN-SUFFIX,default.example|default",
  };
  // the services of the deleted template groups landed in default, after its user rule
  ASSERT_GT(got.size(), want.size());
  EXPECT_EQ(V(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(want.size())), want);
  for (size_t i = want.size(); i < got.size(); i++) EXPECT_TRUE(hasSuffix(got[i], "|default")) << got[i];
  for (size_t i = 0; i < 11; i++) EXPECT_TRUE(lines[i].Mine) << lines[i].Text;
  EXPECT_FALSE(lines[11].Mine);
  EXPECT_TRUE(lines[9].Resolve);
  EXPECT_EQ(lines[9].Core(), "GEOIP,US");

  // with the targets in place: before ",no-resolve", and the list closed by MATCH
  auto core = CoreRules(routes, lines);
  EXPECT_EQ(core[7], "IP-CIDR,10.1.0.0/24,g1,no-resolve");
  EXPECT_EQ(core[9], "GEOIP,US,g1");
  EXPECT_EQ(core[16], "GEOIP,CN,DIRECT,no-resolve");
  EXPECT_EQ(core.back(), "MATCH,默认");
  EXPECT_EQ(WithTarget("IP-CIDR,10.0.0.0/8,no-resolve", "Work"), "IP-CIDR,10.0.0.0/8,Work,no-resolve");

  // switching "cn" off drops its exception lines and its rules
  p.service("cn").Off = true;
  got.clear();
  // Lines of default are let through only if they contain ".cn", so a leftover exception line
  // would show up in the comparison.
  for (const auto& l : Lines(Build(p, {}), {}))
    if (l.Route != "default" || l.Text.find(".cn") != std::string::npos) got.push_back(l.Text + "|" + l.Route);
  EXPECT_EQ(got, (V{"GEOSITE,private|direct", "GEOIP,private,no-resolve|direct"}));
}

// The first number is the kind and the second the negated length, so an ascending sort puts the
// more specific rule first: "abc.de" has 6 characters and gives -6, a /8 prefix gives -8. A
// missing or unreadable prefix length counts as 0.
TEST_F(BuildTest, Rank) {
  struct Case {
    const char* text;
    std::pair<int, int> want;
  } cases[] = {
      {"PROCESS-NAME,curl", {-1, 0}},   {"PROCESS-PATH,/usr/bin/x", {-1, 0}}, {"DOMAIN,a.com", {0, 0}},
      {"DOMAIN-SUFFIX,abc.de", {1, -6}}, {"DOMAIN-KEYWORD,goo", {2, -3}},      {"GEOSITE,cn", {3, 0}},
      {"IP-CIDR,10.0.0.0/8,no-resolve", {4, -8}}, {"IP-CIDR6,::/0", {4, 0}}, {"IP-CIDR,10.0.0.1", {4, 0}},
      {"IP-CIDR,10.0.0.0/x", {4, 0}},   {"GEOIP,CN,no-resolve", {5, 0}},     {"DST-PORT,80", {5, 0}},
      // A length past any prefix reads as none (its digits are not read on).
      {"IP-CIDR,10.0.0.0/99999999999999999999", {4, 0}},
      {"WHATEVER", {5, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(rank(c.text), c.want) << c.text;
  // The first two rank the same at {1, -6} and must keep their order; c.com is one character
  // shorter, giving -5, and comes last.
  std::vector<Line> equal = {{.Text = "DOMAIN-SUFFIX,aa.com"}, {.Text = "DOMAIN-SUFFIX,bb.com"}, {.Text = "DOMAIN-SUFFIX,c.com"}};
  EXPECT_EQ(texts(sorted(equal)), (V{"DOMAIN-SUFFIX,aa.com|", "DOMAIN-SUFFIX,bb.com|", "DOMAIN-SUFFIX,c.com|"}));
  EXPECT_EQ(RuleSetProvider("s4"), "rs-s4");
  EXPECT_EQ(MineID("g2"), "mine:g2");
}

// The fresh template compiles into exactly this rule list.
TEST_F(BuildTest, TemplateGolden) {
  auto routes = Build(Plan{}, {});
  auto core = CoreRules(routes, Lines(routes, {}));
  auto golden = ReadFile(std::string(ZOREL_SOURCE_DIR) + "/tests/routes/testdata/template_rules.txt");
  ASSERT_TRUE(golden.has_value());
  V want;
  // Empty lines are skipped, so a newline at the end of the golden file adds no rule.
  for (auto line : splitAll(*golden, '\n'))
    if (!line.empty()) want.emplace_back(line);
  EXPECT_EQ(core, want);

  // the sections as they must come: ai by length, media's two domains before its lists, dev,
  // then cn's exceptions to default, then direct's lists; MATCH last
  auto at = [&](std::string_view s) { return std::find(core.begin(), core.end(), s) - core.begin(); };
  EXPECT_LT(at("DOMAIN-SUFFIX,x.ai,AI 服务"), at("DOMAIN-SUFFIX,nflxvideo.net,流媒体"));
  EXPECT_LT(at("DOMAIN-SUFFIX,nflxso.net,流媒体"), at("GEOSITE,youtube,流媒体"));
  EXPECT_LT(at("GEOSITE,abema,流媒体"), at("DOMAIN-SUFFIX,githubusercontent.com,开发"));
  // The distance of 2 covers the two cn exceptions, googleapis.cn and xn--flw351e.cn, with
  // direct's first list right behind them.
  EXPECT_EQ(at("DOMAIN-SUFFIX,googleapis.cn,默认") + 2, at("GEOSITE,private,DIRECT"));
  EXPECT_EQ(core.back(), "MATCH,默认");
  for (size_t i = 1; i < core.size(); i++) {
    if (!hasSuffix(core[i], ",AI 服务") || !hasSuffix(core[i - 1], ",AI 服务")) continue;
    // Neighbouring ai lines end in the same target, so with the same rule type whole-line sizes
    // compare just like the lengths of their domains.
    EXPECT_GE(core[i - 1].size(), core[i].size()) << core[i];
  }
}

}  // namespace
}  // namespace zorel::routes
