// An agent of the reference MCP SDK (Node.js, tests/e2e/mcp_client) reaches a running
// `zorel daemon` through `zorel mcp`: it reads the state and the settings, adds and removes a
// provider served on loopback, and changes a setting under the agents' policy.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "base/strings.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace zorel {
namespace mcp_agent_test {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;

std::string Zorel() { return testing::BuiltProgram("src/zorel"); }
// ZOREL_SOURCE_DIR has to be a string literal, since the compiler joins it to the one after it.
std::string ClientDir() { return ZOREL_SOURCE_DIR "/tests/e2e/mcp_client"; }

// Any failure of stat counts as absent, not just a missing file. It serves for sockets as well as
// ordinary files.
bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A raw JSON-RPC connection to a unix socket, one message a line.
class RawRpc {
 public:
  // A constructor can't use ASSERT, so a failed connection is recorded as a test failure and the
  // object lives on; its requests then return null. The path has to fit in sun_path, as snprintf
  // cuts a longer one.
  explicit RawRpc(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) ADD_FAILURE() << "connect " << path;
  }
  ~RawRpc() { ::close(fd_); }
  // Sends one line and takes the next whole line as its answer without comparing ids, so requests
  // go one at a time. A failed send, a closed connection, an unreadable answer or 60 seconds
  // without one all give a null Json.
  Json Request(const std::string& method, const Json& params) {
    // A dump without indentation has no line breaks, and those inside strings are escaped, so the
    // newline added here is the only one and ends the message.
    std::string line = Json{{"jsonrpc", "2.0"}, {"id", ++id_}, {"method", method}, {"params", params}}.dump() + "\n";
    // MSG_NOSIGNAL turns writing to a closed connection into an error return; otherwise SIGPIPE
    // would end the whole test program.
    if (::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size())) return Json();
    auto until = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < until) {
      // The buffer is looked at before polling: an earlier read may already have brought a whole
      // line, and the socket might then have nothing more to report.
      if (auto nl = buf_.find('\n'); nl != std::string::npos) {
        auto j = ParseJson(buf_.substr(0, nl));
        buf_.erase(0, nl + 1);
        return j ? *j : Json();
      }
      pollfd p{fd_, POLLIN, 0};
      // Waiting a second at a time lets the loop check its deadline. A timeout and an interrupted
      // poll are both simply tried again.
      if (::poll(&p, 1, 1000) <= 0) continue;
      char tmp[65536];
      ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
      if (n <= 0) return Json();
      buf_.append(tmp, static_cast<size_t>(n));
    }
    return Json();
  }
  // The structured answer of a tool, or "error: " and the text of an error result.
  Json Call(const std::string& tool, const Json& args) {
    // A reply without a result object, such as a protocol error, comes back as "rpc: " and the
    // whole reply. As every failure is a string, a test can compare a refusal or a structured
    // answer in the same way.
    Json r = Request("tools/call", {{"name", tool}, {"arguments", args}});
    const Json& res = r["result"];
    if (!res.is_object()) return "rpc: " + r.dump();
    if (res.value("isError", false)) return "error: " + res["content"][0]["text"].get<std::string>();
    return res.value("structuredContent", Json());
  }

 private:
  int fd_ = -1;
  int id_ = 0;
  std::string buf_;
};

// Reads the file itself, so it shows what was stored and not what the daemon says. Strings come
// without quotes, other values as JSON text (false gives "false"); a missing file, bad JSON or an
// absent key gives an empty string.
std::string StoredSetting(const std::string& data, const std::string& key) {
  auto j = ParseJson(ReadFile(data + "/settings.json").value_or(""));
  if (!j || !j->contains(key)) return "";
  return (*j)[key].is_string() ? (*j)[key].get<std::string>() : (*j)[key].dump();
}

// The roles of the command-line socket: a session naming no agent is the user's and passes
// under the policy "deny"; one naming an agent is refused with the policy's text.
TEST(McpAgentE2E, RolesOnTheDaemonsCommandLineSocket) {
  testing::TempDir tmp;
  std::string data = tmp / "data";
  // The daemon starts paused, with neither system proxy nor TUN, so the test leaves the machine's
  // network alone, and testUrl stays on loopback. The level "info" is the starting value that the
  // checks below compare with.
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", testing::FreePort()}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"testUrl", "http://127.0.0.1:9/"}, {"logLevel", "info"}, {"mcpPolicy", "deny"}}));
  Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Log();
  // Both sessions open with this same request and differ only in the agent's name, so a difference
  // in what they may do comes from that name.
  auto init = [](RawRpc& rpc, const std::string& agent) {
    return rpc.Request("initialize", {{"protocolVersion", "2025-06-18"}, {"agent", agent}, {"terminal", false},
                                      {"clientInfo", {{"name", "raw"}, {"version", "1"}}}});
  };
  {
    RawRpc agent(data + "/cli.sock");
    EXPECT_EQ(init(agent, "claude")["result"]["serverInfo"]["name"], "zorel-cli");
    EXPECT_EQ(agent.Call("update_settings", {{"changes", {{"logLevel", "debug"}}}}),
              "error: Zorel is set not to let agents make changes (Settings > MCP). Ask the user to make the change, or "
              "to change that setting.");
    // The refusal's text alone wouldn't show that nothing was written, so the file is checked too.
    EXPECT_EQ(StoredSetting(data, "logLevel"), "info");
    // A position of 0 means the answer starts with this text. Had the stop gone through, the
    // answer would be an object and get would throw, which also fails the test.
    EXPECT_EQ(agent.Call("stop", Json::object()).get<std::string>().find("error: Zorel is set not to"), 0u);
  }
  RawRpc user(data + "/cli.sock");
  // The empty agent name makes this the user's session. The change refused above now goes through,
  // under the same policy.
  init(user, "");
  Json changed = user.Call("update_settings", {{"changes", {{"logLevel", "debug"}}}});
  EXPECT_EQ(changed["changed"], Json::array({"logLevel: info → debug"})) << changed.dump();
  EXPECT_EQ(StoredSetting(data, "logLevel"), "debug");
  Json health = user.Call("health", Json::object());
  EXPECT_EQ(health["core"], "running") << health.dump();
  Json stop = user.Call("stop", Json::object());
  EXPECT_EQ(stop, (Json{{"headless", true}, {"stopping", true}}));
  // The answer says "stopping", so it comes before the process is gone; the end is waited for
  // separately.
  EXPECT_TRUE(d.Ended(30s)) << d.Log();
}

// An agent configured with `zorel mcp` works with no Zorel running: the bridge starts it (the
// daemon here, with no display to show a window on) and carries the requests to it.
TEST(McpAgentE2E, ZorelMcpStartsZorelWhenNothingRuns) {
  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", testing::FreePort()}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"testUrl", "http://127.0.0.1:9/"}, {"mcpPolicy", "allow"}}));
  std::vector<std::string> env = testing::ZorelEnv(data);
  // Both variables are emptied, for X11 and for Wayland, so that neither kind of display is found.
  // The "headless" check at the end of this test relies on it.
  env.push_back("DISPLAY=");
  env.push_back("WAYLAND_DISPLAY=");
  // All three messages are written up front, with no wait for answers. The middle one is a
  // notification: it has no id and gets no answer, which is why two answers are expected below.
  std::string input =
      Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
           {"params", {{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "raw"}, {"version", "1"}}}}}}.dump() + "\n" +
      Json{{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}.dump() + "\n" +
      Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", "get_status"}, {"arguments", Json::object()}}}}.dump() +
      "\n";
  // The limit covers the start of the daemon as well as the two requests.
  auto run = RunCommand({.argv = {Zorel(), "mcp"}, .timeout = 120s, .input = input, .env = env});
  // Whatever happened, the started instance is told to stop.
  struct StopIt {
    std::string data;
    // Being a destructor, this runs even when an ASSERT below returns early. It is declared after
    // the temporary folder and so runs before that folder is removed, while the daemon may still
    // be using it.
    ~StopIt() {
      // With no socket there is nothing to stop, and trying to connect would record a failure of
      // its own.
      if (!Exists(data + "/cli.sock")) return;
      RawRpc user(data + "/cli.sock");
      // No agent is named, so the session is the user's and may stop the daemon.
      user.Request("initialize", {{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "raw"}, {"version", "1"}}}});
      user.Call("stop", Json::object());
      testing::Eventually([&] { return !Exists(data + "/cli.sock"); }, 60s);
    }
  } stop{data};
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_EQ(run->exitCode, 0) << run->err;
  // The server answers each request as it finishes, so the two answers may come in either
  // order: each is found by its id.
  std::map<int, Json> answers;
  // Lines that aren't JSON or have no whole-number id, such as notifications, are left out of the
  // map.
  for (std::string_view line : Lines(run->out))
    if (auto j = ParseJson(std::string(line)); j && j->contains("id") && (*j)["id"].is_number_integer())
      answers[(*j)["id"].get<int>()] = *j;
  ASSERT_EQ(answers.size(), 2u) << run->out;
  ASSERT_TRUE(answers.contains(1) && answers.contains(2)) << run->out;
  EXPECT_EQ(answers[1]["result"]["serverInfo"]["name"], "zorel") << answers[1].dump();
  const Json& status = answers[2]["result"]["structuredContent"];
  EXPECT_EQ(status["headless"], true) << answers[2].dump();
  EXPECT_EQ(status["agentPolicy"], "allow") << answers[2].dump();
}

TEST(McpAgentE2E, ReferenceClientReadsAndChangesTheDaemon) {
  // On CI a missing test dependency is a failure: it must never pass as a skip there.
  const char* ci = std::getenv("CI");
  // Only the exact value "true" counts as CI; an unset variable gives a null pointer, which is
  // tested first.
  bool onCI = ci && std::string(ci) == "true";
  std::string node = LookPath("node");
  if (node.empty()) {
    if (onCI) FAIL() << "no node on this machine (scripts/install-deps.sh installs it)";
    GTEST_SKIP() << "no node on this machine";
  }
  // The SDK's own package.json is looked for, because a node_modules folder can exist without the
  // SDK in it.
  if (!Exists(ClientDir() + "/node_modules/@modelcontextprotocol/sdk/package.json")) {
    if (onCI) FAIL() << "the MCP SDK is not installed: npm ci in tests/e2e/mcp_client failed";
    GTEST_SKIP() << "the MCP SDK is not installed: run npm ci in tests/e2e/mcp_client (scripts/install-deps.sh does)";
  }

  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", testing::FreePort()},
                                   {"paused", true},
                                   {"systemProxy", false},
                                   {"tun", false},
                                   {"language", "en"}, {"testUrl", "http://127.0.0.1:9/"},
                                   {"logLevel", "info"},
                                   {"mcpPolicy", "allow"}}));
  Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Log();

  std::vector<std::string> env = testing::ZorelEnv(data);
  // The script gets the program's path as its argument and the data folder through the
  // environment. It prints one JSON object, and everything below up to the final stop is checked
  // against that object or the stored settings, after the script has ended.
  auto run = RunCommand({.argv = {node, ClientDir() + "/agent.mjs", Zorel()}, .timeout = 180s, .dir = ClientDir(), .env = env});
  ASSERT_TRUE(run) << run.error().message();
  ASSERT_EQ(run->exitCode, 0) << run->err << "\ndaemon:\n" << d.Log();
  auto parsed = ParseJson(run->out);
  ASSERT_TRUE(parsed) << run->out;
  // The object is const, so looking up a key never adds it: each key read below must be one the
  // script prints. Renaming one there means renaming it here.
  const Json& out = *parsed;

  EXPECT_EQ(out["server"]["name"], "zorel");
  EXPECT_TRUE(out["instructions"].get<std::string>().starts_with("Zorel is the user's client")) << out["instructions"];
  std::vector<std::string> tools;
  for (const auto& t : out["tools"]) tools.push_back(t["name"]);
  EXPECT_EQ(tools.front(), "get_status");
  for (const char* want : {"get_settings", "list_providers", "update_settings", "provider_add", "provider_remove"})
    EXPECT_NE(std::find(tools.begin(), tools.end(), want), tools.end()) << want;
  EXPECT_EQ(out["tools"][0]["readOnly"], true);

  const Json& status = out["status"];
  EXPECT_EQ(status["headless"], true) << status.dump();
  EXPECT_EQ(status["agentPolicy"], "allow");
  EXPECT_EQ(status["mode"], "rule");
  EXPECT_TRUE(status["routes"].is_array() && !status["routes"].empty()) << status.dump();

  const Json& settings = out["settings"];
  EXPECT_EQ(settings["settings"]["logLevel"], "info") << settings.dump();
  const Json& editable = settings["editable"];
  EXPECT_NE(std::find(editable.begin(), editable.end(), "logLevel"), editable.end());
  // Agents may not loosen the policy that governs them: the key isn't offered as editable, and the
  // attempt to set it anyway is refused further down.
  EXPECT_EQ(std::find(editable.begin(), editable.end(), "mcpPolicy"), editable.end());

  // The subscription's token never comes back to the agent.
  const Json& added = out["added"];
  // The checks after this look inside "provider", so the test stops here if it is missing.
  ASSERT_TRUE(added.contains("provider")) << added.dump();
  EXPECT_EQ(added["provider"]["nodes"], 2) << added.dump();
  // The whole answer is searched as text, so the token would be found in whichever field it turned
  // up.
  EXPECT_EQ(added.dump().find("s3cret"), std::string::npos) << added.dump();
  EXPECT_EQ(added.dump().find("abcdefgh12345678"), std::string::npos) << added.dump();
  EXPECT_EQ(out["providersAfterAdd"]["providers"].size(), 1u);
  // Comparing the two ids shows that the provider removed is the one added, and not merely that
  // the count fell back to 0.
  EXPECT_EQ(out["removed"]["removed"]["id"], added["provider"]["id"]) << out["removed"].dump();
  EXPECT_EQ(out["providersAfterRemove"]["providers"].size(), 0u);

  EXPECT_EQ(out["changed"]["changed"], Json::array({"logLevel: info → debug"})) << out["changed"].dump();
  auto stored = ParseJson(ReadFile(data + "/settings.json").value_or(""));
  ASSERT_TRUE(stored);
  EXPECT_EQ((*stored)["logLevel"], "debug");
  EXPECT_EQ(out["refusedPolicy"]["error"], "mcpPolicy can't be changed here (only the user sets it, in Settings > MCP)");
  // An unknown argument is refused by name instead of being silently ignored.
  EXPECT_EQ(out["badArgs"]["error"], "bad arguments: unknown field \"extra\"");

  // Route groups: created where asked, moved, given a range, refused, deleted.
  EXPECT_EQ(out["groupCreated"]["created"], "g1") << out["groupCreated"].dump();
  EXPECT_EQ(out["groupMoved"]["changed"], true) << out["groupMoved"].dump();
  // The first place in the list shows that the move took effect; the answer's "changed" alone
  // wouldn't say where the group went.
  EXPECT_EQ(out["groupMoved"]["groups"][0]["id"], "g1");
  EXPECT_EQ(out["groupStrategy"]["groups"][0]["strategy"]["regions"], Json::array({"JP"})) << out["groupStrategy"].dump();
  EXPECT_EQ(out["groupRefused"]["error"], "Route group reject can't be deleted");
  EXPECT_EQ(out["groupDeleted"]["movedTo"], "ai") << out["groupDeleted"].dump();
  for (const auto& g : out["groupsAfter"]["groups"]) EXPECT_NE(g["id"], "g1");
  // The default group is still last after the others were created, moved and deleted.
  EXPECT_EQ(out["groupsAfter"]["groups"].back()["id"], "default");

  // The agent table in its order, then the tables of the subsystems that joined it.
  std::vector<std::string> agentTable = {
      "get_status",  "get_settings",       "list_routes",        "list_rules",    "explain",
      "get_dev_network", "list_connections", "list_providers",   "get_logs",      "get_whitelists",
      "test_route",  "set_mode",           "set_takeover",       "retake_system_proxy", "select_node",
      "lock_route",  "add_rule",           "remove_rule",        "whitelist_add", "whitelist_remove",
      "update_settings", "update_providers", "flush_dns"};
  // This has to stop the test when there are too few tools, as the next line would otherwise step
  // past the end of the list.
  ASSERT_GE(tools.size(), agentTable.size());
  EXPECT_EQ(std::vector<std::string>(tools.begin(), tools.begin() + agentTable.size()), agentTable);
  // The table above has 23 names, so 17 more follow it. A new tool at the end changes only this
  // number; one within the table must also be added to the list, in its place.
  EXPECT_EQ(tools.size(), 40u);

  // Routes, nodes, rules and the monitor as an agent reads and changes them.
  const Json& routes = out["routes"];
  EXPECT_TRUE(routes["routes"].is_array() && !routes["routes"].empty()) << routes.dump();
  EXPECT_EQ(routes["nodes"].size(), 2u) << routes.dump();
  EXPECT_EQ(out["tested"]["nodes"].size(), 2u) << out["tested"].dump();
  EXPECT_EQ(out["testedDirect"]["error"], "this route uses no node");
  EXPECT_EQ(out["selected"]["text"], "ai now uses one.") << out["selected"].dump();
  // Choosing Auto undoes the choice of the node "one" just above.
  EXPECT_EQ(out["selectedAuto"]["text"], "ai now uses Auto.") << out["selectedAuto"].dump();
  EXPECT_EQ(out["selectMissing"]["error"], "No such node: nowhere");
  EXPECT_EQ(out["locked"]["text"], "ai locked.") << out["locked"].dump();
  EXPECT_EQ(out["unlocked"]["text"], "ai unlocked.");
  EXPECT_EQ(out["lockDefault"]["error"], "Route group default can't have its exit locked");
  EXPECT_EQ(out["ruleAdded"]["rule"]["route"], "ai") << out["ruleAdded"].dump();
  EXPECT_EQ(out["ruleAgain"]["text"], "That rule is there already.");
  // Adding the same rule twice left one rule, so the second attempt stored nothing.
  EXPECT_EQ(out["rules"]["rules"].size(), 1u) << out["rules"].dump();
  EXPECT_EQ(out["explained"]["route"], "ai") << out["explained"].dump();
  EXPECT_TRUE(out["ruleRemoved"].contains("removed")) << out["ruleRemoved"].dump();
  EXPECT_NE(out["whitelists"].dump().find("example.net"), std::string::npos) << out["whitelists"].dump();
  EXPECT_FALSE(out["unwhitelisted"].contains("error")) << out["unwhitelisted"].dump();
  EXPECT_EQ(out["modeGlobal"]["text"], "The mode is now global.");
  EXPECT_EQ(out["modeSame"]["text"], "The mode is global already.");
  EXPECT_EQ(out["modeRule"]["text"], "The mode is now rule.");
  EXPECT_EQ(out["takeoverSame"]["text"], "Nothing to change.");
  // The refusal follows from systemProxy being false in the settings this test wrote.
  EXPECT_EQ(out["retake"]["error"], "Zorel is not set to use the system proxy: turn it on with set_takeover");
  EXPECT_EQ(out["flushed"]["text"], "Flushed.");
  EXPECT_EQ(out["updated"]["providers"].size(), 1u) << out["updated"].dump();
  // Updating a provider gives an answer of its own, so the token is looked for again here.
  EXPECT_EQ(out["updated"].dump().find("s3cret"), std::string::npos);
  EXPECT_EQ(out["updateMissing"]["error"], "no provider \"nope\"");
  EXPECT_TRUE(out["connections"]["connections"].is_array()) << out["connections"].dump();
  EXPECT_TRUE(out["logs"]["logs"].is_array()) << out["logs"].dump();
  // An error also arrives as an object, so the type alone wouldn't show success.
  EXPECT_TRUE(out["devNetwork"].is_object() && !out["devNetwork"].contains("error")) << out["devNetwork"].dump();

  // The daemon is stopped through the command line here, where the first test used the socket
  // directly.
  auto stop = d.Cmd({"stop"});
  EXPECT_EQ(stop.exitCode, 0) << stop.err;
  EXPECT_TRUE(d.Ended(30s)) << d.Log();
}

}  // namespace
}  // namespace mcp_agent_test
}  // namespace zorel
