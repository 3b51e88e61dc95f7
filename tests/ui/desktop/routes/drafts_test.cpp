#include <gtest/gtest.h>

#include <QAbstractButton>

#include <atomic>
#include <mutex>
#include <random>
#include <thread>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/model.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using routes::Policy;

// A three-way merge, field by field: a field that differs between base and cur was edited and
// wins, and an untouched one takes the saved value. With base regions JP, cur regions JP plus node
// a, and saved regions US, the result is regions US with node a. Fixed and Direct are outside the
// merge, so a drafted Fixed of y gives way to the saved z.
TEST(RoutesDrafts, RebaseSamenessAndStaleness) {
  Policy saved{.Mode = "auto", .Regions = {"JP"}};
  struct {
    std::string name;
    Policy base, cur, saved;
    Policy want;
    bool stale;
  } cases[] = {
      {"reordered regions are no change", {.Regions = {"JP", "US"}}, {.Regions = {"US", "JP"}}, {.Regions = {"JP", "US"}},
       {.Regions = {"JP", "US"}}, true},
      {"drafted nodes keep, saved regions follow", {.Mode = "auto", .Regions = {"JP"}},
       {.Mode = "auto", .Regions = {"JP"}, .Nodes = {"a"}}, {.Mode = "auto", .Regions = {"US"}},
       {.Mode = "auto", .Regions = {"US"}, .Nodes = {"a"}}, false},
      {"except-nodes alone is a change", {.Nodes = {"a"}}, {.Nodes = {"a"}, .ExceptNodes = true}, {.Nodes = {"a"}},
       {.Nodes = {"a"}, .ExceptNodes = true}, false},
      {"order moved and back is no change", {.Order = {"a", "b"}}, {.Order = {"a", "b"}}, {.Order = {"a", "b"}},
       {.Order = {"a", "b"}}, true},
      {"switch to order shows while saved is auto", {.Mode = "auto"}, {.Mode = "order", .Order = {"a"}}, {.Mode = ""},
       {.Mode = "order", .Order = {"a"}}, false},
      {"saved caught up with the switch", {.Mode = "auto"}, {.Mode = "order"}, {.Mode = "order"}, {.Mode = "order"}, true},
      {"fixed and direct come from the saved policy", {.Fixed = "x"}, {.Fixed = "y", .Direct = true},
       {.Fixed = "z"}, {.Fixed = "z"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Policy got = drafts::draftOnto(c.saved, c.base, c.cur);
    EXPECT_EQ(got, c.want);
    // Staleness is judged on the rebased policy, not on cur, so a draft ends as soon as the saved
    // policy catches up with it, as in the case where both have reached "order".
    EXPECT_EQ(drafts::draftSame(got, c.saved), c.stale);
  }
  // An empty Mode counts as "auto", so a policy that never had its mode written does not look
  // edited.
  EXPECT_TRUE(drafts::draftSame(Policy{.Mode = ""}, Policy{.Mode = "auto"}));
  (void)saved;
}

// Setting one group's draft also sweeps the whole map, so a leftover draft of another group cannot
// outlive its difference from the saved policy.
TEST(RoutesDrafts, SetDraftDropsStaleOnesAndGoneGroups) {
  settings::Settings s;
  std::string a = s.Routing.AddGroup(s.Rules, "A");
  std::string b = s.Routing.AddGroup(s.Rules, "B");
  Policy pa = drafts::savedPolicy(s, a);
  Drafts all;
  // a's draft became stale (equal to saved); setting b's drops it.
  all[a] = std::make_shared<PolicyDraft>(PolicyDraft{pa, pa});
  // The new draft must differ from the saved policy, here by one region, or the same sweep would
  // drop it as well.
  Policy nb = drafts::savedPolicy(s, b);
  nb.Regions = {"JP"};
  Drafts out = drafts::withDraft(all, s, b, std::make_shared<PolicyDraft>(PolicyDraft{drafts::savedPolicy(s, b), nb}));
  EXPECT_EQ(out.count(a), 0u);
  EXPECT_EQ(out.count(b), 1u);
  // A group that is gone makes its draft stale even though the draft itself holds a change (JP
  // against an empty base).
  EXPECT_TRUE(drafts::stale(s, "no-such-group", PolicyDraft{Policy{}, nb}));
}

// Without actions the UI is a fixture built from the snapshot; with actions it is a real one that
// writes through them and gets the snapshot afterwards. Both start from default settings, which is
// where the group "ai" used below comes from.
std::shared_ptr<UI> bareUI(std::shared_ptr<Actions> actions = nullptr) {
  i18n::Set("en");
  settings::Settings s;
  app::Snapshot snap;
  // Each route gets the current node "n1", the value a switch to "fixed" picks up later. Groups
  // added after this call have no route view here.
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = r.Name;
    v.Node = "n1";
    snap.Routes.push_back(v);
  }
  snap.Settings = s;
  auto ui = actions ? UI::newUI(actions) : FixtureUI(snap, RenderOptions{});
  if (actions) ui->setSnapshot(snap);
  return ui;
}

// A switch of strategy starts the node list's search, region filter and ticking afresh; choosing
// the strategy the group already has changes nothing.
TEST(RoutesStrategy, SwitchingClearsTheNodeFilter) {
  auto ui = bareUI();
  std::string id;
  ui->changeRouting([&](settings::Settings& s) { id = s.Routing.AddGroup(s.Rules, "G"); });
  struct {
    std::string mode;
    bool cleared;
  } cases[] = {{"auto", false}, {"fixed", true}, {"fixed", false}, {"order", true}};
  // The cases share one UI and build on each other: the new group is already "auto", so the first
  // changes nothing, "fixed" clears, "fixed" again does not, and "order" clears. Reordering them
  // would change the expected values.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // All three are filled again before each switch, since the case before may have emptied them.
    ui->home.query.Set("tokyo");
    ui->home.region.Set("JP");
    RoutesOf(*ui).picking.Set(id);
    setStrategy(*ui, id, c.mode);
    EXPECT_EQ(ui->home.query.Peek().empty(), c.cleared);
    EXPECT_EQ(ui->home.region.Peek().empty(), c.cleared);
    EXPECT_EQ(RoutesOf(*ui).picking.Peek().empty(), c.cleared);
  }
}

// A group that goes direct or follows Other and is switched to a node strategy other than its kept
// one starts the node list afresh too; going back to the kept strategy, or choosing the way it
// already goes, leaves the list as it was.
TEST(RoutesStrategy, LeavingDirectOrFollowForAnotherKindClearsTheNodeFilter) {
  struct {
    std::string name;
    bool direct, follow;
    std::string kind;
    bool cleared;
  } cases[] = {
      {"direct to another kind", true, false, "fixed", true},
      {"direct to order", true, false, "order", true},
      {"following to another kind", false, true, "fixed", true},
      {"direct back to its kept mode", true, false, "auto", false},
      {"following back to its kept mode", false, true, "auto", false},
      {"direct again", true, false, "direct", false},
      {"following again", false, true, "follow", false},
  };
  // A fresh UI for each case, because a switch changes the group's policy and the next case needs
  // its own starting state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ui = bareUI();
    std::string id;
    ui->changeRouting([&](settings::Settings& s) {
      id = s.Routing.AddGroup(s.Rules, "G");
      s.Routing.ChangePolicy(id, [&](Policy& p) {
        // The kept mode stays "auto" beneath Direct or Follow. Going back to "auto" therefore
        // leaves the filter alone, while "fixed" or "order" counts as a new strategy and clears
        // it.
        p.Mode = "auto";
        p.Direct = c.direct;
        p.Follow = c.follow;
      });
    });
    ui->home.query.Set("tokyo");
    ui->home.region.Set("JP");
    RoutesOf(*ui).picking.Set(id);
    setPolicyType(*ui, id, c.kind);
    EXPECT_EQ(ui->home.query.Peek().empty(), c.cleared);
    EXPECT_EQ(ui->home.region.Peek().empty(), c.cleared);
    EXPECT_EQ(RoutesOf(*ui).picking.Peek().empty(), c.cleared);
  }
}

// Walks the switches from auto, direct, following and locked groups, checking what gets saved and
// whether a draft is left instead.
TEST(RoutesStrategy, KindsAndSwitchesFromEveryState) {
  // The group "default" is offered one kind fewer than an ordinary group such as "g".
  EXPECT_EQ(strategy::policyTypes("default").size(), 4u);
  EXPECT_EQ(strategy::policyTypes("g").size(), 5u);
  EXPECT_EQ(strategy::policyTypes("g")[3].id, "follow");

  // start shapes the group's policy before the switch, locked says whether the group is locked
  // first, and check gets the saved policy after it together with whether a draft exists.
  struct Case {
    std::string name;
    std::function<void(Policy&)> start;
    bool locked;
    std::string kind;
    std::function<void(const Policy& saved, bool drafted)> check;
  };
  std::vector<Case> cases = {
      {"auto to order with no order list drafts it with the current node", [](Policy&) {}, false, "order",
       [](const Policy& saved, bool drafted) {
         // Order mode with an empty list is not saved straight away: the saved mode stays "auto"
         // and the switch waits in a draft. The case below that starts with n2 in its list saves
         // at once.
         EXPECT_EQ(saved.Mode, "auto");
         EXPECT_TRUE(drafted);
       }},
      {"auto to fixed saves the current node", [](Policy&) {}, false, "fixed",
       [](const Policy& saved, bool drafted) {
         EXPECT_EQ(saved.Mode, "fixed");
         EXPECT_EQ(saved.Fixed, "n1");
         EXPECT_FALSE(drafted);
       }},
      {"auto to order with an order list saves", [](Policy& p) { p.Order = {"n2"}; }, false, "order",
       [](const Policy& saved, bool) { EXPECT_EQ(saved.Mode, "order"); }},
      {"direct clears follow", [](Policy& p) { p.Follow = true; }, false, "direct",
       [](const Policy& saved, bool) {
         EXPECT_TRUE(saved.Direct);
         EXPECT_FALSE(saved.Follow);
       }},
      {"follow clears direct", [](Policy& p) { p.Direct = true; }, false, "follow",
       [](const Policy& saved, bool) {
         EXPECT_TRUE(saved.Follow);
         EXPECT_FALSE(saved.Direct);
       }},
      {"direct back to its kept mode", [](Policy& p) {
         p.Direct = true;
         p.Mode = "fixed";
         p.Fixed = "n9";
       },
       false, "fixed",
       [](const Policy& saved, bool) {
         // The kept node n9 survives although the route currently runs on n1: returning to the
         // kept mode lifts Direct without choosing a node again.
         EXPECT_FALSE(saved.Direct);
         EXPECT_EQ(saved.Mode, "fixed");
         EXPECT_EQ(saved.Fixed, "n9");
       }},
      {"following to another kind", [](Policy& p) { p.Follow = true; }, false, "fixed",
       [](const Policy& saved, bool) {
         EXPECT_FALSE(saved.Follow);
         EXPECT_EQ(saved.Mode, "fixed");
         EXPECT_EQ(saved.Fixed, "n1");
       }},
      {"a locked group does not count as following", [](Policy& p) { p.Follow = true; }, true, "auto",
       [](const Policy& saved, bool) { EXPECT_TRUE(saved.Follow); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto ui = bareUI();
    std::string id;
    ui->changeRouting([&](settings::Settings& s) {
      id = s.Routing.AddGroup(s.Rules, "G");
      // Locking clears follow and direct; a plan may still carry them (an older file).
      if (c.locked) s.Routing.SetLocked(id, true);
      // Runs after the lock, since the other order would clear the Follow that the locked case
      // sets and then checks.
      s.Routing.ChangePolicy(id, c.start);
    });
    ASSERT_FALSE(id.empty());
    // The route's current node, as the snapshot would give it.
    app::Snapshot snap = *ui->snap.Peek();
    app::RouteView v;
    v.ID = id;
    v.Node = "n1";
    snap.Routes.push_back(v);
    // Taken from the shown settings so that the new snapshot contains the group just added.
    snap.Settings = ui->shownSettings();
    ui->setSnapshot(snap);
    setPolicyType(*ui, id, c.kind);
    c.check(drafts::savedPolicy(ui->shownSettings(), id), drafted(*ui, id));
  }
}

// An issue's "fix:" opens the broken group itself on its first tab; "Use all nodes" drops the
// group's unapplied scope edits and keeps the draft's other changes.
TEST(RoutesDrafts, AnIssuesFixOpensItsGroupAndUseAllNodesDropsTheScopeDraft) {
  auto ui = bareUI();
  std::string id = "ai";
  // Another group and another tab are chosen first, so the checks below prove that the fix moved
  // both.
  RoutesOf(*ui).group.Set("other");
  ui->home.dtab.Set("rules");
  ui->issueAction("fix:" + id);
  EXPECT_EQ(ui->page.Peek(), "routes");
  EXPECT_EQ(RoutesOf(*ui).group.Peek(), id);
  EXPECT_EQ(ui->home.dtab.Peek(), "");

  Policy saved = drafts::savedPolicy(ui->shownSettings(), id);
  // Regions and Nodes belong to the scope and must go; Order lies outside it and must stay, which
  // keeps the draft alive in part.
  draftPolicy(*ui, id, [](Policy& p) {
    p.Regions = {"JP"};
    p.Nodes = {"n9"};
    p.Order = {"n1", "n2"};
  });
  ASSERT_TRUE(drafted(*ui, id));
  ui->undraftScope(id);
  Policy shown = kit::Untracked([&] { return shownPolicy(*ui, id); });
  EXPECT_EQ(shown.Regions, saved.Regions);
  EXPECT_EQ(shown.Nodes, saved.Nodes);
  EXPECT_EQ(shown.Order, (std::vector<std::string>{"n1", "n2"})) << "the draft's other changes stay";
  ui->undraftScope("no-such-group");  // nothing to drop: nothing happens
}

// Clicking "Use all nodes" in the state list: the group's unapplied scope edits go, and its
// saved policy becomes automatic over every node; the fields outside the scope stay, and the
// list stays open (it follows the next snapshots).
TEST(RoutesDrafts, UseAllNodesInTheStateListResetsThePolicyAndDropsTheDraft) {
  auto ui = bareUI();
  std::string id = "ai";
  ui->changeRouting([&](settings::Settings& s) {
    routes::GroupConf* g = s.Routing.group(id);
    // A failed ASSERT leaves this lambda alone, not the test, but that is enough to keep g from
    // being dereferenced when null.
    ASSERT_NE(g, nullptr);
    // Every scope field is set to something other than its default, so one that the reset missed
    // would show in the final comparison. Designated initializers have to follow the declaration
    // order of Policy.
    g->Policy = Policy{.Mode = "order", .Regions = {"JP"}, .Providers = {"p1"}, .ExceptProviders = true,
                       .Nodes = {"n2"}, .ExceptNodes = true, .DownloadEvery = 6, .Order = {"n1", "n2"},
                       .Fixed = "n1"};
  });
  draftPolicy(*ui, id, [](Policy& p) { p.Regions = {"US"}; });
  ASSERT_TRUE(drafted(*ui, id));
  ui->snap.Update([&](app::Snapshot& s) {
    s.State = "degraded";
    s.FirstIssue = app::Issue{"warn", "No node of AI answers", "", "", "fix:" + id, "Fix it"};
  });
  // Declared after ui and therefore destroyed before it.
  QWidget holder;
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget* list = StateList(*ui, p, &holder);
  // Opened by hand, so that the check after the click can tell whether the list closed.
  ui->stateOpen.Set(true);
  auto* all = list->findChild<QAbstractButton*>("all-auto");
  ASSERT_NE(all, nullptr);
  EXPECT_NE(list->findChild<QAbstractButton*>("act"), nullptr);
  EXPECT_EQ(all->accessibleName(), "Use all nodes");
  all->click();
  testing::Settle();
  EXPECT_TRUE(ui->stateOpen.Peek());
  EXPECT_FALSE(kit::Untracked([&] { return drafted(*ui, id); }));
  // Mode, Regions, Providers, Nodes and both Except flags are back to automatic over all nodes,
  // while DownloadEvery, Order and Fixed keep their values. The drafted region US was dropped, not
  // saved.
  EXPECT_EQ(drafts::savedPolicy(ui->shownSettings(), id),
            (Policy{.Mode = "auto", .DownloadEvery = 6, .Order = {"n1", "n2"}, .Fixed = "n1"}));
}

// Follows a refused write from start to end: the draft becomes an overlay at once, then the error
// arrives, the overlay goes and the draft returns for another try.
TEST(RoutesDrafts, FailedApplyRestoresTheDraftAndTheOverlayGoes) {
  auto actions = std::make_shared<Actions>();
  // Atomic because the update may run on a worker thread while the test reads the count.
  std::atomic<int> calls{0};
  actions->updateSettings = [&](std::function<void(settings::Settings&)>) -> Status {
    calls++;
    return std::unexpected(Error("the core refused it"));
  };
  actions->storedSettings = [] { return settings::Settings{}; };
  auto ui = bareUI(actions);
  std::string id = "ai";
  ASSERT_FALSE(drafts::savedPolicy(ui->shownSettings(), id).Mode.empty());
  draftPolicy(*ui, id, [](Policy& p) { p.Regions = {"JP"}; });
  ASSERT_TRUE(drafted(*ui, id));
  applyDraft(*ui, id);
  // Between apply and answer the draft is gone yet the shown policy still has JP, which now comes
  // from the overlay.
  EXPECT_FALSE(kit::Untracked([&] { return drafted(*ui, id); }));
  EXPECT_EQ(shownPolicy(*ui, id).Regions, std::vector<std::string>{"JP"});  // shown at once
  // The refusal arrives later, so the restored draft can be checked only once its toast is there.
  ASSERT_TRUE(testing::WaitUntil([&] { return !ui->toasts.Peek().empty(); }));
  EXPECT_EQ(ui->toasts.Peek().back(), "the core refused it");
  EXPECT_TRUE(kit::Untracked([&] { return drafted(*ui, id); }));
  EXPECT_EQ(ui->over.Peek(), nullptr);
  // One apply makes one write; a refusal is not retried by itself.
  EXPECT_EQ(calls.load(), 1);
  // Work is closed and joined while calls, which the callback holds by reference, is still alive.
  ui->closeWork();
  ui->joinWork();
}

// Twenty renames are issued without waiting for one another, and the last text must be the one
// stored.
TEST(RoutesNameEditor, RenamesOutOfOrderStoreTheLastText) {
  auto actions = std::make_shared<Actions>();
  std::mutex mu;
  settings::Settings stored;
  std::string id = stored.Routing.AddGroup(stored.Rules, "Start");
  std::mt19937 rng(7);
  actions->updateSettings = [&](std::function<void(settings::Settings&)> change) -> Status {
    // A delay of 0 to 4 ms before the lock gives overlapping writes the chance to overtake each
    // other; writes that were not kept in order could then end on an earlier name.
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 5));
    std::lock_guard lock(mu);
    change(stored);
    return Ok();
  };
  actions->storedSettings = [&] {
    std::lock_guard lock(mu);
    return stored;
  };
  auto ui = UI::newUI(actions);
  app::Snapshot snap;
  {
    std::lock_guard lock(mu);
    snap.Settings = stored;
  }
  ui->setSnapshot(snap);
  for (int i = 1; i <= 20; i++) renameGroup(*ui, id, "Name " + std::to_string(i));
  // An empty overlay means no rename is still pending, so the stored name is final.
  ASSERT_TRUE(testing::WaitUntil([&] { return ui->over.Peek() == nullptr; }));
  std::lock_guard lock(mu);
  std::string last;
  for (const auto& g : stored.Routing.groups())
    if (g.ID == id) last = g.Name;
  EXPECT_EQ(last, "Name 20");
  ui->closeWork();
  ui->joinWork();
}

}  // namespace
}  // namespace zorel::ui
