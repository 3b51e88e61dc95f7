#include "ui/desktop/home/apps.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScrollArea>
#include <QFile>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/home/page.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui::home {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;

app::EventView Ev(int64_t ns, std::string text, bool failed = false) {
  app::EventView e;
  e.Time = SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::nanoseconds(ns)));
  e.Text = std::move(text);
  e.Route = "g1";
  e.Failed = failed;
  return e;
}

TEST(Apps, PeakLimitsAndShares) {
  app::Tick t;
  EXPECT_EQ(appsPeak(t), 1);
  t.Apps = {{.App = "a", .Down = 0}, {.App = "b", .Down = 0}};
  EXPECT_EQ(appsPeak(t), 1);
  EXPECT_FLOAT_EQ(appShare(0, appsPeak(t)), 0);
  t.Apps = {{.App = "a", .Down = 400}, {.App = "b", .Down = 100}};
  EXPECT_FLOAT_EQ(appShare(400, appsPeak(t)), 100);
  EXPECT_FLOAT_EQ(appShare(100, appsPeak(t)), 25);
  EXPECT_EQ(normalAppCount(129), 1u);
  EXPECT_EQ(normalAppCount(130), 2u);
  struct L {
    float h;
    int want;
  } ls[] = {{120, 1}, {164, 1}, {165, 2}, {184, 2}, {185, 3}, {245, 6}, {600, 6}};
  for (const auto& l : ls) EXPECT_EQ(eventLimit(l.h), l.want) << l.h;
}

TEST(Apps, EventKeysStayAcrossTicks) {
  // Newest first: three twins at the same nanosecond, the oldest last.
  std::vector<app::EventView> ev = {Ev(5, "x → b"), Ev(7, "a → h"), Ev(7, "a → h"), Ev(7, "a → h")};
  auto k = keyEvents(ev);
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k[3].key, "7:a → h:0");
  EXPECT_EQ(k[2].key, "7:a → h:1");
  EXPECT_EQ(k[1].key, "7:a → h:2");
  EXPECT_EQ(k[0].key, "5:x → b:0");
  // A newer event in front changes no key behind it.
  ev.insert(ev.begin(), Ev(9, "new"));
  EXPECT_EQ(keyEvents(ev)[4].key, "7:a → h:0");
  // When the oldest twin leaves, the next one takes its key.
  ev.pop_back();
  EXPECT_EQ(keyEvents(ev)[3].key, "7:a → h:0");
}

TEST(Apps, EventShelfHoldsOnlyWhatIsShown) {
  // Ten thousand events pass through a six-line list, one new one per tick: the list remembers
  // the six it shows, and a key that left reads as an empty event.
  EventShelf shelf;
  std::vector<app::EventView> ev;
  std::vector<std::string> keys;
  for (int i = 0; i < 10000; ++i) {
    ev.insert(ev.begin(), Ev(1000 + i, "e" + std::to_string(i)));
    if (ev.size() > 50) ev.pop_back();
    keys = shelf.take(keyEvents(ev), 6);
    ASSERT_LE(shelf.size(), 6u) << i;
  }
  ASSERT_EQ(keys.size(), 6u);
  EXPECT_EQ(shelf.at(keys[0]).Text, "e9999");
  EXPECT_EQ(shelf.at(keys[5]).Text, "e9994");
  EXPECT_EQ(shelf.at("1000:e0:0").Text, "");
  // No limit keeps every event of the tick, still only those.
  EXPECT_EQ(shelf.take(keyEvents(ev), -1).size(), 50u);
  EXPECT_EQ(shelf.size(), 50u);
}

TEST(Apps, PauseCountsNewEvents) {
  app::Tick t;
  t.Events = {Ev(30, "c"), Ev(20, "b"), Ev(10, "a")};
  std::vector<app::EventView> frozen = {Ev(20, "b"), Ev(10, "a")};
  EXPECT_EQ(newSincePause(frozen, t), 1);
  EXPECT_EQ(newSincePause({}, t), 3);  // paused with no events: every new one counts
}

// ---- the cell ----

struct Cell {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> page;
  QWidget* cell() { return page->findChild<QWidget*>("cell-apps"); }
};

Cell MakeCell() {
  kit::SetStill(true);
  i18n::Set("en");
  QFile f(QString(ZOREL_FIXTURES) + "/ok.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  RenderOptions o;
  o.width = 1062;
  o.height = 690;
  Cell c;
  c.ui = FixtureUI(SnapshotFromJson(Json::parse(f.readAll().toStdString())), o);
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  c.page.reset(HomePage(*c.ui, p, nullptr));
  c.page->setAttribute(Qt::WA_DontShowOnScreen, true);
  c.page->resize(1062, 690);
  c.page->show();
  Settle();
  return c;
}

Tick AppsTick(std::vector<std::pair<std::string, int64_t>> apps, std::vector<app::EventView> events) {
  Tick t;
  for (auto& [name, down] : apps) t.Apps.push_back({.App = name, .Host = "127.0.0.1", .Route = "g1", .Down = down, .Conns = 2});
  t.Events = std::move(events);
  t.Active = 4;
  return t;
}

TEST(AppsCell, RowsKeepTheirWidgetsAndPauseFreezesEvents) {
  auto c = MakeCell();
  EXPECT_TRUE(Shows(c.cell(), "No connections through Zorel right now"));
  EXPECT_TRUE(Shows(c.cell(), "No traffic through Zorel"));
  c.ui->tick.Set(AppsTick({{"curl", 2000}, {"<b>x</b>", 1000}}, {Ev(1'000'000'000, "curl → 127.0.0.1")}));
  Settle();
  QWidget* curl = c.cell()->findChild<QWidget*>("app-curl");
  QWidget* x = c.cell()->findChild<QWidget*>("app-<b>x</b>");
  ASSERT_NE(curl, nullptr);
  ASSERT_NE(x, nullptr);
  EXPECT_TRUE(Shows(c.cell(), "<b>x</b>"));  // outside text stays plain
  EXPECT_TRUE(Shows(c.cell(), "curl → 127.0.0.1"));
  EXPECT_TRUE(Shows(c.cell(), "4 connections · Live"));
  // Swapped places: the same rows, the texts follow.
  c.ui->tick.Set(AppsTick({{"<b>x</b>", 3000}, {"curl", 1000}}, {Ev(1'000'000'000, "curl → 127.0.0.1")}));
  Settle();
  EXPECT_EQ(c.cell()->findChild<QWidget*>("app-curl"), curl);
  EXPECT_EQ(c.cell()->findChild<QWidget*>("app-<b>x</b>"), x);
  EXPECT_TRUE(Shows(x, "2.93 KB/s"));

  auto* pause = c.cell()->findChild<QAbstractButton*>("pause");
  ASSERT_NE(pause, nullptr);
  pause->click();
  Settle();
  c.ui->tick.Set(AppsTick({{"curl", 10}}, {Ev(2'000'000'000, "wget → 127.0.0.1"), Ev(1'000'000'000, "curl → 127.0.0.1")}));
  Settle();
  EXPECT_FALSE(Shows(c.cell(), "wget → 127.0.0.1"));
  EXPECT_TRUE(Shows(c.cell(), "4 connections · Paused · 1 new"));
  c.cell()->findChild<QAbstractButton*>("pause")->click();
  Settle();
  EXPECT_TRUE(Shows(c.cell(), "wget → 127.0.0.1"));
  EXPECT_TRUE(Shows(c.cell(), "4 connections · Live"));
}

TEST(AppsCell, ExpandedListsEveryAppAndOpensTheActivity) {
  auto c = MakeCell();
  c.ui->tick.Set(AppsTick({{"curl", 2000}, {"Firefox 浏览器 with a very long name indeed", 1000}, {"ssh", 5}},
                          {Ev(1'000'000'000, "curl → 127.0.0.1", true)}));
  c.ui->home.open("apps", "");
  Settle();
  EXPECT_TRUE(Shows(c.cell(), "Apps and live events"));
  EXPECT_TRUE(Shows(c.cell(), "ssh"));
  EXPECT_TRUE(Shows(c.cell(), "Failed"));
  Keep(ui::RenderWidget(c.page.get(), 1062, 690), "home-apps-open-light-en");
  auto* row = c.cell()->findChild<QAbstractButton*>("app-ssh");
  ASSERT_NE(row, nullptr);
  row->click();
  Settle();
  EXPECT_EQ(c.ui->page.Peek(), "activity");
  EXPECT_EQ(c.ui->act.tab.Peek(), "conns");
  EXPECT_EQ(c.ui->home.x.Peek(), "apps");  // the board stays open
  // The activity screen lists that app's connections, every status.
  ASSERT_EQ(Act(*c.ui).conds.Peek().size(), 1u);
  EXPECT_EQ(Act(*c.ui).conds.Peek()[0], (activity::Cond{"app", false, {"ssh"}}));
  c.ui->page.Set("home");
  Settle();
  auto* all = c.cell()->findChild<QAbstractButton*>("view-activity");
  ASSERT_NE(all, nullptr);
  all->click();
  Settle();
  EXPECT_EQ(c.ui->page.Peek(), "activity");
  EXPECT_TRUE(Act(*c.ui).conds.Peek().empty());
  c.ui->page.Set("home");
  c.ui->home.fold();
  Settle();
  // Folded by another cell: the busiest app is the value, the next two are rows.
  c.ui->home.open("routes", "");
  Settle();
  EXPECT_TRUE(Shows(c.cell(), "curl"));
  kit::SetStill(false);
}

// Where the pieces of each view stand: in the normal row the host follows the name closer
// than the row's gap; an expanded row reaches 6 px past the kickers on both sides and has its
// hair under it, the events box keyed for that view; the compact tail shows the events' texts
// alone, 12 px in mute, a failure too.
TEST(AppsCell, EachViewPlacesItsPieces) {
  auto c = MakeCell();
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  c.ui->tick.Set(AppsTick({{"curl", 2000}, {"ssh", 1000}, {"git", 10}},
                          {Ev(3'000'000'000, "git → 127.0.0.1", true), Ev(2'000'000'000, "ssh → 127.0.0.1")}));
  Settle();
  auto leftIn = [](QWidget* w, QWidget* root) { return w->mapTo(root, QPoint(0, 0)).x(); };
  {
    QWidget* row = c.cell()->findChild<QWidget*>("app-curl");
    ASSERT_NE(row, nullptr);
    auto* name = row->findChild<QWidget*>("name");
    auto* host = row->findChild<QWidget*>("host");
    ASSERT_NE(name, nullptr);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(leftIn(host, row) - (leftIn(name, row) + name->width()), 6) << "the host 6 px after the name";
  }
  c.ui->home.open("apps", "");
  Settle();
  {
    auto* scroll = c.cell()->findChild<QScrollArea*>("apps-x");
    ASSERT_NE(scroll, nullptr);
    QWidget* body = scroll->widget();
    auto* row = c.cell()->findChild<QWidget*>("app-ssh");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(leftIn(row, body), 18) << "6 px past the 24-px padding";
    EXPECT_EQ(body->width() - (leftIn(row, body) + row->width()), 18);
    auto* eventsX = body->findChild<QWidget*>("events-x");
    ASSERT_NE(eventsX, nullptr);
    EXPECT_EQ(leftIn(eventsX, body), 24) << "the rest keeps the padding";
    auto* rule = row->findChild<QWidget*>("row-rule", Qt::FindDirectChildrenOnly);
    ASSERT_NE(rule, nullptr) << "the row's hair along its foot";
    EXPECT_EQ(rule->geometry(), row->rect());
    auto* name = row->findChild<QWidget*>("name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->toolTip().toStdString(), "ssh") << "the full name, cut or not";
  }
  // Folded by another open cell to a compact form with room for its tail.
  QWidget* events = nullptr;
  for (const char* open : {"routes", "hero", "map", "traffic"}) {
    c.ui->home.fold();
    c.ui->home.open(open, "");
    Settle();
    if ((events = c.cell()->findChild<QWidget*>("events"))) break;
  }
  {
    ASSERT_NE(events, nullptr);
    auto lines = events->findChildren<controls::Text*>("event");
    ASSERT_EQ(lines.size(), 2u);
    for (auto* t : lines) {
      SCOPED_TRACE(t->text().toStdString());
      EXPECT_EQ(t->font().pixelSize(), 12);
      EXPECT_EQ(t->color(), p.mute) << "a failed event too";
    }
    EXPECT_FALSE(Shows(c.cell(), "Failed")) << "the text alone";
  }
  kit::SetStill(false);
}

}  // namespace
}  // namespace zorel::ui::home
