// Changes that meet on the way to the stand-in core: an apply overtaken by a newer settings
// change, quick mode changes, a second run of an operation that must not overlap, and a
// gateway switch that fails half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "app/app.h"
#include "app/gateway.h"
#include "app/node_tests.h"
#include "app/operations.h"
#include "base/files.h"
#include "base/format.h"
#include "routes/build.h"
#include "gateway/system.h"
#include "tun/tun.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// No developer networks; the first apply armed to wait can be held inside, after it took the
// settings it builds from.
class HeldDevNet : public DevNet {
 public:
  config::Overlay overlayFor(const settings::Settings&) override {
    std::unique_lock lock(mu_);
    if (armed_) {
      armed_ = false;
      inside_ = true;
      cv_.notify_all();
      cv_.wait(lock, [&] { return released_; });
    }
    return {};
  }
  void Arm() {
    std::lock_guard lock(mu_);
    armed_ = true;
  }
  void WaitInside() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return inside_; });
  }
  void Release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  // IPv6 turns usable after the given number of reads (never, unless asked), as the loop's
  // detection landing on another thread while an apply runs makes it.
  bool ipv6Usable() override {
    std::lock_guard lock(mu_);
    return turnAfter_ >= 0 && reads_++ >= turnAfter_;
  }
  void TurnIPv6After(int reads) {
    std::lock_guard lock(mu_);
    turnAfter_ = reads;
    reads_ = 0;
  }
  void tried(const config::Overlay&, bool, bool ipv6Usable) override {
    std::lock_guard lock(mu_);
    triedIPv6_ = ipv6Usable;
  }
  std::optional<bool> TriedIPv6() {
    std::lock_guard lock(mu_);
    return triedIPv6_;
  }

 private:
  int turnAfter_ = -1, reads_ = 0;
  std::optional<bool> triedIPv6_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool armed_ = false, inside_ = false, released_ = false;
};

// A desktop without a proxy to change.
class NoDesktopProxy : public SystemProxy {};

class ApplyOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/"})", *port));
    AppDeps deps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"};
    deps.services.dev = dev_;
    deps.services.proxy = std::make_shared<NoDesktopProxy>();
    Plug(deps);
    auto a = App::newApp(std::move(deps));
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
  }
  void TearDown() override {
    dev_->Release();
    if (app_) app_->shutdown();
    app_.reset();
  }
  virtual void Plug(AppDeps&) {}

  std::string CoreMode() {
    std::string mode;
    auto st = app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
      auto cfg = c.Config(ctx);
      if (!cfg) return Fail(cfg.error());
      mode = cfg->mode;
      return Ok();
    });
    EXPECT_TRUE(st) << st.error().message();
    return mode;
  }
  std::string SavedMode() {
    auto text = ReadFile(tmp_ / "data/settings.json");
    if (!text) return "";
    auto j = ParseJson(*text);
    return j ? GetString(*j, "mode") : "";
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  std::shared_ptr<HeldDevNet> dev_ = std::make_shared<HeldDevNet>();
  std::unique_ptr<App> app_;
};

// The start's apply took the settings before the mode changed and lands after it: another
// apply follows from the newer settings, so the core ends in the mode settings.json holds.
TEST_F(ApplyOrder, ModeChangedWhileTheFirstApplyRunsIsTheCoresMode) {
  dev_->Arm();
  Status first = Ok();
  std::thread start([&] { first = app_->applyConfig(); });
  dev_->WaitInside();
  ASSERT_TRUE(app_->services().takeover->setMode("global"));
  dev_->Release();
  start.join();
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(SavedMode(), "global");
  EXPECT_EQ(CoreMode(), "global");
  EXPECT_NE(ReadFile(tmp_ / "data/core/config.yaml").value_or("").find("\nmode: global\n"), std::string::npos);
}

// IPv6 turning usable while an apply runs: the apply records as tried the state its build
// used, so that the loop sees the change as not yet applied.
TEST_F(ApplyOrder, AnApplyRecordsTheIPv6StateItsBuildUsed) {
  ASSERT_EQ(app_->settings().Get().IPv6, core::kIPv6Auto);
  dev_->TurnIPv6After(1);
  ASSERT_TRUE(app_->applyConfig());
  std::string yaml = ReadFile(tmp_ / "data/core/config.yaml").value_or("");
  ASSERT_NE(yaml.find("\nipv6: false\n"), std::string::npos) << yaml.substr(0, 400);
  EXPECT_EQ(dev_->TriedIPv6(), std::optional<bool>(false)) << "recorded a state the build did not use";
}

// Global mode with a default group set to go direct sends everything through that group, as
// the view shows it (not direct, its node as the exit): the core's GLOBAL picks the group,
// whether the whole configuration is applied or only the mode changes.
TEST_F(ApplyOrder, GlobalModeWithADirectDefaultGroupSelectsThatGroup) {
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) {
    if (auto* g = s.Routing.group("default")) g->Policy.Direct = true;
  }));
  std::string group;
  for (const auto& r : *app_->routes())
    if (r.ID == "default") group = routes::Group(r);
  ASSERT_FALSE(group.empty());
  auto global = [&] {
    std::string now;
    auto st = app_->coreCall(5s, [&](const Context& ctx, mihomo::Client& c) -> Status {
      auto g = c.ProxyNamed(ctx, "GLOBAL");
      if (!g) return Fail(g.error());
      now = std::string(g->now);
      return Ok();
    });
    EXPECT_TRUE(st) << st.error().message();
    return now;
  };
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.Mode = "global"; }));
  ASSERT_TRUE(app_->applyConfig());
  EXPECT_EQ(global(), group) << "after an apply";
  ASSERT_TRUE(app_->services().takeover->setMode("direct"));
  ASSERT_TRUE(app_->services().takeover->setMode("global"));
  EXPECT_EQ(global(), group) << "after a mode change";
  auto snap = app_->snapshot();
  auto def = std::find_if(snap.Routes.begin(), snap.Routes.end(), [](const RouteView& r) { return r.ID == "default"; });
  ASSERT_NE(def, snap.Routes.end());
  EXPECT_FALSE(def->Direct);
}

// The outcome of an apply is a line of the activity log, where the user watching it reads
// that a configuration was taken, kept as it was, or refused.
TEST_F(ApplyOrder, EveryApplyLeavesItsOutcomeInTheActivityLog) {
  auto lines = [&] {
    std::vector<std::string> out;
    for (const auto& l : app_->services().monitor->logs(0))
      if (l.Text.starts_with("zorel: config")) out.push_back(l.Level + " " + l.Text);
    return out;
  };
  // The core takes every configuration but one naming this host.
  testing::ScopedEnv refuse("STANDIN_REFUSE_TEXT", "refused-by-the-core.example");
  ASSERT_TRUE(app_->applyConfig());
  ASSERT_TRUE(app_->applyConfigKeep(true, false));
  ASSERT_TRUE(app_->settings().Update(
      [](settings::Settings& s) { s.Rules.push_back({"domain", "refused-by-the-core.example", "direct", "", false}); }));
  EXPECT_FALSE(app_->applyConfig());
  auto got = lines();
  ASSERT_GE(got.size(), 3u);
  got.erase(got.begin(), got.end() - 3);
  EXPECT_TRUE(got[0].starts_with("info zorel: config applied in ")) << got[0];
  EXPECT_TRUE(got[1].starts_with("info zorel: config unchanged, the core keeps it (build ")) << got[1];
  EXPECT_TRUE(got[2].starts_with("info zorel: config not applied in ")) << got[2];
}

// Two mode changes at once: whichever ran last, the core and settings.json hold the same mode.
TEST_F(ApplyOrder, QuickModeChangesEndWithTheCoreAndSettingsAgreeing) {
  ASSERT_TRUE(app_->applyConfig());
  for (int round = 0; round < 20; round++) {
    std::barrier together(2);
    std::thread a([&] {
      together.arrive_and_wait();
      (void)app_->services().takeover->setMode("global");
    });
    std::thread b([&] {
      together.arrive_and_wait();
      (void)app_->services().takeover->setMode("direct");
    });
    a.join();
    b.join();
    std::string saved = SavedMode();
    ASSERT_EQ(CoreMode(), saved) << "round " << round;
    ASSERT_EQ(app_->settings().Get().Mode, saved) << "round " << round;
  }
}

// Two mode changes queued behind a third: each caller hears how its own mode went. The core
// refuses a configuration in direct mode (the whole configuration is applied for a mode
// change while STUN is blocked), so the direct change fails and the rule change succeeds,
// whichever of the two went first, and the core ends in the mode settings.json holds.
TEST_F(ApplyOrder, AQueuedModeChangeAnswersForItsOwnMode) {
  testing::ScopedEnv refuse("STANDIN_REFUSE_TEXT", "\nmode: direct\n");
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.BlockSTUN = true; }));
  ASSERT_TRUE(app_->applyConfig());
  dev_->Arm();
  Status first = Ok(), direct = Ok(), rule = Fail("not run");
  std::thread a([&] { first = app_->services().takeover->setMode("global"); });
  dev_->WaitInside();
  std::thread b([&] { direct = app_->services().takeover->setMode("direct"); });
  std::thread c([&] { rule = app_->services().takeover->setMode("rule"); });
  // Only so that both have queued behind the held change; the outcome does not depend on it.
  std::this_thread::sleep_for(200ms);
  dev_->Release();
  a.join();
  b.join();
  c.join();
  EXPECT_TRUE(first) << first.error().message();
  EXPECT_FALSE(direct) << "the direct change, which the core refused, reported success";
  EXPECT_TRUE(rule) << rule.error().message();
  EXPECT_EQ(SavedMode(), "rule");
  EXPECT_EQ(CoreMode(), "rule");
}

// Operations that must not overlap refuse a second caller while the first holds the key.
TEST_F(ApplyOrder, ASecondOverlappingRunIsRefused) {
  ASSERT_TRUE(app_->applyConfig());
  auto* tests = dynamic_cast<NodeTests*>(app_->services().tests.get());
  ASSERT_NE(tests, nullptr);
  speed::bandwidthPlan plan;
  plan.Nodes = {"DIRECT"};
  plan.Cap = 1024;
  plan.MaxBytes = 1024;
  plan.URL = "http://127.0.0.1:9/file";
  struct Case {
    std::string key;
    std::function<Status()> run;
  };
  std::vector<Case> cases = {
      {"targets:default", [&] { return tests->setRouteTargets("default", std::nullopt); }},
      {"bandwidth:default", [&] { return tests->testBandwidth(Context::Background(), "default", plan); }},
  };
  for (const auto& c : cases) {
    auto held = BusyKey::Take(*app_, c.key);
    ASSERT_TRUE(held) << c.key;
    Status st = c.run();
    ASSERT_FALSE(st) << c.key << " ran beside the run holding its key";
    EXPECT_NE(st.error().message().find("already under way"), std::string::npos) << c.key << ": " << st.error().message();
  }
}

// ---- a gateway switch that fails ----

// The system side of gateway mode, recorded: forwarding and the keep-awake hold.
class FakeSystem : public gateway::System {
 public:
  bool AnswersDNS(const std::string&) override { return false; }
  Result<bool> Forwarding() override { return forwarding.load(); }
  Result<std::pair<gateway::Release, std::function<bool()>>> KeepAwake() override {
    holds++;
    return std::pair<gateway::Release, std::function<bool()>>{[this] { holds--; }, [] { return true; }};
  }
  gateway::Network GetNetwork() override { return {.IP = "192.0.2.10", .Iface = "eth0", .Router = "192.0.2.1"}; }
  Status Prepare(const std::string& prompt, const std::vector<gateway::Step>& steps) override {
    std::lock_guard l(mu);
    prepared.emplace_back(prompt, steps.size());
    if (refuse) return Fail("the authorization was refused");
    ready = true;
    return Ok();
  }
  bool Ready() override { return ready.load(); }
  Status SetForwarding(bool on) override {
    if (on && failForwarding) return Fail("forwarding: the system refused the change");
    forwarding = on;
    return Ok();
  }
  std::atomic<bool> forwarding{false};
  std::atomic<bool> failForwarding{false};
  std::atomic<int> holds{0};
  std::atomic<bool> ready{true};
  bool refuse = false;
  std::mutex mu;
  std::vector<std::pair<std::string, size_t>> prepared;  // each authorisation: its prompt and step count
};

// TUN that is switched on in the settings and then fails, as without a TUN device. Its copy of
// the core is current unless `due` says it must be installed; its own switch asks for an
// authorisation when it still is, as TUN's real switch does.
class FailingTun : public Takeover {
 public:
  bool tunOn(const settings::Settings& s) override { return s.Tun && !s.Paused; }
  Status setTun(bool on) override {
    if (on && due) {
      std::lock_guard l(mu);
      asked.push_back("TUN's own switch");
      due = false;
    }
    (void)app->settings().Update([&](settings::Settings& s) {
      s.Tun = on;
      if (on && s.Paused) {
        s.Paused = false;
        s.SystemProxy = false;
      }
    });
    (void)app->applyConfigKeep(true, false);
    return Fail("tun: the core could not make the device");
  }
  bool tunNeedsInstall() override { return due; }
  Result<AdminStep> tunInstallStep() override { return AdminStep{"install the copy"}; }
  Status tunAdmin(const std::string& prompt, const std::vector<AdminStep>& steps) override {
    if (steps.empty()) return Ok();
    std::lock_guard l(mu);
    asked.push_back(prompt);
    return Ok();
  }
  Status noteTunInstall(Status outcome) override {
    noted++;
    return outcome;
  }
  void tunInstalled() override {
    installed++;
    due = false;
  }
  App* app = nullptr;
  std::atomic<bool> due{false};
  std::atomic<int> noted{0}, installed{0};
  std::mutex mu;
  std::vector<std::string> asked;  // the authorisations TUN asked for itself: their prompts
};

class FailedGateway : public ApplyOrder {
 protected:
  void Plug(AppDeps& d) override { d.services.takeover = tun_; }
  std::shared_ptr<FailingTun> tun_ = std::make_shared<FailingTun>();
  std::shared_ptr<FakeSystem> sys_ = std::make_shared<FakeSystem>();
};

TEST_F(FailedGateway, LeavesTheSwitchedSettingsAndSaysWhy) {
  tun_->app = app_.get();
  app_->services().gateway = makeGateway(*app_, sys_);
  sys_->failForwarding = true;
  for (bool paused : {false, true}) {
    ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) {
      s.Gateway = false;
      s.Tun = false;
      s.SystemProxy = true;
      s.Paused = paused;
    }));
    ASSERT_TRUE(app_->applyConfig());
    Status st = switchGateway(*app_, true);
    ASSERT_FALSE(st) << "paused " << paused;
    EXPECT_NE(st.error().message().find("the system refused the change"), std::string::npos) << st.error().message();
    // The switch stands as asked, TUN on and takeover resumed; the mode's status tells what is
    // missing, and forwarding was never turned on.
    settings::Settings after = app_->settings().Get();
    EXPECT_TRUE(after.Gateway) << "paused " << paused;
    EXPECT_TRUE(after.Tun) << "paused " << paused;
    EXPECT_FALSE(after.Paused) << "paused " << paused;
    EXPECT_EQ(after.SystemProxy, !paused) << "paused " << paused;
    EXPECT_FALSE(sys_->forwarding.load()) << "paused " << paused;
  }
}

// Turning the gateway on asks for one authorisation, which also installs the TUN copy of the
// core when it is due; a refusal changes nothing, and once authorised it is not asked again.
TEST_F(FailedGateway, AsksForOneAuthorisationAndARefusalChangesNothing) {
  tun_->app = app_.get();
  app_->services().gateway = makeGateway(*app_, sys_);
  ASSERT_TRUE(app_->applyConfig());
  sys_->ready = false;
  sys_->refuse = true;
  tun_->due = true;
  settings::Settings before = app_->settings().Get();
  Status st = switchGateway(*app_, true);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "the authorization was refused");
  EXPECT_EQ(app_->settings().Get().Gateway, before.Gateway);
  EXPECT_EQ(app_->settings().Get().Tun, before.Tun);
  {
    std::lock_guard l(sys_->mu);
    ASSERT_EQ(sys_->prepared.size(), 1u);
    EXPECT_EQ(sys_->prepared[0].first, "Zorel needs authorization to turn on gateway mode (only once)");
    EXPECT_EQ(sys_->prepared[0].second, 1u) << "the TUN copy is installed by the same authorisation";
  }
  EXPECT_EQ(tun_->installed.load(), 0) << "a refused authorisation installed nothing";
  EXPECT_TRUE(tun_->due.load());
  // Authorised, the switch goes on (forwarding is refused here, so it fails after); the next
  // switch asks nobody.
  sys_->refuse = false;
  sys_->failForwarding = true;
  EXPECT_FALSE(switchGateway(*app_, true));
  EXPECT_FALSE(switchGateway(*app_, true));
  std::lock_guard l(sys_->mu);
  EXPECT_EQ(sys_->prepared.size(), 2u);
  EXPECT_EQ(tun_->installed.load(), 1);
  std::lock_guard t(tun_->mu);
  EXPECT_TRUE(tun_->asked.empty()) << tun_->asked.front();
}

// Whatever is missing, the gateway's rule, the TUN copy of the core (or its refresh when it is
// out of date) or both, turning the gateway on asks once, and TUN's own step that follows finds
// its copy current.
TEST_F(FailedGateway, OneAuthorisationPutsInPlaceWhatIsMissing) {
  tun_->app = app_.get();
  app_->services().gateway = makeGateway(*app_, sys_);
  ASSERT_TRUE(app_->applyConfig());
  struct Case {
    const char* name;
    bool ruleMissing, copyDue;
    size_t gatewayAsks;    // the gateway's own authorisations, each with the TUN copy's step or not
    size_t tunAsks;        // TUN's authorisations for its copy alone
  };
  const std::string tunPrompt = "Zorel needs authorization to turn on TUN mode";
  for (const Case& c : std::vector<Case>{
           {"the gateway's rule missing", true, false, 1, 0},
           {"the TUN copy out of date", false, true, 0, 1},
           {"both", true, true, 1, 0},
           {"nothing missing", false, false, 0, 0},
       }) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard l(sys_->mu);
      sys_->prepared.clear();
    }
    {
      std::lock_guard l(tun_->mu);
      tun_->asked.clear();
    }
    tun_->installed = 0;
    tun_->noted = 0;
    sys_->ready = !c.ruleMissing;
    tun_->due = c.copyDue;
    sys_->failForwarding = true;
    EXPECT_FALSE(switchGateway(*app_, true));  // forwarding fails after the authorisation, as set up
    std::lock_guard l(sys_->mu);
    std::lock_guard t(tun_->mu);
    ASSERT_EQ(sys_->prepared.size(), c.gatewayAsks);
    if (c.gatewayAsks) {
      EXPECT_EQ(sys_->prepared[0].first, "Zorel needs authorization to turn on gateway mode (only once)");
      EXPECT_EQ(sys_->prepared[0].second, c.copyDue ? 1u : 0u);
    }
    ASSERT_EQ(tun_->asked.size(), c.tunAsks) << "asked again: " << (tun_->asked.empty() ? "" : tun_->asked.back());
    if (c.tunAsks) { EXPECT_EQ(tun_->asked[0], tunPrompt); }
    EXPECT_EQ(sys_->prepared.size() + tun_->asked.size(), c.ruleMissing || c.copyDue ? 1u : 0u);
    EXPECT_EQ(tun_->installed.load(), c.copyDue ? 1 : 0);
    EXPECT_EQ(tun_->noted.load(), c.copyDue ? 1 : 0);
    EXPECT_FALSE(tun_->due.load());
  }
}

}  // namespace
}  // namespace zorel::app
