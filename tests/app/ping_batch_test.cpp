// Ping results gathered between showings: a batch is due a second after its first result, and
// showing it keeps the newest result of each node over what was shown before.
#include <gtest/gtest.h>

#include "app/node_tests.h"

namespace zorel::app {
namespace {

using namespace std::chrono_literals;

TEST(PingBatch, IsDueASecondAfterItsFirstResultAndKeepsTheNewestOfEachNode) {
  SteadyTime t0{};
  SysTime at{};
  struct Add {
    std::string node;
    int64_t ms;
    Duration after;  // since t0
    bool due;
  };
  struct Case {
    std::string name;
    std::vector<Add> adds;
    std::map<std::string, int64_t> shown;  // what Merge gives over {"a": 1, "z": 9}
  } cases[] = {
      {"one result", {{"a", 5, 0ms, false}}, {{"a", 5}, {"z", 9}}},
      {"a round within the second",
       {{"a", 5, 0ms, false}, {"b", 6, 300ms, false}, {"c", 0, 999ms, false}},
       {{"a", 5}, {"b", 6}, {"c", 0}, {"z", 9}}},
      {"a long round", {{"a", 5, 0ms, false}, {"b", 6, 1000ms, true}, {"c", 7, 1500ms, true}},
       {{"a", 5}, {"b", 6}, {"c", 7}, {"z", 9}}},
      {"the same node twice: the last result stands",
       {{"b", 6, 0ms, false}, {"b", 0, 200ms, false}, {"b", 8, 400ms, false}}, {{"a", 1}, {"b", 8}, {"z", 9}}},
      {"a failed ping after a good one", {{"z", 12, 0ms, false}, {"z", 0, 10ms, false}}, {{"a", 1}, {"z", 0}}},
  };
  auto base = std::make_shared<const PingBatch::Map>(PingBatch::Map{{"a", {1, at}}, {"z", {9, at}}});
  for (const auto& c : cases) {
    PingBatch batch;
    EXPECT_EQ(batch.Merge(base), nullptr) << c.name << ": an empty batch changes nothing";
    for (const auto& a : c.adds)
      EXPECT_EQ(batch.Add(a.node, PingResult{a.ms, at + a.after}, t0 + a.after), a.due) << c.name << ": " << a.node;
    EXPECT_FALSE(batch.empty()) << c.name;
    auto merged = batch.Merge(base);
    ASSERT_NE(merged, nullptr) << c.name;
    std::map<std::string, int64_t> got;
    for (const auto& [n, r] : *merged) got[n] = r.ms;
    EXPECT_EQ(got, c.shown) << c.name;
    EXPECT_TRUE(batch.empty()) << c.name;
    EXPECT_EQ(base->at("a").ms, 1) << c.name << ": the map shown before is never changed";
    // The next batch starts its own second.
    EXPECT_FALSE(batch.Add("a", PingResult{3, at}, t0 + 10s)) << c.name;
    EXPECT_TRUE(batch.Add("a", PingResult{4, at}, t0 + 11s)) << c.name;
  }
}

}  // namespace
}  // namespace zorel::app
