// A gateway device's own route, named as agents name a route group everywhere else (its id,
// its name, or the title list_routes shows, in the route order list_routes uses), through the
// controller against the stand-in core; a name no group has is refused with it quoted.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/gateway.h"
#include "base/format.h"
#include "gateway/system.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace device_route_standin_test {

// A LAN whose address is on no interface here: any IPv4 address counts as a device's.
class NoLan : public gateway::System {
 public:
  bool AnswersDNS(const std::string&) override { return false; }
  Result<bool> Forwarding() override { return false; }
  Result<std::pair<gateway::Release, std::function<bool()>>> KeepAwake() override {
    return std::pair<gateway::Release, std::function<bool()>>{[] {}, [] { return true; }};
  }
  gateway::Network GetNetwork() override { return {.IP = "192.0.2.10", .Iface = "eth0", .Router = "192.0.2.1"}; }
  Status Prepare(const std::string&, const std::vector<gateway::Step>&) override { return Ok(); }
  bool Ready() override { return true; }
  Status SetForwarding(bool) override { return Ok(); }
};

class NoDesktop : public SystemProxy {};

class DeviceRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    auto port = core::FreePort();
    ASSERT_TRUE(port);
    testing::WriteFile(tmp_ / "data/settings.json",
                       Sprintf(R"({"language":"en","mixedPort":%d,"testUrl":"http://127.0.0.1:9/","devNetOff":true})", *port));
    AppDeps deps{.dataDir = tmp_ / "data", .resourcesDir = tmp_ / "res"};
    deps.services.proxy = std::make_shared<NoDesktop>();
    auto a = App::newApp(std::move(deps));
    ASSERT_TRUE(a) << a.error().message();
    app_ = std::move(*a);
    app_->services().gateway = makeGateway(*app_, std::make_shared<NoLan>());
    ASSERT_TRUE(app_->applyConfig());
  }
  void TearDown() override {
    if (app_) app_->shutdown();
    app_.reset();
  }
  // The route the device's entry in the settings names ("" without an entry).
  std::string RouteOf(const std::string& ip) {
    for (const auto& d : app_->settings().Get().GatewayDevices)
      if (d.IP == ip) return d.Route;
    return "";
  }

  testing::TempDir tmp_;
  testing::ScopedEnv core_{"KAVO_CORE", testing::BuiltProgram("tools/standin-core/mihomo-standin")};
  testing::ScopedEnv lang_{"ZOREL_LANG", std::nullopt};
  std::unique_ptr<App> app_;
};

TEST_F(DeviceRoute, TakesTheNamesListRoutesShows) {
  std::string work;
  ASSERT_TRUE(app_->updateSettingsAnd([&](settings::Settings& s) { work = s.Routing.AddGroup(s.Rules, "Work"); }));
  ASSERT_FALSE(work.empty());
  struct Case {
    std::string route;  // as the agent wrote it
    std::string id;     // the group it names
  };
  const Case cases[] = {
      {"media", "media"},         // the id
      {"MEDIA", "media"},         // the id in another case
      {"流媒体", "media"},        // a built-in group's own name
      {"Streaming", "media"},     // its English title, as list_routes shows it in English
      {"streaming", "media"},     // the title in another case
      {" Other ", "default"},     // the default route's title, spaces around it
      {"Direct", "direct"},       // a direct group
      {"Work", work},             // a user's group by the name it was given
      {"work", work},
      {work, work},               // and by its id
  };
  const std::string ip = "192.0.2.50";
  for (const Case& c : cases) {
    Status st = routeDevice(*app_, ip, c.route);
    ASSERT_TRUE(st) << c.route << ": " << st.error().message();
    EXPECT_EQ(RouteOf(ip), c.id) << c.route;
  }
  // A name no group has is refused, quoted as the other refusals quote it, with the ids in
  // list_routes' order (the default route last).
  for (const std::string bad : {"Nowhere", "Say \"hi\""}) {
    Status st = routeDevice(*app_, ip, bad);
    ASSERT_FALSE(st) << bad;
    EXPECT_TRUE(st.error().message().starts_with(Sprintf("No such route: %q (", bad))) << st.error().message();
    EXPECT_NE(st.error().message().find(work), std::string::npos) << st.error().message();
    EXPECT_TRUE(st.error().message().ends_with(", default)")) << st.error().message();
    EXPECT_EQ(RouteOf(ip), work) << "a refusal changes nothing";
  }
}

// A routing provider that is not in force (here: one that no longer exists) leaves Zorel's own
// groups routing, so a device can still be given one of them.
TEST_F(DeviceRoute, NamedRoutingProviderNotInForceDoesNotRefuse) {
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) { s.ImportedRouting = "gone"; }));
  ASSERT_EQ(app_->settings().Get().ImportedRouting, "gone");
  Status st = routeDevice(*app_, "192.0.2.51", "media");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(RouteOf("192.0.2.51"), "media");
}

// A device is named as the command line shows it, in any script and letter case.
TEST_F(DeviceRoute, FindsDeviceNamesInAnyLetterCase) {
  ASSERT_TRUE(app_->updateSettingsAnd([](settings::Settings& s) {
    s.GatewayDevices = {{.IP = "192.0.2.60", .MAC = "aa:bb:cc:00:00:60", .Name = "Телефон", .Bypass = true},
                        {.IP = "192.0.2.61", .MAC = "aa:bb:cc:00:00:61", .Name = "Über-PC", .Bypass = true},
                        {.IP = "192.0.2.62", .MAC = "aa:bb:cc:00:00:62", .Name = "straße", .Bypass = true}};
  }));
  struct Case {
    std::string device, route, ip, id;
  };
  const Case cases[] = {
      {"телефон", "media", "192.0.2.60", "media"},
      {"ТЕЛЕФОН", "direct", "192.0.2.60", "direct"},
      {"über-pc", "media", "192.0.2.61", "media"},
      {"ÜBER-pc", "direct", "192.0.2.61", "direct"},
  };
  for (const Case& c : cases) {
    Status st = routeDevice(*app_, c.device, c.route);
    ASSERT_TRUE(st) << c.device << ": " << st.error().message();
    EXPECT_EQ(RouteOf(c.ip), c.id) << c.device;
  }
  // Letter case only: ß is not "ss".
  Status st = routeDevice(*app_, "STRASSE", "media");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "No such device: STRASSE (zorel gateway devices lists them)");
  EXPECT_EQ(RouteOf("192.0.2.62"), "");
}

}  // namespace device_route_standin_test
}  // namespace zorel::app
