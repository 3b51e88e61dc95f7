// The monitor, the operations and the command line against a running daemon on the stand-in
// core: traffic sent through the mixed port shows in `zorel conns` and `get_status`, the core's
// lines in `zorel logs`, and rules, the mode and a route's node change from the command line.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel {
namespace ops_e2e_test {
namespace {

using namespace std::chrono_literals;


std::string Curl(int port, const std::string& url) {
  auto r = RunCommand({.argv = {"curl", "-s", "--max-time", "5", "-x", "http://127.0.0.1:" + std::to_string(port), url},
                       .timeout = 10s});
  if (!r || !r->Ok()) return "<failed>";
  return r->out;
}

Json JsonOf(const RunResult& r) { return ParseJson(r.out).value_or(Json::object()); }

// `zorel args...` left running with the daemon's environment, its standard output going to a
// file; stopped with SIGTERM when the object goes.
class Running {
 public:
  Running(const testing::Daemon& d, std::vector<std::string> args, std::string outPath) : out_(std::move(outPath)) {
    std::vector<std::string> vars;
    for (const auto& v : d.Env()) vars.push_back(v);
    for (char** e = environ; *e; e++) {
      std::string_view v(*e);
      std::string_view key = v.substr(0, v.find('='));
      bool set = false;
      for (const auto& o : d.Env())
        if (std::string_view(o).substr(0, o.find('=')) == key) set = true;
      if (!set) vars.emplace_back(v);
    }
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    args.insert(args.begin(), testing::BuiltProgram("src/zorel"));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
  }
  ~Running() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }
  std::string Out() const { return ReadFile(out_).value_or(""); }

 private:
  std::string out_;
  pid_t pid_ = -1;
};

TEST(OpsE2E, TrafficRulesModeAndNodesFromTheCommandLine) {
  if (!RunCommand({.argv = {"curl", "--version"}, .timeout = 5s})) {
    if (testing::OnCI()) FAIL() << "curl is missing";
    GTEST_SKIP() << "curl is missing";
  }
  testing::LocalServer site([](httplib::Server& s) {
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    // Held open long enough for the monitor to see it while it is active.
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(3s);
      res.set_content("slow", "text/plain");
    });
  });
  testing::TempDir tmp;
  std::string data = tmp / "data";
  int port = testing::FreePort();
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"logLevel", "info"}}));
  testing::WriteFile(tmp / "nodes.yaml",
                     "proxies:\n"
                     "  - {name: \"Tokyo 01\", type: socks5, server: 127.0.0.1, port: 1}\n"
                     "  - {name: \"Seattle 02\", type: socks5, server: 127.0.0.1, port: 2}\n");
  testing::Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Tail();
  ASSERT_EQ(d.Cmd({"providers", "add", tmp / "nodes.yaml"}).exitCode, 0) << d.Tail();

  // Traffic through the mixed port shows up as a connection and in the totals.
  ASSERT_EQ(Curl(port, site.URL("/hello")), "hello") << d.Tail();
  ASSERT_EQ(d.Cmd({"conns"}).exitCode, 0);  // someone watches: the monitor polls every second
  std::string slow;
  std::thread held([&] { slow = Curl(port, site.URL("/slow")); });
  Json seen;
  bool found = testing::Eventually(
      [&] {
        auto r = d.Cmd({"conns", "--json"});
        if (r.exitCode != 0) return false;
        seen = JsonOf(r);
        for (const auto& c : seen.value("connections", Json::array()))
          if (c.value("host", "") == "127.0.0.1" || c.value("ip", "") == "127.0.0.1") return true;
        return false;
      },
      20s, 200ms);
  held.join();
  EXPECT_EQ(slow, "slow");
  ASSERT_TRUE(found) << seen.dump() << d.Tail();
  const Json& c = seen["connections"][0];
  EXPECT_TRUE(c.contains("route")) << c.dump();
  EXPECT_TRUE(c.contains("chain")) << c.dump();
  EXPECT_GE(seen.value("total", 0), 1) << seen.dump();
  auto table = d.Cmd({"conns"});
  EXPECT_EQ(table.exitCode, 0) << table.err;
  EXPECT_NE(table.out.find("127.0.0.1"), std::string::npos) << table.out;

  // The core's lines reach `zorel logs`.
  Json logs;
  ASSERT_TRUE(testing::Eventually(
      [&] {
        auto r = d.Cmd({"logs", "--json"});
        logs = JsonOf(r);
        return r.exitCode == 0 && !logs.value("logs", Json::array()).empty();
      },
      20s, 200ms))
      << logs.dump() << d.Tail();
  EXPECT_TRUE(logs["logs"][0].contains("seq")) << logs.dump();

  // `zorel logs -f` keeps printing the core's lines as traffic comes: a request made while it
  // runs shows up in its output.
  {
    Running follow(d, {"logs", "-f"}, tmp / "follow.out");
    ASSERT_TRUE(follow.started());
    ASSERT_TRUE(testing::Eventually([&] { return !follow.Out().empty(); }, 30s, 100ms)) << d.Tail();
    std::string target = "localhost:" + std::to_string(site.port());
    (void)Curl(port, "http://" + target + "/hello");
    EXPECT_TRUE(testing::Eventually([&] { return follow.Out().find(target) != std::string::npos; }, 30s, 100ms))
        << follow.Out() << d.Tail();
  }

  // A rule from the command line, where a host would go, and the rule taken out again.
  auto add = d.Cmd({"rules", "add", "example.com", "ai"});
  ASSERT_EQ(add.exitCode, 0) << add.out << add.err;
  auto test = d.Cmd({"rules", "test", "www.example.com", "--json"});
  ASSERT_EQ(test.exitCode, 0) << test.out << test.err;
  Json e = JsonOf(test);
  EXPECT_EQ(e.value("route", ""), "ai") << test.out;
  EXPECT_EQ(e.value("rule", ""), "DOMAIN-SUFFIX,example.com") << test.out;
  EXPECT_EQ(e.value("userRule", false), true) << test.out;
  auto rm = d.Cmd({"rules", "remove", "example.com"});
  EXPECT_EQ(rm.exitCode, 0) << rm.out << rm.err;

  // The mode.
  auto mode = d.Cmd({"mode", "global"});
  ASSERT_EQ(mode.exitCode, 0) << mode.out << mode.err;
  auto st = d.Cmd({"status", "--json"});
  EXPECT_EQ(JsonOf(st).value("mode", ""), "global") << st.out;

  // A route's node, by its label, then back to choosing by itself.
  auto use = d.Cmd({"route", "use", "ai", "Tokyo 01"});
  ASSERT_EQ(use.exitCode, 0) << use.out << use.err << d.Tail();
  auto settings = ParseJson(testing::ReadFileOrDie(data + "/settings.json"));
  ASSERT_TRUE(settings);
  EXPECT_NE(settings->dump().find("\"fixed\""), std::string::npos) << settings->dump();
  EXPECT_EQ(d.Cmd({"route", "use", "ai", "auto"}).exitCode, 0);
  auto bad = d.Cmd({"route", "use", "ai", "Nowhere"});
  EXPECT_NE(bad.exitCode, 0);
  EXPECT_NE((bad.out + bad.err).find("No such node: Nowhere"), std::string::npos) << bad.out << bad.err;
}

}  // namespace
}  // namespace ops_e2e_test
}  // namespace zorel
