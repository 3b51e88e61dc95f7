/*
 * Checks the Settings record through its JSON form, its split into machine-bound and portable
 * parts, its helpers and its validation. Decode returns a record together with a status, and a bad
 * member costs that member while the readable rest is kept, so the decode table checks both.
 * Encode is then used to show which states survive a write, such as an absent list against an
 * empty one. Validation cases change a copy of Defaults() and compare the reported message. The
 * i18n language and the skin list are shared between tests, so a test that changes one puts it
 * back.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "routes/services.h"
#include "settings/print.h"
#include "testing/testing.h"

namespace zorel::settings {
namespace {

using Strings = std::vector<std::string>;

// Sets the language for one scope, so that messages can be compared in a known language and the
// tests that follow are not affected.
class LangGuard {
 public:
  // old_ is filled before the body calls Set; in the other order it would save the new language
  // and the destructor would restore nothing.
  explicit LangGuard(std::string_view lang) : old_(i18n::Lang()) { i18n::Set(lang); }
  ~LangGuard() { i18n::Set(old_); }

 private:
  std::string old_;
};

// ZOREL_SOURCE_DIR has to be a string literal, since it is joined to the path at compile time. The
// file is read from the source tree again on each call.
std::string Golden() { return testing::ReadFileOrDie(ZOREL_SOURCE_DIR "/tests/settings/testdata/defaults.json"); }

TEST(SettingsJson, DefaultsMatchTheGoldenFile) {
  // The whole text is compared, so the order of members, the indentation and the line ends count
  // too. A new member that is written by default, or a changed default, needs defaults.json
  // updated with it.
  EXPECT_EQ(Encode(Defaults()), Golden());
  // Reading the defaults back, or an empty object, gives them again, without error.
  Decoded fromGolden = Decode(Golden());
  // err is a status that is true when decoding succeeded, so EXPECT_TRUE means there was no error.
  EXPECT_TRUE(fromGolden.err);
  EXPECT_EQ(fromGolden.settings, Defaults());
  Decoded empty = Decode("{}");
  EXPECT_TRUE(empty.err);
  EXPECT_EQ(empty.settings, Defaults());
  EXPECT_TRUE(Defaults().Validate()) << Defaults().Validate().error().message();
}

TEST(SettingsJson, EscapesMarkupCharacters) {
  Settings s = Defaults();
  s.HeroRoute = "<a & b>";
  std::string out = Encode(s);
  // In a raw string the backslashes are literal, so this searches for the six-character escape
  // sequences and not for the characters they stand for.
  EXPECT_NE(out.find(R"("heroRoute": "\u003ca \u0026 b\u003e")"), std::string::npos) << out;
  EXPECT_EQ(Decode(out).settings.HeroRoute, "<a & b>");
}

// One input text, the checks on the record it gives, and the exact error. The checks apply to
// failing input as well, because a failed decode still returns a record.
struct DecodeCase {
  std::string name;
  std::string json;
  std::function<void(const Settings&)> check;
  std::string err;  // empty: no error
};

TEST(SettingsJson, DecodeTable) {
  const std::vector<DecodeCase> cases = {
      {"ipv6 true is the old boolean form", R"({"ipv6": true})", [](const Settings& s) { EXPECT_EQ(s.IPv6, "auto"); }, ""},
      {"ipv6 false", R"({"ipv6": false})",
       [](const Settings& s) {
         // Off is written back as the boolean false, so this file text keeps its form when it is
         // read and saved again.
         EXPECT_EQ(s.IPv6, "off");
         EXPECT_NE(Encode(s).find(R"("ipv6": false)"), std::string::npos);
       },
       ""},
      {"ipv6 on", R"({"ipv6": "on"})", [](const Settings& s) { EXPECT_EQ(s.IPv6, "on"); }, ""},
      {"ipv6 number keeps what came before", R"({"language": "en", "ipv6": 1})",
       [](const Settings& s) {
         // The language given before the bad member is kept, and ipv6 stays at its default, auto.
         EXPECT_EQ(s.Language, "en");
         EXPECT_EQ(s.IPv6, "auto");
       },
       "ipv6 must be off, auto or on, not 1"},
      {"mixed port 0 is filled", R"({"mixedPort": 0})", [](const Settings& s) { EXPECT_EQ(s.MixedPort, 7899); }, ""},
      {"negative mixed port stays", R"({"mixedPort": -5})", [](const Settings& s) { EXPECT_EQ(s.MixedPort, -5); }, ""},
      {"empty bypass stays empty", R"({"bypass": []})",
       [](const Settings& s) {
         // Bypass can be absent or present and empty. An empty list is a choice of the user, so it
         // is neither refilled nor turned into null on writing.
         ASSERT_TRUE(s.Bypass);
         EXPECT_TRUE(s.Bypass->empty());
         EXPECT_NE(Encode(s).find(R"("bypass": [],)"), std::string::npos);
       },
       ""},
      {"null bypass is absent", R"({"bypass": null})",
       [](const Settings& s) {
         // Null makes the list absent instead of bringing back the default entries, and it is
         // written as null again.
         EXPECT_FALSE(s.Bypass);
         EXPECT_NE(Encode(s).find(R"("bypass": null,)"), std::string::npos);
       },
       ""},
      {"an empty rule list stays a list", R"({"rules": []})",
       [](const Settings& s) {
         // Rules is empty both for [] and for null, yet the two are written differently, so the
         // record has to carry that distinction besides the elements.
         EXPECT_TRUE(s.Rules.empty());
         EXPECT_NE(Encode(s).find(R"("rules": [])"), std::string::npos);
         // The distinction must also survive a trip through a Json value, without the text form in
         // between.
         auto again = DecodeJson(ToJson(s));
         EXPECT_NE(Encode(again.settings).find(R"("rules": [])"), std::string::npos) << "read back the same";
       },
       ""},
      {"null rules are absent", R"({"rules": null})",
       [](const Settings& s) {
         EXPECT_TRUE(s.Rules.empty());
         EXPECT_NE(Encode(s).find(R"("rules": null)"), std::string::npos);
       },
       ""},
      {"a list replaces the default whole", R"({"bypass": ["a.lan"]})",
       [](const Settings& s) { EXPECT_EQ(s.Bypass, Strings{"a.lan"}); }, ""},
      {"empty and null filled lists are refilled", R"({"nameservers": [], "defaultNameservers": null, "lanAllowedIps": []})",
       [](const Settings& s) {
         // For these lists an empty list and null both mean that nothing is set, so the defaults
         // return. Bypass above behaves differently.
         EXPECT_EQ(s.Nameservers, Defaults().Nameservers);
         EXPECT_EQ(s.DefaultNameservers, Defaults().DefaultNameservers);
         EXPECT_EQ(s.LanAllowedIPs, (Strings{"0.0.0.0/0", "::/0"}));
       },
       ""},
      {"empty texts are filled", R"({"language": "", "accent": "", "mode": "", "logLevel": "", "testUrl": "", "skin": ""})",
       [](const Settings& s) {
         // An empty text counts as not given for these members and takes the default.
         EXPECT_EQ(s.Language, "zh");
         EXPECT_EQ(s.Accent, "#DDFB4C");
         EXPECT_EQ(s.Mode, "rule");
         EXPECT_EQ(s.LogLevel, "info");
         EXPECT_EQ(s.TestURL, kDefaultTestURL);
         EXPECT_EQ(s.Skin, "paper");
       },
       ""},
      {"keys match regardless of case", R"({"Language": "en", "MIXEDPORT": 7000, "extsecret": "x"})",
       [](const Settings& s) {
         // Member names match in whatever case they are written; the values are taken as they are.
         EXPECT_EQ(s.Language, "en");
         EXPECT_EQ(s.MixedPort, 7000);
         EXPECT_EQ(s.ExtSecret, "x");
       },
       ""},
      {"unknown members are ignored", R"({"someday": {"a": 1}, "theme": 3, "mode": "global"})",
       [](const Settings& s) { EXPECT_EQ(s.Mode, "global"); }, ""},
      {"null keeps texts, numbers and records", R"({"language": null, "mixedPort": null, "tailnet": null, "systemProxy": null})",
       [](const Settings& s) {
         // Null leaves such a member at its default, which is true for SystemProxy. For a list
         // like Bypass, null means absent instead.
         EXPECT_EQ(s.Language, "zh");
         EXPECT_EQ(s.MixedPort, 7899);
         EXPECT_TRUE(s.SystemProxy);
       },
       ""},
      {"old resolver defaults migrate",
       R"({"nameservers": ["https://cloudflare-dns.com/dns-query", "https://dns.google/dns-query"], "defaultNameservers": ["1.1.1.1", "8.8.8.8"]})",
       [](const Settings& s) {
         // A list that equals the former default is replaced by the present one, so a file that
         // merely stored the old defaults moves along.
         EXPECT_EQ(s.Nameservers, Defaults().Nameservers);
         EXPECT_EQ(s.DefaultNameservers, Defaults().DefaultNameservers);
       },
       ""},
      {"own resolvers stay", R"({"nameservers": ["https://dns.google/dns-query"], "defaultNameservers": ["8.8.8.8", "1.1.1.1"]})",
       [](const Settings& s) {
         EXPECT_EQ(s.Nameservers, Strings{"https://dns.google/dns-query"});
         EXPECT_EQ(s.DefaultNameservers, (Strings{"8.8.8.8", "1.1.1.1"}));
       },
       ""},
      {"wrong type keeps the other members", R"({"language": "en", "mixedPort": "7890", "mode": "global"})",
       [](const Settings& s) {
         // The text "7890" is not converted to a number, so the port keeps its default, 7899. Mode
         // comes after the bad member and is still read, so decoding goes on past an error.
         EXPECT_EQ(s.Language, "en");
         EXPECT_EQ(s.MixedPort, 7899);
         EXPECT_EQ(s.Mode, "global");
       },
       "json: cannot unmarshal string into field mixedPort of type int"},
      {"webdav backups", R"({"webdavKeepBackups": 0})",
       [](const Settings& s) {
         // Zero differs from absent here, hence the check that a value is present before it is
         // read. Validate accepts 0 as well.
         ASSERT_TRUE(s.WebDAVKeepBackups);
         EXPECT_EQ(*s.WebDAVKeepBackups, 0);
         EXPECT_NE(Encode(s).find(R"("webdavKeepBackups": 0,)"), std::string::npos);
       },
       ""},
      {"nested records and devices",
       R"({"tailnet": {"on": true, "AuthKey": "tskey-abc", "autoLogin": false}, "nearby": {"id": "n1"},
           "gatewayDevices": [{"ip": "192.168.1.20", "route": "g1"}, {"mac": "aa:bb:cc:dd:ee:ff", "bypass": true}],
           "extraPorts": [{"port": 7001, "route": "ai", "lan": true}]})",
       [](const Settings& s) {
         // The input spells AuthKey with a capital, so matching without regard to case holds
         // inside nested records too.
         EXPECT_TRUE(s.Tailnet.On);
         EXPECT_EQ(s.Tailnet.AuthKey, "tskey-abc");
         // The value is compared as an optional, because a stored false must not be confused with
         // no value.
         EXPECT_EQ(s.Tailnet.AutoLogin, std::optional<bool>(false));
         EXPECT_EQ(s.Nearby.ID, "n1");
         ASSERT_EQ(s.GatewayDevices.size(), 2u);
         EXPECT_EQ(s.GatewayDevices[1].MAC, "aa:bb:cc:dd:ee:ff");
         ASSERT_TRUE(s.ExtraPorts);
         // The expected fields are port, route and LAN flag, in the order of the JSON members.
         EXPECT_EQ(s.ExtraPorts->at(0), (core::ExtraPort{7001, "ai", true}));
         // Round trip through the file form.
         EXPECT_EQ(Decode(Encode(s)).settings, s);
       },
       ""},
      {"routing model", R"({"routing": {"groups": [{"id": "g1", "name": "Work", "policy": {}}]},
           "rules": [{"kind": "domain", "value": "example.com", "route": "g1"}],
           "routeTargets": {"g1": [{"name": "example.com", "url": "https://example.com"}]}})",
       [](const Settings& s) {
         // The size is asserted before the element is indexed, since indexing an empty vector
         // would be undefined.
         ASSERT_EQ(s.Routing.Groups.size(), 1u);
         EXPECT_EQ(s.Routing.Groups[0].Name, "Work");
         ASSERT_EQ(s.Rules.size(), 1u);
         EXPECT_EQ(s.Rules[0].Value, "example.com");
         ASSERT_EQ(s.RouteTargets.at("g1").size(), 1u);
         // The empty policy in the input must also compare equal after being written and read
         // again.
         EXPECT_EQ(Decode(Encode(s)).settings, s);
       },
       ""},
      {"text that is not UTF-8 reads with replacement characters", "{\"heroRoute\": \"caf\xe9\", \"mode\": \"direct\"}",
       [](const Settings& s) {
         // The byte \xe9 alone is not valid UTF-8, so it becomes one U+FFFD and the members after
         // it still read. The input is an ordinary literal because a raw string would not turn
         // \xe9 into that byte.
         EXPECT_EQ(s.HeroRoute, "caf\uFFFD");
         EXPECT_EQ(s.Mode, "direct");
       },
       ""},
      // A wrong type deep inside a record is an error like a wrong top-level type (so the
      // file is kept aside); what can be read is kept.
      {"rule that is a text", R"({"language": "en", "rules": [{"kind": "domain", "value": "a.example", "route": "r1"}, "b.example"]})",
       [](const Settings& s) {
         // Only the unreadable element is dropped. The error counts elements from zero, so the
         // second rule is reported as rules[1].
         EXPECT_EQ(s.Language, "en");
         ASSERT_EQ(s.Rules.size(), 1u);
         EXPECT_EQ(s.Rules[0].Value, "a.example");
       },
       "json: cannot unmarshal string into field rules[1] of type object"},
      {"backup order that is a text", R"({"mode": "global", "routing": {"groups": [{"id": "g", "policy": {"order": "a,b"}}]}})",
       [](const Settings& s) { EXPECT_EQ(s.Mode, "global"); },
       "json: cannot unmarshal string into field routing.groups[0].policy.order of type array"},
      {"route target of the wrong type", R"({"routeTargets": {"r1": [{"name": "x", "url": 5}]}})",
       [](const Settings&) {}, "json: cannot unmarshal number into field routeTargets.r1[0].url of type string"},
      {"number out of range costs only its member", R"({"language": "en", "mixedPort": 1e400, "mode": "global"})",
       [](const Settings& s) {
         // 1e400 lies beyond the largest double, about 1.8e308. The port falls back to its default
         // and the members on both sides of it are kept.
         EXPECT_EQ(s.Language, "en");
         EXPECT_EQ(s.Mode, "global");
         EXPECT_EQ(s.MixedPort, 7899);
       },
       "json: number 1e400 is out of range"},
      {"not an object", R"([1, 2])", [](const Settings& s) { EXPECT_EQ(s, Defaults()); },
       "json: cannot unmarshal array into settings"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.json);
    if (c.err.empty()) {
      EXPECT_TRUE(d.err) << d.err.error().message();
    } else {
      // This has to be fatal, because the next line reads the error, which a successful decode
      // does not have.
      ASSERT_FALSE(d.err);
      EXPECT_EQ(d.err.error().message(), c.err);
    }
    // Runs after failed decodes too, which is how the table proves that readable members are kept.
    // A failed ASSERT inside a check returns from that lambda only, so the loop goes on with the
    // next case.
    c.check(d.settings);
  }
}

// DecodeOver changes an existing record in place, where Decode starts from the defaults.
TEST(SettingsJson, DecodeOverKeepsWhatIsNotGiven) {
  Settings s = Defaults();
  s.Mode = "global";
  s.Tailnet.Hostname = "desk";
  s.Tailnet.On = true;
  // The patch names one tailnet member. Nested records are merged, so the host name set above must
  // survive. The empty nameserver list is still refilled with the defaults.
  auto st = DecodeOver(Json::parse(R"({"tailnet": {"domain": "t.example"}, "language": "en", "nameservers": []})"), s);
  EXPECT_TRUE(st);
  EXPECT_EQ(s.Mode, "global");
  EXPECT_EQ(s.Language, "en");
  EXPECT_EQ(s.Tailnet.Hostname, "desk");
  EXPECT_TRUE(s.Tailnet.On);
  EXPECT_EQ(s.Tailnet.Domain, "t.example");
  EXPECT_EQ(s.Nameservers, Defaults().Nameservers);
}

TEST(SettingsJson, EmptyRecordsAreLeftOut) {
  Settings s = Defaults();
  // With AutoLogin absent, nothing is left in the tailnet record and its key disappears from the
  // text. Setting AutoLogin to false further down is enough to bring it back, since a stored false
  // is a value.
  s.Tailnet.AutoLogin.reset();
  std::string out = Encode(s);
  // The quotation marks belong to the search text, so a key matches as a whole name and not as
  // part of a longer one.
  for (const char* key : {"\"routing\"", "\"tailnet\"", "\"nearby\"", "\"routeTargets\"", "\"gatewayDevices\"",
                          "\"heroRoute\"", "\"gatewayAuto\"", "\"vpnOnDemand\"", "\"commonRegions\""})
    EXPECT_EQ(out.find(key), std::string::npos) << key;
  s.Tailnet.AutoLogin = false;
  s.Nearby.Name = "desk";
  out = Encode(s);
  // Once the record is written, its "on" member appears even though it is false, while the empty
  // texts are still left out. The search text includes line breaks and indentation, so the layout
  // is pinned too.
  EXPECT_NE(out.find("\"tailnet\": {\n    \"on\": false,\n    \"autoLogin\": false\n  }"), std::string::npos) << out;
  EXPECT_NE(out.find("\"nearby\": {\n    \"name\": \"desk\"\n  }"), std::string::npos);
}

TEST(SettingsJson, BrokenTextGivesDefaultsAndAnErrorWithoutTheContent) {
  // The three inputs are an empty text, a text that is no JSON at all, and an object cut off in
  // the middle of a list that holds a password.
  for (std::string text : {std::string(""), std::string("not json"),
                           std::string("{\n  \"authentication\": [\"user:hunter2\"\n")}) {
    Decoded d = Decode(text);
    ASSERT_FALSE(d.err) << text;
    EXPECT_EQ(d.settings, Defaults());
    // Parser messages often quote the input near the error; this one must not repeat the password
    // from the broken text.
    EXPECT_EQ(d.err.error().message().find("hunter2"), std::string::npos) << d.err.error().message();
  }
  // Nesting too deep for a settings file is refused before it is parsed.
  Decoded deep = Decode("{\"bypass\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
  // The input nests 100000 lists, far beyond the limit of 512. A parser that recursed once per
  // level could run out of stack on it.
  ASSERT_FALSE(deep.err);
  EXPECT_EQ(deep.err.error().message(), "JSON nested deeper than 512 levels");
  EXPECT_EQ(deep.settings, Defaults());
  Decoded d = Decode("{\"extSecret\": 5}");
  ASSERT_FALSE(d.err);
  // The message names the member and both types but leaves out the value, 5.
  EXPECT_EQ(d.err.error().message(), "json: cannot unmarshal number into field extSecret of type string");
}

// Builds a record whose members differ from the defaults in both groups. A value equal to its
// default would prove nothing in the tests below, since being reset and being kept would look the
// same. A new machine-bound member should be set in the first group and checked in the Portable
// test.
Settings Different() {
  Settings s = Defaults();
  // machine-bound
  s.MixedPort = 7000;
  s.SystemProxy = false;
  s.Paused = false;
  // The fields are address, hardware address, name, route and bypass, in that order.
  s.GatewayDevices = {GatewayDevice{"192.168.1.5", "", "tv", "g1", false}};
  s.WebDAVKeepBackups = 3;
  s.MCPPolicy = "allow";
  s.ToggleShortcut = "Ctrl+Alt+Z";
  s.Tailnet.Hostname = "desk";
  s.Nearby = {"id-1", "Desk"};
  s.HTTPPort = 8080;
  s.Authentication = Strings{"u:p"};
  s.ExtController = "127.0.0.1:9090";
  s.ExtSecret = "machine-secret";
  s.DevExtra = Strings{"corp.example"};
  // TunDevice belongs to this machine, while TunKeepDNS below is portable: the split goes member
  // by member and does not follow the prefix.
  s.TunDevice = "zt0";
  // portable
  s.TunKeepDNS = true;
  s.Mode = "global";
  s.Language = "en";
  s.Nameservers = Strings{"223.5.5.5"};
  s.Bypass = Strings{"a.lan"};
  return s;
}

TEST(SettingsParts, PortableResetsTheMachineBoundPart) {
  Settings s = Different();
  // Portable returns a new record in which the machine-bound members hold their defaults and the
  // others keep the values from s.
  Settings p = Portable(s);
  EXPECT_EQ(p.MixedPort, 7899);
  // The default is true, so resetting turns the proxy setting back on; it does not clear it to
  // false.
  EXPECT_TRUE(p.SystemProxy);
  EXPECT_TRUE(p.Paused);
  EXPECT_TRUE(p.GatewayDevices.empty());
  // The count returns to absent. A 0 would be wrong, as that is a setting of its own.
  EXPECT_FALSE(p.WebDAVKeepBackups);
  EXPECT_EQ(p.MCPPolicy, "ask");
  EXPECT_EQ(p.ToggleShortcut, "");
  EXPECT_TRUE(p.Tailnet.Zero());
  EXPECT_TRUE(p.Nearby.Zero());
  EXPECT_EQ(p.HTTPPort, 0);
  EXPECT_FALSE(p.Authentication);
  EXPECT_EQ(p.ExtController, "");
  EXPECT_EQ(p.ExtSecret, "");
  EXPECT_FALSE(p.DevExtra);
  EXPECT_EQ(p.TunDevice, "");
  // The portable part travels.
  EXPECT_TRUE(p.TunKeepDNS);
  // These values differ from the defaults, so they can only have come from the source record.
  EXPECT_EQ(p.Mode, "global");
  EXPECT_EQ(p.Language, "en");
  EXPECT_EQ(p.Nameservers, Strings{"223.5.5.5"});
  EXPECT_EQ(p.Bypass, Strings{"a.lan"});
  // A portable copy carries no secret of this machine.
  EXPECT_EQ(Encode(p).find("machine-secret"), std::string::npos);
}

TEST(SettingsParts, KeepMachineKeepsThisMachinesPart) {
  Settings current = Different();
  Settings incoming = Defaults();
  incoming.ExtSecret = "their-secret";
  incoming.Nearby = {"id-2", "Laptop"};
  incoming.Mode = "direct";
  incoming.Accent = "ink";
  // The first argument supplies the machine-bound members, the second the rest. Swapping the two
  // would bring in the other machine's secret and identity.
  Settings out = KeepMachine(current, incoming);
  EXPECT_EQ(out.ExtSecret, "machine-secret");
  // The nearby record is taken from the current machine whole; both of its fields differ in the
  // incoming one.
  EXPECT_EQ(out.Nearby, (Nearby{"id-1", "Desk"}));
  EXPECT_EQ(out.MixedPort, 7000);
  EXPECT_EQ(out.GatewayDevices, current.GatewayDevices);
  // Mode and accent come from the incoming record. The current mode is "global", so "direct"
  // cannot be a leftover.
  EXPECT_EQ(out.Mode, "direct");
  EXPECT_EQ(out.Accent, "ink");
  // Round trip: the portable part of a record, imported back on the same machine, is the
  // record itself.
  EXPECT_EQ(KeepMachine(current, Portable(current)), current);
  // Nothing is shared with the source.
  out.Authentication->push_back("x:y");
  // The entry added to the result must not show up in the source, so the list inside has to be
  // copied and not shared.
  EXPECT_EQ(current.Authentication->size(), 1u);
}

// ResetCore works in place and draws a different line than Portable does: the listeners and their
// access settings stay, and the other core options checked here return to their defaults.
TEST(SettingsParts, ResetCoreKeepsTheMachinesListeners) {
  Settings s = Different();
  // Set here because Different() leaves the extra ports alone; the checks at the end expect them
  // to be kept.
  s.ExtraPorts = std::vector<core::ExtraPort>{{7001, "g1", false}};
  s.LanAllowedIPs = Strings{"192.168.0.0/16"};
  s.LogLevel = "debug";
  s.TestURL = "https://example.com/";
  s.TunMTU = 1500;
  s.DNS = true;
  s.RouteTargets["g1"] = {routes::Target{"a", "https://a.example"}};
  s.ResetCore();
  EXPECT_EQ(s.LogLevel, "info");
  EXPECT_EQ(s.TestURL, kDefaultTestURL);
  EXPECT_EQ(s.Bypass, Defaults().Bypass);
  EXPECT_EQ(s.TunMTU, 9000);
  EXPECT_FALSE(s.DNS);
  EXPECT_EQ(s.Nameservers, Defaults().Nameservers);
  // DevExtra is machine-bound for Portable and is still reset here, so the two groupings must not
  // be merged into one list of members.
  EXPECT_EQ(s.DevExtra, Defaults().DevExtra);
  // Test sites chosen for the route groups are dropped along with the core options.
  EXPECT_TRUE(s.RouteTargets.empty());
  // kept
  EXPECT_EQ(s.HTTPPort, 8080);
  EXPECT_EQ(s.Authentication, Strings{"u:p"});
  EXPECT_EQ(s.LanAllowedIPs, Strings{"192.168.0.0/16"});
  ASSERT_TRUE(s.ExtraPorts);
  EXPECT_EQ(s.ExtraPorts->size(), 1u);
  EXPECT_EQ(s.ExtController, "127.0.0.1:9090");
  EXPECT_EQ(s.ExtSecret, "machine-secret");
  EXPECT_EQ(s.MixedPort, 7000);
  // The language is no core option, so the reset leaves it at the value from Different().
  EXPECT_EQ(s.Language, "en");
}

TEST(SettingsParts, TargetsOf) {
  Settings s = Defaults();
  // For the default group the configured test URL comes first and the built-in sites follow.
  auto def = s.TargetsOf("default");
  ASSERT_FALSE(def.empty());
  EXPECT_EQ(def[0].URL, kDefaultTestURL);
  // Leaves out the first entry and compares the remainder with the built-in list, order included.
  EXPECT_EQ(std::vector<routes::Target>(def.begin() + 1, def.end()), routes::DefaultTargets("default"));
  // These two routes get their built-in sites alone, without the test URL in front.
  EXPECT_EQ(s.TargetsOf("direct"), routes::DefaultTargets("direct"));
  EXPECT_EQ(s.TargetsOf("reject"), routes::DefaultTargets("reject"));
  // A user group without built-in sites gets the test URL alone.
  auto own = s.TargetsOf("g7");
  ASSERT_EQ(own.size(), 1u);
  EXPECT_EQ(own[0].URL, kDefaultTestURL);
  // A stored list wins; a stored empty list counts as nothing stored.
  s.RouteTargets["g7"] = {routes::Target{"a", "https://a.example"}};
  // The stored list is returned as it is, with no test URL added to it.
  EXPECT_EQ(s.TargetsOf("g7"), s.RouteTargets["g7"]);
  s.RouteTargets["g7"].clear();
  // After clear() the key is still in the map, but the result is the same single test URL as
  // before anything was stored.
  EXPECT_EQ(s.TargetsOf("g7").size(), 1u);
  // An unreadable test URL falls back to the default group's built-in sites.
  s.TestURL = "ftp://example.com";
  // Without this fallback a group with neither stored nor built-in sites would have nothing to
  // test against once the test URL is unusable.
  EXPECT_EQ(s.TargetsOf("g7"), routes::DefaultTargets("default"));
}

TEST(SettingsHelpers, SplitAccentMacAddr) {
  // Splits at commas, semicolons, blanks and line breaks, and also at the ideographic space U+3000
  // and the full-width comma U+FF0C. Runs of separators produce no empty entries, so the trailing
  // commas add nothing.
  EXPECT_EQ(SplitList("a, b;c\u3000d\uff0ce \n ,,"), (Strings{"a", "b", "c", "d", "e"}));
  EXPECT_EQ(SplitList("a\uff1bb"), Strings{"a\uff1bb"});  // a full-width semicolon does not split
  EXPECT_TRUE(SplitList("  ").empty());

  // An accent is either the name ink, in lower case, or a hash followed by exactly six hex digits
  // in upper or lower case.
  for (auto ok : {"ink", "#DDFB4C", "#ddfb4c", "#012abc"}) EXPECT_TRUE(ValidAccent(ok)) << ok;
  for (auto bad : {"#DDFB4", "DDFB4C", "#DDFB4G", "#DDFB4C0", "", "Ink"}) EXPECT_FALSE(ValidAccent(bad)) << bad;

  // Hyphens, colons and the dotted groups of four digits all give the same lower-case form with
  // colons, so addresses can be compared as plain text afterwards.
  EXPECT_EQ(CanonMAC("AA-BB-CC-0D-EE-FF"), "aa:bb:cc:0d:ee:ff");
  EXPECT_EQ(CanonMAC("aa:bb:cc:0d:ee:ff"), "aa:bb:cc:0d:ee:ff");
  EXPECT_EQ(CanonMAC("aabb.cc0d.eeff"), "aa:bb:cc:0d:ee:ff");
  // An empty result means refused: eight bytes, five bytes, mixed separators or no text at all.
  // Only six-byte addresses pass.
  EXPECT_EQ(CanonMAC("02:00:5e:10:00:00:00:01"), "");
  EXPECT_EQ(CanonMAC("aa:bb-cc:0d:ee:ff"), "");
  EXPECT_EQ(CanonMAC("aa:bb:cc:0d:ee"), "");
  EXPECT_EQ(CanonMAC(""), "");

  // Addr() gives the four bytes in the order they are written, or no value when the text is not an
  // IPv4 address.
  EXPECT_EQ(GatewayDevice{.IP = "192.168.1.2"}.Addr(), (std::array<uint8_t, 4>{192, 168, 1, 2}));
  EXPECT_FALSE(GatewayDevice{.IP = ""}.Addr());
  EXPECT_FALSE(GatewayDevice{.IP = "fe80::1"}.Addr());
  // A leading zero is refused, because some parsers read such a number as octal and would arrive
  // at a different address.
  EXPECT_FALSE(GatewayDevice{.IP = "192.168.01.2"}.Addr());

  // The ranks go from strict to permissive. An empty policy ranks with "ask", which is also the
  // default value.
  EXPECT_EQ(PolicyRank("deny"), 0);
  EXPECT_EQ(PolicyRank("ask"), 1);
  EXPECT_EQ(PolicyRank(""), 1);
  EXPECT_EQ(PolicyRank("allow"), 2);
}

TEST(SettingsHelpers, KnownSkins) {
  // Saved so that the last line can put the list back.
  auto before = SkinIDs();
  EXPECT_EQ(before.size(), 17u);
  EXPECT_EQ(before.front(), "paper");
  EXPECT_TRUE(KnownSkin("christmas"));
  // SetSkins replaces the list and does not add to it, so "christmas" is unknown afterwards. Names
  // are compared with regard to case.
  SetSkins({"paper", "mine"});
  EXPECT_TRUE(KnownSkin("mine"));
  EXPECT_FALSE(KnownSkin("christmas"));
  EXPECT_FALSE(KnownSkin("Mine"));
  // Without this, later tests in the same process would see just two skins. The checks above are
  // EXPECTs, which do not return on failure, so this line is reached in any case.
  SetSkins(before);
}

// One change to the default settings and the message it must cause.
struct ValidateCase {
  std::string name;
  std::function<void(Settings&)> change;
  std::string en;
  std::string zh;  // empty: only the English text is checked
};

TEST(SettingsValidate, Messages) {
  // Validate reports a single problem, so its order of checks is visible: the last case breaks the
  // port and the language, and the language is what gets reported. The core options are checked
  // after the settings' own members.
  const std::vector<ValidateCase> cases = {
      {"language", [](Settings& s) { s.Language = "fr"; }, "Unknown language: fr", "未知语言: fr"},
      {"accent", [](Settings& s) { s.Accent = "red"; }, "The theme color must be #RRGGBB: red", "主题色要写成 #RRGGBB: red"},
      {"appearance", [](Settings& s) { s.Appearance = "dim"; }, "Unknown appearance: dim", "未知外观: dim"},
      {"skin", [](Settings& s) { s.Skin = "nope"; }, "Unknown skin: nope", "未知皮肤: nope"},
      {"borders", [](Settings& s) { s.Borders = "wavy"; }, "Unknown border style: wavy", "未知边框样式: wavy"},
      {"policy", [](Settings& s) { s.MCPPolicy = "always"; }, "Unknown agent change policy: always",
       "未知的 agent 变更策略: always"},
      {"mixed port", [](Settings& s) { s.MixedPort = -5; }, "The port must be between 1 and 65535",
       "端口要在 1 到 65535 之间"},
      {"log level empty", [](Settings& s) { s.LogLevel = ""; }, "Unknown log level: ", "未知日志级别: "},
      {"test url", [](Settings& s) { s.TestURL = "ftp://example.com"; }, "The test URL must be an http or https link",
       "测速地址要是 http 或 https 链接"},
      {"test url without host", [](Settings& s) { s.TestURL = "http:///path"; },
       "The test URL must be an http or https link", ""},
      {"download url", [](Settings& s) { s.DownloadURL = "example.com/file"; },
       "The download test file must be an http or https link", "下载测速文件要是 http 或 https 链接"},
      {"backups", [](Settings& s) { s.WebDAVKeepBackups = -1; }, "Backups to keep must be 0 or more",
       "保留备份数量需为 0 或更大"},
      {"tailnet hostname", [](Settings& s) { s.Tailnet.Hostname = "my.desk"; },
       "The device name may only have letters, digits and hyphens", "设备名只能用字母、数字和连字符"},
      {"control url", [](Settings& s) { s.Tailnet.ControlURL = "hs.example.com"; },
       "The control server must be an http or https link", "控制服务器要是 http 或 https 链接"},
      {"auth key prefix", [](Settings& s) { s.Tailnet.AuthKey = "abc"; }, "An auth key starts with tskey-",
       "auth key 以 tskey- 开头"},
      {"auth key spaces", [](Settings& s) {
         // With an own control server the tskey- prefix is not required, so the key gets as far as
         // the check for spaces. U+00A0 is a no-break space and counts as one; the escape takes
         // exactly four digits, so "def" remains ordinary text.
         s.Tailnet.ControlURL = "https://hs.example.com";
         s.Tailnet.AuthKey = "abc\u00a0def";
       },
       "An auth key has no spaces", "auth key 里不能有空格"},
      {"domain", [](Settings& s) { s.Tailnet.Domain = "a..b"; },
       "Malformed MagicDNS domain: write it as tail1234.example.net", "MagicDNS 域名的写法不对，例如 tail1234.example.net"},
      {"domain chars", [](Settings& s) { s.Tailnet.Domain = "a_b.example"; },
       "Malformed MagicDNS domain: write it as tail1234.example.net", ""},
      {"domain above control", [](Settings& s) {
         // The comparison ignores case and the port: the server is hs.example.com, and example.com
         // lies above it.
         s.Tailnet.ControlURL = "https://HS.Example.com:8443";
         s.Tailnet.Domain = "Example.com";
       },
       "The MagicDNS domain can't be the control server's, or one above it",
       "MagicDNS 域名不能是控制服务器的域名或它的上级"},
      {"too many devices", [](Settings& s) {
         for (int i = 0; i < 251; i++)
           s.GatewayDevices.push_back(GatewayDevice{.IP = "10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200 + 1), .Route = "g1"});
       },
       "At most 250 devices can have a route of their own", "最多给 250 台设备单独设路由"},
      {"device without address", [](Settings& s) { s.GatewayDevices = {GatewayDevice{.Name = "tv", .Route = "g1"}}; },
       "A device needs an address or a hardware address", "设备要有地址或硬件地址"},
      {"device loopback", [](Settings& s) { s.GatewayDevices = {GatewayDevice{.IP = "127.0.0.2", .Route = "g1"}}; },
       "A device's address must be an IPv4 address: 127.0.0.2", "设备的地址要是 IPv4 地址: 127.0.0.2"},
      {"device multicast", [](Settings& s) { s.GatewayDevices = {GatewayDevice{.IP = "239.1.1.1", .Route = "g1"}}; },
       "A device's address must be an IPv4 address: 239.1.1.1", ""},
      {"device zero", [](Settings& s) { s.GatewayDevices = {GatewayDevice{.IP = "0.0.0.0", .Route = "g1"}}; },
       "A device's address must be an IPv4 address: 0.0.0.0", ""},
      {"device upper-case mac", [](Settings& s) {
         // Validate wants the form that CanonMAC returns and does not convert, so input has to go
         // through CanonMAC before it is stored.
         s.GatewayDevices = {GatewayDevice{.MAC = "AA:BB:CC:DD:EE:FF", .Route = "g1"}};
       },
       "Malformed hardware address: AA:BB:CC:DD:EE:FF", "硬件地址的写法不对: AA:BB:CC:DD:EE:FF"},
      {"device neither", [](Settings& s) { s.GatewayDevices = {GatewayDevice{.IP = "192.168.1.9"}}; },
       "Device 192.168.1.9 either goes to one route group or is left out of the gateway",
       "设备 192.168.1.9 要么走一个路由组，要么不经过网关"},
      {"device both", [](Settings& s) {
         // A device needs a route or a bypass, and not both. It has no IP address, so the message
         // names it by its hardware address.
         s.GatewayDevices = {GatewayDevice{.MAC = "aa:bb:cc:dd:ee:ff", .Route = "g1", .Bypass = true}};
       },
       "Device aa:bb:cc:dd:ee:ff either goes to one route group or is left out of the gateway", ""},
      {"device twice by mac", [](Settings& s) {
         // The IP addresses differ, but a shared hardware address is enough to make it the same
         // device. The message names the second entry.
         s.GatewayDevices = {GatewayDevice{.IP = "192.168.1.9", .MAC = "aa:bb:cc:dd:ee:ff", .Route = "g1"},
                             GatewayDevice{.IP = "192.168.1.10", .MAC = "aa:bb:cc:dd:ee:ff", .Bypass = true}};
       },
       "Device 192.168.1.10 is there twice", "设备 192.168.1.10 重复了"},
      {"bypass", [](Settings& s) { s.Bypass = Strings{"a.lan;b.lan"}; }, "Malformed bypass entry: a.lan;b.lan",
       "不走代理的写法不对: a.lan;b.lan"},
      {"port twice", [](Settings& s) {
         // Ports are compared across members, so two that are valid by themselves can still clash.
         s.MixedPort = 7890;
         s.HTTPPort = 7890;
       },
       "Port 7890 is used twice", "端口 7890 用了两次"},
      {"controller port twice", [](Settings& s) { s.ExtController = "127.0.0.1:7899"; }, "Port 7899 is used twice", ""},
      {"extra port twice", [](Settings& s) {
         // The extra ports take part in the same comparison as the fixed ones.
         s.SocksPort = 7001;
         s.ExtraPorts = std::vector<core::ExtraPort>{{7001, "g1", false}};
       },
       "Port 7001 is used twice", ""},
      {"plan: unknown strategy", [](Settings& s) {
         // The group has a valid name, so the unknown strategy is what must be reported.
         s.Routing.Groups = {routes::GroupConf{"g1", "Work", routes::Policy{.Mode = "fastest"}, false}};
       },
       "Unknown node strategy: fastest", "未知的节点策略: fastest"},
      {"plan: same name twice", [](Settings& s) {
         // The ids differ; the name alone has to be unique.
         s.Routing.Groups = {routes::GroupConf{"g1", "Work", {}, false}, routes::GroupConf{"g2", "Work", {}, false}};
       },
       "There's already a route group called Work", "已经有同名的路由组: Work"},
      {"plan: blank name", [](Settings& s) { s.Routing.Groups = {routes::GroupConf{"g1", "  ", {}, false}}; },
       "The name can't be empty", "名字不能为空"},
      {"rule to a missing route", [](Settings& s) { s.Rules = {routes::UserRule{"domain", "example.com", "g9", "", false}}; },
       "Rule example.com points at a route that doesn't exist", "规则 example.com 指向不存在的路由"},
      {"rule twice", [](Settings& s) {
         // The routes differ, yet the second rule is a repeat, because the same kind and value
         // could not lead to two routes.
         s.Rules = {routes::UserRule{"domain", "example.com", "ai", "", false},
                    routes::UserRule{"domain", "example.com", "media", "", false}};
       },
       "Rule example.com is there twice", "规则 example.com 重复了"},
      {"targets of a missing route", [](Settings& s) { s.RouteTargets["g9"] = {routes::Target{"a", "https://a.example"}}; },
       "Route g9 can't have test sites", "路由 g9 不能设置测速站点"},
      {"core options come last", [](Settings& s) { s.TunStack = "lwip"; }, "Unknown stack: lwip", "未知协议栈: lwip"},
      {"order: language before port", [](Settings& s) {
         // Port 0 is outside the range of 1 to 65535 for the mixed port and would be refused by
         // itself.
         s.MixedPort = 0;
         s.Language = "xx";
       },
       "Unknown language: xx", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from the defaults for each case, as the changes would otherwise pile up and an
    // earlier error could hide a later one.
    Settings s = Defaults();
    c.change(s);
    {
      LangGuard g("en");
      auto st = s.Validate();
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.en);
    }
    // Rows without a Chinese text were already checked in English; an empty string stands for
    // skipping, not for an expected empty message.
    if (!c.zh.empty()) {
      LangGuard g("zh");
      auto st = s.Validate();
      ASSERT_FALSE(st);
      EXPECT_EQ(st.error().message(), c.zh);
    }
  }
}

TEST(SettingsValidate, RoutingErrorsPassThroughUnchanged) {
  // The guard covers the whole test, so the text obtained directly and the one from Validate are
  // in the same language.
  LangGuard g("en");
  Settings s = Defaults();
  routes::UserRule bad{"domain", " Example.COM ", "ai", "", false};
  // The expected text is taken from the routing code at run time, so a change of wording there
  // needs no change here.
  auto ruleErr = bad.Valid();
  ASSERT_FALSE(ruleErr);
  s.Rules = {bad};
  auto st = s.Validate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), ruleErr.error().message());

  // Starts over, since the bad rule left in the record could be reported in place of the targets.
  s = Defaults();
  std::vector<routes::Target> many;
  // Builds seven targets with distinct addresses, s0 to s6. The ASSERT after ValidTargets makes
  // sure the list really is refused before the two texts are compared.
  for (int i = 0; i < 7; i++) many.push_back(routes::Target{"s", "https://s" + std::to_string(i) + ".example"});
  s.RouteTargets["ai"] = many;
  auto targetsErr = routes::ValidTargets("ai", many);
  ASSERT_FALSE(targetsErr);
  st = s.Validate();
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), targetsErr.error().message());
}

TEST(SettingsValidate, Accepts) {
  const std::vector<std::pair<std::string, std::function<void(Settings&)>>> cases = {
      {"empty skin and borders", [](Settings& s) {
         // An empty value passes for these three members, although an unknown one is refused.
         s.Skin = "";
         s.Borders = "";
         s.MCPPolicy = "";
       }},
      {"other ports off", [](Settings& s) {
         // Zero means the port is off, so two zeros do not count as one port used twice.
         s.HTTPPort = 0;
         s.SocksPort = 0;
       }},
      {"own control server takes any key", [](Settings& s) {
         // An own control server lifts the tskey- rule for the key. The domain is neither
         // hs.example.com nor above it, so it does not clash with the server.
         s.Tailnet.ControlURL = "https://hs.example.com";
         s.Tailnet.AuthKey = "anything-goes";
         s.Tailnet.Domain = "tailnet.example.org";
         s.Tailnet.Hostname = "my-desk";
       }},
      {"vendor key", [](Settings& s) {
         // Without an own control server the key needs its prefix. Letters outside ASCII are fine
         // in the domain, while the underscore in the table above is not.
         s.Tailnet.AuthKey = "tskey-auth-123";
         s.Tailnet.Domain = "例子.example";
       }},
      {"devices", [](Settings& s) {
         // Covers both valid forms: an address with a route, and a hardware address left out of
         // the gateway.
         s.GatewayDevices = {GatewayDevice{.IP = "192.168.1.9", .Route = "ai"},
                             GatewayDevice{.MAC = "aa:bb:cc:dd:ee:ff", .Bypass = true}};
       }},
      {"rules and targets", [](Settings& s) {
         // The "ai" route can be used without adding a group, unlike g9 in the table above, which
         // has to exist first.
         s.Rules = {routes::UserRule{"domain", "example.com", "ai", "", false}};
         s.RouteTargets["ai"] = {routes::Target{"a", "https://a.example"}};
       }},
      {"keep all backups", [](Settings& s) { s.WebDAVKeepBackups = 0; }},
  };
  for (const auto& [name, change] : cases) {
    Settings s = Defaults();
    change(s);
    auto st = s.Validate();
    // The conditional reads the error only when there is one, so a passing case does not touch it.
    EXPECT_TRUE(st) << name << ": " << (st ? "" : st.error().message());
  }
}

}  // namespace
}  // namespace zorel::settings
