#include "ui/window/nodes.h"

#include <gtest/gtest.h>

#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

std::shared_ptr<const app::Snapshot> Snap(std::vector<std::string> names) {
  auto s = std::make_shared<app::Snapshot>();
  for (size_t i = 0; i < names.size(); ++i) {
    app::NodeView n;
    n.Name = names[i];
    n.Display = names[i] + "#" + std::to_string(i);
    s->Nodes.push_back(n);
  }
  return s;
}

TEST(NodeIndex, FindsTheFirstOfANameAndNothingElse) {
  auto s = Snap({"a", "b", "a", "c"});
  NodeIndex ix(*s);
  struct Case {
    const char* name;
    const char* display;  // nullptr: not found
  } cases[] = {{"a", "a#0"}, {"b", "b#1"}, {"c", "c#3"}, {"d", nullptr}, {"", nullptr}};
  for (const auto& c : cases) {
    const app::NodeView* n = ix.find(c.name);
    if (!c.display) {
      EXPECT_EQ(n, nullptr) << c.name;
      EXPECT_EQ(findNode(*s, c.name), nullptr) << c.name;
      continue;
    }
    ASSERT_NE(n, nullptr) << c.name;
    EXPECT_EQ(n->Display, c.display);
    EXPECT_EQ(findNode(*s, c.name), n) << "the walk finds the same node";
  }
  EXPECT_EQ(ix.size(), 3u);
}

// The window holds one index, for the snapshot it shows: a new snapshot takes the old one's
// place, and the window's end lets go of it, so neither snapshots nor indexes pile up.
TEST(NodeIndex, TheWindowHoldsAnIndexForTheSnapshotItShowsOnly) {
  auto ui = UI::newUI(nullptr);
  auto first = Snap({"a", "b"});
  ui->setSnapshot(first);
  ASSERT_NE(indexOf(*first), nullptr);
  EXPECT_EQ(ui->node("b")->Display, "b#1");
  auto second = Snap({"b", "x"});
  ui->setSnapshot(second);
  EXPECT_EQ(indexOf(*first), nullptr);
  ASSERT_NE(indexOf(*second), nullptr);
  EXPECT_EQ(ui->node("b")->Display, "b#0");
  EXPECT_FALSE(ui->node("a").has_value());
  // The same snapshot given to two windows stays indexed until the last lets go.
  auto other = UI::newUI(nullptr);
  other->setSnapshot(second);
  ui.reset();
  EXPECT_NE(indexOf(*second), nullptr);
  other.reset();
  EXPECT_EQ(indexOf(*second), nullptr);
  // An index that was held does not keep its snapshot alive once dropped.
  std::weak_ptr<const app::Snapshot> gone = first;
  first.reset();
  EXPECT_TRUE(gone.expired());
}

}  // namespace
}  // namespace zorel::ui
