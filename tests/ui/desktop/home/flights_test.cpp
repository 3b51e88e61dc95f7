#include "ui/desktop/home/flights.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <QFile>

#include "i18n/i18n.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/home/page.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::home {
namespace flights_test {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

TEST(Flights, KeysOfDifferentKindsNeverMatch) {
  // The same text under two kinds is two elements.
  EXPECT_NE(modeWordMatch("rule"), modeIconMatch("rule"));
  EXPECT_NE(heroStateMatch(), heroSwitchMatch());
  EXPECT_NE(exitMatch("default"), exitMatch("routes:default"));
  EXPECT_NE(routeNameMatch("ai"), exitMatch("ai"));
  EXPECT_NE(swatchMatch("ai"), delayMatch("ai"));
  EXPECT_NE(appMatch("x"), rateMatch("x"));
  EXPECT_NE(boxMatch("bars"), kickMatch("bars"));
  EXPECT_EQ(kickMatch("traffic"), kickMatch("traffic"));
}

TEST(Flights, PairsEachEnteringKeyWithOneLeavingElement) {
  struct Case {
    const char* name;
    std::vector<std::string> left, came;
    std::vector<std::pair<size_t, size_t>> want;
  };
  std::vector<Case> cases = {
      {"none", {}, {"a"}, {}},
      {"one", {"a", "b"}, {"b"}, {{1, 0}}},
      {"order of the new view", {"a", "b"}, {"b", "a"}, {{1, 0}, {0, 1}}},
      {"a twin takes the next unused one", {"a", "a"}, {"a", "a", "a"}, {{0, 0}, {1, 1}}},
      {"empty keys never pair", {""}, {""}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PairKeys(c.left, c.came), c.want) << c.name;
}

TEST(Flights, VeilPoses) {
  struct Case {
    double t;
    VeilPose in, out;
  };
  for (const auto& c : std::vector<Case>{{0, {0, -6, 0}, {1, 0, 1}}, {1, {1, 0, 1}, {0, -6, 0}},
                                         {0.5, {0.5, -3, 0.5}, {0.5, -3, 0.5}}, {2, {1, 0, 1}, {0, -6, 0}}}) {
    VeilPose in = veilEnter(c.t), out = veilLeave(c.t);
    EXPECT_DOUBLE_EQ(in.shown, c.in.shown) << c.t;
    EXPECT_DOUBLE_EQ(in.dy, c.in.dy) << c.t;
    EXPECT_DOUBLE_EQ(in.opacity, c.in.opacity) << c.t;
    EXPECT_DOUBLE_EQ(out.shown, c.out.shown) << c.t;
    EXPECT_DOUBLE_EQ(out.dy, c.out.dy) << c.t;
    EXPECT_DOUBLE_EQ(out.opacity, c.out.opacity) << c.t;
  }
}

app::Snapshot Fixture(const char* name) {
  QFile f(QString(ZOREL_FIXTURES) + "/" + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

// Opening a cell flies its kicker, speed line and bars into the open view, hidden until they
// land; the old views leave towards the veil; under the still flag nothing flies.
TEST(Flights, OpeningACellFliesItsSharedElements) {
  i18n::Set("en");
  for (bool still : {false, true}) {
    RenderOptions o;
    o.width = 1062;
    o.height = 690;
    auto ui = FixtureUI(Fixture("ok.json"), o);
    kit::SetStill(false);
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
    page->setAttribute(Qt::WA_DontShowOnScreen, true);
    page->resize(1062, 690);
    page->show();
    Settle();
    auto* fl = page->findChild<Flights*>("home-flights");
    ASSERT_NE(fl, nullptr);
    kit::SetStill(still);
    ui->home.open("traffic", "");
    Settle();
    auto* open = page->findChild<QWidget*>("traffic-expanded");
    ASSERT_NE(open, nullptr) << still;
    QWidget* speed = nullptr;
    for (QWidget* w : SharedUnder(open))
      if (MatchOf(w) == speedMatch()) speed = w;
    ASSERT_NE(speed, nullptr);
    if (still) {
      EXPECT_EQ(fl->launched(), 0);
      EXPECT_EQ(fl->leaves(), 0);
      EXPECT_TRUE(speed->isVisible());
    } else {
      // The kicker, the speed line and the bars come from the normal traffic cell; every other
      // cell's view leaves towards the veil.
      EXPECT_GE(fl->launched(), 3);
      EXPECT_GE(fl->leaves(), 5);
      if (fl->flying() > 0) { EXPECT_FALSE(speed->isVisible()); }
      // A frame on the way, to look at.
      WaitUntil([&] { return fl->progress() >= 0.3 || fl->flying() == 0; });
      ui::testing::Keep(RenderWidget(page.get(), 1062, 690), "home-traffic-opening");
      EXPECT_TRUE(WaitUntil([&] { return fl->flying() == 0; }));
      EXPECT_TRUE(speed->isVisible());
      // Folding flies them back.
      int before = fl->launched();
      ui->home.fold();
      Settle();
      EXPECT_GE(fl->launched(), before + 3);
      fl->finish();
      EXPECT_EQ(fl->flying(), 0);
    }
    page.reset();
    kit::SetStill(false);
  }
}

// Folding the expanded map fades its route list out on its own over 140 ms, from the fold.
TEST(Flights, TheMapsRouteListFadesOutOnItsOwnAsTheCellFolds) {
  i18n::Set("en");
  RenderOptions o;
  o.width = 1062;
  o.height = 690;
  auto ui = FixtureUI(Fixture("ok.json"), o);
  kit::SetStill(false);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  page->resize(1062, 690);
  page->show();
  Settle();
  auto* fl = page->findChild<Flights*>("home-flights");
  ASSERT_NE(fl, nullptr);
  ui->home.open("map", "");
  Settle();
  QPointer<QWidget> list = page->findChild<QWidget*>("map-routes");
  ASSERT_TRUE(list);
  EXPECT_TRUE(WaitUntil([&] { return fl->flying() == 0 && fl->veiled() == 0; }));
  Settle();
  ASSERT_TRUE(list && list->isVisible());
  EXPECT_EQ(fl->fading(), 0);
  ui->home.fold();
  Settle();
  EXPECT_EQ(fl->fading(), 1);
  EXPECT_TRUE(WaitUntil([&] { return fl->fading() == 0; }));
  fl->finish();
}

std::vector<std::string> KeysUnder(QWidget* root) {
  std::vector<std::string> keys;
  for (QWidget* w : SharedUnder(root)) keys.push_back(MatchOf(w));
  return keys;
}

bool Has(const std::vector<std::string>& keys, const std::string& k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

// The hero's logo, state line, switch and exit are one element in every face: opening the hero
// flies the exit and the switch into the head, and opening another cell flies them into the
// compact hero.
TEST(Flights, TheHerosElementsFlyBetweenItsFaces) {
  i18n::Set("en");
  RenderOptions o;
  o.width = 1062;
  o.height = 690;
  auto ui = FixtureUI(Fixture("ok.json"), o);
  kit::SetStill(false);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  page->resize(1062, 690);
  page->show();
  Settle();
  auto* fl = page->findChild<Flights*>("home-flights");
  ASSERT_NE(fl, nullptr);
  auto* normal = page->findChild<QWidget*>("hero-normal");
  ASSERT_NE(normal, nullptr);
  auto keys = KeysUnder(normal);
  for (const std::string& k : {logoMatch(), heroStateMatch(), heroSwitchMatch(), exitMatch("default")})
    EXPECT_TRUE(Has(keys, k)) << k;

  ui->home.open("hero", "");
  Settle();
  auto* open = page->findChild<QWidget*>("hero-expanded");
  ASSERT_NE(open, nullptr);
  keys = KeysUnder(open);
  for (const std::string& k : {heroSwitchMatch(), exitMatch("default"), modeWordMatch("rule"), modeWordMatch("global"),
                               modeWordMatch("direct")})
    EXPECT_TRUE(Has(keys, k)) << k;
  EXPECT_GE(fl->launched(), 2);  // at least the exit and the switch
  QWidget* sw = nullptr;
  for (QWidget* w : SharedUnder(open))
    if (MatchOf(w) == heroSwitchMatch()) sw = w;
  ASSERT_NE(sw, nullptr);
  if (fl->flying() > 0) { EXPECT_FALSE(sw->isVisible()); }  // hidden until its image lands
  WaitUntil([&] { return fl->progress() >= 0.4 || fl->flying() == 0; });
  ui::testing::Keep(RenderWidget(page.get(), 1062, 690), "home-hero-opening");
  EXPECT_TRUE(WaitUntil([&] { return fl->flying() == 0; }));
  EXPECT_TRUE(sw->isVisible());

  // Another cell opens: the hero folds to a compact face and its elements fly there.
  int before = fl->launched();
  ui->home.open("traffic", "");
  Settle();
  EXPECT_GE(fl->launched(), before + 2);
  fl->finish();
  QWidget* compact = nullptr;
  for (QWidget* w : page->findChildren<QWidget*>())
    if (w->objectName().startsWith("hero-compact-")) compact = w;
  ASSERT_NE(compact, nullptr);
  EXPECT_TRUE(Has(KeysUnder(compact), exitMatch("default")));
  EXPECT_TRUE(Has(KeysUnder(compact), logoMatch()));
  page.reset();
}

}  // namespace
}  // namespace flights_test
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace flights_test {
namespace {

// A route group's row is one element in the routes cell's forms: its card, colour mark, name,
// exit and (once tested) delay carry the same keys in the normal rows and the compact rows, so
// folding the cell flies them there.
TEST(Flights, TheRouteRowsFlyBetweenTheRoutesCellsForms) {
  i18n::Set("en");
  RenderOptions o;
  o.width = 1062;
  o.height = 690;
  app::Snapshot s = Fixture("ok.json");
  for (auto& n : s.Nodes) n.Tested = n.Delay > 0;
  auto ui = FixtureUI(s, o);
  kit::SetStill(false);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  page->resize(1062, 690);
  page->show();
  Settle();
  auto* fl = page->findChild<Flights*>("home-flights");
  ASSERT_NE(fl, nullptr);
  auto* normal = page->findChild<QWidget*>("routes-normal-view");
  ASSERT_NE(normal, nullptr);
  std::vector<std::string> rowKeys = {boxMatch("card:g1"), swatchMatch("g1"),      routeNameMatch("g1"), exitMatch("g1"),
                                      delayMatch("g1"),    boxMatch("card:default"), exitMatch("routes:default")};
  auto keys = KeysUnder(normal);
  for (const std::string& k : rowKeys) EXPECT_TRUE(Has(keys, k)) << k;
  EXPECT_TRUE(Has(keys, boxMatch("card:direct")));
  // A delay that is no test's answer stays where it is.
  EXPECT_FALSE(Has(keys, delayMatch("direct")));

  int before = fl->launched();
  ui->home.open("apps", "");
  Settle();
  QWidget* rows = page->findChild<QWidget*>("compact-route-g1");
  ASSERT_NE(rows, nullptr) << "the routes cell folds to compact rows beside the open apps cell";
  keys = KeysUnder(rows->parentWidget());
  for (const std::string& k : rowKeys) EXPECT_TRUE(Has(keys, k)) << k;
  EXPECT_GE(fl->launched(), before + static_cast<int>(rowKeys.size()));
  fl->finish();
  page.reset();
}

}  // namespace
}  // namespace flights_test
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace flights_test {
namespace {

// Opening the routes cell grows the routes pane out of it: the cell's heading and every group
// both list (the fixture's "g1" is no group of its settings, so the pane leaves it out) fly
// from the normal rows into the pane's list: card, colour mark, name and exit.
TEST(Flights, TheRouteRowsFlyIntoTheExpandedRoutesCell) {
  i18n::Set("en");
  RenderOptions o;
  o.width = 1062;
  o.height = 690;
  app::Snapshot s = Fixture("ok.json");
  for (auto& n : s.Nodes) n.Tested = n.Delay > 0;
  auto ui = FixtureUI(s, o);
  kit::SetStill(false);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  std::unique_ptr<QWidget> page(HomePage(*ui, p, nullptr));
  page->setAttribute(Qt::WA_DontShowOnScreen, true);
  page->resize(1062, 690);
  page->show();
  Settle();
  auto* fl = page->findChild<Flights*>("home-flights");
  ASSERT_NE(fl, nullptr);
  int before = fl->launched();
  ui->home.open("routes", "");
  Settle();
  auto* pane = page->findChild<QWidget*>("routes-expanded");
  ASSERT_NE(pane, nullptr);
  std::vector<std::string> flown = {kickMatch("routes"),      boxMatch("card:direct"),  swatchMatch("direct"),
                                    routeNameMatch("direct"), exitMatch("direct"),      boxMatch("card:default"),
                                    swatchMatch("default"),   exitMatch("routes:default")};
  auto keys = KeysUnder(pane);
  for (const std::string& k : flown) EXPECT_TRUE(Has(keys, k)) << k;
  EXPECT_GE(fl->launched(), before + static_cast<int>(flown.size()));
  WaitUntil([&] { return fl->progress() >= 0.3 || fl->flying() == 0; });
  ui::testing::Keep(RenderWidget(page.get(), 1062, 690), "home-routes-opening");
  fl->finish();
  page.reset();
}

}  // namespace
}  // namespace flights_test
}  // namespace zorel::ui::home
