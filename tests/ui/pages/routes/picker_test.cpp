/*
 * Checks the node picker of a route group at three depths: the pure list builder, the click
 * operations on a UI, and the rendered window. The operations change a draft held beside the saved
 * settings, so the tests compare shownPolicy, which includes the draft, with drafts::savedPolicy,
 * which changes on applyDraft or on an outright choice. pickerUI prepares the group that the click
 * and render tests share. The last test leaves the picker aside and checks that a route test
 * already running is not started twice.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <atomic>
#include <thread>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/kit/qt.h"
#include "ui/pages/routes/drafts.h"
#include "ui/pages/routes/model.h"
#include "ui/pages/routes/page.h"
#include "ui/pages/routes/picker.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

// A node with its name as display text too, and a country, which is what a policy's Regions are
// matched against.
app::NodeView node(const std::string& name, const std::string& country) {
  app::NodeView n;
  n.Name = name;
  n.Display = name;
  n.Where.Place = app::Place{.Country = country};
  return n;
}

// Packs each row into one string so that a whole list compares at once. The marks follow the name
// in a fixed order: #place, + for adding, * for on, v for picked, ? for gone. So "gone#2?" is
// second in the order but no longer among the nodes, and "a+*" is the current node, offered for
// adding.
std::vector<std::string> names(const std::vector<PickRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name + (r.place ? "#" + std::to_string(r.place) : "") + (r.adding ? "+" : "") +
                                           (r.on ? "*" : "") + (r.picked ? "v" : "") + (r.gone ? "?" : ""));
  return out;
}

TEST(RoutesPicker, ListsPerStrategy) {
  app::Snapshot snap;
  snap.Nodes = {node("a", "JP"), node("b", "US"), node("c", "JP")};
  struct {
    std::string name;
    routes::Policy pol;
    bool picking;
    std::vector<std::string> want;
  } cases[] = {
      {"auto lists its scope, current marked", {.Mode = "auto", .Regions = {"JP"}}, false, {"a*", "c"}},
      {"fixed keeps its fixed node even out of scope", {.Mode = "fixed", .Regions = {"US"}, .Fixed = "a"}, false,
       {"a*", "b"}},
      {"order first, gone kept at its place, then the rest to add",
       {.Mode = "order", .Order = {"c", "gone"}}, false, {"c#1", "gone#2?", "a+*", "b+"}},
      {"picking lists every node with its tick and a gone tick", {.Mode = "auto", .Regions = {"JP"}, .Nodes = {"b", "x"}},
       true, {"a*", "bv", "c", "xv?"}},
  };
  // "a" is the current node in each case. In the last one the region JP does not narrow the list,
  // because picking is on: b (US) shows with its tick, and x, ticked but not a node, comes last as
  // "xv?".
  for (const auto& c : cases) EXPECT_EQ(names(picker::pickList(snap, c.pol, "a", c.picking)), c.want) << c.name;
  EXPECT_EQ(picker::toggled({"a", "b"}, "a"), (std::vector<std::string>{"b"}));
  // A newly ticked name goes to the end, not to its place in the node list.
  EXPECT_EQ(picker::toggled({"b"}, "a"), (std::vector<std::string>{"b", "a"}));
}

// Returns a UI opened on a new group "G" and writes the group's id to *id. The group is added
// before routes::Build, so it gets a route in the snapshot too. Each route has "a" as its current
// node, which is what later seeds the backup order.
std::shared_ptr<UI> pickerUI(std::string* id) {
  i18n::Set("en");
  settings::Settings s;
  *id = s.Routing.AddGroup(s.Rules, "G");
  app::Snapshot snap;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    v.Node = "a";
    snap.Routes.push_back(v);
  }
  // The last name looks like markup on purpose, to show that the page treats names as plain text.
  snap.Nodes = {node("a", "JP"), node("b", "US"), node("c", "JP"), node("<b>x</b>", "DE")};
  snap.Nodes[0].Tested = true;
  snap.Nodes[0].Delay = 120;
  snap.Settings = s;
  auto ui = FixtureUI(snap, RenderOptions{});
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  ui->page.Set("routes");
  openGroup(*ui, *id);
  return ui;
}

TEST(RoutesPicker, ClicksTickAddMoveAndChoose) {
  std::string id;
  auto ui = pickerUI(&id);
  // A click outside ticking chooses the node outright.
  pickNode(*ui, id, PickRow{.name = "b"}, false);
  // Read from the saved settings, not the shown policy: this choice needs no applyDraft.
  EXPECT_EQ(drafts::savedPolicy(ui->shownSettings(), id).Mode, "fixed");
  EXPECT_EQ(drafts::savedPolicy(ui->shownSettings(), id).Fixed, "b");
  // Ticking is a draft.
  setPolicyType(*ui, id, "auto");
  pickNode(*ui, id, PickRow{.name = "a"}, true);
  pickNode(*ui, id, PickRow{.name = "c"}, true);
  EXPECT_EQ(shownPolicy(*ui, id).Nodes, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(drafts::savedPolicy(ui->shownSettings(), id).Nodes.empty());
  discardDraft(*ui, id);
  EXPECT_FALSE(drafted(*ui, id));
  // The backup order: a draft seeded with the current node; adding, moving and removing.
  setPolicyType(*ui, id, "order");
  // From here the order goes a; then a, b, c after two additions; then a, c, b once c moves up;
  // then c, b when a is dropped.
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"a"}));
  pickNode(*ui, id, PickRow{.name = "b", .adding = true}, false);
  pickNode(*ui, id, PickRow{.name = "c", .adding = true}, false);
  pickNode(*ui, id, PickRow{.name = "c", .place = 3}, false);  // a row in the order ignores clicks
  shiftOrder(*ui, id, "c", -1);
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"a", "c", "b"}));
  // The focus follows the moved row: the key is the node's name and the direction, the same form
  // as the button name "a:down" in the render test.
  EXPECT_EQ(RoutesOf(*ui).orderFocus.Peek(), "c:up");
  dropFromOrder(*ui, id, "a");
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"c", "b"}));
  applyDraft(*ui, id);
  routes::Policy saved = drafts::savedPolicy(ui->shownSettings(), id);
  EXPECT_EQ(saved.Mode, "order");
  // applyDraft saves the mode together with the order, and the saved list matches the last draft
  // exactly.
  EXPECT_EQ(saved.Order, (std::vector<std::string>{"c", "b"}));
}

TEST(RoutesPicker, RendersTheOrderAndTicking) {
  std::string id;
  auto ui = pickerUI(&id);
  setPolicyType(*ui, id, "order");
  pickNode(*ui, id, PickRow{.name = "<b>x</b>", .adding = true}, false);
  pickNode(*ui, id, PickRow{.name = "b", .adding = true}, false);
  RenderOptions o;
  std::unique_ptr<QWidget> host;
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-order");
  // Three: the seeded "a" plus the two nodes added above.
  EXPECT_TRUE(testing::Shows(host.get(), "Backup order · 3"));
  EXPECT_TRUE(testing::Shows(host.get(), "<b>x</b>"));  // plain text: the brackets show
  // The down arrow of the first row moves it, as a draft.
  auto* down = host->findChild<QAbstractButton*>("a:down");
  ASSERT_NE(down, nullptr);
  down->click();
  testing::Settle();
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"<b>x</b>", "a", "b"}));
  discardDraft(*ui, id);
  setPolicyType(*ui, id, "auto");
  // Ticking mode is switched on for this group by its id; the tick itself is passed to pickNode as
  // true.
  RoutesOf(*ui).picking.Set(id);
  pickNode(*ui, id, PickRow{.name = "c"}, true);
  testing::Settle();
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-ticking");
  EXPECT_TRUE(testing::Shows(host.get(), "Done"));
  RenderOptions dark;
  dark.dark = true;
  // The UI's own signal is set as well as the render option, so both agree on the dark theme.
  ui->dark.Set(true);
  testing::Keep(RenderWindow(ui, dark, &host), "routes-picker-ticking-dark");
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

TEST(RoutesPicker, TestAllRunsOnceWhileBusy) {
  i18n::Set("en");
  auto actions = std::make_shared<Actions>();
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  // Holds the first run open until release is set, so the second click surely comes while it is
  // busy. runs and release are captured by reference, which is why the work is joined before the
  // test returns.
  actions->testRoute = [&](const Context&, const std::string&) -> Status {
    runs++;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Ok();
  };
  auto ui = UI::newUI(actions);
  settings::Settings s;
  app::Snapshot snap;
  snap.Settings = s;
  ui->setSnapshot(snap);
  // Two clicks before the answer: one run.
  for (int i = 0; i < 2; i++)
    ui->doAction("test:ai", [actions](const Context& ctx) { return actions->testRoute(ctx, "ai"); });
  // Still pending, because the run cannot end before release is set on the next line.
  EXPECT_TRUE(ui->pending("test:ai"));
  release = true;
  ASSERT_TRUE(testing::WaitUntil([&] { return !kit::Untracked([&] { return ui->pending("test:ai"); }); }));
  // Counted only after the action is no longer pending; two clicks under the key "test:ai" must
  // have given one run.
  EXPECT_EQ(runs.load(), 1);
  ui->closeWork();
  ui->joinWork();
}

}  // namespace
}  // namespace zorel::ui
