// Imported core configurations: reading and checking, their DNS values, rules and routes, the
// rewritten copies, and their place in the built configuration.
#include <gtest/gtest.h>

#include "config/build.h"
#include "config/imported_build.h"
#include "i18n/i18n.h"
#include "imported/fixture.h"
#include "imported/imported.h"

namespace zorel::imported {
namespace {

using Strings = std::vector<std::string>;

// The refusal and label texts below are compared word for word in English, so the language is set
// before each test. Set changes the process's language, and nothing here puts it back afterwards.
class Imported_ : public ::testing::Test {
 protected:
  void SetUp() override { i18n::Set("en"); }
  // Null comes back in two cases: a refusal, which is also reported as a test failure here, and an
  // accepted text that holds no routing configuration. Callers therefore assert the pointer before
  // using it.
  static std::shared_ptr<const Imported> parse(const std::string& yaml, LocalFiles lookup = {}) {
    // Calling an empty std::function throws, so a lookup that knows no local file takes its place.
    if (!lookup) lookup = [](const std::string&) { return Strings{}; };
    auto r = ParseImported(yaml, lookup);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return r ? *r : nullptr;
  }
  // An accepted text gives "<accepted>" instead of a message, so a missing refusal shows up as a
  // plain mismatch of texts. needs is handed through untouched and may stay null.
  static std::string refusal(const std::string& yaml, LocalFiles lookup = {}, std::string* needs = nullptr) {
    if (!lookup) lookup = [](const std::string&) { return Strings{}; };
    auto r = ParseImported(yaml, lookup, needs);
    return r ? std::string("<accepted>") : r.error().message();
  }
};

// The text ends with a newline inside the proxies list, so a test can go on with a top-level key
// or with more nodes at the same two-space indent.
const std::string kBase = "proxies:\n  - {name: a, type: socks5, server: 1.2.3.4, port: 1}\n";

TEST_F(Imported_, TheFixtureIsReadCheckedAndMadeSafe) {
  auto imp = parse(testing::ImportedFixture());
  ASSERT_TRUE(imp);
  EXPECT_EQ(imp->Groups.size(), 4u);
  EXPECT_EQ(imp->Rules.size(), 7u);
  // Only the sources that are used stay: the unused file provider and rule set go silently.
  EXPECT_EQ(imp->ProviderNames(), Strings{"extra"});
  // ads and cn stay. A rule set named only as a condition inside a logic rule, as cn is in the AND
  // line, counts as used.
  EXPECT_EQ(imp->RuleProviders.size(), 2u);
  EXPECT_FALSE(imp->RuleProviders.count("never"));
  EXPECT_FALSE(imp->RuleProviders.at("ads")["path"].IsDefined());
  // Zero even though ads is fetched over http: the one node source left, extra, is inline.
  EXPECT_EQ(imp->Downloads(), 0);
  // An inline source and an unknown name add no host and cause no error.
  EXPECT_EQ(imp->RemoteHosts({"ads", "extra", "nothing"}), Strings{"rules.example.net"});
  // Not every ignored key is listed: allow-lan, mode, log-level and external-controller are in the
  // file too.
  EXPECT_EQ(imp->Unused, (Strings{"dns", "hosts", "mixed-port"}));
  // What would read the user's files or fetch a web interface is taken out and listed.
  EXPECT_EQ(imp->Dropped, (Strings{"rule-providers.ads: path", "proxies: Key: private-key", "external-ui", "external-ui-url"}));
  for (const auto& p : imp->Proxies) EXPECT_FALSE(p["private-key"].IsDefined()) << nameOf(p);

  EXPECT_EQ(imp->Match(), "Proxy");
  // Targets come once each, in the order the rules first reach them, with a sub-rule's lines read
  // where it is called. Proxy is first met in web, after HK, and DIRECT already stands second
  // through the AND line.
  EXPECT_EQ(imp->Targets(), (Strings{"REJECT", "DIRECT", "Streaming", "HK", "Proxy"}));
  EXPECT_EQ(imp->RulesTo("DIRECT"), 3);  // two top-level lines and one of the sub-rule
  auto routes = imp->Routes();
  // The order differs from Targets: the target of MATCH leads as default, the other groups follow
  // in rule order, and direct and reject close the list although REJECT is the first target met.
  ASSERT_EQ(routes.size(), 5u);
  EXPECT_EQ(routes[0].ID, "default");
  EXPECT_EQ(routes[0].Name, "Proxy");
  // The two are MATCH,Proxy and the line DST-PORT,443,Proxy inside web.
  EXPECT_EQ(routes[0].Summary, "2 rules point here");
  EXPECT_EQ(routes[1].ID, "g1");
  EXPECT_EQ(routes[1].Name, "Streaming");
  EXPECT_EQ(routes[2].Name, "HK");
  EXPECT_EQ(routes[3].ID, "direct");
  EXPECT_EQ(routes[3].Label, "Direct");
  EXPECT_EQ(routes[4].ID, "reject");
  EXPECT_TRUE(routes[4].Reject);
}

TEST_F(Imported_, RefusalsOfTheCheck) {
  struct Case {
    std::string yaml, want;
  };
  // Some of these turn on a detail. A quoted 'true' is a text and not a boolean, so include-all
  // adds no members. A backtick separates the patterns of a filter, so 'a`(b' fails on its second
  // half, the unclosed "(b". The faulty sources are each used by a rule or a group, because an
  // unused one would be left out silently before its fault mattered.
  const std::vector<Case> cases = {
      {kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\n", "This config has route groups but no rules"},
      {kBase + "proxy-groups:\n  - {name: G, type: select, include-all: 'true'}\nrules: ['MATCH,G']\n", "Route group G has no members"},
      {kBase + "proxy-groups:\n  - {name: G, type: relay, proxies: [a]}\nrules: ['MATCH,G']\n",
       "Route group G is a relay group, which the core no longer supports: use dialer-proxy on its nodes instead"},
      {kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [b]}\nrules: ['MATCH,G']\n", "Route group G refers to b, which isn't there"},
      {kBase + "proxy-groups:\n  - {name: G, type: select, use: [p]}\nrules: ['MATCH,G']\n",
       "Route group G refers to the provider p, which isn't there"},
      {kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a], filter: 'a`(b'}\nrules: ['MATCH,G']\n",
       "The filter of route group G is not a valid regular expression"},
      {kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\nrules: ['MATCH']\n", "The target of rule MATCH isn't there"},
      {kBase + "proxy-groups:\n  - {name: KAVO-PROBE, type: select, proxies: [a]}\nrules: ['MATCH,DIRECT']\n", "The name KAVO-PROBE is Zorel's own"},
      {kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\nrules: ['AND,((RULE-SET,ads),(NETWORK,UDP)),REJECT', 'MATCH,G']\n",
       "The rule AND,((RULE-SET,ads),(NETWORK,UDP)),REJECT refers to a rule set that isn't there"},
      {kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\nrules: ['SUB-RULE,(NETWORK,tcp),x', 'MATCH,G']\n",
       "The rule SUB-RULE,(NETWORK,tcp),x refers to a sub-rule that isn't there"},
      {kBase + "rule-providers:\n  r: {type: file, path: r.yaml, behavior: domain}\nproxy-groups:\n  - {name: G, type: select, proxies: [a]}\n"
               "rules: ['RULE-SET,r,G', 'MATCH,G']\n",
       "r points at a local file, which can't be read here. Use a link or inline content"},
      {kBase + "rule-providers:\n  r: {type: http, url: 'file:///etc/passwd', behavior: domain}\nproxy-groups:\n  - {name: G, type: select, proxies: [a]}\n"
               "rules: ['RULE-SET,r,G', 'MATCH,G']\n",
       "r is not downloaded from an http or https link"},
      {kBase + "proxy-providers:\n  p: {type: script, path: x.js}\nproxy-groups:\n  - {name: G, type: select, use: [p]}\nrules: ['MATCH,G']\n",
       "p has a type that isn't supported: script"},
      {kBase + "proxy-providers:\n  p: {type: http, url: 'https://a.example/x', proxy: nowhere}\nproxy-groups:\n  - {name: G, type: select, use: [p]}\nrules: ['MATCH,G']\n",
       "p is to be downloaded through nowhere, which isn't there"},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.yaml), c.want) << c.yaml;

  // Not a routing configuration at all: none, and no error.
  for (std::string plain : {kBase, std::string("vmess://x\n"), kBase + "proxy-groups: []\n",
                            kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\nrules: {a: b}\n"}) {
    // Success with a null pointer is a third outcome beside a configuration and an error. Rules
    // written as a map end here, while groups with no rules key at all are refused, as the first
    // case above shows.
    auto r = ParseImported(plain, [](const std::string&) { return Strings{}; });
    ASSERT_TRUE(r.has_value()) << plain;
    EXPECT_FALSE(*r) << plain;
  }
  EXPECT_FALSE(HasGroups(kBase));
  EXPECT_TRUE(HasGroups(testing::ImportedFixture()));
}

TEST_F(Imported_, LocalFileProvidersStandInForFileSources) {
  std::string yaml = kBase + "proxy-providers:\n  mine: {type: file, path: /etc/x.yaml, path-in-bundle: y}\n"
                             "proxy-groups:\n  - {name: G, type: select, use: [mine]}\nrules: ['MATCH,G']\n";
  std::string needs;
  // With no file to stand in, the error has a kind of its own and needs receives the provider's
  // name, so a caller can ask for that file without taking the message apart.
  auto r = ParseImported(yaml, [](const std::string&) { return Strings{}; }, &needs);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().Is(kKindMissingFile));
  EXPECT_EQ(needs, "mine");
  EXPECT_EQ(r.error().message(), "mine points at a local file: add a local file Provider named mine to use it");
  // Two files under one name are refused, since picking either would be a guess.
  EXPECT_EQ(refusal(yaml, [](const std::string&) { return Strings{"/a", "/b"}; }),
            "More than one local file Provider is named mine; keep one");
  auto imp = parse(yaml, [](const std::string& n) { return n == "mine" ? Strings{"/data/providers/x.txt"} : Strings{}; });
  ASSERT_TRUE(imp);
  // The path written in the file is replaced by the one from the lookup, so /etc/x.yaml doesn't
  // survive, and path-in-bundle is taken out.
  const YAML::Node& e = imp->ProxyProviders.at("mine");
  EXPECT_EQ(e["path"].Scalar(), "/data/providers/x.txt");
  EXPECT_FALSE(e["path-in-bundle"].IsDefined());

  // Hiding nodes of that local file excludes them by its filter.
  auto hidden = imp->WithoutInFile("/data/providers/x.txt", {"n1"}, "^(?:n1)\\z");
  // The source is found by its resolved path, not by its name. The filter is anchored at both
  // ends, so it hides n1 but leaves n10.
  EXPECT_EQ(hidden->ProxyProviders.at("mine")["exclude-filter"].Scalar(), "^(?:n1)\\z");
  EXPECT_FALSE(imp->ProxyProviders.at("mine")["exclude-filter"].IsDefined());  // the original is untouched
  EXPECT_FALSE(imp->WithoutInFile("/other", {"n1"}, "x")->ProxyProviders.at("mine")["exclude-filter"].IsDefined());
}

// Hiding nodes keeps the user's own exclude-filter when it is a text (quoted, it is one
// whatever it holds) and replaces a value the core takes for no filter (a plain number,
// boolean or null).
TEST_F(Imported_, HidingNodesKeepsATextExcludeFilter) {
  // An existing text filter and this one are joined by a backtick, which makes them two patterns,
  // and a name matching either is excluded.
  const std::string hide = "^(?:n1)\\z";
  struct Case {
    const char* filter;  // as written in the file
    std::string after;
  } cases[] = {
      {"'123'", "123`" + hide},
      {"\"007\"", "007`" + hide},
      {"'true'", "true`" + hide},
      {"!!str 12", "12`" + hide},
      {"HK|SG", "HK|SG`" + hide},
      {"123", hide},
      {"0x1F", hide},
      {"true", hide},
      {"False", hide},
      {"1.5", hide},
      {"-.inf", hide},
      {"~", hide},
      {"''", hide},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    // The value is pasted in exactly as written, because its quotes or tag decide the outcome:
    // '123' is a text and gives 123`^(?:n1)\z, while a bare 123 is a number and gives way to the
    // new filter alone. An empty text gives way too, so no empty pattern is left in front of the
    // backtick.
    std::string yaml = kBase + "proxy-providers:\n  mine:\n    type: file\n    path: /etc/x.yaml\n    exclude-filter: " +
                       c.filter + "\nproxy-groups:\n  - {name: G, type: select, use: [mine]}\nrules: ['MATCH,G']\n";
    auto imp = parse(yaml, [](const std::string& n) { return n == "mine" ? Strings{"/data/providers/x.txt"} : Strings{}; });
    ASSERT_TRUE(imp);
    auto hidden = imp->WithoutInFile("/data/providers/x.txt", {"n1"}, hide);
    EXPECT_EQ(hidden->ProxyProviders.at("mine")["exclude-filter"].Scalar(), c.after);
  }
}

TEST_F(Imported_, RuleLines) {
  // Fields are trimmed and the kind is put in upper case. With only two fields the second is the
  // target, not a payload.
  auto p = ruleParts(" match , Proxy ");
  EXPECT_EQ(p.kind, "MATCH");
  EXPECT_EQ(p.target, "Proxy");
  // The target is found from the end of the line, so commas inside the pattern stay in the
  // payload.
  p = ruleParts("DOMAIN-REGEX,^a,b$,G");
  EXPECT_EQ(p.payload, "^a,b$");
  EXPECT_EQ(p.target, "G");
  // A trailing no-resolve is an option and is passed over when the target is looked for.
  p = ruleParts("IP-CIDR,1.0.0.0/8,G,no-resolve");
  EXPECT_EQ(p.target, "G");
  EXPECT_EQ(ruleSets("AND", "((RULE-SET,ads),(NETWORK,UDP))"), Strings{"ads"});
  EXPECT_EQ(ruleSets("NOT", "((OR,((RULE-SET,a),(RULE-SET,b))))"), (Strings{"a", "b"}));
  EXPECT_EQ(ruleSets("SUB-RULE", "(RULE-SET,c,no-resolve)"), Strings{"c"});
  // Only parts in parentheses of their own count, and they come back without them: the bare A is
  // skipped, and B,c keeps its inner comma. Unbalanced parentheses give no value instead of an
  // empty list.
  EXPECT_EQ(*logicParts("(A,(B,c))"), Strings{"B,c"});
  EXPECT_FALSE(logicParts("((A)").has_value());
  // Only the target field changes. The spaces around the payload and the option after the target
  // stay as they were, and a MATCH without a target has nothing to replace.
  EXPECT_EQ(withRuleTarget("IP-CIDR, 1.0.0.0/8 ,G,no-resolve", "REJECT"), "IP-CIDR, 1.0.0.0/8 ,REJECT,no-resolve");
  EXPECT_EQ(withRuleTarget("MATCH", "REJECT"), "MATCH");

  // Sub-rules are followed eight deep, not nine.
  std::string yaml = kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\nsub-rules:\n";
  // s0 is one deep, so s7 is the last one followed. s9, the only one that leads to G, would be ten
  // deep, and G stays out of the targets without any error.
  for (int i = 0; i < 9; i++) yaml += "  s" + std::to_string(i) + ": ['SUB-RULE,(NETWORK,tcp),s" + std::to_string(i + 1) + "']\n";
  yaml += "  s9: ['MATCH,G']\nrules: ['SUB-RULE,(NETWORK,tcp),s0', 'MATCH,DIRECT']\n";
  auto imp = parse(yaml);
  ASSERT_TRUE(imp);
  EXPECT_EQ(imp->Targets(), Strings{"DIRECT"});

  // Only a drop rule: one route, the fallback, direct and reject.
  imp = parse(kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\nrules: ['MATCH,REJECT-DROP']\n");
  ASSERT_TRUE(imp);
  auto routes = imp->Routes();
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].Name, "REJECT-DROP");
  EXPECT_TRUE(routes[0].Direct && routes[0].Reject);
  EXPECT_EQ(routes[0].Label, "Other");
}

// What a downloaded configuration can make the reading cost: sub-rules that fan out into each
// other layer after layer are walked once per depth, sub-rules that lead back to themselves and
// logic rules with more conditions than any real rule has are refused.
TEST_F(Imported_, SubRulesAndLogicRulesHaveBoundedCost) {
  // Two groups are needed so that the order of Targets can show which path was walked first. The
  // text stops after the groups, ready for sub-rules or rules.
  const std::string head = kBase + "proxy-groups:\n  - {name: G, type: select, proxies: [a]}\n"
                                   "  - {name: H, type: select, proxies: [a]}\n";
  // Eight layers, each sub-rule listing the next one 40 times: 40^8 walks without memory.
  std::string yaml = head + "sub-rules:\n";
  for (int i = 0; i < 8; i++) {
    yaml += "  s" + std::to_string(i) + ":\n";
    for (int k = 0; k < 40; k++) yaml += "    - SUB-RULE,(NETWORK,tcp),s" + std::to_string(i + 1) + "\n";
  }
  yaml += "  s8: ['MATCH,G']\nrules: ['SUB-RULE,(NETWORK,tcp),s0', 'MATCH,DIRECT']\n";
  auto imp = parse(yaml);
  ASSERT_TRUE(imp);
  EXPECT_EQ(imp->Targets(), Strings{"DIRECT"}) << "s8 lies nine deep";

  // A sub-rule met first too deep to follow its own sub-rules, then again near the top, gives
  // what lies below it the second time.
  yaml = head + "sub-rules:\n";
  // s0 to s6 lead to s7 at depth eight, where its own line H is read but t, at depth nine, is not.
  // The second rule enters s7 at depth one and reaches G through t. Remembering s7 as done after
  // the first visit, whatever its depth, would lose G.
  for (int i = 0; i < 7; i++)
    yaml += "  s" + std::to_string(i) + ": ['SUB-RULE,(NETWORK,tcp),s" + std::to_string(i + 1) + "']\n";
  yaml += "  s7: ['SUB-RULE,(NETWORK,tcp),t', 'DOMAIN,x.example,H']\n  t: ['MATCH,G']\n"
          "rules: ['SUB-RULE,(NETWORK,tcp),s0', 'SUB-RULE,(NETWORK,udp),s7', 'MATCH,DIRECT']\n";
  imp = parse(yaml);
  ASSERT_TRUE(imp);
  EXPECT_EQ(imp->Targets(), (Strings{"H", "G", "DIRECT"}));

  struct Case {
    std::string name, subRules, want;
  };
  // Fifty calls to itself also make a walk without loop detection fan out at each level.
  std::string self = "  self:\n";
  for (int k = 0; k < 50; k++) self += "    - SUB-RULE,(NETWORK,tcp),self\n";
  const std::vector<Case> loops = {
      {"itself", self, "The sub-rule self leads back to itself"},
      {"through others", "  a: ['SUB-RULE,(NETWORK,tcp),b']\n  b: ['SUB-RULE,(NETWORK,udp),c', 'MATCH,G']\n"
                         "  c: ['SUB-RULE,(NETWORK,tcp),a']\n",
       "The sub-rule a leads back to itself"},
  };
  for (const auto& c : loops) {
    SCOPED_TRACE(c.name);
    // The name is cut out of the first line, after the two-space indent and up to the colon: for "
    // self:" the colon is at 6, so four characters from 2 give self. The rule below enters the
    // loop there, and the message is expected to name that same sub-rule.
    std::string first = c.subRules.substr(2, c.subRules.find(':') - 2);
    EXPECT_EQ(refusal(head + "sub-rules:\n" + c.subRules + "rules: ['SUB-RULE,(NETWORK,tcp)," + first + "', 'MATCH,G']\n"),
              c.want);
  }

  // A logic payload of 200,000 conditions is refused without comparing them pair by pair; one
  // of 5,000 is read whole.
  auto logic = [](int n) {
    std::string p = "AND,(";
    // For n = 2 this gives AND,((DST-PORT,1),(DST-PORT,2)),H. The remainder keeps ports between 1
    // and 60000, so the large rule repeats its conditions while the one of 5,000 has no repeats.
    for (int i = 0; i < n; i++) p += (i ? ",(" : "(") + std::string("DST-PORT,") + std::to_string(1 + i % 60000) + ")";
    return p + "),H";
  };
  std::string big = logic(200000);
  // The message quotes just the first 80 characters of the rule, so a huge line doesn't come back
  // whole in the error.
  EXPECT_EQ(refusal(head + "rules:\n  - '" + big + "'\n  - 'MATCH,G'\n"),
            "The rule " + big.substr(0, 80) + "… has too many conditions; at most 10000");
  // Dropping the four characters of "AND," in front and the two of ",H" at the end, six in all,
  // leaves the payload with its outer parentheses, which is what logicParts takes.
  auto parts = logicParts(big.substr(4, big.size() - 6));
  EXPECT_FALSE(parts.has_value());
  std::string fine = logic(5000);
  parts = logicParts(fine.substr(4, fine.size() - 6));
  ASSERT_TRUE(parts.has_value());
  EXPECT_EQ(parts->size(), 5000u);
  EXPECT_EQ(parts->back(), "DST-PORT,5000");
  imp = parse(head + "rules:\n  - '" + fine + "'\n  - 'MATCH,G'\n");
  ASSERT_TRUE(imp);
  EXPECT_EQ(imp->Targets(), (Strings{"H", "G"}));
}

TEST_F(Imported_, DNSValues) {
  auto f = importedDNS(testing::ImportedFixture());
  // The first nameserver is listed twice in the file and kept once, in file order.
  EXPECT_EQ(f.Nameservers, (Strings{"https://dns.alidns.com/dns-query", "119.29.29.29"}));
  // A default nameserver has to be an address, as it is what resolves the names of the others, so
  // dns.google is skipped and recorded.
  EXPECT_EQ(f.DefaultNameservers, Strings{"223.5.5.5"});
  EXPECT_EQ(f.FakeIPFilter, (Strings{"*.lan", "+.local"}));
  // A policy with a list of servers becomes one entry for each server, and system is accepted
  // beside addresses.
  EXPECT_EQ(f.NameserverPolicy, (Strings{"+.corp.example=10.0.0.53", "geosite:private=system", "geosite:private=114.114.114.114"}));
  // Hosts come sorted by name, though router.lan is first in the file. An entry holds one address,
  // so multi.lan keeps its first and the other two are recorded as skipped.
  EXPECT_EQ(f.Hosts, (Strings{"multi.lan=10.0.0.1", "router.lan=192.168.1.1"}));
  EXPECT_EQ(f.Skipped, (Strings{"default-nameserver: dns.google", "fake-ip-filter: rule-set:private", "nameserver-policy: rule-set:cn",
                                "hosts: multi.lan → 10.0.0.2, 10.0.0.3"}));

  // In whitelist mode the list means the opposite, so its entries are not taken over and the mode
  // is recorded instead. The mode is matched in any letter case, and a single nameserver outside a
  // list is read as a list of one.
  auto w = importedDNS("dns:\n  fake-ip-filter-mode: Whitelist\n  fake-ip-filter: ['+.a']\n  nameserver: 8.8.8.8\n");
  EXPECT_TRUE(w.FakeIPFilter.empty());
  EXPECT_EQ(w.Skipped, Strings{"fake-ip-filter: fake-ip-filter-mode: whitelist"});
  EXPECT_EQ(w.Nameservers, Strings{"8.8.8.8"});

  core::Options o;
  // The same two servers in the other order: order counts as a difference, so Apply changes them
  // and reports the key. Hosts are already equal, so their key is missing from the result.
  o.Nameservers = Strings{"119.29.29.29", "https://dns.alidns.com/dns-query"};
  o.Hosts = f.Hosts;
  auto keys = f.Apply(o);
  EXPECT_EQ(keys, (Strings{"nameserver", "default-nameserver", "nameserver-policy", "fake-ip-filter"}));
  EXPECT_EQ(core::Items(o.Nameservers), f.Nameservers);
  // Applying the same values again changes nothing and reports no key.
  EXPECT_TRUE(f.Apply(o).empty());
  // Text that isn't valid YAML gives empty values here and no error.
  EXPECT_TRUE(importedDNS("not: [yaml").Empty());
  EXPECT_TRUE(importedDNS(kBase).Apply(o).empty());
}

// A repeat of a taken entry is dropped quietly, but a refused entry that comes
// again is refused again: the skip lines count what the file holds.
TEST_F(Imported_, DNSRepeatsOfRefusedEntriesAreEachRecorded) {
  auto f = importedDNS(
      "dns:\n"
      "  nameserver: [8.8.8.8, 8.8.8.8, 'a b', 'a b']\n"
      "  default-nameserver: [dns.google, 1.1.1.1, dns.google, 1.1.1.1]\n"
      "  fake-ip-filter: [rule-set:x, '+.lan', rule-set:x, '+.lan']\n");
  EXPECT_EQ(f.Nameservers, Strings{"8.8.8.8"});
  EXPECT_EQ(f.DefaultNameservers, Strings{"1.1.1.1"});
  EXPECT_EQ(f.FakeIPFilter, Strings{"+.lan"});
  EXPECT_EQ(f.Skipped, (Strings{"nameserver: a b", "nameserver: a b", "default-nameserver: dns.google", "default-nameserver: dns.google",
                                "fake-ip-filter: rule-set:x", "fake-ip-filter: rule-set:x"}));
}

TEST_F(Imported_, HidingNodesAndRuntimeGroups) {
  // Each group stands for one way of losing or gathering members: left empty, empty with its own
  // fallback, still fed by a source, everything through a filter, and a filter that matches
  // nothing. The checks below go by position, so the order matters.
  std::string yaml = kBase +
                     "  - {name: b, type: socks5, server: 1.2.3.4, port: 2}\n"
                     "  - {name: c, type: socks5, server: 1.2.3.4, port: 3}\n"
                     "proxy-providers:\n  p: {type: inline, payload: [{name: x, type: socks5, server: 1.1.1.1, port: 1}]}\n"
                     "proxy-groups:\n"
                     "  - {name: Only, type: select, proxies: [a]}\n"
                     "  - {name: Fb, type: select, proxies: [b], empty-fallback: DIRECT}\n"
                     "  - {name: Used, type: select, proxies: [a], use: [p]}\n"
                     "  - {name: All, type: url-test, include-all: true, filter: '^[ac]$'}\n"
                     "  - {name: None, type: select, include-all-proxies: true, filter: 'zzz'}\n"
                     "rules: ['DOMAIN,a.example,a,no-resolve', 'MATCH,Only']\n";
  auto imp = parse(yaml);
  ASSERT_TRUE(imp);
  auto hidden = imp->Without({"a", "b"});
  EXPECT_EQ(hidden->Proxies.size(), 1u);
  // A group left without any member gets COMPATIBLE in its place, unless it names an
  // empty-fallback, as Fb does with DIRECT.
  EXPECT_EQ(stringsOf(hidden->Groups[0]["proxies"]), Strings{"COMPATIBLE"});
  EXPECT_EQ(stringsOf(hidden->Groups[1]["proxies"]), Strings{"DIRECT"});
  EXPECT_TRUE(hidden->Groups[2]["proxies"].IsSequence());
  EXPECT_EQ(hidden->Groups[2]["proxies"].size(), 0u);
  // This rule points straight at a node that is now hidden. Its traffic is rejected instead of
  // falling through to a later rule, and no-resolve keeps its place at the end.
  EXPECT_EQ(hidden->Rules[0], "DOMAIN,a.example,REJECT,no-resolve");
  EXPECT_EQ(stringsOf(imp->Groups[0]["proxies"]), Strings{"a"});  // the original is untouched

  auto groups = imp->runtimeGroups();
  ASSERT_TRUE(groups.has_value()) << groups.error().message();
  const YAML::Node& all = (*groups)[3];
  // include-all is written out as fixed lists and then removed: the filter keeps a and c of the
  // three nodes, and the source p is added under use.
  EXPECT_FALSE(all["include-all"].IsDefined());
  EXPECT_EQ(stringsOf(all["proxies"]), (Strings{"a", "c"}));
  EXPECT_EQ(stringsOf(all["use"]), Strings{"p"});
  EXPECT_EQ(stringsOf((*groups)[4]["proxies"]), Strings{"COMPATIBLE"});
  // include-all-proxies gathers nodes only, so no source is added even when the filter leaves no
  // node.
  EXPECT_FALSE((*groups)[4]["use"].IsDefined());
}

TEST_F(Imported_, CostlyFiltersAreRefused) {
  // A filter that backtracks on every name: matching it against many long names would cost
  // far more than a build may take; the build is refused instead of hanging.
  std::string yaml = "proxies:\n";
  // The 28 letters can be split between the nested repeats in a huge number of ways, and the
  // digits after them make every split fail, so the matcher would have to try them all.
  std::string longName(28, 'a');
  for (int i = 0; i < 400; i++) yaml += "  - {name: \"" + longName + std::to_string(i) + "\", type: socks5, server: 1.2.3.4, port: 1}\n";
  yaml += "proxy-groups:\n  - {name: G, type: select, include-all: true, filter: '^(a+)+$'}\nrules: ['MATCH,G']\n";
  auto imp = parse(yaml);
  // Reading accepts the filter, since it is a valid expression. Its cost arises when the groups
  // are put together.
  ASSERT_TRUE(imp);
  setFilterBudget(std::chrono::milliseconds(30));
  auto groups = imp->runtimeGroups();
  // The budget is shared by the whole process, so it is put back before any check that could end
  // the test early.
  setFilterBudget(std::chrono::milliseconds(1500));
  if (groups) {
    // A machine fast enough to finish within the budget still gets the bounded answer: no
    // name matched, since every match gave up at its own limit.
    EXPECT_EQ(stringsOf((*groups)[0]["proxies"]), Strings{"COMPATIBLE"});
  } else {
    EXPECT_EQ(groups.error().message(), "This config's node filters take too long to use");
  }
}

TEST_F(Imported_, InTheBuiltConfiguration) {
  auto imp = parse(testing::ImportedFixture());
  ASSERT_TRUE(imp);
  config::Input in;
  in.Mode = "rule";
  in.MixedPort = 7890;
  in.ProbePort = 7891;
  in.LogLevel = "info";
  in.TestURL = "https://www.gstatic.com/generate_204";
  in.Imported = imp;
  // The ID abc becomes the source name p-abc in the built file, which the probe group and the name
  // clash below both rely on.
  in.ProviderRefs.push_back({.ID = "abc", .Path = "/data/providers/abc.txt"});
  // HK is a group of the file; nope names nothing in it.
  in.Options.ExtraPorts = std::vector<core::ExtraPort>{{.Port = 7900, .Route = "HK"}, {.Port = 7901, .Route = "nope"}};
  auto yaml = config::BuildConfig(in);
  ASSERT_TRUE(yaml.has_value()) << yaml.error().message();
  YAML::Node top = YAML::Load(*yaml);
  EXPECT_EQ(top["proxy-groups"][0]["name"].Scalar(), "Proxy");
  // The file's four groups keep their places at the front, and the added group follows them with
  // both the user's source and the file's own.
  EXPECT_EQ(top["proxy-groups"][4]["name"].Scalar(), "KAVO-PROBE");
  EXPECT_EQ(stringsOf(top["proxy-groups"][4]["use"]), (Strings{"p-abc", "extra"}));
  EXPECT_EQ(top["rules"].size(), 7u);
  EXPECT_EQ(top["rules"][6].Scalar(), "MATCH,Proxy");
  EXPECT_TRUE(top["sub-rules"]["web"].IsSequence());
  EXPECT_TRUE(top["rule-providers"]["ads"].IsMap());
  EXPECT_EQ(top["proxies"].size(), 5u);
  EXPECT_FALSE(top["external-ui"].IsDefined());
  ASSERT_EQ(top["listeners"].size(), 2u);
  EXPECT_EQ(top["listeners"][1]["proxy"].Scalar(), "HK");

  // Global mode with developer-network rules: the overlay's lines and the mode's fallback.
  config::Overlay ov;
  // The rule and its target are given apart. The target has to go in before no-resolve, as the
  // expected line shows, or the option would stand where the target belongs.
  ov.Rules.push_back({"IP-CIDR,100.64.0.0/10,no-resolve", "DIRECT"});
  EXPECT_EQ(config::importedRules("global", imp->Rules, {}, ov),
            (Strings{"IP-CIDR,100.64.0.0/10,DIRECT,no-resolve", "MATCH,GLOBAL"}));

  // A node source named like one of Zorel's own is refused.
  std::string clash = kBase + "proxy-providers:\n  p-abc: {type: inline, payload: []}\nproxy-groups:\n"
                              "  - {name: G, type: select, use: [p-abc]}\nrules: ['MATCH,G']\n";
  // Reading alone accepts p-abc. The clash appears only in the build, where in still carries the
  // provider with the ID abc.
  in.Imported = parse(clash);
  ASSERT_TRUE(in.Imported);
  auto refused = config::BuildConfig(in);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message(), "The name p-abc is Zorel's own");
}

}  // namespace
}  // namespace zorel::imported
