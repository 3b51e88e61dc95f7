// The real `zorel` program as a user runs it, against a stand-in instance listening on the
// command-line socket of a temporary data folder.
#include <gtest/gtest.h>

#include <mutex>

#include "base/process.h"
#include "mcp/socket.h"
#include "fake_instance.h"
#include "testing/testing.h"

namespace zorel::cli {
namespace {

using testing::FakeInstance;
using testing::Object;
using testing::Text;

// Starts the built program as a child process for each command and checks its exit code and
// output. Cmd points the child at a temporary data folder, and a FakeInstance listens on the
// socket that belongs to this folder, so the two meet only through the path and the fake must
// exist before the command starts. Instance keeps state behind the fake, so that a change made by
// one process can be read by the next. The remaining tests cover a folder without an instance, a
// folder path too long for a socket, and the completion script in a real bash.
std::string Zorel() { return zorel::testing::BuiltProgram("src/zorel"); }

// A program that can't be run fails the test here and yields an empty result, so the caller's
// checks still go on. A non-zero exit is not such a failure; it comes back in exitCode for the
// caller to judge.
RunResult Cmd(const std::string& dataDir, std::vector<std::string> args, std::vector<std::string> extra = {}) {
  std::vector<std::string> argv = {Zorel()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env;
  env.push_back("ZOREL_DATA_DIR=" + dataDir);
  env.push_back("ZOREL_LANG=en");
  env.push_back("NO_COLOR=");
  // These variables can mark the caller as a coding agent. They are blanked because the tests may
  // be run by one themselves, and the sessions checked below must name no agent.
  for (const char* v : {"ZOREL_AGENT", "CLAUDECODE", "CLAUDE_CODE_ENTRYPOINT", "CODEX_SANDBOX", "CODEX_THREAD_ID", "CURSOR_AGENT",
                        "GEMINI_CLI", "OPENCODE", "AI_AGENT", "AGENT"})
    env.push_back(std::string(v) + "=");
  env.insert(env.end(), extra.begin(), extra.end());  // later entries win
  auto r = RunCommand({.argv = argv, .timeout = std::chrono::seconds(60), .env = env});
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  return r ? *r : RunResult{};
}

TEST(CliE2E, NoInstance) {
  zorel::testing::TempDir tmp;
  auto st = Cmd(tmp.path(), {"status"});
  EXPECT_EQ(st.exitCode, 1);
  EXPECT_EQ(st.out, "");
  EXPECT_EQ(st.err, "zorel: Zorel isn't running: start it with `zorel daemon`, or open the app.\n");
  // bar reports the stopped state as its normal output and exits with 0, where status and health
  // exit with 1.
  auto bar = Cmd(tmp.path(), {"bar", "--once"});
  EXPECT_EQ(bar.exitCode, 0);
  EXPECT_EQ(bar.out, R"({"text":"Zorel","alt":"stopped","tooltip":"Zorel isn't running","class":["stopped"]})" "\n");
  EXPECT_EQ(Cmd(tmp.path(), {"health"}).exitCode, 1);
  auto v = Cmd(tmp.path(), {"version"});
  EXPECT_EQ(v.exitCode, 0);
  EXPECT_TRUE(v.out.starts_with("zorel ")) << v.out;
  // The extra ZOREL_LANG replaces the English set by Cmd. An unknown command is a usage error with
  // code 2, apart from the 1 of a command that failed.
  auto usage = Cmd(tmp.path(), {"stauts"}, {"ZOREL_LANG=zh"});
  EXPECT_EQ(usage.exitCode, 2);
  EXPECT_EQ(usage.err, "zorel: 未知命令 stauts。你是不是想用 status？\n用 `zorel --help` 查看用法。\n");
}

// A small stateful instance: settings, providers and stop.
struct Instance {
  // Each handler registered in Serve takes this before it touches the fields below.
  std::mutex mu;
  int mixedPort = 7890;
  Json providers = Json::array();
  bool stopped = false;

  // The handlers hold a pointer to this object, so no request may come in once it is gone.
  void Serve(FakeInstance& f) {
    f.On("get_status", [this](const Json&) {
      std::lock_guard lock(mu);
      return Object({{"state", "ok"}, {"core", {{"state", "running"}, {"version", "1.19.0"}}}, {"mode", "rule"},
                     {"takeover", {{"on", true}, {"system", {{"wanted", true}, {"status", "on"}}}, {"port", mixedPort}}},
                     {"version", "9.9.9"}});
    });
    f.On("get_settings", [this](const Json&) {
      std::lock_guard lock(mu);
      return Object({{"settings", {{"mixedPort", mixedPort}, {"logLevel", "info"}}}, {"editable", {"mixedPort", "logLevel"}},
                     {"choices", Json::object()}});
    });
    f.On("update_settings", [this](const Json& a) {
      std::lock_guard lock(mu);
      // Only a JSON integer is taken, so `settings set mixedPort 7899` succeeds only if the value
      // finally arrives as a number and not as the text that was typed.
      const Json& v = a["changes"]["mixedPort"];
      if (!v.is_number_integer()) return testing::ToolError("bad value: json: cannot unmarshal string into int");
      // Built before mixedPort is overwritten, since it shows the old value next to the new one:
      // 7890 → 7899.
      std::string line = "mixedPort: " + std::to_string(mixedPort) + " → " + std::to_string(v.get<int>());
      mixedPort = v.get<int>();
      return Object({{"changed", Json::array({line})}});
    });
    f.On("provider_add", [this](const Json& a) {
      std::lock_guard lock(mu);
      Json p = {{"id", "p1"}, {"name", "127.0.0.1"}, {"kind", "subscription"}, {"source", a.value("source", "")},
                {"enabled", true}, {"nodes", 2}, {"updatedAt", "2026-12-16T10:00:00Z"}};
      providers.push_back(p);
      return Object({{"provider", p}});
    });
    f.On("list_providers", [this](const Json&) {
      std::lock_guard lock(mu);
      return Object({{"providers", providers}});
    });
    f.On("stop", [this](const Json&) {
      std::lock_guard lock(mu);
      // Only notes the request; the fake keeps serving, and the test looks at the flag after the
      // command has returned.
      stopped = true;
      return Object({{"stopping", true}, {"headless", true}});
    });
  }
};

TEST(CliE2E, WatchAndChangeARunningInstance) {
  zorel::testing::TempDir tmp;
  // The program looks for this socket name in its data folder, so both the folder and the name
  // have to match.
  FakeInstance fake(tmp / "cli.sock");
  Instance inst;
  inst.Serve(fake);

  auto st = Cmd(tmp.path(), {"status"});
  EXPECT_EQ(st.exitCode, 0) << st.err;
  EXPECT_TRUE(st.out.starts_with("● OK\n  Version   Zorel 9.9.9 · mihomo 1.19.0\n")) << st.out;
  auto js = Cmd(tmp.path(), {"status", "--json"});
  EXPECT_EQ(js.exitCode, 0);
  EXPECT_EQ(ParseJson(js.out).value()["takeover"]["port"], 7890);

  auto set = Cmd(tmp.path(), {"settings", "set", "mixedPort", "7899"});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_EQ(set.out, "✓ mixedPort: 7890 → 7899\n");
  // A second process reads the port back, which shows that the instance kept the change and the
  // first one didn't merely echo it.
  EXPECT_EQ(Cmd(tmp.path(), {"settings", "get", "mixedPort"}).out, "7899\n");

  // Nothing has to listen at this address: the handler makes up the provider without fetching its
  // source.
  auto add = Cmd(tmp.path(), {"providers", "add", "http://127.0.0.1:9/sub?token=x"});
  EXPECT_EQ(add.exitCode, 0) << add.err;
  EXPECT_EQ(add.out, "✓ Added 127.0.0.1 (id p1)\n");
  auto list = Cmd(tmp.path(), {"providers"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_TRUE(list.out.starts_with("ID  Name       Kind          Nodes")) << list.out;
  EXPECT_NE(list.out.find("p1  127.0.0.1  subscription  2"), std::string::npos) << list.out;

  auto stop = Cmd(tmp.path(), {"stop"});
  EXPECT_EQ(stop.exitCode, 0);
  EXPECT_EQ(stop.out, "✓ Zorel is quitting\n");
  EXPECT_TRUE(inst.stopped);

  // Standard input is not a terminal here: the sessions say so, and name no agent.
  for (const auto& r : fake.Requests()) {
    // Other methods are recorded too, but the terminal, agent and client name are looked for in
    // the initialize request.
    if (r["method"] != "initialize") continue;
    EXPECT_EQ(r["params"]["terminal"], false);
    EXPECT_EQ(r["params"]["agent"], "");
    EXPECT_EQ(r["params"]["clientInfo"]["name"], "Zorel CLI");
  }
}

TEST(CliE2E, LongDataFolderUsesASocketInTmp) {
  zorel::testing::TempDir tmp;
  // The folder's name alone has 120 characters, more than a Unix socket address can hold (108
  // bytes on Linux), so the socket can't be placed inside it.
  std::string data = tmp / std::string(120, 'd');
  std::string sock;
  {
    // cliSocketIn runs in this process and the command in a child. Both need the same
    // XDG_RUNTIME_DIR, or they would work out different sockets; the child gets its value through
    // Cmd further down.
    zorel::testing::ScopedEnv t("XDG_RUNTIME_DIR", tmp.path());
    sock = mcp::cliSocketIn(data, data);
  }
  EXPECT_TRUE(sock.starts_with(tmp.path() + "/zorel-")) << sock;
  EXPECT_TRUE(sock.ends_with("-cli.sock")) << sock;
  FakeInstance fake(sock);
  fake.On("get_status", Object({{"state", "ok"}, {"mode", "global"}}));
  auto r = Cmd(data, {"mode"}, {"XDG_RUNTIME_DIR=" + tmp.path()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "global\n");
}

}  // namespace
}  // namespace zorel::cli

namespace zorel::cli {
namespace {

// The bash script completes in a real bash: words after a typed path, flags skipped, and
// nothing offered (file names instead) when the path matches no entry.
TEST(CliE2E, BashCompletionWorks) {
  if (LookPath("bash").empty()) {
    // On a developer's machine a missing bash skips the test, but on CI it fails, so the check
    // can't drop out there unnoticed.
    if (::zorel::testing::OnCI()) FAIL() << "no bash";
    GTEST_SKIP() << "no bash";
  }
  zorel::testing::TempDir tmp;
  auto script = Cmd(tmp.path(), {"completion", "bash"});
  ASSERT_EQ(script.exitCode, 0);
  zorel::testing::WriteFile(tmp / "zorel.bash", script.out);
  struct Case {
    std::string line;  // the words typed, the last one being completed
    std::string want;
  };
  // In the second case --json is passed over, so sh is completed below route. The blank at the end
  // of "zorel settings " starts a new, empty word, which is offered the subcommands and flags. In
  // the last case /x counts as a typed word that matches no entry.
  const Case cases[] = {
      {"zorel ro", "routes route routing"},
      {"zorel --json route sh", "show"},
      {"zorel settings ", "list get set --json --no-color --help"},
      {"zorel completion f", "fish"},
      {"zorel --data-dir /x s", ""},
  };
  for (const auto& c : cases) {
    // complete is stubbed so that sourcing the script registers nothing; the words bash would
    // supply on Tab are set by hand and _zorel is called directly. read drops a trailing blank, so
    // an empty word is added back: "zorel settings " becomes zorel, settings and an empty word,
    // with COMP_CWORD at 2.
    std::string prog = "complete() { :; }; source " + tmp / "zorel.bash" + "; read -ra COMP_WORDS <<< \"" + c.line +
                       "\"; [[ \"" + c.line + "\" == *' ' ]] && COMP_WORDS+=(''); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _zorel; echo \"${COMPREPLY[*]}\"";
    auto r = RunCommand({.argv = {"bash", "--norc", "-c", prog}});
    ASSERT_TRUE(r);
    // The candidates are joined with spaces and echo adds the newline, so an empty reply still
    // gives one bare line.
    EXPECT_EQ(r->out, c.want + "\n") << c.line << r->err;
  }
}

}  // namespace
}  // namespace zorel::cli
