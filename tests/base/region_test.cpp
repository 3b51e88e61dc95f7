#include "base/region.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zorel::region {
namespace {

// A map of long names, as a decoded answer holds them.
std::unique_ptr<std::map<std::string, std::vector<int>>> Build(int n) {
  auto m = std::make_unique<std::map<std::string, std::vector<int>>>();
  for (int i = 0; i < n; i++) (*m)["a node name longer than the short-string buffer " + std::to_string(i)] = {i, i + 1};
  return m;
}

TEST(Region, WhatAUseAllocatesLandsInItsRegionAndNothingElseDoes) {
  Stats before = stats();
  auto outside = std::make_unique<std::string>(100, 'x');
  EXPECT_FALSE(contains(outside.get()));
  {
    Handle h;
    std::unique_ptr<std::string> inside;
    std::vector<char> large;
    {
      Use use(h);
      inside = std::make_unique<std::string>(100, 'y');
      large.resize(kMaxPiece + 1);
      {
        Use inner(h);  // uses nest and restore what was in force
      }
      auto again = std::make_unique<int>(1);
      EXPECT_TRUE(contains(again.get()));
    }
    auto after = std::make_unique<int>(2);
    EXPECT_TRUE(contains(inside.get()));
    EXPECT_TRUE(contains(inside->data()));
    EXPECT_FALSE(contains(large.data())) << "large blocks go to the heap";
    EXPECT_FALSE(contains(after.get())) << "a Use ends with its scope";
    EXPECT_EQ(*inside, std::string(100, 'y'));
    EXPECT_EQ(stats().regions, before.regions + 1);
  }
  EXPECT_EQ(stats().regions, before.regions);
  EXPECT_EQ(stats().blocks, before.blocks);
}

TEST(Region, GoesBackWhenItsHandleAndItsLastPieceAreGoneWhicheverIsLast) {
  Stats before = stats();
  std::unique_ptr<std::map<std::string, std::vector<int>>> kept;
  {
    Handle h;
    {
      Use use(h);
      kept = Build(20000);  // several blocks
    }
    EXPECT_GT(stats().blocks, before.blocks + 1);
  }
  // The handle is gone but the map lives on: the region stands, and the map reads whole.
  ASSERT_EQ(kept->size(), 20000u);
  EXPECT_EQ(kept->at("a node name longer than the short-string buffer 19999"), (std::vector<int>{19999, 20000}));
  EXPECT_EQ(stats().regions, before.regions + 1);
  // Freed on another thread, as a read's state is replaced by the next read.
  std::thread([&] { kept.reset(); }).join();
  EXPECT_EQ(stats().regions, before.regions);
  EXPECT_EQ(stats().blocks, before.blocks);

  // Changing the state after the Use ended takes heap memory, and the region still goes
  // back once the pieces it gave are freed.
  {
    Handle h;
    {
      Use use(h);
      kept = Build(100);
    }
    for (auto& [name, v] : *kept) v.assign(50, 1);
  }
  EXPECT_EQ(stats().regions, before.regions + 1);
  kept.reset();
  EXPECT_EQ(stats().regions, before.regions);
}

// A piece that outlives the rest of its region (a cache entry made while the region was in
// use) keeps its own block only.
TEST(Region, APieceThatOutlivesItsRegionKeepsOnlyItsBlock) {
  Stats before = stats();
  std::unique_ptr<std::string> stray;
  size_t first = 0, both = 0;  // blocks held (checked outside the Use: a failure's text would stay in it)
  {
    Handle h;
    Use use(h);
    auto m = Build(20000);
    first = stats().blocks - before.blocks;
    stray = std::make_unique<std::string>(100, 's');  // in the last block
    auto more = Build(20000);
    both = stats().blocks - before.blocks;
  }
  EXPECT_GT(first, 3u);
  EXPECT_GT(both, first + 2);
  EXPECT_TRUE(contains(stray.get()));
  EXPECT_EQ(*stray, std::string(100, 's'));
  EXPECT_EQ(stats().regions, before.regions + 1);
  EXPECT_LE(stats().blocks, before.blocks + 2) << "the stray piece's block (and the one its text may spill into)";
  EXPECT_LT(stats().bytes - before.bytes, 2 * kBlock);
  stray.reset();
  EXPECT_EQ(stats().regions, before.regions);
  EXPECT_EQ(stats().blocks, before.blocks);
  EXPECT_EQ(stats().bytes, before.bytes);
}

TEST(Region, BlocksAreUsedAgainAndTheirPagesHandedBack) {
  Stats before = stats();
  for (int round = 0; round < 50; round++) {
    Handle h;
    Use use(h);
    auto m = Build(5000);
    ASSERT_EQ(m->size(), 5000u);
  }
  EXPECT_EQ(stats().blocks, before.blocks);
  EXPECT_EQ(stats().regions, before.regions);
}

}  // namespace
}  // namespace zorel::region
