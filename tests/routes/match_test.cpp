/*
 * Checks how single user rules match a connection, how rules reported under other spellings are
 * traced back to them, and how typed text becomes a host, port and network. The first tests call
 * the matchers directly with hand-made rules. The later ones pass a Plan and rules through Build,
 * then ask ExplainConn and FindMatched about the resulting routes, where the order of groups
 * decides the answer. The language is set to English throughout because error texts are compared
 * by their opening words.
 */
#include "routes/match.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/user_rule.h"

namespace zorel::routes {
namespace {

// The language is set through a free function, so it outlives the test object. TearDown therefore
// leaves "zh" behind for whatever runs next in the same process.
class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  void TearDown() override { i18n::Set("zh"); }
};

// Service and Resolve stay at their defaults here. Tests that need Resolve set it on the finished
// rule. The route matters only to the tests that go through Build.
UserRule R(std::string kind, std::string value, std::string route = "default") {
  return UserRule{.Kind = std::move(kind), .Value = std::move(value), .Route = std::move(route)};
}

// Each row tests one rule against one connection. An empty host or address and a port of 0 mean
// that part is not known, and a rule needing an unknown part must not match.
TEST_F(MatchTest, RuleTakesConnection) {
  struct Case {
    UserRule rule;
    std::string host;
    int port;
    bool udp;
    std::string addr;
    bool want;
  };
  const Case cases[] = {
      {R("suffix", "example.com"), "example.com", 0, false, "", true},
      {R("suffix", "example.com"), "WWW.Example.COM.", 0, false, "", true},
      {R("suffix", "example.com"), "badexample.com", 0, false, "", false},
      {R("suffix", "example.com"), "", 0, false, "", false},
      {R("keyword", "tube"), "www.youtube.com", 0, false, "", true},
      {R("keyword", "tube"), "", 0, false, "", false},
      {R("domain", "a.example.com"), "a.example.com", 0, false, "", true},
      {R("domain", "a.example.com"), "b.a.example.com", 0, false, "", false},
      {R("ip", "10.0.0.0/8"), "", 0, false, "::ffff:10.1.2.3", true},
      {R("ip", "10.0.0.0/8"), "", 0, false, "11.1.2.3", false},
      {R("ip", "10.0.0.0/8"), "", 0, false, "not-an-address", false},
      {R("ip", "2001:db8::/32"), "", 0, false, "2001:db8::1", true},
      {R("port", "udp:6881"), "", 6881, true, "", true},
      {R("port", "udp:6881"), "", 6881, false, "", false},
      {R("port", "6881"), "", 6881, false, "", true},
      {R("port", "6881"), "", 6881, true, "", true},
      {R("port", "6881-6889"), "", 6889, false, "", true},
      {R("port", "6881-6889"), "", 6890, false, "", false},
      {R("port", "6881-6889"), "", 0, false, "", false},
      {R("geo", "youtube"), "youtube.com", 0, false, "", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesConn(c.rule, c.host, c.port, c.udp, c.addr), c.want)
        << c.rule.Kind << " " << c.rule.Value << " vs " << c.host << ":" << c.port << " " << c.addr;
  // This call passes no port at all, so a port rule has nothing to compare and must be refused.
  EXPECT_FALSE(Matches(R("port", "6881"), "", ""));
}

// The second argument is the process name and the third its path. The path's last part is used
// only when the name is empty, which is why "wget" with /usr/bin/curl fails. Both slash styles
// work, and a trailing slash is skipped.
TEST_F(MatchTest, AppRules) {
  EXPECT_TRUE(MatchesApp(R("app", "telegram"), "", "C:\\Apps\\Telegram"));
  EXPECT_TRUE(MatchesApp(R("app", "curl"), "", "/usr/bin/curl/"));
  EXPECT_FALSE(MatchesApp(R("app", "curl"), "wget", "/usr/bin/curl"));
  EXPECT_TRUE(MatchesApp(R("app", "curl"), "CURL", ""));
  EXPECT_FALSE(MatchesApp(R("suffix", "curl"), "curl", ""));
}

// The rule type may arrive as "DomainSuffix" or "DOMAIN-SUFFIX", and values compare without letter
// case. The type must still fit the kind, so "Domain" is no answer to a suffix rule.
TEST_F(MatchTest, ReportedRule) {
  EXPECT_TRUE(Matched(R("suffix", "example.com"), "DomainSuffix", "Example.com"));
  EXPECT_TRUE(Matched(R("suffix", "example.com"), "DOMAIN-SUFFIX", "example.com"));
  EXPECT_FALSE(Matched(R("suffix", "example.com"), "Domain", "example.com"));
  EXPECT_TRUE(Matched(R("ip", "10.0.0.0/8"), "IPCIDR6", "10.0.0.0/8"));
  EXPECT_TRUE(Matched(R("ip", "10.0.0.0/8"), "IPCIDR", "10.0.0.0/8"));
  // A port rule with a network is reported as a compound AND of network and port, while a plain
  // port comes back as a simple DstPort.
  EXPECT_TRUE(Matched(R("port", "udp:6881"), "AND", "((Network,udp) && (DstPort,6881))"));
  EXPECT_TRUE(Matched(R("port", "6881"), "DstPort", "6881"));
  EXPECT_TRUE(Matched(R("geo", "youtube"), "geosite", "YouTube"));
  EXPECT_TRUE(Matched(R("geoip", "CN"), "GeoIP", "cn"));
  EXPECT_TRUE(Matched(R("app", "curl"), "ProcessName", "curl"));
}

TEST_F(MatchTest, ParseConn) {
  struct Case {
    std::string in, host;
    int port;
    bool udp;
  };
  // Port 0 in the expected result means none was given: a scheme such as https does not imply 443.
  // Login data, brackets and everything from the path on are dropped, and the host comes out in
  // lower case.
  const Case cases[] = {
      {"udp:Example.COM:443", "example.com", 443, true},
      {"udp Example.com", "example.com", 0, true},
      {"https://example.com:8443/path/x", "example.com", 8443, false},
      {"https://user:pw@example.com/a", "example.com", 0, false},
      {"[2001:db8::1]:53", "2001:db8::1", 53, false},
      {":6881", "", 6881, false},
      {"1.1.1.1", "1.1.1.1", 0, false},
      {"example.com/path/udp", "example.com", 0, false},
      // A network word counts only in front and with its separator: these are host names.
      {"tcpshield.com/docs/tcp", "tcpshield.com", 0, false},
      {"udp.example.com/udp", "udp.example.com", 0, false},
      {"udpate.com", "udpate.com", 0, false},
      {"udp example.com/tcp", "example.com", 0, true},
      {"TCP/example.com:80", "example.com", 80, false},
      // A link inside the path or the query is not where the connection goes.
      {"example.com/login?next=https://other.com", "example.com", 0, false},
      {"example.com:8080/go?to=http://other.com:81/x", "example.com", 8080, false},
      {"HTTPS://[2001:db8::2]:8443/a?b=ftp://other.com", "2001:db8::2", 8443, false},
  };
  for (const auto& c : cases) {
    auto r = ParseConn(c.in);
    // Stops before r is dereferenced when parsing failed.
    ASSERT_TRUE(r) << c.in << ": " << r.error().message();
    EXPECT_EQ(r->Host, c.host) << c.in;
    EXPECT_EQ(r->Port, c.port) << c.in;
    EXPECT_EQ(r->UDP, c.udp) << c.in;
  }
  // A written port must lie in 1 to 65535, so a typed 0 is an error although a missing port yields
  // 0. The twenty-digit number must fail too, not wrap round to some valid port.
  for (std::string bad : {"example.com:0", "example.com:70000", "example.com:x", "example.com:99999999999999999999"}) {
    auto r = ParseConn(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_TRUE(r.error().message().starts_with("Not a port: ")) << r.error().message();
  }
  auto r = ParseConn("not a host!!");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().message().starts_with("Not an IP or an IP range")) << r.error().message();
}

TEST_F(MatchTest, ExplainFollowsLineOrder) {
  Plan plan;
  std::vector<UserRule> rules = {R("suffix", "example.com", "ai"), R("geoip", "CN", "direct")};
  // The GeoIP line sits in direct, behind the ai group, so it cannot cast doubt on a name that ai
  // has already taken.
  rules[1].Resolve = true;
  auto routes = Build(plan, rules);
  auto e = ExplainConn("www.example.com", 0, false, rules, nullptr, routes);
  EXPECT_EQ(e.Route, "ai");
  EXPECT_EQ(e.Rule, "DOMAIN-SUFFIX,example.com");
  EXPECT_TRUE(e.Mine);
  EXPECT_TRUE(e.Sure);

  // A host only GeoSite/GeoIP lines could take gets no answer.
  auto none = ExplainConn("nothing-matches.invalid", 0, false, rules, nullptr, routes);
  EXPECT_EQ(none.Route, "");
  EXPECT_FALSE(none.Sure);

  // A resolving GeoIP line of an earlier group makes a later name answer unsure; an address
  // stays sure.
  std::vector<UserRule> later = {R("geoip", "CN", "ai"), R("suffix", "example.org", "direct"), R("ip", "9.9.9.0/24", "direct")};
  // Group order places ai before direct, so this line is reached before the example.org suffix,
  // whatever the order of the vector.
  later[0].Resolve = true;
  auto lr = Build(plan, later);
  auto unsure = ExplainConn("example.org", 0, false, later, nullptr, lr);
  EXPECT_EQ(unsure.Route, "direct");
  EXPECT_FALSE(unsure.Sure);
  auto addr = ExplainConn("9.9.9.9", 0, false, later, nullptr, lr);
  EXPECT_EQ(addr.Route, "direct");
  EXPECT_TRUE(addr.Sure);
}

TEST_F(MatchTest, RuleSetsAndFindMatched) {
  Plan plan;
  std::vector<UserRule> rules = {R("suffix", "example.com", "media")};
  auto routes = Build(plan, rules);
  // The service of a reported user rule.
  auto s = FindMatched(routes, "DomainSuffix", "example.com");
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Mine);
  EXPECT_FALSE(FindMatched(routes, "DomainSuffix", "unknown.example"));

  // A rule set's line answers with the set's rule through the match function.
  std::vector<Route> withSet = routes;
  // The set is added to a copy by hand, so the plain list from Build stays available without it.
  for (auto& r : withSet) {
    if (r.ID != "dev") continue;
    Service set;
    set.ID = "myset";
    set.Name = "My set";
    set.Group = "dev";
    set.Source = "https://example.net/set.yaml";
    r.Services.push_back(set);
  }
  // The reported name is the service ID with "rs-" in front: "rs-myset" leads to "myset".
  auto found = FindMatched(withSet, "RuleSet", "rs-myset");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->ID, "myset");
  // Receives the service ID without that prefix and returns the text of the set's rule that took
  // the host, or nullopt when none did.
  SetMatch match = [](const std::string& id, const std::string& host, const std::string&) -> std::optional<std::string> {
    if (id == "myset" && host == "sets.example") return "DOMAIN,sets.example";
    return std::nullopt;
  };
  auto e = ExplainConn("sets.example", 0, false, rules, match, withSet);
  EXPECT_EQ(e.Route, "dev");
  EXPECT_EQ(e.Set, "myset");
  EXPECT_EQ(e.Rule, "DOMAIN,sets.example");
  // Without a match function the set's contents can't be consulted, so its line must not claim the
  // host.
  EXPECT_FALSE(ExplainConn("sets.example", 0, false, rules, nullptr, withSet).Route == "dev");
}

}  // namespace
}  // namespace zorel::routes
