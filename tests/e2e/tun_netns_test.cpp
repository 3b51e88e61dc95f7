// TUN mode of `zorel daemon` run as root in a network namespace the test makes: the stand-in
// core makes a real TUN device there, and the snapshot shows TUN on.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/json.h"
#include "base/process.h"
#include "testing/daemon.h"
#include "testing/testing.h"

namespace zorel {
namespace {

using namespace std::chrono_literals;
using testing::Daemon;
using testing::Eventually;


bool Ok(std::vector<std::string> argv) {
  auto r = RunCommand({.argv = std::move(argv), .timeout = 10s});
  return r && r->Ok();
}

TEST(TunNetns, RootDaemonBringsTheDeviceUpInANamespace) {
  if (::geteuid() != 0 || !PathExists("/dev/net/tun") || LookPath("ip").empty()) {
    if (testing::OnCI()) FAIL() << "needs root, /dev/net/tun and ip";
    GTEST_SKIP() << "needs root, /dev/net/tun and ip";
  }
  // This thread (and every process it starts) moves to a network namespace of its own.
  ASSERT_EQ(::unshare(CLONE_NEWNET), 0) << std::strerror(errno);
  ASSERT_TRUE(Ok({"ip", "link", "set", "lo", "up"}));
  testing::TempDir tmp;
  std::string data = tmp / "data";
  int port = testing::FreePort();
  testing::WriteFile(data + "/settings.json", "{\"mixedPort\": " + std::to_string(port) +
                                                  ", \"tun\": true, \"paused\": false, \"tunDevice\": \"zorel-t0\"}");
  Daemon d(data, {"STANDIN_TUN=device"});
  ASSERT_TRUE(d.WaitLog("zorel: config applied")) << d.Tail();
  EXPECT_TRUE(Eventually([] { return Ok({"ip", "link", "show", "zorel-t0"}); }, 10s)) << d.Tail();
  EXPECT_TRUE(Eventually(
      [&] {
        auto r = d.Cmd({"status", "--json"});
        return r.out.find("\"tun\": {\n") != std::string::npos || r.out.find("\"status\": \"on\"") != std::string::npos;
      },
      10s));
  auto r = d.Cmd({"status", "--json"});
  auto j = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << r.out;
  const auto* tun = &j;
  for (const char* k : {"takeover", "tun"}) {
    if (tun->contains(k)) tun = &(*tun)[k];
  }
  EXPECT_EQ(tun->value("status", ""), "on") << r.out;
  d.Signal(SIGTERM);
  EXPECT_EQ(d.Wait(40s), 0) << d.Tail();
  EXPECT_TRUE(Eventually([] { return !Ok({"ip", "link", "show", "zorel-t0"}); }, 5s));
}

}  // namespace
}  // namespace zorel
