#include "app/snapshot.h"

#include <gtest/gtest.h>

namespace zorel::app {
namespace {

Snapshot WithNodes(int n) {
  Snapshot s;
  s.State = "on";
  s.Mode = "rule";
  RouteView r;
  r.ID = "default";
  r.Name = "Default";
  s.Routes.push_back(r);
  for (int i = 0; i < n; i++) {
    NodeView v;
    v.Name = "香港 " + std::to_string(i) + " \"quoted\"";
    v.Display = v.Name;
    v.Provider = "p1";
    v.Delay = 40 + i;
    v.History = {1, 2, 3};
    v.Routes["default"] = speed::NodeTest{.Delay = 40 + i, .Tested = true};
    s.Nodes.push_back(v);
  }
  ProviderView p;
  p.ID = "p1";
  p.Name = "nodes";  // a provider named like the list must not confuse the writer
  s.Providers.push_back(p);
  return s;
}

// The emission's text is the same as dumping the whole tree, with and without nodes.
TEST(Snapshot, EncodedTextIsTheDumpOfItsTree) {
  for (int n : {0, 1, 3}) {
    Snapshot s = WithNodes(n);
    EXPECT_EQ(EncodeSnapshot(s), DumpJson(ToJson(s), -1)) << n;
  }
}

// A group testing the default group's address reads the default group's result; one testing
// another address has its own.
TEST(Snapshot, GroupsShareTheDefaultGroupsTest) {
  NodeView n;
  n.Routes["default"] = speed::NodeTest{.Delay = 50, .Tested = true};
  n.Routes["video"] = speed::NodeTest{.Delay = 0, .Tested = true, .Error = "tcp"};
  ASSERT_NE(testOf(n, "ai"), nullptr);
  EXPECT_EQ(testOf(n, "ai")->Delay, 50);
  EXPECT_EQ(testOf(n, "video")->Error, "tcp");
  EXPECT_EQ(testOf(NodeView{}, "ai"), nullptr);
}

}  // namespace
}  // namespace zorel::app
