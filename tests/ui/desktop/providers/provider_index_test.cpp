// The nodes-by-provider index made with each snapshot the window is handed: every count and
// list it answers is the one a walk over the snapshot's nodes gives, for providers whose nodes
// are split, nodes without a provider, renamed providers and every kind of test target.
#include <QObject>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "i18n/i18n.h"
#include "ui/desktop/providers/provider_index.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/window/nodes.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {
namespace {

speed::NodeTest IxTest(int64_t delay, bool tested = true, std::vector<int64_t> history = {}) {
  speed::NodeTest t;
  t.Delay = delay;
  t.Tested = tested;
  t.History = std::move(history);
  return t;
}

NodeView IxNode(const std::string& name, const std::string& provider, int64_t delay, bool tested = true) {
  NodeView n;
  n.Name = name;
  n.Display = name;
  n.Provider = provider;
  n.Type = "ss";
  n.Delay = delay;
  n.Tested = tested;
  return n;
}

// Nodes of a, then of nobody, then a again (a provider's nodes split), b's with tests of
// their own for the group "g" and the default group's for others, and a composite c with
// entries. The targets: own results, the default group, a group some nodes test apart, one
// no node tests apart.
app::Snapshot IxScene() {
  app::Snapshot s;
  s.Nodes.push_back(IxNode("a1", "a", 40));
  s.Nodes.push_back(IxNode("a2", "a", 0));
  s.Nodes.push_back(IxNode("a3", "a", 300));
  s.Nodes.push_back(IxNode("x1", "", 50));
  s.Nodes.push_back(IxNode("x2", "", 0, false));
  s.Nodes.push_back(IxNode("a4", "a", 0, false));
  NodeView b1 = IxNode("b1", "b", 40);
  b1.Routes.set("default", IxTest(90));
  b1.Routes.set("g", IxTest(0));
  s.Nodes.push_back(b1);
  NodeView b2 = IxNode("b2", "b", 0, false);
  b2.Routes.set("default", IxTest(0));
  s.Nodes.push_back(b2);
  NodeView b3 = IxNode("b3", "b", 60, true);
  b3.Routes.set("g", IxTest(50, true, {0, 0, 0}));  // three fails: slow
  s.Nodes.push_back(b3);
  NodeView b4 = IxNode("b4", "b", 60, true);
  b4.Routes.set("h", IxTest(500));
  s.Nodes.push_back(b4);
  NodeView c1 = IxNode("c1", "c", 40), c2 = IxNode("c2", "c", 40), c3 = IxNode("c3", "c", 40);
  c1.Composite = c2.Composite = c3.Composite = true;
  c1.Entry = "first";
  c2.Entry = "second";
  s.Nodes.push_back(c1);
  s.Nodes.push_back(c2);
  s.Nodes.push_back(c3);
  for (const char* id : {"a", "b", "c", "empty"}) {
    ProviderView p;
    p.ID = id;
    p.Name = id;
    p.Kind = "subscription";
    p.Enabled = true;
    s.Providers.push_back(p);
  }
  return s;
}

// The same snapshot with provider a renamed: its nodes now name "a-new".
app::Snapshot IxRenamed() {
  app::Snapshot s = IxScene();
  for (auto& n : s.Nodes)
    if (n.Provider == "a") n.Provider = "a-new";
  s.Providers[0].ID = "a-new";
  s.Providers[0].Name = "A renamed";
  return s;
}

std::vector<std::string> IxNames(const Rows& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r->n.Name + "/" + r->st);
  return out;
}

std::vector<std::string> IxNames(const std::vector<NodeView>& nodes) {
  std::vector<std::string> out;
  for (const auto& n : nodes) out.push_back(n.Name);
  return out;
}

// Each test is a view that reads the index, so the snapshots held get one.
class ProviderIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    i18n::Set("en");
    reader_ = std::make_unique<QObject>();
    readsProviderIndex(reader_.get());
  }
  void TearDown() override { i18n::Set("zh"); }
  std::unique_ptr<QObject> reader_;
};

TEST_F(ProviderIndexTest, AnswersWhatAWalkOverTheNodesGives) {
  const std::vector<std::string> tids = {"", "default", "g", "h", "nobody"};
  const std::vector<std::string> ids = {"a", "a-new", "b", "c", "", "empty", "missing"};
  for (const auto& [label, scene] : std::vector<std::pair<std::string, app::Snapshot>>{
           {"scene", IxScene()}, {"renamed", IxRenamed()}, {"no nodes", app::Snapshot{}}}) {
    SCOPED_TRACE(label);
    // What the walks give: the snapshot is not held, so it has no index.
    app::Snapshot walked = scene;
    ASSERT_EQ(providerIndexOf(walked), nullptr);
    auto held = std::make_shared<const app::Snapshot>(scene);
    holdIndex(held, std::make_shared<const NodeIndex>(*held));
    ASSERT_NE(providerIndexOf(*held), nullptr);
    for (const auto& tid : tids) {
      SCOPED_TRACE("target " + tid);
      EXPECT_EQ(countsByProvider(*held, tid), countsByProvider(walked, tid));
      for (const auto& id : ids) {
        SCOPED_TRACE("provider " + id);
        EXPECT_EQ(provCountsOf(*held, id, tid), provCountsOf(walked, id, tid));
        ProviderView pv = provByID(scene.Providers, id);
        pv.ID = id;
        EXPECT_EQ(IxNames(provRowsOf(*held, pv, tid)), IxNames(provRowsOf(walked, pv, tid)));
      }
    }
    EXPECT_EQ(nodesByProvider(*held), nodesByProvider(walked));
    for (const auto& id : ids) {
      SCOPED_TRACE("provider " + id);
      EXPECT_EQ(provNodeCount(*held, id), provNodeCount(walked, id));
      EXPECT_EQ(IxNames(provNodesOf(*held, id)), IxNames(provNodesOf(walked, id)));
      EXPECT_EQ(provCurrentEntry(*held, id), provCurrentEntry(walked, id));
    }
    dropIndex(held.get());
    EXPECT_EQ(providerIndexOf(*held), nullptr);
  }
}

// The figures themselves, so that index and walk can't agree on a wrong answer.
TEST_F(ProviderIndexTest, CountsByStateForEachTarget) {
  auto held = std::make_shared<const app::Snapshot>(IxScene());
  ProviderIndex ix(*held);
  struct Case {
    std::string tid, id;
    Count want;
  };
  for (const Case& c : std::vector<Case>{
           {"", "a", {1, 1, 1, 1, 0}},
           {"default", "a", {1, 1, 1, 1, 0}},
           {"", "", {1, 0, 0, 1, 0}},
           {"", "b", {3, 0, 0, 1, 0}},
           // b1 and b3 test g apart (down, slow); b2 has the default group's (down), b4 none.
           {"g", "b", {0, 1, 2, 1, 0}},
           // b4 tests h apart (slow); b1 and b2 have the default group's (up, down), b3 none.
           {"h", "b", {1, 1, 1, 1, 0}},
           {"nobody", "b", {1, 0, 1, 2, 0}},
           {"nobody", "a", {0, 0, 0, 4, 0}},
           {"", "c", {3, 0, 0, 0, 0}},
       }) {
    SCOPED_TRACE(c.tid + " / " + c.id);
    auto got = ix.states(c.tid);
    auto it = got.find(c.id);
    ASSERT_NE(it, got.end());
    EXPECT_EQ(it->second, c.want);
  }
  EXPECT_EQ(ix.states("").count("empty"), 0u);
  EXPECT_EQ(ix.nodesOf("a"), (std::vector<uint32_t>{0, 1, 2, 5}));
  EXPECT_EQ(ix.nodesOf(""), (std::vector<uint32_t>{3, 4}));
  EXPECT_TRUE(ix.nodesOf("missing").empty());
  EXPECT_EQ(ix.nodeCounts(), (std::map<std::string, int64_t>{{"", 2}, {"a", 4}, {"b", 4}, {"c", 3}}));
}

// While no view reads the index, snapshots are held without one, and the functions walk.
TEST_F(ProviderIndexTest, NoneIsMadeWhileNoViewReadsIt) {
  reader_.reset();
  auto held = std::make_shared<const app::Snapshot>(IxScene());
  holdIndex(held, std::make_shared<const NodeIndex>(*held));
  EXPECT_EQ(providerIndexOf(*held), nullptr);
  EXPECT_EQ(provNodeCount(*held, "a"), 4);
  EXPECT_EQ(nodesByProvider(*held).at("b"), 4);
  dropIndex(held.get());
  QObject view;
  readsProviderIndex(&view);
  auto later = std::make_shared<const app::Snapshot>(IxScene());
  holdIndex(later, std::make_shared<const NodeIndex>(*later));
  EXPECT_NE(providerIndexOf(*later), nullptr);
  dropIndex(later.get());
}

// The window's snapshots come with the index, and a snapshot handed over later has its own.
TEST_F(ProviderIndexTest, TheWindowsSnapshotsCarryIt) {
  auto ui = FixtureUI(IxScene(), RenderOptions{});
  ASSERT_NE(providerIndexOf(*ui->snap.Peek()), nullptr);
  EXPECT_EQ(provNodeCount(*ui->snap.Peek(), "a"), 4);
  ui->setSnapshot(IxRenamed());
  auto ix = providerIndexOf(*ui->snap.Peek());
  ASSERT_NE(ix, nullptr);
  EXPECT_EQ(ix->nodeCount("a"), 0);
  EXPECT_EQ(ix->nodeCount("a-new"), 4);
  EXPECT_EQ(provNodeCount(*ui->snap.Peek(), "a-new"), 4);
}

}  // namespace
}  // namespace zorel::ui::providers

namespace zorel::ui::providers {
namespace {

// The snapshot held with its indexes, as the window holds the one it shows.
struct IxHeld {
  std::shared_ptr<const app::Snapshot> s;
  explicit IxHeld(app::Snapshot snap) : s(std::make_shared<const app::Snapshot>(std::move(snap))) {
    holdIndex(s, std::make_shared<const NodeIndex>(*s));
  }
  ~IxHeld() { dropIndex(s.get()); }
};

// A watched provider's version stays while its nodes stay equal, whatever changes elsewhere,
// and moves with any change of them; one not watched has none.
TEST_F(ProviderIndexTest, AWatchedProvidersVersionFollowsItsNodesOnly) {
  auto watch = std::make_unique<ProviderWatch>("b");
  IxHeld first(IxScene());
  uint64_t v = providerIndexOf(*first.s)->version("b");
  EXPECT_NE(v, 0u);
  EXPECT_EQ(providerIndexOf(*first.s)->version("a"), 0u) << "not watched";
  struct Case {
    std::string what;
    std::function<void(app::Snapshot&)> change;
    bool moves;
  };
  for (const Case& c : std::vector<Case>{
           {"nothing", [](app::Snapshot&) {}, false},
           {"a node of another provider", [](app::Snapshot& s) { s.Nodes[0].Delay = 77; }, false},
           {"a node without a provider", [](app::Snapshot& s) { s.Nodes[3].Tested = false; }, false},
           {"a delay of its own", [](app::Snapshot& s) { s.Nodes[6].Delay = 41; }, true},
           {"a route group's test of its own", [](app::Snapshot& s) { s.Nodes[8].Routes.set("g", IxTest(5)); }, true},
           {"one of its nodes gone", [](app::Snapshot& s) { s.Nodes.erase(s.Nodes.begin() + 7); }, true},
           {"one of its nodes renamed away", [](app::Snapshot& s) { s.Nodes[9].Provider = "a"; }, true},
       }) {
    SCOPED_TRACE(c.what);
    app::Snapshot next = IxScene();
    c.change(next);
    IxHeld held(next);
    uint64_t now = providerIndexOf(*held.s)->version("b");
    if (c.moves)
      EXPECT_NE(now, v);
    else
      EXPECT_EQ(now, v);
    // Back to the first nodes: a version that stood for other nodes is never given again.
    IxHeld back(IxScene());
    uint64_t again = providerIndexOf(*back.s)->version("b");
    if (c.moves) { EXPECT_NE(again, now); }
    v = again;
  }
  watch.reset();
  IxHeld after(IxScene());
  EXPECT_EQ(providerIndexOf(*after.s)->version("b"), 0u);
}

// The rows are made again exactly when what they are made of changed, and are then the rows a
// walk makes; else they are the last ones, pointers and all.
TEST_F(ProviderIndexTest, RowsAreMadeAgainOnlyWhenTheirPartsChanged) {
  ProviderWatch watch("b");
  struct Case {
    std::string what;
    std::function<void(app::Snapshot&)> change;
    std::string tid;
    bool again;
  };
  for (const Case& c : std::vector<Case>{
           {"another provider's node", [](app::Snapshot& s) { s.Nodes[1].Delay = 12; }, "", false},
           {"its own node", [](app::Snapshot& s) { s.Nodes[6].Delay = 300; }, "", true},
           {"the test target", [](app::Snapshot&) {}, "g", true},
           {"its hidden names", [](app::Snapshot& s) { s.Providers[1].Hidden = {"b9"}; }, "", true},
           {"a route group's current node",
            [](app::Snapshot& s) {
              app::RouteView r;
              r.ID = "r";
              r.Node = "b1";
              s.Routes.push_back(r);
            },
            "", true},
       }) {
    SCOPED_TRACE(c.what);
    RowsSince since;
    IxHeld first(IxScene());
    Rows before = since.rows(*first.s, provByID(first.s->Providers, "b"), "", {});
    ASSERT_EQ(before.size(), 4u);
    app::Snapshot next = IxScene();
    c.change(next);
    IxHeld held(next);
    ProviderView pv = provByID(held.s->Providers, "b");
    Rows got = since.rows(*held.s, pv, c.tid, before);
    Rows walked = provRowsOf(*held.s, pv, c.tid, {});
    ASSERT_EQ(got.size(), walked.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_TRUE(*got[i] == *walked[i]) << i;
    if (!c.again) {
      ASSERT_EQ(got.size(), before.size());
      for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], before[i]) << i;
    }
    // Asked again with nothing changed, the rows are the same ones.
    Rows still = since.rows(*held.s, pv, c.tid, got);
    ASSERT_EQ(still.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(still[i], got[i]);
  }
}

}  // namespace
}  // namespace zorel::ui::providers
