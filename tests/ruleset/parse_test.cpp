/*
 * Checks rule lists from raw text to lookup. Parse turns text into a Set holding the chosen
 * behavior, the kept rules and a count of skipped entries. A whole config is refused instead, with
 * its targets reported through ConfigError so that parseTarget can take the rules of one of them.
 * The later tests call the normalising helpers directly, then build Matcher from hand-written sets
 * and check which rule text answers a query. The tests share no data, just the language set before
 * each one.
 */
#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ruleset/parse.h"
#include "testing/testing.h"

namespace zorel::ruleset {
namespace {

using Strings = std::vector<std::string>;

// The path starts from a source directory fixed at build time, so the tests find their data from
// any working directory. The macro has to be a string literal, since it is joined to the next
// literal by the compiler.
std::string fixture(const std::string& name) {
  std::string path = ZOREL_SOURCE_DIR "/tests/ruleset/testdata/";
  path += name;
  return zorel::testing::ReadFileOrDie(path);
}

class RuleSetParse : public ::testing::Test {
 protected:
  // Error texts are compared word for word below, so the language must be English before each
  // test.
  void SetUp() override { i18n::Set("en"); }
};

// Each format users import, read whole.
TEST_F(RuleSetParse, FormatsOfOtherClients) {
  struct Case {
    std::string file, behavior;
    Strings rules;
    int64_t skipped;
  };
  const Case cases[] = {
      {"domain.yaml", "domain", {"+.google.com", "youtube.com", ".ytimg.com", "*.gvt1.com"}, 2},
      {"ipcidr.yaml", "ipcidr", {"91.108.4.0/22", "91.108.8.0/22", "2001:b28:f23d::/48"}, 1},
      {"classical.yaml",
       "classical",
       {"DOMAIN-SUFFIX,example.com", "DOMAIN,api.example.com", "DOMAIN-KEYWORD,tracker",
        "IP-CIDR,1.2.3.0/24,no-resolve", "IP-CIDR,9.9.9.0/24,src", "PROCESS-NAME,curl",
        "DOMAIN-REGEX,^ads\\..*,\\.com$", "AND,((DOMAIN,x.com),(NETWORK,UDP))"},
       3},
      {"list.txt",
       "classical",
       {"DOMAIN-SUFFIX,openai.com", "DOMAIN,chatgpt.com,no-resolve", "IP-CIDR6,2606:4700::/32,no-resolve"},
       1},
      {"domains.txt", "domain", {"example.org", "+.cdn.example.org", "example.net"}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto s = Parse(fixture(c.file));
    // A failed parse has no set to read, so this ends the whole test and the remaining cases don't
    // run.
    ASSERT_TRUE(s) << s.error().message();
    EXPECT_EQ(s->Behavior, c.behavior);
    EXPECT_EQ(s->Rules, c.rules);
    EXPECT_EQ(s->Skipped, c.skipped);
  }
}

TEST_F(RuleSetParse, WholeConfigNamesItsTargets) {
  ConfigError cfg;
  // The call fails and still fills cfg: the error says what the source is, cfg says what could be
  // taken from it.
  auto s = Parse(fixture("config.yaml"), &cfg);
  ASSERT_FALSE(s);
  EXPECT_TRUE(s.error().Is(kKindConfig));
  EXPECT_EQ(s.error().message(), "This is a whole config, not a rule list");
  std::vector<ConfigTarget> want = {{"Media", 2, 0}, {"AI", 1, 0}, {"DIRECT", 1, 1}};
  EXPECT_EQ(cfg.Targets, want);
  EXPECT_EQ(cfg.Skipped, 2);  // RULE-SET and MATCH

  // The rules come back without their target, ready to stand alone as a classical list.
  auto media = parseTarget(fixture("config.yaml"), "Media");
  ASSERT_TRUE(media);
  EXPECT_EQ(media->Behavior, "classical");
  EXPECT_EQ(media->Rules, (Strings{"DOMAIN-SUFFIX,netflix.com", "DOMAIN,nflxvideo.net"}));
  // A config without the asked target and a source that is no config at all give different
  // messages.
  EXPECT_EQ(parseTarget(fixture("config.yaml"), "Nope").error().message(), "The config has no usable rules for Nope");
  EXPECT_EQ(parseTarget(fixture("domains.txt"), "Media").error().message(),
            "This source isn't a whole config, so it has no targets to take rules from");

  ConfigError none;
  auto empty = Parse("proxies: []\nrules:\n  - MATCH,DIRECT\n", &none);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "This is a whole config, and none of its rules can be imported on their own");
  EXPECT_TRUE(none.Targets.empty());
  EXPECT_EQ(none.Skipped, 1);
}

TEST_F(RuleSetParse, Refusals) {
  // The explicit length of 14 keeps the final NUL byte in the input; built from the literal alone,
  // the string would end at the newline and look like a normal list.
  EXPECT_EQ(Parse(std::string("DOMAIN,a.com\n\0", 14)).error().message(),
            "Binary .mrs lists aren't supported yet. Use the .yaml or .list version");
  // No NUL here: bytes that aren't valid UTF-8 are enough for the same refusal, even after a good
  // line.
  EXPECT_EQ(Parse("example.com\n\xff\xfe").error().message(),
            "Binary .mrs lists aren't supported yet. Use the .yaml or .list version");
  EXPECT_EQ(Parse("# only comments\n\n// here\n").error().message(),
            "No usable rules found. Check that this is a rule list");
  // A YAML document with rules and no payload is a configuration; with payload it is a list.
  EXPECT_TRUE(Parse("rules:\n  - DOMAIN,a.com,X\n").error().Is(kKindConfig));
  // The rules section is ignored here, so b.com doesn't appear.
  auto both = Parse("payload:\n  - a.com\nrules:\n  - DOMAIN,b.com,X\n");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->Rules, Strings{"a.com"});
}

TEST_F(RuleSetParse, BehaviourChoice) {
  // A tie, three against three, goes to domain. One more address makes it four against three and
  // ipcidr wins. The losing kind is counted as skipped.
  auto three = Parse("a.com\nb.com\nc.com\n1.1.1.1\n2.2.2.2\n3.3.3.3\n");
  EXPECT_EQ(three->Behavior, "domain");
  EXPECT_EQ(three->Skipped, 3);
  auto four = Parse("a.com\nb.com\nc.com\n1.1.1.1\n2.2.2.2\n3.3.3.3\n4.4.4.4\n");
  EXPECT_EQ(four->Behavior, "ipcidr");
  EXPECT_EQ(four->Rules.size(), 4u);
  EXPECT_EQ(four->Skipped, 3);
  std::string hundred;
  for (int i = 0; i < 100; i++) hundred += "d" + std::to_string(i) + ".example.com\n";
  // Classical isn't chosen by majority: one typed rule outweighs 100 plain domains, which are all
  // skipped.
  auto one = Parse(hundred + "DOMAIN,x.com\n");
  EXPECT_EQ(one->Behavior, "classical");
  EXPECT_EQ(one->Skipped, 100);
}

TEST_F(RuleSetParse, Normalising) {
  struct Case {
    std::string in;
    // No value means the rule is refused. Kept rules lose their target, and options come out in a
    // fixed order, no-resolve before src, whatever the input order.
    std::optional<std::string> out;
  } rules[] = {
      {" domain , MiXed.Example.COM , Target , no-resolve ", "DOMAIN,mixed.example.com,no-resolve"},
      {"IP-CIDR,10.0.0.0/33", std::nullopt},
      {"DOMAIN,", std::nullopt},
      {"DOMAIN", std::nullopt},
      {"RULE-SET,x", std::nullopt},
      {"AND,((DOMAIN,a.com),(RULE-SET,x))", std::nullopt},
      {"OR,((DOMAIN,a.com),( match ))", std::nullopt},
      {"NOT,((DOMAIN,a.com))", "NOT,((DOMAIN,a.com))"},
      {"IP-CIDR,10.1.2.3/8,src,no-resolve", "IP-CIDR,10.1.2.3/8,no-resolve,src"},
      {"DST-PORT,443,NO-RESOLVE", "DST-PORT,443"},
      {"PROCESS-NAME-REGEX,(a+)+$", "PROCESS-NAME-REGEX,(a+)+$"},
  };
  for (const auto& c : rules) EXPECT_EQ(classicalRule(c.in), c.out) << c.in;

  EXPECT_EQ(cidrOf("1.2.3.4"), "1.2.3.4/32");
  EXPECT_EQ(cidrOf("10.9.8.7/8"), "10.0.0.0/8");
  EXPECT_EQ(cidrOf("::ffff:1.2.3.4"), "1.2.3.4/32");
  EXPECT_EQ(cidrOf("fe80::1%eth0"), "fe80::1/128");
  // Two zero runs of equal length: the first is the one shortened.
  EXPECT_EQ(cidrOf("2001:db8:0:0:1:0:0:1/128"), "2001:db8::1:0:0:1/128");
  EXPECT_EQ(cidrOf("01.2.3.4"), std::nullopt);
  EXPECT_EQ(cidrOf("1.2.3.4/08"), std::nullopt);

  // With false a leading dot is rewritten to "+."; with true it is kept.
  EXPECT_EQ(domainOf(".Example.com", false), "+.example.com");
  EXPECT_EQ(domainOf(".example.com", true), ".example.com");
  EXPECT_EQ(domainOf("localhost", false), std::nullopt);
  EXPECT_EQ(domainOf("a..com", false), std::nullopt);

  using P = std::pair<std::string, std::string>;
  // The pair is the rule without its target, then the target. MATCH takes no value, so its second
  // field is already the target; DOMAIN needs a third field to have one. Options after the target
  // rejoin the rule, and commas inside parentheses don't split.
  EXPECT_EQ(splitRule("MATCH,Proxy"), (P{"MATCH", "Proxy"}));
  EXPECT_EQ(splitRule("DOMAIN,a.com"), (P{"DOMAIN,a.com", ""}));
  EXPECT_EQ(splitRule("IP-CIDR,1.0.0.0/8,X,no-resolve"), (P{"IP-CIDR,1.0.0.0/8,no-resolve", "X"}));
  EXPECT_EQ(splitRule("AND,((DOMAIN,a.com),(NETWORK,UDP)),X"), (P{"AND,((DOMAIN,a.com),(NETWORK,UDP))", "X"}));
}

TEST_F(RuleSetParse, TargetMarker) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(Target("https://h/c.yaml#rules=AI"), (P{"https://h/c.yaml", "AI"}));
  // The last marker counts, so an earlier one stays part of the source.
  EXPECT_EQ(Target("https://h/a#rules=x#rules=B"), (P{"https://h/a#rules=x", "B"}));
  EXPECT_EQ(Target("/p/list.txt"), (P{"/p/list.txt", ""}));
  EXPECT_EQ(WithTarget("/p", "AI"), "/p#rules=AI");
  EXPECT_EQ(WithTarget("/p", ""), "/p");
}

TEST_F(RuleSetParse, Matching) {
  Set domains{"domain", {"+.example.com", "shop.example.com", ".yt.com", "*.wild.com", "+.deep.example.com"}, 0};
  Matcher m(domains);
  EXPECT_EQ(m.match("A.Deep.Example.COM.", ""), "+.deep.example.com");  // longest suffix wins
  EXPECT_EQ(m.match("x.example.com", ""), "+.example.com");
  EXPECT_EQ(m.match("example.com", ""), "+.example.com");
  // The exact name wins although "+.example.com" is listed first and covers it too.
  EXPECT_EQ(m.match("shop.example.com", ""), "shop.example.com");
  EXPECT_EQ(m.match("yt.com", ""), ".yt.com");
  // The "*." entry answers nothing, and the preview below has four entries for five rules.
  EXPECT_EQ(m.match("a.wild.com", ""), std::nullopt);
  EXPECT_EQ(m.match("example.org", "1.2.3.4"), std::nullopt);
  ASSERT_EQ(m.preview().size(), 4u);
  EXPECT_EQ(m.preview()[0].Kind, "suffix");
  EXPECT_EQ(m.preview()[0].Value, "example.com");
  EXPECT_EQ(m.preview()[1].Kind, "domain");

  Set classical{"classical",
                {"DOMAIN-SUFFIX,example.com", "DOMAIN,api.example.com", "DOMAIN-KEYWORD,track", "IP-CIDR,9.0.0.0/8,src",
                 "IP-CIDR,10.0.0.0/8,no-resolve", "IP-CIDR,10.1.0.0/16", "IP-CIDR6,2001:db8::/32"},
                0};
  Matcher c(classical);
  EXPECT_EQ(c.match("api.example.com", ""), "DOMAIN,api.example.com");  // exact before suffix
  EXPECT_EQ(c.match("a.tracker.net", ""), "DOMAIN-KEYWORD,track");
  EXPECT_EQ(c.match("", "::ffff:10.1.1.1"), "IP-CIDR,10.0.0.0/8,no-resolve");  // first listed
  // The name matches no rule, so the address is tried.
  EXPECT_EQ(c.match("nothing.org", "10.1.1.1"), "IP-CIDR,10.0.0.0/8,no-resolve");
  EXPECT_EQ(c.match("", "9.9.9.9"), std::nullopt);  // a source-address rule
  EXPECT_EQ(c.match("", "2001:db8::5"), "IP-CIDR6,2001:db8::/32");
  EXPECT_EQ(c.preview().size(), 5u);
  EXPECT_EQ(c.preview()[3].Kind, "ip");

  // A repeated rule and an unreadable address must not stop the other entries from matching.
  Set later{"domain", {"a.com", "a.com"}, 0};
  Set nets{"ipcidr", {"10.0.0.0/8", "bad"}, 0};
  EXPECT_EQ(Matcher(nets).match("", "10.2.3.4"), "10.0.0.0/8");
  EXPECT_EQ(Matcher(later).match("a.com", ""), "a.com");
}

}  // namespace
}  // namespace zorel::ruleset
