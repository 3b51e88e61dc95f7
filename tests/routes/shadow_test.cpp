/*
 * Checks which rules can never match because something ahead of them takes their traffic first.
 * Each test builds a small list of groups with R, S and G, hands it to Shadowed along with an
 * optional developer-network test and an optional rule-set lookup, and reads the answer by
 * ShadowKey, made of service id and rule text. A hit names the group, the service and the rule
 * that wins, and Word turns it into a sentence in the current language. The last tests run the
 * same check on a plan made by Build.
 */
#include "routes/shadow.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "routes/user_rule.h"

namespace zorel::routes {
namespace {

class ShadowTest : public ::testing::Test {
 protected:
  // Word and the titles follow the process-wide language. TearDown also covers the tests that
  // switch to Chinese halfway through.
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
};

Rule R(std::string_view text, bool builtin = false) {
  Rule r = ruleOf(text);
  // ruleOf leaves this flag clear, and the developer-network check depends on it.
  r.Builtin = builtin;
  return r;
}

Service S(std::string id, std::vector<Rule> rules, std::string group = "") {
  return Service{.ID = std::move(id), .Name = "", .Group = std::move(group), .Rules = std::move(rules)};
}

Route G(std::string id, std::vector<Service> services) {
  // A group id given to S is kept; an empty one is filled in with the route's. The services are
  // taken by value, so the caller's copies don't change.
  for (auto& s : services)
    if (s.Group.empty()) s.Group = id;
  return Route{.ID = id, .Name = id, .Services = std::move(services)};
}

// Two groups, "a" tried before "b"; every case puts one rule in each.
TEST_F(ShadowTest, EarlierRuleCoversLaterRule) {
  struct Case {
    std::string earlier, later;
    std::string shown;  // empty: not hidden
  };
  const Case cases[] = {
      {"DOMAIN,Example.COM", "DOMAIN,example.com", "Example.COM"},
      {"DOMAIN-SUFFIX,example.com", "DOMAIN,example.com", "*.example.com"},
      {"DOMAIN-SUFFIX,example.com", "DOMAIN,www.example.com", "*.example.com"},
      {"DOMAIN-SUFFIX,example.com", "DOMAIN-SUFFIX,a.example.com", "*.example.com"},
      {"DOMAIN-SUFFIX,example.com", "DOMAIN,badexample.com", ""},
      {"DOMAIN,example.com", "DOMAIN-SUFFIX,example.com", ""},
      {"DOMAIN-KEYWORD,tube", "DOMAIN,www.youtube.com", "tube"},
      {"DOMAIN-KEYWORD,tube", "DOMAIN-SUFFIX,youtube.com", "tube"},
      {"DOMAIN-KEYWORD,tube", "DOMAIN-KEYWORD,youtube", "tube"},
      {"DOMAIN-KEYWORD,tube", "IP-CIDR,10.0.0.0/8,no-resolve", ""},
      {"IP-CIDR,10.0.0.0/8,no-resolve", "IP-CIDR,10.1.0.0/16,no-resolve", "10.0.0.0/8"},
      {"IP-CIDR,10.1.0.0/16,no-resolve", "IP-CIDR,10.0.0.0/8,no-resolve", ""},
      {"IP-CIDR,10.0.0.0/8,no-resolve", "IP-CIDR,11.1.0.0/16,no-resolve", ""},
      {"IP-CIDR6,2001:db8::/32,no-resolve", "IP-CIDR6,2001:DB8:1::/48,no-resolve", "2001:db8::/32"},
      {"IP-CIDR,10.0.0.0/8,no-resolve", "IP-CIDR6,::/0,no-resolve", ""},
      {"GEOSITE,google", "GEOSITE,Google", "google"},
      {"GEOSITE,google", "DOMAIN,google.com", ""},
      {"DST-PORT,22", "DST-PORT,22", portShown("22")},
      {"DST-PORT,22", "DST-PORT,23", ""},
  };
  for (const auto& c : cases) {
    std::vector<Route> routes{G("a", {S("sa", {R(c.earlier)})}), G("b", {S("sb", {R(c.later)})})};
    auto got = Shadowed(routes, nullptr, nullptr);
    SCOPED_TRACE(c.earlier + " / " + c.later);
    if (c.shown.empty()) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    // The key keeps the later rule's text as written, "GEOSITE,Google" for instance, even though
    // the comparison ignores case.
    auto it = got.find(ShadowKey("sb", R(c.later).Text));
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->second, (Shadow{"a", "sa", c.shown}));
    EXPECT_FALSE(it->second.Dev());
  }
}

TEST_F(ShadowTest, OnlyEarlierGroupsHideAndDefaultComesLast) {
  // The same rule twice in one group, and in "default" listed first: neither is reported; the
  // later group's copy is hidden by the earlier group's, never the other way round.
  std::vector<Route> routes{
      G("default", {S("sd", {R("DOMAIN,x.com")})}),
      G("a", {S("sa", {R("DOMAIN,x.com"), R("DOMAIN,x.com")}), S("sa2", {R("DOMAIN,x.com")})}),
      G("b", {S("sb", {R("DOMAIN,x.com")})}),
  };
  // default is matched last wherever it stands in the list, so its copy hides nothing here, and it
  // isn't reported as hidden either.
  auto got = Shadowed(routes, nullptr, nullptr);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got.begin()->first, ShadowKey("sb", "DOMAIN,x.com"));
  EXPECT_EQ(got.begin()->second.Route, "a");
  EXPECT_EQ(got.begin()->second.Service, "sa");  // the first entry that covers it
}

TEST_F(ShadowTest, SwitchedOffRulesAndServicesNeitherHideNorAreReported) {
  Rule off = R("DOMAIN,a.com");
  off.Off = true;
  Service offSvc = S("soff", {R("DOMAIN,b.com")});
  offSvc.Off = true;
  // Gives the switched-off service three ways to hide something: its own rule for b.com, the
  // exception for c.com, and the rule set. None may count.
  offSvc.Except = {"c.com"};
  offSvc.Source = "set";
  std::vector<Route> routes{
      G("a", {S("sa", {off}), offSvc}),
      G("b", {S("sb", {R("DOMAIN,a.com"), R("DOMAIN,b.com"), R("DOMAIN,www.c.com")})}),
      G("c", {S("sc", {off})}),
  };
  // Claims every host it is asked about, so looking into the switched-off service's rule set would
  // make all three rules of sb show up.
  SetMatch all = [](const std::string&, const std::string& host, const std::string&) -> std::optional<std::string> {
    return "DOMAIN-SUFFIX," + host;
  };
  EXPECT_TRUE(Shadowed(routes, nullptr, all).empty());
}

TEST_F(ShadowTest, ExceptionHidesWithDefaultAndWordNamesIt) {
  Service yt = S("youtube", {R("DOMAIN-SUFFIX,youtube.com", true)}, "stream");
  yt.Builtin = true;
  yt.Name = "YouTube";
  // Traffic for an exception goes to default, so a later group's rule for a name below it never
  // gets its turn.
  yt.Except = {"music.youtube.com"};
  Route stream = G("stream", {yt});
  stream.Label = "Streaming";
  std::vector<Route> routes{stream, G("b", {S("sb", {R("DOMAIN,api.music.youtube.com")})})};
  auto got = Shadowed(routes, nullptr, nullptr);
  ASSERT_EQ(got.size(), 1u);
  const Shadow& sh = got.begin()->second;
  // Route is where the traffic ends up, not the group that holds the service; Word finds that
  // group, Streaming, through the service id.
  EXPECT_EQ(sh, (Shadow{"default", "youtube", "*.music.youtube.com"}));
  EXPECT_EQ(sh.Word(routes),
            "Never matches: the exception *.music.youtube.com of Streaming / " + ServiceTitle(yt) + " sends it to Other first");
  i18n::Set("zh");
  // ServiceTitle is called again after the switch because it too follows the current language.
  EXPECT_EQ(sh.Word(routes),
            "不会生效：「Streaming / " + ServiceTitle(yt) + "」的例外 *.music.youtube.com 先把它交给「其他流量」");
}

TEST_F(ShadowTest, RuleSetHidesWhatItProvablyTakes) {
  Service set = S("ads", {}, "a");
  set.Source = "https://rules.example/ads.list";
  std::vector<std::tuple<std::string, std::string, std::string>> asked;
  // Answers with the set's matching entry in each of the spellings a list may use: bare name,
  // suffix line, "+." form, range with and without a rule type.
  SetMatch match = [&](const std::string& id, const std::string& host,
                       const std::string& addr) -> std::optional<std::string> {
    asked.emplace_back(id, host, addr);
    // A bare name covers DOMAIN,Exact.com but not the suffix rule for the same name, which also
    // takes the subdomains.
    if (host == "exact.com") return "exact.com";
    if (host == "sfx.com" || host == "x.sfx.com") return "DOMAIN-SUFFIX,sfx.com";
    if (host == "plus.com") return "+.plus.com";
    if (addr == "10.1.0.0") return "IP-CIDR,10.0.0.0/8,no-resolve";
    // The entry holds the address asked about, but a /24 is only a part of the rule's /16, so that
    // rule must not be reported.
    if (addr == "10.2.0.0") return "10.2.0.0/24";
    return std::nullopt;
  };
  std::vector<Route> routes{
      G("a", {set}),
      G("b", {S("sb",
                {R("DOMAIN,Exact.com"), R("DOMAIN-SUFFIX,exact.com"), R("DOMAIN-SUFFIX,x.sfx.com"),
                 R("DOMAIN-SUFFIX,plus.com"), R("IP-CIDR,10.1.0.0/16,no-resolve"),
                 R("IP-CIDR,10.2.0.0/16,no-resolve"), R("DOMAIN,other.com"), R("GEOIP,cn")})}),
  };
  auto got = Shadowed(routes, nullptr, match);
  std::map<std::string, std::string> shown;
  for (const auto& [k, v] : got) {
    EXPECT_EQ(v.Route, "a");
    EXPECT_EQ(v.Service, "ads");
    // A NUL separates service id and rule text in the key; what follows it is the text.
    shown[k.substr(k.find('\0') + 1)] = v.Rule;
  }
  EXPECT_EQ(shown, (std::map<std::string, std::string>{
                       {"DOMAIN,Exact.com", "exact.com"},
                       {"DOMAIN-SUFFIX,x.sfx.com", "DOMAIN-SUFFIX,sfx.com"},
                       {"DOMAIN-SUFFIX,plus.com", "+.plus.com"},
                       {"IP-CIDR,10.1.0.0/16,no-resolve", "IP-CIDR,10.0.0.0/8,no-resolve"},
                   }));
  // The set is asked with the lower-cased name, or with the address alone.
  EXPECT_NE(std::find(asked.begin(), asked.end(), std::make_tuple(std::string("ads"), std::string("exact.com"), std::string())),
            asked.end());
  EXPECT_NE(std::find(asked.begin(), asked.end(), std::make_tuple(std::string("ads"), std::string(), std::string("10.1.0.0"))),
            asked.end());
  // Without a match function a rule set hides nothing.
  EXPECT_TRUE(Shadowed(routes, nullptr, nullptr).empty());
}

TEST_F(ShadowTest, DeveloperNetworksTakeBuiltinRulesFirst) {
  Service lan = S("lan", {R("IP-CIDR,192.168.0.0/16,no-resolve", true)});
  lan.Builtin = true;
  std::vector<Route> routes{
      G("a", {S("sa", {R("DOMAIN,x.com")})}),
      G("b", {lan, S("mine", {R("IP-CIDR,192.168.1.0/24,no-resolve"), R("DOMAIN,x.com")})}),
      G("default", {S("sd", {R("IP-CIDR,192.168.2.0/24,no-resolve", true)})}),
  };
  // Says yes to user rules as well, so it is the built-in flag and not the text that decides what
  // gets reported as taken by the developer networks.
  DevTest dev = [](const std::string& text) { return text.starts_with("IP-CIDR,192.168.") || text == "DOMAIN,x.com"; };
  auto got = Shadowed(routes, dev, nullptr);
  // The built-in rule is taken by the developer networks; the user's rule is left to the screen,
  // and the developer test wins over the earlier group's rule; "default" is never reported.
  ASSERT_EQ(got.size(), 1u);
  auto it = got.find(ShadowKey("lan", "IP-CIDR,192.168.0.0/16,no-resolve"));
  ASSERT_NE(it, got.end());
  EXPECT_TRUE(it->second.Dev());
  EXPECT_EQ(it->second.Word(routes), "Never matches: Developer networks, ahead of every group, take it first");
  // Without the test the user's rule is hidden by group a's.
  EXPECT_EQ(Shadowed(routes, nullptr, nullptr).count(ShadowKey("mine", "DOMAIN,x.com")), 1u);
}

TEST_F(ShadowTest, WordNamesGroupAndService) {
  std::vector<Route> routes{G("a", {S("sa", {R("DOMAIN-SUFFIX,x.com")})})};
  routes[0].Label = "Work";
  routes[0].Services[0].Name = "Mail";
  // The ids are looked up in the given routes, and the label is shown in place of the group's id.
  EXPECT_EQ((Shadow{"a", "sa", "*.x.com"}).Word(routes),
            "Never matches: Work / " + ServiceTitle(routes[0].Services[0]) + ", above, takes it first by *.x.com");
  // A service that no group holds: the group alone; a group that is gone: its id.
  EXPECT_EQ((Shadow{"a", "gone", "*.x.com"}).Word(routes), "Never matches: Work, above, takes it first by *.x.com");
  EXPECT_EQ((Shadow{"zz", "gone", "y"}).Word(routes), "Never matches: zz, above, takes it first by y");
  i18n::Set("zh");
  EXPECT_EQ((Shadow{"a", "gone", "*.x.com"}).Word(routes), "不会生效：上面「Work」的 *.x.com 先匹配");
}

TEST_F(ShadowTest, BuiltTemplateWithUserRules) {
  // A user rule in a later group for a name an earlier built-in service takes is reported; the
  // template itself has no hidden built-in rules.
  auto plain = Build(Plan{}, {});
  // The key is cut at its NUL, so a failure prints the hidden rule itself.
  for (const auto& [k, v] : Shadowed(plain, nullptr, nullptr)) ADD_FAILURE() << k.substr(k.find('\0') + 1);
  // The first group (in match order) with a built-in suffix rule, and a group after it.
  std::string first, value, later;
  // later is set before the services are searched, so it can't be the same group as first: when a
  // group supplies first, the next one visited that isn't default becomes later.
  for (const auto& r : Listed(plain)) {
    if (r.ID == "default") continue;
    if (!first.empty() && later.empty()) later = r.ID;
    for (const auto& s : r.Services)
      for (const auto& l : s.Live())
        if (first.empty() && l.Kind == "suffix") first = r.ID, value = l.Value;
  }
  ASSERT_FALSE(later.empty());
  std::vector<UserRule> rules{UserRule{.Kind = "domain", .Value = "www." + value, .Route = later}};
  auto routes = Build(Plan{}, rules);
  auto got = Shadowed(routes, nullptr, nullptr);
  auto it = got.find(ShadowKey(MineID(later), "DOMAIN,www." + value));
  ASSERT_NE(it, got.end()) << later << " " << value;
  EXPECT_EQ(it->second.Route, first);
}

TEST_F(ShadowTest, PointlessIsDefaultOnly) {
  EXPECT_TRUE(Pointless("default"));
  // The id is compared exactly, so "Default" is not the default group.
  for (const char* id : {"", "ai", "Default", "direct"}) EXPECT_FALSE(Pointless(id)) << id;
}

}  // namespace
}  // namespace zorel::routes
