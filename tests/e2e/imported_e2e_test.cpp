// A provider whose subscription is a whole core configuration: added from a loopback server,
// chosen as the routing, written into the core's configuration (which the stand-in's check
// accepts), and traffic routed by its rules through its groups.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "imported/fixture.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;

std::string Curl(int port, const std::string& url) {
  auto r = RunCommand({.argv = {"curl", "-s", "--max-time", "5", "-x", "http://127.0.0.1:" + std::to_string(port), url},
                       .timeout = 10s});
  if (!r || !r->Ok()) return "<failed>";
  return r->out;
}

TEST(ImportedE2E, AProvidersConfigRoutesTheTraffic) {
  if (LookPath("curl").empty()) {
    if (testing::OnCI()) FAIL() << "curl is missing";
    GTEST_SKIP() << "curl is missing";
  }
  std::string config;
  testing::LocalServer site([&config](httplib::Server& s) {
    s.Get("/sub", [&config](const httplib::Request&, httplib::Response& res) { res.set_content(config, "text/yaml"); });
    s.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
    // Held open long enough for the connection to be seen while it is active.
    s.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(3s);
      res.set_content("slow", "text/plain");
    });
  });
  config = testing::ImportedFixture("127.0.0.1", "  - IP-CIDR,127.0.0.0/8,Streaming,no-resolve\n");

  testing::TempDir tmp;
  std::string data = tmp / "data";
  int port = testing::FreePort();
  // Developer networks off: their overlay sends loopback addresses DIRECT ahead of every
  // rule, and this test's site is on loopback.
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", port}, {"paused", true}, {"systemProxy", false}, {"tun", false},
                                   {"language", "en"}, {"logLevel", "info"}, {"devNetOff", true}}));
  testing::Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Tail();
  auto added = d.Cmd({"providers", "add", site.URL("/sub")});
  ASSERT_EQ(added.exitCode, 0) << added.out << added.err << d.Tail();
  auto list = ParseJson(d.Cmd({"providers", "--json"}).out).value_or(Json::object());
  ASSERT_EQ(list["providers"].size(), 1u);
  std::string id = list["providers"][0].value("id", "");

  auto routed = d.Cmd({"routing", id});
  ASSERT_EQ(routed.exitCode, 0) << routed.out << routed.err << d.Tail();

  // The core runs the configuration's groups and rules.
  std::string yaml = ReadFile(data + "/core/config.yaml").value_or("");
  EXPECT_NE(yaml.find("name: Streaming"), std::string::npos) << yaml;
  EXPECT_NE(yaml.find("SUB-RULE,(NETWORK,tcp),web"), std::string::npos) << yaml;
  EXPECT_EQ(yaml.find("/etc/shadow"), std::string::npos);
  EXPECT_EQ(yaml.find("id_ed25519"), std::string::npos);
  EXPECT_EQ(yaml.find("external-ui"), std::string::npos);
  // The stand-in's own check accepts what was written.
  auto checked = RunCommand({.argv = {testing::BuiltProgram("tools/standin-core/mihomo-standin"), "-t", "-d", data + "/core", "-f",
                                      data + "/core/config.yaml"},
                             .timeout = 20s,
                             .env = {"SAFE_PATHS=" + data + "/providers:" + data + "/rulesets"}});
  ASSERT_TRUE(checked.has_value());
  EXPECT_TRUE(checked->Ok()) << checked->out << checked->err;

  // The provider's card and the agents' view tell what routes.
  auto provs = ParseJson(d.Cmd({"providers", "--json"}).out).value_or(Json::object());
  const Json& routing = provs["providers"][0]["routing"];
  EXPECT_EQ(routing.value("groups", 0), 4) << provs.dump();
  EXPECT_TRUE(routing.value("inUse", false)) << provs.dump();
  auto source = ParseJson(d.Cmd({"routing", "--json"}).out).value_or(Json::object());
  EXPECT_EQ(source["routing"].value("source", ""), "provider") << source.dump();

  // The route list comes from its rules, and traffic goes by them through its groups.
  auto routes = ParseJson(d.Cmd({"routes", "--json"}).out).value_or(Json::object());
  EXPECT_NE(routes.dump().find("Streaming"), std::string::npos) << routes.dump();
  ASSERT_EQ(Curl(port, site.URL("/hello")), "hello") << d.Tail();
  ASSERT_EQ(d.Cmd({"conns"}).exitCode, 0);  // someone watches: the monitor polls every second
  std::string slow;
  std::thread held([&] { slow = Curl(port, site.URL("/slow")); });
  Json seen;
  bool found = testing::Eventually(
      [&] {
        auto r = d.Cmd({"conns", "--json"});
        seen = ParseJson(r.out).value_or(Json::object());
        return seen.dump().find("Streaming") != std::string::npos;
      },
      20s, 200ms);
  held.join();
  EXPECT_EQ(slow, "slow");
  EXPECT_TRUE(found) << seen.dump() << d.Tail();

  // Back to Zorel's own routing.
  ASSERT_EQ(d.Cmd({"routing", "zorel"}).exitCode, 0) << d.Tail();
  yaml = ReadFile(data + "/core/config.yaml").value_or("");
  EXPECT_EQ(yaml.find("name: Streaming"), std::string::npos);
}

}  // namespace
}  // namespace zorel
