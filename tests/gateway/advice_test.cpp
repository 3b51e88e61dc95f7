#include <gtest/gtest.h>

#include "gateway/advice.h"
#include "i18n/i18n.h"

namespace zorel::gateway {
namespace {

Json View(std::string status, bool autoWanted = false, std::string autoStatus = "") {
  Json v = {{"wanted", true}, {"status", status}, {"ip", "192.168.1.10"}, {"router", "192.168.1.1"},
            {"wifi", false},  {"dhcp", false},    {"firewall", false}};
  v["auto"] = {{"wanted", autoWanted}, {"status", autoStatus}, {"servers", Json::array()}, {"leases", 14}};
  return v;
}

TEST(Advice, OffRisk) {
  Json off = View("on");
  off["wanted"] = false;
  EXPECT_FALSE(gatewayOffRisk(Json::array(), off));
  auto a = gatewayOffRisk(Json::array(), View("on", true, "on"));
  ASSERT_TRUE(a);
  EXPECT_NE(a->message().find("automatic, 14 leases"), std::string::npos);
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
  EXPECT_FALSE(gatewayManualRisk({"192.168.1.1"}, std::nullopt, View("on", true, "on")));
  auto e = gatewayManualRisk({}, Error("timeout"), View("on", true, "on"));
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->message().starts_with("Couldn't tell whether the router's DHCP is back on: timeout"));
  auto n = gatewayManualRisk({}, std::nullopt, View("on", true, "on"));
  ASSERT_TRUE(n);
  EXPECT_NE(n->message().find("(14 leases)"), std::string::npos);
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
  ASSERT_EQ(steps.size(), 4u);
  EXPECT_TRUE(steps[0]["do"].get<std::string>().starts_with("Give this machine a fixed address"));
  EXPECT_TRUE(steps[1]["do"].get<std::string>().starts_with("This machine is on Wi-Fi"));
  EXPECT_EQ(steps[2]["do"], "On each device that should use the gateway: IPv4 manual, router 192.168.1.10, DNS "
                            "192.168.1.10 and no second DNS server.");
  EXPECT_EQ(steps[3]["who"], "agent");
  Json err = View("on", true, "error");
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
const auto* const kEnglish = ::testing::AddGlobalTestEnvironment(new English);
}  // namespace
