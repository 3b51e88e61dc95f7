#include "ui/window/nodes.h"

#include <gtest/gtest.h>

#include "ui/support/render.h"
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

// An index made after another takes its name table over only when the names are the same in
// the same order; whichever it is, every name finds the first node of that name in its own
// snapshot.
TEST(NodeIndex, TakesTheNameTableOverOnlyForTheSameNames) {
  const std::vector<std::string> base{"a", "b", "a", "c"};
  struct Case {
    const char* what;
    std::vector<std::string> names;
    bool shares;
  } cases[] = {
      {"the same names", base, true},
      {"reordered", {"b", "a", "a", "c"}, false},
      {"one renamed", {"a", "b", "a", "d"}, false},
      {"a duplicate moved", {"a", "a", "b", "c"}, false},
      {"one more", {"a", "b", "a", "c", "e"}, false},
      {"one fewer", {"a", "b", "a"}, false},
      {"none", {}, false},
  };
  for (const auto& c : cases) {
    auto before = Snap(base);
    NodeIndex was(*before);
    auto after = Snap(c.names);
    NodeIndex ix(*after, was);
    EXPECT_EQ(ix.sharesNames(was), c.shares) << c.what;
    size_t distinct = 0;
    for (const char* name : {"a", "b", "c", "d", "e", "x"}) {
      const app::NodeView* first = nullptr;
      for (const auto& n : after->Nodes)
        if (n.Name == name) {
          first = &n;
          break;
        }
      distinct += first != nullptr;
      EXPECT_EQ(ix.find(name), first) << c.what << ": " << name;
    }
    EXPECT_EQ(ix.size(), distinct) << c.what;
  }
}

// Indexes made one after another for the window share their table while the names stay, and
// remembering the last one keeps neither it nor its snapshot alive.
TEST(NodeIndex, MadeForTheWindowAfterTheLastOneWhileItLives) {
  auto first = Snap({"a", "b"});
  auto one = makeIndex(first);
  auto second = Snap({"a", "b"});
  auto two = makeIndex(second);
  EXPECT_TRUE(two->sharesNames(*one));
  EXPECT_EQ(two->find("b"), &second->Nodes[1]);
  auto third = Snap({"b", "a"});
  auto three = makeIndex(third);
  EXPECT_FALSE(three->sharesNames(*two));
  EXPECT_EQ(three->find("b"), &third->Nodes[0]);
  std::weak_ptr<const app::Snapshot> gone = third;
  std::weak_ptr<const NodeIndex> goneIndex = three;
  third.reset();
  three.reset();
  EXPECT_TRUE(gone.expired());
  EXPECT_TRUE(goneIndex.expired());
  // With the last one gone the next is made afresh.
  auto fourth = Snap({"b", "a"});
  auto four = makeIndex(fourth);
  EXPECT_EQ(four->find("a"), &fourth->Nodes[1]);
  EXPECT_FALSE(four->sharesNames(*two));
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

// What the window writes into the snapshot it shows before the controller's next one (a
// setting stored, a provider added) is made on a copy that keeps the shown one's index: node
// lookups go on through it, and the snapshot replaced is indexed no more.
TEST(NodeIndex, TheWindowsOwnChangesOfTheShownSnapshotKeepItsIndex) {
  auto actions = std::make_shared<Actions>();
  // Saved and read back on the changes' own thread, one change at a time.
  auto stored = std::make_shared<settings::Settings>(settings::Defaults());
  actions->updateSettings = [stored](const SettingsChange& change) {
    change(*stored);
    return Ok();
  };
  actions->storedSettings = [stored] { return *stored; };
  auto ui = UI::newUI(actions);
  auto first = Snap({"a", "b"});
  ui->setSnapshot(first);
  std::shared_ptr<const NodeIndex> was = indexOf(*first);
  ASSERT_NE(was, nullptr);
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"a setting stored",
       [&] {
         ui->changeRouting([](settings::Settings& s) { s.MixedPort = 7001; });
         ASSERT_TRUE(testing::WaitUntil([&] {
           auto set = ui->snap.Peek()->Settings;
           return set && set->MixedPort == 7001 && !ui->over.Peek();
         }));
       }},
      {"a provider added",
       [&] {
         app::ProviderView p;
         p.ID = "new";
         ui->provAdded(p);
         ASSERT_EQ(ui->snap.Peek()->Providers.size(), 1u);
       }},
  };
  const app::Snapshot* before = first.get();
  for (const Step& st : steps) {
    SCOPED_TRACE(st.what);
    st.run();
    std::shared_ptr<const app::Snapshot> shown = ui->snap.Peek();
    ASSERT_NE(shown.get(), before);
    std::shared_ptr<const NodeIndex> ix = indexOf(*shown);
    ASSERT_NE(ix, nullptr);
    EXPECT_TRUE(ix->sharesNames(*was));
    EXPECT_EQ(ix->find("b"), &shown->Nodes[1]);
    EXPECT_EQ(ui->node("b")->Display, "b#1");
    EXPECT_EQ(indexOf(*first), nullptr);
    before = shown.get();
  }
  ui->closeWork();
}

}  // namespace
}  // namespace zorel::ui
