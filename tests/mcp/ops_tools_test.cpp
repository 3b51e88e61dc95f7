/*
 * Runs the operations tools by name against a fake controller and compares the answer, the
 * questions put to the user and the calls that reached the host. A call goes from Text through the
 * gate to the hooks set in the fixture, which note what they are told and leave the settings as
 * they are; rule and whitelist changes, made through the access object, do alter the settings in
 * memory. The find functions are also tested on their own, with plain lists. Fixtures start with
 * English texts, since many expected answers are whole sentences.
 */
#include "mcp/ops_tools.h"

#include <gtest/gtest.h>

#include <memory>

#include "config/input.h"
#include "i18n/i18n.h"
#include "mcp/cli_server.h"
#include "mcp/settings_patch.h"

namespace zorel::mcp {
namespace {

class HostInOpsTools : public GateHost {
 public:
  std::string policy = "ask";
  std::string mcpPolicy() override { return policy; }
  void relocateAfterChange() override {}
};

// Builds a node's full name as label, mark, provider. Two nodes may then share a label, as Osaka
// does under p1 and p2, and still be told apart by the full name.
std::string Marked(const std::string& label, const std::string& provider) {
  return label + std::string(config::kNodeMark) + provider;
}

// A fake controller: settings in memory, calls recorded.
struct FixtureInOpsTools {
  // The gate is built from gh, and members are initialised in the order they are declared, so gh
  // must stay above gate.
  HostInOpsTools gh;
  Gate gate{gh};
  OpsHost host;
  settings::Settings s = settings::Defaults();
  bool imported = false, tunFailed = false, ours = false;
  std::vector<std::string> calls;
  std::vector<std::string> asked;
  std::vector<ConnFacts> conns;
  Session sess;

  // The hooks capture this, so a copied or moved fixture would still have hooks pointing at the
  // first one. Build it in place.
  FixtureInOpsTools() {
    i18n::Set("en");
    // Agrees to every question and keeps only its detail text. A test can thus tell a change that
    // was asked about from one that was refused or found needless earlier, which leaves nothing in
    // asked.
    gate.setAskHook([this](const Context&, const std::string&, const std::string&,
                           const std::string& detail) -> zorel::Result<AskAnswer> {
      asked.push_back(detail);
      return AskAnswer{true, false};
    });
    host.routes = [] {
      // The last field is the node in use: media has Tokyo 01, and the empty ones show up as Auto
      // in the question. Tests rely on the order too, because the "No such route" message lists
      // the ids as they stand here.
      return std::vector<RouteRef>{{"ai", "AI", "AI services", false, true, ""},
                                   {"media", "Media", "Streaming", false, false, "Tokyo 01"},
                                   {"direct", "Direct", "Direct", true, false, ""},
                                   {"default", "Default", "Other", false, true, ""}};
    };
    host.nodes = [] {
      return std::vector<NodeRef>{{Marked("Tokyo 01", "p1"), "Tokyo 01"},
                                  {Marked("Osaka", "p1"), "Osaka"},
                                  {Marked("Osaka", "p2"), "Osaka"}};
    };
    host.settings = [this] { return s; };
    // A change works on a copy that replaces s only on success, so a change that fails half way
    // leaves the settings as they were.
    host.access = settingsAccess(
        [this] { return s; },
        [this](const std::function<Status(settings::Settings&)>& change) -> Status {
          settings::Settings next = s;
          if (auto st = change(next); !st) return st;
          s = next;
          return Ok();
        },
        [](const std::string& id) { return id; });
    host.imported = [this] { return imported; };
    host.rulesEditable = [this]() -> Status {
      if (imported) return Fail(std::string("paused"));
      return Ok();
    };
    // Hands out a copy of the list, so whatever a tool fills in on a connection does not stay in
    // conns for the next call.
    host.connections = [this] { return conns; };
    host.tunFailed = [this] { return tunFailed; };
    // Makes a switch hook that notes its name and state, such as "tun on". It does not touch s, so
    // a test that calls twice sees the same saved settings both times.
    auto rec = [this](std::string what) {
      return [this, what](bool on) {
        calls.push_back(what + (on ? " on" : " off"));
        return Ok();
      };
    };
    host.setSystemProxy = rec("proxy");
    host.setTun = rec("tun");
    host.setTakeover = rec("takeover");
    host.retake = [this] {
      calls.push_back("retake");
      return Ok();
    };
    host.proxyIsOurs = [this](int) -> zorel::Result<bool> { return ours; };
    // A constant, whatever was switched. That is why answers show {"on":true} even after takeover
    // is turned off.
    host.takeoverView = [] { return Json{{"on", true}}; };
    // An empty node stands for Auto, so the recorded call then ends in a blank, as in "select
    // media ".
    host.selectNode = [this](const std::string& id, const std::string& node) {
      calls.push_back("select " + id + " " + node);
      return Ok();
    };
    host.selectMember = [this](const std::string& g, const std::string& m) {
      calls.push_back("member " + g + " " + m);
      return Ok();
    };
    host.setLocked = [this](const std::string& id, bool locked) {
      calls.push_back("lock " + id + (locked ? " on" : " off"));
      return Ok();
    };
    // The fixed 2 comes back to the tests as closedConnections. The destination is empty when a
    // rule is removed, which leaves a blank after the arrow.
    host.reroute = [this](const std::string& to, const routes::UserRule& r) {
      calls.push_back("reroute " + r.Value + " → " + to);
      return 2;
    };
  }
  // Builds the table of runs on each call, so a hook or setting changed between two calls takes
  // effect. An error gets the prefix "error: ", a text answer is returned as it is and a JSON
  // answer is dumped, so comparing whole strings also fixes the order of its keys. An unknown tool
  // name throws from at().
  std::string Text(const std::string& tool, const std::string& args = "{}") {
    auto runs = opsRuns(gate, host);
    auto r = runs.at(tool)(Context(), sess, Json::parse(args));
    if (!r) return "error: " + r.error().message();
    if (auto* t = std::get_if<std::string>(&*r)) return *t;
    return std::get<Json>(*r).dump();
  }
};

// A route is found by its id, name or title, and a node by its label or full name. Letter case
// doesn't matter.
TEST(OpsTools, Finders) {
  FixtureInOpsTools f;
  auto routes = f.host.routes();
  EXPECT_EQ(findRoute(routes, "  AI ")->id, "ai");
  EXPECT_EQ(findRoute(routes, "streaming")->id, "media");
  EXPECT_EQ(findRoute(routes, "Media")->id, "media");
  EXPECT_EQ(findRoute(routes, "nope").error().message(), "No such route: \"nope\" (ai, media, direct, default)");

  auto nodes = f.host.nodes();
  EXPECT_EQ(*findNode(nodes, "tokyo 01"), Marked("Tokyo 01", "p1"));
  // A label shared by two nodes is refused rather than settled by order; the full name in the next
  // check picks one.
  EXPECT_EQ(findNode(nodes, "Osaka").error().message(), "Several nodes are called Osaka; use the node's name");
  EXPECT_EQ(*findNode(nodes, Marked("Osaka", "p2")), Marked("Osaka", "p2"));
  EXPECT_EQ(findNode(nodes, "Paris").error().message(), "No such node: Paris");

  std::vector<routes::UserRule> rules = {{"geo", "youtube", "media", "", false}, {"suffix", "example.com", "ai", "", false}};
  // The empty kind leaves it to the target to tell: a bare domain is looked up as a suffix rule,
  // while the prefix geosite: leads to a geo rule.
  EXPECT_EQ(ruleFor(rules, "", "EXAMPLE.com")->Route, "ai");
  EXPECT_EQ(ruleFor(rules, "", "geosite:youtube")->Kind, "geo");
  EXPECT_EQ(ruleFor(rules, "", "other.org").error().message(), "no rule for other.org (suffix)");
}

// Names, titles and rule values outside ASCII are found in any letter case, and an ideographic
// or no-break space around a route or a rule's target is white space like any other.
TEST(OpsTools, FindersFoldAndTrimBeyondAscii) {
  // There is no fixture here to set the language, and the error texts below are compared in
  // English.
  i18n::Scope en("en");
  std::vector<RouteRef> routes = {{"ai", "AI", "Künstliche Intelligenz", false, false, "", ""},
                                  {"media", "Media", "Медиа", false, false, "", ""}};
  EXPECT_EQ(findRoute(routes, "KÜNSTLICHE INTELLIGENZ")->id, "ai");
  EXPECT_EQ(findRoute(routes, "медиа\u3000")->id, "media");
  EXPECT_EQ(findRoute(routes, "\u00a0AI")->id, "ai");

  // The second node has an empty text, yet ölBANK finds it below, so the part of the name before
  // the mark counts as well.
  std::vector<NodeRef> nodes = {{Marked("Zürich 01", "p1"), "Zürich 01"}, {Marked("Ölbank", "p2"), ""}};
  EXPECT_EQ(*findNode(nodes, "ZÜRICH 01"), Marked("Zürich 01", "p1"));
  EXPECT_EQ(*findNode(nodes, "ölBANK"), Marked("Ölbank", "p2"));
  // A node's text is taken as given: blanks around it are part of what is asked for.
  EXPECT_EQ(findNode(nodes, " Zürich 01").error().message(), "No such node:  Zürich 01");

  // The ß is the same in the rule and in the target, so only the letters around it need folding.
  // Nothing here asks for SS to match it.
  std::vector<routes::UserRule> rules = {{"keyword", "straße", "ai", "", false}};
  EXPECT_EQ(ruleFor(rules, "", "STRAßE\u3000")->Route, "ai");

  // The first two names differ only in letter case, so they count as the same name and only an id
  // can choose between them. The message repeats the name as it was typed.
  std::vector<ProviderRef> provs = {{"a1", "Ünser Netz"}, {"b2", "ÜNSER NETZ"}, {"c3", "Éclair"}};
  EXPECT_EQ(findProvider(provs, "éCLAIR")->id, "c3");
  EXPECT_EQ(findProvider(provs, "ünser netz").error().message(), "Several Providers are called ünser netz; use the id");
}

TEST(OpsTools, SetTakeover) {
  // The first three flags are saved settings, and failed is what the host reports about TUN. want
  // is the whole answer and calls the switches expected to reach the host.
  struct Case {
    bool proxy, tun, paused, failed;
    std::string args, want;
    std::vector<std::string> calls;
  };
  // Pausing makes a saved switch count as off: with the proxy saved on and paused, asking for it
  // reads "systemProxy: false → true" and calls the host. Asking for a state that already holds
  // calls nothing, except for TUN that is on but failed, which is tried again. Turning enabled off
  // makes the single call "takeover off", with no separate call for the proxy.
  const Case cases[] = {
      {true, false, false, false, "{}", "Nothing to change.", {}},
      {true, false, false, false, R"({"systemProxy":true,"enabled":true})", "Nothing to change.", {}},
      {true, true, false, true, R"({"tun":true})", R"({"changed":["tun: retry"],"takeover":{"on":true}})", {"tun on"}},
      // Paused with TUN saved on and failed: turning it on is a change and a retry at once.
      {true, true, true, true, R"({"tun":true})",
       R"({"changed":["tun: false → true","tun: retry"],"takeover":{"on":true}})", {"tun on"}},
      {true, false, true, false, R"({"systemProxy":true})",
       R"({"changed":["systemProxy: false → true"],"takeover":{"on":true}})", {"proxy on"}},
      {true, false, false, false, R"({"enabled":false})", R"({"changed":["enabled: true → false"],"takeover":{"on":true}})",
       {"takeover off"}},
  };
  for (const auto& c : cases) {
    FixtureInOpsTools f;
    f.s.SystemProxy = c.proxy;
    f.s.Tun = c.tun;
    f.s.Paused = c.paused;
    f.tunFailed = c.failed;
    EXPECT_EQ(f.Text("set_takeover", c.args), c.want) << c.args;
    EXPECT_EQ(f.calls, c.calls) << c.args;
  }
}

// The order of the checks matters: first whether Zorel is set to use the proxy and not paused,
// then whether the proxy is already its own, and only then the question and the call.
TEST(OpsTools, RetakeSystemProxy) {
  FixtureInOpsTools f;
  f.s.SystemProxy = true;
  f.s.Paused = true;
  EXPECT_EQ(f.Text("retake_system_proxy"),
            "error: Zorel is not set to use the system proxy: turn it on with set_takeover");
  f.s.Paused = false;
  f.ours = true;
  EXPECT_EQ(f.Text("retake_system_proxy"), "Nothing to change: the system proxy points at Zorel.");
  f.ours = false;
  EXPECT_EQ(f.Text("retake_system_proxy"), R"({"takeover":{"on":true}})");
  // One question after three calls: the refused one and the needless one ended before the user was
  // asked.
  EXPECT_EQ(f.asked, std::vector<std::string>{"system proxy → 127.0.0.1:" + std::to_string(f.s.MixedPort)});
  EXPECT_EQ(f.calls, std::vector<std::string>{"retake"});
}

// The tool takes no arguments and ignores whatever it is given: a stray key, arguments that are
// no object, or none at all all make the plain call.
TEST(OpsTools, RetakeIgnoresArguments) {
  // The last two kinds, an array and null, are valid JSON but not objects, so reading a key from
  // them without a check would go wrong.
  const char* const cases[] = {R"({"x":1})", R"({"force":true})", "[1]", "{}", "null"};
  for (const char* args : cases) {
    FixtureInOpsTools f;
    f.s.SystemProxy = true;
    f.s.Paused = false;
    f.ours = false;
    EXPECT_EQ(f.Text("retake_system_proxy", args), R"({"takeover":{"on":true}})") << args;
    EXPECT_FALSE(f.asked.empty()) << args;
    EXPECT_EQ(f.calls, std::vector<std::string>{"retake"}) << args;
  }
}

TEST(OpsTools, SelectNodeAndLock) {
  FixtureInOpsTools f;
  // AUTO in any letter case and an empty node both mean Auto.
  EXPECT_EQ(f.Text("select_node", R"({"route":"media","node":"AUTO"})"), "media now uses Auto.");
  EXPECT_EQ(f.Text("select_node", R"({"route":"ai","node":""})"), "ai now uses Auto.");
  EXPECT_EQ(f.Text("select_node", R"({"route":"ai","node":"tokyo 01"})"), "ai now uses Tokyo 01.");
  EXPECT_EQ(f.Text("select_node", R"({"route":"direct","node":"auto"})"), "error: this route uses no node");
  EXPECT_EQ(f.Text("select_node", R"({"route":"ai","node":"Osaka"})"),
            "error: Several nodes are called Osaka; use the node's name");
  // Choosing Auto on a route already on Auto still asks and still calls the host. The fake doesn't
  // store the choice, so the third question starts from Auto again. The two refused calls, for
  // direct and for the shared label, put no question.
  EXPECT_EQ(f.asked, (std::vector<std::string>{"Streaming: Tokyo 01 → Auto", "AI services: Auto → Auto",
                                               "AI services: Auto → Tokyo 01"}));
  EXPECT_EQ(f.calls, (std::vector<std::string>{"select media ", "select ai ", "select ai " + Marked("Tokyo 01", "p1")}));

  EXPECT_EQ(f.Text("lock_route", R"({"route":"default","locked":true})"),
            "error: Route group default can't have its exit locked");
  // The route was given by its name, AI, but the answer uses its id.
  EXPECT_EQ(f.Text("lock_route", R"({"route":"AI","locked":true})"), "ai locked.");
  EXPECT_EQ(f.Text("lock_route", R"({"route":"ai","locked":false})"), "ai unlocked.");
  f.imported = true;
  EXPECT_EQ(f.Text("lock_route", R"({"route":"ai","locked":true})"),
            "error: An imported config has none of Zorel's route groups, so no exit can be locked");
  // With an imported config, the group and the node go to selectMember as given. Proxy is not in
  // the route table, so a lookup there would have refused it.
  EXPECT_EQ(f.Text("select_node", R"({"route":"Proxy","node":"HK"})"), "Proxy now uses HK.");
  EXPECT_EQ(f.calls.back(), "member Proxy HK");
  // A node of the routing provider's own file goes by its name in the configuration.
  f.host.memberName = [](const std::string& n) {
    // Other names pass through unchanged. The short name must show in all three places checked
    // below: the answer, the call and the question.
    return n == Marked("Osaka", "p1") ? std::string("Osaka") : n;
  };
  EXPECT_EQ(f.Text("select_node", R"({"route":"Proxy","node":")" + Marked("Osaka", "p1") + R"("})"),
            "Proxy now uses Osaka.");
  EXPECT_EQ(f.calls.back(), "member Proxy Osaka");
  EXPECT_EQ(f.asked.back(), "Proxy → Osaka");
}

TEST(OpsTools, Rules) {
  FixtureInOpsTools f;
  // Clears whatever rules the defaults bring, so that the size checks below count only what this
  // test adds.
  f.s.Rules.clear();
  EXPECT_EQ(f.Text("add_rule", R"({"target":"example.com","route":"ai","resolve":true})"),
            "error: resolve is for ip and geoip rules, not suffix");
  EXPECT_EQ(f.Text("add_rule", R"({"target":"example.com","route":"ai"})"),
            R"({"closedConnections":2,"rule":{"kind":"suffix","value":"example.com","route":"ai","mihomo":"DOMAIN-SUFFIX,example.com","matches":"example.com and its subdomains"}})");
  ASSERT_EQ(f.s.Rules.size(), 1u);
  // Adding the same rule again must end before the question, so the number of questions may not
  // grow.
  size_t asked = f.asked.size();
  EXPECT_EQ(f.Text("add_rule", R"({"target":"example.com","route":"ai"})"), "That rule is there already.");
  EXPECT_EQ(f.asked.size(), asked);
  // The target is matched in any letter case. Only the start of the answer is compared; the
  // removed rule follows it.
  EXPECT_TRUE(f.Text("remove_rule", R"({"target":"Example.COM"})").starts_with(R"({"closedConnections":2,"removed":)"));
  EXPECT_TRUE(f.s.Rules.empty());
  // Adding and removing both move the connections concerned. The repeated add in between made no
  // call.
  EXPECT_EQ(f.calls, (std::vector<std::string>{"reroute example.com → ai", "reroute example.com → "}));
  EXPECT_EQ(f.Text("remove_rule", R"({"target":"example.com"})"), "error: no rule for example.com (suffix)");
  f.imported = true;
  // The text comes from the rulesEditable hook and is passed on as it is.
  EXPECT_EQ(f.Text("add_rule", R"({"target":"example.com","route":"ai"})"), "error: paused");
}

TEST(OpsTools, Whitelists) {
  FixtureInOpsTools f;
  // Replaces the default rules too, so the direct list starts out empty: example.com goes to ai
  // and is not part of it.
  f.s.Rules = {{"suffix", "example.com", "ai", "", false}};
  f.s.LanAllowedIPs = std::vector<std::string>{"192.168.1.0/24"};
  // Entries that are blank after trimming are dropped, which leaves nothing to change. That
  // differs from an empty array, which is an error further down.
  EXPECT_EQ(f.Text("whitelist_add", R"({"list":"bypass","entries":["  ",""]})").find("\"note\":\"Nothing to change.\"") !=
                std::string::npos,
            true);
  EXPECT_EQ(f.Text("whitelist_remove", R"({"list":"lan","entries":["10.0.0.1"]})"), "error: 10.0.0.1 is not in lan");
  // The direct list is drawn from the rules, so an entry found under another route is reported
  // with that route and not removed.
  EXPECT_EQ(f.Text("whitelist_remove", R"({"list":"direct","entries":["example.com"]})"),
            "error: example.com goes to ai, not direct; remove_rule takes it out");
  EXPECT_EQ(f.Text("whitelist_add", R"({"list":"sideways","entries":["x"]})"),
            "error: unknown whitelist \"sideways\" (direct, bypass, lan)");
  EXPECT_EQ(f.Text("whitelist_add", R"({"list":"direct","entries":[]})"), "error: no entries given");
  // Adding to direct makes a rule and so moves connections, hence the 2 from the fake. The lan
  // list has no such effect, and its answer leaves the field out.
  Json added = Json::parse(f.Text("whitelist_add", R"({"list":"direct","entries":["intranet.example"]})"));
  EXPECT_EQ(added["closedConnections"], 2);
  EXPECT_EQ(added["direct"].size(), 1u);
  // The second entry equals the stored range once trimmed, so it isn't added twice. The stored
  // range keeps its place and the new one goes to the end.
  Json lan = Json::parse(f.Text("whitelist_add", R"({"list":"lan","entries":["10.0.0.0/8"," 192.168.1.0/24"]})"));
  EXPECT_EQ(lan["lan"], Json::array({"192.168.1.0/24", "10.0.0.0/8"}));
  EXPECT_FALSE(lan.contains("closedConnections"));
  // Ideographic and no-break spaces are trimmed too: the entry stored is the bare address, and
  // one typed with them around it removes it.
  Json bypass = Json::parse(f.Text("whitelist_add", R"({"list":"bypass","entries":["corp.example\u3000"]})"));
  // Looks at the last entry only, so the test doesn't depend on what the default bypass list
  // holds.
  EXPECT_EQ(bypass["bypass"].back(), "corp.example");
  EXPECT_EQ(f.Text("whitelist_remove", R"({"list":"lan","entries":["\u00a0192.168.1.0/24"]})").rfind("error:", 0),
            std::string::npos);
}

TEST(OpsTools, ListConnections) {
  FixtureInOpsTools f;
  // start is in seconds from the epoch and decides the order. ruleName stays empty, which the last
  // check relies on.
  auto conn = [](std::string id, std::string host, std::string app, std::string ip, std::string status, int start) {
    ConnFacts c;
    c.record = Json{{"id", id}};
    c.host = host;
    c.app = app;
    c.ip = ip;
    c.status = status;
    c.start = SysTime{} + std::chrono::seconds(start);
    c.routeName = "AI";
    return c;
  };
  // Starts 0 to 59, then gh at 100 as the newest and ru at -5 as the oldest: 62 connections in
  // all.
  for (int i = 0; i < 60; i++) f.conns.push_back(conn("n" + std::to_string(i), "x.example", "curl", "10.0.0.1", "active", i));
  f.conns.push_back(conn("gh", "GitHub.com", "Firefox", "140.82.1.1", "closed", 100));
  f.conns.push_back(conn("ru", "пример.рф", "Élan", "10.0.0.9", "closed", -5));
  auto ids = [](const std::string& answer) {
    Json j = Json::parse(answer);
    std::vector<std::string> out;
    for (const auto& c : j["connections"]) out.push_back(c["id"]);
    return out;
  };
  // A limit outside the range falls back to 50 and is not clamped: 501 gives 50, while 500 is
  // accepted and lists all 62.
  EXPECT_EQ(ids(f.Text("list_connections", R"({"limit":0})")).size(), 50u);
  EXPECT_EQ(ids(f.Text("list_connections", R"({"limit":501})")).size(), 50u);
  EXPECT_EQ(ids(f.Text("list_connections", R"({"limit":500})")).size(), 62u);
  EXPECT_EQ(ids(f.Text("list_connections", R"({"limit":2})")), (std::vector<std::string>{"gh", "n59"}));
  EXPECT_EQ(ids(f.Text("list_connections", R"({"filter":"GITHUB"})")), std::vector<std::string>{"gh"});
  // Filter and status must both hold: the Firefox connection matches the filter but is closed.
  EXPECT_EQ(ids(f.Text("list_connections", R"({"filter":"firefox","status":"active"})")).size(), 0u);
  EXPECT_EQ(ids(f.Text("list_connections", R"({"filter":"140.82"})")), std::vector<std::string>{"gh"});
  // Letter case outside ASCII too, as the window's search.
  EXPECT_EQ(ids(f.Text("list_connections", R"({"filter":"ПРИМЕР"})")), std::vector<std::string>{"ru"});
  // ru is the oldest of 62, beyond the default 50, so the filter must run before the list is cut
  // to the limit.
  EXPECT_EQ(ids(f.Text("list_connections", R"({"filter":"élan"})")), std::vector<std::string>{"ru"});
  Json one = Json::parse(f.Text("list_connections", R"({"filter":"github"})"));
  // total counts all connections, not the matches: the filter leaves one, and total is still 62.
  EXPECT_EQ(one["total"], 62);
  EXPECT_EQ(one["connections"][0]["routeName"], "AI");
  // An empty rule name is left out of the record, not sent as an empty string.
  EXPECT_FALSE(one["connections"][0].contains("ruleName"));
}

// The records of a list of thousands are made only for the connections an answer lists.
TEST(OpsTools, ListConnectionsMakesOnlyTheListedRecords) {
  FixtureInOpsTools f;
  // Shared by all the fill functions, so copies of a connection still note their work in one list.
  auto made = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < 2000; i++) {
    ConnFacts c;
    c.record = Json();
    // Host goes by parity and status by threes, so the expected ids can be worked out: 1998 and
    // 1995 divide by 3 and are closed; 1999 and 1997 are odd and don't, so they are active.
    c.host = i % 2 ? "odd.example" : "even.example";
    c.status = i % 3 ? "active" : "closed";
    c.start = SysTime{} + std::chrono::seconds(i);  // oldest first: the answer puts the newest first
    // Works on the connection passed in, not on a captured one, so it fills the copy that the tool
    // holds.
    c.fill = [made, i](ConnFacts& self) {
      made->push_back("c" + std::to_string(i));
      self.record = Json{{"id", "c" + std::to_string(i)}};
      self.routeName = "R" + std::to_string(i);
      self.ruleName = "Match";
    };
    f.conns.push_back(std::move(c));
  }
  struct Case {
    std::string args;
    std::vector<std::string> ids;
  };
  for (const auto& [args, want] : std::vector<Case>{
           {R"({"limit":3})", {"c1999", "c1998", "c1997"}},
           {R"({"limit":2,"status":"closed"})", {"c1998", "c1995"}},
           {R"({"limit":2,"filter":"ODD","status":"active"})", {"c1999", "c1997"}},
           {R"({"limit":1,"filter":"nowhere"})", {}},
       }) {
    // The fixture serves all the cases, so the list must be emptied or it would still hold the ids
    // of the case before.
    made->clear();
    Json j = Json::parse(f.Text("list_connections", args));
    std::vector<std::string> ids;
    for (const auto& c : j["connections"]) {
      ids.push_back(c["id"]);
      EXPECT_EQ(c["routeName"], "R" + std::string(c["id"]).substr(1)) << args;
      EXPECT_EQ(c["ruleName"], "Match") << args;
    }
    EXPECT_EQ(ids, want) << args;
    // Also compares the order: records are made in the order in which they are listed.
    EXPECT_EQ(*made, want) << args << ": records made for connections not listed";
    EXPECT_EQ(j["total"], 2000) << args;
  }
}

}  // namespace
}  // namespace zorel::mcp
