// The board's finer motion: exit texts and the hero's delay figure morph into their new text,
// the compact route rows' exit and delay resize where they stand instead of flying, the apps
// cell's rows glide when they swap and new event lines settle from above, and only the parts
// that should fly between the apps cell's views carry match keys. Animations are set to a time
// by hand, never waited for.
#include <gtest/gtest.h>

#include <QFile>
#include <QVariantAnimation>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/home/flights.h"
#include "ui/desktop/home/page.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::home {
namespace motion_test {
namespace {

using controls::Text;
using ui::testing::Settle;

app::Snapshot Tested() {
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  app::Snapshot s = SnapshotFromJson(Json::parse(f.readAll().toStdString()));
  for (auto& n : s.Nodes) n.Tested = n.Delay > 0;
  // The hero shows the default group's exit node.
  for (auto& n : s.Nodes)
    if (n.Display == "Frankfurt Hetzner 02") s.Exit = app::Exit{n.Name, n.Where};
  return s;
}

struct Board {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> page;
  explicit Board(const app::Snapshot& s) {
    i18n::Set("en");
    kit::SetStill(false);
    RenderOptions o;
    o.width = 1062;
    o.height = 690;
    ui = FixtureUI(s, o);
    theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
    page.reset(HomePage(*ui, p, nullptr));
    page->setAttribute(Qt::WA_DontShowOnScreen, true);
    page->resize(1062, 690);
    page->show();
    Settle();
  }
  QWidget* cell(const char* id) { return page->findChild<QWidget*>(QString("cell-") + id); }
  // The running animations of a kind under w, held still.
  static std::vector<QVariantAnimation*> running(QWidget* w, const char* name) {
    std::vector<QVariantAnimation*> out;
    for (auto* a : w->findChildren<QVariantAnimation*>())
      if (a->objectName() == QLatin1String(name) && a->state() != QAbstractAnimation::Stopped) {
        a->pause();
        out.push_back(a);
      }
    return out;
  }
};

Text* TextShowing(QWidget* root, const char* name, const QString& part) {
  for (Text* t : root->findChildren<Text*>(name))
    if (t->isVisible() && t->text().contains(part)) return t;
  return nullptr;
}

QWidget* WithMatch(QWidget* root, const std::string& key) {
  for (QWidget* w : SharedUnder(root))
    if (MatchOf(w) == key) return w;
  return nullptr;
}

// A new exit node's name and a new delay: the hero's headline and the default route row's exit
// morph in place, the hero's rebuilt delay figure morphs from the figure it replaces.
TEST(BoardMotion, ExitTextsAndTheHerosDelayMorphIntoTheirNewText) {
  app::Snapshot s = Tested();
  Board b(s);
  QPointer<Text> headline = TextShowing(b.cell("hero"), "exit-text", "Frankfurt Hetzner 02");
  QPointer<Text> routeExit = TextShowing(b.cell("routes"), "exit", "Frankfurt Hetzner 02");
  ASSERT_TRUE(headline);
  ASSERT_TRUE(routeExit);
  ASSERT_NE(TextShowing(b.cell("hero"), "delay", "151"), nullptr);
  EXPECT_FALSE(headline->morphing());
  for (auto& n : s.Nodes)
    if (n.Display == "Frankfurt Hetzner 02") {
      n.Display = "Frankfurt Hetzner 05";
      n.Delay = 98;
    }
  b.ui->snap.Set(s);
  Settle();
  ASSERT_TRUE(headline);
  ASSERT_TRUE(routeExit);
  EXPECT_TRUE(headline->text().contains("Frankfurt Hetzner 05"));
  EXPECT_TRUE(headline->morphing());
  EXPECT_TRUE(headline->leavingText().contains("Frankfurt Hetzner 02"));
  EXPECT_TRUE(routeExit->morphing());
  EXPECT_TRUE(routeExit->leavingText().contains("Frankfurt Hetzner 02"));
  Text* delay = TextShowing(b.cell("hero"), "delay", "98");
  ASSERT_NE(delay, nullptr);
  EXPECT_TRUE(delay->morphing());
  EXPECT_EQ(delay->leavingText(), "151");
  // The same change under the still flag shows the new texts at once.
  kit::SetStill(true);
  for (auto& n : s.Nodes)
    if (n.Display == "Frankfurt Hetzner 05") n.Display = "Frankfurt Hetzner 06";
  b.ui->snap.Set(s);
  Settle();
  for (auto* a : Board::running(b.page.get(), "text-morph")) a->setCurrentTime(a->duration());
  Settle();
  for (auto* a : Board::running(b.page.get(), "text-morph")) a->setCurrentTime(a->duration());
  Settle();
  ASSERT_TRUE(headline);
  EXPECT_FALSE(headline->morphing());
  kit::SetStill(false);
}

// A staying element is not flown from the old element's place: it keeps its own place and
// only its size goes from the old element's to its own; a shared one flies between the places.
TEST(BoardMotion, AStayingElementResizesInItsOwnPlace) {
  kit::SetStill(false);
  QWidget board;
  board.setAttribute(Qt::WA_DontShowOnScreen, true);
  board.resize(400, 300);
  auto* fl = new Flights(&board);
  auto* oldView = new QWidget(&board);
  oldView->setGeometry(0, 0, 400, 300);
  auto place = [](QWidget* parent, QRect r) {
    auto* w = new QWidget(parent);
    w->setGeometry(r);
    return w;
  };
  Share(place(oldView, QRect(10, 10, 100, 20)), exitMatch("g1"));
  Share(place(oldView, QRect(10, 40, 100, 20)), routeNameMatch("g1"));
  board.show();
  Settle();
  fl->leaving(nullptr, oldView, false);
  delete oldView;
  auto* newView = new QWidget(&board);
  newView->setGeometry(0, 0, 400, 300);
  QWidget* exit = place(newView, QRect(200, 100, 50, 10));
  Stay(exit, exitMatch("g1"));
  QWidget* name = place(newView, QRect(200, 140, 50, 10));
  Share(name, routeNameMatch("g1"));
  newView->show();
  fl->entering(newView, false);
  Settle();
  auto fly = Board::running(fl, "board-fly");
  ASSERT_EQ(fly.size(), 1u);
  fly[0]->setCurrentTime(kit::kSmoothMs / 2);
  std::map<std::string, QRectF> drawn;
  for (auto& [k, r] : fl->drawn()) drawn[k] = r;
  ASSERT_TRUE(drawn.count(exitMatch("g1")));
  ASSERT_TRUE(drawn.count(routeNameMatch("g1")));
  QRectF stay = drawn[exitMatch("g1")], flies = drawn[routeNameMatch("g1")];
  EXPECT_DOUBLE_EQ(stay.left(), 200);
  EXPECT_DOUBLE_EQ(stay.center().y(), 105);
  EXPECT_GT(stay.width(), 50);
  EXPECT_LT(stay.width(), 100);
  EXPECT_GT(flies.left(), 10);
  EXPECT_LT(flies.left(), 200);
  fl->finish();
  EXPECT_TRUE(exit->isVisible());
}

// The compact route rows give their exit and delay that kind; their colour bar is scaled.
TEST(BoardMotion, CompactRouteRowsKeepTheirExitAndDelayInPlace) {
  Board b(Tested());
  b.ui->home.open("apps", "");
  Settle();
  QWidget* row = b.page->findChild<QWidget*>("compact-route-g1");
  ASSERT_NE(row, nullptr);
  for (const char* part : {"exit-part", "delay-part"}) {
    QWidget* w = row->findChild<QWidget*>(part);
    ASSERT_NE(w, nullptr) << part;
    EXPECT_TRUE(w->property("zorel-match-stay").toBool()) << part;
  }
  QWidget* bar = WithMatch(row, swatchMatch("g1"));
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->property("zorel-match-scale").toBool());
  EXPECT_FALSE(bar->property("zorel-match-stay").toBool());
}

Tick AppsTick(std::vector<std::pair<std::string, int64_t>> apps, std::vector<std::pair<int64_t, std::string>> events) {
  Tick t;
  for (auto& [name, down] : apps) t.Apps.push_back({.App = name, .Host = "127.0.0.1", .Route = "g1", .Down = down, .Conns = 2});
  for (auto& [ns, text] : events) {
    app::EventView e;
    e.Time = SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::nanoseconds(ns)));
    e.Text = text;
    e.Route = "g1";
    t.Events.push_back(e);
  }
  t.Active = 4;
  return t;
}

// The apps cell: swapped rows glide, a new event line settles from above; the event's text
// (not its line), the rates and the busiest app's name carry the keys that fly between views.
TEST(BoardMotion, AppRowsGlideEventsSettleAndTheRightPartsFly) {
  Board b(Tested());
  QWidget* cell = b.cell("apps");
  ASSERT_NE(cell, nullptr);
  b.ui->tick.Set(AppsTick({{"curl", 2000}, {"wget", 1000}}, {{1'000'000'000, "curl → 127.0.0.1"}}));
  Settle();
  QWidget* line = nullptr;
  for (QWidget* w : cell->findChildren<QWidget*>("event"))
    if (w->isVisible()) line = w;
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(MatchOf(line), "") << "the line itself does not fly";
  QWidget* text = line->findChild<QWidget*>("event-text");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(MatchOf(text).rfind(eventMatch(""), 0), 0u) << MatchOf(text);
  QWidget* curl = cell->findChild<QWidget*>("app-curl");
  ASSERT_NE(curl, nullptr);
  EXPECT_NE(WithMatch(curl, rateMatch("curl")), nullptr);
  EXPECT_NE(WithMatch(curl, appMatch("curl")), nullptr);

  EXPECT_TRUE(Board::running(cell, "list-move").empty());
  b.ui->tick.Set(AppsTick({{"wget", 3000}, {"curl", 1000}},
                          {{2'000'000'000, "wget → 127.0.0.1"}, {1'000'000'000, "curl → 127.0.0.1"}}));
  Settle();
  EXPECT_EQ(cell->findChild<QWidget*>("app-curl"), curl);
  EXPECT_EQ(Board::running(cell, "list-move").size(), 2u) << "both rows glide to their new places";
  EXPECT_EQ(Board::running(cell, "list-enter").size(), 1u) << "the new event line settles from above";

  // Compact beside the open traffic cell: the busiest app is the value, flying into its row.
  b.ui->home.open("traffic", "");
  Settle();
  QWidget* top = cell->findChild<QWidget*>("top-app");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(MatchOf(top), appMatch("wget"));
  QWidget* second = cell->findChild<QWidget*>("app-curl");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(WithMatch(second, rateMatch("curl")), nullptr);
  int shared = 0;
  for (QWidget* e : cell->findChildren<QWidget*>("event")) shared += MatchOf(e).rfind(eventMatch(""), 0) == 0;
  EXPECT_EQ(shared, 2) << "each compact event text flies";
}

}  // namespace
}  // namespace motion_test
}  // namespace zorel::ui::home
