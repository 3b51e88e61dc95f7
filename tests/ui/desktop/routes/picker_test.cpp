/*
 * Checks the routes pane's node picker from its list-building functions up to the rendered window.
 * The pure part feeds a snapshot, a route and a policy to the picker functions and compares the
 * rows or notes they return, flattened to short strings. The other part starts from a UI on the
 * fixture snapshot, clicks through the model functions, and reads back either the draft or the
 * saved policy. A PickMemory carries row order from one pickRows call to the next, so the tests
 * about held orders depend on the sequence of their calls. The last UI test uses a worker thread
 * and has to stop it before its locals go.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>

#include <atomic>
#include <thread>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/drafts.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/picker.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

// Name and Display are the same here, so an expected string can stand for either. The node has a
// country but no city or source and is left untested; tests that need more set it on the result.
app::NodeView node(const std::string& name, const std::string& country) {
  app::NodeView n;
  n.Name = name;
  n.Display = name;
  n.Where.edit().Place = app::Place{.Country = country};
  return n;
}

// Packs a row's flags into one string so that a whole list compares at once. The suffixes come in
// a fixed order: "#" and the place (left out when it is 0), "+" to add, "*" current, "v" ticked,
// "?" gone. The second name of a backup order that the snapshot lacks reads "gone#2?".
std::vector<std::string> names(const std::vector<PickRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.name + (r.place ? "#" + std::to_string(r.place) : "") + (r.adding ? "+" : "") +
                                           (r.on ? "*" : "") + (r.picked ? "v" : "") + (r.gone ? "?" : ""));
  return out;
}

TEST(RoutesPicker, ListsPerStrategy) {
  // Node "a" is the current one in these cases. In the ticking case the region JP gives a and c;
  // "c" is ticked, and the ticked "x" is in no snapshot node, so it leads as "xv?" and can still
  // be unticked. In the order case "a+" has no star although it is the current node.
  app::Snapshot snap;
  snap.Nodes = {node("a", "JP"), node("b", "US"), node("c", "JP")};
  struct {
    std::string name;
    routes::Policy pol;
    bool picking;
    std::vector<std::string> want;
  } cases[] = {
      {"auto lists its scope, current marked", {.Mode = "auto", .Regions = {"JP"}}, false, {"a*", "c"}},
      {"fixed lists every node, its scope aside", {.Mode = "fixed", .Regions = {"US"}, .Fixed = "a"}, false,
       {"a*", "b", "c"}},
      {"order first, gone kept at its place, then the rest to add",
       {.Mode = "order", .Order = {"c", "gone"}}, false, {"c#1", "gone#2?", "a+", "b+"}},
      {"ticking lists the regions' nodes, a gone tick first, no current mark",
       {.Mode = "auto", .Regions = {"JP"}, .Nodes = {"c", "x"}}, true, {"xv?", "a", "cv"}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(picker::pickList(snap, c.pol, "a", c.picking)), c.want) << c.name;
  // A name already present is taken out; a missing one goes to the end, so the list keeps the
  // order of ticking rather than sorting it.
  EXPECT_EQ(picker::toggled({"a", "b"}, "a"), (std::vector<std::string>{"b"}));
  EXPECT_EQ(picker::toggled({"b"}, "a"), (std::vector<std::string>{"b", "a"}));
}

// Writes the new group's ID to *id, which must not be null. The group is added before
// routes::Build runs, so it gets a route view like the built-in ones, and the same settings go
// into the snapshot.
std::shared_ptr<UI> pickerUI(std::string* id) {
  i18n::Set("en");
  settings::Settings s;
  *id = s.Routing.AddGroup(s.Rules, "G");
  app::Snapshot snap;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    // Routes start with "a" as current node; the backup order's draft is later seeded from it.
    v.Node = "a";
    snap.Routes.push_back(v);
  }
  // The last name looks like HTML, to prove that the window shows names as plain text.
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

// Headings are rows of the list too and come out in brackets, which lets a test check where a
// section begins. Unlike names(), this leaves out the flags and keeps only the place.
std::vector<std::string> rowNames(const PickList& l) {
  std::vector<std::string> out;
  for (const auto& r : l.rows()) out.push_back(r.heading.empty() ? r.name + (r.place ? "#" + std::to_string(r.place) : "") : "[" + r.heading + "]");
  return out;
}

TEST(RoutesPicker, SearchFilterSortAndHeldOrders) {
  i18n::Set("en");
  app::Snapshot snap;
  // Takes the node by value, so the caller's node stays untested.
  auto tested = [](app::NodeView n, int64_t ms) {
    n.Tested = true;
    n.Delay = ms;
    return n;
  };
  // Built by hand because node() would give it a place. With no place and no delay it tests both
  // the "?" region and the sorting of untested nodes after the tested ones.
  app::NodeView nowhere;
  nowhere.Name = nowhere.Display = "Nowhere 1";
  snap.Nodes = {tested(node("Tokyo 10", "JP"), 300), tested(node("tokyo 2", "JP"), 100), tested(node("Dallas", "US"), 200),
                nowhere};
  app::RouteView route;
  route.ID = "g";
  route.Node = "Dallas";
  // An empty shown list means that shown() isn't checked for that case. Sorting by name ignores
  // case and compares numbers by value, so "tokyo 2" comes before "Tokyo 10", where a byte
  // comparison would reverse them. In the order case shown() has just the search hits, in snapshot
  // order, without "Dallas", which is listed only because it is in the order.
  struct {
    std::string name;
    routes::Policy pol;
    std::string query, region, sortBy;
    std::vector<std::string> want;
    std::vector<std::string> shown;
  } cases[] = {
      {"delay order by default", {.Mode = "fixed"}, "", "", "", {"tokyo 2", "Dallas", "Tokyo 10", "Nowhere 1"}, {}},
      {"search is case-blind on the shown name, spaces trimmed", {.Mode = "fixed"}, "  TOKYO ", "", "name",
       {"tokyo 2", "Tokyo 10"}, {}},
      {"unknown region lists only nodes without a place", {.Mode = "fixed"}, "", "?", "", {"Nowhere 1"}, {}},
      {"a region code lists no node without a place", {.Mode = "fixed"}, "", "US", "", {"Dallas"}, {}},
      {"auto ignores the region filter", {.Mode = "auto", .Regions = {"JP"}}, "", "US", "", {"tokyo 2", "Tokyo 10"}, {}},
      {"the order shows all its names whatever the search; the rest filtered",
       {.Mode = "order", .Order = {"Dallas", "gone"}}, "tokyo", "", "name",
       {"[Backup order · 2]", "Dallas#1", "gone#2", "[Click to add]", "tokyo 2", "Tokyo 10"}, {"Tokyo 10", "tokyo 2"}},
      {"an empty order still has its headings", {.Mode = "order"}, "zzz", "", "", {"[Backup order · 0]", "[Click to add]"}, {}},
  };
  for (const auto& c : cases) {
    PickInput in{.snap = &snap, .route = route, .pol = c.pol, .query = c.query, .region = c.region, .sortBy = c.sortBy};
    // Fresh for each case, so that no order remembered from one case reaches the next.
    PickMemory mem;
    PickList l = picker::pickRows(in, mem);
    EXPECT_EQ(rowNames(l), c.want) << c.name;
    if (!c.shown.empty()) {
      EXPECT_EQ(l.shown(), c.shown) << c.name;
    }
  }
  // While the pointer rests on the list a new result does not reorder it; leaving lets it.
  PickMemory mem;
  PickInput in{.snap = &snap, .route = route, .pol = {.Mode = "fixed"}, .hold = true};
  // Nothing is remembered yet, so even with hold set this call sorts by delay (100, 200, 300 ms,
  // then the untested node) and leaves that order in mem for the next one.
  picker::pickRows(in, mem);
  // A copy, so snap keeps its 300 ms for the ticking checks below. In later, "Tokyo 10" drops to 5
  // ms and would come first in a fresh sort.
  app::Snapshot later = snap;
  later.Nodes[0].Delay = 5;
  in.snap = &later;
  EXPECT_EQ(rowNames(picker::pickRows(in, mem)).front(), "tokyo 2");
  in.hold = false;
  EXPECT_EQ(rowNames(picker::pickRows(in, mem)).front(), "Tokyo 10");
  // Ticking freezes the order it began with; the frozen order is dropped once ticking ends.
  PickMemory tick;
  // hold stays unset, so what freezes the order here is ticking alone.
  PickInput t{.snap = &snap, .route = route, .pol = {.Mode = "auto"}, .picking = true};
  EXPECT_EQ(rowNames(picker::pickRows(t, tick)).front(), "tokyo 2");
  t.snap = &later;
  EXPECT_EQ(rowNames(picker::pickRows(t, tick)).front(), "tokyo 2");
  t.picking = false;
  // Called for its effect on tick: a pass with picking off is what drops the frozen order. Without
  // it the next ticking would begin from the old one.
  picker::pickRows(t, tick);
  EXPECT_TRUE(tick.ticking.pickFor.empty());
  t.picking = true;
  EXPECT_EQ(rowNames(picker::pickRows(t, tick)).front(), "Tokyo 10");
}

TEST(RoutesPicker, RowFlagsAndSmallText) {
  i18n::Set("en");
  app::Snapshot snap;
  app::NodeView a = node("Tokyo A", "JP");
  a.Where.edit().Source = "name";
  a.Where.edit().Place->City = "东京";
  a.Type = "shadowsocks";
  a.Provider = "p1";
  a.Download = app::DownloadTest{.Mbps = 20};
  app::NodeView b = node("Fast", "US");
  b.Where.edit().Source = "probe";
  b.Type = "vmess";
  b.Provider = "p2";
  snap.Nodes = {a, b};
  // "g" is the route's ID below, so both pending keys concern this group. No download is pending,
  // so the list has a download column from the 20 Mbps result without counting as downloading.
  snap.Pending = {"node:g", "test:g"};
  app::RouteView route;
  route.ID = "g";
  route.Node = "Fast";
  route.Main = {.Name = "gstatic", .URL = "https://gstatic.example/"};
  PickMemory mem;
  PickInput in{.snap = &snap, .route = route, .pol = {.Mode = "fixed"}, .sortBy = "source"};
  PickList l;
  std::vector<PickRow> rows;
  // withFace fills the display text on copies of the rows, as a step after pickRows. in.snap
  // points at snap, so a change to snap shows up only once this has run again.
  auto faced = [&] {
    l = picker::pickRows(in, mem);
    rows = l.rows();
    for (auto& r : rows) picker::withFace(snap, r);
  };
  faced();
  // Has to stop the test on failure, since the checks below index rows[0] (Tokyo A) and rows[1]
  // (Fast).
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(l.cols.downloads);
  EXPECT_TRUE(l.cols.testing);
  EXPECT_FALSE(l.cols.downloading);
  EXPECT_EQ(l.cols.mainName, "gstatic");
  EXPECT_TRUE(rows[1].on);
  EXPECT_TRUE(rows[1].sw);
  EXPECT_FALSE(rows[0].on);
  // One provider: the protocol alone; the name already says the place found by name, so
  // neither the place nor "· " is shown.
  EXPECT_FALSE(rows[0].showPlace);
  EXPECT_EQ(rows[0].more, "SS");
  snap.Providers = {{.ID = "p1", .Name = "Alpha"}, {.ID = "p2", .Name = "Beta"}};
  faced();
  // With two providers known, the provider's name follows the protocol; the leading "· " parts
  // this text from the place shown before it.
  EXPECT_EQ(rows[1].more, "· VMess · Beta");
  // A row keys on its node's name, wherever the node stands in the snapshot.
  for (size_t i = 0; i < l.size(); i++) EXPECT_EQ(l.key(i), rows[i].name);
  // A node of no known protocol with its place shown keeps the "· " alone.
  snap.Providers.clear();
  snap.Nodes[1].Type = "";
  faced();
  EXPECT_EQ(rows[1].more, "· ");
  // A broken group marks no current node.
  in.route.Broken = "fixed";
  EXPECT_FALSE(picker::pickRows(in, mem).row(1).on);
}

TEST(RoutesPicker, ClicksTickAddMoveAndChoose) {
  std::string id;
  auto ui = pickerUI(&id);
  // A click outside ticking chooses the node outright.
  pickNode(*ui, id, PickRow{.name = "b"}, false);
  // Read from the settings rather than the draft: this choice needs no applyDraft.
  EXPECT_EQ(drafts::savedPolicy(ui->shownSettings(), id).Mode, "fixed");
  EXPECT_EQ(drafts::savedPolicy(ui->shownSettings(), id).Fixed, "b");
  // Ticking is a draft.
  setPolicyType(*ui, id, "auto");
  pickNode(*ui, id, PickRow{.name = "a"}, true);
  pickNode(*ui, id, PickRow{.name = "c"}, true);
  EXPECT_EQ(shownPolicy(*ui, id).Nodes, (std::vector<std::string>{"a", "c"}));
  EXPECT_TRUE(drafts::savedPolicy(ui->shownSettings(), id).Nodes.empty());
  // Drops the ticks, so that the order below starts from a clean draft.
  discardDraft(*ui, id);
  EXPECT_FALSE(drafted(*ui, id));
  // The backup order: a draft seeded with the current node; adding, moving and removing.
  setPolicyType(*ui, id, "order");
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"a"}));
  pickNode(*ui, id, PickRow{.name = "b", .adding = true}, false);
  pickNode(*ui, id, PickRow{.name = "c", .adding = true}, false);
  pickNode(*ui, id, PickRow{.name = "c", .place = 3}, false);  // a row in the order ignores clicks
  // The order was a, b, c; moving c up one gives a, c, b. In the middle c still has both arrows,
  // so the focus stays on the one pressed.
  shiftOrder(*ui, id, "c", -1);
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(RoutesOf(*ui).orderFocus.Peek(), orderKey(id, "c", "up"));
  // On the top and bottom rows the arrow still there takes the focus.
  shiftOrder(*ui, id, "c", -1);
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(RoutesOf(*ui).orderFocus.Peek(), orderKey(id, "c", "down"));
  shiftOrder(*ui, id, "a", 1);
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(RoutesOf(*ui).orderFocus.Peek(), orderKey(id, "a", "up"));
  // From c, b, a this gives c, a, b, and the next move gives a, c, b.
  shiftOrder(*ui, id, "a", -1);
  shiftOrder(*ui, id, "c", 1);
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(RoutesOf(*ui).orderFocus.Peek(), orderKey(id, "c", "down"));
  dropFromOrder(*ui, id, "a");
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"c", "b"}));
  // Mode and order are saved together; until now the settings did not have this order.
  applyDraft(*ui, id);
  routes::Policy saved = drafts::savedPolicy(ui->shownSettings(), id);
  EXPECT_EQ(saved.Mode, "order");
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
  EXPECT_TRUE(testing::Shows(host.get(), "Backup order · 3"));
  EXPECT_TRUE(testing::Shows(host.get(), "<b>x</b>"));  // plain text: the brackets show
  // The down arrow of the first row moves it, as a draft.
  auto* down = host->findChild<QAbstractButton*>("a:down");
  ASSERT_NE(down, nullptr);
  down->click();
  testing::Settle();
  EXPECT_EQ(shownPolicy(*ui, id).Order, (std::vector<std::string>{"<b>x</b>", "a", "b"}));
  // The moved row's new arrow takes the focus, and the key clears a moment later.
  EXPECT_EQ(RoutesOf(*ui).orderFocus.Peek(), orderKey(id, "a", "down"));
  {
    // Looked up again by name, because the list may have built new buttons after the move.
    auto* moved = host->findChild<QAbstractButton*>("a:down");
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(moved->hasFocus());
  }
  // A node of the same name in another group's picker never names this arrow.
  EXPECT_NE(orderKey(id, "a", "down"), orderKey("other", "a", "down"));
  ASSERT_TRUE(testing::WaitUntil([&] {
    testing::Settle();
    return RoutesOf(*ui).orderFocus.Peek().empty();
  }));
  discardDraft(*ui, id);
  setPolicyType(*ui, id, "auto");
  // Holds the ID of the group being ticked, which puts that group's picker into ticking mode.
  RoutesOf(*ui).picking.Set(id);
  pickNode(*ui, id, PickRow{.name = "c"}, true);
  testing::Settle();
  testing::Keep(RenderWindow(ui, o, &host), "routes-picker-ticking");
  EXPECT_TRUE(testing::Shows(host.get(), "Done"));
  RenderOptions dark;
  dark.dark = true;
  // The UI's own dark state is set along with the render option, so both agree.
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
  // Atomic, because the action runs on another thread than the test.
  std::atomic<int> runs{0};
  std::atomic<bool> release{false};
  // Blocks until release is set, which keeps the first run busy while the second click arrives.
  // Run on the test's own thread it would never return, as release is set only after both clicks.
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
  EXPECT_TRUE(ui->pending("test:ai"));
  release = true;
  ASSERT_TRUE(testing::WaitUntil([&] { return !kit::Untracked([&] { return ui->pending("test:ai"); }); }));
  EXPECT_EQ(runs.load(), 1);
  // The action captures runs and release by reference, so the work has to be closed and joined
  // before they go out of scope.
  ui->closeWork();
  ui->joinWork();
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

TEST(RoutesPicker, NotesPerStrategyAndState) {
  i18n::Set("en");
  app::Snapshot snap;
  snap.Nodes = {node("jp", "JP"), node("us", "US")};
  auto now = std::chrono::system_clock::now();
  // Puts "!" before a warning and cuts the result to 25 bytes, mark included, so a case pins a
  // note's kind, its place in the list and its opening words, but not the full text.
  auto words = [&](const app::RouteView& r, const routes::Policy& p, const std::string& q, bool picking) {
    std::vector<std::string> out;
    for (const auto& n : picker::pickNotes(snap, r, p, q, picking, now)) out.push_back(((n.warn ? "!" : "") + n.text).substr(0, 25));
    return out;
  };
  // all has no Locked set: its lock warning follows from Broken alone.
  app::RouteView ok, all, scope, lockedScope;
  all.Broken = "all";
  scope.Broken = "scope";
  lockedScope.Broken = "scope";
  lockedScope.Locked = true;
  // The counts follow from the two nodes. Region DE holds neither, hence "2 more nodes"; picking
  // "jp" and "gone" leaves only "us" outside, hence "1 more nodes", and one pick the snapshot
  // lacks, hence "1 of the picked nodes".
  struct {
    std::string name;
    app::RouteView r;
    routes::Policy p;
    std::string q;
    bool picking;
    std::vector<std::string> want;
  } cases[] = {
      {"a working fixed group has no note", ok, {.Mode = "fixed", .Fixed = "jp"}, "", false, {}},
      {"a broken fixed group names its node, gone or not", scope, {.Mode = "fixed", .Fixed = "Gone X"}, "", false,
       {"!Gone X is down. A fixed "}},
      {"order explains itself", ok, {.Mode = "order"}, "", false, {"Uses the first in line, t"}},
      {"lock refusing every node: the lock warning once", all, {.Mode = "auto"}, "", false, {"!The exit lock is refusin"}},
      {"empty range with the lock on: range first, lock further down", lockedScope, {.Mode = "auto", .Regions = {"DE"}},
       "", false, {"!No usable node in this r", "2 more nodes are out of r", "!The exit lock is refusin"}},
      {"ticking: no out-of-range nor gone note", ok, {.Mode = "auto", .Regions = {"JP"}, .Nodes = {"gone"}}, "", true,
       {"The ticked nodes are the "}},
      {"a search while ticking still reports hits outside the regions", ok, {.Mode = "auto", .Regions = {"JP"}}, "us",
       true, {"The ticked nodes are the ", "us is out of range: its r"}},
      {"gone picks are told when not ticking", ok, {.Mode = "auto", .Nodes = {"jp", "gone"}}, "", false,
       {"1 more nodes are out of r", "1 of the picked nodes are"}},
  };
  for (const auto& c : cases) EXPECT_EQ(words(c.r, c.p, c.q, c.picking), c.want) << c.name;
}

}  // namespace
}  // namespace zorel::ui
