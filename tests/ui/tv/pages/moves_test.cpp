#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>

#include "routes/build.h"
#include "routes/services.h"
#include "support.h"
#include "ui/desktop/activity/state.h"
#include "ui/desktop/providers/page.h"
#include "ui/desktop/routes/model.h"
#include "ui/desktop/routes/page.h"
#include "ui/window/tv_moves.h"

namespace zorel::ui {
namespace {

using namespace tvtest;
using testing::Settle;

// A list of three items in a signal, each row carrying the reorder pair through the seam the
// desktop lists use.
struct Listed {
  std::shared_ptr<kit::Signal<std::vector<std::string>>> order =
      std::make_shared<kit::Signal<std::vector<std::string>>>(std::vector<std::string>{"a", "b", "c"});
  View v;
  explicit Listed(std::shared_ptr<UI> ui) {
    auto order_ = order;
    v = Build(std::move(ui), false, 400, 300, [order_](UI& u, const theme::Pal& p, QWidget* at) {
      UI* pu = &u;
      return kit::List<std::string>(
          at, [order_] { return order_->Get(); }, [](const std::string& s) { return s; },
          [pu, p, order_](const std::string& id, QWidget* in) {
            auto* row = new QWidget(in);
            row->setObjectName(QString::fromStdString("row:" + id));
            auto* l = new QHBoxLayout(row);
            QWidget* pair = tvMovesFor(
                *pu, p, row, "t:" + id, [id] { return id; },
                [order_, id] {
                  auto n = tvNeighbours(order_->Get(), id);
                  return std::make_pair(!n.first.empty(), !n.second.empty());
                },
                [order_, id](bool up) {
                  auto o = order_->Peek();
                  auto n = tvNeighbours(o, id);
                  const std::string& other = up ? n.first : n.second;
                  auto i = std::find(o.begin(), o.end(), id), j = std::find(o.begin(), o.end(), other);
                  std::iter_swap(i, j);
                  order_->Set(o);
                });
            l->addWidget(pair);
            return row;
          });
    });
  }
  QAbstractButton* button(const std::string& id, int i) {
    return v.find<QWidget>("tv-moves:t:" + id)->findChild<QAbstractButton*>(QString::number(i));
  }
  // The key of the registered element that has the focus once the loop has run.
  std::string focusKey() {
    auto& s = tvs(*v.ui);
    auto focused = [&] {
      for (const auto& [k, w] : s.els)
        if (w && w->hasFocus()) return k;
      return std::string();
    };
    testing::WaitUntil([&] { return !focused().empty() && s.refocus.empty(); }, std::chrono::milliseconds(500));
    if (!s.refocus.empty()) return "waiting: " + s.refocus;
    return focused();
  }
};

TEST(TvReorder, EndsAreOffAndTheFocusIsHandedOverAtAnEnd) {
  i18n::Set("en");
  Listed l(MakeUI(app::Snapshot{}));
  ASSERT_NE(l.v.find("tv-moves:t:a"), nullptr);
  // The first item cannot move up: its up button is off, drawn faint on the second hairline.
  EXPECT_FALSE(l.button("a", 0)->isEnabled());
  EXPECT_TRUE(l.button("a", 1)->isEnabled());
  EXPECT_EQ(l.button("a", 0)->accessibleName().toStdString(), "Move a up");
  EXPECT_EQ(l.button("b", 1)->accessibleName().toStdString(), "Move b down");
  auto* arrow = l.button("a", 0)->findChild<controls::Text*>();
  ASSERT_TRUE(arrow);
  EXPECT_EQ(arrow->color(), l.v.p.faint);
  // Pressing the off button does nothing.
  l.button("a", 0)->click();
  Settle();
  EXPECT_EQ(l.order->Peek(), (std::vector<std::string>{"a", "b", "c"}));

  // The second item moved up becomes the first: its up button is off now and the focus goes
  // to its down button.
  l.button("b", 0)->setFocus();
  l.button("b", 0)->click();
  Settle();
  EXPECT_EQ(l.order->Peek(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_FALSE(l.button("b", 0)->isEnabled());
  EXPECT_EQ(l.focusKey(), "tv-moved:t:b:1");

  // The last but one moved down becomes the last: the focus goes to its up button.
  l.button("a", 1)->click();
  Settle();
  EXPECT_EQ(l.order->Peek(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(l.focusKey(), "tv-moved:t:a:0");

  l.button("c", 0)->click();
  Settle();
  EXPECT_EQ(l.order->Peek(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(l.focusKey(), "tv-moved:t:c:1");  // c is first now: handed over again
  l.button("b", 1)->click();
  Settle();
  EXPECT_EQ(l.order->Peek(), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(l.focusKey(), "tv-moved:t:b:0");
  // A move that ends in the middle keeps the focus on the pressed button.
  l.button("b", 0)->click();
  Settle();
  EXPECT_EQ(l.order->Peek(), (std::vector<std::string>{"c", "b", "a"}));
  EXPECT_EQ(l.focusKey(), "tv-moved:t:b:0");
}

TEST(TvReorder, TheDesktopProvidersListMovesAnEntry) {
  i18n::Set("en");
  providers::RegisterProvidersPage();
  app::Snapshot s;
  s.Providers = {Prov("p1", "Home"), Prov("p2", "Office"), Prov("p3", "Travel")};
  auto v = Build(MakeUI(s, nullptr, "providers"), false, 1280, 720,
                 [](UI& u, const theme::Pal& p, QWidget* at) { return tvFull(u, p, at, "providers"); });
  auto* up = v.find<QWidget>("tv-moves:prov:p2")->findChild<QAbstractButton*>("0");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->accessibleName().toStdString(), "Move Office up");
  up->click();
  Settle();
  std::vector<std::string> ids;
  for (const auto& p : v.ui->snap.Peek()->Providers) ids.push_back(p.ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"p2", "p1", "p3"}));
  EXPECT_FALSE(v.find<QWidget>("tv-moves:prov:p2")->findChild<QAbstractButton*>("0")->isEnabled());
  // A renamed provider's buttons say its new name.
  app::Snapshot renamed = *v.ui->snap.Peek();
  renamed.Providers[0].Name = "Work";
  v.ui->setSnapshot(renamed);
  Settle();
  EXPECT_EQ(v.find<QWidget>("tv-moves:prov:p2")->findChild<QAbstractButton*>("1")->accessibleName().toStdString(),
            "Move Work down");
}

// Up and down go by the stored provider order, across the side list's sections: a local
// provider stored second moves up to the first place even though its section starts with it.
TEST(TvReorder, ProvidersMoveInTheStoredOrder) {
  i18n::Set("en");
  providers::RegisterProvidersPage();
  app::Snapshot s;
  s.Providers = {Prov("p1", "Home"), Prov("l1", "Mine", "link"), Prov("p3", "Travel")};
  auto v = Build(MakeUI(s, nullptr, "providers"), false, 1280, 720,
                 [](UI& u, const theme::Pal& p, QWidget* at) { return tvFull(u, p, at, "providers"); });
  auto ids = [&] {
    std::vector<std::string> out;
    for (const auto& p : v.ui->snap.Peek()->Providers) out.push_back(p.ID);
    return out;
  };
  auto button = [&](const std::string& id, int i) {
    return v.find<QWidget>("tv-moves:prov:" + id)->findChild<QAbstractButton*>(QString::number(i));
  };
  ASSERT_TRUE(button("l1", 0));
  // The buttons stand beside the entry, in a row that holds both, in the side list's width.
  QWidget* row = v.find<QWidget>("tv:l1");
  ASSERT_TRUE(row);
  QWidget* entry = row->findChild<QWidget*>("l1");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(row->isAncestorOf(button("l1", 0)));
  EXPECT_FALSE(entry->isAncestorOf(button("l1", 0)));
  EXPECT_EQ(v.find<QWidget>("side")->width(), 200);
  EXPECT_TRUE(button("l1", 0)->isEnabled());
  EXPECT_TRUE(button("l1", 1)->isEnabled());
  EXPECT_FALSE(button("p3", 1)->isEnabled());
  button("l1", 1)->click();
  Settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"p1", "p3", "l1"}));
  EXPECT_FALSE(button("l1", 1)->isEnabled());
  button("l1", 0)->click();
  Settle();
  button("l1", 0)->click();
  Settle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"l1", "p1", "p3"}));
  EXPECT_FALSE(button("l1", 0)->isEnabled());
}

TEST(TvReorder, TheDesktopRouteGroupsMoveInMatchOrder) {
  i18n::Set("en");
  auto v = Build(MakeUI(OkFixture(), nullptr, "routes"), false, 1280, 720,
                 [](UI& u, const theme::Pal& p, QWidget* at) { return RoutesPage(u, p, at); });
  EXPECT_FALSE(v.find("tv-moves:group:default"));  // the catch-all stays at the foot
  auto order = [&] {
    std::vector<std::string> ids;
    for (const auto& g : v.ui->shownSettings().Routing.MovableOrder()) ids.push_back(g);
    return ids;
  };
  auto before = order();
  ASSERT_GE(before.size(), 2u);
  ASSERT_TRUE(v.find("tv-moves:group:" + before[0]));
  // The first group in match order cannot move up.
  EXPECT_FALSE(v.find<QWidget>("tv-moves:group:" + before[0])->findChild<QAbstractButton*>("0")->isEnabled());
  auto* down = v.find<QWidget>("tv-moves:group:" + before[0])->findChild<QAbstractButton*>("1");
  ASSERT_TRUE(down && down->isEnabled());
  down->click();
  Settle();
  auto after = order();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after[0], before[1]);
  EXPECT_EQ(after[1], before[0]);
}

TEST(TvReorder, AGroupsRuleSetsMoveAmongThemselves) {
  i18n::Set("en");
  settings::Settings st;
  std::string first = st.Routing.AddRuleSet(st.Rules, "ai", "Ads list", "https://one.example/a.list");
  std::string second = st.Routing.AddRuleSet(st.Rules, "ai", "Second list", "https://two.example/b.list");
  app::Snapshot snap;
  for (const auto& r : routes::Build(st.Routing, st.Rules)) {
    app::RouteView rv;
    rv.ID = r.ID;
    rv.Name = routes::Title(r);
    snap.Routes.push_back(rv);
  }
  snap.Settings = st;
  auto ui = MakeUI(snap, nullptr, "routes");
  openRoutes(*ui, "ai", "");
  ui->home.dtab.Set("rules");
  auto v = Build(ui, false, 1280, 720, [](UI& u, const theme::Pal& p, QWidget* at) { return RoutesPage(u, p, at); });
  auto sets = [&] {
    std::vector<std::string> ids;
    for (const auto& r : routes::Build(ui->shownSettings().Routing, ui->shownSettings().Rules))
      if (r.ID == "ai")
        for (const auto& sv : r.Services)
          if (!sv.Source.empty()) ids.push_back(sv.ID);
    return ids;
  };
  ASSERT_EQ(sets(), (std::vector<std::string>{first, second}));
  auto* pair = v.find<QWidget>("tv-moves:set:" + second);
  ASSERT_TRUE(pair);
  auto* up = pair->findChild<QAbstractButton*>("0");
  EXPECT_EQ(up->accessibleName().toStdString(), "Move Second list up");
  EXPECT_FALSE(pair->findChild<QAbstractButton*>("1")->isEnabled());
  up->click();
  Settle();
  EXPECT_EQ(sets(), (std::vector<std::string>{second, first}));
  EXPECT_FALSE(v.find<QWidget>("tv-moves:set:" + second)->findChild<QAbstractButton*>("0")->isEnabled());
}

// ---- Back from a full page ----

TEST(TvFullPage, BackGivesTheFocusToTheTabsLink) {
  i18n::Set("en");
  volatile auto keepLinked = &ActivityPage;  // its file registers the desktop page
  (void)keepLinked;
  auto ui = MakeUI(OkFixture(), nullptr, "activity");
  // The page area as the shell builds it: the full page while one is open, else the tab.
  auto v = Build(ui, false, 1280, 720, [](UI& u, const theme::Pal& p, QWidget* at) {
    UI* pu = &u;
    return kit::Rebuild<std::string>(
        at, [pu] { return tvs(*pu).full.Get(); },
        [pu, p](QWidget* in) -> QWidget* {
          std::string full = kit::Untracked([&] { return tvs(*pu).full.Peek(); });
          return full.empty() ? tvActivity(*pu, p, in) : tvFull(*pu, p, in, full);
        });
  });
  auto* link = v.find<QAbstractButton>("tv-full:activity");
  ASSERT_TRUE(link);
  link->setFocus();
  link->click();
  Settle();
  EXPECT_EQ(tvs(*ui).full.Peek(), "activity");
  EXPECT_TRUE(v.has("tv-full"));
  EXPECT_FALSE(v.has("tv-full:activity"));
  tvBack(*ui);
  Settle();
  auto* again = v.find<QWidget>("tv-full:activity");
  ASSERT_TRUE(again);  // the tab's page is back, its link under the same key
  testing::WaitUntil([&] { return again->hasFocus(); }, std::chrono::milliseconds(500));
  EXPECT_TRUE(again->hasFocus()) << "waiting: " << tvs(*ui).refocus;
}

}  // namespace
}  // namespace zorel::ui
