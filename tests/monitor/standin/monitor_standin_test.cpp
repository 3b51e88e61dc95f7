// The monitor inside the controller, watching real traffic: curl goes through the stand-in
// core's mixed port to a loopback server, and the monitor, get_status and stats.json see it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/agent_hosts.h"
#include "app/app.h"
#include "base/files.h"
#include "base/format.h"
#include "base/json.h"
#include "base/process.h"
#include "i18n/i18n.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

constexpr size_t kBody = 300 * 1024;

class MonitorWithCore : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    mixed_ = *port;
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", mixed_));
    auto a = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"});
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    auto st = app_->applyConfig();
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_EQ(app_->core().Status().state, "running");
  }
  void TearDown() override {
    if (app_) app_->shutdown();
    app_.reset();
  }

  RunResult Curl(const std::string& url) {
    RunOptions o;
    o.argv = {"curl", "-sS", "--noproxy", "", "-x", Sprintf("http://127.0.0.1:%d", mixed_), "-o", "/dev/null",
              "-w", "%{http_code} %{size_download}", url};
    o.timeout = 20s;
    auto r = RunProcess(o);
    EXPECT_TRUE(r) << r.error().message();
    return r ? *r : RunResult{};
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  int mixed_ = 0;
  std::unique_ptr<App> app_;
};

TEST_F(MonitorWithCore, SeesTrafficConnectionsLogsAndKeepsTheTotals) {
  std::atomic<bool> release{false};
  testing::LocalServer srv([&](httplib::Server& s) {
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kBody, 'z'), "application/octet-stream");
    });
    // Sends a little, then holds the connection open until the test lets it go.
    s.Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("text/plain", [&](size_t, httplib::DataSink& sink) {
        sink.write("hello", 5);
        while (!release && !srv.stopping()) std::this_thread::sleep_for(10ms);
        sink.done();
        return true;
      });
    });
  });
  auto mon = app_->services().monitor;
  ASSERT_TRUE(mon);

  // A held connection is listed as active and counted by get_status.
  std::thread held([&] { Curl(srv.URL("/hold")); });
  auto status = stateHost(*app_).status;
  bool seen = testing::Eventually([&] {
    mon->wake();
    return status().activeConnections >= 1;
  }, 15s, 100ms);
  EXPECT_TRUE(seen);
  bool listed = false;
  for (const auto& c : mon->conns())
    if (c.Status == "active" && c.Port == srv.port()) listed = true;
  EXPECT_TRUE(listed);
  release = true;
  held.join();

  // A download shows in the day's totals (it may begin and end between two polls, so it
  // need not be listed itself); the held connection is now closed.
  auto r = Curl(srv.URL("/big"));
  EXPECT_EQ(r.out, Sprintf("200 %d", kBody)) << r.err;
  bool counted = testing::Eventually([&] {
    mon->wake();
    auto f = status();
    return f.todayDown >= static_cast<int64_t>(kBody) && f.monthDown >= static_cast<int64_t>(kBody) && f.activeConnections == 0;
  }, 15s, 100ms);
  EXPECT_TRUE(counted) << status().todayDown << " " << status().activeConnections;
  int closed = 0;
  for (const auto& c : mon->conns())
    if (c.Status == "closed" && c.Port == srv.port()) closed++;
  EXPECT_GE(closed, 1);

  // The core's log lines about the connection reach the log list.
  std::string target = Sprintf("127.0.0.1:%d", srv.port());
  bool logged = testing::Eventually([&] {
    for (const auto& l : mon->logs(0))
      if (l.Text.find(target) != std::string::npos) return true;
    return false;
  }, 10s, 50ms);
  EXPECT_TRUE(logged);

  // Quitting saves the totals; a new controller reads them back.
  int64_t today = status().todayDown;
  app_->shutdown();
  app_.reset();
  auto data = ReadFile(tmp_ / "data/stats.json");
  ASSERT_TRUE(data);
  auto j = ParseJson(*data);
  ASSERT_TRUE(j) << *data;
  EXPECT_GE(GetInt(*j, "todayDown"), today);
  auto again = App::newApp(AppDeps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"});
  ASSERT_TRUE(again);
  app_ = std::move(*again);
  EXPECT_GE(app_->services().monitor->now().TodayDown, today);
}

}  // namespace
}  // namespace zorel::app
