/*
 * Checks the phone home board in three layers: pure functions that turn numbers into rectangles
 * and line lists, state functions acting on a UI built from a JSON fixture, and the live widget
 * tree driven by clicks, mouse events and signal changes. The widget tests go through Show, which
 * builds on Fixture, fills in the traffic from Busy and lays the board out at a phone's size; they
 * then change state, call Settle and look widgets up by object name. Motion, the language and the
 * mobile flag are shared by the whole process. Fixture turns motion off, so a test that wants
 * animation must turn it on after Show and off again at its end.
 */
#include "ui/phone/home/board.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMouseEvent>
#include <QGraphicsOpacityEffect>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/routes/model.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;

// ---- geometry ----

struct BoardCase {
  const char* name;
  // Id of the open cell; empty means the folded board.
  std::string x;
  // Number of route lines asked for, which the layout may cut to fit the height.
  int n;
  float w, h;
  bool mobile;
  std::map<std::string, PhoneRect> want;  // only the cells named
};

// Rows stand 1 px apart, and the folded map takes what the others leave: 763 less the hero's 280,
// the apps and events row's 100, routes at 200 and three gaps gives 180. Routes needs 48 px plus
// 38 a line, so four lines make 200 and twelve are held at five, 238. At a height of 540 routes is
// down to one line, 86, and it keeps that height with no lines at all.
TEST(PhoneBoard, LayoutTable) {
  // An open cell gets what the 52-px bands and their gaps leave. With the map open there are three
  // band rows, 763 - 3 * 53 = 604. With apps open, events no longer has a neighbour and becomes a
  // full-width band, so there are four, 763 - 4 * 53 = 551. Open routes takes the whole board and
  // leaves the others at zero height. The mobile flag moves 36 px from the hero to the map.
  const BoardCase cases[] = {
      {"folded n4", "", 4, 390, 763, false,
       {{"map", {0, 0, 390, 180}},
        {"routes", {0, 181, 390, 200}},
        {"apps", {0, 382, 194.5, 100}},
        {"events", {195.5, 382, 194.5, 100}},
        {"hero", {0, 483, 390, 280}}}},
      {"folded n4 mobile", "", 4, 390, 763, true,
       {{"map", {0, 0, 390, 216}},
        {"routes", {0, 217, 390, 200}},
        {"apps", {0, 418, 194.5, 100}},
        {"events", {195.5, 418, 194.5, 100}},
        {"hero", {0, 519, 390, 244}}}},
      {"folded n12 stops at five lines", "", 12, 390, 763, false,
       {{"map", {0, 0, 390, 142}}, {"routes", {0, 143, 390, 238}}}},
      {"floor n4", "", 4, 390, 540, false,
       {{"map", {0, 0, 390, 71}},
        {"routes", {0, 72, 390, 86}},
        {"apps", {0, 159, 194.5, 100}},
        {"hero", {0, 260, 390, 280}}}},
      {"floor n0", "", 0, 390, 540, false, {{"map", {0, 0, 390, 71}}, {"routes", {0, 72, 390, 86}}}},
      {"map open", "map", 4, 390, 763, false,
       {{"map", {0, 0, 390, 604}},
        {"routes", {0, 605, 390, 52}},
        {"apps", {0, 658, 194.5, 52}},
        {"events", {195.5, 658, 194.5, 52}},
        {"hero", {0, 711, 390, 52}}}},
      {"apps open", "apps", 4, 390, 763, false,
       {{"map", {0, 0, 390, 52}},
        {"routes", {0, 53, 390, 52}},
        {"apps", {0, 106, 390, 551}},
        {"events", {0, 658, 390, 52}},
        {"hero", {0, 711, 390, 52}}}},
      {"routes open", "routes", 4, 390, 763, false,
       {{"routes", {0, 0, 390, 763}},
        {"map", {0, 0, 390, 0}},
        {"apps", {0, 763, 194.5, 0}},
        {"events", {195.5, 763, 194.5, 0}},
        {"hero", {0, 763, 390, 0}}}},
      {"unknown id stacks bands", "traffic", 4, 390, 763, false,
       {{"map", {0, 0, 390, 52}},
        {"routes", {0, 53, 390, 52}},
        {"apps", {0, 106, 194.5, 52}},
        {"events", {195.5, 106, 194.5, 52}},
        {"hero", {0, 159, 390, 52}}}},
  };
  for (const auto& c : cases) {
    // The flag lives outside the board and is read by the layout, so it has to be set before the
    // call and put back after the loop, or later tests would measure the mobile layout.
    phoneFlags().mobile = c.mobile;
    auto board = phoneBoardN(c.x, c.n, c.w, c.h);
    // The rectangles are compared exactly. That works because the expected values are whole or
    // half pixels, such as (390 - 1) / 2 = 194.5, which a float holds without rounding.
    for (const auto& [id, r] : c.want) EXPECT_EQ(phoneRectOf(board, id), r) << c.name << " " << id;
  }
  phoneFlags().mobile = false;
  // Asking for a cell that is not on the board yields an empty rectangle, not an error.
  EXPECT_EQ(phoneRectOf(phoneBoardN("", 4, 390, 763), "nope"), PhoneRect{});
}

// The first pair is the size to use and the second the fallback when the first is zero. The
// fallback height loses 81 px, so 844 becomes 763; a height under 540 is raised to 540, while the
// width has no such floor.
TEST(PhoneBoard, SizeFallsBackAndHasAFloor) {
  EXPECT_EQ(phoneBoardFit(390, 763, 0, 0), (std::pair<float, float>(390, 763)));
  EXPECT_EQ(phoneBoardFit(0, 0, 390, 844), (std::pair<float, float>(390, 763)));  // less the tab bar
  EXPECT_EQ(phoneBoardFit(390, 300, 0, 0), (std::pair<float, float>(390, 540)));  // scrolls
  EXPECT_EQ(phoneBoardFit(0, 0, 0, 0), (std::pair<float, float>(0, 540)));
}

// A cell's face follows from which cell is open and from the rectangle it was given. Of two bands
// of equal height, a half-width one is "mini" and a full-width one "strip": events is a strip
// beside open apps, because it then has a row to itself. Bands and gone cells report no size, and
// open apps reports its width but a height of 0, although the layout gives it 551.
TEST(PhoneBoard, CellViews) {
  struct C {
    std::string id, open;
    phoneCellView want;
  } cases[] = {
      {"routes", "", {"normal", 390, 200}}, {"map", "map", {"open", 390, 604}},   {"apps", "apps", {"open", 390, 0}},
      {"apps", "map", {"mini", 0, 0}},      {"hero", "map", {"strip", 0, 0}},     {"events", "apps", {"strip", 0, 0}},
      {"map", "routes", {"gone", 0, 0}},    {"apps", "traffic", {"mini", 0, 0}},  {"routes", "hero", {"strip", 0, 0}},
  };
  for (const auto& c : cases) {
    auto board = phoneBoardN(c.open, 4, 390, 763);
    if (c.open.empty()) board = phoneBoardN("", 4, 390, 763);
    EXPECT_EQ(phoneCellViewOf(c.id, c.open, phoneRectOf(board, c.id), phoneRectOf(board, "map")), c.want)
        << c.id << " with " << c.open;
  }
  i18n::Set("en");
  // Both ids name the same cell, so "takeover" works as an alias of "hero".
  EXPECT_EQ(phoneCellName("hero"), "Mode & takeover");
  EXPECT_EQ(phoneCellName("takeover"), "Mode & takeover");
}

// The badge is 96 by 20 and keeps 12 px from the sides and 8 px from top and bottom. On a 390 by
// 200 map that puts the right corner at x = 390 - 12 - 96 = 282 and the bottom one at y = 200 - 8
// - 20 = 172. Corners are tried in a fixed order, and a later one wins when the given rectangles
// cover clearly less of it.
TEST(PhoneFaces, SpeedBadgeCorner) {
  EXPECT_EQ(phoneMapSpeedAt({}, 390, 200), (PhoneRect{12, 8, 96, 20}));
  EXPECT_EQ(phoneMapSpeedAt({{0, 0, 150, 40}}, 390, 200), (PhoneRect{282, 8, 96, 20}));
  // Both top corners covered alike: the bottom left is the first that covers less.
  EXPECT_EQ(phoneMapSpeedAt({{0, 0, 390, 40}}, 390, 200), (PhoneRect{12, 172, 96, 20}));
  // Everything covered the same: the first corner stays.
  EXPECT_EQ(phoneMapSpeedAt({{0, 0, 390, 200}}, 390, 200), (PhoneRect{12, 8, 96, 20}));
  // Less by one square pixel or less is a tie.
  EXPECT_EQ(phoneMapSpeedAt({{12, 8, 1, 1}}, 390, 200), (PhoneRect{12, 8, 96, 20}));
  // The limit itself does not fold: the drag has to go past 300 px.
  EXPECT_TRUE(phoneGrabFolds(301));
  EXPECT_FALSE(phoneGrabFolds(300));
}

// With the flag set, a "dev" line comes first and counts against the limit, so in a one-line cell
// it pushes out the first group.
TEST(PhoneFaces, RouteLinesForTheGrantedHeight) {
  std::vector<app::RouteView> g(3);
  g[0].ID = "a";
  g[1].ID = "b";
  g[2].ID = "default";
  // Lines that fit under a 40-px head at 38 px each, rounded down: a height of 86 gives 46 / 38,
  // so 1, and 200 gives 160 / 38, so 4.
  auto max = [](float h) { return static_cast<int>((h - 40) / 38); };
  EXPECT_EQ(phoneRouteLines(g, false, max(86)), (std::vector<std::string>{"g:a"}));
  EXPECT_EQ(phoneRouteLines(g, true, max(86)), (std::vector<std::string>{"dev"}));
  EXPECT_EQ(phoneRouteLines(g, true, max(200)), (std::vector<std::string>{"dev", "g:a", "g:b", "g:default"}));
  EXPECT_EQ(phoneRouteLines(g, false, max(200)), (std::vector<std::string>{"g:a", "g:b", "g:default"}));
  EXPECT_TRUE(phoneRouteLines({}, false, max(200)).empty());
  // No room for a line yields an empty list, even for the "dev" line.
  EXPECT_TRUE(phoneRouteLines(g, true, 0).empty());
}

// The key carries the time in nanoseconds, 5 s becoming 5000000000, and then a number. Without
// that number events from the same instant would share a key, and a tap on one row could not be
// told from a tap on another.
TEST(PhoneRows, EventKeysAreDistinctAndCapped) {
  std::vector<app::EventView> ev(40);
  for (auto& e : ev) e.Time = SysTime(std::chrono::seconds(5));
  auto rows = phoneEventsOf(ev);
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(rows[0].key, "ev:5000000000:0");
  EXPECT_EQ(rows[1].key, "ev:5000000000:1");
}

// ---- state ----

std::shared_ptr<UI> Fixture(const std::string& name = "phone_names.json", int w = 390, int h = 844) {
  // Done first, so that a test which stopped early with motion on cannot leave it on for the next
  // one that builds a fixture.
  kit::SetStill(true);
  QFile f(QString(ZOREL_FIXTURES) + "/" + QString::fromStdString(name));
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so does not
  // compile in a function that returns one.
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  RenderOptions o;
  o.width = w;
  o.height = h;
  auto ui = FixtureUI(SnapshotFromJson(Json::parse(f.readAll().toStdString())), o);
  // The window size is also held in signals, which are separate from the render options. Code that
  // reads the width from the state, as a narrow or wide check does, depends on these.
  ui->winW.Set(w);
  ui->winH.Set(h);
  return ui;
}

// Follows one UI through expand, open, select and fold, so each step starts from the state the one
// before it left. The values set up front are deliberately not the defaults; otherwise a reset
// that never happened would still pass.
TEST(PhoneState, ExpandFoldOpenAndSetGroup) {
  auto ui = Fixture();
  ui->home.query.Set("tokyo");
  ui->home.region.Set("JP");
  ui->phone.row.Set("app:curl");
  ui->phone.dragging.Set(true);
  ui->phone.nodePickOpen.Set(true);
  ui->phone.groupDirect.Set(true);
  ui->home.dtab.Set("rules");
  ui->phone.tabBefore = "nodes";
  ui->phone.tabTaken = true;
  // Expanding a cell starts it afresh: filters, the open row, a running drag, the node picker and
  // the direct flag are all cleared.
  phoneExpand(*ui, "apps");
  EXPECT_EQ(ui->home.x.Peek(), "apps");
  EXPECT_EQ(ui->home.dtab.Peek(), "nodes");  // the borrowed tab is given back
  EXPECT_FALSE(ui->phone.tabTaken);
  EXPECT_EQ(ui->home.query.Peek(), "");
  EXPECT_EQ(ui->home.region.Peek(), "");
  EXPECT_EQ(ui->phone.row.Peek(), "");
  EXPECT_FALSE(ui->phone.dragging.Peek());
  EXPECT_FALSE(ui->phone.nodePickOpen.Peek());
  EXPECT_FALSE(ui->phone.groupDirect.Peek());

  // Opening a cell together with a group sets the direct flag, which records that the group was
  // reached from outside the list. The back button's label and target depend on it.
  phoneOpenCell(*ui, "routes", "media");
  EXPECT_EQ(ui->home.x.Peek(), "routes");
  EXPECT_EQ(ui->home.sub.Peek(), "media");
  EXPECT_EQ(RoutesOf(*ui).group.Peek(), "media");
  EXPECT_TRUE(ui->phone.groupDirect.Peek());
  // Choosing a group inside the cell changes the selection, and an empty id clears it.
  phoneSetGroup(*ui, "dev");
  EXPECT_EQ(ui->home.sub.Peek(), "dev");
  phoneSetGroup(*ui, "");
  EXPECT_EQ(ui->home.sub.Peek(), "");
  // A group for another cell is not selected.
  phoneOpenCell(*ui, "apps", "media");
  EXPECT_EQ(ui->home.sub.Peek(), "");
  EXPECT_FALSE(ui->phone.groupDirect.Peek());

  // Folding keeps the node filters and the direct flag, restores a borrowed tab.
  phoneOpenCell(*ui, "routes", "ai");
  ui->home.query.Set("osaka");
  ui->phone.tabBefore = "nodes";
  ui->phone.tabTaken = true;
  ui->home.dtab.Set("rules");
  ui->phone.row.Set("x");
  phoneFold(*ui);
  EXPECT_EQ(ui->home.x.Peek(), "");
  EXPECT_EQ(ui->home.sub.Peek(), "");
  EXPECT_EQ(ui->home.dtab.Peek(), "nodes");
  EXPECT_EQ(ui->home.query.Peek(), "osaka");
  EXPECT_TRUE(ui->phone.groupDirect.Peek());
  EXPECT_EQ(ui->phone.row.Peek(), "");
}

// phoneGroupSel does not hand back home.sub as it stands: it checks the id against the groups that
// exist and answers with an empty string for one it cannot find. Callers can therefore treat a
// stale id like no selection.
TEST(PhoneState, GroupSelStaysOnlyWhileTheGroupExists) {
  auto ui = Fixture();
  EXPECT_EQ(phoneGroupSel(*ui), "");
  ui->home.sub.Set("media");
  EXPECT_EQ(phoneGroupSel(*ui), "media");
  ui->home.sub.Set("gone");
  EXPECT_EQ(phoneGroupSel(*ui), "");
  ui->home.sub.Set("g:inner");  // no imported configuration
  EXPECT_EQ(phoneGroupSel(*ui), "");
  // The group is deleted in a later snapshot.
  ui->home.sub.Set("dev");
  // The selection signal is left alone here and just the snapshot changes, so the empty answer
  // must come from looking at the current groups.
  ui->snap.Update([](app::Snapshot& s) { std::erase_if(s.Routes, [](const app::RouteView& r) { return r.ID == "dev"; }); });
  EXPECT_EQ(phoneGroupSel(*ui), "");
}

// phoneGroupInPlace reports whether it took the link. It does so when the window is narrow, the
// home page is showing with its routes cell open and no page lies above the root. When it declines
// it must leave the selection untouched, which is why each refused case still expects "was".
TEST(PhoneState, GroupLinkInPlace) {
  struct C {
    const char* name;
    std::string path, page, open;
    // pushed puts a page on the router before the call; narrow picks a width of 390 rather than
    // 900.
    bool pushed = false, narrow = true;
    bool want;
    // The selection expected afterwards. A valid escape is decoded, so "a%2Fb" becomes "a/b",
    // while "100%zz" and "a%2" are kept letter for letter.
    std::string sub;
  } cases[] = {
      {"selects in place", "/home/group/media", "home", "routes", false, true, true, "media"},
      {"empty rest clears", "/home/group/", "home", "routes", false, true, true, ""},
      {"escaped slash", "/home/group/a%2Fb", "home", "routes", false, true, true, "a/b"},
      {"malformed escape as typed", "/home/group/100%zz", "home", "routes", false, true, true, "100%zz"},
      {"short escape as typed", "/home/group/a%2", "home", "routes", false, true, true, "a%2"},
      {"other path", "/providers/p1", "home", "routes", false, true, false, "was"},
      {"other page", "/home/group/media", "activity", "routes", false, true, false, "was"},
      {"routes cell closed", "/home/group/media", "home", "apps", false, true, false, "was"},
      {"a page above the root", "/home/group/media", "home", "routes", true, true, false, "was"},
      {"wide window", "/home/group/media", "home", "routes", false, false, false, "was"},
  };
  for (const auto& c : cases) {
    auto ui = Fixture("phone_names.json", c.narrow ? 390 : 900);
    ui->page.Set(c.page);
    ui->home.x.Set(c.open);
    // A value that no link in the table produces, so an untouched selection can be told from a
    // cleared one.
    ui->home.sub.Set("was");
    if (c.pushed) ui->phone.router->push("/providers/p1");
    EXPECT_EQ(phoneGroupInPlace(*ui, c.path), c.want) << c.name;
    EXPECT_EQ(ui->home.sub.Peek(), c.sub) << c.name;
  }
  // The hook is installed, so a push selects in place instead of stacking a page.
  auto ui = Fixture();
  phoneHomeRegister();
  ui->home.x.Set("routes");
  phonePush(*ui, "/home/group/ai");
  EXPECT_EQ(ui->home.sub.Peek(), "ai");
  // Nothing to go back to proves that no page was stacked.
  EXPECT_FALSE(ui->phone.router->canBackPeek());
}

// The group can also be shown as a page of its own. Building that page writes the group into
// home.sub, so the page and the routes cell agree on the selection.
TEST(PhoneState, GroupPageShowsTheSameGroupAsTheCell) {
  auto ui = Fixture();
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::map<std::string, std::string> params;
  // The comma operator makes registration run before the lookup, which relies on the page being
  // registered. The lookup also fills params from the path.
  const phoneDef* def = (phoneHomeRegister(), phoneDefFor("/home/group/me%64ia", &params));
  ASSERT_NE(def, nullptr);
  auto route = std::make_shared<kit::Route>();
  // %64 is an escaped "d", so this path names the group "media" and shows whether the page decodes
  // its id.
  route->path = "/home/group/me%64ia";
  route->params = params;
  // Built without a parent, so the unique_ptr is the sole owner. It is declared after ui and is
  // therefore destroyed before it.
  std::unique_ptr<QWidget> page(def->build(*ui, p, route, nullptr));
  EXPECT_EQ(page->objectName(), "group:media");  // the id decoded
  EXPECT_EQ(ui->home.sub.Peek(), "media");
  // The build step installs the title as a function on the route; it has to be set before it can
  // be called on the next line.
  ASSERT_TRUE(route->titleFn);
  EXPECT_EQ(route->titleFn(), ui->route("media").Name);
}

// One signal holds the key of the open row, so opening a second row closes the first, and toggling
// the open one clears the key.
TEST(PhoneRows, ToggleRow) {
  auto ui = Fixture();
  phoneToggleRow(*ui, "app:a");
  EXPECT_EQ(ui->phone.row.Peek(), "app:a");
  phoneToggleRow(*ui, "app:b");
  EXPECT_EQ(ui->phone.row.Peek(), "app:b");
  phoneToggleRow(*ui, "app:b");
  EXPECT_EQ(ui->phone.row.Peek(), "");
}

// ---- the board as a person sees it ----

theme::Pal PalOf(bool dark) { return theme::WindowPal(*theme::Palette(dark), nullptr, dark); }

// Traffic with one ordinary and one awkward entry of each sort. The second app has markup in its
// name, no host and a route that matches no group; the second event is a failed one.
Tick Busy() {
  Tick t;
  t.Active = 12;
  t.Down = 3 << 20;
  // Rates are in bytes and shown in units of 1024: 512000 reads as 500 KB/s and 2048 as 2.00 KB/s.
  t.Apps = {{.App = "Firefox 浏览器", .Host = "example.com", .Route = "ai", .Down = 512000, .Up = 2048, .Conns = 7},
            {.App = "<b>curl</b>", .Host = "", .Route = "gone", .Down = 1000, .Up = 10, .Conns = 1}};
  app::EventView e;
  e.Time = SysTime(std::chrono::seconds(1700000000));
  e.Text = "Firefox 浏览器 → example.com";
  e.Route = "media";
  // An empty node is shown as "Direct" in the row's facts.
  e.Node = "";
  // The copy keeps the same time, so the keys of the two event rows differ in their last number
  // alone.
  app::EventView f = e;
  f.Text = "curl → 127.0.0.1";
  f.Failed = true;
  t.Events = {e, f};
  return t;
}

// A live board and the state behind it.
struct Board {
  std::shared_ptr<UI> ui;
  // Declared after ui so that it is destroyed first: the widgets were built on that UI and must
  // not outlive it.
  std::unique_ptr<QWidget> w;
  // Searches the tree on each call and gives null when no such cell exists.
  QWidget* cell(const std::string& id) { return w->findChild<QWidget*>(QString::fromStdString("cell:" + id)); }
};

Board Show(bool dark, const std::string& lang, int w = 390, int h = 844) {
  // Set before the board is built, so that its texts are made in the right language from the
  // start. It outlasts the board, which is why tests that switch to Chinese go back to English at
  // their end.
  i18n::Set(lang);
  Board b;
  b.ui = Fixture("phone_names.json", w, h);
  b.ui->dark.Set(dark);
  // The palette passed to the build has to agree with the dark signal, so both come from the same
  // argument.
  b.ui->tick.Set(Busy());
  b.w.reset(homePhone(*b.ui, PalOf(dark), nullptr));
  // Lets show() run in full, with layout and visibility, without putting a window on the screen.
  // Without show() the isVisible() checks would fail, since a child is visible only if its
  // ancestors are.
  b.w->setAttribute(Qt::WA_DontShowOnScreen, true);
  // 81 px go to the tab bar, so a height of 844 leaves the 763 that the layout table uses.
  b.w->resize(w, h - 81);
  b.w->show();
  // Signal changes and layout take effect through the event loop, so widgets are looked at after a
  // Settle.
  Settle();
  return b;
}

TEST(PhoneBoardView, FoldedShowsEveryCell) {
  for (bool dark : {false, true}) {
    for (const char* lang : {"en", "zh"}) {
      auto b = Show(dark, lang);
      for (const auto& id : phoneCellIds()) {
        ASSERT_NE(b.cell(id), nullptr) << id;
        EXPECT_TRUE(b.cell(id)->isVisible()) << id;
        EXPECT_EQ(b.cell(id)->accessibleName().toStdString(), phoneCellName(id));
      }
      // The folded board fills the page: 763 high below the tab bar.
      EXPECT_EQ(b.cell("hero")->geometry().bottom() + 1, 763);
      // The literal texts are checked in English alone; the render and the check for cut-off text
      // run for both languages and both palettes.
      if (std::string(lang) == "en") {
        EXPECT_TRUE(Shows(b.cell("apps"), "Who's using it"));
        EXPECT_TRUE(Shows(b.cell("apps"), "12"));
        EXPECT_TRUE(Shows(b.cell("routes"), "5 groups"));
        EXPECT_TRUE(Shows(b.cell("events"), "Firefox 浏览器 → example.com"));
        EXPECT_TRUE(Shows(b.cell("events"), "curl → 127.0.0.1"));
      }
      Keep(RenderWidget(b.w.get(), 390, 763),
           std::string("phone-home-folded-") + (dark ? "dark-" : "light-") + lang);
      EXPECT_TRUE(ui::testing::CutShort(b.w.get()).isEmpty()) << ui::testing::CutShort(b.w.get()).join(", ").toStdString();
    }
  }
  i18n::Set("en");
}

// The mode decides which groups still matter. "global" dims the others and leaves the default
// group at full strength, "direct" does so for the direct group, and "rule" brings them all back.
TEST(PhoneBoardView, ModeDimsGroupLines) {
  auto b = Show(false, "en");
  auto dim = [&](const char* key) {
    QWidget* line = b.cell("routes")->findChild<QWidget*>(key);
    EXPECT_NE(line, nullptr) << key;
    auto* fx = line ? qobject_cast<QGraphicsOpacityEffect*>(line->graphicsEffect()) : nullptr;
    // An effect that is missing or switched off does not change the painting, so both count as
    // full opacity, whatever value a disabled effect still holds.
    return fx && fx->isEnabled() ? fx->opacity() : 1.0;
  };
  EXPECT_DOUBLE_EQ(dim("g:ai"), 1.0);
  b.ui->snap.Update([](app::Snapshot& s) { s.Mode = "global"; });
  Settle();
  EXPECT_NEAR(dim("g:ai"), 0.4, 1e-6);
  EXPECT_NEAR(dim("g:direct"), 0.4, 1e-6);
  EXPECT_DOUBLE_EQ(dim("g:default"), 1.0);
  b.ui->snap.Update([](app::Snapshot& s) { s.Mode = "direct"; });
  Settle();
  EXPECT_DOUBLE_EQ(dim("g:direct"), 1.0);
  EXPECT_NEAR(dim("g:default"), 0.4, 1e-6);
  b.ui->snap.Update([](app::Snapshot& s) { s.Mode = "rule"; });
  Settle();
  EXPECT_DOUBLE_EQ(dim("g:ai"), 1.0);
  EXPECT_DOUBLE_EQ(dim("g:default"), 1.0);
}

// With motion on, the dimming tween keeps its effect on from the first frame down to 0.4; the
// lift back to full ends with the effect off.
TEST(PhoneBoardView, ModeDimsGroupLinesWithMotion) {
  auto b = Show(false, "en");
  // Must come after Show, because Fixture turns motion off again.
  kit::SetStill(false);
  // Finds the line and its effect anew on each call. A widget owns its graphics effect and may
  // have none yet, so a pointer kept across a mode change could be missing or out of date.
  auto effect = [&](const char* key) {
    QWidget* line = b.cell("routes")->findChild<QWidget*>(key);
    return line ? qobject_cast<QGraphicsOpacityEffect*>(line->graphicsEffect()) : nullptr;
  };
  // Asks for an enabled effect as well as the value, since an opacity of 0.4 on a disabled effect
  // would not be seen.
  auto dimmedTo = [&](const char* key, double to) {
    return ui::testing::WaitUntil(
        [&] {
          auto* fx = effect(key);
          return fx && fx->isEnabled() && std::abs(fx->opacity() - to) < 1e-6;
        },
        std::chrono::seconds(3));
  };
  b.ui->snap.Update([](app::Snapshot& s) { s.Mode = "global"; });
  Settle();
  // Right after the change the tween is under way and its effect is already on.
  ASSERT_NE(effect("g:ai"), nullptr);
  EXPECT_TRUE(effect("g:ai")->isEnabled());
  EXPECT_TRUE(dimmedTo("g:ai", 0.4));
  EXPECT_TRUE(dimmedTo("g:direct", 0.4));
  // Past the tween's length it stays dimmed.
  ui::testing::WaitUntil([] { return false; }, std::chrono::milliseconds(kit::kSmoothMs + 100));
  EXPECT_TRUE(effect("g:ai")->isEnabled());
  EXPECT_NEAR(effect("g:ai")->opacity(), 0.4, 1e-6);
  // The default group stays at full strength in this mode, and that may mean either no effect at
  // all or one that is off.
  auto* fxDefault = effect("g:default");
  EXPECT_TRUE(fxDefault == nullptr || !fxDefault->isEnabled());
  b.ui->snap.Update([](app::Snapshot& s) { s.Mode = "rule"; });
  Settle();
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return effect("g:ai") && !effect("g:ai")->isEnabled(); },
                                     std::chrono::seconds(3)));
  // A looser tolerance than for the dimmed value: the effect is already off here, so what is left
  // of its opacity is not painted.
  EXPECT_NEAR(effect("g:ai")->opacity(), 1.0, 1e-3);
  // Put back for the tests that follow, since the switch is global.
  kit::SetStill(true);
}

TEST(PhoneBoardView, TwistedBordersDrawWavyLines) {
  auto b = Show(false, "en");
  // One line element per cell, keyed "line-" + the cell's id.
  std::vector<QWidget*> lines;
  for (const auto& id : phoneCellIds()) {
    QWidget* l = b.w->findChild<QWidget*>(QString::fromStdString("line-" + id));
    ASSERT_NE(l, nullptr) << id;
    // The line widgets exist from the start and are merely hidden. The pointers collected here are
    // used again after the setting changes, so the test also relies on the board showing these
    // same widgets and not building new ones.
    EXPECT_FALSE(l->isVisible()) << id;
    lines.push_back(l);
  }
  // Takes the settings out of the snapshot, changes one field and stores the whole object again,
  // so the other settings keep their values.
  b.ui->snap.Update([](app::Snapshot& s) { settings::Settings st = SettingsOf(s);
    st.Borders = "twisted";
    s.Settings = st; });
  Settle();
  for (QWidget* l : lines) EXPECT_TRUE(l->isVisible()) << l->objectName().toStdString();
  Keep(RenderWidget(b.w.get(), 390, 763), "phone-home-twisted-light-en");
}

TEST(PhoneBoardView, QuietFacesSayNothingIsThere) {
  auto b = Show(false, "en");
  // A default Tick has no apps and no events, which brings up the texts for an idle board.
  b.ui->tick.Set(Tick{});
  Settle();
  EXPECT_TRUE(Shows(b.cell("events"), "No traffic through Zorel"));
  EXPECT_TRUE(Shows(b.cell("apps"), "Nobody right now"));
  EXPECT_TRUE(ui::testing::CutShort(b.w.get()).isEmpty()) << ui::testing::CutShort(b.w.get()).join(", ").toStdString();
  // One event: one line, in the signal colour when it failed.
  Tick one;
  // The second event from Busy is the failed one, hence the signal colour below.
  one.Events = {Busy().Events[1]};
  b.ui->tick.Set(one);
  Settle();
  auto* first = b.cell("events")->findChild<controls::Text*>("event-0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->color(), PalOf(false).signal);
  // A missing event has no widget at all, not an empty one.
  EXPECT_EQ(b.cell("events")->findChild<QWidget*>("event-1"), nullptr);
  phoneExpand(*b.ui, "apps");
  b.ui->tick.Set(Tick{});
  Settle();
  // The open cell has room for a longer sentence than the folded face, so the two texts differ.
  EXPECT_TRUE(Shows(b.cell("apps"), "No connections through Zorel right now"));
}

TEST(PhoneBoardView, TapsOpenAndFoldCells) {
  auto b = Show(false, "en");
  // The cell itself is the button, so a click on it stands for a tap anywhere on its face. The
  // cast is needed because the lookup returns a plain QWidget.
  static_cast<QAbstractButton*>(b.cell("apps"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "apps");
  // The four other cells each take a 52-px band and a 1-px gap, which leaves 551.
  EXPECT_EQ(b.cell("apps")->height(), 763 - 4 * 53);
  EXPECT_TRUE(Shows(b.cell("apps"), "Apps"));
  EXPECT_TRUE(Shows(b.cell("events"), "Just now"));  // a strip
  // A tap on a band opens that cell directly.
  static_cast<QAbstractButton*>(b.cell("map"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "map");
  Keep(RenderWidget(b.w.get(), 390, 763), "phone-home-map-open-light-en");
  // A second tap on an open cell folds the board; the open routes cell is the exception, checked
  // at the end.
  static_cast<QAbstractButton*>(b.cell("map"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "");
  // Routes open: the other cells are gone from view and from taps.
  static_cast<QAbstractButton*>(b.cell("routes"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");
  for (const char* id : {"map", "apps", "events", "hero"}) EXPECT_FALSE(b.cell(id)->isVisible()) << id;
  static_cast<QAbstractButton*>(b.cell("routes"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");  // the open routes cell does not fold on a tap
}

TEST(PhoneBoardView, RoutesCellOnAGroup) {
  for (bool dark : {false, true}) {
    for (const char* lang : {"en", "zh"}) {
      auto b = Show(dark, lang);
      // Opened from outside with a group, so the direct flag is set and the back button offers the
      // way to the board, not to the list.
      phoneOpenCell(*b.ui, "routes", "media");
      Settle();
      QWidget* cell = b.cell("routes");
      auto* back = cell->findChild<QAbstractButton*>("group-back");
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->accessibleName().toStdString(), std::string(i18n::T("返回主控", "Back to Control")));
      auto* chip = cell->findChild<QAbstractButton*>("chip:media");
      ASSERT_NE(chip, nullptr);
      EXPECT_TRUE(chip->isChecked());
      QWidget* detail = cell->findChild<QWidget*>("detail:media");
      EXPECT_NE(detail, nullptr);
      // The chip of the shown group changes nothing.
      chip->click();
      Settle();
      EXPECT_EQ(b.ui->home.sub.Peek(), "media");
      // Comparing the pointer shows that the detail was kept. A rebuild would give the same
      // content but lose things such as its scroll position.
      EXPECT_EQ(cell->findChild<QWidget*>("detail:media"), detail);
      EXPECT_TRUE(b.ui->phone.groupDirect.Peek());
      Keep(RenderWidget(b.w.get(), 390, 763),
           std::string("phone-home-routes-group-") + (dark ? "dark-" : "light-") + lang);
      // The steps below change state and need no render, so one palette and language is enough.
      if (dark || std::string(lang) != "en") continue;
      // The chips: All, the groups in match order, the default group last; no inner groups.
      std::vector<std::string> keys;
      for (const auto& c : phoneChips(*b.ui)) keys.push_back(c.key);
      EXPECT_EQ(keys.front(), "all");
      EXPECT_EQ(keys.back(), "default");
      // rfind with position 0 can match only at the start, so this is a prefix test: a result of 0
      // would mean an inner group's key.
      for (const auto& k : keys) EXPECT_NE(k.rfind("g:", 0), 0u) << k;
      // Another chip swaps the detail; "All" clears the selection and the direct flag.
      cell->findChild<QAbstractButton*>("chip:dev")->click();
      Settle();
      EXPECT_EQ(b.ui->home.sub.Peek(), "dev");
      EXPECT_NE(cell->findChild<QWidget*>("detail:dev"), nullptr);
      // Clearing the direct flag matters here: the next group picked from the list must offer a
      // way back to the list.
      cell->findChild<QAbstractButton*>("chip:all")->click();
      Settle();
      EXPECT_EQ(b.ui->home.sub.Peek(), "");
      EXPECT_FALSE(b.ui->phone.groupDirect.Peek());
      EXPECT_EQ(cell->findChild<QWidget*>("group-view"), nullptr);
      // Picked from the list, Back returns to the list instead of folding.
      phoneSetGroup(*b.ui, "ai");
      Settle();
      back = cell->findChild<QAbstractButton*>("group-back");
      ASSERT_NE(back, nullptr);
      EXPECT_EQ(back->accessibleName(), "Back to the groups");
      back->click();
      Settle();
      EXPECT_EQ(b.ui->home.x.Peek(), "routes");
      EXPECT_EQ(b.ui->home.sub.Peek(), "");
      // A deleted group reads as no selection: the list shows.
      phoneSetGroup(*b.ui, "dev");
      b.ui->snap.Update([](app::Snapshot& s) { std::erase_if(s.Routes, [](const app::RouteView& r) { return r.ID == "dev"; }); });
      Settle();
      // The selection still holds "dev" here, but the cell goes by the checked value and drops the
      // group view.
      EXPECT_EQ(cell->findChild<QWidget*>("group-view"), nullptr);
      auto* list = cell->findChild<QWidget*>("list-view");
      ASSERT_NE(list, nullptr);
      EXPECT_TRUE(list->isVisible());
    }
  }
  i18n::Set("en");
}

// A chip carries its group's whole name on one line, however long: the strip scrolls, the
// chip is as wide as its name at the checked weight and needs no tooltip.
TEST(PhoneBoardView, AChipShowsALongNameWhole) {
  auto b = Show(false, "en");
  const std::string longName = "Streaming services for the living room television and the tablets";
  b.ui->snap.Update([&](app::Snapshot& s) {
    for (auto& r : s.Routes)
      if (r.ID == "media") r.Name = longName;
  });
  // Another group is opened, so the long chip is not the checked one. Its width is still expected
  // at the bold weight, which means that checking it later does not make it grow and shift the
  // chips after it.
  phoneOpenCell(*b.ui, "routes", "dev");
  Settle();
  QWidget* cell = b.cell("routes");
  auto* chip = cell->findChild<QAbstractButton*>("chip:media");
  ASSERT_NE(chip, nullptr);
  QFontMetricsF fm(controls::MakeFont(PalOf(false), {13, 700}));
  // 12 px on each side of the name, plus 8 and 6 for the rest of the chip, rounded up so that the
  // last letter is not cut by a fraction of a pixel.
  int whole = static_cast<int>(std::ceil(12 + fm.horizontalAdvance(QString::fromStdString(longName)) + 12 + 8 + 6));
  // Makes sure the name really is wider than the screen; a chip that fitted would prove nothing.
  EXPECT_GT(whole, 390);
  EXPECT_EQ(chip->sizeHint().width(), whole);
  EXPECT_EQ(chip->width(), whole);
  EXPECT_TRUE(chip->toolTip().isEmpty());
  EXPECT_EQ(chip->accessibleName().toStdString(), longName);
  Keep(RenderWidget(b.w.get(), 390, 763), "phone-home-routes-long-chip-light-en");
}

TEST(PhoneBoardView, AddRuleButtonStandsInTheRoutesHead) {
  auto b = Show(false, "en");
  auto* add = b.cell("routes")->findChild<QAbstractButton*>("add-rule");
  ASSERT_NE(add, nullptr);
  QWidget* head = add->parentWidget();
  // The positions below are relative to the parent, so the test first makes sure that the parent
  // is the head.
  ASSERT_EQ(head->objectName(), "cell-head");
  // Its 40 px fill the 40-px head from the top, 8 px from the cell's right edge: nothing cut.
  EXPECT_EQ(add->y(), 0);
  EXPECT_EQ(add->height(), 40);
  // QRect::right() is x + width - 1, hence the extra 1.
  EXPECT_EQ(head->width() - add->geometry().right() - 1, 8);
  EXPECT_TRUE(head->rect().contains(add->geometry()));
  // Its lower part still takes the tap.
  QPoint low = add->geometry().center() + QPoint(0, 16);
  QWidget* at = head->childAt(low);
  // childAt returns the innermost widget at the point, so something inside the button counts as a
  // hit too.
  EXPECT_TRUE(at == add || add->isAncestorOf(at));
}

TEST(PhoneBoardView, GroupStripIsOneKickerLineAboveTheChips) {
  auto b = Show(false, "en");
  phoneOpenCell(*b.ui, "routes", "media");
  Settle();
  QWidget* cell = b.cell("routes");
  QWidget* strip = cell->findChild<QWidget*>("group-strip");
  ASSERT_NE(strip, nullptr);
  auto* back = strip->findChild<QAbstractButton*>("group-back");
  auto* fold = strip->findChild<QAbstractButton*>("group-fold");
  QWidget* chips = strip->findChild<QWidget*>("group-chips");
  controls::Text* kicker = nullptr;
  // The kicker is found by its text, so this runs in English, where the text is known.
  for (auto* w : strip->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(w); t && t->text() == "Route groups") kicker = t;
  ASSERT_TRUE(back && fold && chips && kicker);
  // 16 of padding, the kicker's line, a gap of 3, the chips, 5 below them and the rule.
  // The line is the kicker's, or the 16 px the back button counts when the kicker is smaller.
  int line = std::max(kicker->height(), 16);
  EXPECT_EQ(chips->y(), 16 + line + 3);
  // With a kicker of 16 px or less the chips start at 35 and the strip is 16 + 16 + 3 + 44 + 5 + 1
  // = 85 high.
  EXPECT_EQ(strip->height(), 16 + line + 3 + 44 + 5 + 1);
  // The 44-px buttons sit over the corners, centred on the kicker's line.
  EXPECT_EQ(back->size(), QSize(44, 44));
  EXPECT_EQ(fold->size(), QSize(44, 44));
  // This is -2: the button's box reaches past the strip's left edge.
  EXPECT_EQ(back->x(), 16 - 18);
  EXPECT_EQ(strip->width() - fold->geometry().right() - 1, 16 - 14);
  // A 16-px line puts both buttons at y = 2: 16 + 0 - 14 for back and 16 + 2 - 16 for fold. A
  // taller line moves them down by half the difference, rounded down.
  EXPECT_EQ(back->y(), 16 + (line - 16) / 2 - 14);
  EXPECT_EQ(fold->y(), 16 + (line - 12) / 2 - 16);
  EXPECT_EQ(kicker->x(), 16 + 44 - 18 + 2);
  // The list under the group view is out of reach of taps and of assistive technology.
  QWidget* list = cell->findChild<QWidget*>("list-view");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(controls::A11yOf(list), controls::A11y::Hidden);
  EXPECT_TRUE(list->testAttribute(Qt::WA_TransparentForMouseEvents));
  phoneSetGroup(*b.ui, "");
  Settle();
  // The list must be given back to assistive technology once no group covers it.
  EXPECT_NE(controls::A11yOf(list), controls::A11y::Hidden);
}

TEST(PhoneBoardView, AppsCellWithAnOpenRow) {
  for (bool dark : {false, true}) {
    for (const char* lang : {"en", "zh"}) {
      auto b = Show(dark, lang);
      phoneExpand(*b.ui, "apps");
      Settle();
      QWidget* cell = b.cell("apps");
      // A row's object name is "app:" and the app's name, the same key that phone.row holds while
      // the row is open.
      auto* row = cell->findChild<QAbstractButton*>("app:Firefox 浏览器");
      ASSERT_NE(row, nullptr);
      row->click();
      Settle();
      EXPECT_TRUE(row->isChecked());
      auto* chevron = row->findChild<QWidget*>("chevron");
      ASSERT_NE(chevron, nullptr);
      // The angle is kept as a property on the chevron: 90 for an open row and 0 for a closed one.
      EXPECT_EQ(chevron->property("turn").toInt(), 90);
      Keep(RenderWidget(b.w.get(), 390, 763), std::string("phone-home-apps-row-") + (dark ? "dark-" : "light-") + lang);
      EXPECT_TRUE(ui::testing::CutShort(cell).isEmpty()) << ui::testing::CutShort(cell).join(", ").toStdString();
      if (dark || std::string(lang) != "en") continue;
      EXPECT_TRUE(Shows(cell, "Busiest to"));
      EXPECT_TRUE(Shows(cell, "example.com"));
      EXPECT_TRUE(Shows(cell, "500 KB/s ↓  2.00 KB/s ↑"));
      // The route "ai" exists in the fixture, so the row gets a button that names its group.
      ASSERT_NE(cell->findChild<QWidget*>("group-fact"), nullptr);
      // Another row closes the first; an empty host and an unknown group show no facts.
      auto* curl = cell->findChild<QAbstractButton*>("app:<b>curl</b>");
      ASSERT_NE(curl, nullptr);
      EXPECT_TRUE(Shows(cell, "<b>curl</b>"));  // outside text stays plain
      curl->click();
      Settle();
      EXPECT_FALSE(row->isChecked());
      EXPECT_EQ(row->findChild<QWidget*>("chevron")->property("turn").toInt(), 0);
      EXPECT_EQ(b.ui->phone.row.Peek(), "app:<b>curl</b>");
      EXPECT_FALSE(Shows(cell, "Busiest to"));
      // The missing button, not merely a blank one, is what keeps a route that matches no group
      // from being tapped.
      EXPECT_EQ(cell->findChild<QWidget*>("group-fact"), nullptr);
      // Its connections in the activity screen.
      auto* conns = cell->findChild<QAbstractButton*>("app-conns");
      ASSERT_NE(conns, nullptr);
      conns->click();
      Settle();
      // The button leaves the home page, so it is the page signal that changes, not the open cell.
      EXPECT_EQ(b.ui->page.Peek(), "activity");
    }
  }
  i18n::Set("en");
}

TEST(PhoneBoardView, EventRowFactsLeadToTheRoutesCell) {
  auto b = Show(false, "en");
  phoneExpand(*b.ui, "events");
  Settle();
  QWidget* cell = b.cell("events");
  // A second call to Busy yields the same keys as the board's rows, because its times are fixed
  // rather than read from the clock.
  auto rows = phoneEventsOf(Busy().Events);
  auto* row = cell->findChild<QAbstractButton*>(QString::fromStdString(rows[0].key));
  ASSERT_NE(row, nullptr);
  row->click();
  Settle();
  EXPECT_TRUE(Shows(cell, "Connected"));
  EXPECT_TRUE(Shows(cell, "Direct"));  // no node
  Keep(RenderWidget(b.w.get(), 390, 763), "phone-home-events-row-light-en");
  auto* fact = cell->findChild<QAbstractButton*>("group-fact");
  ASSERT_NE(fact, nullptr);
  // A group's fact opens the routes cell as if from outside: the group is selected, the direct
  // flag is set and the open row is cleared.
  fact->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");
  EXPECT_EQ(b.ui->home.sub.Peek(), "media");
  EXPECT_TRUE(b.ui->phone.groupDirect.Peek());
  EXPECT_EQ(b.ui->phone.row.Peek(), "");
}

// With motion on, cells reach the layout's rectangles over time, so the test waits for the end
// state with a limit and does not expect it right after Settle.
TEST(PhoneBoardView, CellsGlideToTheirPlaceAndStop) {
  auto b = Show(false, "en");
  kit::SetStill(false);
  phoneExpand(*b.ui, "map");
  Settle();
  // Under way, then at rest on the layout's rectangle.
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return b.cell("map")->height() == 604; }, std::chrono::seconds(3)));
  EXPECT_EQ(b.cell("hero")->geometry(), QRect(0, 711, 390, 52));
  phoneOpenCell(*b.ui, "routes", "media");
  Settle();
  // While the list fades out it takes no taps.
  auto* fading = b.cell("routes")->findChild<QWidget*>("list-view");
  ASSERT_NE(fading, nullptr);
  // Both are needed: disabling stops the list's buttons, and mouse transparency lets taps through
  // to what lies above or below it.
  EXPECT_FALSE(fading->isEnabled());
  EXPECT_TRUE(fading->testAttribute(Qt::WA_TransparentForMouseEvents));
  // Gone cells are hidden once their glide has ended, not when routes is opened.
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return !b.cell("map")->isVisible(); }, std::chrono::seconds(3)));
  EXPECT_TRUE(ui::testing::WaitUntil(
      [&] {
        // Looked up anew on each pass. Either it stays in the tree and gets hidden, or the wait
        // fails.
        auto* list = b.cell("routes")->findChild<QWidget*>("list-view");
        return list && !list->isVisible();
      },
      std::chrono::seconds(3)));
  kit::SetStill(true);
}

// The board's flight layer: the takeover switch flies from the hero's band to the open hero,
// and the routes kicker between the list head and the group strip, both ways.
bool Drawn(const home::Flights* fl, const std::string& key) {
  for (const auto& [k, r] : fl->drawn())
    if (k == key) return true;
  // No flight with this key is on the layer at the moment. That is also the answer before take-off
  // and after landing, so callers have to poll.
  return false;
}

TEST(PhoneBoardView, SharedElementsFlyBetweenFaces) {
  auto b = Show(false, "en");
  auto* fl = b.w->findChild<home::Flights*>("home-flights");
  ASSERT_NE(fl, nullptr);
  kit::SetStill(false);
  phoneExpand(*b.ui, "map");
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return b.cell("map")->height() == 604; }, std::chrono::seconds(3)));
  // Ends the flights that opening the map started, so that they are not mistaken for the ones
  // under test.
  fl->finish();
  QWidget* band = nullptr;
  for (auto* w : b.cell("hero")->findChildren<QWidget*>())
    if (w->property("kind").toString() == "strip") band = w;
  ASSERT_NE(band, nullptr) << "the hero is a band while the map is open";
  bool marked = false;
  // The takeover switch has to be marked as shared on the band too, since a flight needs an
  // element with the same key at both ends.
  for (QWidget* w : home::SharedUnder(band)) marked = marked || home::MatchOf(w) == home::heroSwitchMatch();
  ASSERT_TRUE(marked);

  // Runs one action and follows its flight through: the key must be drawn at some point, the
  // launch count must have gone up, and the layer must come to rest. The count is read before the
  // action, so a flight from an earlier step cannot satisfy it.
  auto fly = [&](const char* name, const std::function<void()>& act, const std::string& key) {
    int before = fl->launched();
    bool seen = false;
    act();
    EXPECT_TRUE(ui::testing::WaitUntil(
        [&] {
          // Remembers a sighting, as the flight may be over by a later pass.
          seen = seen || Drawn(fl, key);
          return seen;
        },
        std::chrono::seconds(2)))
        << name;
    EXPECT_GT(fl->launched(), before) << name;
    EXPECT_TRUE(ui::testing::WaitUntil([&] { return fl->flying() == 0; }, std::chrono::seconds(3))) << name;
  };
  fly("band to open hero", [&] { phoneExpand(*b.ui, "hero"); }, home::heroSwitchMatch());
  phoneExpand(*b.ui, "routes");
  // The open cell at its full height, its list head laid out.
  ui::testing::WaitUntil([&] {
    auto* head = b.cell("routes")->findChild<QWidget*>("detail-head");
    return head && head->height() > 0 && !b.cell("map")->isVisible();
  });
  Settle();
  // Opening the routes cell may have launched flights of its own; they are ended before the
  // kicker's flight is measured.
  fl->finish();
  fly("list head to strip", [&] { phoneSetGroup(*b.ui, "media"); }, home::kickMatch("routes"));
  fly("strip to list head", [&] { phoneSetGroup(*b.ui, ""); }, home::kickMatch("routes"));
  // Landed: the open strip's kicker is gone with the group view, the list head's shows.
  QWidget* head = b.cell("routes")->findChild<QWidget*>("detail-head");
  ASSERT_NE(head, nullptr);
  for (QWidget* w : home::SharedUnder(head))
    if (home::MatchOf(w) == home::kickMatch("routes")) { EXPECT_TRUE(w->isVisible()); }
  kit::SetStill(true);
}

TEST(PhoneBoardView, GrabDropFolds) {
  auto b = Show(false, "en");
  phoneExpand(*b.ui, "events");
  Settle();
  QWidget* grab = b.cell("events")->findChild<QWidget*>("grab");
  ASSERT_NE(grab, nullptr);
  // Stops 64 px short of the right edge, so the corner there stays out of its reach.
  EXPECT_EQ(grab->geometry(), QRect(0, 0, 390 - 64, 14));
  // Sends press, move and release straight to the grab, and returns whether the dragging flag was
  // set between the move and the release.
  auto drag = [&](float dy) {
    // The global point is taken once, before the drag. The grab can move along with the cell, and
    // mapping it again later would count that movement as part of the drag.
    QPointF at(20, 5), to(20, 5 + dy), g = grab->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, g, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grab, &press);
    // A move has no button of its own, so the first argument is NoButton while the second tells
    // that the left one is held down.
    QMouseEvent move(QEvent::MouseMove, to, g + QPointF(0, dy), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(grab, &move);
    bool during = b.ui->phone.dragging.Peek();
    QMouseEvent release(QEvent::MouseButtonRelease, to, g + QPointF(0, dy), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(grab, &release);
    Settle();
    return during;
  };
  EXPECT_TRUE(drag(300));
  EXPECT_EQ(b.ui->home.x.Peek(), "events");  // 300 px or less leaves it open
  // The release clears the flag even when the drag was too short to fold.
  EXPECT_FALSE(b.ui->phone.dragging.Peek());
  EXPECT_EQ(grab->pos(), QPoint(0, 0));  // back at rest
  // One pixel more than before is past the limit, so this one folds.
  drag(301);
  EXPECT_EQ(b.ui->home.x.Peek(), "");
  phoneExpand(*b.ui, "events");
  Settle();
  // The map's strip and mini faces are empty bands that still open the map.
  QWidget* map = b.cell("map");
  // The cell's name is the one text found in the band, so nothing of the map's content is left in
  // it.
  EXPECT_EQ(ui::testing::Texts(map), QStringList{QString::fromStdString(phoneCellName("map"))});
  static_cast<QAbstractButton*>(map)->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "map");
}

}  // namespace
}  // namespace zorel::ui
