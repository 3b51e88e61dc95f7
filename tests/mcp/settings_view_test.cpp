/*
 * Pins down how settings are shown, compared and changed for agents: which parts are masked, what
 * lines a comparison gives, which changes are refused and with what words. The fixture supplies
 * default settings, English texts and a small lookup from route id to title, and the table tests
 * alter copies of those settings case by case. The masking and formatting functions are tested on
 * their own first, since the diff and tool tests expect text built from them. The tool test at the
 * end joins the parts: it runs the two settings tools over an in-memory store reached through a
 * read and a write callback.
 */
#include "mcp/settings_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "i18n/i18n.h"
#include "mcp/settings_patch.h"

namespace zorel::mcp {
namespace {

// A std::string copy of the mask, so that expected values can be joined with +, as in "alice:" +
// M.
const std::string M(kMask);

class SettingsView : public ::testing::Test {
 protected:
  // Messages are compared word for word, so each fixture test starts in English whatever language
  // an earlier test left set.
  void SetUp() override { i18n::Set("en"); }
  // GoogleTest builds a new fixture object for each test, so edits to s do not reach the next one.
  settings::Settings s = settings::Defaults();
  // An id that is not listed gives an empty title. The "unknown group" case in RulesDiff relies on
  // this: its line ends right after the arrow.
  RouteTitle titles = [](const std::string& id) -> std::string {
    if (id == "ai") return "AI";
    if (id == "media") return "Media";
    if (id == "default") return "Default";
    return "";
  };
};

TEST_F(SettingsView, SecretsAreMasked) {
  s.ExtSecret = "hunter2";
  // "bob" has no password, yet it must come out as "bob:" plus the mask, in the same form as
  // "alice:pw". Names stay readable, passwords do not.
  s.Authentication = std::vector<std::string>{"alice:pw", "bob"};
  s.Tailnet.AuthKey = "tskey-123";
  // This link hides two things: the user info before the @ and the value of APIKey, whose name is
  // matched in mixed case. The host, plain=1 and the fragment #x must survive.
  s.TestURL = "https://user:pw@example.com/t?plain=1&APIKey=abc#x";
  // An unset policy is shown as "ask", the value that applies, and not as an empty string.
  s.MCPPolicy = "";
  Json m = settingsMap(s);
  EXPECT_EQ(m["extSecret"], M);
  EXPECT_EQ(m["authentication"], Json::array({"alice:" + M, "bob:" + M}));
  EXPECT_EQ(m["tailnet"]["authKey"], M);
  EXPECT_EQ(m["testUrl"], "https://" + M + "@example.com/t?plain=1&APIKey=" + M + "#x");
  EXPECT_EQ(m["mcpPolicy"], "ask");
  // The raw form keeps them.
  Json r = settingsJSON(s);
  EXPECT_EQ(r["extSecret"], "hunter2");

  settings::Settings plain = settings::Defaults();
  // An empty secret stays empty instead of being masked, so a reader can tell "not set" from
  // "hidden".
  plain.ExtSecret = "";
  Json pm = settingsMap(plain);
  EXPECT_EQ(pm["extSecret"], "");
  // The tailnet key may be absent from the map. If it is there with default values, nothing in it
  // needs hiding, so it must equal the raw form.
  if (pm.contains("tailnet")) {
    EXPECT_EQ(pm["tailnet"], settingsJSON(plain)["tailnet"]);
  }
}

TEST(HideInLinks, Table) {
  struct Case {
    std::string in, want;
  };
  // Query values are hidden by parameter name, in any of the letter cases used here: token, Sig,
  // PASSWORD and my_auth_code are, while flag, name and bytes are not. A path segment is hidden
  // when it looks random, such as the 18 mixed letters and digits or the UUID. Length and digits
  // alone are not enough: 2024-release-candidates-list.yaml stays. Text around links is kept, and
  // several links in one string are each masked.
  const Case cases[] = {
      {"http://www.gstatic.com/generate_204", "http://www.gstatic.com/generate_204"},
      {"https://speed.cloudflare.com/__down?bytes=50000000", "https://speed.cloudflare.com/__down?bytes=50000000"},
      {"https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat",
       "https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/geoip.dat"},
      {"https://sub.example.com/api/v1/client/subscribe?token=abc123&flag=clash",
       "https://sub.example.com/api/v1/client/subscribe?token=" + M + "&flag=clash"},
      {"https://a.example/x?Sig=1&PASSWORD=2&my_auth_code=3&name=4",
       "https://a.example/x?Sig=" + M + "&PASSWORD=" + M + "&my_auth_code=" + M + "&name=4"},
      {"ss://user:pass@host:8388#name", "ss://" + M + "@host:8388#name"},
      {"https://sub.example.com/link/a1S5l5L2w2P8h7I1q3?clash=1", "https://sub.example.com/link/" + M + "?clash=1"},
      {"https://sub.example.com/s/3f2a1b4c-9d8e-4f7a-8b6c-5d4e3f2a1b0c", "https://sub.example.com/s/" + M},
      {"https://rules.example/rules/2024-release-candidates-list.yaml",
       "https://rules.example/rules/2024-release-candidates-list.yaml"},
      {"two links: https://a.example/p?key=1 and http://u@b.example/",
       "two links: https://a.example/p?key=" + M + " and http://" + M + "@b.example/"},
      {"plain text", "plain text"},
  };
  for (const auto& c : cases) EXPECT_EQ(hideInLinks(c.in), c.want) << c.in;
}

// linkSecrets returns the parts that hideInLinks would cover, one per line, so that two values
// that look alike once masked can still be told apart. The user info comes before the query value
// here although its link is second in the array, so the order is not that of the links.
TEST(LinkSecrets, TellsWhatIsHidden) {
  Json a = Json::array({"https://x.example/p?token=one", "https://u:p@y.example/"});
  Json b = Json::array({"https://x.example/p?token=two", "https://u:p@y.example/"});
  EXPECT_EQ(linkSecrets(a), "://u:p@\n?token=one");
  EXPECT_NE(linkSecrets(a), linkSecrets(b));
  // A hidden path segment is returned bare, without the slash before it, unlike query values,
  // which keep their separator and name.
  EXPECT_EQ(linkSecrets(Json("https://s.example/link/a1S5l5L2w2P8h7I1q3")), "a1S5l5L2w2P8h7I1q3");
  EXPECT_EQ(linkSecrets(Json("nothing")), "");
}

TEST(ShowAndGoValue, Table) {
  EXPECT_EQ(show(Json("info")), "info");
  // Plain text is shown without quotes, but an empty string gets them, since otherwise one side of
  // "old → new" would be blank.
  EXPECT_EQ(show(Json("")), "\"\"");
  EXPECT_EQ(show(Json(7899)), "7899");
  EXPECT_EQ(show(Json(nullptr)), "null");
  EXPECT_EQ(show(Json::array({"a<b", "c&d"})), R"(["a\u003cb","c\u0026d"])");
  // An object is written with its keys in byte order at every depth, however it was built.
  EXPECT_EQ(show(Json::parse(R"({"url":"u","name":"n","in":{"z":1,"a":[{"y":2,"b":3}]}})")),
            R"({"in":{"a":[{"b":3,"y":2}],"z":1},"name":"n","url":"u"})");
  EXPECT_EQ(goValue(Json("text")), "text");
  EXPECT_EQ(goValue(Json(7899)), "7899");
  // Numbers follow Go's default float format: 1000000 has exponent 6 and turns into 1e+06, while
  // 7899 with exponent 3 stays plain.
  EXPECT_EQ(goValue(Json(1000000)), "1e+06");
  EXPECT_EQ(goValue(Json(1234567)), "1.234567e+06");
  EXPECT_EQ(goValue(Json(1.5)), "1.5");
  EXPECT_EQ(goValue(Json(nullptr)), "<nil>");
  EXPECT_EQ(goValue(Json::array({"a", 1, true})), "[a 1 true]");
  // Map keys are sorted, so name comes before url although the input has them the other way round.
  EXPECT_EQ(goValue(Json::parse(R"({"url":"u","name":"n"})")), "map[name:n url:u]");
}

TEST_F(SettingsView, Diff) {
  using Edit = std::function<void(settings::Settings&)>;
  struct Case {
    const char* name;
    Edit edit;
    std::vector<std::string> want;
  };
  // The removal case drops the first default bypass entry, and its expected line has to name it.
  // The reorder case swaps entries 0 and 1, so the defaults must hold at least two entries that
  // differ.
  const std::string b0 = settings::Defaults().Bypass->at(0);
  // Secrets report only that they changed, lists report entries added or removed, and plain values
  // report old → new. The bytes \xE2\x88\x92 are the UTF-8 minus sign U+2212, not a hyphen.
  const Case cases[] = {
      {"nothing", [](settings::Settings&) {}, {}},
      {"controller secret", [](settings::Settings& x) { x.ExtSecret = "new"; }, {"extSecret: changed"}},
      {"accounts", [](settings::Settings& x) { x.Authentication = std::vector<std::string>{"a:b"}; },
       {"authentication: changed"}},
      {"tailnet key", [](settings::Settings& x) { x.Tailnet.AuthKey = "tskey-2"; }, {"tailnet.authKey: changed"}},
      {"bypass entry added", [](settings::Settings& x) { x.Bypass->push_back("*.corp"); }, {"bypass: + *.corp"}},
      {"bypass reordered", [](settings::Settings& x) { std::swap(x.Bypass->at(0), x.Bypass->at(1)); },
       {"bypass: reordered"}},
      {"bypass entry removed", [](settings::Settings& x) { x.Bypass->erase(x.Bypass->begin()); },
       {"bypass: \xE2\x88\x92 " + b0}},
      {"log level", [](settings::Settings& x) { x.LogLevel = "debug"; }, {"logLevel: info → debug"}},
      {"token in a link", [](settings::Settings& x) { x.TestURL = "https://t.example/x?token=2"; },
       {"testUrl: https://t.example/x?token=" + M + " → https://t.example/x?token=" + M,
        "testUrl: what is hidden in its link changed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings before = s;
    // Both sides start with the same token and auth key, so the cases that replace them have an
    // old value to differ from, and the other cases show that unchanged secrets add no line.
    before.TestURL = "https://t.example/x?token=1";
    before.Tailnet.AuthKey = "tskey-1";
    settings::Settings after = before;
    c.edit(after);
    auto lines = settingsDiff(before, after, titles);
    // c.name is a char pointer, so it is wrapped in a string to compare the text and not the
    // address. Renaming that case in the table would send it to the other branch, which expects
    // both lines.
    if (std::string(c.name) == "token in a link") {
      // Both sides mask alike: only the hidden-part line.
      EXPECT_EQ(lines, std::vector<std::string>{c.want[1]});
    } else {
      EXPECT_EQ(lines, c.want);
    }
  }
}

// A list that becomes empty gives one removal line per old entry, in the old order, rather than
// one line with both lists.
TEST_F(SettingsView, DiffOfListsThatEmpty) {
  settings::Settings before = s, after = s;
  before.CommonRegions = {"HK", "JP"};
  after.CommonRegions = {};
  EXPECT_EQ(settingsDiff(before, after, titles),
            (std::vector<std::string>{"commonRegions: \xE2\x88\x92 HK", "commonRegions: \xE2\x88\x92 JP"}));
}

TEST_F(SettingsView, RulesDiff) {
  // Expected lines are built with Core(), so this test does not fix how a rule is worded, only how
  // the diff combines it with titles and signs.
  routes::UserRule a{"suffix", "example.com", "ai", "", false};
  routes::UserRule b{"domain", "x.org", "media", "", false};
  routes::UserRule aMoved = a;
  aMoved.Route = "media";
  routes::UserRule aUpper = a;
  aUpper.Value = "EXAMPLE.com";
  struct Case {
    const char* name;
    std::vector<routes::UserRule> oldR, newR;
    std::vector<std::string> want;
  };
  // A rule that only changes its route is one line with both titles, not a removal and an
  // addition. "example.com" and "EXAMPLE.com" count as the same rule with new text. Unlike the
  // bypass list, a mere change of order gives no line.
  const Case cases[] = {
      {"added", {}, {a}, {"rules: + " + a.Core() + " → AI"}},
      {"removed", {a, b}, {b}, {"rules: \xE2\x88\x92 " + a.Core() + " → AI"}},
      {"to another group", {a}, {aMoved}, {"rules: " + a.Core() + " AI → Media"}},
      {"only moved", {a, b}, {b, a}, {}},
      {"same rule, new text", {a}, {aUpper}, {"rules: " + a.Core() + " → " + aUpper.Core()}},
      {"unknown group", {}, {routes::UserRule{"suffix", "y.com", "gone", "", false}},
       {"rules: + " + routes::UserRule{"suffix", "y.com", "gone", "", false}.Core() + " → "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rulesDiff(c.oldR, c.newR, titles), c.want);
  }
  // Through the settings, the rules key gives the rule lines.
  settings::Settings before = s, after = s;
  before.Rules = {a};
  after.Rules = {aMoved};
  EXPECT_EQ(settingsDiff(before, after, titles), (std::vector<std::string>{"rules: " + a.Core() + " AI → Media"}));
}

// The path is dotted and the result is the JSON text of the stored value, hence the quotes around
// abc. A path that leads nowhere gives an empty string, also when it tries to go below a plain
// string such as logLevel.
TEST_F(SettingsView, SecretRaw) {
  s.ExtSecret = "abc";
  EXPECT_EQ(secretRaw("extSecret", s), "\"abc\"");
  EXPECT_EQ(secretRaw("tailnet.nothing", s), "");
  EXPECT_EQ(secretRaw("logLevel.deeper", s), "");
}

// Adds nothing to the fixture; it only gives the patch tests a suite name of their own.
class Patch : public SettingsView {};

TEST_F(Patch, Refusals) {
  s.ExtSecret = "stored-secret";
  s.TestURL = "https://u:p@t.example/x";
  struct Case {
    const char* name;
    std::string changes;
    // With local false, mcpPolicy is refused outright. With local true, ask → deny passes at once,
    // but ask → allow also needs confirmed.
    bool local, confirmed;
    std::string wantErr;  // empty: a patch
  };
  // One bad value refuses the whole set: "text for a port" also carries a valid logLevel and still
  // fails. A null port gets the same range message as port 0. Sending the mask back is refused, as
  // it would otherwise be saved in place of the real secret.
  const Case cases[] = {
      {"nothing", "{}", false, false, "no changes given"},
      {"mode", R"({"mode":"global"})", false, false, "mode can't be changed here (use set_mode)"},
      {"paused", R"({"paused":true})", false, false, "paused can't be changed here (use set_takeover)"},
      {"rules", R"({"rules":[]})", false, false, "rules can't be changed here (use add_rule and remove_rule)"},
      {"agent's policy", R"({"mcpPolicy":"allow"})", false, false,
       "mcpPolicy can't be changed here (only the user sets it, in Settings > MCP)"},
      {"user tightens", R"({"mcpPolicy":"deny"})", true, false, ""},
      {"user loosens", R"({"mcpPolicy":"allow"})", true, false,
       "Only the user can let agents do more (mcpPolicy ask → allow), and confirms it at a terminal: `zorel "
       "settings set mcpPolicy allow` in a terminal of their own (`docker exec -it` in Docker, `ssh -t` over SSH), "
       "`zorel tui`, or Settings > MCP in the app."},
      {"user loosens, confirmed", R"({"mcpPolicy":"allow"})", true, true, ""},
      {"misspelled", R"({"logLevl":"debug"})", false, false, "unknown setting \"logLevl\"; get_settings lists them"},
      // The decoder's own words, which name the key.
      {"bad value", R"({"logLevel":5})", false, false,
       "bad value: json: cannot unmarshal number into field logLevel of type string"},
      {"fraction for a port", R"({"mixedPort":1.5})", false, false,
       "bad value: json: cannot unmarshal number 1.5 into field mixedPort of type int"},
      {"text for a port", R"({"logLevel":"info","mixedPort":"1.5"})", false, false,
       "bad value: json: cannot unmarshal string into field mixedPort of type int"},
      {"text for a switch", R"({"allowLan":"yes"})", false, false,
       "bad value: json: cannot unmarshal string into field allowLan of type bool"},
      {"masked secret sent back", R"({"extSecret":")" + M + R"("})", false, false,
       "extSecret: give the real value, not the hidden one, or leave it out to keep what is saved"},
      {"masked link sent back", R"({"testUrl":"https://)" + M + R"(@t.example/x"})", false, false,
       "testUrl: give the real value, not the hidden one, or leave it out to keep what is saved"},
      {"new secret", R"({"extSecret":"fresh"})", false, false, ""},
      {"plain change", R"({"logLevel":"debug","ipv6":"off"})", false, false, ""},
      // Empty and zero values are refused by the key's own check, not turned into defaults.
      {"empty language", R"({"language":""})", false, false, "Unknown language: "},
      {"zero port", R"({"mixedPort":0})", false, false, "The port must be between 1 and 65535"},
      {"empty log level", R"({"logLevel":""})", false, false, "Unknown log level: "},
      {"empty accent", R"({"accent":""})", false, false, "The theme color must be #RRGGBB: "},
      {"empty test URL", R"({"testUrl":""})", false, false, "The test URL must be an http or https link"},
      {"null port", R"({"mixedPort":null})", false, false, "The port must be between 1 and 65535"},
      {"empty fingerprint is a choice", R"({"fingerprint":""})", false, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, Json> changes;
    Json parsed = Json::parse(c.changes);
    for (auto it = parsed.begin(); it != parsed.end(); ++it) changes[it.key()] = it.value();
    auto p = settingsPatch(changes, c.local, c.confirmed, s);
    if (c.wantErr.empty()) {
      ASSERT_TRUE(p) << p.error().message();
      // A patch holds one entry for each key that was asked for.
      EXPECT_EQ(p->size(), changes.size());
    } else {
      ASSERT_FALSE(p);
      // Only the start of the message is compared, so a case still passes when the real text goes
      // on after the expected part.
      EXPECT_TRUE(p.error().message().starts_with(c.wantErr)) << p.error().message();
    }
  }
}

// The refusal to loosen the policy reads the same in Chinese wherever it comes from (the
// agents' tools and the command line share the wording).
TEST_F(Patch, LooseningRefusalHasOneChineseWording) {
  i18n::Set("zh");
  auto p = settingsPatch({{"mcpPolicy", Json("allow")}}, true, false, s);
  // English is restored before the first assertion, because a failing ASSERT_FALSE leaves the test
  // at once and would leave Chinese set. It also means the message must already be worded when
  // settingsPatch returns.
  i18n::Set("en");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(),
            "只有用户能放宽 agent 的权限（mcpPolicy ask → allow），而且要在终端里确认：在用户自己的终端里执行 `zorel settings set "
            "mcpPolicy allow`（Docker 用 `docker exec -it`，SSH 用 `ssh -t`），或用 `zorel tui`，或在应用的 设置 > MCP 里修改。");
}

TEST_F(Patch, EditableAndChoices) {
  auto keys = editable(s);
  for (const char* k : {"rules", "mode", "systemProxy", "tun", "paused", "mcpPolicy", "importedRouting"})
    EXPECT_FALSE(std::binary_search(keys.begin(), keys.end(), std::string(k))) << k;
  EXPECT_TRUE(std::binary_search(keys.begin(), keys.end(), std::string("logLevel")));
  // The binary searches above mean something only on a sorted list; on an unsorted one, a
  // forbidden key could be missed and its check would still pass.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  auto choices = settingChoices();
  // The empty fingerprint is offered as a choice, in line with the Refusals case that accepts it.
  EXPECT_EQ(choices["fingerprint"].front(), "");
  EXPECT_EQ(choices["mcpPolicy"], (std::vector<std::string>{"ask", "allow", "deny"}));
}

// Answers the policy question with "allow", so that the update calls below reach the settings code
// even when they do not pass confirmed.
class ViewHost : public GateHost {
 public:
  std::string mcpPolicy() override { return "allow"; }
  void relocateAfterChange() override {}
};

TEST_F(Patch, UpdateSettingsTool) {
  ViewHost gh;
  Gate gate(gh);
  // Plays the part of the saved settings. Both callbacks capture it by reference, so assigning to
  // it directly in this test is seen by the next tool call.
  settings::Settings stored = s;
  auto access = settingsAccess([&] { return stored; },
                               [&](const std::function<Status(settings::Settings&)>& change) -> Status {
                                 // The change works on a copy, which replaces the stored settings
                                 // only after both the change and Validate succeed. A refused
                                 // update therefore leaves stored untouched.
                                 settings::Settings copy = stored;
                                 if (auto st = change(copy); !st) return st;
                                 if (auto st = copy.Validate(); !st) return st;
                                 stored = copy;
                                 return Ok();
                               },
                               titles);
  auto tools = settingsTools(gate, access);
  ASSERT_EQ(tools.size(), 2u);
  EXPECT_EQ(tools[0].Name, "get_settings");
  EXPECT_EQ(tools[1].Name, "update_settings");
  Session sess;

  // Three tailnet fields are set so that the nested object has enough keys for the order check
  // further down to prove something.
  stored.Tailnet.Hostname = "box";
  stored.Tailnet.AuthKey = "tskey-1";
  stored.Tailnet.ControlURL = "https://control.example.com";
  auto got = tools[0].Run(Context(), sess, Json::object());
  ASSERT_TRUE(got);
  // This reference points into got, which has to stay alive while g is used. std::get throws if
  // the tool answered with text instead of JSON.
  const Json& g = std::get<Json>(*got);
  EXPECT_EQ(g.begin().key(), "choices");
  EXPECT_EQ(g["settings"]["logLevel"], "info");
  // The settings come out as a map does, keys in byte order, the nested objects too.
  std::function<void(const Json&, const std::string&)> sortedAt = [&](const Json& v, const std::string& where) {
    // Lists are walked as well, so objects inside them are checked too; where collects the path
    // for the failure message.
    if (v.is_array())
      for (const auto& e : v) sortedAt(e, where + "[]");
    if (!v.is_object()) return;
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << where << ": " << v.dump();
    for (auto it = v.begin(); it != v.end(); ++it) sortedAt(it.value(), where + "." + it.key());
  };
  ASSERT_TRUE(g["settings"].contains("tailnet"));
  EXPECT_GT(g["settings"]["tailnet"].size(), 2u);
  EXPECT_EQ(g["settings"]["tailnet"]["authKey"], M);
  sortedAt(g["settings"], "settings");
  // Back to the defaults, so that the update below starts from logLevel "info" and its diff holds
  // a single line.
  stored = s;

  auto changed = tools[1].Run(Context(), sess, Json::parse(R"({"changes":{"logLevel":"debug"},"confirmed":true})"));
  ASSERT_TRUE(changed) << changed.error().message();
  EXPECT_EQ(std::get<Json>(*changed).dump(), R"({"changed":["logLevel: info → debug"]})");
  EXPECT_EQ(stored.LogLevel, "debug");

  // The value is already "debug", so the call succeeds but answers with a plain sentence, not with
  // a JSON list of changes.
  auto again = tools[1].Run(Context(), sess, Json::parse(R"({"changes":{"logLevel":"debug"}})"));
  ASSERT_TRUE(again);
  EXPECT_EQ(std::get<std::string>(*again), "Nothing to change: the settings have these values already.");

  auto invalid = tools[1].Run(Context(), sess, Json::parse(R"({"changes":{"logLevel":"loud"}})"));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "Unknown log level: loud");

  // "info" would be a real change at this point, yet the unknown argument "force" makes the whole
  // call fail.
  auto extra = tools[1].Run(Context(), sess, Json::parse(R"({"changes":{"logLevel":"info"},"force":true})"));
  ASSERT_FALSE(extra);
  EXPECT_TRUE(extra.error().message().starts_with("bad arguments: "));
  // Of the four update calls only the first took effect; the one that changed nothing and the two
  // refused ones must not be recorded.
  EXPECT_EQ(gate.agentChanges().size(), 1u);
}

}  // namespace
// A very long link (an agent's or a hand-edited value) is masked in time linear in its
// length, without deep recursion: the old pattern matching crashed on such a value.
TEST(HideInLinks, LongValuesStayCheap) {
  // A run of one letter does not look like a random segment, so it stays visible in the path and
  // under n, and is hidden only under token and key.
  const std::string body(60000, 'a');
  const std::string link = "https://u:p@x.example/" + body + "?token=" + body + "&key=" + body + "&n=" + body;
  EXPECT_EQ(hideInLinks(link), "https://" + M + "@x.example/" + body + "?token=" + M + "&key=" + M + "&n=" + body);
  EXPECT_EQ(linkSecrets(Json(link)), "://u:p@\n?token=" + body + "\n&key=" + body);
  // No title lookup is passed to the diff below; the two settings differ only in their test URL,
  // so no route title is needed.
  settings::Settings a = settings::Defaults(), b = a;
  b.TestURL = "https://t.example/" + body;
  EXPECT_FALSE(settingsDiff(a, b, nullptr).empty());
}

}  // namespace zorel::mcp
