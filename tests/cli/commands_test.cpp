// The commands against a stand-in instance: status, health, bar, settings, providers and the rest.
#include <gtest/gtest.h>

#include "cli/commands.h"
#include "cli/render.h"
#include "fake_instance.h"
#include "run_helper.h"
#include "testing/testing.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::FakeInstance;
using testing::Object;
using testing::RunLine;
using testing::Text;

// Runs whole command lines through RunLine and compares exit code, stdout and stderr with exact
// text. A test registers answers or handlers on a FakeInstance by tool name and passes its path as
// the socket; where the order or content of requests matters, it reads them back from Calls() or
// from a vector its handler fills. A run without a socket meets no running instance. StatusAnswer,
// SettingsAnswer and Provider build fresh Json on each call, so one test's edits can't reach
// another. The tweak hook swaps parts of Env, such as the prompt or the poll interval. Expected
// texts are English, hence the English object opening each test.
Json StatusAnswer() {
  return Json::parse(R"({
    "state": "ok",
    "core": {"state": "running", "version": "1.19.0"},
    "mode": "rule",
    "takeover": {"on": true, "system": {"wanted": true, "status": "on"}, "tun": {"wanted": false, "status": "off"}, "port": 7890},
    "routes": [
      {"id": "default", "name": "default", "auto": true, "node": "jp", "nodeLabel": "🇯🇵 Tokyo 02"},
      {"id": "ai", "name": "ai", "direct": true}
    ],
    "activeConnections": 12,
    "traffic": {"downBps": 1234, "upBps": 300, "todayDown": 1127428915, "todayUp": 20971520},
    "version": "1.2.3"
  })");
}

// What plain status prints for StatusAnswer().
std::string StatusText() {
  // The figures follow from StatusAnswer() with units of 1024: 1234 / 1024 = 1.205, printed 1.21
  // KB/s; 1127428915 / 1024^3 = 1.05 GB; 20971520 / 1024^2 = 20.0 MB. 300 stays in plain bytes.
  // Change a number there and this text has to change with it.
  return "● OK\n"
         "  Version   Zorel 1.2.3 · mihomo 1.19.0\n"
         "  Mode      Rule\n"
         "  Takeover  system proxy on · TUN off · port 7890\n"
         "  Traffic   ↓ 1.21 KB/s  ↑ 300 B/s · today ↓ 1.05 GB ↑ 20.0 MB · 12 connections\n"
         "  Routes    default  🇯🇵 Tokyo 02 (Auto)\n"
         "            ai       Direct\n";
}

// The same answer goes out in both forms: laid out as text, and with --json as the instance's own
// object.
TEST(Status, PrintsTheState) {
  English en;
  FakeInstance fake;
  fake.On("get_status", Object(StatusAnswer()));
  auto r = RunLine({"status"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, StatusText());

  auto j = RunLine({"status", "--json"}, {.socket = fake.path()});
  EXPECT_EQ(j.code, 0);
  // Compares parsed values, so this line says nothing about layout; the next one covers
  // indentation and the leading key.
  EXPECT_EQ(ParseJson(j.out).value(), StatusAnswer());
  // Key order counts here: state comes first as the instance sent it, although activeConnections
  // would sort ahead of it.
  EXPECT_TRUE(j.out.starts_with("{\n  \"state\": \"ok\",\n")) << j.out;
}

// Covers the rarer fields of a status answer in one go, then the rules for colour. Route names and
// labels come from outside, so control characters in them must not reach the terminal raw.
TEST(Status, IssuesLocksAndOutsideText) {
  English en;
  Json s = StatusAnswer();
  s["state"] = "degraded";
  // The three parts land in different places: short beside the light, text after it on the same
  // line, and detail on an indented line of its own.
  s["issue"] = {{"text", "The node is slow"}, {"short", "Slow"}, {"detail", "Try another"}};
  // A core that isn't running has no version here, so the Version line carries its state and error
  // instead.
  s["core"] = {{"state", "stopped"}, {"error", "exit 1"}};
  s["headless"] = true;
  // Each route takes another path. The first is locked but not held, which adds a note in
  // brackets. The second has an escape character in its name, which must come out as the two
  // characters ^[ and count as such in the column width. The third is refused, and that wins over
  // its nodeLabel. The & in N&1 stays as it is, since plain status is not markup.
  s["routes"] = Json::parse(R"([
    {"name": "a", "nodeLabel": "N&1", "locked": true, "unheld": true},
    {"name": "b\u001b[2J", "direct": true, "locked": true},
    {"name": "c", "refused": true, "nodeLabel": "x"}
  ])");
  FakeInstance fake;
  fake.On("get_status", Object(s));
  auto r = RunLine({"status"}, {.socket = fake.path()});
  EXPECT_EQ(r.out,
            "● Slow  The node is slow\n"
            "  Try another\n"
            "  Version   Zorel 1.2.3 · core stopped: exit 1 · no window\n"
            "  Mode      Rule\n"
            "  Takeover  system proxy on · TUN off · port 7890\n"
            "  Traffic   ↓ 1.21 KB/s  ↑ 300 B/s · today ↓ 1.05 GB ↑ 20.0 MB · 12 connections\n"
            "  Routes    a       N&1 · exit locked (not held now)\n"
            "            b^[[2J  Direct · exit locked\n"
            "            c       Refused (exit lock, takeover off)\n");

  // Colour only on a terminal, and never with NO_COLOR, TERM=dumb, --no-color or --json.
  auto colored = RunLine({"status"}, {.socket = fake.path(), .tty = true});
  // Proves that colour does appear on a terminal; without this the checks below would also pass if
  // nothing were ever coloured. A degraded state is painted yellow (33), and the reset comes
  // before the issue's text.
  EXPECT_NE(colored.out.find("\x1b[33m● Slow\x1b[0m"), std::string::npos) << colored.out;
  // opts is a copy because the elements of an initializer list are const, and the socket and tty
  // are still to be filled in.
  for (auto opts : {testing::RunOpts{.env = {{"NO_COLOR", "1"}}}, testing::RunOpts{.env = {{"TERM", "dumb"}}}}) {
    opts.socket = fake.path();
    // With tty on, as in the coloured run above, the environment variable alone can account for
    // the missing escape.
    opts.tty = true;
    EXPECT_EQ(RunLine({"status"}, opts).out.find('\x1b'), std::string::npos);
  }
  EXPECT_EQ(RunLine({"status", "--no-color"}, {.socket = fake.path(), .tty = true}).out.find('\x1b'), std::string::npos);
  EXPECT_EQ(RunLine({"status", "--json"}, {.socket = fake.path(), .tty = true}).out.find('\x1b'), std::string::npos);
}

// Plain status prints the light with its issue, the four facts and the routes, nothing more:
// no line per further issue, no error beside a running core's version (a port it could not
// open is the light's issue while it takes over) and no developer-network row.
TEST(Status, PrintsOnlyTheLightTheFactsAndTheRoutes) {
  // Adds the extra data to StatusAnswer() and still expects StatusText() to the letter, so a new
  // line for any of it fails the test.
  English en;
  Json s = StatusAnswer();
  s["more"] = Json::parse(R"([{"text": "Subscription failed to update"}, {"text": "DNS bypassed"}])");
  // The state stays running, so this error must not show. Its line break would also split the
  // Version line if it were printed as it is.
  s["core"] = {{"state", "running"}, {"version", "1.19.0"}, {"error", "bind: address already in use\nmore"}};
  FakeInstance fake;
  fake.On("get_status", Object(s));
  // With an answer on hand, a missing row can't be put down to a failed call.
  fake.On("get_dev_network", Object({{"on", false}}));
  auto r = RunLine({"status"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, StatusText());
}

// With no routes key the heading goes too, not just its rows. With no issue, Version follows the
// light directly, without an empty line between them.
TEST(Status, NoRoutesNoIssue) {
  English en;
  Json s = StatusAnswer();
  s.erase("routes");
  FakeInstance fake;
  fake.On("get_status", Object(s));
  auto r = RunLine({"status"}, {.socket = fake.path()});
  EXPECT_EQ(r.out.find("Routes"), std::string::npos);
  EXPECT_TRUE(r.out.starts_with("● OK\n  Version")) << r.out;
}

// The exit code carries the verdict, 0 or 1, so a script can test it without reading the text.
TEST(Health, OkAndNot) {
  English en;
  FakeInstance fake;
  fake.On("health", Object({{"ok", true}, {"text", "OK: core 1.19 running, port 7890"}, {"core", "running"}, {"port", 7890}}));
  auto ok = RunLine({"health"}, {.socket = fake.path()});
  EXPECT_EQ(ok.code, 0);
  EXPECT_EQ(ok.out, "OK: core 1.19 running, port 7890\n");

  FakeInstance bad;
  bad.On("health", Object({{"ok", false}, {"text", "The core runs, but port 7890 doesn't answer"}}));
  // Even with --json a failed check prints nothing on stdout: the instance's text goes to stderr
  // behind the usual prefix, so a reader of stdout never gets half an answer.
  auto r = RunLine({"health", "--json"}, {.socket = bad.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zorel: The core runs, but port 7890 doesn't answer\n");
}

// bar feeds a status bar, which needs a line to show even when nothing runs. The stopped case
// therefore exits with 0 and prints a full object, where status without an instance is an error.
TEST(Bar, StoppedAndRunning) {
  English en;
  auto stopped = RunLine({"bar", "--once"});
  EXPECT_EQ(stopped.code, 0);
  // Compared as raw text, which fixes the key order and the compact form on one line.
  EXPECT_EQ(stopped.out, R"({"text":"Zorel","alt":"stopped","tooltip":"Zorel isn't running","class":["stopped"]})" "\n");
  EXPECT_EQ(RunLine({"bar", "--once", "--format", "text"}).out, "Zorel\n");

  Json s = StatusAnswer();
  s["state"] = "off";
  // Only the overall switch goes off; system.status is still on, so the tooltip says both Not
  // taking over and System proxy on.
  s["takeover"]["on"] = false;
  // An ampersand in the label shows whether the tooltip is escaped as markup.
  s["routes"][0]["nodeLabel"] = "A&B";
  FakeInstance fake;
  fake.On("get_status", Object(s));
  auto r = RunLine({"bar", "--once"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0);
  auto line = ParseJson(r.out).value();
  EXPECT_EQ(line["text"], "↓ 1.21 KB/s ↑ 300 B/s");
  EXPECT_EQ(line["alt"], "off");
  EXPECT_EQ(line["class"], Json::array({"off", "off"}));
  // The tooltip is checked after JSON decoding, where A&B has become A&amp;B, one level of
  // escaping for the bar's markup.
  EXPECT_EQ(line["tooltip"],
            "Zorel · Not taking over\nMode Rule · System proxy on · TUN off\ndefault → A&amp;B (Auto)\nai → Direct\nToday ↓ 1.05 GB ↑ 20.0 MB");
  EXPECT_NE(r.out.find("\\u0026amp;"), std::string::npos);
  EXPECT_EQ(RunLine({"bar", "--once", "--format", "text"}, {.socket = fake.path()}).out, "↓ 1.21 KB/s ↑ 300 B/s\n");
}

// Without --once the command polls until its context ends. The handler ends it from inside the
// third answer, so the test needs no timing of its own.
TEST(Bar, KeepsGoingUntilTheContextEnds) {
  English en;
  FakeInstance fake;
  fake.On("get_status", Object(StatusAnswer()));
  auto ctx = Context::WithCancel(Context::Background());
  int calls = 0;
  // Takes the place of the fixed answer above. If that one still replied, calls would stay at 0,
  // nothing would cancel the context and the run would not end.
  fake.On("get_status", [&](const Json&) {
    // Cancels before returning, yet the third answer is still expected as a line: a reply in hand
    // is printed before the loop stops.
    if (++calls == 3) ctx.Cancel();
    return Object(StatusAnswer());
  });
  auto r = RunLine({"bar", "--format", "text"}, {.socket = fake.path(), .tweak = [&](Env& e) {
                                                   e.Context = ctx;
                                                   // A short interval keeps the test quick; the
                                                   // expected text doesn't depend on it.
                                                   e.Poll = std::chrono::milliseconds(10);
                                                 }});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "↓ 1.21 KB/s ↑ 300 B/s\n↓ 1.21 KB/s ↑ 300 B/s\n↓ 1.21 KB/s ↑ 300 B/s\n");
  EXPECT_EQ(fake.Connections(), 1);  // one connection for every line
}

// Settings of several types, so that tests can tell how a value is read and printed: a number,
// strings and a list. mcpPolicy is missing from editable but is still listed, and only logLevel
// and language have choices.
Json SettingsAnswer() {
  return Json::parse(R"({
    "settings": {"mixedPort": 7890, "logLevel": "info", "mcpPolicy": "ask", "bypass": ["localhost"], "language": "en",
                 "note": "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"},
    "editable": ["mixedPort", "logLevel", "bypass", "language", "note"],
    "choices": {"logLevel": ["debug", "info", "warning", "error", "silent"], "language": ["zh", "zh-Hant", "en", "ja"]}
  })");
}

// The list is sorted by name, not in the order of the answer. Strings print without quotes, lists
// as JSON, and rows without choices end at the value with no trailing blanks. The long note is cut
// to 57 characters plus an ellipsis.
TEST(Settings, ListAndGet) {
  English en;
  FakeInstance fake;
  fake.On("get_settings", Object(SettingsAnswer()));
  auto list = RunLine({"settings"}, {.socket = fake.path()});
  EXPECT_EQ(list.code, 0) << list.err;
  EXPECT_EQ(list.out,
            "Setting    Value                                                       Choices\n"
            "bypass     [\"localhost\"]\n"
            "language   en                                                          zh | zh-Hant | en | ja\n"
            "logLevel   info                                                        debug | info | warning | error | silent\n"
            "mcpPolicy  ask\n"
            "mixedPort  7890\n"
            "note       " + std::string(57, 'x') + "…\n");
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Plain get prints the bare value for use in scripts; --json wraps it in an object under its key
  // and keeps the type, 7890 as a number and "info" as a string.
  const Case cases[] = {
      {{"settings", "get", "mixedPort"}, "7890\n"},
      {{"settings", "get", "logLevel"}, "info\n"},
      {{"settings", "get", "mixedPort", "--json"}, "{\n  \"mixedPort\": 7890\n}\n"},
      {{"settings", "get", "logLevel", "--json"}, "{\n  \"logLevel\": \"info\"\n}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunLine(c.args, {.socket = fake.path()}).out, c.out);
  // A near miss fails with a suggestion, one missing letter away from logLevel.
  auto miss = RunLine({"settings", "get", "logLevl"}, {.socket = fake.path()});
  EXPECT_EQ(miss.code, 1);
  EXPECT_EQ(miss.err, "zorel: No such setting: logLevl. Did you mean logLevel?\n");
}

// update_settings the way the instance decodes: a string setting refuses a number and the
// other way round, with "bad value: …".
testing::FakeInstance::Tool UpdateTool(std::vector<Json>* seen) {
  // Captures the bare pointer, so the vector has to be alive whenever a call can still arrive.
  return [seen](const Json& args) {
    // Records the call before judging it, so refused attempts count too. SetEncodings relies on
    // this to see the first try as well as the second.
    seen->push_back(args);
    const Json& ch = args["changes"];
    // Looks at the first change alone, so it expects exactly one key per call; an empty object
    // would leave nothing to dereference.
    auto [key, v] = *ch.items().begin();
    bool wantsString = key == "logLevel" || key == "note" || key == "mcpPolicy";
    bool wantsNumber = key == "mixedPort";
    bool wantsList = key == "bypass";
    // The type check comes before the rules for single values, so those can take v to be a string
    // for logLevel.
    if ((wantsString && !v.is_string()) || (wantsNumber && !v.is_number()) || (wantsList && !v.is_array())) {
      return testing::ToolError("bad value: json: cannot unmarshal");
    }
    // A no-op is answered as plain text rather than an object with changed, and the command has to
    // recognise it as success.
    if (key == "logLevel" && v == "info") return Text("Nothing to change: the settings have these values already.");
    // This refusal lacks the "bad value" prefix, so it stands for an error that isn't about how
    // the value was encoded.
    if (key == "logLevel" && v == "warning") return testing::ToolError("The core refuses the new config: boom");
    if (key == "logLevel" && v != "debug") return testing::ToolError("bad value: unknown level");
    return Object({{"changed", Json::array({key + ": old → new"})}});
  };
}

// What is typed is always text, and the command must choose the JSON type to send. The sent column
// lists each attempt, which shows both the first choice and any retry.
TEST(Settings, SetEncodings) {
  English en;
  struct Case {
    std::vector<std::string> args;
    std::vector<Json> sent;  // the values tried, in order
    int code;
    std::string out, err;
  };
  // note holds a string, so 123 and true go out as strings at once. mixedPort holds a number, so
  // 7899 is read as JSON. For the typed "7899" with its quotes, JSON gives the string 7899, which
  // is refused as a bad value; the typed text with its quotes is tried next and refused too, so
  // two calls are seen and the error is shown once.
  const Case cases[] = {
      {{"logLevel", "debug"}, {"debug"}, 0, "✓ logLevel: old → new\n", ""},
      {{"mixedPort", "7899"}, {7899}, 0, "✓ mixedPort: old → new\n", ""},
      {{"note", "123"}, {"123"}, 0, "✓ note: old → new\n", ""},
      {{"note", "true"}, {"true"}, 0, "✓ note: old → new\n", ""},
      {{"mixedPort", "\"7899\""}, {"7899", "\"7899\""}, 1, "", "zorel: bad value: json: cannot unmarshal\n"},
      {{"bypass", R"(["localhost","*.lan"])"}, {Json::array({"localhost", "*.lan"})}, 0, "✓ bypass: old → new\n", ""},
      {{"logLevel", "info"}, {"info"}, 0, "✓ logLevel is info already\n", ""},
      {{"logLevel", "loud"}, {"loud"}, 1, "", "zorel: bad value: unknown level (Choices: debug, info, warning, error, silent)\n"},
      // A key with choices names them beside any error, the core's own refusal too.
      {{"logLevel", "warning"}, {"warning"}, 1, "", "zorel: The core refuses the new config: boom (Choices: debug, info, warning, error, silent)\n"},
  };
  for (const auto& c : cases) {
    // A fresh fake and a fresh vector per row keep the count of attempts from adding up across
    // cases.
    FakeInstance fake;
    fake.On("get_settings", Object(SettingsAnswer()));
    std::vector<Json> seen;
    fake.On("update_settings", UpdateTool(&seen));
    std::vector<std::string> args = {"settings", "set"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto r = RunLine(args, {.socket = fake.path()});
    EXPECT_EQ(r.code, c.code) << c.args[1];
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // ASSERT rather than EXPECT, because the loop below indexes c.sent with the positions of seen
    // and would run past its end on a longer list.
    ASSERT_EQ(seen.size(), c.sent.size()) << c.args[1];
    for (size_t i = 0; i < seen.size(); i++) {
      EXPECT_EQ(seen[i]["changes"][c.args[0]], c.sent[i]) << c.args[1];
      // Ordinary settings go out without the confirmed mark; that key belongs to a policy change
      // the user agreed to.
      EXPECT_FALSE(seen[i].contains("confirmed"));
    }
  }
}

// Shows which requests reach update_settings at all. The first goes through and its text answer is
// wrapped as message beside ok; the other two are turned down before sending, which the final
// count of 1 confirms.
TEST(Settings, SetJsonAndRefusals) {
  English en;
  FakeInstance fake;
  fake.On("get_settings", Object(SettingsAnswer()));
  std::vector<Json> seen;
  fake.On("update_settings", UpdateTool(&seen));
  auto j = RunLine({"settings", "set", "logLevel", "info", "--json"}, {.socket = fake.path()});
  EXPECT_EQ(j.out, "{\n  \"message\": \"Nothing to change: the settings have these values already.\",\n  \"ok\": true\n}\n");
  auto own = RunLine({"settings", "set", "tun", "true"}, {.socket = fake.path()});
  // Exit code 2 sets this apart from an unknown name, which gives 1 elsewhere in these tests: tun
  // has its own command and isn't set here.
  EXPECT_EQ(own.code, 2);
  auto unknown = RunLine({"settings", "set", "mixedPrt", "1"}, {.socket = fake.path()});
  EXPECT_EQ(unknown.err, "zorel: No such setting: mixedPrt. Did you mean mixedPort?\n");
  EXPECT_EQ(seen.size(), 1u);
}

// Loosening mcpPolicy (deny to ask, or ask to allow) needs the new value typed at a prompt;
// tightening it doesn't. Each row fixes whether the question is put, whether the change is sent as
// confirmed, and the outcome. In rows that ask nothing, the change goes out unmarked and the
// instance decides.
TEST(Settings, PolicyConfirmation) {
  English en;
  struct Case {
    std::string current, next;
    std::map<std::string, std::string> env;
    std::string typed;     // what the person types ("" with noTerminal: no terminal at all)
    bool noTerminal;
    bool asked;
    bool confirmed;        // the change went out with "confirmed"
    int code;
    std::string err;
  };
  // Spells out ask → allow, so it fits the one row without a terminal and no other change.
  const std::string onlyUser =
      "zorel: Only the user can let agents do more (mcpPolicy ask → allow), and confirms it at a terminal: `zorel settings set "
      "mcpPolicy allow` in a terminal of their own (`docker exec -it` in Docker, `ssh -t` over SSH), `zorel tui`, or Settings > MCP "
      "in the app.\n";
  // An empty current policy counts as stricter than allow, so it asks. Answering yes or nothing
  // cancels, since only the new value itself is accepted. With CLAUDECODE set no question is put,
  // and the request goes out without confirmed. An empty or unknown new value isn't treated as
  // loosening either.
  const Case cases[] = {
      {"ask", "allow", {}, " Allow \n", false, true, true, 0, ""},
      // Unicode blanks and case: an ideographic space from a Chinese input method, the Kelvin sign.
      {"ask", "allow", {}, "\u3000ALLOW\u3000\n", false, true, true, 0, ""},
      {"deny", "ask", {}, "as\u212A\n", false, true, true, 0, ""},
      {"deny", "ask", {}, "ask\n", false, true, true, 0, ""},
      {"", "allow", {}, "allow\n", false, true, true, 0, ""},
      {"ask", "allow", {}, "yes\n", false, true, false, 1, "zorel: Cancelled: mcpPolicy stays ask\n"},
      {"ask", "allow", {}, "", false, true, false, 1, "zorel: Cancelled: mcpPolicy stays ask\n"},
      {"ask", "allow", {}, "", true, true, false, 1, onlyUser},
      {"ask", "allow", {{"CLAUDECODE", "1"}}, "", false, false, false, 0, ""},
      {"allow", "ask", {}, "", false, false, false, 0, ""},
      {"ask", "deny", {}, "", false, false, false, 0, ""},
      {"ask", "", {}, "", false, false, false, 0, ""},
      {"ask", "whatever", {}, "", false, false, false, 0, ""},
  };
  for (const auto& c : cases) {
    FakeInstance fake;
    Json s = SettingsAnswer();
    // Replaces the policy in the answer, because the command reads the current value from
    // get_settings to tell loosening from tightening.
    s["settings"]["mcpPolicy"] = c.current;
    fake.On("get_settings", Object(s));
    std::vector<Json> seen;
    fake.On("update_settings", [&](const Json& a) {
      seen.push_back(a);
      return Object({{"changed", Json::array({"mcpPolicy"})}});
    });
    std::string prompt;
    auto r = RunLine({"settings", "set", "mcpPolicy", c.next},
                     {.socket = fake.path(), .env = c.env, .tweak = [&](Env& e) {
                        e.Ask = [&](std::string_view p) -> Result<std::string> {
                          // Stored before the terminal check, so the row without a terminal still
                          // counts as asked: the command tried to ask and got an error back.
                          prompt = p;
                          if (c.noTerminal) return std::unexpected(errNoTerminal());
                          return c.typed;
                        };
                      }});
    std::string label = c.current + "→" + c.next + " " + c.typed;
    EXPECT_EQ(r.code, c.code) << label << r.err;
    EXPECT_EQ(!prompt.empty(), c.asked) << label;
    // A cancelled or refused change must not reach the instance at all, so seen has to be empty
    // and there is no call left to inspect.
    if (c.code != 0) {
      EXPECT_EQ(r.err, c.err) << label;
      EXPECT_TRUE(seen.empty()) << label;
      continue;
    }
    ASSERT_EQ(seen.size(), 1u) << label;
    // A missing key reads as false, so an unmarked request and an explicit false pass alike.
    EXPECT_EQ(seen[0].value("confirmed", false), c.confirmed) << label;
  }
}

// Fixes the full wording, which has to name the old and new value, say what agents may then do,
// and ask for the very word that confirms it. The result of the run isn't looked at.
TEST(Settings, PolicyPrompt) {
  English en;
  FakeInstance fake;
  fake.On("get_settings", Object(SettingsAnswer()));
  fake.On("update_settings", Object({{"changed", Json::array({"x"})}}));
  std::string prompt;
  RunLine({"settings", "set", "mcpPolicy", "allow"}, {.socket = fake.path(), .tweak = [&](Env& e) {
                                                        e.Ask = [&](std::string_view p) -> Result<std::string> {
                                                          prompt = p;
                                                          return std::string("allow");
                                                        };
                                                      }});
  EXPECT_EQ(prompt,
            "mcpPolicy: ask → allow. Agents (Claude Code, Codex, Cursor…) will change Zorel without asking you.\n"
            "Only you can allow this: if an agent ran this command, press Enter to cancel.\nType allow to confirm: ");
}

Json Provider(std::string id, std::string name) {
  // The year 1 timestamp stands for never updated and shows as a dash in the table.
  return Json{{"id", id}, {"name", name}, {"kind", "subscription"}, {"enabled", true}, {"nodes", 3}, {"updatedAt", "0001-01-01T00:00:00Z"}};
}

// The Traffic and State columns each choose among several fields, and the three rows take
// different branches.
TEST(Providers, Table) {
  English en;
  FakeInstance empty;
  empty.On("list_providers", Object({{"providers", Json::array()}}));
  EXPECT_EQ(RunLine({"providers"}, {.socket = empty.path()}).out,
            "No Providers yet. Add one with `zorel providers add <subscription URL>`.\n");

  Json a = Provider("a1", "Alpha");
  // A total of 0 means there is no quota to compare with, so the cell stays empty although 3072
  // bytes were used. An expire of 0 leaves Expires empty as well.
  a["usage"] = {{"upload", 1024}, {"download", 2048}, {"total", 0}, {"expire", 0}};
  Json b = Provider("b2", "Beta\x1b[31m");
  // Turned off and failing at once: the State column shows the error, not off.
  b["enabled"] = false;
  b["error"] = "fetch: 404";
  Json c = Provider("c3", "Gamma");
  c["namesUnresolved"] = true;
  // Upload and download are added up: 1000 + 0 = 1000 bytes, which already prints as 0.98 KB (1000
  // / 1024), against 1073741824 = 1.00 GB.
  c["usage"] = {{"upload", 1000}, {"download", 0}, {"total", 1073741824}, {"expire", 0}};
  FakeInstance fake;
  fake.On("list_providers", Object({{"providers", Json::array({a, b, c})}}));
  auto r = RunLine({"provider", "ls"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "ID  Name        Kind          Nodes  Traffic            Expires  Updated  State\n"
            "a1  Alpha       subscription  3                                  —        on\n"
            "b2  Beta^[[31m  subscription  3                                  —        fetch: 404\n"
            "c3  Gamma       subscription  3      0.98 KB / 1.00 GB           —        node names not resolved\n");
  // The table has room for a short state only, so the advice goes to stderr, where it doesn't
  // disturb whoever reads the table.
  EXPECT_EQ(r.err, "! Most of Gamma's node names did not resolve, so they may need its own DNS: give them its server in Settings › DNS › Policy for node names\n");

  // Usage at int64's top (a subscription header read saturated): the sum stays at the top.
  Json d = Provider("d4", "Delta");
  // Adding the two in plain int64 would overflow, which is undefined behaviour. A total of 1 is
  // there because 0 would hide the traffic cell.
  d["usage"] = {{"upload", INT64_MAX}, {"download", INT64_MAX}, {"total", 1}, {"expire", 0}};
  FakeInstance top;
  top.On("list_providers", Object({{"providers", Json::array({d})}}));
  auto t = RunLine({"provider", "ls"}, {.socket = top.path()});
  EXPECT_EQ(t.code, 0) << t.err;
  EXPECT_NE(t.out.find(fmtBytes(INT64_MAX) + " / " + fmtBytes(1)), std::string::npos) << t.out;
}

// A path on this machine is sent as file, made absolute and tidied, because the instance may run
// in another working directory. Everything else goes out as source exactly as typed.
TEST(Providers, AddSendsFilesAsAbsolutePaths) {
  English en;
  zorel::testing::TempDir tmp;
  zorel::testing::WriteFile(tmp / "nodes.yaml", "proxies: []\n");
  zorel::testing::WriteFile(tmp / "x://y", "");
  // Creates the directory sub, so the path through ./sub/.. names places that exist.
  zorel::testing::WriteFile(tmp / "sub/keep", "");
  struct Case {
    std::string arg;
    Json want;
  };
  // A directory is no file to import and goes out as source. So does the path with :// in it,
  // although it exists on disk, because it reads as a URL. A missing file is left to the instance
  // to refuse, and a URL keeps its query.
  const Case cases[] = {
      {tmp / "nodes.yaml", {{"file", tmp / "nodes.yaml"}}},
      {tmp / "./sub/../nodes.yaml", {{"file", tmp / "nodes.yaml"}}},
      {tmp.path(), {{"source", tmp.path()}}},
      {tmp / "x://y", {{"source", tmp / "x://y"}}},
      {tmp / "missing.yaml", {{"source", tmp / "missing.yaml"}}},
      {"http://127.0.0.1:1/sub?token=x", {{"source", "http://127.0.0.1:1/sub?token=x"}}},
  };
  for (const auto& c : cases) {
    FakeInstance fake;
    fake.On("provider_add", Object({{"provider", Provider("n1", "New")}}));
    auto r = RunLine({"providers", "add", c.arg}, {.socket = fake.path()});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "✓ Added New (id n1)\n");
    ASSERT_EQ(fake.Calls().size(), 1u);
    EXPECT_EQ(fake.Calls()[0].second, c.want) << c.arg;
  }
}

// update resolves a name to an id with list_providers first, while rm, enable and disable pass on
// the typed text. The list of calls at the end pins both habits down.
TEST(Providers, UpdateRemoveEnable) {
  English en;
  FakeInstance fake;
  fake.On("list_providers", Object({{"providers", Json::array({Provider("a1", "Same"), Provider("b2", "same"), Provider("c3", "Solo")})}}));
  fake.On("update_providers", Object({{"providers", Json::array({Provider("c3", "Solo")})}}));
  fake.On("provider_remove", Object({{"removed", Provider("c3", "Solo")}}));
  fake.On("provider_enable", Object({{"providers", Json::array()}}));

  // Two providers match same when case is ignored, so the name is ambiguous and counts as not
  // found, even though one of them is spelled exactly so.
  auto shared = RunLine({"providers", "update", "same"}, {.socket = fake.path()});
  EXPECT_EQ(shared.code, 1);
  EXPECT_EQ(shared.err, "zorel: No such Provider: same\n");
  auto byName = RunLine({"providers", "update", "SOLO"}, {.socket = fake.path()});
  EXPECT_EQ(byName.code, 0);
  EXPECT_TRUE(byName.out.starts_with("✓ Updated\nID  Name  Kind")) << byName.out;
  auto byID = RunLine({"providers", "update", "a1", "--json"}, {.socket = fake.path()});
  EXPECT_EQ(byID.code, 0);
  EXPECT_NE(byID.out.find("\"ok\": true"), std::string::npos);
  EXPECT_EQ(RunLine({"providers", "rm", "Solo"}, {.socket = fake.path()}).out, "✓ Removed Solo\n");
  // The answer holds no provider, so the message can only repeat what was typed, lower case
  // included.
  EXPECT_EQ(RunLine({"providers", "enable", "solo"}, {.socket = fake.path()}).out, "✓ Turned solo on\n");
  EXPECT_EQ(RunLine({"providers", "disable", "a1"}, {.socket = fake.path()}).out, "✓ Turned a1 off\n");
  // In order: same looks up and sends nothing further; SOLO looks up and updates c3; a1 looks up
  // even though it is an id already; the last three go out without a lookup. Eight calls in all.
  std::vector<std::pair<std::string, Json>> want = {
      {"list_providers", Json::object()}, {"list_providers", Json::object()}, {"update_providers", {{"id", "c3"}}},
      {"list_providers", Json::object()}, {"update_providers", {{"id", "a1"}}}, {"provider_remove", {{"id", "Solo"}}},
      {"provider_enable", {{"id", "solo"}, {"enabled", true}}}, {"provider_enable", {{"id", "a1"}, {"enabled", false}}},
  };
  EXPECT_EQ(fake.Calls(), want);
}

// A name is found in whatever letter case it is typed, in any script.
TEST(Providers, NamesMatchUnderUnicodeCaseFolding) {
  English en;
  FakeInstance fake;
  fake.On("list_providers", Object({{"providers", Json::array({Provider("u1", "Über"), Provider("r2", "Мой узел"),
                                                              Provider("g3", "Σοφία"), Provider("s4", "Straße")})}}));
  fake.On("update_providers", Object({{"providers", Json::array()}}));
  struct Case {
    std::string typed;
    std::string id;  // empty: not found
  };
  // Matching folds one code point to one code point. That covers umlauts, Cyrillic and accented
  // Greek, but ß can't become two letters and ü doesn't lose its dots.
  const Case cases[] = {
      {"über", "u1"}, {"ÜBER", "u1"}, {"мой узел", "r2"}, {"МОЙ УЗЕЛ", "r2"}, {"ΣΟΦΊΑ", "g3"}, {"σοφία", "g3"},
      {"STRASSE", ""},  // a full fold (ß to ss) is not a simple one
      {"uber", ""},
  };
  for (const auto& c : cases) {
    auto r = RunLine({"providers", "update", c.typed, "--json"}, {.socket = fake.path()});
    if (c.id.empty()) {
      EXPECT_EQ(r.code, 1) << c.typed;
      EXPECT_EQ(r.err, "zorel: No such Provider: " + c.typed + "\n") << c.typed;
      continue;
    }
    EXPECT_EQ(r.code, 0) << c.typed << ": " << r.err;
    ASSERT_FALSE(fake.Calls().empty());
    // One fake serves all rows and its calls pile up, so the last one belongs to this row.
    EXPECT_EQ(fake.Calls().back(), std::make_pair(std::string("update_providers"), Json{{"id", c.id}})) << c.typed;
  }
  EXPECT_EQ(SimpleFold(U'\u212A'), U'k');       // KELVIN SIGN
  EXPECT_EQ(SimpleFold(U'\u03C2'), U'\u03C3');  // final sigma folds to sigma
  EXPECT_EQ(SimpleFold(U'\u0130'), U'\u0130');  // İ has no simple fold
}

// Checks the short confirmations. Several answers are plain text saying nothing changed, and the
// command words its own line from what was asked instead of passing that text on.
TEST(Commands, StopVersionModeTunDNS) {
  English en;
  FakeInstance fake;
  fake.On("stop", Object({{"stopping", true}, {"headless", true}}));
  fake.On("set_mode", Text("The mode is global already."));
  fake.On("get_status", Object(StatusAnswer()));
  fake.On("flush_dns", Text("Flushed."));
  fake.On("set_takeover", Text("Nothing to change."));
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string out;
  };
  // mode without a value reads rule from get_status, while mode global takes its word from the
  // argument. The JSON answer to stop keeps the instance's fields and adds ok. on and off get the
  // same reply here and differ just in the wording.
  const Case cases[] = {
      {{"stop"}, 0, "✓ Zorel is quitting\n"},
      {{"stop", "--json"}, 0, "{\n  \"headless\": true,\n  \"ok\": true,\n  \"stopping\": true\n}\n"},
      {{"version"}, 0, "zorel 1.2.3\n"},
      {{"version", "--json"}, 0, "{\n  \"version\": \"1.2.3\"\n}\n"},
      {{"mode", "global"}, 0, "✓ The proxy mode is Global\n"},
      {{"mode", "global", "--json"}, 0, "{\n  \"mode\": \"global\",\n  \"ok\": true\n}\n"},
      {{"mode"}, 0, "rule\n"},
      {{"dns", "flush"}, 0, "✓ Flushed the DNS cache\n"},
      {{"tun", "off"}, 0, "✓ TUN is off already\n"},
      {{"on"}, 0, "✓ Already taking over\n"},
      {{"off"}, 0, "✓ Not taking over already\n"},
  };
  for (const auto& c : cases) {
    auto r = RunLine(c.args, {.socket = fake.path()});
    EXPECT_EQ(r.code, c.code) << c.args[0] << r.err;
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
  // version never needs the instance
  EXPECT_EQ(RunLine({"version"}).out, "zorel 1.2.3\n");
}

// The instance said there is nothing to change; a state that then can't be read fails nothing.
TEST(Commands, OnWhenTheStateCannotBeRead) {
  English en;
  FakeInstance fake;
  // get_status has no answer here, so a read of the state after this call has to fail.
  fake.On("set_takeover", Text("Nothing to change."));
  auto r = RunLine({"on"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "✓ Already taking over\n");
  EXPECT_EQ(r.err, "");
}

// The request itself succeeds and even reports tun as changed, but the state in the answer shows
// that it isn't on. The command must judge by that state and exit with 1.
TEST(Commands, TunThatDidNotComeUp) {
  English en;
  Json t = StatusAnswer()["takeover"];
  t["tun"] = {{"wanted", true}, {"status", "install"}, {"detail", "run the installer"}};
  FakeInstance fake;
  fake.On("set_takeover", Object({{"changed", Json::array({"tun"})}, {"takeover", t}}));
  auto r = RunLine({"tun", "on"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // The status install is turned into readable words, and detail follows as a second warning. The
  // final error comes last, after the reasons for it.
  EXPECT_EQ(r.err, "! TUN: needs authorization\n! TUN: run the installer\nzorel: Couldn't turn TUN on\n");
}

// Some commands run through handlers in Env.Local instead of the instance. One with no handler,
// like daemon here, reports that it isn't available.
TEST(Commands, LocalCommands) {
  English en;
  auto missing = RunLine({"daemon"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.err, "zorel: daemon: not available\n");
  std::vector<std::string> got;
  auto r = RunLine({"skin", "check", "--strict", "./aurora"}, {.tweak = [&](Env& e) {
                     // The handler gets the arguments after the command's own name, flags
                     // included: --strict arrives untouched rather than being parsed or refused on
                     // the way.
                     e.Local["skin"] = [&](const std::vector<std::string>& a) -> Status {
                       got = a;
                       return std::unexpected(Error("aurora: bad pack"));
                     };
                   }});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "zorel: aurora: bad pack\n");
  EXPECT_EQ(got, (std::vector<std::string>{"check", "--strict", "./aurora"}));
}

// Errors go to stderr, and just the prefix is coloured; the reset stands before the message so
// that the text stays in the terminal's own colour.
TEST(Commands, ErrorPrefixIsRedOnATerminal) {
  English en;
  auto r = RunLine({"status"}, {.tty = true});
  EXPECT_EQ(r.err, "\x1b[31mzorel: \x1b[0mZorel isn't running: start it with `zorel daemon`, or open the app.\n");
}

}  // namespace
}  // namespace zorel::cli
