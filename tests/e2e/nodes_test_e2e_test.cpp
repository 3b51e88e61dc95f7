// `zorel nodes --test` against a running daemon on the stand-in core: the route's nodes are
// tested against a loopback test site and shown with their delays, failures and places.
#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

#include "base/json.h"
#include "testing/daemon.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;

TEST(NodesE2E, TestARouteFromTheCommandLine) {
  testing::LocalServer site([](httplib::Server& s) {
    // 3 ms: a loopback answer under 1 ms is a delay of 0, which reads as a failed test.
    s.Get("/204", [](const httplib::Request&, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      res.status = 204;
    });
  });
  testing::TempDir tmp;
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     DumpJson(Json{{"mixedPort", testing::FreePort()}, {"paused", true}, {"systemProxy", false},
                                   {"tun", false}, {"language", "en"}, {"testUrl", site.URL("/204")}}));
  testing::WriteFile(tmp / "nodes.yaml",
                     "proxies:\n"
                     "  - {name: \"🇯🇵 Tokyo 01\", type: socks5, server: 127.0.0.1, port: 1}\n"
                     "  - {name: \"US Seattle\", type: socks5, server: 127.0.0.1, port: 2}\n");
  testing::Daemon d(data);
  ASSERT_TRUE(d.Ready()) << d.Tail();
  auto add = d.Cmd({"providers", "add", tmp / "nodes.yaml"});
  ASSERT_EQ(add.exitCode, 0) << add.out << add.err;
  auto r = d.Cmd({"nodes", "--test", "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err << d.Tail();
  auto j = ParseJson(r.out);
  ASSERT_TRUE(j) << r.out;
  ASSERT_TRUE((*j)["nodes"].is_array());
  ASSERT_EQ((*j)["nodes"].size(), 2u) << r.out;
  for (const auto& n : (*j)["nodes"]) {
    EXPECT_TRUE(n.contains("delayMs")) << n.dump();
    EXPECT_GT(n.value("delayMs", 0), 0) << n.dump();
  }
  EXPECT_NE(r.out.find("JP Tokyo (name)"), std::string::npos) << r.out;
  auto table = d.Cmd({"nodes", "--test"});
  ASSERT_EQ(table.exitCode, 0) << table.out << table.err;
  EXPECT_NE(table.out.find("Seattle"), std::string::npos) << table.out;
}

}  // namespace
}  // namespace zorel
