/*
 * Tests the command line's server, which puts its own tools on top of the agents' server, and the
 * socket service that carries it. Most tests fill a CliHost with fake hooks, build the server,
 * send JSON-RPC lines over a PairConn and check the answer along with what the hooks noted. The
 * parameters of initialize decide whether a connection is the user's own, an agent's or
 * unattended, and that decides what it may change. Hooks are set before the server or tool is
 * built from them, and each answer is read before the next request is sent.
 */
#include "mcp/cli_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "base/format.h"
#include "helpers.h"
#include "i18n/i18n.h"
#include "mcp/service.h"
#include "mcp/socket.h"
#include "testing/testing.h"

namespace zorel::mcp {
namespace {

using testing::PairConn;

// Hands the gate its policy. A test sets policy to "deny" to have an agent's change refused.
class AllowAll : public GateHost {
 public:
  std::string policy = "ask";
  std::string mcpPolicy() override { return policy; }
  void relocateAfterChange() override {}
};

// The counter behind runs is held by pointer and has to outlive the tool; null means no counting.
// The result is an object, not text.
Tool Plain(const std::string& name, std::atomic<int>* runs = nullptr) {
  Tool t;
  t.Name = name;
  t.Description = name;
  t.Run = [runs](const Context&, Session&, const Json&) -> zorel::Result<ToolValue> {
    if (runs) (*runs)++;
    return ToolValue(Json{{"ok", true}});
  };
  return t;
}

// A small agents' server to build on. The counter goes to list_connections and get_logs, and
// get_status gets none.
Server AgentServer(std::atomic<int>* runs = nullptr) {
  Server s;
  s.Name = "zorel";
  s.Title = "Zorel";
  s.Version = "9.9";
  s.Instructions = "Read freely.";
  s.Tools = {Plain("get_status"), Plain("list_connections", runs), Plain("get_logs", runs)};
  return s;
}

// The hooks capture this, so the fixture has to outlive each server built from its host and must
// not be moved.
struct FixtureInCliServer {
  AllowAll gateHost;
  Gate gate{gateHost};
  CliHost host;
  // This and quits are atomic because hooks can run on another thread than the test's.
  std::atomic<int> watched = 0;
  std::atomic<int> quits = 0;
  // What reached the host, as id and new state; it stays empty when a call is refused.
  std::vector<std::pair<std::string, bool>> enabled;
  std::string exported;

  FixtureInCliServer() {
    i18n::Set("en");
    host.inContainer = [] { return false; };
    host.watched = [this] { watched++; };
    // "Work" and "work" differ in case alone, so a lookup by name that ignores case finds two.
    host.providers = [] { return std::vector<ProviderRef>{{"p1", "Home"}, {"p2", "Work"}, {"p3", "work"}}; };
    host.setProviderEnabled = [this](const std::string& id, bool on) {
      enabled.emplace_back(id, on);
      return Ok();
    };
    host.providerViews = [] { return Json::array({Json{{"id", "p1"}}}); };
    host.listNodes = [](const Context&, const std::string& route, bool test) -> zorel::Result<Json> {
      if (route == "direct" && test) return Fail("This route uses no node");
      return Json{{"route", route}, {"nodes", Json::array()}};
    };
    host.logsAfter = [](int64_t after) {
      std::vector<NumberedLog> all;
      const char* levels[] = {"info", "debug", "error", "warning", "info", "error"};
      for (int i = 1; i <= 6; i++) all.push_back({i, levels[i - 1], Json{{"seq", i}}});
      std::vector<NumberedLog> out;
      // Passes on the entries numbered above after: 3 gives 4, 5 and 6, and 6 gives none.
      for (auto& l : all)
        if (l.seq > after) out.push_back(l);
      return out;
    };
    host.exportConfig = [this](const std::string& path, const std::string&) -> zorel::Result<int64_t> {
      exported = path;
      return 3;
    };
    host.importConfig = [](const std::string&, const std::string& password) -> zorel::Result<int64_t> {
      // The third value marks the kind of error. isPassword below looks for it, which lets the
      // tool answer that a password is needed instead of failing.
      if (password != "secret") return Fail(Error("the file needs a password", 0, "password"));
      return 4;
    };
    host.undoImport = []() -> zorel::Result<int64_t> { return Fail("There is no import to undo"); };
    host.isPassword = [](const Error& e) { return e.Is("password"); };
    host.dataDir = "/data";
    host.quit = [this] { quits++; };
    host.headless = [] { return true; };
    host.coreHealth = [] { return CoreHealth{"running", "v1.19", ""}; };
    host.mixedPort = [] { return 1; };
  }
};

// Takes params as raw JSON, because the tests differ in just that part: it sets the connection's
// role.
std::string Init(const std::string& params) {
  return R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":)" + params + "}";
}

// args goes in as raw JSON and tool without escaping, so both have to be valid where they land in
// the text.
std::string Call(int id, const std::string& tool, const std::string& args = "{}") {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"tools/call","params":{"name":")" + tool +
         R"(","arguments":)" + args + "}}";
}

// The text of a tools/call answer and whether it is an error.
std::pair<std::string, bool> Answer(PairConn& c) {
  // Takes the next message off the connection, so call it once per request, after reading the
  // answer to initialize. An absent isError means success.
  Json r = c.ReadJson()["result"];
  return {r["content"][0]["text"].get<std::string>(), r.value("isError", false)};
}

TEST(CliServer, NameToolsAndOrder) {
  FixtureInCliServer f;
  Server srv = cliServer(AgentServer(), f.gate, f.host);
  PairConn c(srv);
  c.Send(Init(R"({"protocolVersion":"2025-06-18"})"));
  Json r = c.ReadJson()["result"];
  // The name and title are the command line's own; the version comes from the server underneath.
  EXPECT_EQ(r["serverInfo"].dump(), R"({"name":"zorel-cli","title":"Zorel CLI","version":"9.9"})");
  EXPECT_FALSE(r.contains("instructions"));
  c.Send(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  std::vector<std::string> names;
  // Kept in a variable because the loop runs over a part of it: before C++23 a temporary would be
  // gone by the first turn.
  Json list = c.ReadJson();
  for (const auto& t : list["result"]["tools"]) names.push_back(t["name"]);
  EXPECT_TRUE(list["result"].is_object()) << list.dump().substr(0, 300);
  // The tools of the server underneath come first, in their own order, and the command line's
  // follow.
  EXPECT_EQ(names, (std::vector<std::string>{"get_status", "list_connections", "get_logs", "provider_enable",
                                             "list_nodes", "tail_logs", "config_export", "config_import", "stop",
                                             "health"}));
}

TEST(CliServer, ToolsWithoutTheirHooksAreLeftOut) {
  AllowAll gh;
  Gate gate(gh);
  CliHost host;
  host.quit = [] {};
  host.headless = [] { return false; };
  Server srv = cliServer(AgentServer(), gate, host);
  // The three tools underneath plus stop, whose two hooks are set. health needs the core's state
  // and port too, so it is missing.
  ASSERT_EQ(srv.Tools.size(), 4u);
  EXPECT_EQ(srv.Tools.back().Name, "stop");
}

TEST(CliServer, Roles) {
  struct Case {
    const char* name;
    std::string params;
    bool container;
    std::string want;  // "local", "unattended" or "" (an agent)
  };
  // A named agent is an agent wherever it runs, terminal or not. Without a name it is the user,
  // except in a container, where just a terminal proves that. In the last case the agent member
  // has the wrong type, and the terminal beside it isn't believed either, so the result is
  // "unattended" and not "local".
  const Case cases[] = {
      {"the user", R"({"agent":"","terminal":true})", false, "local"},
      {"the user without terminal", R"({"terminal":false})", false, "local"},
      {"an agent", R"({"agent":"Claude Code","terminal":true})", false, ""},
      {"an agent in a container", R"({"agent":"Codex"})", true, ""},
      {"container with terminal", R"({"agent":"","terminal":true})", true, "local"},
      {"container without terminal", R"({"terminal":false})", true, "unattended"},
      {"container, terminal absent", R"({})", true, "unattended"},
      {"undecodable params", R"({"agent":5,"terminal":true})", true, "unattended"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Session s;
    // roleHook takes the container question as a function and returns the hook, which is called at
    // once with the session and the parameters.
    roleHook([&] { return c.container; })(s, Json::parse(c.params));
    // The two flags exclude each other, and an agent gets neither.
    EXPECT_EQ(s.Flag("local"), c.want == "local");
    EXPECT_EQ(s.Flag("unattended"), c.want == "unattended");
  }
}

TEST(CliServer, InContainerReadsTheVariable) {
  struct Case {
    std::optional<std::string> value;
    bool want;
  };
  // Unset, empty, blank and words for no, in capitals too, mean no container; other text such as
  // "docker" means yes. nullopt stands for the unset variable.
  const Case cases[] = {{std::nullopt, false}, {"", false},   {" ", false},   {"1", true},
                        {"yes", true},         {"off", false}, {"FALSE", false}, {"docker", true}};
  for (const auto& c : cases) {
    // Built inside the loop so that each case has its own value for the length of one turn.
    zorel::testing::ScopedEnv env("ZOREL_CONTAINER", c.value);
    EXPECT_EQ(inContainer(), c.want) << c.value.value_or("<unset>");
  }
}

// The role is checked before the arguments count for anything: an agent gets the refusal for an
// absolute path and for an undo alike.
TEST(CliServer, ExportAndImportAreTheUsersOnly) {
  const std::string only = "Only the user can export or import the configuration";
  // Put before the refusal for an unattended call, so that a user who did run the command learns
  // how to be recognised.
  const std::string note =
      "A command through `docker exec` with no terminal counts as an agent's, since Zorel can't tell who ran it. The "
      "user can run it at their own terminal with `docker exec -it`; an agent can't.";
  struct Case {
    const char* name;
    std::string init;
    bool container;
    std::string tool, args;
    std::string want;
    bool isError;
  };
  // A missing password isn't an error: the answer says needPassword, so the caller can ask for it
  // and try again. The undo case passes a relative path and still gets the undo's own message,
  // which shows that the path isn't looked at when undoing.
  const Case cases[] = {
      {"agent", R"({"agent":"Claude Code"})", false, "config_export", R"({"path":"/tmp/x.zorel"})", only, true},
      {"unattended", R"({})", true, "config_export", R"({"path":"/tmp/x.zorel"})", note + " " + only, true},
      {"user, relative", R"({})", false, "config_export", R"({"path":"x.zorel"})", "path must be absolute", true},
      {"user", R"({})", false, "config_export", R"({"path":"/tmp/x.zorel"})",
       "{\n  \"encrypted\": false,\n  \"path\": \"/tmp/x.zorel\",\n  \"providers\": 3\n}", false},
      {"import needs password", R"({})", false, "config_import", R"({"path":"/tmp/x.zorel"})",
       "{\n  \"imported\": false,\n  \"message\": \"the file needs a password\",\n  \"needPassword\": true\n}", false},
      {"import", R"({})", false, "config_import", R"({"path":"/tmp/x.zorel","password":"secret"})",
       "{\n  \"imported\": true,\n  \"providers\": 4,\n  \"undone\": false\n}", false},
      {"undo without snapshot", R"({})", false, "config_import", R"({"path":"rel","undo":true})",
       "There is no import to undo", true},
      {"agent's undo", R"({"agent":"x"})", false, "config_import", R"({"undo":true})", only, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInCliServer f;
    f.host.inContainer = [&] { return c.container; };
    Server srv = cliServer(AgentServer(), f.gate, f.host);
    PairConn conn(srv);
    conn.Send(Init(c.init));
    // Takes the answer to initialize off the connection; otherwise Answer would read it in place
    // of the tool's.
    conn.ReadJson();
    conn.Send(Call(1, c.tool, c.args));
    auto [text, isError] = Answer(conn);
    EXPECT_EQ(text, c.want);
    EXPECT_EQ(isError, c.isError);
  }
}

TEST(CliServer, ProviderEnable) {
  struct Case {
    const char* name;
    std::string args;
    std::string wantText;  // empty: success
    std::vector<std::pair<std::string, bool>> wantCalls;
  };
  // An id has to match as written, but a name matches in any case: "HOME" finds p1. "WORK" fits
  // both p2 and p3, so the call is refused and nothing is switched.
  const Case cases[] = {
      {"by id", R"({"id":"p2","enabled":false})", "", {{"p2", false}}},
      {"by name in another case", R"({"id":"HOME","enabled":true})", "", {{"p1", true}}},
      {"two of that name", R"({"id":"WORK","enabled":true})", "Several Providers are called WORK; use the id", {}},
      {"none", R"({"id":"nope","enabled":true})", "No such Provider: nope", {}},
      {"unknown member", R"({"id":"p1","enabled":true,"force":true})", "bad arguments: ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInCliServer f;
    Server srv = cliServer(AgentServer(), f.gate, f.host);
    PairConn conn(srv);
    conn.Send(Init("{}"));  // the user's own command: nothing is asked
    conn.ReadJson();
    conn.Send(Call(1, "provider_enable", c.args));
    auto [text, isError] = Answer(conn);
    if (c.wantText.empty()) {
      EXPECT_FALSE(isError) << text;
      // Success answers with the Providers as they are now, indented, as the host's providerViews
      // gives them.
      EXPECT_EQ(text, "{\n  \"providers\": [\n    {\n      \"id\": \"p1\"\n    }\n  ]\n}");
    } else {
      EXPECT_TRUE(isError);
      // Just the start is compared, so "bad arguments: " covers whatever detail follows it.
      EXPECT_TRUE(text.starts_with(c.wantText)) << text;
    }
    // Also checked after a refusal, where the expected list is empty: the host must not have been
    // called.
    EXPECT_EQ(f.enabled, c.wantCalls);
  }
}

TEST(CliServer, AgentsChangesGoThroughTheGate) {
  FixtureInCliServer f;
  f.gateHost.policy = "deny";
  Server srv = cliServer(AgentServer(), f.gate, f.host);
  PairConn conn(srv);
  // The agent member makes this connection an agent's, and clientInfo gives the name that goes on
  // record. The raw string needs the delimiter x because the text itself holds a closing bracket
  // followed by a quote, which would end it early.
  conn.Send(Init(R"x({"agent":"Claude Code","clientInfo":{"name":"Claude Code (Zorel CLI)","version":"1"}})x"));
  conn.ReadJson();
  conn.Send(Call(1, "provider_enable", R"({"id":"p1","enabled":false})"));
  auto [text, isError] = Answer(conn);
  EXPECT_TRUE(isError);
  EXPECT_TRUE(text.starts_with("Zorel is set not to let agents make changes")) << text;
  EXPECT_TRUE(f.enabled.empty());
  // The refused change is on record too, with the client's name and version joined as "Claude Code
  // (Zorel CLI) 1".
  ASSERT_EQ(f.gate.agentChanges().size(), 1u);
  EXPECT_EQ(f.gate.agentChanges()[0].Client, "Claude Code (Zorel CLI) 1");
  EXPECT_EQ(f.gate.agentChanges()[0].What.en, "Turn a Provider off");
}

TEST(CliServer, TailLogs) {
  struct Case {
    std::string args;
    std::vector<int> wantSeqs;
    // The number to send as after in the next call. It is 6 even when the filter or the limit
    // hides entries, and it doesn't fall below the after that was sent: 9 stays 9.
    int wantLast;
  };
  // Without after, limit says how many of the newest entries to show; none or a negative one shows
  // nothing but still gives the place to follow from. With after, everything newer is sent and
  // limit is ignored, so after 3 with limit 1 gives 4, 5 and 6, with no gap for a follower. The
  // level is applied before the limit: "error" leaves 3 and 6, and limit 1 leaves 6.
  const Case cases[] = {
      {R"({"limit":50})", {1, 2, 3, 4, 5, 6}, 6},
      {R"({"limit":2})", {5, 6}, 6},
      {R"({})", {}, 6},
      {R"({"after":3,"limit":1})", {4, 5, 6}, 6},
      {R"({"after":6})", {}, 6},
      {R"({"after":9})", {}, 9},
      {R"({"after":2,"level":"error"})", {3, 6}, 6},
      {R"({"after":4,"level":"warning"})", {6}, 6},
      {R"({"level":"error","limit":1})", {6}, 6},
      {R"({"limit":-5})", {}, 6},
  };
  // One connection serves all the cases, as the calls change nothing but the watched count. No
  // initialize is sent, and the tool answers without it.
  FixtureInCliServer f;
  Server srv = cliServer(AgentServer(), f.gate, f.host);
  PairConn conn(srv);
  int id = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    conn.Send(Call(id++, "tail_logs", c.args));
    Json r = conn.ReadJson()["result"]["structuredContent"];
    std::vector<int> seqs;
    for (const auto& l : r["logs"]) seqs.push_back(l["seq"]);
    EXPECT_EQ(seqs, c.wantSeqs);
    EXPECT_EQ(r["last"], c.wantLast);
  }
  // Once for each call, including those that returned no entries.
  EXPECT_EQ(f.watched, static_cast<int>(std::size(cases)));
}

TEST(CliServer, WatchedBeforeConnectionsAndLogs) {
  FixtureInCliServer f;
  std::atomic<int> runs = 0;
  Server srv = cliServer(AgentServer(&runs), f.gate, f.host);
  PairConn conn(srv);
  conn.Send(Call(1, "list_connections"));
  conn.ReadJson();
  conn.Send(Call(2, "get_logs"));
  conn.ReadJson();
  // The third call must not count as watching, so watched stays at 2.
  conn.Send(Call(3, "get_status"));
  conn.ReadJson();
  EXPECT_EQ(f.watched, 2);
  EXPECT_EQ(runs, 2);
}

TEST(CliServer, ListNodesDefaultsToTheDefaultRoute) {
  FixtureInCliServer f;
  Server srv = cliServer(AgentServer(), f.gate, f.host);
  PairConn conn(srv);
  conn.Send(Call(1, "list_nodes"));
  EXPECT_EQ(conn.ReadJson()["result"]["structuredContent"]["route"], "default");
  // What the controller refuses comes back as the tool's error (the controller's own refusal
  // of a direct route is tested with it, in the agent sockets' tests).
  f.host.listNodes = [](const Context&, const std::string& route, bool test) -> zorel::Result<Json> {
    return Fail(Sprintf("refused %s with test %s", route, test ? "on" : "off"));
  };
  // A second server, built after the hook was replaced, with a connection of its own.
  Server again = cliServer(AgentServer(), f.gate, f.host);
  PairConn conn2(again);
  conn2.Send(Call(2, "list_nodes", R"({"route":"direct","test":true})"));
  // The refusal's text shows that both arguments reached the hook unchanged.
  EXPECT_EQ(Answer(conn2), std::make_pair(std::string("refused direct with test on"), true));
}

// The answer has to reach the client before the program goes away. quit copies answered at the
// moment it is called, and the test sets answered after reading the answer, so a quit that came
// too early would leave answeredFirst false.
TEST(CliServer, StopAnswersFirstThenQuits) {
  FixtureInCliServer f;
  std::promise<void> quitCalled;
  std::atomic<bool> answeredFirst = false;
  std::atomic<bool> answered = false;
  f.host.quit = [&] {
    answeredFirst = answered.load();
    f.quits++;
    // Setting a promise twice throws, so just the first call does it.
    if (f.quits == 1) quitCalled.set_value();
  };
  // Declared after the promise and the flags that quit captures by reference, so the server and
  // the connection are destroyed before them.
  Server srv = cliServer(AgentServer(), f.gate, f.host);
  PairConn conn(srv);
  conn.Send(Init("{}"));
  conn.ReadJson();
  conn.Send(Call(1, "stop"));
  Json r = conn.ReadJson()["result"];
  answered = true;
  EXPECT_EQ(r["structuredContent"].dump(), R"({"headless":true,"stopping":true})");
  // The wait has a limit, so a quit that never comes fails the test instead of hanging it. Once
  // the future is ready, the value quit wrote to answeredFirst can be read.
  ASSERT_EQ(quitCalled.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(answeredFirst);
}

TEST(CliServer, Health) {
  // A port that listens on loopback, and one that doesn't.
  int lfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The port is left at 0, so the system picks a free one and getsockname reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(lfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(lfd, 4), 0);
  socklen_t len = sizeof addr;
  ::getsockname(lfd, reinterpret_cast<sockaddr*>(&addr), &len);
  int open = ntohs(addr.sin_port);
  int cfd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set back to 0 because addr now holds the listening port, and binding to that again would fail.
  addr.sin_port = 0;
  ::bind(cfd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(cfd, reinterpret_cast<sockaddr*>(&addr), &len);
  int closed = ntohs(addr.sin_port);  // bound but not listening: refuses

  struct Case {
    const char* name;
    CoreHealth core;
    int port;
    std::string want;
  };
  // ok needs three things: a running core, a port that answers and no bind error from the core.
  // Just the first line of the core's message is shown, trimmed: "  exit status 1 \nmore" becomes
  // "exit status 1". The ports differ from run to run, so the expected text is put together from
  // them.
  const Case cases[] = {
      {"fine", {"running", "v1.19", ""}, open,
       R"({"core":"running","ok":true,"port":)" + std::to_string(open) + R"(,"text":"OK: core v1.19 running, port )" +
           std::to_string(open) + "\"}"},
      {"port silent", {"running", "v1.19", ""}, closed,
       R"({"core":"running","ok":false,"port":)" + std::to_string(closed) + R"(,"text":"The core runs, but port )" +
           std::to_string(closed) + " doesn't answer\"}"},
      // Another program holds the port: it answers, but the core reports that it couldn't bind.
      {"port taken", {"running", "v1.19", "Start Mixed(http+socks) server error: bind: address already in use\nmore"},
       open,
       R"({"core":"running","ok":false,"port":)" + std::to_string(open) + R"(,"text":"The core runs, but can't open port )" +
           std::to_string(open) + ": Start Mixed(http+socks) server error: bind: address already in use\"}"},
      {"core stopped", {"error", "", "  exit status 1 \nmore"}, open,
       R"({"core":"error","ok":false,"port":)" + std::to_string(open) +
           R"(,"text":"The core isn't running (error): exit status 1"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureInCliServer f;
    f.host.coreHealth = [&] { return c.core; };
    f.host.mixedPort = [&] { return c.port; };
    auto tool = healthTool(f.host);
    ASSERT_TRUE(tool);
    Session s;
    // Runs the tool directly with an empty session; no server or connection is involved.
    auto v = tool->Run(Context(), s, Json::object());
    ASSERT_TRUE(v);
    EXPECT_EQ(std::get<Json>(*v).dump(), c.want);
  }
  ::close(lfd);
  ::close(cfd);
}

TEST(SocketService, ServesAndStops) {
  zorel::testing::TempDir tmp;
  FixtureInCliServer f;
  auto srv = std::make_shared<Server>(cliServer(AgentServer(), f.gate, f.host));
  std::string path = cliSocketIn(tmp.path(), tmp.path());
  SocketService cli("cli");
  // State has three forms: no value before Start, an empty string while listening, and otherwise
  // the reason it isn't listening.
  EXPECT_FALSE(cli.State().has_value());
  cli.Start(path, srv);
  EXPECT_EQ(cli.State(), std::optional<std::string>(""));

  // Starting on a path in use must fail without disturbing the first service; the client below
  // connects after this and still gets its answer.
  SocketService second("cli");
  second.Start(path, srv);
  EXPECT_EQ(second.State(), std::optional<std::string>("mcp: another instance is listening"));

  auto fd = DialOwn(path, std::chrono::seconds(2));
  ASSERT_TRUE(fd);
  testing::LineClient c(*fd);
  c.Send(Init("{}"));
  EXPECT_EQ(c.ReadJson()["result"]["serverInfo"]["name"], "zorel-cli");
  // Stop ends connections that are still open, which the client sees as end of file, and removes
  // the socket's file, so the path is free for the next start.
  cli.Stop();
  EXPECT_TRUE(c.Eof());
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  ::close(*fd);
}

}  // namespace
}  // namespace zorel::mcp
