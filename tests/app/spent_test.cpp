// The usage of a time range by route group, from the monitor's ledger.
#include "app/spent.h"

#include <gtest/gtest.h>

#include "app/app.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Hands spent() a canned usage report through a stub monitor and checks the sums, host rows and
// JSON made from it. The stub goes into Services before the App is built, while its report is
// filled afterwards, because the report needs the name of a route the App itself made. The test
// keeps its own shared_ptr to the stub for that, and to read back the arguments spent() passed on.
class LedgerStub : public Monitor {
 public:
  monitor::UsageReport usage(Duration range, int n) override {
    asked = {range, n};
    return report;
  }
  monitor::UsageReport report;
  std::pair<Duration, int> asked{};
};

TEST(Spent, CreditsCoreGroupsToTheirRouteGroups) {
  testing::TempDir tmp;
  testing::ScopedEnv core{"KAVO_CORE", tmp / "no-core"};
  i18n::Set("en");
  testing::WriteFile(tmp / "data/settings.json", R"({"language":"en"})");
  auto stub = std::make_shared<LedgerStub>();
  Services svc;
  svc.monitor = stub;
  auto a = App::newApp(AppDeps{.dataDir = tmp / "data", .resourcesDir = tmp / "res", .services = svc});
  ASSERT_TRUE(a) << a.error().message();
  auto& app = **a;

  // Two core groups of one route group (the group and its automatic sub-group), one core group
  // of no route group.
  const routes::Route* own = nullptr;
  for (const auto& r : *app.routes())
    if (!own && !r.Direct && r.ID != "default") own = &r;
  ASSERT_NE(own, nullptr);
  std::string id = own->ID;
  SysTime since = std::chrono::system_clock::now() - 5min;
  stub->report.Since = since;
  // 100 and 20 both land on the route's id, giving 120; the 7 of "Elsewhere" match no route group
  // and so stay out of ByRoute.
  stub->report.ByGroup = {{own->Name, 100}, {own->Name + "·自动", 20}, {"Elsewhere", 7}};
  stub->report.Hosts = {{{"a.example", "curl", own->Name}, 90}, {{"b.example", "", "Elsewhere"}, 7}};
  stub->report.Blocked = 2;
  stub->report.Failed = 3;

  Spent s = spent(app, 10min, 8);
  EXPECT_EQ(stub->asked, std::make_pair(Duration(10min), 8));
  EXPECT_EQ(s.Range, Duration(10min));
  EXPECT_EQ(s.Since, since);
  EXPECT_EQ(s.ByRoute, (std::map<std::string, int64_t>{{id, 120}}));
  EXPECT_EQ(s.Blocked, 2);
  EXPECT_EQ(s.Failed, 3);
  // Unlike ByRoute, the host list keeps the unmatched row, with an empty route.
  EXPECT_EQ(s.Hosts, (std::vector<HostSpent>{{"a.example", "curl", id, 90}, {"b.example", "", "", 7}}));

  Json j = ToJson(s);
  // The range is written in nanoseconds: 10 min = 600 s = 600000000000.
  EXPECT_EQ(j["range"], 600000000000LL);
  EXPECT_EQ(j["byRoute"][id], 120);
  EXPECT_EQ(j["hosts"][1]["route"], "");
  EXPECT_TRUE(j.contains("since"));
  app.shutdown();
}

}  // namespace
}  // namespace zorel::app
