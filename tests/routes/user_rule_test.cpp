/*
 * Checks the grammar that turns typed or pasted text into a user rule, and what is done with the
 * rule afterwards: writing it as core lines, describing it, checking stored copies and editing
 * lists of them. Most tests are tables run through check, which parses a text, compares the kind,
 * value and resolve flag or the exact message, and then requires the result to pass Valid. That
 * ties the two together: whatever ParseRule makes must be accepted when it is read back from the
 * settings. Language and geo data are process-wide, so the fixture sets both for each test and
 * undoes them.
 */
#include "routes/user_rule.h"

#include <idn2.h>
#include <libpsl.h>

#include <gtest/gtest.h>

#include "geodata/geodata.h"
#include "i18n/i18n.h"

namespace zorel::routes {
namespace {

using V = std::vector<std::string>;

// English messages, and geo data that holds a few lists; both undone after each test.
class UserRuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    useGeo();
  }
  void TearDown() override {
    // Runs after a failed ASSERT too, so the test that follows doesn't see these lists.
    geodata::SetHook(nullptr);
    i18n::Set("zh");
  }
  static void useGeo() {
    // The lists are kept in shared pointers that the hook captures by value, so they live as long
    // as the hook does, after this function has returned.
    auto site = std::make_shared<const V>(
        V{"apple", "category-ads-all", "cn", "geolocation-!cn", "google", "google-cn", "googlefcm", "private", "youtube"});
    auto ip = std::make_shared<const V>(V{"cn", "private", "us"});
    // Any kind other than geoip gets the GeoSite names. The flag says that the names could be
    // read.
    geodata::SetHook([site, ip](std::string_view kind) -> std::pair<geodata::Names, bool> {
      return {kind == "geoip" ? ip : site, true};
    });
  }
};

struct Want {
  const char* kind;
  const char* value;
  // False by default, so a table row mentions it only where the rule does resolve names.
  bool resolve = false;
};

struct Case {
  const char* kind;
  std::string text;
  Want want;
  // A non-empty message marks the case as one that must fail, and its want is then ignored.
  std::string err{};  // English message when it fails
};

// An ASSERT in here returns from this function alone, so the remaining cases of a table still run.
void check(const Case& c) {
  SCOPED_TRACE("kind=" + std::string(c.kind) + " text=" + c.text);
  auto r = ParseRule(c.kind, c.text, "g1");
  if (!c.err.empty()) {
    ASSERT_FALSE(r.has_value()) << r->Kind << " " << r->Value;
    EXPECT_EQ(r.error().message(), c.err);
    return;
  }
  // The message is read only when the assertion fails, which is the one case where the result
  // holds an error.
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Kind, c.want.kind);
  EXPECT_EQ(r->Value, c.want.value);
  EXPECT_EQ(r->Resolve, c.want.resolve);
  // The group is passed through from the caller. The service stays empty because the grammar never
  // assigns one.
  EXPECT_EQ(r->Route, "g1");
  EXPECT_EQ(r->Service, "");
  // what the grammar makes is in canonical form
  EXPECT_TRUE(r->Valid().has_value()) << r->Valid().error().message();
}

TEST_F(UserRuleTest, Domains) {
  // A DNS label has at most 63 characters, so this is the shortest that is too long.
  std::string label64(64, 'a');
  Case cases[] = {
      {"domain", "*.Example.COM.", {"suffix", "example.com"}},
      {"domain", ".Example.com", {"suffix", "example.com"}},
      {"domain", "a.example.com", {"domain", "a.example.com"}},
      {"", "HTTPS://Www.Example.COM:8443/path?x=1", {"suffix", "www.example.com"}},
      {"", "example.com:8080/x", {"suffix", "example.com"}},
      {"", "localhost", {"suffix", "localhost"}},
      {"suffix", "Bücher.example", {"suffix", "xn--bcher-kva.example"}},
      {"", "谷歌.cn", {"suffix", "xn--flw351e.cn"}},
      {"", "  example.org  ", {"suffix", "example.org"}},
      {"", "intranet", {}, "Not a valid domain: intranet"},
      {"", label64 + ".com", {}, "Not a valid domain: " + label64 + ".com"},
      {"", "a..com", {}, "Not a valid domain: a..com"},
      {"", "a-.com", {}, "Not a valid domain: a-.com"},
      {"", "-a.com", {}, "Not a valid domain: -a.com"},
      {"", "a_b.com", {}, "Not a valid domain: a_b.com"},
      {"", "a b.com", {}, "Not a valid domain: a b.com"},
      {"", "A*B.com", {}, "Not a valid domain: a*b.com"},
      {"", "a\u200db.com", {}, "Not a valid domain: a\u200db.com"},
      {"keyword", "GooGle", {"keyword", "google"}},
      {"keyword", "a,b", {}, "A keyword can't have commas, spaces or slashes: a,b"},
      {"keyword", "a b", {}, "A keyword can't have commas, spaces or slashes: a b"},
      {"keyword", "A/B", {}, "A keyword can't have commas, spaces or slashes: a/b"},
      {"APP", "curl", {}, "Unknown kind of rule: APP"},
      {"regex", "a.com", {}, "Unknown kind of rule: regex"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(UserRuleTest, EmptyText) {
  // Blank text gets a prompt to type something instead of being called invalid, and the prompt
  // depends on the kind. A full-width space counts as blank too.
  Case cases[] = {
      {"app", " ", {}, "Type the program's name first"},
      {"geo", "", {}, "Type the list's name first"},
      {"geoip", "\t", {}, "Type the list's name first"},
      {"port", "", {}, "Type a port first"},
      {"", "\u3000", {}, "Type a domain or an IP first"},
      {"suffix", "", {}, "Type a domain or an IP first"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(UserRuleTest, Addresses) {
  Case cases[] = {
      {"", "10.1.2.3", {"ip", "10.1.2.3/32"}},
      {"", "10.1.2.3/8", {"ip", "10.0.0.0/8"}},
      {"", "2001:DB8::1", {"ip", "2001:db8::1/128"}},
      {"", "2001:db8:0:0:1:0:0:1/64", {"ip", "2001:db8::/64"}},
      {"", "::ffff:192.168.1.1", {"ip", "192.168.1.1/32"}},
      {"", "fe80::1%eth0", {"ip", "fe80::1/128"}},
      {"ip", "0.0.0.0/0", {"ip", "0.0.0.0/0"}},
      {"ip", "1:0:0:2:0:0:0:3", {"ip", "1:0:0:2::3/128"}},
      {"ip", "example.com", {}, "Not an IP or an IP range: example.com"},
      {"ip", "10.0.0.0/33", {}, "Not an IP or an IP range: 10.0.0.0/33"},
      {"ip", "010.0.0.1", {}, "Not an IP or an IP range: 010.0.0.1"},
      {"ip", "fe80::1%eth0/64", {}, "Not an IP or an IP range: fe80::1%eth0/64"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(UserRuleTest, Ports) {
  V items;
  // Builds 1001 to 1029, clear of the ports that are refused for reasons of their own.
  for (int i = 1; i <= 29; i++) items.push_back(std::to_string(1000 + i));
  std::string p28, p29;
  // p28 stops one item short of p29, so the two strings sit on either side of the limit of 28
  // ports in a rule.
  for (int i = 0; i < 29; i++) {
    if (i) p29 += "/";
    p29 += items[i];
    if (i < 28) p28 += (i ? "/" : "") + items[i];
  }
  // Separators of several kinds, full-width ones included, all become slashes, and the protocol
  // may stand before or after the port. A range of one port shrinks to that port, but repeated
  // items are kept. The DNS check looks inside ranges: 1-100 is refused because it holds 53. For
  // web ports "80-80" is refused just as 80 would be. The rows point into p28, which therefore has
  // to outlive the table.
  Case cases[] = {
      {"", "8080", {"port", "8080"}},
      {"", "udp 5000", {"port", "udp:5000"}},
      {"", "5000/UDP", {"port", "udp:5000"}},
      {"", "tcp:22", {"port", "tcp:22"}},
      {"", "8000，8001、8002/8003 8004", {"port", "8000/8001/8002/8003/8004"}},
      {"port", "08080", {"port", "8080"}},
      {"port", "8000-8000", {"port", "8000"}},
      {"port", "9000-9100,9000-9100", {"port", "9000-9100/9000-9100"}},
      {"port", p28, {"port", p28.c_str()}},
      {"port", p29, {}, "Not a port or a range of ports: " + p29},
      {"", "53", {}, "Port 53 is DNS, which every name is looked up by: a rule can't go by it."},
      {"port", "1-100", {}, "Port 53 is DNS, which every name is looked up by: a rule can't go by it."},
      {"port", "80-80", {}, "Every website uses port 80: a rule for it would take all web traffic. To send a site here, add its domain."},
      {"port", "tcp 443", {}, "Every website uses port 443: a rule for it would take all web traffic. To send a site here, add its domain."},
      {"port", "0", {}, "Not a port or a range of ports: 0"},
      {"port", "2000-1000", {}, "Not a port or a range of ports: 2000-1000"},
      {"port", "65536", {}, "Not a port or a range of ports: 65536"},
      {"port", "sctp 22", {}, "Not a port or a range of ports: sctp 22"},
  };
  for (const auto& c : cases) check(c);
}

TEST_F(UserRuleTest, GeoLists) {
  // GeoSite names are lower-cased and GeoIP names upper-cased, except lan and private, which stay
  // lower-case. An attribute such as "@cn" is kept in the value, although only the name before it
  // has to be in the data. An unknown name fails with up to three similar ones, if there are some;
  // "goog" finds google, google-cn and googlefcm.
  Case cases[] = {
      {"", "geosite:Google@CN", {"geo", "google@cn"}},
      {"", "GeoIP: us", {"geoip", "US"}},
      {"geoip", "lan", {"geoip", "lan"}},
      {"geoip", "private", {"geoip", "private"}},
      {"", "youtube", {"geo", "youtube"}},
      {"geo", "goog", {}, "The GeoSite data has no list called goog. Did you mean: google, google-cn, googlefcm"},
      {"geo", "ads", {}, "The GeoSite data has no list called ads. Did you mean: category-ads-all"},
      {"geo", "nothing", {}, "The GeoSite data has no list called nothing"},
      {"geoip", "jp", {}, "The GeoIP data has no list called JP"},
      {"geo", "@ads", {}, "Not the name of a GeoSite list: @ads"},
      {"geoip", "a@b", {}, "Not the name of a GeoIP list: a@b"},
      {"geo", "a b", {}, "Not the name of a GeoSite list: a b"},
      {"geo", std::string(65, 'a'), {}, "Not the name of a GeoSite list: " + std::string(65, 'a')},
      // a single word is a GeoSite list only when the data holds it
      {"", "netflix", {}, "Not a valid domain: netflix"},
  };
  for (const auto& c : cases) check(c);

  // the suggestions: names beginning with it first, then names holding it, three at most
  EXPECT_EQ(nearLists({"a-cn", "b-cn", "cn", "cn-x", "geolocation-cn"}, "CN@attr"), (V{"cn", "cn-x", "a-cn"}));

  // unknown geo data: every name is accepted, and no single word becomes a list
  geodata::SetHook(nullptr);
  // Without data nothing can be called missing, so a rule that names its kind passes. A lone word
  // is different: it needs proof that the list exists.
  check({"geo", "nothing", {"geo", "nothing"}});
  check({"", "youtube", {}, "Not a valid domain: youtube"});
  // The three answers are 0 for held, 1 for missing and 2 for unknown.
  EXPECT_EQ(geoHeld("geo", "cn"), 2);
  // Puts the lists back, since the checks that follow need known data.
  useGeo();
  EXPECT_EQ(geoHeld("geo", "cn"), 0);
  // The attribute is cut off before the lookup, so only "cn" has to exist.
  EXPECT_EQ(geoHeld("geo", "cn@ads"), 0);
  EXPECT_EQ(geoHeld("geoip", "CN"), 0);
  EXPECT_EQ(geoHeld("geo", "lan"), 1);
  // The GeoIP names set up here don't include lan, yet it counts as held; the same word as a
  // GeoSite name, just above, is missing.
  EXPECT_EQ(geoHeld("geoip", "lan"), 0);

  // a stored rule whose list is gone is still well formed, but unlisted
  UserRule stored{.Kind = "geo", .Value = "nothing", .Route = "g1"};
  // Valid judges the form only, so a change of geo data doesn't make saved rules invalid. Unlisted
  // is the separate question of whether the list is there.
  EXPECT_TRUE(stored.Valid().has_value());
  EXPECT_TRUE(stored.Unlisted());
  EXPECT_FALSE((UserRule{.Kind = "geo", .Value = "cn"}).Unlisted());
  // hook set, but the names can't be read: unknown, not unlisted
  geodata::SetHook([](std::string_view) { return std::pair<geodata::Names, bool>{nullptr, false}; });
  EXPECT_FALSE(stored.Unlisted());
}

TEST_F(UserRuleTest, PastedLines) {
  // A pasted line names its own type, which beats the kind that was passed in: the domain line is
  // read as a domain although keyword was asked for. The target after the value is dropped,
  // because the group comes from the caller. An address line without no-resolve sets the resolve
  // flag, while GEOSITE and process lines never do. An AND line is accepted only as a network plus
  // a port; other types fail with a message naming the type.
  Case cases[] = {
      {"", "DOMAIN-SUFFIX,Example.com,Work", {"suffix", "example.com"}},
      {"keyword", "domain,a.example.com,DIRECT", {"domain", "a.example.com"}},
      {"", "IP-CIDR,10.0.0.0/8,Work", {"ip", "10.0.0.0/8", true}},
      {"", "IP-CIDR,10.0.0.0/8,Work,No-Resolve", {"ip", "10.0.0.0/8", false}},
      {"", "IP-CIDR6,2001:db8::/32", {"ip", "2001:db8::/32", true}},
      {"", "GEOIP,cn,Proxy", {"geoip", "CN", true}},
      {"", "GEOSITE,youtube,Proxy", {"geo", "youtube"}},
      {"", "PROCESS-NAME,Telegram,Proxy", {"app", "Telegram"}},
      {"", "DST-PORT,8443,Proxy", {"port", "8443"}},
      {"", "AND,((NETWORK,UDP),(DST-PORT,5000-5100)),Games", {"port", "udp:5000-5100"}},
      {"", "and,((network,tcp),(dst-port,22))", {"port", "tcp:22"}},
      {"", "DOMAIN-REGEX,^a.*,Work", {}, "A DOMAIN-REGEX rule can't be added here. Put it in a rule set file and import that"},
      {"", "and,((DOMAIN,a.com),(DST-PORT,22)),X", {}, "A AND rule can't be added here. Put it in a rule set file and import that"},
      {"", "MATCH,DIRECT", {}, "A MATCH rule can't be added here. Put it in a rule set file and import that"},
      {"", "DOMAIN-SUFFIX,a_b.com", {}, "Not a valid domain: a_b.com"},
  };
  for (const auto& c : cases) check(c);

  auto r = ParseRule("", "IP-CIDR,10.0.0.0/8,Work", "g1");
  ASSERT_TRUE(r.has_value());
  // The two texts differ just here: Mihomo() writes no-resolve whatever the flag says, and Core()
  // leaves it out when the rule should resolve names.
  EXPECT_EQ(r->Mihomo(), "IP-CIDR,10.0.0.0/8,no-resolve");
  EXPECT_EQ(r->Core(), "IP-CIDR,10.0.0.0/8");
}

TEST_F(UserRuleTest, Apps) {
  // 255 characters are accepted and 256 refused.
  std::string n255(255, 'a'), n256(256, 'a');
  // Only the last part of a path is kept, whichever slash it uses and after slashes at the end are
  // removed. Capitals stay. A comma is refused because it separates the fields of a rule line, and
  // so are control characters and the directory names "." and "..".
  Case cases[] = {
      {"app", "C:\\Program Files\\App\\app.exe\\", {"app", "app.exe"}},
      {"app", "/usr/bin/curl//", {"app", "curl"}},
      {"app", "Firefox", {"app", "Firefox"}},
      {"app", n255, {"app", n255.c_str()}},
      {"app", n256, {}, "Not a program's name: " + n256},
      {"app", ".", {}, "Not a program's name: ."},
      {"app", "/x/..", {}, "Not a program's name: /x/.."},
      {"app", "a,b", {}, "Not a program's name: a,b"},
      {"app", "a\x01", {}, "Not a program's name: a\x01"},
  };
  for (const auto& c : cases) check(c);
  EXPECT_EQ(AppOf("  /Applications/Foo.app/Contents/MacOS/Foo  "), "Foo");  // the macOS cut is off here
  EXPECT_EQ(AppOf("C:\\Tools\\ app.exe"), "app.exe");  // a stored name never starts with white space
  // Nothing is left once the slashes are gone, so the name is empty.
  EXPECT_EQ(AppOf("///"), "");
  // no bundle form outside macOS
  EXPECT_EQ((UserRule{.Kind = "app", .Value = "Safari.app"}).Mihomo(), "PROCESS-NAME,Safari.app");
  // With no bundle form here there is nothing to explain, and the note is empty.
  EXPECT_EQ(AppNote("Safari.app"), "");
  EXPECT_EQ((UserRule{.Kind = "app", .Value = "Safari.app"}).Describe(), "App Safari.app");
}

TEST_F(UserRuleTest, TextsOfRules) {
  // One rule has three texts. An unknown kind is written and described as a suffix. Resolve
  // changes only the ip and geoip lines, so the GEOSITE row keeps the same text with the flag set.
  // A port rule with a protocol needs the AND form, since DST-PORT alone covers both TCP and UDP.
  struct Case {
    UserRule rule;
    const char* mihomo;
    const char* core;
    const char* describe;
  } cases[] = {
      {{.Kind = "suffix", .Value = "a.com"}, "DOMAIN-SUFFIX,a.com", "DOMAIN-SUFFIX,a.com", "a.com and its subdomains"},
      {{.Kind = "odd", .Value = "a.com"}, "DOMAIN-SUFFIX,a.com", "DOMAIN-SUFFIX,a.com", "a.com and its subdomains"},
      {{.Kind = "domain", .Value = "a.com"}, "DOMAIN,a.com", "DOMAIN,a.com", "Only a.com"},
      {{.Kind = "keyword", .Value = "goo"}, "DOMAIN-KEYWORD,goo", "DOMAIN-KEYWORD,goo", "Domains containing “goo”"},
      {{.Kind = "ip", .Value = "10.0.0.0/8"}, "IP-CIDR,10.0.0.0/8,no-resolve", "IP-CIDR,10.0.0.0/8,no-resolve", "IP 10.0.0.0/8"},
      {{.Kind = "ip", .Value = "::1/128", .Resolve = true}, "IP-CIDR,::1/128,no-resolve", "IP-CIDR,::1/128", "IP ::1/128"},
      {{.Kind = "geoip", .Value = "CN", .Resolve = true}, "GEOIP,CN,no-resolve", "GEOIP,CN", "Addresses in the GeoIP list CN"},
      {{.Kind = "geo", .Value = "cn", .Resolve = true}, "GEOSITE,cn", "GEOSITE,cn", "Domains in the GeoSite list cn"},
      {{.Kind = "port", .Value = "8080/9000-9100"}, "DST-PORT,8080/9000-9100", "DST-PORT,8080/9000-9100",
       "Connections to port 8080, 9000-9100 (TCP and UDP)"},
      {{.Kind = "port", .Value = "udp:5000"}, "AND,((NETWORK,UDP),(DST-PORT,5000))", "AND,((NETWORK,UDP),(DST-PORT,5000))",
       "UDP connections to port 5000"},
      {{.Kind = "app", .Value = "curl"}, "PROCESS-NAME,curl", "PROCESS-NAME,curl", "App curl"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.rule.Mihomo(), c.mihomo);
    EXPECT_EQ(c.rule.Core(), c.core);
    EXPECT_EQ(c.rule.Describe(), c.describe);
  }
  EXPECT_EQ(portShown("tcp:22/2222"), "TCP 22, 2222");
  EXPECT_EQ(portShown("8080"), "Port 8080");
  EXPECT_EQ(KindName("keyword"), "Keyword");
  // Unknown kinds get the name of the suffix kind, matching how their rules are written.
  EXPECT_EQ(KindName("whatever"), "Domain and subdomains");
  EXPECT_EQ(AllKinds(), (V{"suffix", "domain", "keyword", "ip", "geo", "geoip", "port", "app"}));
  // Descriptions are made when asked for, so rules that already exist follow a change of language.
  i18n::Set("zh");
  EXPECT_EQ((UserRule{.Kind = "port", .Value = "udp:5000"}).Describe(), "去端口 5000 的 UDP 连接");
  EXPECT_EQ(portShown("8080"), "端口 8080");
}

TEST_F(UserRuleTest, PortRuleLines) {
  // An empty network means the line doesn't name one and the rule covers both. Case, blanks around
  // the fields and anything after a further comma are ignored, but a stray character right after
  // the closing brackets makes the line fail.
  struct Case {
    const char* line;
    bool ok;
    const char* network;
    const char* ports;
  } cases[] = {
      {"AND,((NETWORK,TCP),(DST-PORT,22/2222))", true, "tcp", "22/2222"},
      {"  and,((network,udp),(dst-port,1-2)),Target,extra ", true, "udp", "1-2"},
      {"DST-PORT,8080,Target", true, "", "8080"},
      {"dst-port , 8080 ", true, "", "8080"},
      {"AND,((NETWORK,ICMP),(DST-PORT,22))", false, "", ""},
      {"AND,((NETWORK,TCP),(DST-PORT,22))x", false, "", ""},
      {"DOMAIN,a.com", false, "", ""},
  };
  for (const auto& c : cases) {
    auto r = PortRule(c.line);
    ASSERT_EQ(r.has_value(), c.ok) << c.line;
    // Lines that are meant to fail have nothing more to compare, and reading the empty result
    // would be undefined.
    if (!r) continue;
    EXPECT_EQ(r->first, c.network);
    EXPECT_EQ(r->second, c.ports);
  }
}

TEST_F(UserRuleTest, ValidStoredRules) {
  // A null err means that the rule is valid.
  struct Case {
    UserRule rule;
    const char* err;
  } cases[] = {
      {{.Kind = "suffix", .Value = "example.com"}, nullptr},
      {{.Kind = "suffix", .Value = "Example.com"}, "Malformed rule: Example.com"},
      {{.Kind = "suffix", .Value = " example.com"}, "Malformed rule:  example.com"},
      {{.Kind = "ip", .Value = "10.1.0.0/8"}, "Malformed rule: 10.1.0.0/8"},
      {{.Kind = "port", .Value = "8000-8000"}, "Malformed rule: 8000-8000"},
      {{.Kind = "port", .Value = "53"}, "Port 53 is DNS, which every name is looked up by: a rule can't go by it."},
      {{.Kind = "domain", .Value = "*.a.com"}, "Malformed rule: *.a.com"},
      {{.Kind = "geoip", .Value = "cn"}, "Malformed rule: cn"},
      {{.Kind = "", .Value = "a.com"}, "Malformed rule: a.com"},
      {{.Kind = "suffix", .Value = "DOMAIN-SUFFIX,a.com"}, "Not a valid domain: domain-suffix,a.com"},
      {{.Kind = "app", .Value = "Firefox"}, nullptr},
      {{.Kind = "app", .Value = "/usr/bin/curl"}, "Malformed rule: /usr/bin/curl"},
  };
  for (const auto& c : cases) {
    auto s = c.rule.Valid();
    if (!c.err) {
      EXPECT_TRUE(s.has_value()) << c.rule.Value << ": " << s.error().message();
      continue;
    }
    ASSERT_FALSE(s.has_value()) << c.rule.Value;
    EXPECT_EQ(s.error().message(), c.err);
  }
}

TEST_F(UserRuleTest, ListOperations) {
  UserRule a{.Kind = "suffix", .Value = "a.com", .Route = "g1", .Service = "s1"};
  UserRule b{.Kind = "suffix", .Value = "b.com", .Route = "g2"};
  UserRule c{.Kind = "domain", .Value = "a.com", .Route = "g3"};  // another kind: not the same rule
  std::vector<UserRule> list = {a, b, c};

  // Two rules are the same when kind and value agree, ignoring case; group and service don't
  // count. This copy therefore replaces a, although its group differs.
  UserRule upper = a;
  upper.Value = "A.COM";
  upper.Route = "g9";
  auto up = Upsert(list, upper);
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0], upper);
  UserRule fresh{.Kind = "keyword", .Value = "x", .Route = "g1"};
  up = Upsert(list, fresh);
  // No rule in the list matches, so the new one is added at the front: 3 + 1 = 4.
  ASSERT_EQ(up.size(), 4u);
  EXPECT_EQ(up[0], fresh);
  EXPECT_EQ(list.size(), 3u);  // the given list is unchanged

  // same group: keeps the old rule's service even when the new rule names another
  UserRule moved{.Kind = "suffix", .Value = "a.net", .Route = "g1", .Service = "other"};
  // The edited rule takes the old one's place in the list, so the order of the others is kept.
  auto ed = Edit(list, a, moved);
  ASSERT_EQ(ed.size(), 3u);
  EXPECT_EQ(ed[0].Value, "a.net");
  EXPECT_EQ(ed[0].Service, "s1");
  // another group: the service is cleared
  moved.Route = "g2";
  ed = Edit(list, a, moved);
  // A service belongs to its group, so "other" is not carried along to g2 and neither is the old
  // "s1".
  EXPECT_EQ(ed[0].Service, "");
  // the new rule equals a third rule: that one goes
  UserRule asB{.Kind = "suffix", .Value = "B.com", .Route = "g1"};
  ed = Edit(list, a, asB);
  // a turns into B.com, which equals b, so b is dropped to keep the rule unique: 3 - 1 = 2. The
  // edited rule keeps the spelling it was given.
  ASSERT_EQ(ed.size(), 2u);
  EXPECT_EQ(ed[0].Value, "B.com");
  EXPECT_EQ(ed[1], c);
  // old not found: upsert
  ed = Edit(list, fresh, fresh);
  // fresh is not in the list, so there is nothing to replace and it is added as a fourth rule.
  EXPECT_EQ(ed.size(), 4u);

  std::vector<UserRule> dup = {a, b, UserRule{.Kind = "suffix", .Value = "A.com", .Route = "g5"}};
  auto rm = Remove(dup, a);
  // Removes each match and not just the first: a and A.com both go, although they belong to
  // different groups.
  ASSERT_EQ(rm.size(), 1u);
  EXPECT_EQ(rm[0], b);
  EXPECT_TRUE(Remove({}, a).empty());
}

// The registrable domain, checked against libpsl's own answer for the same data.
TEST_F(UserRuleTest, SiteFollowsThePublicSuffixList) {
  const psl_ctx_t* psl = psl_latest(nullptr);
  ASSERT_NE(psl, nullptr);
  // The name is lower-cased and its trailing dot removed before the lookup. "co.uk" is a public
  // suffix, so one more label is kept.
  EXPECT_EQ(Site("www.Example.co.uk."), "example.co.uk");
  EXPECT_EQ(Site("a.b.example.com"), "example.com");
  // Addresses have no parent domain, so they come back whole, with IPv6 in lower case.
  EXPECT_EQ(Site("10.1.2.3"), "10.1.2.3");
  EXPECT_EQ(Site("2001:DB8::1"), "2001:db8::1");
  EXPECT_EQ(Site("localhost"), "localhost");
  // A public suffix by itself, like a single-label name, has no registrable domain, so the host is
  // returned instead of an empty string.
  EXPECT_EQ(Site("co.uk"), "co.uk");
  // The expected value is asked of libpsl and not written out, because these answers depend on the
  // list's data, which changes over time.
  for (const char* host : {"x.y.github.io", "a.b.c.kawasaki.jp", "foo.bar.appspot.com"}) {
    const char* want = psl_registrable_domain(psl, host);
    ASSERT_NE(want, nullptr) << host;
    EXPECT_EQ(Site(host), want);
  }
}

// Domain names convert as libidn2's UTS #46 lookup does.
TEST_F(UserRuleTest, DomainsFollowIdna) {
  // Covers a plain umlaut, the sharp s, capitals, a non-Latin top level and a name that is already
  // Punycode.
  for (const char* name : {"bücher.de", "faß.de", "ÄÖÜ.example", "例え.テスト", "xn--bcher-kva.de"}) {
    uint8_t* out = nullptr;
    ASSERT_EQ(idn2_lookup_u8(reinterpret_cast<const uint8_t*>(name), &out, IDN2_NONTRANSITIONAL), IDN2_OK) << name;
    std::string want(reinterpret_cast<char*>(out));
    // libidn2 allocates the result, so it is copied and freed before the assertions below, which
    // may return early.
    free(out);
    auto r = ParseRule("suffix", name, "g1");
    ASSERT_TRUE(r.has_value()) << name;
    EXPECT_EQ(r->Value, want);
  }
  // non-transitional: ß is kept (as Punycode), not mapped to "ss"
  EXPECT_EQ(ParseRule("", "faß.de", "g1")->Value, "xn--fa-hia.de");
}

}  // namespace
}  // namespace zorel::routes

namespace zorel::routes {
namespace {

// Whatever is typed, the grammar answers with a rule or a message, and a rule it makes is
// one that the settings check accepts.
TEST_F(UserRuleTest, ArbitraryInputNeverBreaks) {
  // The pieces are bits of the grammar's own syntax, so random joins often get past the first
  // checks. Broken UTF-8, a lone "\xff" and a character cut short after two bytes, is included, as
  // are control characters and full-width punctuation.
  const std::string pieces[] = {"a", "Z", ".", ",", ":", "/", "*", "-", "@", "!", "%", "[", "]", " ", "\t", "0", "9",
                                "53", "tcp", "udp", "geoip", "geosite", "DOMAIN", "IP-CIDR", "AND", "((", "))",
                                "NETWORK", "DST-PORT", "no-resolve", "ü", "谷歌", "，", "、", "\u3000", "\xff", "\xe4\xb8",
                                "::", "ffff", "1.2.3.4", "://", "\\", "\x7f", "xn--"};
  // A fixed seed gives the same 3000 inputs on each run, so a failure can be repeated.
  uint32_t seed = 12345;
  auto next = [&] {
    // Unsigned arithmetic wraps around without undefined behaviour. The result is taken from the
    // upper bits because the low bits of such a generator repeat after a few steps.
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7fff;
  };
  const char* kinds[] = {"", "suffix", "domain", "keyword", "ip", "geo", "geoip", "port", "app", "odd"};
  for (int i = 0; i < 3000; i++) {
    std::string text;
    // Zero to seven pieces; zero gives empty text, which must be answered with a message as well.
    int n = static_cast<int>(next() % 8);
    for (int k = 0; k < n; k++) text += pieces[next() % std::size(pieces)];
    const char* kind = kinds[next() % std::size(kinds)];
    auto r = ParseRule(kind, text, "g1");
    if (!r) {
      EXPECT_FALSE(r.error().message().empty()) << kind << " " << text;
      continue;
    }
    // PrintToString escapes bytes that aren't printable, which keeps the failure message readable.
    EXPECT_TRUE(r->Valid().has_value()) << kind << " " << ::testing::PrintToString(text) << " -> " << r->Kind << " " << ::testing::PrintToString(r->Value);
    EXPECT_FALSE(r->Mihomo().empty());
  }
}

}  // namespace
}  // namespace zorel::routes
