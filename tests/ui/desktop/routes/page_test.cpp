// The routes pane on the page and on the home board's expanded routes cell: where the bar, the
// tester and the top notes sit, the group rows' pieces (rule, shimmer, tooltip, measurement),
// the home cell's list column, its flying pieces and entry slides, opening the routes screen,
// and the group delete panel.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <tuple>

#include "i18n/i18n.h"
#include "routes/build.h"
#include "routes/services.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/expanded.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/desktop/routes/rules.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/ui.h"

namespace zorel::ui::page_test {
namespace {

const char* kURL = "https://www.gstatic.com/generate_204";

// The template's groups; "ai" goes through the node "tokyo" (tested at 120 ms), the others
// through no node the snapshot has.
std::shared_ptr<UI> paneUI(const std::string& lang, bool dark = false) {
  i18n::Set(lang);
  settings::Settings s;
  app::Snapshot snap;
  for (const auto& r : routes::Build(s.Routing, s.Rules)) {
    app::RouteView v;
    v.ID = r.ID;
    v.Name = routes::Title(r);
    v.Rules = 7;
    v.Share = 0.125;
    v.Main = {.Name = "gstatic.com", .URL = kURL};
    if (r.ID == "ai") v.Node = "tokyo";
    snap.Routes.push_back(v);
  }
  app::NodeView n;
  n.Name = "tokyo";
  n.Display = "Tokyo 01";
  n.Tested = true;
  n.Delay = 120;
  snap.Nodes.push_back(n);
  snap.Settings = s;
  RenderOptions o;
  o.lang = lang;
  o.dark = dark;
  auto ui = FixtureUI(snap, o);
  UI::registerPage("routes", [](UI& u, const theme::Pal& p, QWidget* parent) { return RoutesPage(u, p, parent); });
  return ui;
}

theme::Pal pal(bool dark = false) { return *theme::Palette(dark); }

// w is inside the widget named name under root.
bool inside(QWidget* root, const char* name, QWidget* w) {
  QWidget* box = root->findChild<QWidget*>(name);
  return box && w && box->isAncestorOf(w);
}

void click(QWidget* w, QPoint at) {
  for (QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent e(t, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  t == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
}

// Builds the expanded routes cell as the board does, from a routes cell listFrom px wide.
QWidget* expandedIn(UI& ui, QWidget* host, float listFrom, bool dark = false) {
  ui.home.x.Set("routes");
  ui.home.listFrom = listFrom;
  host->resize(1000, 700);
  QWidget* pane = nullptr;
  kit::Build(host, [&] { pane = RoutesExpanded(ui, pal(dark), 1000, host); });
  pane->resize(1000, 700);
  host->show();
  return pane;
}

// The page puts the address tester in its bar beside the summary, and the top notes (here the
// hidden-rules banner) at the head of the detail column; the home cell has no bar but the same
// top notes over its detail.
TEST(RoutesPane, TheBarHoldsTheTesterAndTheDetailItsTopNotes) {
  for (std::string lang : {"en", "zh"}) {
    for (bool dark : {false, true}) {
      SCOPED_TRACE(lang + (dark ? " dark" : " light"));
      auto ui = paneUI(lang, dark);
      // A keyword rule of the first group hides later groups' domains: the banner shows.
      auto order = ui->shownSettings().Routing.MovableOrder();
      ui->changeRouting([&](settings::Settings& s) {
        s.Rules.push_back({"keyword", "example", order[0], "", false});
        s.Rules.push_back({"suffix", "example.net", order[1], "", false});
      });
      ui->page.Set("routes");
      RenderOptions o;
      o.lang = lang;
      o.dark = dark;
      std::unique_ptr<QWidget> host;
      QImage img = RenderWindow(ui, o, &host);
      testing::Keep(img, "routes-pane-bar-" + std::string(dark ? "dark-" : "light-") + lang);
      QWidget* tester = host->findChild<QWidget*>("tester");
      ASSERT_NE(tester, nullptr);
      EXPECT_TRUE(inside(host.get(), "routes-bar", tester));
      EXPECT_EQ(tester->width(), 380 + 6) << "380 px and the room of its focus ring";
      QWidget* top = host->findChild<QWidget*>("routes-top");
      ASSERT_NE(top, nullptr);
      EXPECT_TRUE(inside(host.get(), "detail", top));
      EXPECT_FALSE(inside(host.get(), "routes-bar", top));
      QWidget* banner = host->findChild<QWidget*>("hidden");
      ASSERT_NE(banner, nullptr);
      EXPECT_TRUE(banner->isVisibleTo(host.get()));
      EXPECT_TRUE(top->isAncestorOf(banner));
      // The tester's input is named for what it is asked.
      auto* field = tester->findChild<QWidget*>("test");
      ASSERT_NE(field, nullptr);
      EXPECT_EQ(field->accessibleName().toStdString(), lang == "en" ? "Address to test" : "测试地址");
    }
  }
  auto ui = paneUI("en");
  auto order = ui->shownSettings().Routing.MovableOrder();
  ui->changeRouting([&](settings::Settings& s) {
    s.Rules.push_back({"keyword", "example", order[0], "", false});
    s.Rules.push_back({"suffix", "example.net", order[1], "", false});
  });
  kit::SetStill(true);
  QWidget host;
  QWidget* pane = expandedIn(*ui, &host, 0);
  testing::Settle();
  EXPECT_EQ(pane->findChild<QWidget*>("routes-bar"), nullptr);
  EXPECT_EQ(pane->findChild<QWidget*>("tester"), nullptr);
  QWidget* top = pane->findChild<QWidget*>("routes-top");
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(inside(pane, "detail", top));
  EXPECT_NE(top->findChild<QWidget*>("hidden"), nullptr) << "the home cell has the top notes too";
  testing::Keep(RenderWidget(pane, 1000, 700), "routes-expanded-notes");
  kit::SetStill(false);
}

// On the home cell the list column is the board cell's: its heading is "分组策略" (flying with the
// cell), and a click on the column itself closes the cell, while a click on a row opens the
// group. Its rows' card, swatch, name and exit fly with the group, and so does a delay that was
// measured; an untested one does not.
TEST(RoutesPane, TheHomeListColumnClosesTheCellAndItsPiecesFly) {
  std::vector<std::tuple<std::string, RoutesFly, std::string>> marks;
  routesFlyMark() = [&marks](QWidget* w, RoutesFly kind, const std::string& id) {
    marks.emplace_back(w->objectName().toStdString(), kind, id);
  };
  struct Unplug {
    ~Unplug() {
      routesFlyMark() = nullptr;
      kit::SetStill(false);
    }
  } unplug;
  kit::SetStill(true);
  for (std::string lang : {"zh", "en"}) {
    SCOPED_TRACE(lang);
    marks.clear();
    auto ui = paneUI(lang);
    QWidget host;
    QWidget* pane = expandedIn(*ui, &host, 0);
    ui->home.sub.Set("ai");
    testing::Settle();
    auto* col = pane->findChild<QWidget*>("xlist");
    ASSERT_NE(col, nullptr);
    EXPECT_EQ(col->accessibleName().toStdString(), lang == "zh" ? "分组策略" : "Route groups");
    EXPECT_TRUE(testing::Shows(col, lang == "zh" ? "分组策略" : "Route groups"));
    auto marked = [&](const std::string& name, RoutesFly kind, const std::string& id) {
      return std::find(marks.begin(), marks.end(), std::make_tuple(name, kind, id)) != marks.end();
    };
    EXPECT_TRUE(marked("kicker", RoutesFly::Kicker, "routes"));
    for (const std::string id : {"ai", "default"}) {
      SCOPED_TRACE(id);
      EXPECT_TRUE(marked("bottom-rule", RoutesFly::Card, id));
      EXPECT_TRUE(marked("swatch", RoutesFly::Swatch, id));
      EXPECT_TRUE(marked("name", RoutesFly::Name, id));
      EXPECT_TRUE(marked("exit-line", RoutesFly::Exit, id));
    }
    EXPECT_TRUE(marked("delay", RoutesFly::Delay, "ai")) << "tested at 120 ms";
    EXPECT_FALSE(marked("delay", RoutesFly::Delay, "default")) << "no node, no measured delay";
    if (lang == "zh") testing::Keep(RenderWidget(pane, 1000, 700), "routes-expanded-zh");
    // A click on a row opens its group and keeps the cell.
    auto* row = pane->findChild<QAbstractButton*>("group-default");
    ASSERT_NE(row, nullptr);
    row->click();
    testing::Settle();
    EXPECT_EQ(ui->home.sub.Peek(), "default");
    EXPECT_EQ(ui->home.x.Peek(), "routes");
    // A click on the list's empty foot (under the rows) closes the cell.
    QPoint foot(col->width() / 2, col->height() - 20);
    QWidget* under = col->childAt(foot);
    ASSERT_NE(under, nullptr);
    click(under, under->mapFrom(col, foot));
    ASSERT_TRUE(testing::WaitUntil([&] { return ui->home.x.Peek().empty(); }));
    EXPECT_EQ(ui->home.sub.Peek(), "");
  }
  // The page's list is the page's own: nothing flies, and a click on it closes nothing.
  marks.clear();
  auto ui = paneUI("zh");
  ui->page.Set("routes");
  QWidget root;
  root.resize(1060, 700);
  RoutesPage(*ui, pal(), &root)->resize(1060, 700);
  root.show();
  testing::Settle();
  EXPECT_TRUE(marks.empty());
  EXPECT_EQ(root.findChild<QWidget*>("xlist")->accessibleName().toStdString(), "路由组");
}

// Expanding from a routes cell wider than the list slides the list's items in after 220 ms: the
// backdrop, bar, grip, header info mark and rest line from the left, the delay (not yet
// measured), rules and share and "＋ New" from the right, starting clear. From a cell as narrow
// as the list, or on the page, nothing slides; once in, nothing keeps a slide.
TEST(RoutesPane, TheListSlidesInOnlyWhenTheCellGrowsFromWider) {
  struct Piece {
    const char* row;  // empty: under the pane
    const char* name;
    double offset;
  };
  const Piece pieces[] = {
      {"group-ai", "backdrop", -18}, {"group-ai", "trouble-bar", -18}, {"group-ai", "grip", -18},
      {"group-ai", "rules-share", 18}, {"group-default", "delay", 18},  {"", "order-info", -18},
      {"", "new-group", 18},          {"", "rest", -18},
  };
  for (float from : {420.f, 226.f}) {
    SCOPED_TRACE(from);
    auto ui = paneUI("en");
    QWidget host;
    QWidget* pane = expandedIn(*ui, &host, from);
    QCoreApplication::processEvents();
    kit::Flush();
    for (const Piece& piece : pieces) {
      SCOPED_TRACE(piece.name);
      QWidget* at = *piece.row ? pane->findChild<QWidget*>(piece.row) : pane;
      ASSERT_NE(at, nullptr) << piece.row;
      QWidget* w = at->findChild<QWidget*>(piece.name);
      ASSERT_NE(w, nullptr);
      auto pose = SlidePose(w);
      if (from > 226) {
        ASSERT_TRUE(pose.has_value());
        EXPECT_DOUBLE_EQ(pose->first, 0);
        EXPECT_DOUBLE_EQ(pose->second, piece.offset);
      } else {
        EXPECT_FALSE(pose.has_value());
      }
    }
    // The tested delay of "ai" flies instead of sliding.
    EXPECT_FALSE(SlidePose(pane->findChild<QWidget*>("group-ai")->findChild<QWidget*>("delay")).has_value());
    ASSERT_TRUE(testing::WaitUntil([&] {
      for (const Piece& piece : pieces) {
        QWidget* at = *piece.row ? pane->findChild<QWidget*>(piece.row) : pane;
        if (SlidePose(at->findChild<QWidget*>(piece.name))) return false;
      }
      return true;
    }));
    EXPECT_DOUBLE_EQ(RoutesOf(*ui).listIn->Peek(), 1);
  }
  // The page never slides, whatever the cell left in listIn.
  auto ui = paneUI("en");
  QWidget host;
  expandedIn(*ui, &host, 420);
  ASSERT_LT(RoutesOf(*ui).listIn->Peek(), 1);
  QWidget root;
  root.resize(1060, 700);
  RoutesPage(*ui, pal(), &root)->resize(1060, 700);
  root.show();
  QCoreApplication::processEvents();
  for (QWidget* w : root.findChildren<QWidget*>()) EXPECT_FALSE(SlidePose(w).has_value()) << w->objectName().toStdString();
}

// A group row: its exit shimmers while the group's node switch runs, the rules and share text
// says what it counts, every row has its rule under it and the rest line its rule above, and a
// row showing a node's delay keeps it measured for as long as it is shown.
TEST(RoutesRows, ShimmerTooltipRulesAndTheDelayKeptFresh) {
  auto ui = paneUI("en");
  ui->page.Set("routes");
  app::Snapshot s = *ui->snap.Peek();
  s.Pending = {"node:ai"};
  ui->setSnapshot(s);
  auto root = std::make_unique<QWidget>();
  root->resize(1060, 700);
  ui->watch(root.get(), "window");
  RoutesPage(*ui, pal(), root.get())->resize(1060, 700);
  root->show();
  testing::Settle();
  auto rowOf = [&](const std::string& id) { return root->findChild<QWidget*>(QString::fromStdString("group-" + id)); };
  for (const std::string id : {"ai", "default"}) {
    SCOPED_TRACE(id);
    QWidget* row = rowOf(id);
    ASSERT_NE(row, nullptr);
    auto* exit = row->findChild<QWidget*>("exit");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->property("shimmer").toBool(), id == "ai");
    auto* rs = row->findChild<QWidget*>("rules-share");
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->toolTip().toStdString(), "7 rules · about 13% of today's traffic");
    auto* rule = row->findChild<QWidget*>("bottom-rule", Qt::FindDirectChildrenOnly);
    ASSERT_NE(rule, nullptr);
    EXPECT_EQ(rule->geometry(), row->rect());
    EXPECT_TRUE(rule->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(controls::A11yOf(rule), controls::A11y::Hidden);
  }
  auto* rest = root->findChild<QWidget*>("rest");
  ASSERT_NE(rest, nullptr);
  EXPECT_NE(rest->findChild<QWidget*>("top-rule", Qt::FindDirectChildrenOnly), nullptr);
  // The switch saved: the shimmer stops.
  s.Pending.clear();
  ui->setSnapshot(s);
  testing::Settle();
  EXPECT_FALSE(rowOf("ai")->findChild<QWidget*>("exit")->property("shimmer").toBool());
  // Only "ai" shows a node's delay: its node is measured on the group's main target.
  auto tests = [&] {
    std::vector<speed::Target> t = ui->seen["window"].tests;
    return t;
  };
  ASSERT_TRUE(testing::WaitUntil([&] { return !tests().empty(); }));
  EXPECT_EQ(tests(), (std::vector<speed::Target>{{"tokyo", kURL}}));
  // Sent direct, the group shows no node: nothing is measured for it any more.
  for (auto& r : s.Routes)
    if (r.ID == "ai") r.Direct = true;
  ui->setSnapshot(s);
  ASSERT_TRUE(testing::WaitUntil([&] { return tests().empty(); }));
}

// The routes screen opens where the window has it: the page on the desktop, the board's routes
// cell in the phone shell (never the page "routes", which the phone folds into its home tab).
// Opening a group afresh clears its rule editors and the rule-set import, even when it was
// shown already; selecting the group already shown leaves them.
TEST(RoutesScreen, OpenRoutesFollowsTheShellAndOpensTheGroupAfresh) {
  struct {
    std::string shell, page, cell;
  } cases[] = {{"main", "routes", ""}, {"phone", "home", "routes"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell);
    auto ui = paneUI("en");
    ui->shell = c.shell;
    ui->page.Set("activity");
    openRoutes(*ui, "ai", "");
    EXPECT_EQ(ui->page.Peek(), c.page);
    EXPECT_EQ(ui->home.x.Peek(), c.cell);
    EXPECT_EQ(ui->home.sub.Peek(), "ai");
    EXPECT_EQ(RoutesOf(*ui).group.Peek(), "ai");
    RulesUI& r = RulesOf(*ui);
    auto dirty = [&] {
      r.rule.Set("half-typed.example");
      r.editing.Set("a rule");
      r.rs.open.Set(true);
    };
    // The group already shown, selected again: its editors stay.
    dirty();
    openGroup(*ui, "ai");
    EXPECT_EQ(r.rule.Peek(), "half-typed.example");
    EXPECT_TRUE(r.rs.open.Peek());
    // Opened again from a link: they are cleared.
    openRoutes(*ui, "ai", "");
    EXPECT_EQ(r.rule.Peek(), "");
    EXPECT_EQ(r.editing.Peek(), "");
    EXPECT_FALSE(r.rs.open.Peek());
    // Another group shown: cleared as well, with no view built to watch the selection.
    dirty();
    openGroup(*ui, "default");
    EXPECT_EQ(r.rule.Peek(), "");
    EXPECT_FALSE(r.rs.open.Peek());
    // A service to reveal opens the rules tab on it.
    openRoutes(*ui, "ai", "svc1");
    EXPECT_EQ(RoutesOf(*ui).svc.Peek(), "svc1");
    EXPECT_EQ(ui->home.dtab.Peek(), "rules");
  }
}

// The page has its hair along the top above the bar; the list's header puts the order's info
// mark 6 px after its title and "＋ New" in a quiet frame 8 px a side; a group's exit line puts
// its node's flag badge before the node's name (a group without a node has the word alone),
// and a locked group's padlock is 11 px. The exit lock's explanation is its menu item's tooltip.
TEST(RoutesPage, TheHeaderAndTheRowsStandAsDrawn) {
  auto ui = paneUI("en");
  ui->page.Set("routes");
  app::Snapshot s = *ui->snap.Peek();
  for (auto& r : s.Routes)
    if (r.ID == "ai") r.Locked = true;
  ui->setSnapshot(s);
  QWidget root;
  root.resize(1060, 700);
  auto* l = new QVBoxLayout(&root);
  l->setContentsMargins(0, 0, 0, 0);
  QWidget* page = nullptr;
  kit::Build(&root, [&] { page = RoutesPage(*ui, pal(), &root); });
  l->addWidget(page);
  root.show();
  testing::Settle();
  auto* top = page->findChild<QWidget*>("top-rule", Qt::FindDirectChildrenOnly);
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->geometry(), page->rect());
  auto* bar = page->findChild<QWidget*>("routes-bar");
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->mapTo(page, QPoint()).y(), 1) << "the bar starts under the hair";
  auto* head = page->findChild<QWidget*>("xlist-head");
  ASSERT_NE(head, nullptr);
  auto* kicker = head->findChild<QWidget*>("kicker");
  auto* info = head->findChild<QWidget*>("order-info");
  ASSERT_NE(kicker, nullptr);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->mapTo(head, QPoint()).x() - kicker->mapTo(head, QPoint(kicker->width(), 0)).x(), 6);
  auto* nb = head->findChild<QWidget*>("new-group");
  ASSERT_NE(nb, nullptr);
  EXPECT_EQ(nb->height(), 28);
  EXPECT_EQ(nb->layout()->contentsMargins(), QMargins(8, 0, 8, 0));
  auto* column = page->findChild<QWidget*>("xlist");
  ASSERT_NE(column, nullptr);
  EXPECT_EQ(column->width() - nb->mapTo(column, QPoint(nb->width(), 0)).x(), 10) << "New stands 10 from the column's edge";
  auto* ai = page->findChild<QWidget*>("group-ai");
  auto* def = page->findChild<QWidget*>("group-default");
  ASSERT_NE(ai, nullptr);
  ASSERT_NE(def, nullptr);
  auto* line = ai->findChild<QWidget*>("exit-line");
  ASSERT_NE(line, nullptr);
  EXPECT_NE(line->findChild<QWidget*>("flagged"), nullptr);
  auto* exit = line->findChild<controls::Text*>("exit");
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->text().toStdString(), "Tokyo 01") << "the name alone: the flag is the badge's";
  ASSERT_NE(def->findChild<QWidget*>("exit-line"), nullptr);
  EXPECT_EQ(def->findChild<QWidget*>("exit-line")->findChild<QWidget*>("flagged"), nullptr);
  auto* lock = ai->findChild<QWidget*>("lock-mark");
  ASSERT_NE(lock, nullptr);
  EXPECT_TRUE(lock->isVisibleTo(ai));
  EXPECT_EQ(lock->size(), QSize(11, 11));
  auto* grip = ai->findChild<QWidget*>("grip");
  ASSERT_NE(grip, nullptr);
  EXPECT_TRUE(grip->isVisibleTo(ai)) << "Zorel's own order is dragged";
  openGroup(*ui, "ai");
  testing::Settle();
  auto* more = page->findChild<QAbstractButton*>("more");
  ASSERT_NE(more, nullptr);
  more->click();
  QWidget* menu = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "pop-menu" && w->isVisible()) menu = w;
  ASSERT_NE(menu, nullptr);
  auto* item = menu->findChild<QWidget*>("exit-lock");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->toolTip().toStdString(), "Only through a node; if none can carry it, it's cut, never sent direct");
  EXPECT_FALSE(testing::Shows(menu, "Only through a node; if none can carry it, it's cut, never sent direct"));
  menu->close();
  testing::Settle();
}

// The group's "More" is a closed select: its chevron keeps pointing down while its menu shows,
// as the service's "More" does.
TEST(RoutesPage, TheGroupsMoreStaysClosedWhileItsMenuShows) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto ui = paneUI("en", dark);
    ui->page.Set("routes");
    QWidget root;
    root.resize(1060, 700);
    auto* l = new QVBoxLayout(&root);
    l->setContentsMargins(0, 0, 0, 0);
    QWidget* page = nullptr;
    kit::Build(&root, [&] { page = RoutesPage(*ui, pal(dark), &root); });
    l->addWidget(page);
    root.show();
    openGroup(*ui, "ai");
    testing::Settle();
    auto* more = page->findChild<QAbstractButton*>("more");
    ASSERT_NE(more, nullptr);
    ASSERT_TRUE(more->isVisible());
    EXPECT_EQ(more->height(), 28);
    QWidget* chevron = nullptr;
    for (auto* w : more->findChildren<QWidget*>())
      if (w->size() == QSize(9, 6)) chevron = w;
    ASSERT_NE(chevron, nullptr);
    QImage closed = chevron->grab().toImage();
    more->click();
    testing::Settle();
    QWidget* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "pop-menu" && w->isVisible()) menu = w;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(chevron->grab().toImage(), closed);
    QPoint at = more->mapTo(&root, QPoint(0, 0));
    testing::Keep(RenderWidget(&root, 1060, 700).copy(at.x() - 200, at.y() - 20, 300, 70),
                  std::string("routes-group-more-open-") + (dark ? "dark" : "light"));
    menu->close();
    testing::Settle();
  }
}

// On the home cell the strategy tab keeps the delays it shows fresh for the page "home" the
// window is on; the head has no exit line of its own, and a click on the tabs row's free room
// closes the cell as a click on the title does.
TEST(RoutesDetail, OnTheHomeCellTheNodesStayFreshAndTheHeadCloses) {
  auto ui = paneUI("en");
  app::Snapshot s = *ui->snap.Peek();
  app::NodeView osaka;
  osaka.Name = "osaka";
  osaka.Display = "Osaka 02";
  s.Nodes.push_back(osaka);
  ui->setSnapshot(s);
  kit::SetStill(true);
  struct Unstill {
    ~Unstill() { kit::SetStill(false); }
  } unstill;
  QWidget host;
  ui->watch(&host, "window");
  ui->setViewPage(&host, "home");
  QWidget* pane = expandedIn(*ui, &host, 0);
  ui->home.sub.Set("ai");
  ui->home.dtab.Set("");
  testing::Settle();
  auto seenNode = [&](const std::string& node) {
    auto it = ui->seen.find("window");
    if (it == ui->seen.end()) return false;
    const auto& t = it->second.tests;
    return std::any_of(t.begin(), t.end(), [&](const speed::Target& x) { return x.Node == node; });
  };
  EXPECT_TRUE(testing::WaitUntil([&] { return seenNode("osaka"); })) << "the picker's rows report on the home page";
  EXPECT_EQ(pane->findChild<QWidget*>("detail-exit"), nullptr);
  auto* tabs = pane->findChild<QWidget*>("tabs");
  ASSERT_NE(tabs, nullptr);
  QPoint free(tabs->width() - 60, tabs->height() / 2);
  ASSERT_EQ(tabs->childAt(free), nullptr) << "free room of the row";
  click(tabs, free);
  testing::Settle();
  EXPECT_EQ(ui->home.x.Peek(), "") << "the cell closed";
}

// The group delete confirmation is a dialog on the routes page's dialog layer, over the whole
// page rather than inside the group's detail, 400 wide; Escape closes it as Cancel does and
// forgets the group it was for.
TEST(RoutesPage, TheGroupDeleteConfirmationIsADialogOverThePage) {
  auto ui = paneUI("en");
  ui->page.Set("routes");
  openGroup(*ui, "ai");
  RenderOptions o;
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  RoutesOf(*ui).delOf.Set("ai");
  RoutesOf(*ui).delOpen.Set(true);
  testing::Settle();
  auto* scrim = host->findChild<QWidget*>("del-dialog");
  ASSERT_NE(scrim, nullptr);
  auto* layer = host->findChild<QWidget*>("routes-dialog-layer");
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(layer->isAncestorOf(scrim));
  EXPECT_FALSE(host->findChild<QWidget*>("detail")->isAncestorOf(scrim));
  EXPECT_TRUE(scrim->isVisible());
  EXPECT_EQ(scrim->size(), layer->parentWidget()->size()) << "it covers the page";
  QWidget* card = nullptr;
  for (auto* w : scrim->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (controls::A11yOf(w) == controls::A11y::Dialog) card = w;
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->width(), 400 + 40) << "400 for the content, inside the card's padding";
  EXPECT_NE(card->findChild<QWidget*>("del-yes"), nullptr);
  EXPECT_TRUE(ui->runEscape());
  testing::Settle();
  EXPECT_FALSE(RoutesOf(*ui).delOpen.Peek());
  EXPECT_EQ(RoutesOf(*ui).delOf.Peek(), "");
  EXPECT_EQ(host->findChild<QWidget*>("del-dialog"), nullptr);
  // A group gone by the time its dialog is built: the dialog stays, empty, until closed.
  RoutesOf(*ui).delOf.Set("gone");
  RoutesOf(*ui).delOpen.Set(true);
  testing::Settle();
  testing::Settle();
  scrim = host->findChild<QWidget*>("del-dialog");
  ASSERT_NE(scrim, nullptr);
  EXPECT_TRUE(RoutesOf(*ui).delOpen.Peek());
  EXPECT_EQ(scrim->findChild<QWidget*>("del-yes"), nullptr);
  EXPECT_TRUE(ui->runEscape());
  testing::Settle();
  EXPECT_FALSE(RoutesOf(*ui).delOpen.Peek());
  // The same for a service gone by the time its dialog is built.
  RulesOf(*ui).itemDel = ItemDel{.svc = "gone-service"};
  RulesOf(*ui).itemOpen.Set(true);
  testing::Settle();
  testing::Settle();
  auto* item = host->findChild<QWidget*>("item-del");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(RulesOf(*ui).itemOpen.Peek());
  EXPECT_EQ(item->findChild<QWidget*>("item-yes"), nullptr);
  EXPECT_TRUE(ui->runEscape());
}

// The group delete panel says what happens to the group's services, in its title the group's
// name as it is, and names the group that takes them: also for a group whose only content is
// a rule of the user's own, which moves on to that group too.
TEST(RoutesPage, TheDeletePanelSaysWhereTheServicesGo) {
  for (std::string lang : {"en", "zh"}) {
    SCOPED_TRACE(lang);
    auto ui = paneUI(lang);
    ui->page.Set("routes");
    std::string empty;
    ui->changeRouting([&](settings::Settings& s) { empty = s.Routing.AddGroup(s.Rules, "50%d off %s"); });
    // A group holding nothing but a rule of the user's own: that rule moves on with it.
    std::string ruled;
    ui->changeRouting([&](settings::Settings& s) {
      ruled = s.Routing.AddGroup(s.Rules, "Mine only");
      s.Rules.push_back(routes::UserRule{"domain", "mine.example", ruled, "", false});
    });
    std::string ai = ui->route("ai").Name;
    struct {
      std::string id, title, why;
      bool handTo;
    } cases[] = {
        {"ai", lang == "en" ? "Delete “" + ai + "”?" : "删除「" + ai + "」？",
         lang == "en" ? "The group's services and rules go to another group, and their traffic leaves from there."
                      : "分组的服务和规则会交给另一个分组，流量从那里出去。",
         true},
        {empty, lang == "en" ? "Delete “50%d off %s”?" : "删除「50%d off %s」？",
         lang == "en" ? "This group has no services; deleting it doesn't change current traffic."
                      : "这个分组里没有服务，删除不影响现在的流量。",
         false},
        {ruled, lang == "en" ? "Delete “Mine only”?" : "删除「Mine only」？",
         lang == "en" ? "The group's services and rules go to another group, and their traffic leaves from there."
                      : "分组的服务和规则会交给另一个分组，流量从那里出去。",
         true},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id);
      openGroup(*ui, c.id);
      RoutesOf(*ui).delOf.Set(c.id);
      RoutesOf(*ui).delOpen.Set(true);
      RenderOptions o;
      o.lang = lang;
      std::unique_ptr<QWidget> host;
      QImage img = RenderWindow(ui, o, &host);
      if (c.handTo) testing::Keep(img, "routes-delete-panel-" + lang);
      auto* panel = host->findChild<QWidget*>("del-dialog");
      ASSERT_NE(panel, nullptr);
      auto* title = panel->findChild<controls::Text*>("delete-title");
      ASSERT_NE(title, nullptr);
      EXPECT_EQ(title->text().toStdString(), c.title);
      EXPECT_EQ(title->font().weight(), QFont::Bold);
      EXPECT_TRUE(testing::Shows(panel, QString::fromStdString(c.why)));
      auto* to = panel->findChild<QWidget*>("del-to");
      ASSERT_NE(to, nullptr);
      EXPECT_EQ(to->isVisibleTo(panel), c.handTo);
      EXPECT_EQ(to->accessibleName().toStdString(), lang == "en" ? "Hand services to" : "服务交给");
      if (c.handTo) {
        EXPECT_TRUE(testing::Shows(panel, lang == "en" ? "Hand services to" : "服务交给"));
      }
      RoutesOf(*ui).delOpen.Set(false);
    }
  }
}

// A receiving group that is gone by the time the panel opens: the select shows the first other
// group, and Delete hands the services to that group rather than doing nothing.
TEST(RoutesPage, TheDeletePanelHandsToTheGroupItShows) {
  auto ui = paneUI("en");
  ui->page.Set("routes");
  std::string g;
  ui->changeRouting([&](settings::Settings& s) {
    g = s.Routing.AddGroup(s.Rules, "Leaving");
    s.Rules.push_back(routes::UserRule{"domain", "leaving.example", g, "", false});
  });
  settings::Settings shown = ui->shownSettings();
  std::string first, firstTitle;
  for (const auto& b : routes::Build(shown.Routing, shown.Rules))
    if (b.ID != g && first.empty()) {
      first = b.ID;
      firstTitle = routes::Title(b);
    }
  ASSERT_FALSE(first.empty());
  openGroup(*ui, g);
  RoutesOf(*ui).delOf.Set(g);
  RoutesOf(*ui).delTo.Set("gone");
  RoutesOf(*ui).delOpen.Set(true);
  RenderOptions o;
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  auto* panel = host->findChild<QWidget*>("del-dialog");
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(testing::Shows(panel->findChild<QWidget*>("del-to"), QString::fromStdString(firstTitle)));
  auto* yes = panel->findChild<QAbstractButton*>("del-yes");
  ASSERT_NE(yes, nullptr);
  yes->click();
  testing::Settle();
  settings::Settings after = ui->shownSettings();
  auto built = routes::Build(after.Routing, after.Rules);
  EXPECT_TRUE(std::none_of(built.begin(), built.end(), [&](const auto& b) { return b.ID == g; })) << "the group is gone";
  ASSERT_EQ(after.Rules.size(), shown.Rules.size());
  EXPECT_EQ(after.Rules.back().Route, first) << "its rule went to the group shown";
}

}  // namespace
}  // namespace zorel::ui::page_test
