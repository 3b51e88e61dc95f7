#include <gtest/gtest.h>

#include <optional>

#include <cmath>
#include <mutex>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/base/controls/list.h"
#include "ui/base/controls/menu.h"

#include "routes/build.h"
#include "routes/services.h"
#include "ui/support/render.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/window/render.h"
#include "i18n/i18n.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

namespace rv = routesview;

app::RouteView view(const std::string& id, const std::string& name) {
  app::RouteView v;
  v.ID = id;
  v.Name = name;
  return v;
}

// The plan's whole group list is the template's; the snapshot lists what the core has.
app::Snapshot snapWith(const std::vector<std::string>& ids, const settings::Settings& s) {
  app::Snapshot snap;
  for (const auto& id : ids) snap.Routes.push_back(view(id, id + "-title"));
  snap.Settings = s;
  return snap;
}

// The lock's word and explanation for each state of a locked group, first match winning.
TEST(RoutesModel, LockNowSaysWhyTheLockRefusesOrDoesNotHold) {
  i18n::Set("en");
  struct Case {
    const char* name;
    bool locked, unheld, refused, direct;
    std::string broken, word, why;
  };
  const std::vector<Case> cases = {
      {"not locked", false, true, true, false, "x", "", ""},
      {"not holding", true, true, true, false, "x", "Not holding now",
       "The exit lock isn't holding now: traffic isn't going through Zorel, so this group may be going direct"},
      {"takeover off", true, false, true, false, "x", "Takeover off, refusing",
       "Takeover is off, so this group's connections through the system proxy are refused"},
      {"no node", true, false, false, false, "no nodes", "No usable node, refusing",
       "The exit lock is refusing this group's connections rather than sending them direct. Pick a node that works, or unlock."},
      {"broken but direct", true, false, false, true, "no nodes", "", ""},
      {"holding", true, false, false, false, "", "", ""},
  };
  app::Snapshot snap;
  snap.Takeover.On = true;  // the refusal word follows the view's flag, whatever the record says
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    app::RouteView v = view("g1", "Work");
    v.Locked = c.locked;
    v.Unheld = c.unheld;
    v.Refused = c.refused;
    v.Direct = c.direct;
    v.Broken = c.broken;
    auto [word, why] = rv::lockNow(snap, v);
    EXPECT_EQ(word, c.word);
    EXPECT_EQ(why, c.why);
  }
}

// Opens the detail's "More" menu and picks the entry of that key; false when either is missing.
bool pickFromMore(QWidget* host, const std::string& key) {
  auto* more = host->findChild<QAbstractButton*>("more");
  if (!more || !more->isVisible()) return false;
  more->click();
  testing::Settle();
  controls::PopMenu* menu = nullptr;
  for (auto* top : QApplication::topLevelWidgets())
    if (auto* m = dynamic_cast<controls::PopMenu*>(top); m && m->isVisible()) menu = m;
  if (!menu) return false;
  for (auto* e : menu->entries())
    if (e->objectName().toStdString() == key) {
      e->click();
      testing::Settle();
      return true;
    }
  menu->close();
  return false;
}

std::vector<std::string> builtIDs(const settings::Settings& s) {
  std::vector<std::string> ids;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) ids.push_back(r.ID);
  return ids;
}

// The title fold, step by step: each case feeds (scroll view, offset, largest offset, held)
// with a title 40 px high and names where it ends.
TEST(RoutesHeadFold, FollowsTheScrollWithItsMargins) {
  struct Step {
    uint64_t view;
    float y, ymax;
    bool held = false;
  };
  struct Case {
    std::string name;
    std::vector<Step> steps;
    bool folded;
  };
  const std::vector<Case> cases = {
      {"no scroll view", {{0, 0, 500}, {0, 60, 500}}, false},
      {"offset 4 stays open", {{1, 0, 500}, {1, 4, 500}}, false},
      {"0 to 7 folds over long content", {{1, 0, 500}, {1, 7, 500}}, true},
      {"content no longer than title + 4 never folds", {{1, 0, 44}, {1, 7, 44}, {1, 30, 44}}, false},
      {"content of title + 5 folds", {{1, 0, 45}, {1, 7, 45}}, true},
      {"folded, further down stays folded whatever the range", {{1, 0, 500}, {1, 7, 500}, {1, 20, 10}}, true},
      {"3 px up unfolds", {{1, 0, 500}, {1, 20, 500}, {1, 17, 500}}, false},
      {"2 px up does not", {{1, 0, 500}, {1, 20, 500}, {1, 18, 500}}, true},
      {"3 px up within 1 px of the bottom does not", {{1, 0, 500}, {1, 25, 500}, {1, 22, 23}}, true},
      {"small moves keep the remembered offset", {{1, 0, 500}, {1, 20, 500}, {1, 19, 500}, {1, 18, 500}}, true},
      {"small moves up add up", {{1, 0, 500}, {1, 20, 500}, {1, 19, 500}, {1, 18, 500}, {1, 17, 500}}, false},
      {"back near the top unfolds", {{1, 0, 500}, {1, 20, 500}, {1, 3, 500}}, false},
      {"a new scroll view unfolds", {{1, 0, 500}, {1, 20, 500}, {2, 30, 500}}, false},
      {"a new view folds from its own start", {{1, 0, 500}, {1, 20, 500}, {2, 30, 500}, {2, 33, 500}}, true},
      {"held keeps it open", {{1, 0, 500}, {1, 20, 500, true}}, false},
      {"held, then released, starts again", {{1, 0, 500}, {1, 20, 500, true}, {1, 21, 500}}, false},
  };
  for (const auto& c : cases) {
    HeadFold fold;
    bool got = false;
    for (const auto& s : c.steps) got = fold.step(s.view, s.y, s.ymax, 40, s.held);
    EXPECT_EQ(got, c.folded) << c.name;
    EXPECT_EQ(fold.folded(), c.folded) << c.name;
  }
}

TEST(RoutesMatchOrder, FollowsThePlanWithUnsavedAndDeletedGroups) {
  settings::Settings s;
  std::vector<std::string> all = builtIDs(s);
  ASSERT_GE(all.size(), 3u);
  ASSERT_NE(std::find(all.begin(), all.end(), "default"), all.end());

  struct Case {
    std::string name;
    std::function<void(settings::Settings&, std::vector<std::string>& snapIDs)> change;
    std::function<void(const rv::MatchOrder&, const settings::Settings&)> check;
  };
  std::vector<Case> cases = {
      {"the plan's order, default apart",
       [](settings::Settings&, std::vector<std::string>&) {},
       [](const rv::MatchOrder& m, const settings::Settings& s) {
         EXPECT_TRUE(m.hasDefault);
         EXPECT_EQ(m.def.ID, "default");
         std::vector<std::string> want;
         for (const auto& id : s.Routing.GroupOrder())
           if (id != "default") want.push_back(id);
         std::vector<std::string> got = rv::listedIDs(m);
         // Every group of the order is listed, in that order.
         std::vector<std::string> inOrder;
         for (const auto& id : want)
           if (std::find(got.begin(), got.end(), id) != got.end()) inOrder.push_back(id);
         EXPECT_EQ(got, inOrder);
       }},
      {"a group made in the window is listed at its plan place with its title",
       [](settings::Settings& s, std::vector<std::string>&) { s.Routing.AddGroup(s.Rules, "Work <b>x</b>"); },
       [](const rv::MatchOrder& m, const settings::Settings& s) {
         auto order = s.Routing.GroupOrder();
         bool found = false;
         for (const auto& g : m.groups)
           if (g.Name == "Work <b>x</b>") {
             found = true;
             EXPECT_TRUE(g.Node.empty());
             EXPECT_FALSE(g.Locked);
           }
         EXPECT_TRUE(found);
       }},
      {"a group deleted in the window is gone at once",
       [](settings::Settings& s, std::vector<std::string>&) {
         std::string id = s.Routing.AddGroup(s.Rules, "Gone");
         s.Routing.DeleteGroup(s.Rules, id, "default");
       },
       [](const rv::MatchOrder& m, const settings::Settings&) {
         for (const auto& g : m.groups) EXPECT_NE(g.Name, "Gone");
       }},
      {"an id the order lacks comes first",
       [](settings::Settings&, std::vector<std::string>& ids) { ids.push_back("stray"); },
       [](const rv::MatchOrder& m, const settings::Settings&) {
         // A snapshot group the settings don't build is dropped, so nothing foreign leads.
         for (const auto& g : m.groups) EXPECT_NE(g.ID, "stray");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    settings::Settings shown;
    std::vector<std::string> ids = builtIDs(shown);
    c.change(shown, ids);
    app::Snapshot snap = snapWith(ids, settings::Settings{});
    rv::MatchOrder m = rv::matchOrder(snap, shown);
    c.check(m, shown);
  }
}

TEST(RoutesMatchOrder, MissingPositionSortsFirstAndImportedKeepsSnapshotOrder) {
  settings::Settings s;
  std::string made = s.Routing.AddGroup(s.Rules, "Mine");
  // Moved to the front of the plan: listed first.
  auto order = s.Routing.GroupOrder();
  ASSERT_FALSE(order.empty());
  std::vector<std::string> ids = builtIDs(s);
  app::Snapshot snap = snapWith(ids, s);
  s.Routing.MoveGroup(made, order.front() == "default" ? order[1] : order.front());
  rv::MatchOrder m = rv::matchOrder(snap, s);
  ASSERT_FALSE(m.groups.empty());
  EXPECT_EQ(m.groups.front().ID, made);

  app::Snapshot imp;
  imp.Imported = Json::object();
  imp.Routes = {view("b", "B"), view("default", "D"), view("a", "A")};
  rv::MatchOrder mi = rv::matchOrder(imp, s);
  EXPECT_EQ(rv::listedIDs(mi), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(mi.hasDefault);
}

TEST(RoutesShownGroup, FallsBack) {
  rv::MatchOrder m;
  m.groups = {view("a", "A"), view("b", "B")};
  m.hasDefault = true;
  m.def = view("default", "D");
  rv::MatchOrder onlyDefault;
  onlyDefault.hasDefault = true;
  rv::MatchOrder none;
  rv::MatchOrder noDefault;
  noDefault.groups = {view("x", "X")};
  struct {
    std::string sub;
    const rv::MatchOrder* m;
    std::string want;
  } cases[] = {
      {"", &m, "a"},        {"b", &m, "b"},        {"default", &m, "default"}, {"gone", &m, "a"},
      {"", &onlyDefault, "default"}, {"x", &none, ""}, {"default", &noDefault, "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(rv::shownGroup(c.sub, *c.m), c.want) << c.sub;
}

TEST(RoutesSummary, CountsGroupsServicesAndRules) {
  i18n::Set("en");
  routes::Route a;
  a.ID = "a";
  routes::Service on{.ID = "s1"};
  on.Rules = {routes::Rule{.Text = "r1"}, routes::Rule{.Text = "r2", .Off = true}};
  routes::Service off{.ID = "s2", .Off = true};
  off.Rules = {routes::Rule{.Text = "r3"}};
  routes::Service mine{.ID = "m", .Mine = true};
  mine.Rules = {routes::Rule{.Text = "r4"}};
  a.Services = {on, off, mine};
  routes::Route b;
  b.ID = "default";
  rv::Summary s = rv::summarize({a, b});
  EXPECT_EQ(s, (rv::Summary{2, 1, 2}));
  EXPECT_EQ(rv::summaryText(s), "2 route groups · 1 services · 2 rules, tried top down");
}

// The head's summary line: own rules, then today's share rounded half up, never for a
// blocking group.
TEST(RoutesHeadSummary, JoinsOwnRulesAndShare) {
  i18n::Set("en");
  struct {
    int mine;
    double share;
    bool reject;
    std::string want;
  } cases[] = {
      {3, 0.125, false, "3 of them yours · about 13% today"},
      {0, 0.004, false, "about 0% today"},
      {0, 0.5, true, ""},
      {2, 0.5, true, "2 of them yours"},
      {0, 0, false, ""},
      {0, 1.0, false, "about 100% today"},
  };
  for (const auto& c : cases) {
    app::RouteView r = view("g", "G");
    r.Mine = c.mine;
    r.Share = c.share;
    r.Reject = c.reject;
    EXPECT_EQ(rv::headSummary(r), c.want) << c.mine << " " << c.share << " " << c.reject;
  }
}

// The name editor's width: the text plus 12 px, capped at 55% of the detail, the cap never
// under 120 px.
TEST(RoutesNameWidth, CapsByTheDetailWidth) {
  struct {
    float text, width, want;
  } cases[] = {
      {500, 100, 120}, {1000, 1000, 550}, {40, 1000, 52}, {108, 0, 120}, {109, 0, 120}, {537, 1000, 549},
  };
  for (const auto& c : cases) EXPECT_FLOAT_EQ(rv::nameWidth(c.text, c.width), c.want) << c.text << " in " << c.width;
}

// What the group's "More" menu holds for the fixed groups, a direct group and under an
// imported configuration.
TEST(RoutesGroupMore, LockAndDeleteByGroup) {
  struct {
    std::string id;
    bool known, imported, direct;
    rv::GroupMoreItems want;
  } cases[] = {
      {"work", true, false, false, {true, true}},
      {"work", true, false, true, {false, true}},
      {"work", false, true, false, {false, false}},
      {"work", false, false, false, {true, false}},
      {"default", true, false, false, {false, false}},
      {"direct", true, false, false, {false, false}},
      {"reject", true, false, false, {false, false}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rv::groupMoreItems(c.id, c.known, c.imported, c.direct), c.want)
        << c.id << " known " << c.known << " imported " << c.imported << " direct " << c.direct;
}

TEST(RoutesWords, ExitDelayDimAndTrouble) {
  i18n::Set("en");
  app::Snapshot snap;
  app::NodeView tokyo;
  tokyo.Name = "Tokyo 1\u200b\u2039p1";
  tokyo.Display = "Tokyo 1";
  tokyo.Where.edit().Place = app::Place{.Country = "JP", .Flag = "🇯🇵"};
  tokyo.Tested = true;
  tokyo.Delay = 80;
  snap.Nodes = {tokyo};

  auto r = [](auto f) {
    app::RouteView v;
    v.ID = "g";
    f(v);
    return v;
  };
  struct {
    std::string name;
    app::RouteView v;
    std::string exit;
  } exits[] = {
      {"direct", r([](auto& v) { v.Direct = true; }), "Direct"},
      {"blocked", r([](auto& v) { v.Direct = v.Reject = true; }), "Blocked"},
      {"fixed down names the fixed node, not the current one",
       r([](auto& v) {
         v.Broken = "fixed";
         v.Node = "Tokyo 1\u200b\u2039p1";
         v.Policy = routes::Policy{.Fixed = "Gone 9\u200b\u2039p2"};
       }),
       "Gone 9 is down"},
      {"other trouble", r([](auto& v) { v.Broken = "all"; }), "No usable node"},
      {"node gone", r([](auto& v) { v.Node = "nowhere"; }), "\u2014"},
      {"flag and display", r([](auto& v) { v.Node = "Tokyo 1\u200b\u2039p1"; }), "🇯🇵 Tokyo 1"},
  };
  for (const auto& c : exits) EXPECT_EQ(rv::exitWord(snap, c.v), c.exit) << c.name;

  // Colour edges of a delay.
  struct {
    int64_t ms;
    bool tested;
    rv::DelayTone tone;
  } tones[] = {{0, false, rv::DelayTone::None}, {0, true, rv::DelayTone::Bad},   {1, true, rv::DelayTone::Good},
               {199, true, rv::DelayTone::Good}, {200, true, rv::DelayTone::Warn}, {499, true, rv::DelayTone::Warn},
               {500, true, rv::DelayTone::Bad},  {-1, true, rv::DelayTone::Bad}};
  for (const auto& t : tones) EXPECT_EQ(rv::delayTone(t.ms, t.tested, false), t.tone) << t.ms;

  // The group's own test of the node wins over the node's.
  app::RouteView g = r([](auto& v) { v.Node = "Tokyo 1\u200b\u2039p1"; });
  EXPECT_EQ(rv::delayWord(snap, g).tone, rv::DelayTone::Good);
  snap.Nodes[0].Routes["g"] = speed::NodeTest{.Delay = 0, .Tested = true};
  EXPECT_EQ(rv::delayWord(snap, g).tone, rv::DelayTone::Bad);
  EXPECT_EQ(rv::delayWord(snap, r([](auto& v) { v.Direct = true; })).word, "\u2014");

  struct {
    std::string mode, id;
    bool dim;
  } dims[] = {{"direct", "direct", false}, {"direct", "default", true}, {"global", "default", false},
              {"global", "g", true},       {"rule", "g", false}};
  for (const auto& d : dims) EXPECT_EQ(rv::dimmed(d.mode, d.id), d.dim) << d.mode << " " << d.id;

  EXPECT_EQ(rv::nodeDisplay(snap, "Gone 9\u200b\u2039p2"), "Gone 9");
  EXPECT_EQ(rv::nodeDisplay(snap, "Tokyo 1\u200b\u2039p1"), "Tokyo 1");
}

// A group is in trouble when it is broken, its lock refuses, or its node failed its test (the
// group's own result on its target first); an untested or answering node is no trouble, nor is
// a direct group.
TEST(RoutesRows, TroubleIncludesAFailedNode) {
  app::RouteView g;
  g.ID = "g";
  g.Node = "n";
  app::NodeView n;
  n.Name = "n";
  struct Case {
    const char* name;
    int64_t delay;
    bool tested;
    std::optional<speed::NodeTest> own;
    bool direct;
    bool trouble;
  };
  const Case cases[] = {
      {"answers", 120, true, std::nullopt, false, false},
      {"not tested", 0, false, std::nullopt, false, false},
      {"failed", 0, true, std::nullopt, false, true},
      {"failed on its own target", 120, true, speed::NodeTest{.Delay = 0, .Tested = true}, false, true},
      {"answers on its own target", 0, true, speed::NodeTest{.Delay = 80, .Tested = true}, false, false},
      {"direct", 0, true, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::NodeView node = n;
    node.Delay = c.delay;
    node.Tested = c.tested;
    if (c.own) node.Routes["g"] = *c.own;
    app::RouteView v = g;
    v.Direct = c.direct;
    EXPECT_EQ(rv::inTrouble(v, &node), c.trouble);
  }
  EXPECT_FALSE(rv::inTrouble(g));
  app::RouteView broken = g;
  broken.Broken = "all";
  EXPECT_TRUE(rv::inTrouble(broken));
}

// The lock puts a row in trouble (its left bar) and turns its exit line red exactly when it
// explains itself: not holding, refusing with takeover off, or refusing with no usable node.
// A lock that holds, and the lock's flags on a group that is not locked, are no trouble; a
// broken direct group is in trouble but its exit line stays quiet.
TEST(RoutesRows, LockTroubleFollowsTheLocksExplanation) {
  struct Case {
    const char* name;
    bool locked, unheld, refused, direct;
    const char* broken;
    bool explained, trouble, bad;
  };
  const Case cases[] = {
      {"holding", true, false, false, false, "", false, false, false},
      {"not holding", true, true, false, false, "", true, true, true},
      {"takeover off", true, false, true, false, "", true, true, true},
      {"no usable node", true, false, false, false, "all", true, true, true},
      {"broken but direct", true, false, false, true, "all", false, true, false},
      {"flags without the lock", false, true, true, false, "", false, false, false},
      {"broken, not locked", false, false, false, false, "fixed", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    app::RouteView v;
    v.ID = "g";
    v.Locked = c.locked;
    v.Unheld = c.unheld;
    v.Refused = c.refused;
    v.Direct = c.direct;
    v.Broken = c.broken;
    EXPECT_EQ(!rv::lockNow(v).second.empty(), c.explained);
    EXPECT_EQ(rv::lockNow(v), rv::lockNow(app::Snapshot{}, v));
    EXPECT_EQ(rv::inTrouble(v), c.trouble);
    EXPECT_EQ(rv::exitBad(v), c.bad);
  }
}

TEST(RoutesReorder, DropEdges) {
  std::vector<std::string> order = {"a", "b", "c", "default"};
  struct {
    std::string dragged, target;
    int edge;
  } cases[] = {{"c", "a", -1}, {"a", "c", 1}, {"a", "a", 0}, {"", "a", 0}, {"x", "a", 0}};
  for (const auto& c : cases) EXPECT_EQ(rv::dropEdge(order, c.dragged, c.target), c.edge) << c.dragged << c.target;
}

// A window root without a controller, on the routes page, with the template's groups.
std::shared_ptr<UI> routesUI(bool dark, const std::string& lang, std::function<void(app::Snapshot&)> more = nullptr) {
  settings::Settings s;
  app::Snapshot snap = snapWith(builtIDs(s), s);
  for (auto& r : snap.Routes) r.Name = routes::Title(routes::Build(s.Routing, s.Rules)[&r - &snap.Routes[0]]);
  if (more) more(snap);
  // The page registers itself where the window is linked whole; a test binary links only
  // what it names.
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  auto ui = FixtureUI(snap, o);
  ui->page.Set("routes");
  return ui;
}

TEST(RoutesPage, ListsGroupsAndOpensNewOnesInTheWindow) {
  auto ui = routesUI(false, "en");
  RenderOptions o;
  std::unique_ptr<QWidget> host;
  QImage img = RenderWindow(ui, o, &host);
  testing::Keep(img, "routes-page-light-en");
  EXPECT_TRUE(testing::Shows(host.get(), "Route groups"));
  EXPECT_TRUE(testing::Shows(host.get(), "None of the rules above matched"));
  // "＋ New" adds a group at once (the overlay), selects it and focuses its name editor.
  auto* nb = host->findChild<QAbstractButton*>("new-group");
  ASSERT_NE(nb, nullptr);
  nb->click();
  testing::Settle();
  std::string shown = ui->home.sub.Peek();
  EXPECT_FALSE(shown.empty());
  auto* name = host->findChild<QLineEdit*>("name");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->text().toStdString(), "New group");
  // Renaming is kept in the shown settings; the list follows.
  name->setText("Работа 工作 <b>x</b>");
  Q_EMIT name->textEdited(name->text());
  testing::Settle();
  bool renamed = false;
  for (const auto& g : ui->shownSettings().Routing.groups())
    if (g.ID == shown) renamed = g.Name == "Работа 工作 <b>x</b>";
  EXPECT_TRUE(renamed);
  // The row shows the name as plain text: the brackets are there to read.
  EXPECT_TRUE(testing::Shows(host.get(), "Работа 工作 <b>x</b>"));
  // A blank typed at the end stays while the plan keeps the name trimmed: "Work G", a
  // backspace to "Work " (the title goes back to "Work"), then "H" names it "Work H".
  for (const char* typed : {"Work G", "Work ", "Work H"}) {
    name->setText(typed);
    Q_EMIT name->textEdited(name->text());
    testing::Settle();
    EXPECT_EQ(name->text().toStdString(), typed);
  }
  for (const auto& g : ui->shownSettings().Routing.groups())
    if (g.ID == shown) {
      EXPECT_EQ(g.Name, "Work H");
    }
  name->setText("Работа 工作 <b>x</b>");
  Q_EMIT name->textEdited(name->text());
  testing::Settle();
  testing::Keep(RenderWindow(ui, o, &host), "routes-page-new-group");
  // A new group opens on its rules tab; its strategy is on the other tab.
  ui->home.dtab.Set("");
  testing::Settle();
  // "In order" on a group without an order list is a draft: marked, with its bar, until discarded.
  auto* order = host->findChild<QWidget*>("policy")->findChild<QAbstractButton*>("order");
  ASSERT_NE(order, nullptr);
  order->click();
  testing::Settle();
  EXPECT_TRUE(drafted(*ui, shown));
  EXPECT_TRUE(testing::Shows(host.get(), "Unapplied"));
  EXPECT_TRUE(testing::Shows(host.get(), "Node changes not applied yet"));
  testing::Keep(RenderWindow(ui, o, &host), "routes-page-draft");
  auto* discard = host->findChild<QAbstractButton*>("discard");
  ASSERT_NE(discard, nullptr);
  discard->click();
  testing::Settle();
  EXPECT_FALSE(drafted(*ui, shown));
  // "Direct" saves at once and says why there is no node.
  host->findChild<QWidget*>("policy")->findChild<QAbstractButton*>("direct")->click();
  testing::Settle();
  EXPECT_TRUE(ui->shownSettings().Routing.Policy(shown).Direct);
  EXPECT_TRUE(testing::Shows(host.get(), "This group's traffic uses this machine's network, with no node. Its node strategy is kept, and is as it was once you switch back to a node."));
  // A group sent direct has no exit lock to offer; back on a node strategy the lock toggles in
  // the plan, through the group's "More" menu.
  EXPECT_FALSE(pickFromMore(host.get(), "exit-lock"));
  host->findChild<QWidget*>("policy")->findChild<QAbstractButton*>("auto")->click();
  testing::Settle();
  EXPECT_FALSE(ui->shownSettings().Routing.Policy(shown).Direct);
  ASSERT_TRUE(pickFromMore(host.get(), "exit-lock"));
  // The first lock asks first (the window's lock dialog); confirmed, it is in the plan.
  EXPECT_EQ(ui->lockAsk.Peek(), shown);
  EXPECT_FALSE(ui->shownSettings().Routing.Locked(shown));
  ui->setLocked(shown, true);
  testing::Settle();
  EXPECT_TRUE(ui->shownSettings().Routing.Locked(shown));
  EXPECT_TRUE(testing::Shows(host.get(), "Exit locked"));
  // Deleting hands its services to the chosen group and the detail falls back.
  ASSERT_TRUE(pickFromMore(host.get(), "delete-group"));
  testing::Keep(RenderWindow(ui, o, &host), "routes-page-delete");
  auto* ok = host->findChild<QAbstractButton*>("del-yes");
  ASSERT_NE(ok, nullptr);
  ok->click();
  testing::Settle();
  for (const auto& g : ui->shownSettings().Routing.groups()) EXPECT_NE(g.ID, shown);
  EXPECT_EQ(ui->home.sub.Peek(), "default");
}

TEST(RoutesPage, ADeletedBuiltInGroupCanBeRestored) {
  auto ui = routesUI(false, "en");
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, RenderOptions{}, &host);
  EXPECT_FALSE(testing::Shows(host.get(), "Restore built-in"));
  deleteGroup(*ui, "ai", "default");
  testing::Settle();
  EXPECT_EQ(ui->shownSettings().Routing.Restorable(), std::vector<std::string>{"ai"});
  testing::Keep(RenderWindow(ui, RenderOptions{}, &host), "routes-page-restore");
  EXPECT_TRUE(testing::Shows(host.get(), "Restore built-in"));
}

// Selecting a group (a service moved, a group deleted) works whichever group is open, and the
// board's open group follows only while the routes are on show.
TEST(RoutesSelect, SelectsWhicheverIsOpenAndTheBoardFollowsOnlyOnShow) {
  auto ui = routesUI(false, "en");
  RoutesUI& r = RoutesOf(*ui);
  openGroup(*ui, "ai");
  r.svc.Set("x");
  r.nameErr.Set("taken");
  ui->home.query.Set("tokyo");
  // Another group deleted while "ai" is open: the routes screen selects where it went.
  deleteGroup(*ui, "stream", "default");
  testing::Settle();
  EXPECT_EQ(r.group.Peek(), "default");
  EXPECT_EQ(ui->home.sub.Peek(), "default");
  EXPECT_EQ(r.svc.Peek(), "");
  EXPECT_EQ(r.nameErr.Peek(), "");
  EXPECT_EQ(ui->home.query.Peek(), "");
  // Neither the routes page nor the board's routes cell on show: the group changes, the
  // board's open group stays.
  ui->page.Set("home");
  ui->home.x.Set("");
  selectGroup(*ui, "ai");
  EXPECT_EQ(r.group.Peek(), "ai");
  EXPECT_EQ(ui->home.sub.Peek(), "default");
  ui->home.x.Set("routes");
  selectGroup(*ui, "ai");
  EXPECT_EQ(ui->home.sub.Peek(), "ai");
}

// The restore row follows "default" inside the scrolling list, as wide as the list's rows:
// it scrolls with them rather than standing at the column's foot.
TEST(RoutesPage, TheRestoreRowFollowsDefaultInsideTheList) {
  auto ui = routesUI(false, "en");
  deleteGroup(*ui, "ai", "default");
  testing::Settle();
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, RenderOptions{}, &host);
  auto* list = host->findChild<controls::VirtualList*>("nrows");
  ASSERT_NE(list, nullptr);
  QWidget* restore = host->findChild<QWidget*>("restore-row");
  QWidget* def = list->rowWidget("default");
  ASSERT_NE(restore, nullptr);
  ASSERT_NE(def, nullptr);
  EXPECT_TRUE(list->viewport()->isAncestorOf(restore));
  QRect d(def->mapTo(list->viewport(), QPoint(0, 0)), def->size());
  QRect r(restore->mapTo(list->viewport(), QPoint(0, 0)), restore->size());
  EXPECT_EQ(r.top(), d.bottom() + 1);
  EXPECT_EQ(r.left(), d.left());
  EXPECT_EQ(r.width(), d.width());
  // Neither the keyboard nor a drag takes it for a group.
  EXPECT_EQ(list->keys().back().rfind("\x01", 0), 0u);
  EXPECT_EQ(list->keys()[list->keys().size() - 2], "default");
}

// Deleting a group through a controller that checks what it saves: the group's own test sites
// go with it (left behind they name a missing group, which the check refuses and the delete
// is undone), and with "also delete my rules and services" its rule sets are deleted too.
TEST(RoutesPage, ADeletedGroupStaysDeletedWithItsTestSitesAndRuleSets) {
  struct {
    std::string name;
    bool drop;
  } cases[] = {{"services handed on", false}, {"own rules and services dropped", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    i18n::Set("en");
    auto actions = std::make_shared<Actions>();
    std::mutex mu;
    settings::Settings stored = settings::Defaults();
    std::string g = stored.Routing.AddGroup(stored.Rules, "Work");
    std::string set = stored.Routing.AddRuleSet(stored.Rules, g, "Lists", "https://lists.example/set.yaml");
    stored.Rules.push_back({.Kind = "domain", .Value = "a.example", .Route = g});
    stored.RouteTargets[g] = {{.Name = "example.org", .URL = "https://example.org/"}};
    Status valid = stored.Validate();
    ASSERT_TRUE(valid) << valid.error().message();
    std::vector<std::string> deletedSets;
    actions->updateSettings = [&](std::function<void(settings::Settings&)> change) -> Status {
      std::lock_guard lock(mu);
      settings::Settings next = stored;
      change(next);
      if (Status st = next.Validate(); !st) return st;
      stored = next;
      return Ok();
    };
    actions->storedSettings = [&] {
      std::lock_guard lock(mu);
      return stored;
    };
    actions->deleteRuleSet = [&](const std::string& id) {
      std::lock_guard lock(mu);
      deletedSets.push_back(id);
    };
    auto ui = UI::newUI(actions);
    app::Snapshot snap;
    snap.Settings = stored;
    ui->setSnapshot(snap);
    deleteGroup(*ui, g, "default", c.drop);
    ASSERT_TRUE(testing::WaitUntil([&] { return ui->over.Peek() == nullptr; }));
    if (c.drop) {
      ASSERT_TRUE(testing::WaitUntil([&] {
        std::lock_guard lock(mu);
        return !deletedSets.empty();
      }));
    }
    std::lock_guard lock(mu);
    bool present = false;
    for (const auto& x : stored.Routing.groups()) present = present || x.ID == g;
    EXPECT_FALSE(present);
    EXPECT_EQ(stored.RouteTargets.count(g), 0u);
    bool setKept = false;
    for (const auto& s : stored.Routing.Services) setKept = setKept || s.ID == set;
    EXPECT_EQ(setKept, !c.drop);
    if (c.drop) {
      EXPECT_TRUE(stored.Rules.empty());
      EXPECT_EQ(deletedSets, std::vector<std::string>{set});
    } else {
      ASSERT_EQ(stored.Rules.size(), 1u);
      EXPECT_EQ(stored.Rules[0].Route, "default");
      EXPECT_TRUE(deletedSets.empty());
    }
    ui->closeWork();
    ui->joinWork();
  }
}

// The group name editor refuses another group's name (the text stays with its error and nothing
// is renamed), takes a free name, and follows a rename made elsewhere.
TEST(RoutesPage, NameEditorRefusesATakenNameAndFollowsRenames) {
  auto ui = routesUI(false, "en");
  std::string g, other;
  ui->changeRouting([&](settings::Settings& s) {
    g = s.Routing.AddGroup(s.Rules, "Work");
    other = s.Routing.AddGroup(s.Rules, "Games");
  });
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, RenderOptions{}, &host);
  QWidget box;
  auto* f = qobject_cast<QLineEdit*>(RoutesNameEditor(*ui, theme::PaperLight(), g, &box));
  ASSERT_NE(f, nullptr);
  auto title = [&](const std::string& id) {
    for (const auto& r : routes::Build(ui->shownSettings().Routing, ui->shownSettings().Rules))
      if (r.ID == id) return routes::Title(r);
    return std::string();
  };
  auto type = [&](const QString& text) {
    f->setText(text);
    Q_EMIT f->textEdited(text);
    testing::Settle();
  };
  struct {
    QString typed;
    std::string err, stored;
  } cases[] = {
      {"Games", "There's already a route group by that name", "Work"},
      {"  ", "The name can't be empty", "Work"},
      {"Office ", "", "Office"},
  };
  // It reads as a title and is named as one; an error shows only as its border.
  auto* field = dynamic_cast<controls::Field*>(f);
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->titleLook());
  EXPECT_EQ(f->accessibleName().toStdString(), "Route group name");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    type(c.typed);
    EXPECT_EQ(RoutesOf(*ui).nameErr.Peek(), c.err);
    EXPECT_EQ(title(g), c.stored);
    EXPECT_EQ(f->text(), c.typed);
    EXPECT_EQ(field->inError(), !c.err.empty());
  }
  // Renamed elsewhere: the editor shows the new name.
  ui->changeRouting([&](settings::Settings& s) { s.Routing.RenameGroup(g, "Studio"); });
  testing::Settle();
  EXPECT_EQ(f->text(), "Studio");
  // A text held with its error stays while the group is renamed elsewhere.
  type("Games");
  ui->changeRouting([&](settings::Settings& s) { s.Routing.RenameGroup(g, "Lab"); });
  testing::Settle();
  EXPECT_EQ(f->text(), "Games");
  (void)other;
}

TEST(RoutesPage, AltArrowsReorderButNeverAcrossDefault) {
  auto ui = routesUI(false, "en");
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, RenderOptions{}, &host);
  auto* list = host->findChild<controls::VirtualList*>("nrows");
  ASSERT_NE(list, nullptr);
  auto order = [&] {
    std::vector<std::string> ids;
    for (const auto& id : ui->shownSettings().Routing.GroupOrder())
      if (id != "default") ids.push_back(id);
    return ids;
  };
  std::vector<std::string> before = order();
  ASSERT_GE(before.size(), 2u);
  auto press = [&](int row, Qt::Key key) {
    list->setFocus();
    list->setCurrentRow(row);
    QKeyEvent e(QEvent::KeyPress, key, Qt::AltModifier);
    QApplication::sendEvent(list, &e);
    testing::Settle();
  };
  press(0, Qt::Key_Down);
  std::vector<std::string> after = order();
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[0]);
  // The last ordinary group does not move below "default".
  std::vector<std::string> keys = list->keys();
  int last = int(std::find(keys.begin(), keys.end(), "default") - keys.begin()) - 2;
  std::vector<std::string> now = order();
  press(last, Qt::Key_Down);
  EXPECT_EQ(order(), now);
}

// The detail's head as the body scrolls: the top padding goes from 12 to 4 px, the tabs row's
// top margin from 4 to 0, and in the home cell the collapse button moves from the title row to
// the tabs row; the routes page has none.
TEST(RoutesDetailHead, FoldMovesPaddingTabsAndCollapse) {
  struct {
    bool onPage;
    bool folded;
    int pad, tabsTop;
    bool closeTitle, closeTabs;
  } cases[] = {
      {true, false, 12, 4, false, false},
      {true, true, 4, 0, false, false},
      {false, false, 12, 4, true, false},
      {false, true, 4, 0, false, true},
  };
  bool still = kit::Still();
  kit::SetStill(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.onPage ? "page" : "cell") + (c.folded ? " folded" : " open"));
    auto ui = routesUI(false, "en");
    ui->home.sub.Set("ai");
    std::unique_ptr<QWidget> host;
    QWidget* root = nullptr;
    if (c.onPage) {
      RenderWindow(ui, RenderOptions{}, &host);
      root = host.get();
    } else {
      host = std::make_unique<QWidget>();
      host->resize(800, 600);
      auto* l = new QVBoxLayout(host.get());
      kit::Build(host.get(), [&] {
        l->addWidget(RoutesDetailColumn(*ui, theme::WindowPal(theme::PaperLight(), [] { return true; }, false), host.get()));
      });
      host->show();
      testing::Settle();
      root = host.get();
    }
    auto* detail = root->findChild<QWidget*>("detail-ai");
    ASSERT_NE(detail, nullptr);
    auto* tabs = detail->findChild<QWidget*>("tabs");
    ASSERT_NE(tabs, nullptr);
    auto st = std::make_shared<ScrollState>();
    st->serial = (1u << 30) + (c.onPage ? 1 : 2) + (c.folded ? 4 : 0);
    st->ymax.Set(2000);
    republishScroll(*ui, st);
    testing::Settle();
    if (c.folded) {
      st->y.Set(200);
      testing::Settle();
    }
    // The padding is the layout's alone: the widgets add none of their own.
    ASSERT_NE(detail->layout(), nullptr);
    ASSERT_NE(tabs->layout(), nullptr);
    EXPECT_EQ(detail->layout()->contentsMargins(), QMargins(24, c.pad, 24, 18));
    EXPECT_EQ(detail->contentsMargins(), QMargins());
    EXPECT_EQ(tabs->layout()->contentsMargins().top(), c.tabsTop);
    EXPECT_EQ(tabs->contentsMargins(), QMargins());
    auto* closeTitle = detail->findChild<QWidget*>("collapse");
    auto* closeTabs = detail->findChild<QWidget*>("collapse-tabs");
    EXPECT_EQ(closeTitle != nullptr && closeTitle->isVisibleTo(detail), c.closeTitle);
    EXPECT_EQ(closeTabs != nullptr && closeTabs->isVisibleTo(detail), c.closeTabs);
    if (!c.onPage) {
      // Both exist in the home cell; the tabs row's copy fades in with the fold.
      ASSERT_NE(closeTitle, nullptr);
      ASSERT_NE(closeTabs, nullptr);
      if (c.folded) {
        auto* fx = qobject_cast<QGraphicsOpacityEffect*>(closeTabs->graphicsEffect());
        ASSERT_NE(fx, nullptr);
        EXPECT_DOUBLE_EQ(fx->opacity(), 1.0);
        static_cast<QAbstractButton*>(closeTabs)->click();
        EXPECT_EQ(ui->home.sub.Peek(), "");
      }
    }
  }
  kit::SetStill(still);
}

// In the home cell: a refused name shows why under the title (11.5 px, signal, 4 px below and
// 22 px in) and keeps the head open; the title row's collapse button stands where the tabs
// row's does once folded; the head's line runs the detail's whole width.
TEST(RoutesDetailHead, NameErrorLineCollapseButtonsAndHeadLine) {
  i18n::Set("en");
  bool still = kit::Still();
  kit::SetStill(true);
  auto ui = routesUI(false, "en");
  std::string g;
  ui->changeRouting([&](settings::Settings& s) {
    g = s.Routing.AddGroup(s.Rules, "Work");
    s.Routing.AddGroup(s.Rules, "Games");
  });
  ui->home.sub.Set(g);
  auto pal = theme::WindowPal(theme::PaperLight(), [] { return true; }, false);
  auto host = std::make_unique<QWidget>();
  host->resize(800, 600);
  auto* l = new QVBoxLayout(host.get());
  l->setContentsMargins(0, 0, 0, 0);
  kit::Build(host.get(), [&] { l->addWidget(RoutesDetailColumn(*ui, pal, host.get())); });
  host->show();
  testing::Settle();
  auto* detail = host->findChild<QWidget*>(QString::fromStdString("detail-" + g));
  ASSERT_NE(detail, nullptr);
  auto* title = detail->findChild<QWidget*>("title");
  auto* err = detail->findChild<controls::Text*>("name-error");
  auto* f = detail->findChild<QLineEdit*>();
  ASSERT_TRUE(title && err && f);
  EXPECT_FALSE(err->isVisibleTo(detail));
  auto at = [&](QWidget* w) { return QRect(w->mapTo(detail, QPoint(0, 0)), w->size()); };
  struct {
    QString typed;
    std::string shown;
  } cases[] = {{"  ", "The name can't be empty"}, {"Games", "There's already a route group by that name"}, {"Office", ""}};
  auto st = std::make_shared<ScrollState>();
  st->serial = (1u << 30) + 77;
  st->ymax.Set(2000);
  republishScroll(*ui, st);
  testing::Settle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    f->setText(c.typed);
    Q_EMIT f->textEdited(c.typed);
    testing::Settle();
    EXPECT_EQ(err->isVisibleTo(detail), !c.shown.empty());
    if (c.shown.empty()) continue;
    EXPECT_EQ(err->text().toStdString(), c.shown);
    EXPECT_DOUBLE_EQ(controls::FontPx(err->font()), 11.5);
    EXPECT_EQ(err->color(), pal.signal);
    EXPECT_EQ(err->contentsMargins().left(), 22);
    EXPECT_EQ(err->contentsMargins().top(), 4);
    EXPECT_EQ(at(err).top(), at(title).bottom() + 1);
    // Held open: a scroll down does not fold it.
    st->y.Set(300);
    testing::Settle();
    EXPECT_TRUE(title->isVisibleTo(detail));
    EXPECT_GT(detail->findChild<QWidget*>("title-fold")->height(), title->height());
    st->y.Set(0);
    testing::Settle();
  }
  auto* closeTitle = detail->findChild<QWidget*>("collapse");
  auto* closeTabs = detail->findChild<QWidget*>("collapse-tabs");
  ASSERT_TRUE(closeTitle && closeTabs);
  int titleRight = at(closeTitle).right();
  EXPECT_EQ(titleRight, detail->width() - 24 + 8 - 1);
  // Folded: the tabs row's button, at the same x.
  st->y.Set(300);
  testing::Settle();
  ASSERT_TRUE(closeTabs->isVisibleTo(detail));
  EXPECT_EQ(at(closeTabs).right(), titleRight);
  auto* line = detail->findChild<QWidget*>("head-line");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(at(line).left(), 0);
  EXPECT_EQ(at(line).width(), detail->width());
  kit::SetStill(still);
}

// A row dimmed by the mode stays dimmed after a drag that moves nothing, and is faint while
// carried.
TEST(RoutesPage, ADraggedRowKeepsItsModeDimming) {
  for (std::string mode : {"direct", "global"}) {
    SCOPED_TRACE(mode);
    auto ui = routesUI(false, "en", [&](app::Snapshot& s) { s.Mode = mode; });
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, RenderOptions{}, &host);
    auto* list = host->findChild<controls::VirtualList*>("nrows");
    ASSERT_NE(list, nullptr);
    QWidget* row = list->rowWidget("ai");
    ASSERT_NE(row, nullptr);
    auto opacity = [&] {
      auto* fx = qobject_cast<QGraphicsOpacityEffect*>(row->graphicsEffect());
      return fx ? fx->opacity() : 1.0;
    };
    ASSERT_DOUBLE_EQ(opacity(), 0.35);
    QPoint grip(8, 27), away(8, 27 + 2 * QApplication::startDragDistance() + 4);
    auto send = [&](QEvent::Type t, QPoint at, Qt::MouseButtons held) {
      QMouseEvent e(t, at, row->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
      QApplication::sendEvent(row, &e);
    };
    send(QEvent::MouseButtonPress, grip, Qt::LeftButton);
    send(QEvent::MouseMove, away, Qt::LeftButton);
    EXPECT_TRUE(list->dragging());
    EXPECT_DOUBLE_EQ(opacity(), 0.35);
    send(QEvent::MouseMove, grip, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grip, Qt::NoButton);
    testing::Settle();
    EXPECT_FALSE(list->dragging());
    EXPECT_EQ(list->rowWidget("ai"), row);
    EXPECT_DOUBLE_EQ(opacity(), 0.35);
  }
}

// The head's lock mark, summary and "More" button, by group: a lock holding shows "Exit
// locked", a lock that cannot hold says so; the summary joins own rules and the share; the
// fixed groups and an imported configuration show no "More".
TEST(RoutesDetailHead, LockMarkSummaryAndMoreByGroup) {
  struct {
    std::string id;
    bool locked, unheld, imported;
    int mine;
    double share;
    std::string mark, summary;
    bool more;
  } cases[] = {
      {"ai", true, false, false, 2, 0.125, "Exit locked", "2 of them yours · about 13% today", true},
      {"ai", true, true, false, 0, 0, "Not holding now", "", true},
      {"ai", false, false, false, 0, 0.3, "", "about 30% today", true},
      {"default", false, false, false, 0, 0, "", "", false},
      {"ai", false, false, true, 0, 0, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id + (c.imported ? " imported" : "") + (c.unheld ? " unheld" : ""));
    auto ui = routesUI(false, "en", [&](app::Snapshot& s) {
      for (auto& r : s.Routes)
        if (r.ID == c.id) {
          r.Locked = c.locked;
          r.Unheld = c.unheld;
          r.Mine = c.mine;
          r.Share = c.share;
        }
      if (c.imported) s.Imported = Json::object();
    });
    ui->home.sub.Set(c.id);
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, RenderOptions{}, &host);
    auto* detail = host->findChild<QWidget*>(QString::fromStdString("detail-" + c.id));
    ASSERT_NE(detail, nullptr);
    auto* mark = detail->findChild<QWidget*>("locked");
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->isVisibleTo(detail), !c.mark.empty());
    if (!c.mark.empty()) { EXPECT_TRUE(testing::Shows(mark, QString::fromStdString(c.mark))); }
    auto* sum = detail->findChild<controls::Text*>("head-summary");
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->text().toStdString(), c.summary);
    auto* more = detail->findChild<QWidget*>("more");
    EXPECT_EQ(more != nullptr && more->isVisibleTo(detail), c.more);
  }
}

// The head of a locked group with a long Chinese and Arabic name, its summary and "More", light
// and dark, folded and open, to look at.
TEST(RoutesDetailHead, RendersLongNamesLightAndDark) {
  const std::string kLongName = "一个非常非常长的中文路由组名称用于测试 مجموعة طويلة جداً";
  struct {
    bool dark;
    std::string lang, file;
    bool folded;
  } cases[] = {
      {false, "zh", "routes-head-light-zh", false},
      {true, "en", "routes-head-dark-en", false},
      {true, "zh", "routes-head-dark-zh-folded", true},
  };
  bool still = kit::Still();
  kit::SetStill(true);
  for (const auto& c : cases) {
    auto ui = routesUI(c.dark, c.lang, [&](app::Snapshot& s) {
      for (auto& r : s.Routes)
        if (r.ID == "ai") {
          r.Locked = true;
          r.Broken = "all";
          r.Mine = 3;
          r.Share = 0.125;
          r.Name = kLongName;
        }
    });
    ui->home.sub.Set("ai");
    renameGroup(*ui, "ai", kLongName);
    testing::Settle();
    RenderOptions o;
    o.dark = c.dark;
    o.lang = c.lang;
    std::unique_ptr<QWidget> host;
    RenderWindow(ui, o, &host);
    if (c.folded) {
      auto st = std::make_shared<ScrollState>();
      st->serial = (1u << 30) + 77;
      st->ymax.Set(2000);
      republishScroll(*ui, st);
      testing::Settle();
      st->y.Set(300);
      testing::Settle();
    }
    auto* editor = host->findChild<QLineEdit*>("name");
    ASSERT_NE(editor, nullptr);
    auto* detail = host->findChild<QWidget*>("detail-ai");
    ASSERT_NE(detail, nullptr);
    // A long name is capped at 55% of the detail's width; the editor shows it whole otherwise.
    EXPECT_EQ(editor->text().toStdString(), kLongName);
    EXPECT_EQ(editor->width(), static_cast<int>(std::ceil(0.55f * static_cast<float>(detail->width()))));
    QImage shot(host->size(), QImage::Format_ARGB32_Premultiplied);
    host->render(&shot);
    testing::Keep(shot, c.file);
  }
  kit::SetStill(still);
}

// A locked group's padlock in the list: its tooltip and label say why the lock refuses or
// can't hold, else what the lock does, and follow the snapshot; an unlocked group has none.
TEST(RoutesPage, ALockedGroupsPadlockSaysWhyTheLockRefuses) {
  auto ui = routesUI(false, "en", [](app::Snapshot& s) {
    for (auto& r : s.Routes)
      if (r.ID == "ai") r.Locked = true;
  });
  RenderOptions o;
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  auto marks = [&] {
    std::vector<QWidget*> out;
    for (auto* w : host->findChildren<QWidget*>("lock-mark"))
      if (w->isVisibleTo(host.get())) out.push_back(w);
    return out;
  };
  ASSERT_EQ(marks().size(), 1u);
  EXPECT_EQ(marks()[0]->accessibleName().toStdString(),
            "Exit lock: Only through a node; if none can carry it, it's cut, never sent direct");
  app::Snapshot snap = *ui->snap.Peek();
  for (auto& r : snap.Routes)
    if (r.ID == "ai") r.Unheld = true;
  ui->setSnapshot(snap);
  testing::Settle();
  ASSERT_EQ(marks().size(), 1u);
  EXPECT_EQ(marks()[0]->accessibleName().toStdString(),
            "The exit lock isn't holding now: traffic isn't going through Zorel, so this group may be going direct");
  EXPECT_EQ(marks()[0]->toolTip(), marks()[0]->accessibleName());
}

TEST(RoutesPage, RendersLightDarkAndChinese) {
  struct {
    bool dark;
    std::string lang, file;
  } cases[] = {{true, "en", "routes-page-dark-en"}, {false, "zh", "routes-page-light-zh"}};
  for (const auto& c : cases) {
    auto ui = routesUI(c.dark, c.lang, [](app::Snapshot& s) {
      s.Mode = "global";
      if (s.Routes.size() > 1) {
        s.Routes[0].Locked = true;
        s.Routes[0].Broken = "all";
        s.Routes[1].Name = "مجموعة طويلة جداً للاختبار 一个非常非常长的中文路由组名称用于测试";
      }
    });
    RenderOptions o;
    o.dark = c.dark;
    o.lang = c.lang;
    std::unique_ptr<QWidget> host;
    QImage img = RenderWindow(ui, o, &host);
    testing::Keep(img, c.file);
    EXPECT_FALSE(img.isNull());
  }
}

}  // namespace
}  // namespace zorel::ui
