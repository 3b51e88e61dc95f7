/*
 * Checks how a locked group and Guard together decide locks and guarding, and which names are
 * built for the core.
 */
#include "config/input.h"

#include <gtest/gtest.h>

#include "config/fixture.h"

namespace zorel::config {
namespace {

TEST(Input, LocksAndGuarding) {
  Input in = testing::BaseInput();
  in.Guard = true;
  EXPECT_FALSE(in.locks());
  EXPECT_FALSE(in.guarding()) << "no locked group: Guard alone does not guard";
  testing::FindRoute(in, "ai")->Locked = true;
  EXPECT_TRUE(in.locks());
  EXPECT_TRUE(in.guarding());
  EXPECT_TRUE(in.anyLocked());
  in.Guard = false;
  EXPECT_FALSE(in.guarding());
}

TEST(Input, Names) {
  EXPECT_EQ(ProviderName("ab12"), "p-ab12");
  EXPECT_EQ(RuleSetName("x"), "rs-x");
  EXPECT_EQ(EntryGroupName("c1"), "zorel-entry-c1");
  EXPECT_EQ(PortListenerName(7893), "zorel-port-7893");
  EXPECT_EQ(CoreNodeName("HK", "p1"), "HK\u200b\u2039p1");
  // A node's own name may contain the mark, so the provider is read after the last one: p2, not b.
  EXPECT_EQ(ProviderOfNode("a\u200b\u2039b\u200b\u2039p2"), "p2");
  EXPECT_EQ(ProviderOfNode("plain"), "");
}

}  // namespace
}  // namespace zorel::config
