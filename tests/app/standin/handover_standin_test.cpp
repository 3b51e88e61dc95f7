// Two controllers in sequence on one data folder: the first hands its core over as an update
// restart does, the second adopts it, and traffic through the mixed port never stops.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/app.h"
#include "app/handover.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "handover/handover.h"
#include "i18n/i18n.h"
#include "provider/download.h"
#include "testing/local_server.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Collects log lines by installing itself as the log sink for as long as the object lives. The
// mutex is there because lines can arrive from other threads while the test reads the text.
class Lines {
 public:
  Lines() {
    SetLogSink([this](std::string_view l) {
      std::lock_guard lock(mu_);
      text_ += std::string(l) + "\n";
    });
  }
  // The sink's lambda holds this, so it has to be gone before mu_ and text_ are destroyed.
  ~Lines() { SetLogSink(nullptr); }
  std::string Text() {
    std::lock_guard lock(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

TEST(Handover, AnUpdateRestartKeepsTrafficFlowing) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  setGuardProgram(testing::BuiltProgram("src/zorel"));
  Lines log;
  // The port is written into the settings both controllers load, so the client can keep one proxy
  // address across the change.
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
  testing::LocalServer site([](httplib::Server& s) {
    s.Get("/", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  });

  auto first = App::newApp(AppDeps{.dataDir = data, .resourcesDir = tmp / "res"});
  ASSERT_TRUE(first) << first.error().message();
  ASSERT_TRUE((*first)->applyConfig());
  // Kept to compare with the second controller's core: an equal pid means the same process was
  // adopted, not a new one started.
  int pid = static_cast<int>((*first)->core().Status().pid);
  ASSERT_GT(pid, 1);

  // A client that keeps fetching through the mixed port the whole time.
  std::atomic<bool> stop{false};
  // The counters are atomic because the main thread reads them while the loop runs. lastError is a
  // plain string, written by the loop alone and read only after the join.
  std::atomic<int> ok{0}, failed{0};
  std::string lastError;
  std::thread loop([&] {
    provider::CurlClient c({.proxy = Sprintf("http://127.0.0.1:%d", *port)});
    while (!stop) {
      provider::HttpRequest req{.url = site.URL("/")};
      auto r = c.Get(Context::WithTimeout(Context::Background(), 10s), req);
      // A transport error and any status other than 200 both count as a failure, so even one
      // request dropped during the change shows up at the end.
      if (r && r->status == 200) {
        ok++;
      } else {
        failed++;
        lastError = r ? r->Status() : r.error().message();
      }
      std::this_thread::sleep_for(5ms);
    }
  });
  // Traffic must be proven to flow before the handover starts, otherwise zero failures could just
  // mean that nothing was fetched.
  ASSERT_TRUE(testing::Eventually([&] { return ok > 5; }));

  (*first)->setHandingOver(true);
  (*first)->shutdown();
  // Destroys the first controller completely, so the traffic measured next passes through a core
  // that no controller holds.
  first->reset();
  EXPECT_NE(log.Text().find(Sprintf("handover: left core %d running for the next version", pid)), std::string::npos)
      << log.Text();
  EXPECT_TRUE(handover::pendingHandover(data));
  // The baseline is taken after the first controller is gone. With 20 successes so far, the wait
  // ends at 26.
  int before = ok;
  ASSERT_TRUE(testing::Eventually([&] { return ok > before + 5; })) << "no traffic while no one watches the core";

  auto second = App::newApp(AppDeps{.dataDir = data, .resourcesDir = tmp / "res"});
  ASSERT_TRUE(second) << second.error().message();
  (*second)->coreStart();
  EXPECT_NE(log.Text().find("taken over: true"), std::string::npos) << log.Text();
  EXPECT_EQ((*second)->core().Status().state, core::kRunning);
  EXPECT_EQ((*second)->core().Status().pid, pid);
  // Adoption uses up the pending handover, so a later start does not find it again.
  EXPECT_FALSE(handover::pendingHandover(data));
  before = ok;
  ASSERT_TRUE(testing::Eventually([&] { return ok > before + 5; }));
  stop = true;
  // Joining first makes the failure count final and lastError readable without a lock.
  loop.join();
  EXPECT_EQ(failed.load(), 0) << lastError;

  // A daemon never hands its core over: its shutdown stops it.
  (*second)->setHeadless();
  (*second)->setHandingOver(true);
  (*second)->shutdown();
  // Handing over was requested here as well, so this shows that headless mode takes precedence
  // over the request.
  EXPECT_FALSE(handover::pendingHandover(data));
  EXPECT_TRUE(testing::Eventually([&] { return core::Left(data + "/core") == 0; }));
  setGuardProgram("");
}

// The random source fails: no handover file could ever be claimed, so the core is not left
// behind unwatched; the quit stops it as usual.
TEST(Handover, NoRandomIdMeansNoHandover) {
  i18n::Set("en");
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  setGuardProgram(testing::BuiltProgram("src/zorel"));
  // An empty id stands for a failed random source. The replacement is global and is put back after
  // the shutdown.
  setHandoverIDSource([] { return std::string(); });
  Lines log;
  auto port = core::FreePort();
  ASSERT_TRUE(port);
  std::string data = tmp / "data";
  testing::WriteFile(data + "/settings.json",
                     Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
  auto a = App::newApp(AppDeps{.dataDir = data, .resourcesDir = tmp / "res"});
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_TRUE((*a)->applyConfig());
  ASSERT_GT((*a)->core().Status().pid, 1);
  (*a)->setHandingOver(true);
  (*a)->shutdown();
  a->reset();
  setHandoverIDSource(nullptr);
  setGuardProgram("");
  EXPECT_FALSE(PathExists(data + "/handover.json"));
  EXPECT_FALSE(handover::pendingHandover(data));
  // Both sides are checked: the log must not claim a core was left running, and it must give the
  // reason for stopping it.
  EXPECT_EQ(log.Text().find("left core"), std::string::npos) << log.Text();
  EXPECT_NE(log.Text().find("handover: no random id for the handover; stopping the core instead"), std::string::npos)
      << log.Text();
  // Polled, because the core's process may need a moment to end.
  EXPECT_TRUE(testing::Eventually([&] { return core::Left(data + "/core") == 0; }));
}

}  // namespace
}  // namespace zorel::app
