#include <gtest/gtest.h>

#include <QPointer>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <atomic>
#include <thread>

#include "i18n/i18n.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/detail_scroll.h"
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/imported.h"
#include "ui/desktop/routes/imported_view.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

Json member(const std::string& name, int64_t delay, bool group = false) {
  Json m = Json::object();
  m["name"] = name;
  if (group) m["group"] = true;
  else m["node"] = name;
  m["delay"] = delay;
  m["tested"] = delay != 0;
  return m;
}

// An imported configuration: a manual group backing the "default" route with many members,
// an automatic group backing "ai", and one inner fallback group.
app::Snapshot importedSnap(int many) {
  app::Snapshot s;
  Json groups = Json::array();
  Json proxy = Json::object();
  proxy["name"] = "Proxy";
  proxy["kind"] = "select";
  proxy["route"] = "default";
  proxy["rules"] = 3;
  proxy["now"] = "n1";
  proxy["exit"] = "n1";
  proxy["selectable"] = true;
  Json ms = Json::array();
  ms.push_back(member("Backup", 0, true));
  for (int i = 1; i <= many; i++) ms.push_back(member("n" + std::to_string(i), 50 + i % 700));
  proxy["members"] = ms;
  groups.push_back(proxy);
  Json fast = Json::object();
  fast["name"] = "AI 组";
  fast["kind"] = "url-test";
  fast["route"] = "ai";
  fast["now"] = "n2";
  fast["selectable"] = false;
  fast["members"] = Json::array({member("n2", 90), member("n3", 0)});
  groups.push_back(fast);
  Json inner = Json::object();
  inner["name"] = "Backup";
  inner["kind"] = "fallback";
  inner["now"] = "DIRECT";
  inner["selectable"] = false;
  inner["members"] = Json::array({member("n3", 0), member("n3", 0)});
  groups.push_back(inner);
  Json v = Json::object();
  v["groups"] = groups;
  s.Imported = v;
  for (auto [id, name, group] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"ai", "AI 组", "AI 组"}, {"default", "Proxy", "Proxy"}}) {
    app::RouteView r;
    r.ID = id;
    r.Name = name;
    r.Group = group;
    s.Routes.push_back(r);
  }
  for (int i = 1; i <= 3; i++) {
    app::NodeView n;
    n.Name = "n" + std::to_string(i);
    n.Display = "Node " + std::to_string(i);
    s.Nodes.push_back(n);
  }
  return s;
}

TEST(RoutesImported, WordsKeysAndLookups) {
  i18n::Set("en");
  app::Snapshot snap = importedSnap(2);
  auto groups = imported::parseGroups(snap);
  ASSERT_EQ(groups.size(), 3u);
  struct {
    std::string kind, want;
  } kinds[] = {{"select", "Manual"}, {"url-test", "Fastest"}, {"fallback", "Fallback"}, {"load-balance", "Load balance"},
               {"relay", "relay"}};
  for (const auto& k : kinds) EXPECT_EQ(imported::kindWord(k.kind), k.want);
  struct {
    std::string name;
    imported::GroupView g;
    std::string want;
  } now[] = {
      {"exit node in the snapshot: its shown name", {.Now = "n1", .Exit = "n1"}, "Node 1"},
      {"exit with a provider suffix not listed: up to the marker", {.Now = "x", .Exit = "HK 1\u200b\u2039p9"}, "HK 1"},
      {"a choice ending at a built-in target", {.Now = "DIRECT"}, "DIRECT"},
      {"nothing chosen", {}, "\u2014"},
  };
  for (const auto& c : now) EXPECT_EQ(imported::nowWord(snap, c.g), c.want) << c.name;
  EXPECT_EQ(imported::memberKeys(groups[2].Members), (std::vector<std::string>{"n3#1", "n3#2"}));
  auto inner = imported::innerGroups(groups);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].Name, "Backup");
  EXPECT_NE(imported::innerGroup(inner, "g:Backup"), nullptr);
  EXPECT_EQ(imported::innerGroup(inner, "Backup"), nullptr);
  EXPECT_EQ(imported::innerGroup(inner, "g:Backup "), nullptr);
  EXPECT_EQ(imported::factsLine(inner[0]), "Fallback · no rule points here directly · the core chooses by itself");
  EXPECT_EQ(imported::factsLine(groups[0]), "Manual · 3 rules point here");
  app::RouteView ai;
  ai.Group = "AI 组";
  ASSERT_NE(imported::groupOf(groups, ai), nullptr);
  EXPECT_EQ(imported::groupOf(groups, ai)->Kind, "url-test");
  EXPECT_TRUE(imported::parseGroups(app::Snapshot{}).empty());
}

TEST(RoutesImported, MembersPickOnceAndADelayChangeRebuildsOneRow) {
  i18n::Set("en");
  auto actions = std::make_shared<Actions>();
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  actions->selectMember = [&](const std::string& g, const std::string& m) -> Status {
    EXPECT_EQ(g, "Proxy");
    EXPECT_EQ(m, "n2");
    calls++;
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return Ok();
  };
  RenderOptions o;
  app::Snapshot snap = importedSnap(5000);
  auto ui = FixtureUI(snap, o);
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  ui->page.Set("routes");
  openGroup(*ui, "default");
  std::unique_ptr<QWidget> host;
  testing::Keep(RenderWindow(ui, o, &host), "routes-imported-route");
  auto* list = host->findChild<controls::VirtualList*>("members");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 5001u);
  EXPECT_LT(list->builtRows(), 100u) << "only the rows in view are built";
  QWidget* row2 = list->rowWidget(list->keys()[2]);
  QWidget* row3 = list->rowWidget(list->keys()[3]);
  ASSERT_NE(row2, nullptr);
  ASSERT_NE(row3, nullptr);
  // One member's delay changes: its row is built again, its neighbour is kept.
  QWidget* page = host->findChild<QWidget*>("routes-page");
  QWidget* det = host->findChild<QWidget*>("detail-default");
  app::Snapshot next = *ui->snap.Peek();
  (*next.Imported)["groups"][0]["members"][2]["delay"] = 999;
  ui->setSnapshot(next);
  testing::Settle();
  EXPECT_EQ(host->findChild<QWidget*>("routes-page"), page);
  EXPECT_EQ(host->findChild<QWidget*>("detail-default"), det);
  ASSERT_EQ(host->findChild<controls::VirtualList*>("members"), list) << "the list itself stays";
  list->layoutNow();
  EXPECT_EQ(list->rowWidget(list->keys()[3]), row3);
  EXPECT_NE(list->rowWidget(list->keys()[2]), row2);
  // Two clicks on another member: one switch.
  ui->app = actions;
  auto* n2 = host->findChild<QAbstractButton*>("n2#1");
  ASSERT_NE(n2, nullptr);
  n2->click();
  n2 = host->findChild<QAbstractButton*>("n2#1");
  if (n2) n2->click();
  release = true;
  ASSERT_TRUE(testing::WaitUntil([&] { return !kit::Untracked([&] { return ui->pending("group:Proxy"); }); }));
  EXPECT_EQ(calls.load(), 1);
  // The inner group opens on its page from the list column.
  auto* innerRow = host->findChild<QAbstractButton*>("Backup");
  ASSERT_NE(innerRow, nullptr);
  innerRow->click();
  testing::Settle();
  EXPECT_EQ(shownSelection(*ui), "g:Backup");
  testing::Keep(RenderWindow(ui, o, &host), "routes-imported-inner");
  EXPECT_TRUE(testing::Shows(host.get(), "Fallback · no rule points here directly · the core chooses by itself"));
  RenderOptions dark;
  dark.dark = true;
  ui->dark.Set(true);
  testing::Keep(RenderWindow(ui, dark, &host), "routes-imported-inner-dark");
  // The route rows say the node their core group's choice leads to.
  {
    app::Snapshot now = *ui->snap.Peek();
    for (auto& r : now.Routes)
      if (r.ID == "default") r.Node = "n1";
    ui->setSnapshot(now);
    RenderWindow(ui, dark, &host);
  }
  EXPECT_TRUE(testing::Shows(host.get(), "Node 1"));
  ui->closeWork();
  ui->joinWork();
}

// Under an imported configuration both tabs say where the group comes from: the strategy tab
// leads with the config's note above the member picker, the rules tab counts the config's rules
// and those pointing at the group, in a scroll the detail's title follows. A route whose core
// group the config does not list gets neither group line.
TEST(RoutesImported, TheTabsNameTheConfigAndTheRulesPointingAtTheGroup) {
  i18n::Set("en");
  RenderOptions o;
  app::Snapshot snap = importedSnap(3);
  (*snap.Imported)["name"] = "Office";
  (*snap.Imported)["rules"] = 12;
  app::RouteView solo;
  solo.ID = "solo";
  solo.Name = "Solo";
  solo.Group = "Nowhere";
  snap.Routes.push_back(solo);
  auto ui = FixtureUI(snap, o);
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  ui->page.Set("routes");
  struct {
    std::string route;
    std::string note;  // the strategy tab's, empty for none
    std::string pointing;
  } cases[] = {
      {"default",
       "This group is from the imported config Office, of kind " + imported::kindWord("select") +
           ". Its strategy is changed in the config; its members can be changed below.",
       "3 of them point to Proxy"},
      {"ai",
       "This group is from the imported config Office, of kind " + imported::kindWord("url-test") +
           ". Its strategy is changed in the config; its members can be changed below.",
       "No rule points here directly"},
      {"solo", "", ""},
  };
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.route);
    ui->home.dtab.Set("");
    openGroup(*ui, c.route);
    testing::Settle();
    QWidget* picker = host->findChild<QWidget*>(QString::fromStdString("group-picker:" + c.route));
    ASSERT_NE(picker, nullptr);
    QWidget* note = host->findChild<QWidget*>("imported-note");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->isVisible(), !c.note.empty());
    if (!c.note.empty()) {
      EXPECT_TRUE(testing::Shows(note, QString::fromStdString(c.note)));
      EXPECT_LT(note->mapTo(host.get(), QPoint()).y(), picker->mapTo(host.get(), QPoint()).y()) << "the note comes first";
    }
    ui->home.dtab.Set("rules");
    testing::Settle();
    auto* scroll = host->findChild<QAbstractScrollArea*>(QString::fromStdString("rules:" + c.route));
    ASSERT_NE(scroll, nullptr);
    EXPECT_TRUE(testing::Shows(scroll, "Routed by the rules Office comes with, 12 of them · read-only, changed in the config."));
    QWidget* line = scroll->findChild<QWidget*>("rules-pointing");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->isVisible(), !c.pointing.empty());
    if (!c.pointing.empty()) { EXPECT_TRUE(testing::Shows(line, QString::fromStdString(c.pointing))); }
    scroll->verticalScrollBar()->setRange(0, 100);
    scroll->verticalScrollBar()->setValue(40);
    ASSERT_TRUE(testing::WaitUntil([&] { return RoutesOf(*ui).dsc.Peek() != nullptr; }));
    EXPECT_EQ(RoutesOf(*ui).dsc.Peek()->y.Peek(), 40) << "the detail follows this scroll";
  }
  ui->closeWork();
  ui->joinWork();
}

// Under an imported configuration the list has no drag handles; the inner groups' heading has
// its hair from one edge of the column to the other; an inner group's page scrolls as one, 14 px
// under the top notes on the page and right under the collapse row on the home cell; the rules
// tab counts the rules of the config's group behind the route group (none without one); and
// the DNS-copy offer's box reaches the card's edges.
TEST(RoutesImported, ListInnerPageCountsAndTheDNSOffer) {
  i18n::Set("en");
  RenderOptions o;
  app::Snapshot snap = importedSnap(3);
  (*snap.Imported)["name"] = "Office";
  (*snap.Imported)["dnsFill"] = Json::array({"nameserver"});
  app::RouteView solo;
  solo.ID = "solo";
  solo.Name = "Solo";
  solo.Group = "Nowhere";
  snap.Routes.push_back(solo);
  auto ui = FixtureUI(snap, o);
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  ui->page.Set("routes");
  openGroup(*ui, "default");
  std::unique_ptr<QWidget> host;
  testing::Keep(RenderWindow(ui, o, &host), "routes-imported-dns");
  for (const char* row : {"group-ai", "group-solo"}) {
    QWidget* r = host->findChild<QWidget*>(row);
    ASSERT_NE(r, nullptr) << row;
    QWidget* grip = r->findChild<QWidget*>("grip");
    EXPECT_TRUE(!grip || !grip->isVisibleTo(r)) << row << ": no handle, tooltip or grab hand";
  }
  auto* inner = host->findChild<QWidget*>("inner-groups");
  ASSERT_NE(inner, nullptr);
  auto* rule = inner->findChild<QWidget*>("inner-rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->geometry(), QRect(0, 0, inner->width(), 1));
  {
    // An inner group's row has the imported groups' one look: 8 above and below, 10 a side,
    // corners of 8 by the skin's roundness.
    auto* row = dynamic_cast<controls::Button*>(inner->findChild<QWidget*>("Backup"));
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->layout(), nullptr);
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(10, 8, 10, 8));
    EXPECT_FLOAT_EQ(row->rest.radius, 8 * theme::PaperLight().round);
    EXPECT_FLOAT_EQ(row->hover.radius, 8 * theme::PaperLight().round);
  }
  {
    // Another group shown builds the inner groups' section anew.
    QPointer<QWidget> before(inner);
    openGroup(*ui, "ai");
    testing::Settle();
    EXPECT_TRUE(before.isNull());
    EXPECT_NE(host->findChild<QWidget*>("inner-groups"), nullptr);
    openGroup(*ui, "default");
    testing::Settle();
    inner = host->findChild<QWidget*>("inner-groups");
    ASSERT_NE(inner, nullptr);
  }
  auto* card = host->findChild<QWidget*>("imported");
  auto* dns = card ? card->findChild<QWidget*>("dns-fill") : nullptr;
  ASSERT_NE(dns, nullptr);
  // The box reaches 26 px past the card's column a side and 12 below it (the card's padding
  // is 12 a side and 10 below), padded by as much.
  EXPECT_EQ(dns->x(), 12 - 26);
  EXPECT_EQ(dns->width(), card->width() - 24 + 52);
  EXPECT_EQ(dns->geometry().bottom(), card->rect().bottom() - 10 + 12);
  ASSERT_NE(dns->layout(), nullptr);
  EXPECT_EQ(dns->layout()->contentsMargins(), QMargins(26, 0, 26, 12));
  auto* ask = dns->findChild<QWidget*>("ask");
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask->mapTo(card, QPoint(ask->width(), 0)).x(), card->width() - 12) << "the content keeps the card's padding";
  // The rules counts.
  struct {
    std::string route, count;  // empty: none shown
  } counts[] = {{"default", "3"}, {"ai", "0"}, {"solo", ""}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.route);
    openGroup(*ui, c.route);
    RenderWindow(ui, o, &host);
    auto* tab = host->findChild<QWidget*>("tab:rules");
    ASSERT_NE(tab, nullptr);
    auto* n = tab->findChild<controls::Text*>("tab-count");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->isVisibleTo(tab), !c.count.empty());
    if (!c.count.empty()) { EXPECT_EQ(n->text().toStdString(), c.count); }
  }
  // The inner group's page, on the page and on the home cell.
  for (bool onPage : {true, false}) {
    SCOPED_TRACE(onPage ? "page" : "home cell");
    openGroup(*ui, "g:Backup");
    QWidget root;
    root.resize(1000, 700);
    auto* l = new QVBoxLayout(&root);
    kit::Build(&root, [&] {
      l->addWidget(onPage ? RoutesPage(*ui, theme::PaperLight(), &root) : RoutesExpanded(*ui, theme::PaperLight(), 1000, &root));
    });
    root.show();
    testing::Settle();
    auto* page = root.findChild<controls::VirtualList*>("inner:Backup");
    ASSERT_NE(page, nullptr) << "the page is one scroll view";
    page->layoutNow();
    auto* lead = page->findChild<QWidget*>("inner-lead");
    ASSERT_NE(lead, nullptr);
    EXPECT_TRUE(testing::Shows(lead, "Backup"));
    EXPECT_EQ(lead->mapTo(page->viewport(), QPoint()).y(), onPage ? 14 : 0);
    EXPECT_EQ(lead->mapTo(page->viewport(), QPoint()).x(), 24);
    EXPECT_GE(page->count(), 3u) << "the lead and the two members";
  }
}

// Under an imported configuration a group row's exit line is the same as under Zorel's own
// routing: the node the core's choice leads to, its flag badge in front of its shown name; a
// group with no node now says "—", not the core group's own word.
TEST(RoutesImported, TheRowsExitLineShowsTheNodeWithItsBadge) {
  i18n::Set("en");
  RenderOptions o;
  app::Snapshot snap = importedSnap(3);
  for (auto& n : snap.Nodes)
    if (n.Name == "n2") n.Where.edit().Place = app::Place{.Country = "JP", .Flag = "🇯🇵"};
  for (auto& r : snap.Routes)
    if (r.ID == "ai") r.Node = "n2";
  auto ui = FixtureUI(snap, o);
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  ui->page.Set("routes");
  openGroup(*ui, "ai");
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  struct {
    const char* row;
    std::string text;
    bool badge;
  } cases[] = {{"group-ai", "Node 2", true}, {"group-default", "\u2014", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    QWidget* r = host->findChild<QWidget*>(c.row);
    ASSERT_NE(r, nullptr);
    auto* line = r->findChild<QWidget*>("exit-line");
    ASSERT_NE(line, nullptr);
    auto* exit = dynamic_cast<controls::Text*>(line->findChild<QWidget*>("exit"));
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->text().toStdString(), c.text);
    EXPECT_EQ(line->findChild<QWidget*>("flagged") != nullptr, c.badge);
  }
}

// The address tester lent to other screens (the activity screen's bar, the phone's test sheet)
// is there only while Zorel's own routing is in use.
TEST(RoutesImported, TheLentTesterIsGoneUnderAnImportedConfig) {
  i18n::Set("en");
  RenderOptions o;
  auto ui = FixtureUI(importedSnap(1), o);
  auto build = UI::partBuilder("addressTester");
  ASSERT_TRUE(build);
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  QWidget* part = nullptr;
  kit::Build(&host, [&] { part = build(*ui, theme::PaperLight(), &host); });
  ASSERT_NE(part, nullptr);
  l->addWidget(part);
  host.show();
  testing::Settle();
  EXPECT_EQ(host.findChild<QWidget*>("tester"), nullptr);
  EXPECT_FALSE(part->isVisibleTo(&host));
  app::Snapshot own = *ui->snap.Peek();
  own.Imported.reset();
  ui->setSnapshot(own);
  testing::Settle();
  EXPECT_NE(host.findChild<QWidget*>("tester"), nullptr);
  EXPECT_TRUE(part->isVisibleTo(&host));
  ui->setSnapshot(importedSnap(1));
  testing::Settle();
  EXPECT_EQ(host.findChild<QWidget*>("tester"), nullptr);
}

}  // namespace
}  // namespace zorel::ui
