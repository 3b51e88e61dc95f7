/*
 * Checks how the monitor's rates and events become one tick for display, and how group byte counts
 * become totals for the day. RouteOf is handed to both makeTick and addGroupBytes as the map from
 * core groups to route groups; traffic of groups it answers with an empty string is left out of
 * the route totals.
 */
#include "app/tick.h"

#include <gtest/gtest.h>

#include "config/input.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

// Core groups "AI" and "AI·自动" belong to the route group "ai"; nothing else does.
std::string RouteOf(const std::string& group, const std::string&) {
  // The separator is part of the prefix, so a group named "AIX" would not count as a sub-group.
  return group == "AI" || group.starts_with("AI·") ? "ai" : "";
}

monitor::Rate Rate(std::string id, std::string app, std::string host, int64_t down, SysTime start, std::string group = "AI") {
  monitor::Rate r;
  r.ID = std::move(id);
  r.App = std::move(app);
  r.Host = std::move(host);
  r.DownRate = down;
  r.UpRate = 1;
  r.Start = start;
  r.Group = std::move(group);
  r.Rule = "DomainSuffix";
  return r;
}

TEST(Tick, AppsRankedAndCapped) {
  SysTime t0 = std::chrono::system_clock::now();
  TickInput in;
  // Two applications with equal rates: the one with more connections first.
  in.rates.push_back(Rate("1", "curl", "a.example", 100, t0));
  in.rates.push_back(Rate("2", "wget", "b.example", 60, t0));
  // Brings wget to 60 + 40 = 100, level with curl, so the connection count has to decide. Its
  // group has no route, but the application still gets "ai".
  in.rates.push_back(Rate("3", "wget", "c.example", 40, t0 - 1s, "Other"));
  // Eight more applications at rates 10 down to 3 make ten in all, so the two slowest fall off the
  // list.
  for (int i = 0; i < 8; i++) in.rates.push_back(Rate("x" + std::to_string(i), "app" + std::to_string(i), "h", 10 - i, t0));
  Tick t = makeTick(in, RouteOf);
  ASSERT_EQ(t.Apps.size(), 8u) << "a ninth application is not listed";
  EXPECT_EQ(t.Apps[0].App, "wget");
  EXPECT_EQ(t.Apps[0].Conns, 2);
  EXPECT_EQ(t.Apps[0].Down, 100);
  EXPECT_EQ(t.Apps[0].Host, "b.example") << "its top connection has the highest rate";
  EXPECT_EQ(t.Apps[0].Route, "ai");
  EXPECT_EQ(t.Apps[1].App, "curl");
  // No events were put in, and the JSON must still hold an empty array, not null.
  EXPECT_TRUE(ToJson(t)["events"].is_array());
}

TEST(Tick, EventsAndRoutes) {
  TickInput in;
  // The first two add up to 500 for "ai"; "GLOBAL" has no route group and gets no entry.
  in.now.ByGroup = {{"AI", 300}, {"AI·自动", 200}, {"GLOBAL", 50}};
  monitor::Event e;
  e.App = "curl";
  e.Host = "a.example";
  // The chain runs from the node to the outermost group. The node is shown without its provider
  // part, and a chain of only "DIRECT" shows no node.
  e.Chains = {config::CoreNodeName("HK 1", "aaaaaa"), "AI·自动", "AI"};
  e.Failed = true;
  in.events.push_back(e);
  monitor::Event direct;
  direct.App = "ssh";
  direct.Host = "b";
  direct.Chains = {"DIRECT"};
  in.events.push_back(direct);
  in.now.Unnamed = true;
  Tick t = makeTick(in, RouteOf);
  EXPECT_EQ(t.ByRoute.at("ai"), 500) << "rates of one route group's core groups add up";
  EXPECT_EQ(t.ByRoute.size(), 1u);
  ASSERT_EQ(t.Events.size(), 2u);
  EXPECT_EQ(t.Events[0].Text, "curl → a.example");
  EXPECT_EQ(t.Events[0].Route, "ai");
  EXPECT_EQ(t.Events[0].Node, "HK 1");
  EXPECT_TRUE(t.Events[0].Failed);
  EXPECT_EQ(t.Events[1].Node, "");
  EXPECT_FALSE(t.AppsUnknown) << "only when processes are looked up always";
  in.findAlways = true;
  EXPECT_TRUE(makeTick(in, RouteOf).AppsUnknown);
}

TEST(Tick, DayTotalsStartAfreshOnANewDay) {
  DayShare d;
  addGroupBytes(d, "2026-12-16", {{"AI", 1000}, {"Other", 50}}, RouteOf);
  // The counts passed in are running totals, so the second call brings "ai" to 1500, not 2500.
  addGroupBytes(d, "2026-12-16", {{"AI", 1500}, {"Other", 80}}, RouteOf);
  EXPECT_EQ(d.routeBytes["ai"], 1500);
  EXPECT_EQ(d.routeBytes.size(), 1u);
  // Midnight: only the growth since the last tick counts for the new day.
  addGroupBytes(d, "2026-12-17", {{"AI", 1700}}, RouteOf);
  // 1700 now less the 1500 seen at the last call leaves 200 for the new day.
  EXPECT_EQ(d.routeBytes["ai"], 200);
}

}  // namespace
}  // namespace zorel::app
