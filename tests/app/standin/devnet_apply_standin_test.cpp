// Developer networks' applies against the stand-in core: a core that refuses what was detected
// gets the built-in scenarios alone, and the loop neither tries the refused detection again
// nor applies while a settings change holds the settings lock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/devnet.h"
#include "base/files.h"
#include "base/format.h"
#include "base/log.h"
#include "core/manager.h"
#include "i18n/i18n.h"
#include "netif/routes.h"
#include "testing/testing.h"

namespace zorel::app {
namespace devnet_apply_test {
namespace {

using namespace std::chrono_literals;

const std::string kFellBack =
    "The core refused the networks that were detected, so only the built-in scenarios are in use";
const std::string kRefusedLine = "developer networks: the core refused what was detected:";

// The machine as detection reads it: a default route on eth0 and, while vpn holds, a WireGuard
// tunnel with a network of its own.
struct Machine {
  std::mutex mu;
  bool vpn = false;
  std::string defaultTunnel;  // a tunnel that holds the default route, when named
  void setVpn(bool on) {
    std::lock_guard lock(mu);
    vpn = on;
  }
  void setDefaultTunnel(const std::string& name) {
    std::lock_guard lock(mu);
    defaultTunnel = name;
  }
  std::vector<netif::Route> routes() {
    std::vector<netif::Route> out{{.Prefix = "", .Default = true, .Iface = "eth0", .Gateway = "192.168.1.1"},
                                  {.Prefix = "192.168.1.0/24", .Iface = "eth0"}};
    std::lock_guard lock(mu);
    if (vpn) out.push_back({.Prefix = "10.8.0.0/24", .Iface = "wg0"});
    if (!defaultTunnel.empty()) out.push_back({.Prefix = "", .Default = true, .Iface = defaultTunnel});
    return out;
  }
};

// Counts the loop's passes: each ends with the bypass check.
class PassCounter : public SystemProxy {
 public:
  void syncBypass(const settings::Settings&) override { passes++; }
  std::atomic<int> passes{0};
};

// The lines the process logs.
class LogLines {
 public:
  LogLines() {
    SetLogSink([this](std::string_view line) {
      std::lock_guard lock(mu_);
      lines_.emplace_back(line);
    });
  }
  ~LogLines() { SetLogSink(nullptr); }
  int count(const std::string& part) {
    std::lock_guard lock(mu_);
    return static_cast<int>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; }));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// A controller on the stand-in core whose developer networks read `machine`; the core refuses
// every configuration that holds `refuse`. The first apply runs with the tunnel as vpnAtStart says.
class DevApp {
 public:
  explicit DevApp(const std::string& refuse, bool vpnAtStart = false)
      : refuse_("STANDIN_REFUSE_TEXT", refuse.empty() ? std::nullopt : std::optional<std::string>(refuse)),
        trace_("STANDIN_TRACE", tmp_ / "trace.txt") {
    i18n::Set("en");
    auto port = core::FreePort();
    EXPECT_TRUE(port);
    // IPv6 off: nothing is probed beyond this machine.
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","ipv6":"off"})",
                               port.value_or(0)));
    testing::WriteFile(tmp_ / "resolv.conf", "nameserver 192.168.1.1\n");
    AppDeps deps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"};
    deps.services.proxy = counter_;
    auto a = App::newApp(std::move(deps));
    EXPECT_TRUE(a) << (a ? "" : a.error().message());
    if (!a) return;
    app_ = std::move(*a);
    // The developer tools are never refreshed by the loop here.
    app_->setHeadless();
    DevNetSeams seams;
    seams.every = 100ms;
    std::string conf = tmp_ / "resolv.conf";
    seams.detector = [this, conf](devnet::Detector& d) {
      d.tailscaleTools = {"/nonexistent/tailscale"};
      d.resolvectlTools = {"/nonexistent/resolvectl"};
      d.resolvConf = conf;
      d.ifaces = [] { return std::vector<devnet::Iface>{}; };
      d.routes = [this](const Context&) { return machine.routes(); };
    };
    app_->services().dev = makeDevNet(*app_, std::move(seams));
    machine.setVpn(vpnAtStart);
    detect();
    started = app_->applyConfig();
  }
  ~DevApp() {
    stopLoop();
    if (app_) app_->shutdown();
  }

  App& app() { return *app_; }
  DevNet& dev() { return *app_->services().dev; }
  void detect() { dev().detect(Context::Background()); }
  int passes() { return counter_->passes.load(); }
  bool fellBack() {
    Json r = dev().report(app_->settings().Get(), false);
    for (const auto& w : r.value("warnings", Json::array()))
      if (w == kFellBack) return true;
    return false;
  }
  // The reloads the core was asked for.
  int reloads() {
    std::ifstream f(tmp_ / "trace.txt");
    std::string line;
    int n = 0;
    while (std::getline(f, line))
      if (line.find(" PUT /configs") != std::string::npos) n++;
    return n;
  }
  // The configuration in force.
  std::string config() { return ReadFile(tmp_ / "data/core/config.yaml").value_or(""); }

  void startLoop() {
    loopCtx_ = Context::WithCancel(Context::Background());
    loop_ = std::thread([this, ctx = loopCtx_] { dev().loop(ctx); });
  }
  void stopLoop() {
    if (!loop_.joinable()) return;
    loopCtx_.Cancel();
    loop_.join();
  }
  // Waits for n passes of the loop that begin after the call.
  bool morePasses(int n) {
    int from = passes();
    return testing::Eventually([&] { return passes() >= from + n + 1; }, 20s);
  }

  Machine machine;
  Status started = Ok();

 private:
  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  testing::ScopedEnv container_{"ZOREL_CONTAINER", std::nullopt};
  testing::ScopedEnv refuse_;
  testing::ScopedEnv trace_;
  std::shared_ptr<PassCounter> counter_ = std::make_shared<PassCounter>();
  std::unique_ptr<App> app_;
  Context loopCtx_;
  std::thread loop_;
};

TEST(DevNetApply, ACoreThatRefusesWhatWasDetectedGetsTheBuiltInScenarios) {
  struct Case {
    std::string name, refuse;
    bool detected, ok, fellBack;
    int reloads, logged;
  };
  // "refused.example" is the user's own entry, in every overlay; "VPN-wg0" is the detected
  // tunnel's outbound.
  for (const Case& c : std::vector<Case>{
           {"the detections refused: the built-in scenarios are taken", "VPN-wg0", true, true, true, 2, 1},
           {"nothing detected: the refusal is the answer", "refused.example", false, false, false, 1, 0},
           {"the fallback refused too: the error stands", "refused.example", true, false, false, 2, 1},
       }) {
    LogLines log;
    DevApp d(c.refuse);
    ASSERT_TRUE(d.started) << c.name << ": " << d.started.error().message();
    ASSERT_EQ(d.app().core().Status().state, "running") << c.name;
    d.machine.setVpn(c.detected);
    d.detect();
    ASSERT_EQ(d.dev().env().Detected(), c.detected) << c.name;
    ASSERT_TRUE(d.app().settings().Update([](settings::Settings& s) { s.DevExtra = std::vector<std::string>{"refused.example"}; }));
    int before = d.reloads();

    Status st = d.app().applyConfig();
    EXPECT_EQ(bool(st), c.ok) << c.name << (st ? "" : ": " + st.error().message());
    if (!st) {
      EXPECT_NE(st.error().message().find("refused for the test"), std::string::npos) << st.error().message();
    }
    EXPECT_EQ(d.reloads() - before, c.reloads) << c.name;
    EXPECT_EQ(log.count(kRefusedLine), c.logged) << c.name;
    EXPECT_EQ(d.fellBack(), c.fellBack) << c.name;
    if (c.fellBack) {
      // In force: the user's own entry without the detected tunnel.
      std::string config = d.config();
      EXPECT_EQ(config.find("VPN-wg0"), std::string::npos) << config;
      EXPECT_NE(config.find("refused.example"), std::string::npos) << config;
    }
  }
}

TEST(DevNetApply, AfterAFallbackTheLoopWaitsForTheDetectionToChange) {
  // The start's own apply: the core is not running yet, its check refuses the tunnel.
  DevApp d("VPN-wg0", true);
  ASSERT_TRUE(d.started) << d.started.error().message();
  ASSERT_EQ(d.app().core().Status().state, "running");
  EXPECT_TRUE(d.fellBack());
  EXPECT_EQ(d.config().find("VPN-wg0"), std::string::npos);
  d.startLoop();
  ASSERT_TRUE(d.morePasses(4));
  // The refused detection is not tried again while it stays the same.
  EXPECT_EQ(d.reloads(), 0);
  EXPECT_TRUE(d.fellBack());
  // The tunnel goes: the next pass applies what is detected now, and the warning goes.
  d.machine.setVpn(false);
  EXPECT_TRUE(testing::Eventually([&] { return !d.fellBack(); }, 20s));
  EXPECT_LE(d.reloads(), 1);
}

TEST(DevNetApply, TheLoopSkipsItsApplyWhileASettingsChangeHoldsTheLock) {
  DevApp d("");
  ASSERT_TRUE(d.started) << d.started.error().message();
  d.startLoop();
  ASSERT_TRUE(d.morePasses(1));
  ASSERT_EQ(d.reloads(), 0);
  {
    auto held = d.app().trySettingsLock();
    ASSERT_TRUE(held.owns_lock());
    d.machine.setVpn(true);
    // The passes go on, with their bypass check, and apply nothing.
    ASSERT_TRUE(d.morePasses(3)) << "the loop waited for the settings lock";
    EXPECT_EQ(d.reloads(), 0);
    EXPECT_EQ(d.config().find("VPN-wg0"), std::string::npos);
  }
  // Once the change is over, a pass compares again and applies the tunnel.
  EXPECT_TRUE(testing::Eventually([&] { return d.config().find("VPN-wg0") != std::string::npos; }, 20s)) << d.config();
  EXPECT_EQ(d.reloads(), 1);
}

// The agents' view warns as the report does: while TUN is on, the tunnel holding the default
// route under TUN's own device name is Zorel's, not another proxy; with TUN off it is another.
TEST(DevNetApply, TheAgentsViewWarnsAsTheReportDoes) {
  DevApp d("");
  ASSERT_TRUE(d.started) << d.started.error().message();
  d.machine.setDefaultTunnel("tun9");
  d.detect();
  ASSERT_TRUE(d.app().settings().Update([](settings::Settings& s) { s.TunDevice = "tun9"; }));
  settings::Settings s = d.app().settings().Get();
  const Json other = Json::array({"Another proxy holds the default route on tun9. Traffic reaches it first, out of "
                                  "reach of these settings"});
  for (bool tunOn : {true, false}) {
    // A snapshot built meanwhile (TUN is never on here) reports too: ask again if one came between.
    Json r, v;
    testing::Eventually([&] {
      r = d.dev().report(s, tunOn);
      v = d.dev().view(s);
      return v["warnings"] == r.value("warnings", Json::array());
    }, 5s);
    EXPECT_EQ(v["warnings"], r.value("warnings", Json::array())) << "TUN on: " << tunOn;
    EXPECT_EQ(v["warnings"], tunOn ? Json::array() : other) << "TUN on: " << tunOn;
  }
}

}  // namespace
}  // namespace devnet_apply_test
}  // namespace zorel::app
