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
    ADD_FAILURE() << "the daemon did not answer: " << d->Log();
    return nullptr;
  }
  // Every command the test uses must be served: a missing one is a failure, not a skip.
  for (const auto& probe : needs) {
    auto r = d->Cmd(probe);
    if (r.err.find("doesn't know this command") != std::string::npos ||
        r.err.find("isn't available in this build") != std::string::npos) {
      ADD_FAILURE() << "the daemon does not serve `" << probe[0] << "`: " << r.err;
      return nullptr;
    }
  }
  return d;
}

void WriteSettings(const std::string& data, int port) {
  zorel::testing::WriteFile(data + "/settings.json",
                            DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false}, {"language", "en"}}));
}

TEST(DaemonE2E, Settings) {
  zorel::testing::TempDir tmp;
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
  auto again = d->Cmd({"settings", "set", "mixedPort", std::to_string(newPort)});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "✓ mixedPort is " + std::to_string(newPort) + " already\n");
  auto level = d->Cmd({"settings", "set", "logLevel", "debug"});
  EXPECT_EQ(level.exitCode, 0) << level.err;
  EXPECT_EQ(d->Cmd({"settings", "get", "logLevel"}).out, "debug\n");
  auto bad = d->Cmd({"settings", "set", "logLevl", "debug"});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.err, "zorel: No such setting: logLevl. Did you mean logLevel?\n");
  auto list = d->Cmd({"settings"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_NE(list.out.find("mixedPort  "), std::string::npos) << list.out;
}

// Serves one subscription on loopback for the length of the test.
struct Subscription : zorel::testing::LocalServer {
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
    EXPECT_TRUE(d.Ended(std::chrono::seconds(30))) << d.Log();
    EXPECT_EQ(d.Cmd({"status"}).exitCode, 1);
  }
}

}  // namespace
}  // namespace zorel::cli
