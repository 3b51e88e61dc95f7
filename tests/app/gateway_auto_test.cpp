// Automatic handing-out of addresses as the controller guards it, on a made-up LAN: the
// gateway's system, the DHCP probe, the LAN prefix, the neighbour table and the server's socket
// are the test's own, so nothing reaches the machine's network.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "app/app.h"
#include "app/gateway.h"
#include "base/files.h"
#include "base/time.h"
#include "i18n/i18n.h"
#include "testing/testing.h"
#include "tun/tun.h"

namespace zorel::app {
namespace gateway_auto_test {

using namespace std::chrono_literals;
using netif::IPv4;

class LanSystem : public gateway::System {
 public:
  bool AnswersDNS(const std::string&) override { return true; }
  Result<bool> Forwarding() override { return true; }
  Result<std::pair<gateway::Release, std::function<bool()>>> KeepAwake() override {
    return std::pair<gateway::Release, std::function<bool()>>{[] {}, [] { return true; }};
  }
  gateway::Network GetNetwork() override {
    std::lock_guard lock(mu);
    return net;
  }
  Status Prepare(const std::string&, const std::vector<gateway::Step>&) override { return Ok(); }
  bool Ready() override { return true; }
  Status SetForwarding(bool) override { return Ok(); }

  void set(gateway::Network n) {
    std::lock_guard lock(mu);
    net = std::move(n);
  }
  std::mutex mu;
  gateway::Network net{.IP = "192.168.1.10", .Iface = "lan0", .Router = "192.168.1.1"};
};

// TUN is on whenever its setting is. Every configuration apply asks it first, so it counts them.
class TunTakeover : public Takeover {
 public:
  bool tunOn(const settings::Settings& s) override { return s.Tun && !s.Paused; }
  void useTunCopy(const settings::Settings&) override { applies++; }
  std::atomic<int> applies{0};
};

IPv4 A(const char* s) { return *netif::ParseIPv4(s); }

const std::string kGatewayOn = R"({"language":"en","gateway":true,"tun":true,"paused":false})";

// A controller whose gateway slot runs on the made-up LAN.
struct AutoLan {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  std::shared_ptr<LanSystem> sys = std::make_shared<LanSystem>();
  std::shared_ptr<TunTakeover> takeover = std::make_shared<TunTakeover>();
  std::unique_ptr<App> app;
  std::shared_ptr<Gateway> gw;

  // What the probe answers (under mu); a probe waits while held is set.
  std::mutex mu;
  std::condition_variable cv;
  std::vector<IPv4> servers;
  bool held = false;
  std::atomic<int> probes{0};
  std::function<void()> duringProbe;

  // hold: probes wait from the start (the first gateway probe's check included).
  explicit AutoLan(const std::string& settingsJSON = kGatewayOn, std::function<void(AutoReach&)> adjust = {},
                   bool hold = false)
      : held(hold) {
    i18n::Set("en");
    testing::WriteFile(tmp / "data/settings.json", settingsJSON);
    AppDeps deps{.dataDir = tmp / "data", .resourcesDir = tmp / "res"};
    deps.services.takeover = takeover;
    auto a = App::newApp(std::move(deps));
    EXPECT_TRUE(a) << a.error().message();
    if (!a) return;
    app = std::move(*a);
    AutoReach r;
    r.probe = [this](const Context&, const std::string&, IPv4, Duration) {
      probes++;
      if (duringProbe) duringProbe();
      std::unique_lock lock(mu);
      cv.wait(lock, [&] { return !held; });
      return dhcp::ProbeResult{.servers = servers};
    };
    r.lanPrefix = [](const gateway::Network& n) -> std::optional<gateway::LanPrefix> {
      auto ip = netif::ParseIPv4(n.IP);
      if (n.Iface.empty() || !ip) return std::nullopt;
      return gateway::LanPrefix{*ip, netif::Prefix{*ip, 24}.Masked()};
    };
    r.readNeighbours = [] { return gateway::Neighbours{{"192.168.1.1", "aa:bb:cc:00:11:22"}}; };
    // A socket on loopback that nothing writes to: the server serves it until it is stopped.
    r.listen = [](dhcp::Server&) -> Result<int> {
      int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
      sockaddr_in sa{};
      sa.sin_family = AF_INET;
      sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return Fail(Error::FromErrno("bind"));
      return fd;
    };
    if (adjust) adjust(r);
    bool supported = r.supported;
    gw = makeGateway(*app, sys, std::move(r));
    app->services().gateway = gw;
    // The gateway's first probe of the LAN, as the state refresh starts it: the gateway is then
    // in effect, and its first check of the LAN for DHCP servers has ended.
    gw->probeSoon();
    if (!hold) {
      EXPECT_TRUE(testing::Eventually([&] {
        Json v = gw->view(stored(), "on");
        return v.value("status", "") == "on" && (!supported || v["auto"].contains("checked"));
      })) << gw->view(stored(), "on").dump();
    }
  }
  ~AutoLan() {
    release();
    if (app) app->shutdown();
    app.reset();
  }
  void answer(std::vector<IPv4> s) {
    std::lock_guard lock(mu);
    servers = std::move(s);
  }
  void hold() {
    std::lock_guard lock(mu);
    held = true;
  }
  void release() {
    {
      std::lock_guard lock(mu);
      held = false;
    }
    cv.notify_all();
  }
  settings::Settings stored() { return app->settings().Get(); }
  Json view() { return gw->view(stored(), "on")["auto"]; }
  int probesNow() { return probes.load(); }
  std::string status() { return view().value("status", ""); }
  std::string detail() { return view().value("detail", ""); }
  void sync() { gw->sync(stored()); }
};

const std::string kLeased =
    "This computer gets its address from DHCP. Give it a fixed (manual) address in the system's network settings "
    "first: with the router's DHCP off, a leased address is lost when the lease ends, and the whole LAN goes down "
    "with it";
const std::string kOtherLAN =
    "This isn't the LAN it was turned on for, so Zorel hands out no addresses here. To use it here, turn it off and "
    "on again";

// Turning on is refused, saving nothing, whenever the LAN isn't safe to serve.
TEST(GatewayAuto, TurningOnIsRefusedAndSavesNothing) {
  struct Case {
    const char* name;
    gateway::Network net;
    std::vector<IPv4> servers;
    bool supported;
    std::string want;
    bool probed;
  };
  gateway::Network lan{.IP = "192.168.1.10", .Iface = "lan0", .Router = "192.168.1.1"};
  gateway::Network leased = lan;
  leased.DHCP = true;
  gateway::Network noRouter = lan;
  noRouter.Router.clear();
  std::vector<Case> cases = {
      {"another server answers", lan, {A("192.168.1.1"), A("192.168.1.7")}, true,
       "192.168.1.1, 192.168.1.7 still hands out addresses: turn its DHCP service off, then check again", true},
      {"own address leased", leased, {}, true, kLeased, false},
      {"router unknown", noRouter, {}, true,
       "This LAN's router (the default gateway) isn't known, so no addresses can be handed out: set the router's "
       "address in this computer's network settings first",
       false},
      {"not on a LAN", gateway::Network{.Iface = "lan0"}, {}, true, "This computer isn't on a LAN", false},
      {"not supported here", lan, {}, false, "Handing out addresses isn't available on this system yet", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AutoLan t(kGatewayOn, [&](AutoReach& r) { r.supported = c.supported; });
    t.sys->set(c.net);
    t.answer(c.servers);
    int before = t.probesNow();
    Status st = setGatewayAuto(*t.app, true);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), c.want);
    EXPECT_EQ(t.probesNow() > before, c.probed);
    EXPECT_FALSE(t.stored().GatewayAuto);
    EXPECT_EQ(t.stored().GatewayAutoLAN, "");
    EXPECT_EQ(t.view().value("supported", true), c.supported);
    EXPECT_EQ(t.status(), "");
  }
}

TEST(GatewayAuto, TurningOnServesAtOnceAndOffLeavesNoStatus) {
  AutoLan t;
  ASSERT_TRUE(setGatewayAuto(*t.app, true));
  EXPECT_TRUE(t.stored().GatewayAuto);
  EXPECT_EQ(t.stored().GatewayAutoLAN, "192.168.1.0/24 192.168.1.1 aa:bb:cc:00:11:22");
  EXPECT_EQ(t.status(), "on");
  EXPECT_EQ(t.view().value("pool", ""), "192.168.1.100 – 192.168.1.249");
  ASSERT_TRUE(setGatewayAuto(*t.app, false));
  EXPECT_FALSE(t.stored().GatewayAuto);
  EXPECT_EQ(t.status(), "");
  EXPECT_FALSE(t.view().contains("pool"));
}

// Launched with handing-out stored on, the server waits for a fresh check of the LAN, and
// starts by itself once it cleared.
TEST(GatewayAuto, ARestartShowsStartingUntilAFreshCheckClearsTheLan) {
  AutoLan t(R"({"language":"en","gateway":true,"tun":true,"paused":false,"gatewayAuto":true,)"
            R"("gatewayAutoLan":"192.168.1.0/24 192.168.1.1 aa:bb:cc:00:11:22"})",
            {}, true);
  ASSERT_TRUE(testing::Eventually([&] { return t.probesNow() == 1 && t.gw->view(t.stored(), "on")["status"] == "on"; }));
  EXPECT_EQ(t.status(), "starting");
  EXPECT_EQ(t.detail(), "Making sure no other DHCP server is on the LAN…");
  t.release();
  EXPECT_TRUE(testing::Eventually([&] { return t.status() == "on"; })) << t.view().dump();
}

// A clearance that finds another server keeps handing-out wanted without a server.
TEST(GatewayAuto, AClearanceThatFindsAnotherServerStartsNothing) {
  AutoLan t(R"({"language":"en","gateway":true,"tun":true,"paused":false,"gatewayAuto":true,)"
            R"("gatewayAutoLan":"192.168.1.0/24 192.168.1.1 aa:bb:cc:00:11:22"})",
            {}, true);
  t.answer({A("192.168.1.1")});
  t.release();
  const std::string found =
      "192.168.1.1 hands out addresses, so Zorel didn't start to. It goes on by itself once that DHCP is off";
  EXPECT_TRUE(testing::Eventually([&] { return t.detail() == found; })) << t.view().dump();
  EXPECT_EQ(t.status(), "error");
  EXPECT_TRUE(t.stored().GatewayAuto);
}

// A server found while ours runs (the periodic re-check) stops ours, with a device still
// holding one of its leases.
TEST(GatewayAuto, ASecondServerFoundStopsOurs) {
  AutoLan t;
  testing::WriteFile(t.tmp / "data/gateway-leases.json",
                     R"([{"mac":"aa:bb:cc:00:00:07","ip":"192.168.1.7","expires":")" +
                         FormatRFC3339Nano(std::chrono::system_clock::now() + std::chrono::hours(1)) + R"("}])");
  ASSERT_TRUE(setGatewayAuto(*t.app, true));
  ASSERT_EQ(t.status(), "on");
  EXPECT_EQ(t.view().value("leases", 0), 1);
  t.answer({A("192.168.1.5")});
  ASSERT_TRUE(probeDHCP(*t.app));
  EXPECT_EQ(t.status(), "error");
  t.sync();
  EXPECT_EQ(t.status(), "error");
  EXPECT_EQ(t.detail(), "192.168.1.5 hands out addresses too, so devices would go between the two: Zorel stopped handing them out");
  EXPECT_FALSE(t.view().contains("pool"));
}

// Moved to a LAN with another router: the server stops and stays off there.
TEST(GatewayAuto, AnotherLanStopsTheServer) {
  AutoLan t;
  ASSERT_TRUE(setGatewayAuto(*t.app, true));
  ASSERT_EQ(t.status(), "on");
  t.sys->set(gateway::Network{.IP = "192.168.1.10", .Iface = "lan0", .Router = "192.168.1.254"});
  t.sync();
  EXPECT_EQ(t.status(), "error");
  EXPECT_EQ(t.detail(), kOtherLAN);
  EXPECT_FALSE(t.view().contains("pool"));
}

// A turning on overtaken by a turning off before it saves saves nothing: the newer one decides.
TEST(GatewayAuto, ARequestOvertakenByANewerOneSavesNothing) {
  AutoLan t;
  Status off = Ok();
  bool once = false;
  t.duringProbe = [&] {
    if (std::exchange(once, true)) return;
    off = setGatewayAuto(*t.app, false);
  };
  Status on = setGatewayAuto(*t.app, true);
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().kind(), Error::kKindCanceled);
  EXPECT_TRUE(off);
  EXPECT_FALSE(t.stored().GatewayAuto);
  EXPECT_EQ(t.stored().GatewayAutoLAN, "");
  EXPECT_EQ(t.status(), "");
}

// A gateway sync that read the settings just before handing-out was turned on takes its lock
// after the server started: it must not stop that server as off the LAN.
TEST(GatewayAuto, ASyncThatReadBeforeTurningOnKeepsTheNewServer) {
  std::mutex m;
  std::condition_variable cv;
  bool paused = false, go = false;
  std::thread::id late;
  AutoLan t(kGatewayOn, [&](AutoReach& r) {
    r.beforeLock = [&] {
      std::unique_lock lock(m);
      if (std::this_thread::get_id() != late || go) return;
      paused = true;
      cv.notify_all();
      cv.wait(lock, [&] { return go; });
    };
  });
  std::thread sync([&] {
    {
      std::lock_guard lock(m);
      late = std::this_thread::get_id();
    }
    t.sync();
  });
  {
    std::unique_lock lock(m);
    ASSERT_TRUE(cv.wait_for(lock, 10s, [&] { return paused; }));
  }
  Status on = setGatewayAuto(*t.app, true);
  {
    std::lock_guard lock(m);
    go = true;
  }
  cv.notify_all();
  sync.join();
  ASSERT_TRUE(on) << on.error().message();
  EXPECT_EQ(t.status(), "on") << t.view().dump();
}

// The gateway's probe follows a move of this computer's LAN address with a new configuration,
// but only from an address a configuration was built for: while none was (nothing built yet,
// or the LAN had no address then), every probe would apply again, every few seconds.
TEST(GatewayAuto, TheProbeAppliesOnlyWhenTheLanAddressMoved) {
  AutoLan t;
  ASSERT_TRUE(t.app);
  ASSERT_TRUE(testing::Eventually([&] { return t.gw->view(t.stored(), "on").value("status", "") == "on"; }));
  // The probe's apply would follow its view at once: a second is long enough to see it.
  EXPECT_FALSE(testing::Eventually([&] { return t.takeover->applies.load() > 0; }, 1s))
      << "a probe applied with no address built for";
  // A build for the address, then the address moves: the next probe (at least 4 s after the
  // first) applies.
  EXPECT_EQ(t.gw->lanAddr(t.stored()), "192.168.1.10");
  t.sys->set({.IP = "192.168.1.20", .Iface = "lan0", .Router = "192.168.1.1"});
  EXPECT_TRUE(testing::Eventually([&] {
    t.gw->probeSoon();
    return t.takeover->applies.load() > 0;
  }, 20s, 200ms)) << "the probe did not follow the moved address";
}

// Turning the gateway on is one settings change (the gateway, TUN on, takeover resumed, the
// system proxy giving way to a paused takeover); when the core then refuses to apply, the
// settings stay changed and the error is the apply's.
TEST(GatewaySwitch, AFailedApplyLeavesTheSettingsChanged) {
  AutoLan t(R"({"language":"en","gateway":false,"tun":false,"paused":true,"systemProxy":true})", {}, true);
  t.release();
  // Not root: the TUN device is not looked for.
  tun::hooks().euid = [] { return uid_t(1000); };
  struct Reset {
    ~Reset() { tun::resetHooks(); }
  } reset;
  Status on = setGateway(*t.app, true);
  ASSERT_FALSE(on) << "there is no core to apply to";
  settings::Settings s = t.stored();
  EXPECT_TRUE(s.Gateway);
  EXPECT_TRUE(s.Tun);
  EXPECT_FALSE(s.Paused);
  EXPECT_FALSE(s.SystemProxy);

  // Turning off ends automatic handing-out in the same change, and leaves TUN as it is.
  ASSERT_TRUE(t.app->settings().Update([](settings::Settings& x) {
    x.GatewayAuto = true;
    x.GatewayAutoLAN = "lan0|192.168.1.10|192.168.1.0/24";
  }));
  Status off = setGateway(*t.app, false);
  EXPECT_FALSE(off);
  s = t.stored();
  EXPECT_FALSE(s.Gateway);
  EXPECT_FALSE(s.GatewayAuto);
  EXPECT_EQ(s.GatewayAutoLAN, "");
  EXPECT_TRUE(s.Tun);
}

}  // namespace gateway_auto_test
}  // namespace zorel::app
