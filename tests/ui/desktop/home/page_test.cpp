#include "ui/desktop/home/page.h"

#include "ui/desktop/home/analysis.h"
#include "ui/desktop/home/hero_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <tuple>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QMetaEnum>
#include <QFile>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QThread>
#include <QToolTip>
#include <QWindow>
#include <QPointer>
#include <QCoreApplication>
#include <QVariantAnimation>

#include "app/switches.h"
#include "base/format.h"
#include "geo/geo.h"
#include "i18n/i18n.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/rules.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::home {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

app::Snapshot Fixture(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

struct Board {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> page;
  QWidget* cell(const std::string& id) { return page->findChild<QWidget*>(QString::fromStdString("cell-" + id)); }
  QImage draw(int w, int h) { return RenderWidget(page.get(), w, h); }
};

Board Make(bool dark, const std::string& lang, const std::string& borders = "", int w = 1062, int h = 690) {
  i18n::Set(lang);
  app::Snapshot s = Fixture("ok.json");
  settings::Settings set = s.Settings ? *s.Settings : settings::Defaults();
  set.Borders = borders;
  s.Settings = set;
  RenderOptions o;
  o.dark = dark;
  o.lang = lang;
  o.width = w;
  o.height = h;
  Board b;
  b.ui = FixtureUI(s, o);
  theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
  b.page.reset(HomePage(*b.ui, p, nullptr));
  b.page->setAttribute(Qt::WA_DontShowOnScreen, true);
  b.page->resize(w, h);
  b.page->show();
  Settle();
  return b;
}

void Traffic(UI& ui, int n) {
  for (int i = 0; i < n; ++i) {
    Tick t;
    t.Down = 12'900'000 * (i + 1) / n;
    t.Up = 512;
    t.ByRoute = {{"direct", t.Down / 3}, {"default", t.Down / 3}, {"ai", t.Down - 2 * (t.Down / 3)}};
    t.TodayDown = 3'000'000'000;
    t.MonthDown = 40'000'000'000;
    ui.home.hist.push_back(t);
    ui.tick.Set(t);
  }
  ui.home.histVer.Set(ui.home.histVer.Peek() + 1);
}

struct StillOnInPage {
  StillOnInPage() { kit::SetStill(true); }
  ~StillOnInPage() { kit::SetStill(false); }
};

TEST(HomePage, CellsStandAtTheirRectanglesAndOpenFoldAndEscape) {
  StillOnInPage still;
  auto b = Make(false, "en");
  auto l = layBoard("", 1062, 690, 0, false, {});
  for (size_t i = 0; i < kCells.size(); ++i) {
    QWidget* c = b.cell(kCells[i]);
    ASSERT_NE(c, nullptr) << kCells[i];
    const Rect& r = l.final[i];
    EXPECT_EQ(c->geometry(), QRect(int(r.X), int(r.Y), int(r.W), int(r.H))) << kCells[i];
  }
  EXPECT_TRUE(Shows(b.cell("traffic"), "Traffic"));
  // Escape does nothing while no cell is open.
  EXPECT_FALSE(b.ui->runEscape());

  static_cast<QAbstractButton*>(b.cell("traffic"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "traffic");
  EXPECT_EQ(b.cell("traffic")->geometry(), QRect(191, 316, 680, 374));
  EXPECT_TRUE(Shows(b.cell("traffic"), "Traffic analysis"));
  EXPECT_TRUE(b.ui->runEscape());
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "");
  EXPECT_FALSE(b.ui->runEscape());

  // The × button folds; a click on the open cell folds too.
  static_cast<QAbstractButton*>(b.cell("apps"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "apps");
  // The other cells fold to their compact views: the traffic cell is a 190 × 374 column.
  EXPECT_NE(b.cell("traffic")->findChild<QWidget*>("compact-column"), nullptr);
  static_cast<QAbstractButton*>(b.cell("traffic"))->click();
  Settle();
  auto* fold = b.cell("traffic")->findChild<QAbstractButton*>("fold");
  ASSERT_NE(fold, nullptr);
  fold->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "");
  static_cast<QAbstractButton*>(b.cell("hero"))->click();
  Settle();
  static_cast<QAbstractButton*>(b.cell("hero"))->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "");
}

TEST(HomePage, RoutesCellShowsTheRoutesPageOrOpensWithoutOne) {
  StillOnInPage still;
  auto b = Make(false, "en");
  b.ui->shell = "main";
  b.ui->page.Set("home");
  static_cast<QAbstractButton*>(b.cell("routes"))->click();
  Settle();
  EXPECT_EQ(b.ui->page.Peek(), "routes");
  EXPECT_EQ(b.ui->home.x.Peek(), "");
  b.ui->shell = "phone";
  b.ui->page.Set("home");
  for (int i = 0; i < 2; ++i) {
    static_cast<QAbstractButton*>(b.cell("routes"))->click();
    Settle();
    EXPECT_EQ(b.ui->page.Peek(), "home");
    EXPECT_EQ(b.ui->home.x.Peek(), "routes");  // never folded by a click
  }
  // Open, the cell is the routes pane; its Collapse folds the board.
  auto* pane = b.cell("routes")->findChild<QWidget*>("routes-expanded");
  ASSERT_NE(pane, nullptr);
  auto* collapse = pane->findChild<QAbstractButton*>("collapse");
  ASSERT_NE(collapse, nullptr);
  collapse->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "");
}

TEST(HomePage, EscapeClosesTheServicePageThenFoldsAndLeavesAnEditedRule) {
  StillOnInPage still;
  auto b = Make(false, "en");
  b.ui->shell = "phone";  // no routes page: the routes cell opens on the board
  b.ui->page.Set("home");
  static_cast<QAbstractButton*>(b.cell("routes"))->click();
  Settle();
  ASSERT_EQ(b.ui->home.x.Peek(), "routes");
  b.ui->home.dtab.Set("rules");
  pushService(*b.ui, "svc-a");
  Settle();
  ASSERT_EQ(RoutesOf(*b.ui).svc.Peek(), "svc-a");

  // While a rule is being edited Escape leaves the board and the service page alone.
  RulesOf(*b.ui).editing.Set("rule-1");
  Settle();
  b.ui->runEscape();
  Settle();
  EXPECT_EQ(RoutesOf(*b.ui).svc.Peek(), "svc-a");
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");
  RulesOf(*b.ui).editing.Set("");
  Settle();

  // The first Escape closes the service page, the second folds the board.
  EXPECT_TRUE(b.ui->runEscape());
  Settle();
  EXPECT_EQ(RoutesOf(*b.ui).svc.Peek(), "");
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");
  EXPECT_TRUE(b.ui->runEscape());
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "");
  EXPECT_FALSE(b.ui->runEscape());
}

// In a window narrow enough for the phone layout, the routes cell leads with the developer
// networks when they route something; a click shows the routes.
TEST(HomePage, NarrowRoutesCellLeadsWithDeveloperNetworks) {
  StillOnInPage still;
  i18n::Set("en");
  app::Snapshot s = Fixture("ok.json");
  settings::Settings set = s.Settings ? *s.Settings : settings::Defaults();
  set.DevOff = false;
  s.Settings = set;
  s.Dev = Json::parse(R"({"env":{"tailscale":{"installed":true,"state":"NeedsLogin"}}})");
  for (int w : {1062, 560}) {
    RenderOptions o;
    o.width = w;
    o.height = 760;
    auto ui = FixtureUI(s, o);
    // The controller's overlay of the shown settings routes something.
    auto actions = std::make_shared<Actions>();
    actions->devOverlay = [](const settings::Settings&) {
      devnet::Overlay ov;
      ov.Rules.push_back({"DOMAIN-SUFFIX,corp.example", "DIRECT"});
      return ov;
    };
    ui->app = actions;
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
    page->setAttribute(Qt::WA_DontShowOnScreen, true);
    page->resize(w, 760);
    page->show();
    Settle();
    auto* cell = page->findChild<QWidget*>("cell-routes");
    ASSERT_NE(cell, nullptr);
    auto* row = cell->findChild<QAbstractButton*>("route-devnets");
    if (w >= 600) {
      EXPECT_EQ(row, nullptr);  // the desktop board leaves it out
      continue;
    }
    ASSERT_NE(row, nullptr);
    Keep(RenderWidget(page.get(), w, 760), "home-routes-devnets-560");
    EXPECT_TRUE(Shows(row, "Developer networks"));
    EXPECT_TRUE(Shows(row, "Tailscale Needs login"));
    row->click();
    Settle();
    EXPECT_TRUE(ui->page.Peek() == "routes" || ui->home.x.Peek() == "routes");
    EXPECT_EQ(ui->home.sub.Peek(), "");
  }
}

TEST(HomePage, OneColumnOpensTheCellAtTheScrollOffset) {
  StillOnInPage still;
  auto b = Make(false, "en", "", 650, 760);
  auto* scroll = b.page->findChild<QScrollArea*>("column");
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(300);
  static_cast<QAbstractButton*>(b.cell("traffic"))->click();
  Settle();
  EXPECT_FLOAT_EQ(b.ui->home.colY.Peek(), 300);
  EXPECT_EQ(b.cell("traffic")->geometry(), QRect(0, 300, 650, 760));
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 300);
  // The other cells stay normal: no compact views in one column.
  EXPECT_EQ(b.page->findChild<QWidget*>("compact-strip"), nullptr);
  b.ui->home.fold();
  Settle();
  EXPECT_EQ(b.cell("traffic")->geometry().height(), 210);
}

// In one column the open cell lies over the stack; folded, it stands in grid order again (each
// cell over the one before it), and the lines and the flight layer stay over every cell.
TEST(HomePage, AFoldedCellGoesBackToItsPlaceInTheStack) {
  StillOnInPage still;
  auto b = Make(false, "en", "", 650, 760);
  auto* inner = b.page->findChild<QWidget*>("column-in");
  ASSERT_NE(inner, nullptr);
  auto order = [&] {
    std::vector<std::string> names;
    for (QObject* o : inner->children()) {
      std::string n = o->objectName().toStdString();
      if (n.starts_with("cell-") || n == "home-lines" || n == "home-flights") names.push_back(n);
    }
    return names;
  };
  const std::vector<std::string> rest = {"cell-hero",  "cell-map",  "cell-takeover", "cell-routes",
                                         "cell-traffic", "cell-apps", "home-lines",  "home-flights"};
  EXPECT_EQ(order(), rest);
  for (std::string id : {"traffic", "hero", "takeover", "apps"}) {
    SCOPED_TRACE(id);
    b.ui->home.open(id, "");
    Settle();
    std::vector<std::string> open = rest;
    std::erase(open, "cell-" + id);
    open.insert(open.end() - 2, "cell-" + id);
    EXPECT_EQ(order(), open);
    b.ui->home.fold();
    Settle();
    EXPECT_EQ(order(), rest);
  }
  // Wide again, an open cell keeps its place in the grid's order.
  b.page->resize(1062, 690);
  Settle();
  b.ui->home.open("traffic", "");
  Settle();
  EXPECT_EQ(order(), rest);
}

// The motions a widget's change started (its own animations), paused at ms; empty when none
// started within a few turns of the loop.
std::vector<QPointer<QVariantAnimation>> HoldMotion(QWidget* w, int ms) {
  std::vector<QPointer<QVariantAnimation>> held;
  for (int i = 0; i < 200 && held.empty(); ++i) {
    QCoreApplication::processEvents();
    for (auto* a : w->findChildren<QVariantAnimation*>(Qt::FindDirectChildrenOnly))
      if (a->state() == QAbstractAnimation::Running) held.push_back(a);
  }
  for (auto& a : held) {
    a->pause();
    a->setCurrentTime(ms);
  }
  return held;
}

TEST(HomePage, CellsGlideToTheirNewPlace) {
  kit::SetStill(false);
  auto b = Make(false, "en");
  QRect start = b.cell("traffic")->geometry();
  b.ui->home.open("traffic", "");
  QRect end(191, 316, 680, 374);
  EXPECT_NE(start, end);
  // Held halfway (read at a moment of its own choosing, not of the machine's load), the cell is
  // on its way; let go, it lands.
  auto held = HoldMotion(b.cell("traffic"), kit::kSmoothMs / 2);
  ASSERT_FALSE(held.empty());
  EXPECT_NE(b.cell("traffic")->geometry(), end);
  EXPECT_NE(b.cell("traffic")->geometry(), start);
  for (auto& a : held)
    if (a) a->resume();
  EXPECT_TRUE(WaitUntil([&] { return b.cell("traffic")->geometry() == end; }));
}

TEST(HomePage, TrafficCellShowsRatesTotalsAndBars) {
  StillOnInPage still;
  auto b = Make(false, "en");
  Traffic(*b.ui, 30);
  Settle();
  QWidget* t = b.cell("traffic");
  EXPECT_TRUE(Shows(t, "↓ 12.3"));
  EXPECT_TRUE(Shows(t, "MB/s"));
  EXPECT_TRUE(Shows(t, "Today 2.79 GB"));
  QImage img = b.draw(1062, 690);
  // The newest bar stands at the right edge of the chart.
  QWidget* bars = t->findChild<QWidget*>("bars");
  ASSERT_NE(bars, nullptr);
  QPoint at = bars->mapTo(b.page.get(), QPoint(bars->width() - 2, bars->height() - 1));
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  EXPECT_NE(img.pixelColor(at), controls::Q(p.paper));
  Keep(img, "home-board-traffic-light-en");
}

// Counts the paints a widget gets.
struct Paints : QObject {
  int n = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++n;
    return false;
  }
};

TEST(HomePage, ATickThatMovesNothingDrawnRepaintsNoChart) {
  StillOnInPage still;
  auto b = Make(false, "en");
  // Shown for real, so that an update turns into a paint.
  b.page->hide();
  b.page->setAttribute(Qt::WA_DontShowOnScreen, false);
  b.page->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b.page.get()));
  auto quiet = [&](int64_t memory, int64_t down) {
    Tick t;
    t.Memory = memory;
    t.Down = down;
    if (down > 0) t.ByRoute = {{"default", down}};
    b.ui->home.hist.push_back(t);
    while (b.ui->home.hist.size() > 90) b.ui->home.hist.pop_front();
    b.ui->tick.Set(t);
    b.ui->home.histVer.Set(b.ui->home.histVer.Peek() + 1);
    Settle();
  };
  for (int i = 0; i < 20; ++i) quiet(40'000'000, 0);
  QWidget* bars = b.cell("traffic")->findChild<QWidget*>("bars");
  QWidget* chart = b.page->findChild<QWidget*>("hero-chart");
  ASSERT_NE(bars, nullptr);
  ASSERT_NE(chart, nullptr);
  ASSERT_TRUE(bars->isVisible() && chart->isVisible());
  Paints barsPaints, chartPaints;
  bars->installEventFilter(&barsPaints);
  chart->installEventFilter(&chartPaints);
  // An idle core whose memory moves every second: nothing the charts draw changed.
  for (int i = 1; i <= 5; ++i) quiet(40'000'000 + i * 4096, 0);
  EXPECT_EQ(barsPaints.n, 0);
  EXPECT_EQ(chartPaints.n, 0);
  // Traffic does reach both.
  quiet(40'000'000, 2'000'000);
  EXPECT_TRUE(WaitUntil([&] { return barsPaints.n > 0 && chartPaints.n > 0; }));
}

TEST(HomePage, Renders) {
  StillOnInPage still;
  struct Case {
    bool dark;
    const char* lang;
    const char* open;
    const char* borders;
    int w, h;
  } cases[] = {
      {false, "en", "", "", 1062, 690},      {true, "zh", "", "", 1062, 690},
      {false, "zh", "traffic", "", 1062, 690}, {true, "en", "traffic", "", 1062, 690},
      {false, "en", "apps", "", 1062, 690},  {false, "en", "traffic", "", 650, 760},
      {true, "en", "", "", 1060, 470},       {false, "en", "", "twisted", 1062, 690},
      {true, "zh", "traffic", "twisted", 1062, 690},
  };
  for (const auto& c : cases) {
    auto b = Make(c.dark, c.lang, c.borders, c.w, c.h);
    Traffic(*b.ui, 60);
    b.ui->home.open(c.open, "");
    Settle();
    std::string name = std::string("home-") + (c.open[0] ? c.open : "board") + "-" + (c.dark ? "dark" : "light") + "-" +
                       c.lang + "-" + std::to_string(c.w) + "x" + std::to_string(c.h) + (c.borders[0] ? "-twisted" : "");
    QImage img = b.draw(c.w, c.h);
    Keep(img, name);
    theme::Pal p = theme::WindowPal(*theme::Palette(c.dark), nullptr, false);
    // Without twisted borders the gaps show the hair colour; with them the page is plain.
    auto* lines = b.page->findChild<QWidget*>("home-lines");
    ASSERT_NE(lines, nullptr);
    EXPECT_EQ(lines->isVisible(), c.borders[0] != 0) << name;
    if (c.w == 1062 && !c.open[0] && !c.borders[0]) {
      EXPECT_EQ(img.pixelColor(400, 100), controls::Q(theme::Over(p.hair, p.paper))) << name;
    }
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace {

TEST(HomePage, RouteRowsListTheGroupsAndOpenThem) {
  StillOnInPage still;
  auto b = Make(false, "en");
  QWidget* cell = b.cell("routes");
  EXPECT_TRUE(Shows(cell, "Route groups"));
  EXPECT_TRUE(Shows(cell, "Frankfurt Hetzner 02"));
  EXPECT_TRUE(Shows(cell, "Domestic · LAN"));
  auto* row = cell->findChild<QAbstractButton*>("route-g1");
  ASSERT_NE(row, nullptr);
  b.ui->shell = "phone";
  row->click();
  Settle();
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");
  EXPECT_EQ(b.ui->home.sub.Peek(), "g1");
  b.ui->home.fold();
  Settle();
  b.ui->shell = "main";
  cell->findChild<QAbstractButton*>("route-direct")->click();
  Settle();
  EXPECT_EQ(b.ui->page.Peek(), "routes");
  // Folded to a strip by another open cell, the chips name each proxied group's exit.
  b.ui->home.open("hero", "");
  Settle();
  EXPECT_TRUE(Shows(b.cell("routes"), "AI → 东京 01 · 很长很长的节点名字 Premium IPLC"));
}

// A row opens the routes page only where the window has one: the main shell, or no shell yet
// and the first-run setup outside the touch builds; elsewhere the board opens its routes cell
// on the group. The more row's link says which.
TEST(HomePage, RouteRowsOpenThePageOnlyWhereThereIsOne) {
  StillOnInPage still;
  struct Unplug {
    ~Unplug() { UI::touchEdition() = nullptr; }
  } unplug;
  struct {
    std::string shell;
    bool touch;
    bool page;  // the routes page opens (else the board's cell)
  } cases[] = {{"main", false, true}, {"", false, true}, {"setup", false, true}, {"", true, false}, {"setup", true, false},
               {"phone", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shell + (c.touch ? " touch" : ""));
    auto b = Make(false, "en");
    UI::touchEdition() = c.touch ? std::function<bool()>([] { return true; }) : std::function<bool()>();
    b.ui->shell = c.shell;
    b.ui->page.Set("home");
    auto* row = b.cell("routes")->findChild<QAbstractButton*>("route-g1");
    ASSERT_NE(row, nullptr);
    row->click();
    Settle();
    if (c.page) {
      EXPECT_EQ(b.ui->page.Peek(), "routes");
    } else {
      EXPECT_EQ(b.ui->page.Peek(), "home");
      EXPECT_EQ(b.ui->home.x.Peek(), "routes");
      EXPECT_EQ(b.ui->home.sub.Peek(), "g1");
    }
  }
}

// Where a row opens the board's routes cell, the group opens as it does from anywhere else:
// the service left open, the name error and the node search of the group before are gone.
TEST(HomePage, ARouteRowOpensItsGroupAfresh) {
  StillOnInPage still;
  struct Unplug {
    ~Unplug() { UI::touchEdition() = nullptr; }
  } unplug;
  UI::touchEdition() = [] { return true; };
  auto b = Make(false, "en");
  b.ui->shell = "";
  b.ui->page.Set("home");
  RoutesUI& r = RoutesOf(*b.ui);
  r.group.Set("g2");
  r.svc.Set("svc-of-g2");
  r.nameErr.Set("That name is taken");
  r.picking.Set("g2");
  b.ui->home.query.Set("tokyo");
  Settle();
  auto* row = b.cell("routes")->findChild<QAbstractButton*>("route-g1");
  ASSERT_NE(row, nullptr);
  row->click();
  Settle();
  EXPECT_EQ(b.ui->page.Peek(), "home");
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");
  EXPECT_EQ(b.ui->home.sub.Peek(), "g1");
  EXPECT_EQ(r.group.Peek(), "g1");
  EXPECT_EQ(r.svc.Peek(), "");
  EXPECT_EQ(r.nameErr.Peek(), "");
  EXPECT_EQ(r.picking.Peek(), "");
  EXPECT_EQ(b.ui->home.query.Peek(), "");
}

// The lock slot stands 6 px after the name, nearer than the row's 10-px gap: the padlock of a
// locked group and the empty slot every other row keeps, so the exits line up.
TEST(HomePage, RouteRowsKeepTheLockSlotByTheName) {
  StillOnInPage still;
  auto b = Make(false, "en");
  b.ui->snap.Update([](app::Snapshot& s) {
    for (auto& r : s.Routes)
      if (r.ID == "g1") r.Locked = true;
  });
  Settle();
  std::optional<int> exitX;
  for (const char* id : {"route-g1", "route-default"}) {
    SCOPED_TRACE(id);
    auto* row = b.cell("routes")->findChild<QWidget*>(id);
    ASSERT_NE(row, nullptr);
    auto* name = row->findChild<QWidget*>("name");
    ASSERT_NE(name, nullptr);
    QWidget* slot = nullptr;
    for (auto* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->size() == QSize(11, 11) && w->isVisible()) slot = w;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->x() - name->geometry().right() - 1, 6);
    auto* exit = row->findChild<QWidget*>("exit-part");
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->x() - slot->geometry().right() - 1, 10);
    if (exitX) { EXPECT_EQ(exit->x(), *exitX) << "the exits line up"; }
    exitX = exit->x();
  }
}

// A group unlocked while another stays locked keeps its empty lock slot, and a screen reader
// no longer hears the lock's explanation there.
TEST(HomePage, UnlockedRowsLockSlotLosesItsExplanation) {
  StillOnInPage still;
  auto b = Make(false, "en");
  auto lockOf = [&](const char* id) -> QWidget* {
    auto* row = b.cell("routes")->findChild<QWidget*>(id);
    if (!row) return nullptr;
    for (auto* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->size() == QSize(11, 11) && w->isVisible()) return w;
    return nullptr;
  };
  auto lock = [&](bool g1) {
    b.ui->snap.Update([g1](app::Snapshot& s) {
      for (auto& r : s.Routes) {
        if (r.ID == "g1") r.Locked = g1;
        if (r.ID == "default") r.Locked = true;
      }
    });
    Settle();
  };
  lock(true);
  QWidget* slot = lockOf("route-g1");
  ASSERT_NE(slot, nullptr);
  EXPECT_FALSE(slot->accessibleName().isEmpty());
  ASSERT_NE(lockOf("route-default"), nullptr);
  EXPECT_FALSE(lockOf("route-default")->accessibleName().isEmpty());
  lock(false);
  ASSERT_EQ(lockOf("route-g1"), slot) << "the slot stays while another group is locked";
  EXPECT_EQ(slot->accessibleName(), "");
  EXPECT_EQ(slot->toolTip(), "");
  EXPECT_FALSE(lockOf("route-default")->accessibleName().isEmpty());
}

// The compact rows' delay: a timed-out node shows the failure tag on a console skin and the
// failure word elsewhere; an untested node shows no delay.
TEST(HomePage, CompactRowsDelayByKind) {
  StillOnInPage still;
  i18n::Set("en");
  app::Snapshot s = Fixture("ok.json");
  for (auto& n : s.Nodes)
    if (n.Display.rfind("Frankfurt", 0) == 0) {
      n.Tested = true;
      n.Delay = 0;
      n.Routes = {};
    }
  RenderOptions o;
  auto ui = FixtureUI(s, o);
  for (bool console : {false, true}) {
    SCOPED_TRACE(console ? "console" : "paper");
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    p.console = console;
    QWidget host;
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.resize(420, 300);
    QWidget* cell = nullptr;
    kit::Build(&host, [&] { cell = RoutesCompact(*ui, p, &host, "column"); });
    cell->setGeometry(0, 0, 420, 300);
    host.show();
    Settle();
    auto* row = cell->findChild<QWidget*>("compact-route-default");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QWidget*>("delay-fail") != nullptr, console);
    EXPECT_EQ(row->findChild<QWidget*>("delay") != nullptr, !console);
    // Not tested: no delay at all.
    ui->snap.Update([](app::Snapshot& x) {
      for (auto& n : x.Nodes)
        if (n.Display.rfind("Frankfurt", 0) == 0) {
          n.Tested = false;
          n.History.clear();
        }
    });
    Settle();
    EXPECT_EQ(row->findChild<QWidget*>("delay-fail"), nullptr);
    EXPECT_EQ(row->findChild<QWidget*>("delay"), nullptr);
    ui->snap.Set(s);
    Settle();
  }
}

// In a narrow cell a long exit name gives way: the share and the delay keep their whole width.
TEST(HomePage, CompactRowsShareAndDelayNeverShrink) {
  StillOnInPage still;
  i18n::Set("en");
  app::Snapshot s = Fixture("ok.json");
  for (auto& n : s.Nodes)
    if (n.Display.rfind("Frankfurt", 0) == 0) {
      n.Display = "Frankfurt am Main premium business line number seven hundred";
      n.Tested = true;
      n.Delay = 1234;
      n.Routes = {};
    }
  auto ui = FixtureUI(s, {});
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.resize(150, 300);
  QWidget* cell = nullptr;
  kit::Build(&host, [&] { cell = RoutesCompact(*ui, p, &host, "column"); });
  cell->setGeometry(0, 0, 150, 300);
  host.show();
  Settle();
  auto* row = cell->findChild<QWidget*>("compact-route-default");
  ASSERT_NE(row, nullptr);
  auto* delay = row->findChild<controls::Text*>("delay");
  ASSERT_NE(delay, nullptr);
  EXPECT_FALSE(delay->elided());
  EXPECT_GE(delay->width(), delay->sizeHint().width());
  // The share, where the fixture's traffic gives one.
  for (auto* x : row->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<controls::Text*>(x); t && t->text().endsWith("%")) {
      EXPECT_FALSE(t->elided()) << t->text().toStdString();
      EXPECT_GE(t->width(), t->sizeHint().width());
    }
}

// Each group row has its rule underneath, reports the delay it shows while it shows it, and
// its exit shimmers while the group's node is being switched.
TEST(HomePage, RouteRowsRuleReportAndShimmer) {
  StillOnInPage still;
  auto b = Make(false, "en");
  QWidget* cell = b.cell("routes");
  auto* g1 = cell->findChild<QWidget*>("route-g1");
  auto* direct = cell->findChild<QWidget*>("route-direct");
  ASSERT_NE(g1, nullptr);
  ASSERT_NE(direct, nullptr);
  auto* rule = g1->findChild<QWidget*>("row-rule");
  ASSERT_NE(rule, nullptr);
  EXPECT_EQ(rule->geometry(), g1->rect());
  // A group on a node keeps that node's delay in view; a direct group has nothing to report.
  EXPECT_NE(g1->findChild<QWidget*>("seen"), nullptr);
  EXPECT_EQ(direct->findChild<QWidget*>("seen"), nullptr);
  auto* exit = g1->findChild<QWidget*>("exit");
  ASSERT_NE(exit, nullptr);
  EXPECT_FALSE(exit->property("shimmer").toBool());
  b.ui->snap.Update([](app::Snapshot& s) { s.Pending.push_back("node:g1"); });
  Settle();
  EXPECT_TRUE(exit->property("shimmer").toBool());
  b.ui->snap.Update([](app::Snapshot& s) { s.Pending.clear(); });
  Settle();
  EXPECT_FALSE(exit->property("shimmer").toBool());
  // The group goes direct: its report ends.
  b.ui->snap.Update([](app::Snapshot& s) {
    for (auto& r : s.Routes)
      if (r.ID == "g1") {
        r.Direct = true;
        r.Node.clear();
      }
  });
  Settle();
  EXPECT_EQ(g1->findChild<QWidget*>("seen"), nullptr);
}

}  // namespace
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace {

// The fixture with places for its nodes, a third proxied group on an unlocated node and a
// rejecting group.
void WithExits(UI& ui) {
  app::Snapshot s = *ui.snap.Peek();
  for (auto& n : s.Nodes) {
    if (n.Display.rfind("东京", 0) == 0) n.Where.edit().Place = app::Place{"JP", "东京", "🇯🇵", 35.7, 139.7};
    if (n.Display.rfind("Frankfurt", 0) == 0) n.Where.edit().Place = app::Place{"DE", "法兰克福", "🇩🇪", 50.1, 8.7};
    n.Tested = true;
    n.History = {120, 0, 90, 300, 80, 70, 60, 50, 40, 30, 20, 10};
  }
  for (auto& r : s.Routes) {
    if (r.ID == "g1") r.Share = 0.6;
    if (r.ID == "default") r.Share = 0.3;
  }
  app::RouteView rtl;
  rtl.ID = "g2";
  rtl.Name = "קבוצה ארוכה מאוד";
  rtl.Node = s.Nodes[2].Name;
  rtl.Share = 0.1;
  s.Routes.insert(s.Routes.begin() + 1, rtl);
  app::RouteView block;
  block.ID = "reject";
  block.Name = "Blocked ads";
  block.Reject = true;
  block.Direct = true;
  s.Routes.push_back(block);
  ui.snap.Set(s);
}

TEST(HomePage, AnalysisListsGroupsAndExitsAndTheMapFigures) {
  StillOnInPage still;
  auto b = Make(false, "en");
  WithExits(*b.ui);
  Tick t;
  t.Active = 7;
  t.Failed = 0;
  b.ui->tick.Set(t);
  b.ui->shell = "main";
  b.ui->home.open("traffic", "");
  Settle();
  QWidget* cell = b.cell("traffic");
  auto* grid = cell->findChild<QWidget*>("ana-grid");
  ASSERT_NE(grid, nullptr);
  EXPECT_FALSE(grid->property("side").toBool());  // 680 − 48 is under 720
  // By exit: Tokyo leads (0.6), then Frankfurt, then the unlocated node; the reject group
  // counts its blocked connections and has no delay.
  auto* places = cell->findChild<QWidget*>("ana-places-list");
  ASSERT_NE(places, nullptr);
  std::vector<std::string> order;
  for (auto* r : places->findChildren<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly))
    order.push_back(r->objectName().toStdString());
  std::sort(order.begin(), order.end(), [&](const std::string& a, const std::string& c) {
    return places->findChild<QWidget*>(QString::fromStdString(a))->y() <
           places->findChild<QWidget*>(QString::fromStdString(c))->y();
  });
  ASSERT_EQ(order.size(), 3u);
  EXPECT_EQ(order[0], "ana-p-JP/东京");
  EXPECT_EQ(order[1], "ana-p-DE/法兰克福");
  EXPECT_EQ(order[2].rfind("ana-p-node:", 0), 0u);
  auto* tokyo = places->findChild<QAbstractButton*>("ana-p-JP/东京");
  EXPECT_TRUE(Shows(tokyo, "AI"));
  EXPECT_TRUE(Shows(tokyo, "100 ms"));
  auto* bars = tokyo->findChild<QWidget*>("stability");
  ASSERT_NE(bars, nullptr);
  EXPECT_EQ(bars->width(), 10 * (3 + 3));  // the last 10 of 12 samples
  EXPECT_TRUE(Shows(cell->findChild<QWidget*>("ana-r-reject"), "Blocked 0×"));
  EXPECT_TRUE(Shows(cell->findChild<QWidget*>("ana-r-direct"), "—"));
  auto* scroll = cell->findChild<QScrollArea*>("ana-detail");
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  Keep(b.draw(1062, 690), "home-traffic-exits-light-en");
  tokyo->click();
  Settle();
  EXPECT_EQ(b.ui->page.Peek(), "routes");

  // The map's figures: the average delay of the exits' tested nodes, the exits, the tick's
  // connections and failures, a failure drawn in signal.
  QWidget host;
  host.resize(600, 300);
  auto* stats = MapStats(*b.ui, theme::WindowPal(*theme::Palette(false), nullptr, false), &host);
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.show();
  Settle();
  EXPECT_TRUE(Shows(stats->findChild<QWidget*>("stat-delay"), "126 ms"));  // (100 + 151 + 0 ignored) → 126
  EXPECT_TRUE(Shows(stats->findChild<QWidget*>("stat-exits"), "3"));
  EXPECT_TRUE(Shows(stats->findChild<QWidget*>("stat-conns"), "7"));
  EXPECT_EQ(stats->geometry().right(), 600 - 20 - 1);
  EXPECT_EQ(stats->y(), 16);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  auto failed = [&] { return static_cast<controls::Text*>(stats->findChild<QWidget*>("stat-failed")->findChild<QWidget*>("value")); };
  EXPECT_EQ(failed()->color(), p.ink);
  t.Failed = 2;
  b.ui->tick.Set(t);
  Settle();
  EXPECT_TRUE(Shows(stats, "2"));
  EXPECT_EQ(failed()->color(), p.signal);
}

// Every link of the board into the routes screen opens the group it names, whether the window
// has a routes page (the main shell) or opens the board's routes cell (the narrow window).
TEST(HomePage, LinksIntoTheRoutesScreenOpenTheGroupClicked) {
  StillOnInPage still;
  auto b = Make(false, "en");
  WithExits(*b.ui);
  b.ui->shell = "main";
  Settle();
  struct Case {
    const char* from;
    std::string shell;
    std::function<QAbstractButton*()> find;
    std::string want;
  };
  auto routeRow = [&](const char* id) {
    return [&b, id]() -> QAbstractButton* {
      b.ui->home.fold();
      Settle();
      return b.cell("routes")->findChild<QAbstractButton*>(QString("route-") + id);
    };
  };
  auto anaRow = [&](const char* name) {
    return [&b, name]() -> QAbstractButton* {
      b.ui->home.open("traffic", "");
      Settle();
      return b.cell("traffic")->findChild<QAbstractButton*>(name);
    };
  };
  Case cases[] = {
      {"routes cell, main", "main", routeRow("g1"), "g1"},
      {"routes cell, second group", "main", routeRow("g2"), "g2"},
      {"analysis by exit", "main", anaRow("ana-p-JP/东京"), "g1"},
      {"analysis by group", "main", anaRow("ana-r-g2"), "g2"},
  };
  for (const auto& c : cases) {
    b.ui->shell = "main";
    b.ui->page.Set("home");
    RoutesOf(*b.ui).group.Set("");
    b.ui->home.sub.Set("");
    QAbstractButton* btn = c.find();
    ASSERT_NE(btn, nullptr) << c.from;
    b.ui->shell = c.shell;
    btn->click();
    Settle();
    EXPECT_EQ(b.ui->page.Peek(), "routes") << c.from;
    EXPECT_EQ(RoutesOf(*b.ui).group.Peek(), c.want) << c.from;
    EXPECT_EQ(b.ui->home.sub.Peek(), c.want) << c.from;
  }
  // The narrow window has no routes page: its routes cell opens on the group, as opened from
  // outside the cell.
  b.ui->shell = "phone";
  b.ui->home.fold();
  b.ui->openRoutes("g2", "");
  Settle();
  EXPECT_EQ(b.ui->page.Peek(), "home");
  EXPECT_EQ(b.ui->home.x.Peek(), "routes");
  EXPECT_TRUE(b.ui->phone.groupDirect.Peek());
  EXPECT_EQ(RoutesOf(*b.ui).group.Peek(), "g2");
  EXPECT_EQ(b.ui->home.sub.Peek(), "g2");
  // A service to reveal opens the group's rules tab with it.
  b.ui->shell = "main";
  b.ui->openRoutes("g1", "svc-1");
  Settle();
  EXPECT_EQ(RoutesOf(*b.ui).reveal.Peek(), "svc-1");
  EXPECT_EQ(b.ui->home.dtab.Peek(), "rules");
}

// The analysis rows are kept while their key stays, and follow what changes under them: the
// busiest sites' byte counts at each fetch, a group's new name.
// On the phone the expanded map cell is a page that scrolls: the map at 42 % of the cell's
// height (220 to 340 px), then the speed detail and the whole analysis.
TEST(HomePage, PhoneAnalysisScrollsUnderTheMap) {
  StillOnInPage still;
  for (bool dark : {false, true}) {
    auto b = Make(dark, "zh");
    WithExits(*b.ui);
    b.ui->winW.Set(400);
    b.ui->winH.Set(800);
    struct Case {
      float h;
      int pane;
    };
    for (const Case& c : {Case{700, 294}, Case{400, 220}, Case{1000, 340}}) {
      SCOPED_TRACE(c.h);
      QWidget host;
      host.setAttribute(Qt::WA_DontShowOnScreen, true);
      host.resize(400, static_cast<int>(c.h));
      QWidget* cell = nullptr;
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      kit::Build(&host, [&] { cell = AnaCell(*b.ui, p, &host, "expanded", 400, c.h); });
      cell->setGeometry(0, 0, 400, static_cast<int>(c.h));
      host.show();
      Settle();
      auto* scroll = qobject_cast<QScrollArea*>(cell);
      ASSERT_NE(scroll, nullptr);
      EXPECT_EQ(scroll->objectName(), "ana");
      auto* pane = cell->findChild<QWidget*>("map-pane");
      ASSERT_NE(pane, nullptr);
      EXPECT_EQ(pane->height(), c.pane);
      EXPECT_NE(pane->findChild<QWidget*>("map"), nullptr);
      auto* detail = cell->findChild<QWidget*>("ana-detail");
      ASSERT_NE(detail, nullptr);
      EXPECT_GE(detail->y(), c.pane);
      EXPECT_NE(detail->findChild<QWidget*>("speed-detail"), nullptr);
      EXPECT_NE(detail->findChild<QWidget*>("ana-places-list"), nullptr);
      EXPECT_TRUE(Shows(detail, "最近 90 秒 · 按路由着色"));
      if (c.h == 700) Keep(RenderWidget(&host, 400, 700), std::string("home-phone-analysis-") + (dark ? "dark" : "light"));
    }
  }
  i18n::Set("en");
}

// On the phone the map pane's height moves between the cell's forms: opening the cell grows
// the pane from the height the normal form stood at to its own, while the detail fades in;
// built again in the same form (a new size) it takes the new height at once, with no fade;
// folding back starts from wherever the pane stood, even mid-way.
TEST(HomePage, PhoneMapPaneMovesFromTheHeightItStoodAt) {
  kit::SetStill(false);
  auto b = Make(false, "en");
  WithExits(*b.ui);
  b.ui->winW.Set(400);
  b.ui->winH.Set(800);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.resize(400, 1000);
  host.show();
  HeroUI& hs = heroOf(*b.ui);
  auto build = [&](const std::string& form, float h) {
    QWidget* cell = nullptr;
    kit::Build(&host, [&] { cell = AnaCell(*b.ui, p, &host, form, 400, h); });
    cell->setGeometry(0, 0, 400, static_cast<int>(h));
    cell->show();
    return std::unique_ptr<QWidget>(cell);
  };
  auto paneOf = [](QWidget* cell) {
    QWidget* pane = cell->findChild<QWidget*>("map-pane");
    EXPECT_NE(pane, nullptr);
    return pane;
  };
  auto settlesAt = [](QWidget* pane, int h) {
    return WaitUntil([&] { return pane->maximumHeight() == h && pane->minimumHeight() == h; }, std::chrono::seconds(20));
  };
  // The first build stands at its target: nothing stood before.
  auto normal = build("normal", 180);
  EXPECT_EQ(paneOf(normal.get())->maximumHeight(), 180);
  EXPECT_FLOAT_EQ(hs.paneH, 180);
  EXPECT_NE(paneOf(normal.get())->findChild<QWidget*>("map"), nullptr);
  normal.reset();

  // Opening: 0.42 × 700 = 294, from 180, the detail fading in from nothing.
  auto open = build("expanded", 700);
  QWidget* pane = paneOf(open.get());
  EXPECT_EQ(pane->maximumHeight(), 180) << "starts at the height the pane stood at";
  QWidget* detail = open->findChild<QWidget*>("ana-detail");
  ASSERT_NE(detail, nullptr);
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(detail->graphicsEffect());
  ASSERT_NE(fade, nullptr);
  EXPECT_DOUBLE_EQ(fade->opacity(), 0);
  QWidget* map = pane->findChild<QWidget*>("map");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->height(), 294) << "the map is laid out for the pane's target and shows its top meanwhile";
  std::vector<int> seen;
  EXPECT_TRUE(WaitUntil([&] {
    seen.push_back(pane->maximumHeight());
    return pane->maximumHeight() == 294;
  }, std::chrono::seconds(20)));
  EXPECT_TRUE(settlesAt(pane, 294));
  EXPECT_TRUE(WaitUntil([&] { return hs.paneH == 294; }, std::chrono::seconds(20))) << hs.paneH;
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << "grows, never shrinks on the way";
  EXPECT_TRUE(WaitUntil([&] { return detail->graphicsEffect() == nullptr; }, std::chrono::seconds(20)))
      << "the detail ends fully shown";
  open.reset();

  // The same form at a new size: 340 at once, the detail shown at once.
  auto bigger = build("expanded", 1000);
  EXPECT_EQ(paneOf(bigger.get())->maximumHeight(), 340);
  EXPECT_EQ(bigger->findChild<QWidget*>("ana-detail")->graphicsEffect(), nullptr);
  Settle();
  EXPECT_EQ(paneOf(bigger.get())->maximumHeight(), 340);
  bigger.reset();

  // Folding: from 340 down to 180; opening again while it moves starts where it stands.
  auto fold = build("normal", 180);
  pane = paneOf(fold.get());
  EXPECT_EQ(pane->maximumHeight(), 340);
  EXPECT_TRUE(WaitUntil([&] { return pane->maximumHeight() < 340; }, std::chrono::seconds(20)));
  fold.reset();
  float stood = hs.paneH;
  EXPECT_LT(stood, 340);
  EXPECT_GE(stood, 180);
  auto again = build("expanded", 700);
  pane = paneOf(again.get());
  EXPECT_EQ(pane->maximumHeight(), static_cast<int>(std::lround(stood)));
  EXPECT_TRUE(settlesAt(pane, 294));
  again.reset();
  i18n::Set("en");
}

// The usage is asked for on the GUI thread while the panel is built, with the range chosen at
// that moment: the record is there before the event loop turns, a range change asks again at
// once, and a second later the tick asks again.
TEST(HomePage, AnalysisAsksForTheUsageAtOnceOnTheGUIThread) {
  StillOnInPage still;
  auto b = Make(false, "en");
  b.ui->shell = "main";
  struct Ask {
    Duration range;
    bool gui;
  };
  auto asked = std::make_shared<std::vector<Ask>>();
  auto acts = std::make_shared<Actions>();
  acts->spent = [asked](Duration range, int sites) {
    EXPECT_EQ(sites, 8);
    asked->push_back({range, QThread::currentThread() == qApp->thread()});
    app::Spent s;
    s.Range = range;
    s.ByRoute = {{"g1", 1000 + static_cast<int64_t>(asked->size())}};
    return s;
  };
  b.ui->app = acts;
  b.ui->home.anaRng.Set(0);
  b.ui->home.open("traffic", "");
  Settle();
  ASSERT_FALSE(asked->empty()) << "asked while the panel was built";
  EXPECT_EQ(asked->back().range, rangeOf(0));
  EXPECT_EQ(b.ui->home.anaSpent.Peek().Range, rangeOf(0));
  size_t before = asked->size();
  b.ui->home.anaRng.Set(3);
  Settle();
  ASSERT_GT(asked->size(), before) << "a range change asks again at once";
  EXPECT_EQ(asked->back().range, rangeOf(3));
  EXPECT_EQ(b.ui->home.anaSpent.Peek().Range, rangeOf(3)) << "the record set is the new range's";
  before = asked->size();
  EXPECT_TRUE(WaitUntil([&] { return asked->size() > before; }, std::chrono::milliseconds(2500)));
  EXPECT_EQ(asked->back().range, rangeOf(3));
  for (const auto& a : *asked) EXPECT_TRUE(a.gui);
  b.page.reset();
  b.ui->app.reset();
}

TEST(HomePage, AnalysisRowsFollowTheirFiguresAndNames) {
  StillOnInPage still;
  auto b = Make(false, "en");
  b.ui->shell = "main";
  app::Spent sp;
  sp.Range = rangeOf(0);
  sp.Hosts = {{"example.test", "curl", "g1", 2048}, {"other.test", "wget", "", 1024}};
  b.ui->home.anaSpent.Set(sp);
  b.ui->home.open("traffic", "");
  Settle();
  QWidget* cell = b.cell("traffic");
  auto sites = [&] {
    std::vector<std::string> out;
    for (auto* t : cell->findChildren<controls::Text*>("ana-site-bytes")) out.push_back(t->text().toStdString());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(sites(), (std::vector<std::string>{"1.00 KB", "2.00 KB"}));
  QWidget* row = cell->findChild<controls::Text*>("ana-site-bytes")->parentWidget();
  sp.Hosts[0].Bytes = 5 * 1024 * 1024;
  sp.Hosts[1].Bytes = 3 * 1024;
  b.ui->home.anaSpent.Set(sp);
  Settle();
  EXPECT_EQ(sites(), (std::vector<std::string>{"3.00 KB", "5.00 MB"}));
  EXPECT_EQ(cell->findChild<controls::Text*>("ana-site-bytes")->parentWidget(), row) << "rows are kept";
  // A rename reaches the group's row and the sites of its group.
  app::Snapshot s = *b.ui->snap.Peek();
  for (auto& r : s.Routes)
    if (r.ID == "g1") r.Name = "Assistants";
  b.ui->snap.Set(s);
  Settle();
  auto* g1 = cell->findChild<QWidget*>("ana-r-g1");
  ASSERT_NE(g1, nullptr);
  EXPECT_EQ(g1->findChild<controls::Text*>("ana-r-name")->text().toStdString(), "Assistants");
  EXPECT_EQ(g1->accessibleName().toStdString(), "Assistants");
  bool renamed = false;
  for (auto* t : cell->findChildren<controls::Text*>("ana-site-sub")) renamed |= t->text() == "curl · Assistants";
  EXPECT_TRUE(renamed);
  // A site whose group the snapshot does not list keeps the separator with an empty name; a
  // site without a group shows its app alone.
  sp.Hosts[1].Route = "gone";
  b.ui->home.anaSpent.Set(sp);
  Settle();
  std::vector<std::string> subs;
  for (auto* t : cell->findChildren<controls::Text*>("ana-site-sub")) subs.push_back(t->text().toStdString());
  std::sort(subs.begin(), subs.end());
  EXPECT_EQ(subs, (std::vector<std::string>{"curl · Assistants", "wget · "}));
  sp.Hosts[1].Route = "";
  b.ui->home.anaSpent.Set(sp);
  Settle();
  subs.clear();
  for (auto* t : cell->findChildren<controls::Text*>("ana-site-sub")) subs.push_back(t->text().toStdString());
  std::sort(subs.begin(), subs.end());
  EXPECT_EQ(subs, (std::vector<std::string>{"curl · Assistants", "wget"}));
  // A site's host asks for 220 px however short it is, so the hosts stand in one column.
  QWidget* host = cell->findChild<controls::Text*>("ana-site-host");
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->sizeHint().width(), 220);
  if (host->parentWidget()->width() > 500) {
    EXPECT_EQ(host->width(), 220);
  }
}

TEST(HomePage, AnalysisPutsItsListsSideBySideFrom720) {
  StillOnInPage still;
  auto b = Make(false, "en");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  for (auto [w, side] : std::vector<std::pair<float, bool>>{{719, false}, {720, true}, {1000, true}}) {
    QWidget host;
    auto* v = AnaDetail(*b.ui, p, &host, w);
    auto* grid = v->findChild<QWidget*>("ana-grid");
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->property("side").toBool(), side) << w;
  }
}

TEST(HomePage, AnalysisAndMapFigureRenders) {
  StillOnInPage still;
  for (auto [dark, lang] : std::vector<std::pair<bool, const char*>>{{true, "zh"}, {false, "en"}}) {
    auto b = Make(dark, lang);
    WithExits(*b.ui);
    Traffic(*b.ui, 90);
    b.ui->home.open("traffic", "");
    Settle();
    auto* scroll = b.cell("traffic")->findChild<QScrollArea*>("ana-detail");
    ASSERT_NE(scroll, nullptr);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    std::string tag = std::string(dark ? "dark-" : "light-") + lang;
    Keep(b.draw(1062, 690), "home-traffic-exits-" + tag);
    // The figures over a map-sized box.
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    controls::Box host;
    host.look.fill = controls::Fixed(p.sheet);
    host.resize(661, 275);
    MapStats(*b.ui, p, &host);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.show();
    Settle();
    Keep(RenderWidget(&host, 661, 275), "home-map-stats-" + tag);
    EXPECT_TRUE(Shows(&host, dark ? "平均延迟" : "Avg delay"));
  }
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace {

// What assistive technology reads under an item: role and name of each item, with its
// description, indented by depth (the form the accessibility bus gives a screen reader).
void ReadOut(QAccessibleInterface* i, int depth, QStringList& out) {
  if (!i || i->state().invisible) return;
  QString line = QString(depth * 2, ' ') + QAccessible::staticMetaObject.enumerator(
                                                QAccessible::staticMetaObject.indexOfEnumerator("Role"))
                                                .valueToKey(i->role());
  line += "\t" + i->text(QAccessible::Name);
  QString d = i->text(QAccessible::Description);
  if (!d.isEmpty()) line += "\t" + d;
  out << line;
  for (int c = 0; c < i->childCount(); ++c) ReadOut(i->child(c), depth + 1, out);
}

// A node named with a flag emoji, shown as the controller shows it: the label without the
// flag (app::label, which the snapshot uses) and the place its name gives, as the locator
// places a node it has not measured.
void TokyoByName(app::Snapshot& s) {
  const std::string raw = "🇯🇵 Tokyo Quokka 07";
  for (auto& n : s.Nodes)
    if (n.Display.rfind("东京", 0) == 0) {
      n.Display = app::label({}, {}, raw);
      app::Located l;
      if (auto [place, ok] = geo::FromName(raw); ok)
        l.Place = app::Place{place.Country, geo::Display(place.City, i18n::Lang()), place.Flag, place.Lat, place.Lon};
      l.Source = "name";
      n.Where = l;
    }
}

// The centre of the round flag before a row's exit: Japan's red disc.
void ExpectJapansFlag(const QImage& img, QWidget* page, QWidget* row, const std::string& what) {
  auto* flagged = row->findChild<QWidget*>("flagged");
  ASSERT_NE(flagged, nullptr) << what << ": no flag before the exit";
  QWidget* badge = nullptr;
  for (QObject* o : flagged->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !dynamic_cast<controls::Text*>(w) && !badge) badge = w;
  ASSERT_NE(badge, nullptr) << what;
  EXPECT_GE(badge->width(), 10) << what;
  QColor c = img.pixelColor(badge->mapTo(page, badge->rect().center()));
  EXPECT_GT(c.red(), 150) << what;
  EXPECT_LT(c.green(), 90) << what;
  EXPECT_LT(c.blue(), 110) << what;
}

// The controller's display names carry no flag: the route rows draw the exit's flag from the
// node's place, in the normal and the compact rows, in each appearance and language.
TEST(HomePage, RouteRowsDrawTheExitsFlag) {
  StillOnInPage still;
  for (bool dark : {false, true})
    for (const char* lang : {"zh", "en"}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + lang);
      auto b = Make(dark, lang);
      app::Snapshot s = *b.ui->snap.Peek();
      TokyoByName(s);
      b.ui->snap.Set(s);
      Settle();
      QImage img = b.draw(1062, 690);
      auto* row = b.cell("routes")->findChild<QWidget*>("route-g1");
      ASSERT_NE(row, nullptr);
      auto* exit = row->findChild<controls::Text*>("exit");
      ASSERT_NE(exit, nullptr);
      EXPECT_EQ(exit->text().toStdString(), "Tokyo Quokka 07");
      ExpectJapansFlag(img, b.page.get(), row, "normal row");
      Keep(img, std::string("home-route-flag-") + (dark ? "dark-" : "light-") + lang);
      // A group that goes direct has no flag.
      EXPECT_EQ(b.cell("routes")->findChild<QWidget*>("route-direct")->findChild<QWidget*>("flagged"), nullptr);

      // The compact rows, folded beside another open cell.
      theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
      controls::Box host;
      host.look.fill = controls::Fixed(p.paper);
      host.setAttribute(Qt::WA_DontShowOnScreen, true);
      host.resize(300, 320);
      QWidget* cell = nullptr;
      kit::Build(&host, [&] { cell = RoutesCompact(*b.ui, p, &host, "column"); });
      cell->setGeometry(0, 0, 300, 320);
      host.show();
      Settle();
      QImage small = RenderWidget(&host, 300, 320);
      auto* compact = cell->findChild<QWidget*>("compact-route-g1");
      ASSERT_NE(compact, nullptr);
      ExpectJapansFlag(small, &host, compact, "compact row");
      EXPECT_EQ(compact->findChild<controls::Text*>("exit")->text().toStdString(), "Tokyo Quokka 07");
      Keep(small, std::string("home-route-compact-flag-") + (dark ? "dark-" : "light-") + lang);
    }
  i18n::Set("en");
}

// A group outside the mode is faint as a whole: its colour mark and padlock as much as its
// texts; the group in the mode is drawn in full.
TEST(HomePage, RouteRowsOutsideTheModeAreFaintWhole) {
  StillOnInPage still;
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    auto b = Make(dark, "en");
    b.ui->snap.Update([](app::Snapshot& s) {
      s.Mode = "global";
      for (auto& r : s.Routes)
        if (r.ID == "g1") r.Locked = true;
    });
    Settle();
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    QImage img = b.draw(1062, 690);
    auto at = [&](QWidget* w) { return img.pixelColor(w->mapTo(b.page.get(), w->rect().center())); };
    auto* g1 = b.cell("routes")->findChild<QWidget*>("route-g1");
    auto* def = b.cell("routes")->findChild<QWidget*>("route-default");
    ASSERT_NE(g1, nullptr);
    ASSERT_NE(def, nullptr);
    // The swatch is the row's first child widget of 8 × 8.
    auto swatchOf = [](QWidget* row) -> QWidget* {
      for (auto* w : row->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->size() == QSize(8, 8)) return w;
      return nullptr;
    };
    QWidget* faint = swatchOf(g1);
    QWidget* full = swatchOf(def);
    ASSERT_NE(faint, nullptr);
    ASSERT_NE(full, nullptr);
    QColor ground = img.pixelColor(g1->mapTo(b.page.get(), QPoint(g1->width() - 2, 4)));
    QColor want = controls::Q(p.routeColor("g1")), seen = at(faint);
    // 35 % of the colour over the cell's ground.
    for (auto [got, c, g] : std::vector<std::tuple<int, int, int>>{{seen.red(), want.red(), ground.red()},
                                                                   {seen.green(), want.green(), ground.green()},
                                                                   {seen.blue(), want.blue(), ground.blue()}})
      EXPECT_NEAR(got, 0.35 * c + 0.65 * g, 6);
    EXPECT_EQ(at(full), controls::Q(p.routeColor("default")));
    // The padlock is under the same veil.
    auto* fx = qobject_cast<QGraphicsOpacityEffect*>(g1->graphicsEffect());
    ASSERT_NE(fx, nullptr);
    EXPECT_DOUBLE_EQ(fx->opacity(), 0.35);
    EXPECT_EQ(def->graphicsEffect(), nullptr);
    Keep(img, std::string("home-routes-global-") + (dark ? "dark" : "light"));
    // Back in rule mode every row is whole again.
    b.ui->snap.Update([](app::Snapshot& s) { s.Mode = "rule"; });
    Settle();
    EXPECT_EQ(g1->graphicsEffect(), nullptr);
  }
}

// At the window's default size the traffic cell's caption has room and is shown whole.
TEST(HomePage, TheTrafficCaptionIsWholeAtTheDefaultSize) {
  StillOnInPage still;
  for (const char* lang : {"en", "zh"}) {
    auto b = Make(false, lang);
    auto* cap = b.cell("traffic")->findChild<controls::Text*>("traffic-caption");
    ASSERT_NE(cap, nullptr) << lang;
    EXPECT_FALSE(cap->elided()) << lang << " " << cap->width();
  }
}

// The normal traffic cell by width: the upload half goes below 230 px (290 with large text),
// two columns from exactly 480, the short caption only with large text under 360.
TEST(HomePage, TrafficCellFollowsItsWidth) {
  StillOnInPage still;
  auto b = Make(false, "en");
  Traffic(*b.ui, 10);
  struct Case {
    float w;
    bool large;
    bool up, columns;
    const char* caption;  // nullptr: the two-column layout's
  } cases[] = {
      {229, false, false, false, "Last 90 seconds · Color = route"},
      {230, false, true, false, "Last 90 seconds · Color = route"},
      {289, true, false, false, "Last 90 seconds"},
      {289, false, true, false, "Last 90 seconds · Color = route"},
      {290, true, true, false, "Last 90 seconds"},
      {359, true, true, false, "Last 90 seconds"},
      {360, true, true, false, "Last 90 seconds · Color = route"},
      {479, false, true, false, "Last 90 seconds · Color = route"},
      {480, false, true, true, nullptr},
      {480, true, true, true, nullptr},
  };
  for (const auto& c : cases) {
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, c.large);
    QWidget host;
    QWidget* v = TrafficNormal(*b.ui, p, &host, c.w);
    std::string what = std::to_string(c.w) + (c.large ? " large" : "");
    EXPECT_EQ(v->findChild<QWidget*>("down") != nullptr, true) << what;
    EXPECT_EQ(v->findChild<QWidget*>("up") != nullptr, c.up) << what;
    EXPECT_EQ(qobject_cast<QHBoxLayout*>(v->layout()) != nullptr, c.columns) << what;
    auto* cap = v->findChild<controls::Text*>("traffic-caption");
    EXPECT_EQ(cap != nullptr, c.caption != nullptr) << what;
    if (cap && c.caption) {
      EXPECT_EQ(cap->text(), QString::fromUtf8(c.caption)) << what;
    }
    if (!c.caption) {
      EXPECT_TRUE(Shows(v, "This month")) << what;
    }
  }
}

// A narrow normal traffic cell gives the caption's room first: the day's total and the speed
// figures keep their whole width, and the bars behind them are no chart to assistive technology.
TEST(HomePage, TrafficTotalAndSpeedNeverShrink) {
  StillOnInPage still;
  auto b = Make(false, "en");
  Traffic(*b.ui, 10);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  QWidget* v = TrafficNormal(*b.ui, p, &host, 200);
  v->setGeometry(0, 0, 200, 200);
  host.resize(200, 200);
  host.show();
  Settle();
  for (const char* name : {"traffic-today", "down", "down-unit"}) {
    auto* t = v->findChild<controls::Text*>(name);
    ASSERT_NE(t, nullptr) << name;
    EXPECT_FALSE(t->elided()) << name;
    EXPECT_GE(t->width(), t->sizeHint().width()) << name;
  }
  auto* bars = v->findChild<QWidget*>("bars");
  ASSERT_NE(bars, nullptr);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(bars);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(a->role(), QAccessible::Chart);
}

// The speed line's numbers and units, of three sizes, stand on one baseline.
TEST(HomePage, TheSpeedLineStandsOnOneBaseline) {
  StillOnInPage still;
  auto b = Make(false, "en");
  Traffic(*b.ui, 10);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  QWidget* line = SpeedLine(*b.ui, p, &host, false);
  host.resize(400, 60);
  line->resize(400, line->sizeHint().height());
  host.show();
  Settle();
  auto baseline = [&](const char* name) {
    auto* t = line->findChild<controls::Text*>(name);
    EXPECT_NE(t, nullptr) << name;
    if (!t) return 0.0;
    QFontMetricsF fm(t->font());
    QRect box = t->contentsRect();
    return t->mapTo(line, QPoint(0, 0)).y() + box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
  };
  double down = baseline("down");
  for (const char* n : {"down-unit", "up", "up-unit"}) EXPECT_NEAR(baseline(n), down, 1.0) << n;
}

// Going from 800 to 650 px wide turns the board into one column scrolled to its top, however
// far the column had been scrolled before.
TEST(HomePage, NarrowingTheWindowTurnsOneColumnAtTheTop) {
  StillOnInPage still;
  auto b = Make(false, "en", "", 650, 700);
  auto* scroll = b.page->findChild<QScrollArea*>("column");
  ASSERT_NE(scroll, nullptr);
  scroll->verticalScrollBar()->setValue(300);
  ASSERT_EQ(scroll->verticalScrollBar()->value(), 300);
  b.page->resize(800, 700);
  Settle();
  EXPECT_FALSE(b.ui->home.column);
  EXPECT_LT(b.cell("traffic")->width(), 800);
  b.page->resize(650, 700);
  Settle();
  EXPECT_TRUE(b.ui->home.column);
  EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
  for (const char* id : {"hero", "traffic", "apps"}) EXPECT_EQ(b.cell(id)->width(), 650) << id;
}

// A frame's ground cross-fades between paper and sheet as the cell opens and folds.
TEST(HomePage, CellGroundsCrossFade) {
  kit::SetStill(false);
  auto b = Make(false, "en");
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  auto* f = static_cast<controls::Button*>(b.cell("traffic"));
  ASSERT_NE(p.paper, p.sheet);
  EXPECT_EQ(f->rest.fill(), p.paper);
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "opening" : "folding");
    if (open) b.ui->home.open("traffic", "");
    else b.ui->home.fold();
    theme::Color from = open ? p.paper : p.sheet, to = open ? p.sheet : p.paper;
    auto held = HoldMotion(f, kit::kSmoothMs / 2);
    ASSERT_FALSE(held.empty());
    EXPECT_NE(f->rest.fill(), to);  // on its way
    EXPECT_NE(f->rest.fill(), from);
    for (auto& a : held)
      if (a) a->resume();
    EXPECT_TRUE(WaitUntil([&] { return f->rest.fill() == to; }));
  }
}

// The compact routes cell is cut 12 px above its frame's bottom; the other cells are not.
TEST(HomePage, TheCompactRoutesCellIsCutAboveItsBottom) {
  StillOnInPage still;
  auto b = Make(false, "en");
  b.ui->home.open("traffic", "");
  Settle();
  QWidget* routes = b.cell("routes");
  auto* clip = routes->findChild<QWidget*>("compact-clip");
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->height(), routes->height() - 12);
  EXPECT_EQ(clip->width(), routes->width());
  EXPECT_EQ(b.cell("apps")->findChild<QWidget*>("compact-clip"), nullptr);
}

// The compact frame by sub-form: the sub text inline in "strip" and under the value in
// "column" and "wide", extras only in those two, nothing of an empty sub text; a head extra in
// the head row, or in a row of its own in "column" (the split head) with the side part ending
// the head row; else the side part ends the value row.
TEST(HomePage, TheCompactFrameLaysItsPartsOutBySubForm) {
  using controls::Fixed;
  using controls::MakeText;
  using controls::Text;
  StillOnInPage still;
  auto b = Make(false, "en");
  theme::Pal p = *theme::Palette(false);
  struct Case {
    const char* form;
    bool subInline, subUnder, extras, split;
  } cases[] = {
      {"mini", false, false, false, false},
      {"strip", true, false, false, false},
      {"column", false, true, true, true},
      {"wide", false, true, true, false},
  };
  for (const Case& c : cases) {
    for (bool emptySub : {false, true}) {
      SCOPED_TRACE(std::string(c.form) + (emptySub ? " empty sub" : ""));
      QWidget host;
      host.resize(c.form == std::string("wide") || c.form == std::string("strip") ? 320 : 220, 200);
      CompactParts parts;
      parts.title = "Kick";
      parts.value = [&](QWidget* at, double) { return MakeText(at, p, "Value", {17, 700}, Fixed(p.ink)); };
      parts.sub = [emptySub] { return emptySub ? std::string() : std::string("Under the value"); };
      parts.extras = [&](QWidget* at, QBoxLayout* into) {
        auto* e = MakeText(at, p, "Extra", {12, 400}, Fixed(p.ink));
        e->setObjectName("extra");
        into->addWidget(e);
      };
      parts.headExtra = [&](QWidget* at, QBoxLayout* into) {
        auto* e = MakeText(at, p, "State", {12, 400}, Fixed(p.ink));
        e->setObjectName("head-extra");
        into->addWidget(e);
      };
      parts.side = [&](QWidget* at) {
        auto* e = MakeText(at, p, "Side", {12, 400}, Fixed(p.ink));
        e->setObjectName("side");
        return e;
      };
      QWidget* cell = nullptr;
      kit::Build(&host, [&] { cell = CompactWith(*b.ui, p, &host, c.form, "traffic", parts); });
      cell->setGeometry(0, 0, host.width(), host.height());
      host.show();
      Settle();
      auto at = [&](const char* name) -> QWidget* {
        QWidget* w = cell->findChild<QWidget*>(name);
        return w && w->isVisibleTo(cell) ? w : nullptr;
      };
      auto y = [&](QWidget* w) { return w->mapTo(cell, QPoint(0, 0)).y() + w->height() / 2; };
      QWidget* value = nullptr;
      for (auto* w : cell->findChildren<QWidget*>())
        if (auto* t = dynamic_cast<Text*>(w); t && t->text() == "Value") value = t;
      ASSERT_TRUE(value);
      QWidget* sub = at("sub");
      EXPECT_EQ(sub != nullptr, (c.subInline || c.subUnder) && !emptySub);
      if (sub && c.subInline) { EXPECT_NEAR(y(sub), y(value), 4); }
      if (sub && c.subUnder) { EXPECT_GT(y(sub), y(value) + 8); }
      EXPECT_EQ(at("extra") != nullptr, c.extras);
      QWidget* headExtra = at("head-extra");
      QWidget* side = at("side");
      ASSERT_TRUE(headExtra && side);
      if (c.split) {
        EXPECT_GT(y(headExtra), y(side) + 6) << "the head extra has a row of its own, under the side part";
        EXPECT_LT(y(headExtra), y(value));
      } else {
        EXPECT_LT(y(headExtra), y(value) - 6) << "the head extra is in the head row";
        EXPECT_NEAR(y(side), y(value), 6) << "the side part ends the value row";
      }
      EXPECT_GT(side->mapTo(cell, QPoint(0, 0)).x(), value->mapTo(cell, QPoint(0, 0)).x());
    }
  }
}

// A compact cell with no value (only a title and a line under it) is built in every sub-form,
// its line shown where the sub-form puts it.
TEST(HomePage, ACompactCellWithoutAValueKeepsItsLine) {
  StillOnInPage still;
  auto b = Make(false, "en");
  theme::Pal p = *theme::Palette(false);
  for (const char* form : {"mini", "strip", "column", "wide"}) {
    SCOPED_TRACE(form);
    QWidget host;
    host.resize(320, 200);
    CompactParts parts;
    parts.title = "Kick";
    parts.sub = [] { return std::string("Under the title"); };
    QWidget* cell = nullptr;
    kit::Build(&host, [&] { cell = CompactWith(*b.ui, p, &host, form, "traffic", parts); });
    ASSERT_NE(cell, nullptr);
    cell->setGeometry(0, 0, 320, 200);
    host.show();
    Settle();
    QWidget* sub = cell->findChild<QWidget*>("sub");
    EXPECT_EQ(sub && sub->isVisibleTo(cell), std::string(form) != "mini");
  }
}

// The routes cell's share bar runs the width of its value row in every compact form that has
// it, painted in the groups' colours by their share of today's traffic.
TEST(HomePage, TheCompactShareBarSpansItsRow) {
  StillOnInPage still;
  auto b = Make(false, "en");
  b.ui->snap.Update([](app::Snapshot& s) {
    double share = 0.5;
    for (auto& r : s.Routes) {
      r.Share = share;
      share /= 2;
    }
  });
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  struct Case {
    const char* form;
    int w, h;
  } cases[] = {{"mini", 240, 110}, {"column", 240, 300}, {"wide", 420, 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.form);
    controls::Box host;
    host.look.fill = controls::Fixed(p.paper);
    host.setAttribute(Qt::WA_DontShowOnScreen, true);
    host.resize(c.w, c.h);
    QWidget* cell = nullptr;
    kit::Build(&host, [&] { cell = RoutesCompact(*b.ui, p, &host, c.form); });
    cell->setGeometry(0, 0, c.w, c.h);
    host.show();
    Settle();
    QImage img = RenderWidget(&host, c.w, c.h);
    Keep(img, std::string("home-routes-compact-share-") + c.form);
    auto* bar = cell->findChild<QWidget*>("share-bar");
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->width(), c.w - 36) << "the row less the cell's 18-px sides";
    // The first group's half, at the bar's first quarter, in its colour.
    QPoint at = bar->mapTo(&host, QPoint(bar->width() / 4, bar->height() / 2));
    EXPECT_EQ(img.pixelColor(at), controls::Q(p.routeColor(b.ui->snap.Peek()->Routes.front().ID)));
  }
}

// What a screen reader walks through on the board: the rules under the rows, the lines and
// walls of twisted borders and the layer things fly on are drawing, never listed as panes.
TEST(HomePage, DrawingOverTheBoardIsNotListed) {
  StillOnInPage still;
  auto b = Make(false, "en", "twisted");
  std::vector<QWidget*> listed;
  std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* i) {
    if (!i || i->state().invisible) return;
    if (auto* w = qobject_cast<QWidget*>(i->object())) listed.push_back(w);
    for (int c = 0; c < i->childCount(); ++c) walk(i->child(c));
  };
  for (const char* open : {"", "routes", "traffic"}) {
    SCOPED_TRACE(std::string("open: ") + open);
    b.ui->home.open(open, "");
    Settle();
    listed.clear();
    walk(QAccessible::queryAccessibleInterface(b.page.get()));
    int drawing = 0;
    for (const char* name : {"row-rule", "row-top-rule", "home-lines", "home-flights"}) {
      auto all = b.page->findChildren<QWidget*>(name);
      drawing += static_cast<int>(all.size());
      for (QWidget* w : all) EXPECT_EQ(std::count(listed.begin(), listed.end(), w), 0) << name;
    }
    // The lines and the flight layer always; row rules under the routes cell's rows when folded.
    EXPECT_GT(drawing, open[0] ? 1 : 3);
  }
}

TEST(HomePage, TheFoldedBoardReadsAsItIsSeen) {
  StillOnInPage still;
  auto b = Make(false, "en");
  // Not taken over, with more groups than the routes cell has rows for.
  app::Snapshot s = *b.ui->snap.Peek();
  s.Takeover.On = false;
  for (int i = 3; i <= 9; ++i) {
    app::RouteView r;
    r.ID = "g" + std::to_string(i);
    r.Name = "Group " + std::to_string(i);
    r.Node = s.Nodes[1].Name;
    s.Routes.insert(s.Routes.begin() + 1, r);
  }
  b.ui->snap.Set(s);
  Settle();
  auto read = [&] {
    QStringList out;
    ReadOut(QAccessible::queryAccessibleInterface(b.page.get()), 0, out);
    for (auto& l : out) l = l.trimmed();
    return out;
  };
  QStringList out = read();
  auto line = [&](const QString& start) -> QString {
    for (const auto& l : out)
      if (l.startsWith(start)) return l;
    return QString();
  };
  QString dump = out.join("\n");
  // The hero says the state and the exit it would take.
  EXPECT_TRUE(line("Button\tCurrent exit\t").contains("Not taken over")) << dump.toStdString();
  // Each shown route group with its exit, and the rest behind a pressable "+N more groups".
  EXPECT_TRUE(line("Button\tAI\t").contains("东京 01")) << dump.toStdString();
  EXPECT_TRUE(line("Button\tDefault\t").contains("Frankfurt Hetzner 02")) << dump.toStdString();
  QString more = line("Button\t+");
  EXPECT_TRUE(more.contains("more groups")) << dump.toStdString();
  EXPECT_TRUE(line("Button\tRoutes\t").contains("Group 9 → ")) << dump.toStdString();
  // The traffic and the applications say their figures.
  EXPECT_TRUE(line("Button\tTraffic\t").contains("Down 0 B/s")) << dump.toStdString();
  EXPECT_TRUE(line("Button\tApps\t").contains("No connections")) << dump.toStdString();
  // No cell reads as an internal id.
  for (const char* id : {"Button\thero", "Button\tmap"}) EXPECT_TRUE(line(id).isEmpty()) << id;
  // "+N more groups" presses like the button it is.
  auto* moreBtn = b.cell("routes")->findChild<QAbstractButton*>("route-more");
  if (!moreBtn)
    for (auto* x : b.cell("routes")->findChildren<QAbstractButton*>())
      if (x->accessibleName().contains("more groups")) moreBtn = x;
  ASSERT_NE(moreBtn, nullptr);
  QAccessibleInterface* mi = QAccessible::queryAccessibleInterface(moreBtn);
  ASSERT_NE(mi, nullptr);
  ASSERT_NE(mi->actionInterface(), nullptr);
  b.ui->shell = "main";
  mi->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  Settle();
  EXPECT_EQ(b.ui->page.Peek(), "routes");
}

}  // namespace
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace {

// The panel on its own at a content width, with two busy sites and today's totals.
struct AnaPanel {
  Board b;
  theme::Pal p;
  std::unique_ptr<controls::Box> host;
  QWidget* v = nullptr;
};

AnaPanel BuildAna(bool dark, const char* lang, int winW, float w) {
  AnaPanel a{Make(dark, lang), theme::WindowPal(*theme::Palette(dark), nullptr, false), nullptr, nullptr};
  WithExits(*a.b.ui);
  Traffic(*a.b.ui, 3);
  a.b.ui->winW.Set(winW);
  app::Spent sp;
  sp.Range = rangeOf(0);
  sp.Hosts = {{"example.test", "curl", "g1", 2048}, {"other.test", "wget", "", 1024}};
  a.b.ui->home.anaSpent.Set(sp);
  a.host = std::make_unique<controls::Box>();
  a.host->look.fill = controls::Fixed(a.p.paper);
  a.host->setAttribute(Qt::WA_DontShowOnScreen, true);
  int hw = static_cast<int>(w);
  a.host->resize(hw, 900);
  kit::Build(a.host.get(), [&] { a.v = AnaDetail(*a.b.ui, a.p, a.host.get(), w); });
  a.v->setGeometry(0, 0, hw, 900);
  a.host->show();
  Settle();
  // As tall as it asks, as in the scrolling page that holds it.
  int h = a.v->sizeHint().height();
  a.host->resize(hw, h);
  a.v->setGeometry(0, 0, hw, h);
  Settle();
  return a;
}

int Top(QWidget* w, QWidget* in) { return w->mapTo(in, QPoint(0, 0)).y(); }

// On the phone the panel has its own forms: a head of lines (the kicker, today's and this
// month's totals, the range) and two-line rows at least 48 px (sites 52 px) high; the desktop
// keeps its one-line head and rows.
TEST(HomePage, PhoneAnalysisHasItsOwnForms) {
  StillOnInPage still;
  for (bool dark : {false, true})
    for (const char* lang : {"zh", "en"}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + lang);
      auto a = BuildAna(dark, lang, 400, 368);
      const Tick& t = *a.b.ui->tick.Peek();
      std::string totals = Sprintf(std::string(lang) == "zh" ? "今日 ↓ %s ↑ %s · 本月 ↓ %s" : "Today ↓ %s ↑ %s · This month ↓ %s",
                                   controls::fmtBytes(t.TodayDown), controls::fmtBytes(t.TodayUp),
                                   controls::fmtBytes(t.MonthDown));
      auto* head = a.v->findChild<QWidget*>("ana-head");
      ASSERT_NE(head, nullptr);
      EXPECT_NE(qobject_cast<QVBoxLayout*>(head->layout()), nullptr);
      EXPECT_TRUE(Shows(head, std::string(lang) == "zh" ? "明细" : "Details"));
      auto* line = head->findChild<controls::Text*>("ana-totals");
      ASSERT_NE(line, nullptr);
      EXPECT_EQ(line->text().toStdString(), totals);
      // The range control stands under the totals, at the start.
      auto* seg = head->findChild<QAbstractButton*>();
      ASSERT_NE(seg, nullptr);
      EXPECT_GT(Top(seg, head), Top(line, head));
      EXPECT_FALSE(a.v->findChild<QWidget*>("ana-grid")->property("side").toBool());
      // A group's row: the name and the amount, then the bar, the rate and the delay.
      auto* g1 = a.v->findChild<QWidget*>("ana-r-g1");
      ASSERT_NE(g1, nullptr);
      EXPECT_GE(g1->height(), 48);
      auto* name = g1->findChild<controls::Text*>("ana-r-name");
      auto* amount = g1->findChild<controls::Text*>("ana-r-amount");
      auto* rate = g1->findChild<controls::Text*>("ana-r-rate");
      ASSERT_TRUE(name && amount && rate);
      EXPECT_EQ(name->font().pixelSize(), 14);
      EXPECT_EQ(Top(name, g1), Top(amount, g1));
      EXPECT_GT(Top(rate, g1), Top(name, g1) + name->height() / 2);
      EXPECT_EQ(a.v->findChild<QWidget*>("ana-r-reject")->findChild<controls::Text*>("ana-r-rate"), nullptr);
      EXPECT_GE(a.v->findChild<QWidget*>("ana-p-JP/东京")->height(), 48);
      // A site's row: the host and its bytes over the app and group.
      auto* site = a.v->findChild<QWidget*>("ana-site");
      ASSERT_NE(site, nullptr);
      EXPECT_GE(site->height(), 52);
      EXPECT_GT(Top(site->findChild<controls::Text*>("ana-site-sub"), site),
                Top(site->findChild<controls::Text*>("ana-site-host"), site));
      Keep(RenderWidget(a.host.get(), 368, a.host->height()), std::string("home-phone-analysis-forms-") + (dark ? "dark-" : "light-") + lang);
    }
  // The desktop: one head row with the caption, one-line rows of 30 px.
  auto d = BuildAna(false, "en", 1062, 632);
  auto* head = d.v->findChild<QWidget*>("ana-head");
  ASSERT_NE(head, nullptr);
  EXPECT_NE(qobject_cast<QHBoxLayout*>(head->layout()), nullptr);
  EXPECT_EQ(head->findChild<controls::Text*>("ana-totals")->text().toStdString().rfind("Details · Today ↓ ", 0), 0u);
  EXPECT_EQ(d.v->findChild<QWidget*>("ana-r-g1")->height(), 30);
  EXPECT_EQ(d.v->findChild<QWidget*>("ana-site")->height(), 30);
  i18n::Set("en");
}

// The range control is the small segmented control, its track 28 px high, on the desktop and on
// the phone; a segment chosen sets the range's index.
TEST(HomePage, AnalysisRangeIsTheSmallSegmentedControl) {
  StillOnInPage still;
  for (bool dark : {false, true})
    for (int winW : {1062, 400}) {
      SCOPED_TRACE(std::string(dark ? "dark " : "light ") + std::to_string(winW));
      auto a = BuildAna(dark, "en", winW, winW > 600 ? 632 : 368);
      auto* head = a.v->findChild<QWidget*>("ana-head");
      ASSERT_NE(head, nullptr);
      auto* track = head->findChild<QWidget*>("segmented");
      ASSERT_NE(track, nullptr);
      EXPECT_EQ(track->height(), 28);
      auto* last = track->findChild<QAbstractButton*>("segment-3");
      ASSERT_NE(last, nullptr);
      EXPECT_EQ(last->accessibleName().toStdString(), "24 hours");
      EXPECT_TRUE(track->findChild<QAbstractButton*>("segment-0")->isChecked());
      last->click();
      Settle();
      EXPECT_EQ(a.b.ui->home.anaRng.Peek(), 3);
      EXPECT_TRUE(last->isChecked());
      EXPECT_FALSE(track->findChild<QAbstractButton*>("segment-0")->isChecked());
      Keep(RenderWidget(a.host.get(), a.host->width(), head->geometry().bottom() + 12),
           std::string(winW > 600 ? "home-analysis-range-" : "home-phone-analysis-range-") + (dark ? "dark" : "light"));
    }
}

// Every row of the three lists, and the note standing in for an empty one, has a 1-px hairline
// in `hair2` along its top, on the desktop and on the phone.
TEST(HomePage, AnalysisRowsHaveTheirHairlines) {
  StillOnInPage still;
  for (int winW : {1062, 400}) {
    SCOPED_TRACE(winW);
    auto a = BuildAna(false, "en", winW, winW > 600 ? 632 : 368);
    // No traffic through a node: the exit list is its note.
    a.b.ui->snap.Update([](app::Snapshot& s) { s.Takeover.On = false; });
    Settle();
    QImage img = RenderWidget(a.host.get(), a.host->width(), a.host->height());
    Keep(img, winW > 600 ? "home-analysis-hairlines" : "home-phone-analysis-hairlines");
    std::vector<QWidget*> rows;
    for (auto* w : a.v->findChildren<QWidget*>())
      if (w->isVisible() && (w->objectName().startsWith("ana-r-") && qobject_cast<QAbstractButton*>(w))) rows.push_back(w);
    ASSERT_GE(rows.size(), 3u);
    for (auto* w : a.v->findChildren<QWidget*>("ana-site")) rows.push_back(w);
    auto* note = a.v->findChild<QWidget*>("ana-places")->findChild<QWidget*>("ana-note");
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    // The note's line, under its 6-px margin.
    auto* noteText = note->findChild<controls::Text*>("ana-note-text");
    rows.push_back(noteText ? noteText->parentWidget() : note);
    for (auto* row : rows) {
      SCOPED_TRACE(row->objectName().toStdString());
      QPoint top = row->mapTo(a.host.get(), QPoint(4, 0));
      QColor ground = img.pixelColor(top + QPoint(0, 3));
      QColor want = controls::Q(theme::Over(a.p.hair2, theme::Color{static_cast<uint8_t>(ground.red()),
                                                                     static_cast<uint8_t>(ground.green()),
                                                                     static_cast<uint8_t>(ground.blue()), 255}));
      QColor got = img.pixelColor(top);
      EXPECT_NEAR(got.red(), want.red(), 3);
      EXPECT_NEAR(got.green(), want.green(), 3);
      EXPECT_NEAR(got.blue(), want.blue(), 3);
      EXPECT_NE(got, ground);
    }
  }
  i18n::Set("en");
}

// The tooltip a pointer resting on w's middle left side is shown: the move goes through the
// A site row's bytes are a tabular figure in ink that keeps its width however long the host
// beside it, and on the desktop the head's caption and its start note, of two sizes, stand on
// one baseline.
TEST(HomePage, AnalysisSiteBytesKeepTheirWidthAndTheHeadItsBaseline) {
  StillOnInPage still;
  auto a = BuildAna(false, "en", 1062, 632);
  a.b.ui->home.anaRng.Set(1);
  app::Spent sp;
  sp.Range = rangeOf(1);
  sp.Since = controls::Now() - std::chrono::minutes(2);
  sp.Hosts = {{"a-very-long-host-name-that-goes-on-and-on-and-on.example.test", "curl with a long sub text", "g1",
               123'456'789}};
  a.b.ui->home.anaSpent.Set(sp);
  Settle();
  auto* caption = a.v->findChild<controls::Text*>("ana-totals");
  auto* note = a.v->findChild<controls::Text*>("ana-start");
  ASSERT_TRUE(caption && note);
  ASSERT_TRUE(note->isVisible());
  auto baseline = [&](controls::Text* t) {
    QFontMetricsF fm(t->font());
    QRect box = t->contentsRect();
    return t->mapTo(a.v, QPoint(0, 0)).y() + box.top() + (box.height() - fm.height()) / 2 + fm.ascent();
  };
  EXPECT_NEAR(baseline(caption), baseline(note), 1.0);
  Keep(RenderWidget(a.host.get(), 632, a.host->height()), "home-analysis-start-note");
  for (int w : {632, 300}) {
    SCOPED_TRACE(w);
    a.host->resize(w, a.host->height());
    a.v->setGeometry(0, 0, w, a.v->height());
    Settle();
    auto* site = a.v->findChild<QWidget*>("ana-site");
    ASSERT_NE(site, nullptr);
    auto* bytes = site->findChild<controls::Text*>("ana-site-bytes");
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes->text().toStdString(), controls::fmtBytes(123'456'789));
    EXPECT_DOUBLE_EQ(controls::FontPx(bytes->font()), controls::FontPx(controls::MakeFont(a.p, {12.5, 400})));
    EXPECT_EQ(bytes->color(), a.p.ink);
    EXPECT_FALSE(bytes->elided()) << "the figure is never cut";
    EXPECT_GE(bytes->width(), bytes->sizeHint().width());
    EXPECT_EQ(bytes->geometry().right(), site->width() - 1) << "at the row's end";
  }
}

// window, which hands it to whatever the pointer reaches there.
QString TipOf(QWidget* w) { return ui::testing::PointerTip(w, QPoint(4, w->height() / 2)); }

// A kept "By exit" row whose groups change shows the new names, and so does the full text it
// shows while they are cut.
TEST(HomePage, ExitRowsTooltipsFollowTheirGroups) {
  StillOnInPage still;
  auto a = BuildAna(false, "en", 1062, 360);
  auto* row = a.v->findChild<QWidget*>("ana-p-JP/东京");
  ASSERT_NE(row, nullptr);
  auto* groups = row->findChild<controls::Text*>("groups");
  ASSERT_NE(groups, nullptr);
  for (const char* name : {"Assistants and research helpers for long afternoons",
                           "Batch jobs that run all night long over the weekend"}) {
    a.b.ui->snap.Update([&](app::Snapshot& s) {
      for (auto& r : s.Routes)
        if (r.ID == "g1") r.Name = name;
    });
    Settle();
    ASSERT_EQ(a.v->findChild<QWidget*>("ana-p-JP/东京"), row) << "the row is kept";
    EXPECT_EQ(groups->text().toStdString(), name);
    ASSERT_TRUE(groups->elided());
    EXPECT_EQ(TipOf(groups).toStdString(), name);
  }
}

// Every text on the board with a tip is what a pointer reaches over it, with each cell open in
// turn (the others in their compact forms): its tip shows there rather than the cell's or
// nothing.
TEST(HomePage, TextsWithTipsTakeThePointer) {
  StillOnInPage still;
  auto b = Make(false, "en");
  WithExits(*b.ui);
  Traffic(*b.ui, 3);
  Settle();
  int seen = 0;
  for (const char* open : {"", "hero", "map", "takeover", "traffic", "apps"}) {
    SCOPED_TRACE(std::string("open: ") + open);
    b.ui->home.open(open, "");
    Settle();
    for (auto* w : b.page->findChildren<QWidget*>()) {
      auto* t = dynamic_cast<controls::Text*>(w);
      if (!t || !t->isVisible() || t->toolTip().isEmpty() || t->width() <= 0 || t->height() <= 0) continue;
      QWidget* hit = ui::testing::PointerTarget(t, t->rect().center());
      EXPECT_EQ(hit, t) << t->objectName().toStdString() << " \"" << t->text().toStdString() << "\" is under "
                        << (hit ? hit->objectName().toStdString() : "nothing");
      ++seen;
    }
  }
  EXPECT_GT(seen, 5);
}

}  // namespace
}  // namespace zorel::ui::home
