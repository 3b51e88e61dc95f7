/*
 * Checks the built-in service table, the template groups, the titles shown for groups and
 * services, and the test sites of a group. The table test walks builtins() side by side with a
 * hand-written list, so adding, dropping or reordering a service means changing both. The template
 * test then expects the same rules strung together group by group. Language is state shared by the
 * whole process, so the tests that compare translated text hold a Lang object for as long as they
 * need it.
 */
#include "routes/services.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "routes/text.h"
#include "routes/user_rule.h"

namespace zorel::routes {
namespace {

using V = std::vector<std::string>;

// Runs the test body in one language and restores Simplified Chinese after it.
struct Lang {
  explicit Lang(const char* code) { i18n::Set(code); }
  // Restoring in the destructor also covers a failed ASSERT, which returns from the test early and
  // would otherwise leave the next test in the wrong language.
  ~Lang() { i18n::Set("zh"); }
};

TEST(BuiltinsTest, TableShape) {
  // id, home group, number of domain suffixes, GeoSite/GeoIP words in order
  struct Row {
    const char* id;
    const char* group;
    size_t suffixes;
    V lists;
  } want[] = {
      {"openai", "ai", 11, {}},         {"claude", "ai", 18, {}},        {"gemini", "ai", 49, {}},
      {"perplexity", "ai", 3, {}},      {"grok", "ai", 5, {}},           {"cursor", "ai", 5, {}},
      {"poe", "ai", 2, {}},             {"mistral", "ai", 1, {}},        {"hf", "ai", 3, {}},
      {"openrouter", "ai", 1, {}},      {"midjourney", "ai", 1, {}},     {"characterai", "ai", 1, {}},
      {"copilot", "ai", 4, {}},         {"mscopilot", "ai", 3, {}},      {"windsurf", "ai", 4, {}},
      {"groq", "ai", 1, {}},            {"metaai", "ai", 3, {}},         {"replicate", "ai", 2, {}},
      {"elevenlabs", "ai", 2, {}},      {"youtube", "media", 0, {"GEOSITE,youtube"}},
      {"netflix", "media", 2, {"GEOSITE,netflix"}},                      {"spotify", "media", 0, {"GEOSITE,spotify"}},
      {"disney", "media", 0, {"GEOSITE,disney"}},                        {"hbo", "media", 0, {"GEOSITE,hbo"}},
      {"prime", "media", 0, {"GEOSITE,primevideo"}},                     {"twitch", "media", 0, {"GEOSITE,twitch"}},
      {"tiktok", "media", 0, {"GEOSITE,tiktok"}},                        {"bahamut", "media", 0, {"GEOSITE,bahamut"}},
      {"abema", "media", 0, {"GEOSITE,abema"}},                          {"github", "dev", 5, {}},
      {"npm", "dev", 3, {}},            {"docker", "dev", 2, {}},        {"pypi", "dev", 2, {}},
      {"golang", "dev", 3, {}},         {"rust", "dev", 2, {}},          {"gitlab", "dev", 1, {}},
      {"bitbucket", "dev", 1, {}},      {"so", "dev", 1, {}},            {"cdn", "dev", 2, {}},
      {"vercel", "dev", 1, {}},         {"brew", "dev", 1, {}},
      {"lan", "direct", 0, {"GEOSITE,private", "GEOIP,private,no-resolve"}},
      {"cn", "direct", 0, {"GEOSITE,cn", "GEOIP,CN,no-resolve"}},
  };
  const auto& all = builtins();
  // Has to be an ASSERT: the loop indexes want by the position in all, so a longer table would
  // read past the end of the array.
  ASSERT_EQ(all.size(), std::size(want));
  // Declared outside the loop so that a domain is compared with those of every service before it,
  // not just with its own service's.
  std::vector<std::string> seen;
  for (size_t i = 0; i < all.size(); i++) {
    const builtin& b = all[i];
    SCOPED_TRACE(b.id);
    EXPECT_EQ(b.id, want[i].id);
    EXPECT_EQ(b.group, want[i].group);
    size_t suffixes = 0;
    V lists;
    for (const auto& r : b.rules) {
      // The prefix is 14 characters long, comma included, so substr(14) leaves the bare domain.
      if (hasPrefix(r, "DOMAIN-SUFFIX,")) {
        suffixes++;
        // every domain is a valid lower-case ASCII name, and no two services share one
        std::string d = r.substr(14);
        auto parsed = ParseRule("suffix", d, "ai");
        ASSERT_TRUE(parsed.has_value()) << d;
        // Getting the same text back shows that the table already holds the canonical form; an
        // upper-case letter or an unconverted international name would come back changed.
        EXPECT_EQ(parsed->Value, d);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), d), 0) << d;
        seen.push_back(d);
        // a service's own domains only: never a widget or analytics host that every other
        // site embeds too, which would send their traffic along this service's route
        for (std::string shared : {"intercom.io", "intercomcdn.com", "statsig.com", "statsigapi.net", "usefathom.com",
                                   "featuregates.org", "featureassets.org", "prodregistryv2.org"})
          EXPECT_FALSE(d == shared || d.ends_with("." + shared)) << d;
      } else {
        // Lists are compared as whole lines and in order, so "GEOIP,CN" without its no-resolve
        // would fail here.
        lists.push_back(r);
      }
    }
    EXPECT_EQ(suffixes, want[i].suffixes);
    EXPECT_EQ(lists, want[i].lists);
    // Reads both ways: cn must have exceptions and no other service may have them.
    EXPECT_EQ(b.except.empty(), b.id != "cn");
  }
  // netflix: the GeoSite list first, then its own domains
  EXPECT_TRUE(hasPrefix(builtinOf("netflix")->rules[0], "GEOSITE,"));
  ASSERT_EQ(builtinOf("cn")->except.size(), 2u);
  // At least one of the exceptions must be in its Punycode form, which is how an international
  // name appears in a DNS query.
  EXPECT_TRUE(std::any_of(builtinOf("cn")->except.begin(), builtinOf("cn")->except.end(),
                          [](const std::string& d) { return d.find("xn--") != std::string::npos; }));
  EXPECT_EQ(builtinOf("nope"), nullptr);
}

TEST(BuiltinsTest, SvWords) {
  // The words are split at runs of spaces and tabs, and blanks at either end give no empty rule.
  // The prefix picks the rule: "geoip:CN" becomes "GEOIP,CN,no-resolve", while a word without a
  // prefix becomes a domain suffix.
  builtin b = sv("x", "X", "dev", " geo:abc  geoip:CN\texample.com ");
  EXPECT_EQ(b.rules, (V{"GEOSITE,abc", "GEOIP,CN,no-resolve", "DOMAIN-SUFFIX,example.com"}));
  EXPECT_EQ(except(b, "a.com b.com").except, (V{"a.com", "b.com"}));
}

TEST(RuleOfTest, Kinds) {
  struct Case {
    const char* text;
    const char* kind;
    const char* value;
  } cases[] = {
      {"GEOIP,CN,no-resolve", "geoip", "CN"},
      {"DOMAIN-SUFFIX,example.com", "suffix", "example.com"},
      {"DOMAIN,a.example.com", "domain", "a.example.com"},
      {"DOMAIN-KEYWORD,goog", "keyword", "goog"},
      {"IP-CIDR,10.0.0.0/8,no-resolve", "ip", "10.0.0.0/8"},
      {"IP-CIDR6,2001:db8::/32", "ip", "2001:db8::/32"},
      {"GEOSITE,cn", "geo", "cn"},
      {"PROCESS-NAME,curl", "app", "curl"},
      {"MATCH,DIRECT", "", "DIRECT"},
      {"PROCESS-PATH-WILDCARD,*/Safari.app/*", "", "*/Safari.app/*"},
      {"DST-PORT,8080/9000-9100", "port", "8080/9000-9100"},
      {"AND,((NETWORK,UDP),(DST-PORT,5000))", "port", "udp:5000"},
  };
  // The value is the part between the rule's type and its options, so no-resolve is dropped from
  // it. An unsupported type such as MATCH gets an empty kind but keeps its value, and the AND form
  // is folded into "udp:5000".
  for (const auto& c : cases) {
    Rule r = ruleOf(c.text);
    EXPECT_EQ(r.Text, c.text);
    EXPECT_EQ(r.Kind, c.kind) << c.text;
    EXPECT_EQ(r.Value, c.value) << c.text;
    // ruleOf fills in nothing but text, kind and value. Resolve stays false even for the IP-CIDR6
    // line, which carries no no-resolve; callers set the flags themselves.
    EXPECT_FALSE(r.Builtin || r.Off || r.Resolve);
  }
}

TEST(TemplateTest, GroupsAndRules) {
  auto t = Template();
  // The order of the groups matters as well as their number, because the checks below pick groups
  // by index.
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(TemplateIDs(), (V{"default", "reject", "ai", "media", "dev", "direct"}));
  const Route& direct = t[5];
  // This is the lan service's two rules followed by the two of cn, in table order.
  EXPECT_EQ(direct.Rules, (V{"GEOSITE,private", "GEOIP,private,no-resolve", "GEOSITE,cn", "GEOIP,CN,no-resolve"}));
  EXPECT_TRUE(direct.Direct);
  EXPECT_FALSE(direct.Reject);
  // The reject group carries both flags, so code that tests Direct alone will also pick up reject.
  EXPECT_TRUE(t[1].Reject && t[1].Direct);
  const Route& media = t[3];
  ASSERT_GE(media.Rules.size(), 4u);
  // YouTube gives one list and no suffixes, Netflix one list and two suffixes: 1 + 1 + 2 makes the
  // first four rules.
  EXPECT_EQ(V(media.Rules.begin(), media.Rules.begin() + 4),
            (V{"GEOSITE,youtube", "GEOSITE,netflix", "DOMAIN-SUFFIX,nflxvideo.net", "DOMAIN-SUFFIX,nflxso.net"}));
  EXPECT_TRUE(t[0].Rules.empty());
  EXPECT_TRUE(t[1].Rules.empty());
  EXPECT_EQ(t[2].Color, "--r-ai");
  // fresh copies
  t[0].Name = "changed";
  EXPECT_EQ(Template()[0].Name, "默认");
}

TEST(TitleTest, BothLanguages) {
  // A label set by the user wins in both languages, whereas the stored Chinese names of known ids
  // are translated.
  Route renamed{.ID = "ai", .Name = "AI 服务", .Label = "Bots"};
  Route def{.ID = "default", .Name = "默认"};
  Route ai{.ID = "ai", .Name = "AI 服务"};
  Route user{.ID = "g1", .Name = "g1"};
  // The stored name is Chinese; the English title comes from a translation, and a brand name such
  // as OpenAI stays as it is.
  Service cn{.ID = "cn", .Name = "国内网站", .Builtin = true};
  Service openai{.ID = "openai", .Name = "OpenAI", .Builtin = true};
  Service mine{.ID = "mine:ai", .Mine = true};
  Route summary{.Summary = "国内网站 · 局域网"};
  Route other{.Summary = "YouTube"};
  {
    Lang zh("zh");
    EXPECT_EQ(Title(renamed), "Bots");
    EXPECT_EQ(Title(def), "其他流量");
    EXPECT_EQ(Title(ai), "AI 服务");
    EXPECT_EQ(Title(user), "g1");
    EXPECT_EQ(ServiceTitle(cn), "国内网站");
    EXPECT_EQ(ServiceTitle(openai), "OpenAI");
    EXPECT_EQ(ServiceTitle(mine), "我添加的");
    EXPECT_EQ(Describe(summary), "国内网站 · 局域网");
  }
  {
    Lang en("en");
    EXPECT_EQ(Title(renamed), "Bots");
    EXPECT_EQ(Title(def), "Other");
    EXPECT_EQ(Title(ai), "AI");
    EXPECT_EQ(ServiceTitle(cn), "Mainland sites");
    EXPECT_EQ(ServiceTitle(openai), "OpenAI");
    EXPECT_EQ(ServiceTitle(mine), "Added by me");
    // Each part between the dots is translated by itself. The wording is the summary's own: the
    // same service is titled "Mainland sites" above.
    EXPECT_EQ(Describe(summary), "Mainland China sites · LAN");
    EXPECT_EQ(Describe(other), "YouTube");
  }
}

TEST(TargetsTest, DefaultsAndExpected) {
  auto ai = DefaultTargets("ai");
  ASSERT_EQ(ai.size(), 3u);
  EXPECT_EQ(ai[0].Name, "OpenAI");
  EXPECT_TRUE(hasSuffix(ai[0].URL, "/v1/models"));
  EXPECT_EQ(DefaultTargets("media")[0].Name, "YouTube");
  EXPECT_TRUE(hasSuffix(DefaultTargets("media")[0].URL, "/generate_204"));
  EXPECT_TRUE(hasSuffix(DefaultTargets("dev")[3].URL, "/v2/"));
  EXPECT_TRUE(DefaultTargets("direct").empty());
  // A group that the user made has no default sites, the same answer as for direct.
  EXPECT_TRUE(DefaultTargets("g1").empty());
  for (const char* g : {"default", "ai", "media", "dev"}) {
    // The defaults must pass the check that a user's own list has to pass.
    EXPECT_TRUE(ValidTargets(g, DefaultTargets(g)).has_value()) << g;
    for (const auto& t : DefaultTargets(g)) EXPECT_TRUE(hasPrefix(t.URL, "https://")) << t.URL;
  }
  // the two API sites answer 403 without credentials
  EXPECT_EQ(Expected(ai[0].URL), "100-402/404-599");
  // The two ranges together leave out exactly one status, 403, so that answer counts as a failure.
  EXPECT_EQ(Expected(ai[1].URL), "100-402/404-599");
  // The host is compared without regard to case, port or path. A link that can't be parsed gives
  // the empty string, just like an ordinary site.
  EXPECT_EQ(Expected("https://API.OPENAI.COM:443/x"), "100-402/404-599");
  EXPECT_EQ(Expected("https://www.google.com/"), "");
  EXPECT_EQ(Expected("not a link"), "");
  EXPECT_EQ(Expected("https://bad host/"), "");
}

TEST(TargetsTest, ParseTarget) {
  auto r = ParseTarget("  www.example.com/path?q=1  ");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, "example.com");
  EXPECT_EQ(r->second, "https://www.example.com/path?q=1");
  r = ParseTarget("http://host.test:8080/");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->first, "host.test");
  EXPECT_EQ(r->second, "http://host.test:8080/");

  Lang en("en");
  for (const char* bad : {"ftp://files.example.com", " ftp://x.test ", "https://", "https://a b.test/", "https://x.test:port/"}) {
    auto e = ParseTarget(bad);
    ASSERT_FALSE(e.has_value()) << bad;
    EXPECT_EQ(e.error().message(), std::string("A test site must be an http or https link: ") + bad);
  }
  EXPECT_FALSE(ParseTarget("").has_value());
}

TEST(TargetsTest, ValidTargets) {
  Lang en("en");
  // Turns the result into one string, where empty means accepted.
  auto msg = [](std::string_view g, const std::vector<Target>& t) {
    auto s = ValidTargets(g, t);
    return s ? std::string() : s.error().message();
  };
  Target a{"A", "https://a.test/"};
  // Fails on the group even with an empty list, so the group is looked at before the number of
  // sites.
  EXPECT_EQ(msg("direct", {}), "Route direct can't have test sites");
  EXPECT_EQ(msg("reject", {a}), "Route reject can't have test sites");
  EXPECT_EQ(msg("ai", {}), "Keep at least one test site");
  std::vector<Target> seven;
  for (int i = 0; i < 7; i++) seven.push_back(Target{"s", "https://s" + std::to_string(i) + ".test/"});
  EXPECT_EQ(msg("ai", seven), "A route can have at most 6 test sites");
  // Dropping one leaves six, the largest number allowed.
  seven.pop_back();
  EXPECT_EQ(msg("ai", seven), "");
  // The two copies are not next to each other, so comparing neighbours would not be enough.
  EXPECT_EQ(msg("ai", {a, Target{"B", "https://b.test/"}, a}), "Test site https://a.test/ is there twice");
  // An empty name is refused with the message about links, although the link itself is fine.
  EXPECT_EQ(msg("ai", {Target{"", "https://a.test/"}}), "A test site must be an http or https link: https://a.test/");
  // No scheme is added here, unlike in ParseTarget, so typed text has to go through ParseTarget
  // before it is stored.
  EXPECT_EQ(msg("ai", {Target{"x", "a.test"}}), "A test site must be an http or https link: a.test");
  EXPECT_EQ(msg("g1", {Target{"x", "ftp://a.test"}}), "A test site must be an http or https link: ftp://a.test");
}

}  // namespace
}  // namespace zorel::routes
