// The command line against a real `zorel daemon` running the stand-in core.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <unistd.h>

#include <memory>

#include <thread>

#include "base/context.h"
#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::cli {
namespace {

using zorel::testing::Daemon;

// Starts a daemon for the data folder, or says why the test can't run it yet.
std::unique_ptr<Daemon> Start(const std::string& data, std::string* skip, const std::vector<std::vector<std::string>>& needs) {
  auto d = std::make_unique<Daemon>(data, std::vector<std::string>{}, data + "/daemon.err");
  (void)skip;
  if (!d->Answers()) {
    // A null result always comes with a failure recorded here, so callers need only assert on the
    // pointer.
    ADD_FAILURE() << "the daemon did not answer: " << d->Log();
    return nullptr;
  }
  // Every command the test uses must be served: a missing one is a failure, not a skip.
  for (const auto& probe : needs) {
    // The probes really run against the daemon, so they should be commands that only read. The
    // exit code is not looked at: a probe that fails for a reason other than the two messages
    // below still counts as served.
    auto r = d->Cmd(probe);
    if (r.err.find("doesn't know this command") != std::string::npos ||
        r.err.find("isn't available in this build") != std::string::npos) {
      ADD_FAILURE() << "the daemon does not serve `" << probe[0] << "`: " << r.err;
      return nullptr;
    }
  }
  return d;
}

// Has to run before the daemon starts, because this is the state it starts from. With paused set
// and both systemProxy and tun off, the daemon comes up without taking over the machine's traffic.
// The language counts where ZOREL_LANG is empty.
void WriteSettings(const std::string& data, int port, const std::string& language = "en") {
  zorel::testing::WriteFile(data + "/settings.json", DumpJson(Json{{"mixedPort", port},
                                                                   {"paused", true},
                                                                   {"systemProxy", false},
                                                                   {"tun", false},
                                                                   {"language", language}}));
}

// `zorel args...` against the daemon from a command line started with ZOREL_LANG=lang (empty:
// none, so the saved language is the command line's).
RunResult CmdIn(const Daemon& d, const std::string& lang, const std::vector<std::string>& args) {
  std::vector<std::string> env = d.Env();
  // The daemon's environment is reused so that the command finds the same data folder; its own
  // ZOREL_LANG is removed so that the one added next is the only one.
  std::erase_if(env, [](const std::string& kv) { return kv.starts_with("ZOREL_LANG="); });
  env.push_back("ZOREL_LANG=" + lang);
  std::vector<std::string> argv = {zorel::testing::BuiltProgram("src/zorel")};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = RunCommand({.argv = argv, .timeout = std::chrono::seconds(60), .env = env});
  // A command that couldn't be run comes back as code -1 with the reason in err, so the caller's
  // comparison fails and can print it.
  return r ? *r : RunResult{.exitCode = -1, .err = r.error().message()};
}

TEST(DaemonE2E, Settings) {
  zorel::testing::TempDir tmp;
  // The port to change to; the one the daemon starts with is picked separately below. Both are
  // asked for at run time, since a fixed number might be taken on the machine.
  int newPort = zorel::testing::FreePort();
  WriteSettings(tmp.path(), zorel::testing::FreePort());
  std::string skip;
  auto d = Start(tmp.path(), &skip, {{"settings", "get", "mixedPort"}});
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(d);
  auto set = d->Cmd({"settings", "set", "mixedPort", std::to_string(newPort)});
  EXPECT_EQ(set.exitCode, 0) << set.err;
  EXPECT_TRUE(set.out.starts_with("✓ ")) << set.out;
  EXPECT_EQ(d->Cmd({"settings", "get", "mixedPort"}).out, std::to_string(newPort) + "\n");
  // Setting the value it already has is a success with a message of its own, not an error and not
  // a reported change.
  auto again = d->Cmd({"settings", "set", "mixedPort", std::to_string(newPort)});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "✓ mixedPort is " + std::to_string(newPort) + " already\n");
  auto level = d->Cmd({"settings", "set", "logLevel", "debug"});
  EXPECT_EQ(level.exitCode, 0) << level.err;
  EXPECT_EQ(d->Cmd({"settings", "get", "logLevel"}).out, "debug\n");
  // The name lacks one letter of logLevel: it must be refused with code 1 and the near match
  // suggested, and not stored as a new setting.
  auto bad = d->Cmd({"settings", "set", "logLevl", "debug"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "zorel: No such setting: logLevl. Did you mean logLevel?\n");
  auto list = d->Cmd({"settings"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("mixedPort  "), std::string::npos) << list.out;
}

// Serves one subscription on loopback for the length of the test.
struct Subscription : zorel::testing::LocalServer {
  // The base class runs this function to register the routes on its server, and its port() goes
  // into the address the test adds. Both nodes point at loopback ports, so the list itself names
  // no outside host.
  Subscription()
      : LocalServer([](httplib::Server& s) {
          s.Get("/sub", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("proxies:\n  - {name: one, type: ss, server: 127.0.0.1, port: 1, cipher: aes-128-gcm, password: x}\n"
                            "  - {name: two, type: ss, server: 127.0.0.1, port: 2, cipher: aes-128-gcm, password: y}\n",
                            "text/yaml");
          });
        }) {}
};

TEST(DaemonE2E, WatchAndChangeTheDaemon) {
  zorel::testing::TempDir tmp;
  int newPort = zorel::testing::FreePort();
  WriteSettings(tmp.path(), zorel::testing::FreePort());
  // Declared before the daemon, so it is destroyed after it and still answers if the daemon
  // fetches the list late.
  Subscription sub;
  std::string skip;
  auto dp = Start(tmp.path(), &skip, {{"status"}, {"settings", "get", "mixedPort"}, {"providers"}, {"health"}});
  if (!skip.empty()) GTEST_SKIP() << skip;
  ASSERT_TRUE(dp);
  Daemon& d = *dp;
  {
    auto st = d.Cmd({"status"});
    EXPECT_EQ(st.exitCode, 0) << st.err;
    EXPECT_TRUE(st.out.find("Version") != std::string::npos) << st.out;
    auto js = d.Cmd({"status", "--json"});
    EXPECT_EQ(js.exitCode, 0);
    auto j = ParseJson(js.out);
    ASSERT_TRUE(j) << js.out;
    EXPECT_TRUE(j->contains("state")) << js.out;

    auto set = d.Cmd({"settings", "set", "mixedPort", std::to_string(newPort)});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_EQ(d.Cmd({"settings", "get", "mixedPort"}).out, std::to_string(newPort) + "\n");

    auto add = d.Cmd({"providers", "add", "http://127.0.0.1:" + std::to_string(sub.port()) + "/sub"});
    EXPECT_EQ(add.exitCode, 0) << add.err;
    EXPECT_TRUE(add.out.starts_with("✓ Added ")) << add.out;
    auto list = d.Cmd({"providers"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_NE(list.out.find("127.0.0.1"), std::string::npos) << list.out;

    auto stop = d.Cmd({"stop"});
    EXPECT_EQ(stop.exitCode, 0) << stop.err;
    EXPECT_EQ(stop.out, "✓ Zorel is quitting\n");
    // The reply to stop says only that the daemon is quitting, so the test waits up to 30 seconds
    // for its end. Without the wait, the status below could still reach it and exit with 0 instead
    // of 1.
    EXPECT_TRUE(d.Ended(std::chrono::seconds(30))) << d.Log();
    EXPECT_EQ(d.Cmd({"status"}).exitCode, 1);
  }
}

// A daemon started with ZOREL_LANG=en over settings saved in Chinese speaks English: the
// route titles, the refusals, the names it makes and the titles it takes.
TEST(DaemonE2E, StartedWithZorelLangSpeaksIt) {
  zorel::testing::TempDir tmp;
  // The saved language is deliberately not the one the daemon is started with, so English answers
  // can only come from ZOREL_LANG.
  WriteSettings(tmp.path(), zorel::testing::FreePort(), "zh");
  std::string skip;
  auto d = Start(tmp.path(), &skip, {{"routes"}, {"rules"}, {"providers"}});
  ASSERT_TRUE(d);
  auto routes = d->Cmd({"routes"});
  EXPECT_EQ(routes.exitCode, 0) << routes.err;
  EXPECT_NE(routes.out.find("Other"), std::string::npos) << routes.out;
  EXPECT_NE(routes.out.find("Traffic no rule matched"), std::string::npos) << routes.out;
  // The Chinese title must be missing as well, or a table that mixed both languages would pass.
  EXPECT_EQ(routes.out.find("其他流量"), std::string::npos) << routes.out;
  auto port = d->Cmd({"settings", "set", "mixedPort", "99999"});
  EXPECT_EQ(port.exitCode, 1);
  EXPECT_EQ(port.err, "zorel: The port must be between 1 and 65535\n");
  auto rule = d->Cmd({"rules", "add", "example.com", "Other"});
  EXPECT_EQ(rule.exitCode, 0) << rule.err;
  EXPECT_EQ(rule.out, "✓ example.com now goes to default\n") << "the stored rule's route, by its id";
  // One argument carries three links separated by spaces, each with its node's name after the #.
  // The provider is named after the first, and the message gives the total: JP and 3 nodes in all.
  auto add = d->Cmd({"providers", "add", "trojan://p@127.0.0.1:1#JP trojan://p@127.0.0.1:2#HK trojan://p@127.0.0.1:3#US"});
  EXPECT_EQ(add.exitCode, 0) << add.err;
  EXPECT_TRUE(add.out.starts_with("✓ Added JP and 3 nodes in all (id ")) << add.out;
  // The saved language changed: the daemon takes it.
  auto lang = d->Cmd({"settings", "set", "language", "zh"});
  EXPECT_EQ(lang.exitCode, 0) << lang.err;
  // With an empty ZOREL_LANG the command line falls back on the saved language, which is Chinese
  // again by now, so the refusal seen above in English comes back in Chinese.
  auto later = CmdIn(*d, "", {"settings", "set", "mixedPort", "99999"});
  EXPECT_EQ(later.err, "zorel: 端口要在 1 到 65535 之间\n");
}

// Each command is answered in its command line's language, whatever the daemon's, and a
// route is found by its title in the command line's language or the daemon's.
TEST(DaemonE2E, EachCommandIsAnsweredInItsCallersLanguage) {
  zorel::testing::TempDir tmp;
  WriteSettings(tmp.path(), zorel::testing::FreePort(), "zh");
  // Built directly and not through Start, because this daemon needs its ZOREL_LANG emptied: it
  // then speaks the saved Chinese, while each command brings a language of its own.
  auto d = std::make_unique<Daemon>(tmp.path(), std::vector<std::string>{"ZOREL_LANG="}, tmp.path() + "/daemon.err");
  ASSERT_TRUE(d->Answers()) << d->Log();
  struct Case {
    const char* name;
    std::string lang;  // the command line's ZOREL_LANG; empty: the saved Chinese
    std::vector<std::string> args;
    int exit;
    std::string out, err;  // what its output holds (out) and its whole standard error
  };
  // The rows run in order against one daemon, so each rule has a domain of its own and doesn't
  // meet one added earlier. "Other" is the English title: a Japanese command line to a Chinese
  // daemon knows it in neither language and is refused, whereas the English caller may use either
  // title.
  const Case cases[] = {
      {"English refusal", "en", {"settings", "set", "mixedPort", "99999"}, 1, "",
       "zorel: The port must be between 1 and 65535\n"},
      {"Chinese refusal", "", {"settings", "set", "mixedPort", "99999"}, 1, "", "zorel: 端口要在 1 到 65535 之间\n"},
      {"English titles", "en", {"routes"}, 0, "Traffic no rule matched", ""},
      {"Chinese titles", "", {"routes"}, 0, "没命中任何规则的流量", ""},
      {"the caller's title", "en", {"rules", "add", "a.example", "Other"}, 0, "✓ a.example now goes to default\n", ""},
      {"the daemon's title", "en", {"rules", "add", "b.example", "其他流量"}, 0, "✓ b.example now goes to default\n", ""},
      {"a title in neither", "ja", {"rules", "add", "c.example", "Other"}, 1, "", ""},
      {"a name made in English", "en", {"providers", "add", "trojan://p@127.0.0.1:1#JP trojan://p@127.0.0.1:2#HK"}, 0,
       "✓ Added JP and 2 nodes in all (id ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = CmdIn(*d, c.lang, c.args);
    EXPECT_EQ(r.exitCode, c.exit) << r.out << r.err;
    // An empty out or err means that the stream isn't checked, not that it must be empty; the
    // refusal in the "ja" row, for one, has only its exit code compared. out is searched for as a
    // part because the rest, such as a new provider's id, isn't known beforehand.
    if (!c.out.empty()) { EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out; }
    if (!c.err.empty()) { EXPECT_EQ(r.err, c.err); }
  }
  // Run after the rows above have added rules and a provider through both titles: the English
  // caller must still see no Chinese title.
  auto routes = CmdIn(*d, "en", {"routes"});
  EXPECT_EQ(routes.out.find("其他流量"), std::string::npos) << routes.out;
}

}  // namespace
}  // namespace zorel::cli
