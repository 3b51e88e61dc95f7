/*
 * Checks the warnings given before the gateway is turned off or set back to manual, and the steps
 * suggested for each state. Each test builds the gateway's state as JSON with View, passes it to
 * an advice function and looks at whether a risk comes back and how it reads. All state goes in as
 * arguments, so no daemon or network is needed. The texts depend on the language in force: a
 * global environment sets English before the tests run, and the Chinese test switches it for
 * itself.
 */
#include <gtest/gtest.h>

#include "gateway/advice.h"
#include "i18n/i18n.h"

namespace zorel::gateway {
namespace {

// The state of a wanted gateway at fixed addresses, with 14 leases. The automatic step has its own
// wanted and status, apart from the gateway's. Tests of a gateway that is off change "wanted"
// afterwards.
Json View(std::string status, bool autoWanted = false, std::string autoStatus = "") {
  Json v = {{"wanted", true}, {"status", status}, {"ip", "192.168.1.10"}, {"router", "192.168.1.1"},
            {"wifi", false},  {"dhcp", false},    {"firewall", false}};
  v["auto"] = {{"wanted", autoWanted}, {"status", autoStatus}, {"servers", Json::array()}, {"leases", 14}};
  return v;
}

TEST(Advice, OffRisk) {
  Json off = View("on");
  off["wanted"] = false;
  // A gateway that isn't wanted carries no risk, even with its status still "on".
  EXPECT_FALSE(gatewayOffRisk(Json::array(), off));
  // With the automatic step on, the leases alone are a risk: the device list is empty here.
  auto a = gatewayOffRisk(Json::array(), View("on", true, "on"));
  ASSERT_TRUE(a);
  EXPECT_NE(a->message().find("automatic, 14 leases"), std::string::npos);
  // Two of the three are online, so the message counts 2. The one without a name is shown by its
  // address alone.
  Json devs = Json::array({{{"ip", "192.168.1.50"}, {"name", "tv"}, {"online", true}},
                           {{"ip", "192.168.1.51"}, {"online", true}},
                           {{"ip", "192.168.1.52"}, {"online", false}}});
  auto m = gatewayOffRisk(devs, View("on"));
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->message().starts_with("2 devices go out through this machine now (tv (192.168.1.50), 192.168.1.51)"));
  EXPECT_NE(m->message().find("(192.168.1.1)"), std::string::npos);
  EXPECT_FALSE(gatewayOffRisk(Json::array({devs[2]}), View("on")));
}

TEST(Advice, ManualRisk) {
  EXPECT_FALSE(gatewayManualRisk({}, std::nullopt, View("on")));
  // Another DHCP server answers, so devices can still get an address and going back to manual is
  // no risk.
  EXPECT_FALSE(gatewayManualRisk({"192.168.1.1"}, std::nullopt, View("on", true, "on")));
  // A failed probe counts as a risk: no server in the list then doesn't mean that none is there.
  auto e = gatewayManualRisk({}, Error("timeout"), View("on", true, "on"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message().starts_with("Couldn't tell whether the router's DHCP is back on: timeout"));
  auto n = gatewayManualRisk({}, std::nullopt, View("on", true, "on"));
  ASSERT_TRUE(n);
  EXPECT_NE(n->message().find("(14 leases)"), std::string::npos);
}

// An agent speaking Chinese reads the refusals in their own wording, filled like the English.
TEST(Advice, RisksInChinese) {
  Json devs = Json::array({{{"ip", "192.168.1.50"}, {"name", "tv"}, {"online", true}}});
  // Set before the table, because the advice functions run while the table is initialised.
  i18n::Scope zh("zh");
  struct Case {
    const char* name;
    std::optional<Error> got;
    const char* want;
  } cases[] = {
      {"automatic step on", gatewayOffRisk(devs, View("on", true, "on")),
       "Zorel 正在给局域网分配地址（自动，14 个租约）：现在关闭网关，从这里领到地址的设备都会没有路由器、断网。"},
      {"devices online", gatewayOffRisk(devs, View("on")),
       "有 1 台设备正经过这台电脑上网（tv (192.168.1.50)）：关闭网关后，它们要等各自改回原来的路由器（192.168.1.1）才能上网"},
      {"probe failed", gatewayManualRisk({}, Error("timeout"), View("on", true, "on")),
       "没法确认路由器的 DHCP 是否已重新打开：timeout。退回手动后，从这里领到地址的设备可能断网；"},
      {"no other server", gatewayManualRisk({}, std::nullopt, View("on", true, "on")),
       "局域网里没有别的 DHCP 服务器在应答：现在退回手动，从这里领到地址的设备（14 个租约）续不了租，会断网。"},
  };
  for (const auto& c : cases) {
    // The message is read through the optional below, so a missing risk has to end the test here.
    ASSERT_TRUE(c.got) << c.name;
    EXPECT_TRUE(c.got->message().starts_with(c.want)) << c.name << ": " << c.got->message();
    EXPECT_TRUE(c.got->message().ends_with("force: true")) << c.name;
  }
}

TEST(Advice, NextSteps) {
  Json off = View("on");
  off["wanted"] = false;
  auto steps = gatewayNext(Json::array(), off);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]["who"], "agent");
  steps = gatewayNext(Json::array(), View("install"));
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(steps[0]["who"], "user");
  Json manual = View("on");
  manual["wifi"] = true;
  manual["dhcp"] = true;
  steps = gatewayNext(Json::array(), manual);
  // With both flags set, the order is: two preparations on this machine, the work on each device,
  // then a step for the agent.
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_TRUE(steps[0]["do"].get<std::string>().starts_with("Give this machine a fixed address"));
  EXPECT_TRUE(steps[1]["do"].get<std::string>().starts_with("This machine is on Wi-Fi"));
  EXPECT_EQ(steps[2]["do"], "On each device that should use the gateway: IPv4 manual, router 192.168.1.10, DNS "
                            "192.168.1.10 and no second DNS server.");
  EXPECT_EQ(steps[3]["who"], "agent");
  Json err = View("on", true, "error");
  // Two plain strings in braces become a JSON array here, and the step names both, joined by a
  // comma.
  err["auto"]["servers"] = {"192.168.1.1", "192.168.1.2"};
  steps = gatewayNext(Json::array(), err);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_NE(steps[0]["do"].get<std::string>().find("192.168.1.1, 192.168.1.2"), std::string::npos);
}

}  // namespace
}  // namespace zorel::gateway

namespace {
// Every test of this folder reads the English texts.
struct English : ::testing::Environment {
  void SetUp() override { zorel::i18n::Set("en"); }
};
// The variable is there so that the registration runs during static initialisation, before the
// tests start. GoogleTest owns the environment and deletes it, so nothing here may.
const auto* const kEnglish = ::testing::AddGlobalTestEnvironment(new English);
}  // namespace
