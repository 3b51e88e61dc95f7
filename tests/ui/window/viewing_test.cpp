// What the window reports of the nodes it shows: counted registrations per page, one report
// per loop turn, no report when nothing changed.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>

#include "ui/base/controls/widgets.h"
#include "ui/support/render.h"
#include "ui/window/ui.h"

namespace zorel::ui {
namespace {

using ui::testing::Settle;

// Keeps the reports in the order they arrive, so a test can check both how many came and what the
// newest one holds.
struct Reports {
  struct One {
    std::string view;
    std::vector<speed::Target> tests;
    std::vector<std::string> pings;
  };
  std::vector<One> got;
};

// Members are destroyed in reverse order: the widgets under `root` go first, while `ui` and the
// `reports` that the callback writes to still exist. Keep `root` declared last.
struct Viewed {
  Reports reports;
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
  Viewed() {
    auto a = std::make_shared<Actions>();
    // The callback holds a bare `this`, so a Viewed must stay where it was constructed; the tests
    // keep it as a local.
    a->setViewing = [this](const std::string& v, std::vector<speed::Target> t, std::vector<std::string> p) {
      reports.got.push_back({v, std::move(t), std::move(p)});
    };
    ui = UI::newUI(a);
    // The name given here comes back as the `view` of the reports.
    ui->watch(root.get(), "window");
    Settle();
  }
  // A widget of the window that shows something.
  QWidget* shows(const std::string& page, const std::string& node, const std::string& url) {
    // Owned by `root`, so it dies with the window unless a test deletes it earlier; Qt then takes
    // it off the parent's child list.
    auto* w = new QWidget(root.get());
    ui->seeOn(w, page, node, url);
    return w;
  }
  // Needs at least one report: back() on an empty vector is undefined.
  const Reports::One& last() { return reports.got.back(); }
};

// Keeps the order it is given, so an expected list must be written in the order the report uses.
std::vector<speed::Target> T(std::initializer_list<std::pair<const char*, const char*>> l) {
  std::vector<speed::Target> out;
  for (auto& [n, u] : l) out.push_back({n, u});
  return out;
}

TEST(Viewing, ReportsTheActivePageOnlyAndFollowsPageChanges) {
  Viewed v;
  v.ui->setViewPage(v.root.get(), "home");
  v.shows("home", "Tokyo 01", "https://a.test/");
  v.shows("routes", "Osaka", "https://b.test/");
  // Registered while home is active, so this ping stays out of the first report and appears once
  // the page is routes.
  v.ui->seePingOn(new QWidget(v.root.get()), "routes", "Osaka");
  Settle();
  ASSERT_FALSE(v.reports.got.empty());
  EXPECT_EQ(v.last().view, "window");
  EXPECT_EQ(v.last().tests, T({{"Tokyo 01", "https://a.test/"}}));
  EXPECT_TRUE(v.last().pings.empty());

  v.ui->setViewPage(v.root.get(), "routes");
  Settle();
  EXPECT_EQ(v.last().tests, T({{"Osaka", "https://b.test/"}}));
  EXPECT_EQ(v.last().pings, std::vector<std::string>{"Osaka"});

  // An unknown page is home; home's items stayed registered.
  v.ui->setViewPage(v.root.get(), "no-such-page");
  Settle();
  EXPECT_EQ(v.last().tests, T({{"Tokyo 01", "https://a.test/"}}));
}

TEST(Viewing, CountsWidgetsAndWithdrawsWhenTheLastGoes) {
  Viewed v;
  v.ui->setViewPage(v.root.get(), "home");
  QWidget* one = v.shows("home", "n", "https://u.test/");
  QWidget* two = v.shows("home", "n", "https://u.test/");
  Settle();
  // Taken after settling, so only reports caused by the deletions count against it.
  size_t before = v.reports.got.size();
  EXPECT_EQ(v.last().tests, T({{"n", "https://u.test/"}}));
  delete one;
  Settle();
  // Still shown by the other widget: the same report is not sent again.
  EXPECT_EQ(v.reports.got.size(), before);
  // The count for this node and URL goes from 2 to 1 with the first deletion and to 0 here; only
  // this second step changes the lists.
  delete two;
  Settle();
  ASSERT_EQ(v.reports.got.size(), before + 1);
  EXPECT_TRUE(v.last().tests.empty());
  EXPECT_TRUE(v.last().pings.empty());
}

TEST(Viewing, ABurstGivesOneSortedReportAndEmptyNamesRegisterNothing) {
  Viewed v;
  v.ui->setViewPage(v.root.get(), "providers");
  Settle();
  // The page change has already been reported by now, so the whole burst below must account for
  // exactly one more.
  size_t before = v.reports.got.size();
  v.shows("providers", "b", "https://2.test/");
  v.shows("providers", "a", "https://9.test/");
  v.shows("providers", "b", "https://1.test/");
  // A test target needs both a name and a URL: this one and the next each lack one, leaving three
  // of the five.
  v.shows("providers", "", "https://1.test/");
  v.shows("providers", "c", "");
  v.ui->seePingOn(new QWidget(v.root.get()), "providers", "");
  v.ui->seePingOn(new QWidget(v.root.get()), "providers", "zeta");
  v.ui->seePingOn(new QWidget(v.root.get()), "providers", "Alpha");
  Settle();
  ASSERT_EQ(v.reports.got.size(), before + 1);
  // Ordered by name, then by URL: the two "b" entries come out as 1.test, 2.test although 2.test
  // was registered first.
  EXPECT_EQ(v.last().tests, T({{"a", "https://9.test/"}, {"b", "https://1.test/"}, {"b", "https://2.test/"}}));
  EXPECT_EQ(v.last().pings, (std::vector<std::string>{"Alpha", "zeta"}));
}

TEST(Viewing, AWindowThatNeverToldItsPageReportsEverything) {
  Viewed v;
  // No setViewPage call comes before this, so there is no active page to filter by and both pages'
  // nodes are reported.
  v.shows("home", "x", "https://x.test/");
  v.shows("routes", "y", "https://y.test/");
  Settle();
  ASSERT_FALSE(v.reports.got.empty());
  EXPECT_EQ(v.last().tests, T({{"x", "https://x.test/"}, {"y", "https://y.test/"}}));
}

TEST(Viewing, AnEmptyPageReportsEmptyListsOnceAndAGoneViewStopsReporting) {
  Viewed v;
  v.ui->setViewPage(v.root.get(), "settings");
  Settle();
  // The total since construction, so watching the still empty window added no report of its own.
  ASSERT_EQ(v.reports.got.size(), 1u);
  EXPECT_TRUE(v.last().tests.empty());
  v.ui->setViewPage(v.root.get(), "activity");
  Settle();
  // Both pages are empty, so the lists are the same as before and the page change alone sends
  // nothing.
  EXPECT_EQ(v.reports.got.size(), 1u);
  QWidget* w = v.shows("activity", "n", "https://u.test/");
  (void)w;
  // Deletes `w` too, before the loop has turned since its registration; the pointer must not be
  // used after this.
  v.root.reset();
  Settle();
  // The view went with its widgets: nothing more is reported, nothing crashes.
  EXPECT_LE(v.reports.got.size(), 2u);
  // The entry under the view's name outlives the widget it was watching.
  EXPECT_TRUE(v.ui->seen.count("window"));
}

}  // namespace
}  // namespace zorel::ui

#include <QGuiApplication>
#include <QMouseEvent>
#include <QStyleHints>

namespace zorel::ui {
namespace {

// A long press on a phone row whose name is cut shows the full name as a toast; on a row
// whose texts fit, nothing happens.
TEST(HoldFull, ALongPressToastsTheFullTextOnlyWhileItIsCut) {
  // Shortens the hold to 100 ms for the whole application, so the waits below end quickly.
  QGuiApplication::styleHints()->setMousePressAndHoldInterval(100);
  auto ui = UI::newUI(nullptr);
  QWidget cut, fits;
  ui->holdFull(&cut, [] { return true; }, "Tokyo 01 · a long name");
  ui->holdFull(&fits, [] { return false; }, "Osaka");
  int fitsHeld = 0;
  // A second handler on the same widget shows that the hold really fired; without it, an empty
  // toast list could just mean the time was not up.
  controls::LongPress(&fits, [&] { ++fitsHeld; });
  auto hold = [](QWidget* w) {
    // Only a press is sent, with no release, so the button counts as held until the interval runs
    // out.
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  };
  // The fitting row goes first, while no toast exists yet, so the empty check speaks for this row
  // alone.
  hold(&fits);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return fitsHeld == 1; }));
  Settle();
  EXPECT_TRUE(ui->toasts.Peek().empty());
  hold(&cut);
  ASSERT_TRUE(ui::testing::WaitUntil([&] { return !ui->toasts.Peek().empty(); }));
  EXPECT_EQ(ui->toasts.Peek(), std::vector<std::string>{"Tokyo 01 · a long name"});
}

}  // namespace
}  // namespace zorel::ui
