// The client side of the command-line socket, against a stand-in instance.
#include <gtest/gtest.h>

#include "cli/client.h"
#include "fake_instance.h"
#include "run_helper.h"

namespace zorel::cli {
namespace {

using testing::English;
using testing::FakeInstance;
using testing::RunLine;
using testing::RunOpts;

TEST(Client, InitializeThenCallsOnOneConnection) {
  English en;
  FakeInstance fake;
  fake.On("list_providers", testing::Object({{"providers", Json::array()}}));
  // providers update <name> lists first, then updates: two calls, ids 2 and 3.
  fake.On("update_providers", testing::Object({{"providers", Json::array()}}));
  // Both agent variables are set, and ZOREL_AGENT has to win: the checks below expect "Helper" and
  // not "Claude Code".
  auto r = RunLine({"providers", "list"}, {.socket = fake.path(), .env = {{"ZOREL_AGENT", "Helper"}, {"CLAUDECODE", "1"}}});
  EXPECT_EQ(r.code, 0) << r.err;
  auto reqs = fake.Requests();
  // One command makes two requests: the initialize handshake with id 1, then the tool call with id
  // 2.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[0]["method"], "initialize");
  EXPECT_EQ(reqs[0]["id"], 1);
  EXPECT_EQ(reqs[0]["jsonrpc"], "2.0");
  const Json& p = reqs[0]["params"];
  EXPECT_EQ(p["protocolVersion"], "2025-06-18");
  EXPECT_EQ(p["agent"], "Helper");
  EXPECT_EQ(p["terminal"], false);
  // The agent's name goes in front of the client's own. With no agent the name is just "Zorel
  // CLI", as the next test checks.
  EXPECT_EQ(p["clientInfo"], (Json{{"name", "Helper (Zorel CLI)"}, {"version", "1.2.3"}}));
  EXPECT_EQ(reqs[1]["id"], 2);
  // Each call carries the command line's language, for the instance to answer in.
  EXPECT_EQ(reqs[1]["params"], (Json{{"name", "list_providers"}, {"arguments", Json::object()}, {"language", "en"}}));
}

TEST(Client, AgentDetection) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string want;
  };
  // ZOREL_AGENT comes before the variables that particular agents set, and an empty value counts
  // as unset: with ZOREL_AGENT="" the CODEX_SANDBOX row gives "Codex". AGENT is taken as the name
  // itself.
  const Case cases[] = {
      {{}, ""},
      {{{"CLAUDECODE", "1"}}, "Claude Code"},
      {{{"ZOREL_AGENT", "Mine"}, {"CLAUDECODE", "1"}}, "Mine"},
      {{{"ZOREL_AGENT", ""}, {"CODEX_SANDBOX", "seatbelt"}}, "Codex"},
      {{{"AGENT", "goose"}}, "goose"},
  };
  for (const auto& c : cases) {
    auto vars = c.env;
    // The lookup is passed in, so the real environment of the test run plays no part. A variable
    // that isn't there reads as an empty string, the same as one set to nothing.
    EXPECT_EQ(detectAgent([&](std::string_view n) {
                auto it = vars.find(std::string(n));
                return it == vars.end() ? std::string() : it->second;
              }),
              c.want);
  }
  EXPECT_EQ(clientName(""), "Zorel CLI");
}

TEST(Client, AnswersAndErrors) {
  FakeInstance fake;
  // None of these lines answers a call made below: one is not JSON, one is a notification without
  // an id, and one has an id, 99, that is never reached here. The client has to pass over them and
  // wait for its own id.
  fake.Noise({"not json", R"({"jsonrpc":"2.0","method":"notifications/progress"})", R"({"jsonrpc":"2.0","id":99,"result":{}})"});
  fake.On("obj", testing::Object({{"b", 1}, {"a", "x"}}));
  fake.On("text", testing::Text("Nothing to change."));
  fake.On("fail", testing::ToolError("no such route"));
  fake.On("failEmpty", testing::ToolError(""));
  // This one fails at the protocol level, while "fail" is a tool's own error. Callers see no
  // difference: both come back as an error with the message unchanged.
  fake.On("rpc", testing::Reply{Json(), "bad arguments: json: unknown field \"x\"", false, false});
  Env env;
  env.Socket = fake.path();
  env.Person = [] { return true; };
  auto c = client::dial(env);
  ASSERT_TRUE(c) << c.error().message();
  // The members keep the order they were sent in, b before a; sorting them would break this
  // comparison.
  EXPECT_EQ(*(*c)->call("obj", Json::object()), R"({"b":1,"a":"x"})");
  // The handshake took id 1, so the first call has id 2, and each further call adds one.
  EXPECT_EQ((*c)->lastID(), 2);
  // A text answer comes back as a JSON string, quotes included, so the caller can parse every
  // successful answer as JSON.
  EXPECT_EQ(*(*c)->call("text", Json::object()), R"("Nothing to change.")");
  EXPECT_EQ((*c)->lastID(), 3);
  // A structured answer that is there but empty says nothing: the text is the answer.
  for (const Json& empty : {Json::object(), Json::array(), Json(""), Json()}) {
    // Registered anew on each turn, so the same tool name answers with the next kind of empty
    // value.
    fake.On("hollow", testing::Reply{Json{{"content", Json::array({Json{{"type", "text"}, {"text", "Done."}}})}, {"structuredContent", empty}},
                                     "", false, false});
    EXPECT_EQ(*(*c)->call("hollow", Json::object()), R"("Done.")") << DumpJson(empty);
  }
  // A number is never empty, not even 0. The result tells which part was used: the structured 0
  // gives 0, while the text would give "0" in quotes.
  fake.On("zero", testing::Reply{Json{{"content", Json::array({Json{{"type", "text"}, {"text", "0"}}})}, {"structuredContent", 0}}, "", false, false});
  EXPECT_EQ(*(*c)->call("zero", Json::object()), "0");
  EXPECT_EQ((*c)->call("fail", Json::object()).error().message(), "no such route");
  // An empty message is still a failure; success must be judged by the result and not by whether
  // there is a message.
  EXPECT_EQ((*c)->call("failEmpty", Json::object()).error().message(), "");
  EXPECT_EQ((*c)->call("rpc", Json::object()).error().message(), "bad arguments: json: unknown field \"x\"");
  // The messages checked from here on are worded by the client itself, so the language has to be
  // fixed first.
  English en;
  // No reply was registered for this tool, so the instance doesn't know it. The client replaces
  // that answer with advice, which depends on whether the two versions differ.
  EXPECT_EQ((*c)->call("list_route_groups", Json::object()).error().message(),
            "The running Zorel is older and doesn't know this command (list_route_groups). Update and restart it.");
  EXPECT_EQ(fake.Connections(), 1);
  // True because Person returns true; in the first test the same field is false.
  EXPECT_EQ(fake.Requests()[0]["params"]["terminal"], true);

  // The same version on both sides: the command is simply not in this build.
  FakeInstance same;
  // The version must match env.Version below. If they differed, the user would be told to update,
  // which can't help when both sides are the same build.
  same.ServerVersion("9.9.9");
  env.Socket = same.path();
  env.Version = "9.9.9";
  auto s = client::dial(env);
  ASSERT_TRUE(s);
  EXPECT_EQ((*s)->call("list_route_groups", Json::object()).error().message(),
            "This command isn't available in this build of Zorel (list_route_groups).");
}

// An answer whose error member is not an object still ends the request as a failure; the
// deadline only keeps a wrong client from hanging the test.
TEST(Client, MalformedErrorAnswers) {
  FakeInstance fake;
  // A bare string is used as the message itself. Anything else that isn't an object is printed as
  // JSON after "invalid error: ", so 42 gives "invalid error: 42".
  struct Case {
    std::string tool;
    Json error;
    std::string want;
  } cases[] = {
      {"str", Json("it broke"), "it broke"},
      {"num", Json(42), "invalid error: 42"},
      {"arr", Json::array({1}), "invalid error: [1]"},
  };
  for (const auto& c : cases) {
    testing::Reply r;
    r.rawError = c.error;
    fake.On(c.tool, r);
  }
  Env env;
  env.Socket = fake.path();
  env.Person = [] { return true; };
  auto cl = client::dial(env, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  ASSERT_TRUE(cl) << cl.error().message();
  for (const auto& c : cases) {
    auto r = (*cl)->call(c.tool, Json::object());
    ASSERT_FALSE(r) << c.tool;
    EXPECT_EQ(r.error().message(), c.want) << c.tool;
  }
}

TEST(Client, NotRunningAndClosed) {
  English en;
  zorel::testing::TempDir tmp;
  // The directory is new and empty, so there is nothing to dial. The message goes to the error
  // stream and the exit code is 1, while the normal output stays empty for scripts that read it.
  auto r = RunLine({"status"}, {.socket = tmp / "none.sock"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "zorel: Zorel isn't running: start it with `zorel daemon`, or open the app.\n");
  EXPECT_EQ(r.out, "");

  // The older socket is tried when the first can't be dialled.
  FakeInstance fake;
  fake.On("stop", testing::Object({{"stopping", true}, {"headless", true}}));
  // Socket still points at nothing, so success here can only have come through OlderSocket.
  auto s = RunLine({"stop"}, {.socket = tmp / "none.sock", .tweak = [&](Env& e) { e.OlderSocket = fake.path(); }});
  EXPECT_EQ(s.code, 0) << s.err;
  EXPECT_EQ(s.out, "✓ Zorel is quitting\n");
}

TEST(Client, ConnectionClosedWhileWaiting) {
  English en;
  FakeInstance fake;
  // The last member makes the instance hang up instead of answering. The user gets a message of
  // its own for this, as the handshake had worked and Zorel was running.
  fake.On("get_status", [](const Json&) { return testing::Reply{Json(), "", false, true}; });
  auto r = RunLine({"status"}, {.socket = fake.path()});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "zorel: Zorel closed the connection (it may be quitting).\n");
}

TEST(Client, AnswerDeadline) {
  English en;
  FakeInstance fake;
  // With the third member set, the request is left without an answer while the connection stays
  // open, so only the deadline can end the call.
  fake.On("get_status", [](const Json&) { return testing::Reply{Json(), "", true, false}; });
  Env env;
  env.Socket = fake.path();
  auto c = client::dial(env);
  ASSERT_TRUE(c);
  (*c)->setDeadline(std::chrono::steady_clock::now() + std::chrono::milliseconds(300));
  // The deadline was set after dialling, so the 300 ms cover this call and not the handshake.
  auto r = (*c)->call("get_status", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "Zorel didn't answer in time.");
}

TEST(Client, UnknownToolOfCommandsFromLaterSubsystems) {
  English en;
  FakeInstance fake;
  // The instance has no replies registered, so the first tool each command asks for is unknown to
  // it.
  for (std::vector<std::string> args : {std::vector<std::string>{"routes"}, {"route", "show"}, {"rules"}, {"conns"}, {"logs"},
                                        {"gateway", "check"}, {"route", "use", "ai", "auto"}}) {
    auto r = RunLine(args, {.socket = fake.path()});
    EXPECT_EQ(r.code, 1) << args[0];
    // Only the start is compared, because the tool's name follows in the brackets and differs
    // between commands.
    EXPECT_TRUE(r.err.starts_with("zorel: The running Zorel is older and doesn't know this command (")) << r.err;
  }
}

}  // namespace
}  // namespace zorel::cli
