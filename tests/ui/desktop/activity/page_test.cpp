#include <QAbstractButton>
#include <QFile>
#include <QFontInfo>
#include <QLabel>
#include <QTextDocument>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <thread>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/desktop/activity/state.h"
#include "ui/window/home_tab.h"
#include "ui/window/render.h"
#include "ui/window/view.h"
#include "ui/support/render.h"

#include <QScrollBar>
#include <QVariantAnimation>

namespace zorel::ui {
namespace {

using activity::Conn;
using activity::Conns;
using activity::Logs;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::Texts;

app::Snapshot FixtureInPage() {
  QFile f(QString(ZOREL_SOURCE_DIR) + "/tests/ui/window/fixtures/ok.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

Conn Make(const std::string& id, const std::string& status, const std::string& app, const std::string& host, int rate) {
  Conn c;
  c.c.ID = id;
  c.c.Status = status;
  c.c.App = app;
  c.c.Host = host;
  c.c.Port = 443;
  c.c.Network = "tcp";
  c.c.Rule = "DOMAIN-SUFFIX";
  c.c.Payload = "example.com";
  c.c.DownRate = rate;
  c.c.Down = rate * 40;
  c.c.Up = rate * 3;
  c.c.Start = std::chrono::system_clock::now() - std::chrono::seconds(75);
  if (status != "active") c.c.End = c.c.Start + std::chrono::seconds(5);
  if (status == "failed") c.c.Error = "dial tcp 10.0.0.9:443: i/o timeout";
  if (status == "blocked") c.c.Down = c.c.Up = 0;
  c.Route = "proxy";
  c.Node = status == "blocked" ? "" : "HK 01";
  return c;
}

Conns Sample() {
  return {Make("1", "active", "curl", "api.github.com", 120000), Make("2", "active", "微信开发者工具（测试版）长名字", "例子.中国", 800),
          Make("3", "closed", "firefox", "mozilla.org", 0), Make("4", "failed", "git", "gitlab.com", 0),
          Make("5", "blocked", "tracker", "ads.example.net", 0),
          Make("6", "active", "browser", "\u05d0\u05ea\u05e8.\u05d9\u05e9\u05e8\u05d0\u05dc", 50)};
}

Logs SampleLogs() {
  return {{1, {}, "info", "[TCP] 127.0.0.1:50000 --> api.github.com:443 match DomainSuffix using HK 01"},
          {2, {}, "warning", "[UDP] dns fallback slow"},
          {3, {}, "error", "[TCP] dial gitlab.com:443 failed: i/o timeout"},
          {4, {}, "debug", "[DNS] cache hit example.com"}};
}

// Whether two colours are the same to the eye (within rounding).
bool Near(QColor a, QColor b) {
  return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// c laid over bg: how a translucent line shows on the page.
QColor Over(QColor bg, theme::Color c) {
  double a = c.a / 255.0;
  auto mix = [a](int under, int over) { return static_cast<int>(std::lround(under * (1 - a) + over * a)); };
  return QColor(mix(bg.red(), c.r), mix(bg.green(), c.g), mix(bg.blue(), c.b));
}

// The pixel at w's bottom edge (in from its left) is the given line over what lies 3 px above.
::testing::AssertionResult LineUnder(const QImage& img, QWidget* host, QWidget* w, theme::Color line, int in = 2) {
  QPoint at = w->mapTo(host, QPoint(in, w->height() - 1));
  QColor got = img.pixelColor(at), want = Over(img.pixelColor(at - QPoint(0, 3)), line);
  if (Near(got, want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << w->objectName().toStdString() << ": " << got.name().toStdString() << " where "
                                       << want.name().toStdString() << " was wanted";
}

struct PageInPage {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QImage img;
};

PageInPage ShowInPage(RenderOptions o, const std::string& tab, const std::function<void(UI&)>& prep = nullptr) {
  UI::registerPage("activity", ActivityPage);
  PageInPage s;
  s.ui = FixtureUI(FixtureInPage(), o);
  s.ui->page.Set("activity");
  s.ui->act.tab.Set(tab);
  if (prep) prep(*s.ui);
  s.img = RenderWindow(s.ui, o, &s.host);
  return s;
}

TEST(ActivityPage, ConnectionsShowEveryStatusInBothLooks) {
  for (bool dark : {false, true})
    for (const char* lang : {"en", "zh"}) {
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      auto s = ShowInPage(o, "conns", [](UI& ui) {
        Act(ui).status.Set(4);
        Act(ui).apply(Sample(), SampleLogs());
      });
      Keep(s.img, std::string("activity-conns-") + (dark ? "dark-" : "light-") + lang);
      QWidget* list = s.host->findChild<controls::VirtualList*>("conns");
      ASSERT_TRUE(list);
      EXPECT_TRUE(list->isVisible());
      if (std::string(lang) == "en") {
        EXPECT_TRUE(Shows(s.host.get(), "api.github.com:443"));
        EXPECT_TRUE(Shows(s.host.get(), "Blocked"));
        EXPECT_TRUE(Shows(s.host.get(), "Failed"));
        EXPECT_TRUE(Shows(s.host.get(), "Active 3")) << Texts(s.host.get()).join(" | ").toStdString();
        EXPECT_TRUE(Shows(s.host.get(), "Close the 3 active"));
        EXPECT_TRUE(Shows(s.host.get(), "1 error logs"));
      }
    }
  i18n::Set("en");
}

// Where the takeover switches live is the phone layout's word when it is built in (the
// Control tab in the narrow window and the touch and TV editions): the empty table's way there
// and the devices tab's gateway note both ask it.
TEST(ActivityPage, TheWayToTheSwitchNamesTheTabTheLayoutHas) {
  HomeTabChoice kept = homeTabChoice();
  homeTabChoice() = [](UI&, const char* zh, const char* en, const char*, const char*) {
    return std::string(i18n::T(zh, en));
  };
  RenderOptions o;
  auto s = ShowInPage(o, "conns");
  app::Snapshot off = *s.ui->snap.Peek();
  off.Takeover.On = false;
  s.ui->snap.Set(off);
  Settle();
  auto* go = s.host->findChild<QWidget*>("empty-go");
  ASSERT_TRUE(go);
  EXPECT_TRUE(Shows(go, "Turn on in Control →"));
  auto d = ShowInPage(o, "devices");
  EXPECT_TRUE(Shows(d.host.get(), "Turn it on under Takeover on the Control page")) << Texts(d.host.get()).join("|").toStdString();
  homeTabChoice() = kept;
}

TEST(ActivityPage, EmptyAndFilteredStates) {
  RenderOptions o;
  auto s = ShowInPage(o, "conns");
  Keep(s.img, "activity-conns-empty");
  EXPECT_FALSE(s.host->findChild<controls::VirtualList*>("conns")->isVisible());
  // Nothing taken over and nothing polled: the way to the switch, which opens the home page.
  {
    app::Snapshot off = *s.ui->snap.Peek();
    off.Takeover.On = false;
    s.ui->snap.Set(off);
    Settle();
    Keep(testing::Grab(s.host.get(), o.width, o.height), "activity-conns-nothing");
    auto* go = s.host->findChild<QWidget*>("empty-go");
    ASSERT_TRUE(go);
    EXPECT_TRUE(go->isVisibleTo(s.host.get()));
    EXPECT_TRUE(Shows(go, "Turn on in Proxy →"));
    EXPECT_EQ(s.host->findChild<controls::Text*>("empty-title")->color(), theme::Palette(false)->ink2);
    go->findChild<QAbstractButton*>()->click();
    Settle();
    EXPECT_EQ(s.ui->page.Peek(), "home");
  }
  auto f = ShowInPage(o, "conns", [](UI& ui) {
    Act(ui).apply(Sample(), {});
    Act(ui).q.Set("nothing-matches-this");
  });
  Keep(f.img, "activity-conns-nomatch");
  EXPECT_TRUE(Shows(f.host.get(), "No matching connections"));
  EXPECT_EQ(f.host->findChild<controls::Text*>("empty-title")->color(), theme::Palette(false)->mute) << "muted";
  EXPECT_FALSE(f.host->findChild<QWidget*>("empty-go")->isVisibleTo(f.host.get()));
  // A narrow window: the table keeps its row width and scrolls sideways.
  RenderOptions n;
  n.width = 600;
  auto w = ShowInPage(n, "conns", [](UI& ui) { Act(ui).apply(Sample(), {}); });
  Keep(w.img, "activity-conns-600");
  // In the dark look the sideways scroll bar's track is dark too, not a white band.
  n.dark = true;
  auto d = ShowInPage(n, "conns", [](UI& ui) { Act(ui).apply(Sample(), {}); });
  Keep(d.img, "activity-conns-600-dark");
  auto* list = d.host->findChild<controls::VirtualList*>("conns");
  ASSERT_TRUE(list);
  QScrollBar* bar = list->horizontalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  QImage track = bar->grab().toImage();
  QColor at = track.pixelColor(track.width() - 3, track.height() / 2);  // past the handle
  EXPECT_LT(at.lightness(), 110) << at.name().toStdString();
}

TEST(ActivityPage, CloseAllArmsThenClosesTheShownActiveRows) {
  RenderOptions o;
  auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply(Sample(), {}); });
  // The button is built again when it arms or disarms: find it each time.
  auto btn = [&] { return s.host->findChild<QAbstractButton*>("closeall"); };
  ASSERT_TRUE(btn());
  EXPECT_TRUE(Shows(s.host.get(), "Close all"));
  EXPECT_FALSE(btn()->property("armed").toBool());
  btn()->click();
  Settle();
  EXPECT_TRUE(Shows(s.host.get(), "Close 3? Click again"));
  EXPECT_TRUE(btn()->property("armed").toBool());
  {
    // In the danger frame: the card's fill and hair border, its word in the signal colour,
    // 28 high.
    auto* b = dynamic_cast<controls::Button*>(btn());
    ASSERT_TRUE(b);
    EXPECT_EQ(b->rest.fill(), theme::Palette(false)->card);
    EXPECT_EQ(b->rest.border(), theme::Palette(false)->hair);
    auto* word = b->findChild<controls::Text*>();
    ASSERT_TRUE(word);
    EXPECT_EQ(word->color(), theme::Palette(false)->signal);
    EXPECT_EQ(b->height(), 28);
  }
  Keep(testing::Grab(s.host.get(), o.width, o.height), "activity-closeall-armed");
  // A filter change disarms at once.
  Act(*s.ui).q.Set("curl");
  Settle();
  EXPECT_FALSE(Shows(s.host.get(), "Close 1? Click again"));
  EXPECT_FALSE(btn()->property("armed").toBool());
  EXPECT_TRUE(Shows(s.host.get(), "Close these 1"));
  EXPECT_TRUE(Act(*s.ui).armed.Peek().size() > 0);  // still held, but no longer for this filter
  btn()->click();
  Settle();
  btn()->click();
  Settle();
  int active = 0;
  for (const auto& c : *Act(*s.ui).conns.Peek()) active += c.c.Status == "active";
  EXPECT_EQ(active, 2);  // only curl's row was shown, so only it closed
  EXPECT_TRUE(Act(*s.ui).armed.Peek().empty());
}

// The close button's word follows whether the list is filtered: blanks typed are no filter,
// a condition is.
TEST(ActivityPage, CloseAllWordFollowsTheFilter) {
  RenderOptions o;
  auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply(Sample(), {}); });
  auto btn = [&] { return s.host->findChild<QAbstractButton*>("closeall"); };
  struct Case {
    const char* q;
    activity::Conds conds;
    const char* word;
  };
  for (const auto& c : {Case{"   ", {}, "Close all"}, Case{"", {activity::Cond{"app", false, {"curl"}}}, "Close these 1"},
                        Case{"", {}, "Close all"}}) {
    Act(*s.ui).q.Set(c.q);
    Act(*s.ui).conds.Set(c.conds);
    Settle();
    ASSERT_TRUE(btn());
    EXPECT_EQ(btn()->accessibleName().toStdString(), c.word) << "[" << c.q << "]";
  }
  // The count and its unit, apart.
  EXPECT_TRUE(Shows(s.host->findChild<QWidget*>("count-number"), "3"));
  EXPECT_TRUE(Shows(s.host->findChild<QWidget*>("count-unit"), "active connections"));
}

// The header is one row: the tabs, a flexible space, and the right-hand group (devices online,
// traffic, new errors, the live strip) 14 apart, the live strip's dot, word and Pause 6 apart;
// a hairline runs under it with the current tab's underline over it. Short of room, the traffic
// line is cut and the rest keep their size.
TEST(ActivityPage, TheHeaderHoldsItsRightHandGroupTogether) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = ShowInPage(o, "devices", [](UI& ui) { Act(ui).apply(Sample(), SampleLogs()); });
    Keep(s.img, std::string("activity-header-devices-") + (dark ? "dark" : "light"));
    QWidget* head = s.host->findChild<QWidget*>("act-head");
    QWidget* right = s.host->findChild<QWidget*>("act-right");
    ASSERT_TRUE(head && right);
    std::vector<QWidget*> group;
    for (const char* name : {"devices-online", "traffic", "errors", "live"}) {
      QWidget* w = right->findChild<QWidget*>(name);
      ASSERT_TRUE(w) << name;
      ASSERT_EQ(w->parentWidget(), right) << name;
      ASSERT_TRUE(w->isVisibleTo(s.host.get())) << name;
      group.push_back(w);
    }
    for (size_t i = 1; i < group.size(); ++i)
      EXPECT_EQ(group[i]->x() - group[i - 1]->geometry().right() - 1, 14) << group[i]->objectName().toStdString();
    QRect r(right->mapTo(head, QPoint(0, 0)), right->size());
    EXPECT_EQ(r.right(), head->width() - 26 - 1) << "the group stands at the right";
    QWidget* devicesTab = head->findChild<QWidget*>("devices");
    EXPECT_GT(r.left() - devicesTab->geometry().right(), 28) << "a flexible space before the group";
    QWidget* live = group.back();
    QWidget* dot = live->findChild<QWidget*>("live-dot");
    QWidget* word = live->findChild<QWidget*>("live-word");
    QWidget* pause = live->findChild<QWidget*>("pause");
    ASSERT_TRUE(dot && word && pause);
    EXPECT_EQ(word->x() - dot->geometry().right() - 1, 6);
    EXPECT_EQ(pause->x() - word->geometry().right() - 1, 6);
    // The hairline under the header, and the current tab's underline lying over it.
    const theme::Pal& pal = *theme::Palette(dark);
    QImage img = testing::Grab(s.host.get(), o.width, o.height);
    EXPECT_TRUE(LineUnder(img, s.host.get(), head, pal.hair, r.left() - 8));
    EXPECT_TRUE(LineUnder(img, s.host.get(), head, pal.hair, head->findChild<QWidget*>("conns")->geometry().center().x()));
    QPoint under = head->mapTo(s.host.get(), QPoint(devicesTab->geometry().center().x(), head->height() - 1));
    EXPECT_TRUE(Near(img.pixelColor(under), controls::Q(pal.ink))) << img.pixelColor(under).name().toStdString();
  }
  // A narrower window: the traffic line gives way, cut short; Pause keeps its whole width.
  RenderOptions n;
  n.width = 820;
  auto s = ShowInPage(n, "devices", [](UI& ui) { Act(ui).apply(Sample(), SampleLogs()); });
  Keep(s.img, "activity-header-820");
  auto* traffic = s.host->findChild<controls::Text*>("traffic");
  auto* pause = s.host->findChild<QWidget*>("pause");
  ASSERT_TRUE(traffic && pause);
  EXPECT_TRUE(traffic->elided() || traffic->width() == 0);
  EXPECT_GE(pause->width(), pause->minimumWidth());
  EXPECT_TRUE(Shows(s.host->findChild<QWidget*>("errors"), "1 error logs"));
}

// Hairlines: along the bottom of each tab's filter bar (under its result line), under the
// table's head, and under every connection row and log line.
TEST(ActivityPage, BarsTablesAndRowsEndInHairlines) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply(Sample(), SampleLogs()); });
    // Taken once the window has loaded the skins (the list before that is replaced).
    const theme::Pal pal = *theme::Palette(dark);
    QImage img = testing::Grab(s.host.get(), o.width, o.height);
    Keep(img, std::string("activity-hairlines-") + (dark ? "dark" : "light"));
    QWidget* bar = s.host->findChild<QWidget*>("bar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->findChild<QWidget*>("result")) << "the result head stands inside the bar, over its rule";
    EXPECT_TRUE(LineUnder(img, s.host.get(), bar, pal.hair));
    QWidget* head = s.host->findChild<QWidget*>("conns-head");
    ASSERT_TRUE(head);
    EXPECT_TRUE(LineUnder(img, s.host.get(), head, pal.hair));
    QWidget* row = s.host->findChild<QWidget*>("row");
    ASSERT_TRUE(row);
    EXPECT_TRUE(LineUnder(img, s.host.get(), row, pal.hair2));
    s.ui->act.tab.Set("logs");
    Settle();
    img = testing::Grab(s.host.get(), o.width, o.height);
    QWidget* logBar = s.host->findChild<QWidget*>("log-bar");
    ASSERT_TRUE(logBar);
    EXPECT_TRUE(LineUnder(img, s.host.get(), logBar, pal.hair));
    auto* logs = s.host->findChild<controls::VirtualList*>("logs");
    ASSERT_TRUE(logs);
    QWidget* line = logs->rowWidget(logs->keys().front());
    ASSERT_TRUE(line);
    EXPECT_TRUE(LineUnder(img, s.host.get(), line, pal.hair2));
  }
}

// The open detail is ruled along its bottom only: its top stands on its row's own rule, and its
// sides run on into the list.
TEST(ActivityPage, TheDetailIsRuledAlongItsBottomOnly) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = ShowInPage(o, "conns", [](UI& ui) {
      Act(ui).apply(Sample(), {});
      Act(ui).open.Set("1");
    });
    Settle();
    const theme::Pal pal = *theme::Palette(dark);
    QImage img = testing::Grab(s.host.get(), o.width, o.height);
    Keep(img, std::string("activity-detail-rule-") + (dark ? "dark" : "light"));
    QWidget* d = s.host->findChild<QWidget*>("detail");
    ASSERT_TRUE(d);
    EXPECT_TRUE(LineUnder(img, s.host.get(), d, pal.hair, 40));
    // In the padding, the pane's own fill reaches its top, left and right edges.
    auto at = [&](QPoint p) { return img.pixelColor(d->mapTo(s.host.get(), p)); };
    QColor fill = at(QPoint(10, 6));
    for (QPoint edge : {QPoint(d->width() / 2, 0), QPoint(0, 6), QPoint(d->width() - 1, 6)})
      EXPECT_TRUE(Near(at(edge), fill)) << edge.x() << "," << edge.y() << ": " << at(edge).name().toStdString()
                                        << " where the fill " << fill.name().toStdString() << " was wanted";
  }
}

// One computation of the shown rows per poll serves the whole page: the table and the result
// head read the page's memo, nothing filters the list again after it, and it goes with the page.
TEST(ActivityPage, OneRowsMemoServesThePage) {
  RenderOptions o;
  auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply(Sample(), {}); });
  ActivityState& st = Act(*s.ui);
  ASSERT_TRUE(st.rows);
  std::shared_ptr<RowsMemo> rows = st.rows;
  for (int poll = 0; poll < 3; ++poll) {
    uint64_t before = st.rowsMade;
    st.apply(Sample(), {});
    Settle();
    EXPECT_EQ(st.rowsMade, before + 1) << "poll " << poll << ": the list was filtered and sorted more than once";
    EXPECT_EQ(st.held, rows->Peek()) << "poll " << poll;
  }
  EXPECT_TRUE(Shows(s.host.get(), "Close all"));
  EXPECT_EQ(ActRows(*s.ui).size(), 3u);
  s.host.reset();
  EXPECT_FALSE(st.rows);
}

// The log's result line: the count as a number and its unit, "Showing" before them while words
// or conditions narrow the lines; the level alone, or blanks typed, are no filter.
TEST(ActivityPage, TheLogCountSaysShowingOnlyForWordsAndConditions) {
  for (const char* lang : {"en", "zh"}) {
    RenderOptions o;
    o.lang = lang;
    auto s = ShowInPage(o, "logs", [](UI& ui) { Act(ui).apply({}, SampleLogs()); });
    bool zh = std::string(lang) == "zh";
    struct Case {
      const char* what;
      int level;
      const char* q;
      activity::Conds conds;
      bool showing;
      const char* number;
    };
    for (const Case& c : {Case{"nothing", 0, "", {}, false, "4"}, Case{"the level alone", 4, "", {}, false, "1"},
                          Case{"blanks", 0, "   ", {}, false, "4"}, Case{"words", 0, "tcp", {}, true, "2"},
                          Case{"a condition", 0, "", {activity::Cond{"kind", false, {"DNS"}}}, true, "1"}}) {
      Act(*s.ui).level.Set(c.level);
      Act(*s.ui).logQ.Set(c.q);
      Act(*s.ui).logConds.Set(c.conds);
      Settle();
      QWidget* line = s.host->findChild<QWidget*>("log-result");
      ASSERT_TRUE(line) << c.what;
      QWidget* count = line->findChild<QWidget*>("count");
      ASSERT_TRUE(count) << c.what;
      EXPECT_EQ(count->findChild<QWidget*>("showing")->isVisibleTo(s.host.get()), c.showing) << c.what;
      EXPECT_EQ(count->findChild<controls::Text*>("count-number")->text().toStdString(), c.number) << c.what;
      EXPECT_EQ(count->findChild<controls::Text*>("count-unit")->text().toStdString(), zh ? "行日志" : "log lines");
      std::string name = std::string(c.showing ? (zh ? "筛选出 " : "Showing ") : "") + c.number + (zh ? " 行日志" : " log lines");
      EXPECT_EQ(count->accessibleName().toStdString(), name) << c.what;
      EXPECT_EQ(controls::RoleOf(count), QAccessible::StaticText);
      EXPECT_EQ(line->findChild<QWidget*>("log-clear")->isVisibleTo(s.host.get()), c.showing) << c.what;
      if (c.showing && !zh) Keep(testing::Grab(s.host.get(), o.width, o.height), "activity-logs-showing");
    }
  }
  i18n::Set("en");
}

TEST(ActivityPage, LogTabListsLinesByLevel) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = ShowInPage(o, "logs", [](UI& ui) { Act(ui).apply({}, SampleLogs()); });
    Keep(s.img, std::string("activity-logs-") + (dark ? "dark" : "light"));
    EXPECT_TRUE(Shows(s.host.get(), "4 log lines"));
    Act(*s.ui).level.Set(4);
    Settle();
    EXPECT_TRUE(Shows(s.host.get(), "1 log lines"));
    // The level segments count every level under the words, whatever level is chosen.
    for (const char* seg : {"All 4", "Debug 1", "Info 1", "Warning 1", "Error 1"})
      EXPECT_TRUE(Shows(s.host.get(), seg)) << seg << ": " << Texts(s.host.get()).join(" | ").toStdString();
    Act(*s.ui).logQ.Set("tcp");
    Settle();
    EXPECT_TRUE(Shows(s.host.get(), "All 2"));
    EXPECT_TRUE(Shows(s.host.get(), "Warning 0"));
    Act(*s.ui).logQ.Set("");
    // Lines that arrive while the log tab is shown count as seen.
    EXPECT_EQ(Act(*s.ui).newErrors(), 0);
  }
}

TEST(ActivityPage, ShowErrorsOpensTheLogAtErrors) {
  RenderOptions o;
  auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply({}, SampleLogs()); });
  // Whatever the log tab was left filtering by, the errors must show.
  Act(*s.ui).logQ.Set("words");
  Act(*s.ui).logConds.Set({activity::Cond{"kind", true, {"dns"}}});
  auto* errs = s.host->findChild<QAbstractButton*>("errors");
  ASSERT_TRUE(errs);
  EXPECT_TRUE(errs->isVisible());
  errs->click();
  Settle();
  EXPECT_EQ(s.ui->act.tab.Peek(), "logs");
  EXPECT_EQ(Act(*s.ui).level.Peek(), 4);
  EXPECT_EQ(Act(*s.ui).logQ.Peek(), "");
  EXPECT_TRUE(Act(*s.ui).logConds.Peek().empty());
  EXPECT_FALSE(s.host->findChild<QAbstractButton*>("errors")->isVisible());
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

TEST(ActivityPage, OpenRowShowsItsDetailAndClosesFromIt) {
  RenderOptions o;
  // Every status listed: the detail opens under its row.
  auto s = ShowInPage(o, "conns", [](UI& ui) {
    Act(ui).status.Set(4);
    Act(ui).apply(Sample(), {});
  });
  EXPECT_FALSE(s.host->findChild<QWidget*>("detail"));
  Act(*s.ui).open.Set("4");  // the failed one: its error in full, no close
  Settle();
  QWidget* d = s.host->findChild<QWidget*>("detail");
  ASSERT_TRUE(d);
  EXPECT_TRUE(Shows(d, "dial tcp 10.0.0.9:443: i/o timeout")) << Texts(d).join(" | ").toStdString();
  EXPECT_FALSE(d->findChild<QAbstractButton*>("close"));
  QWidget* failedChain = d->findChild<QWidget*>("chain");
  ASSERT_TRUE(failedChain);
  EXPECT_TRUE(failedChain->accessibleName().endsWith("HK 01")) << failedChain->accessibleName().toStdString();
  Act(*s.ui).open.Set("1");
  Settle();
  Keep(testing::Grab(s.host.get(), o.width, o.height), "activity-conns-detail");
  // The chain line: the app, the route group, then the node.
  d = s.host->findChild<QWidget*>("detail");
  ASSERT_TRUE(d);
  QWidget* chain = d->findChild<QWidget*>("chain");
  ASSERT_TRUE(chain);
  EXPECT_TRUE(chain->accessibleName().startsWith("Chain curl → ")) << chain->accessibleName().toStdString();
  EXPECT_TRUE(chain->accessibleName().endsWith(" → HK 01")) << chain->accessibleName().toStdString();
  EXPECT_TRUE(d->findChild<QWidget*>("rule-row"));
  auto* close = d->findChild<QAbstractButton*>("close");
  ASSERT_TRUE(close);
  close->click();
  Settle();
  EXPECT_EQ(Act(*s.ui).conns.Peek()->front().c.Status, "closed");
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The page's handlers don't pile up: each build of the page (a look change rebuilds it) leaves
// one watch of the window's active state, and opening one connection's detail after another
// leaves one Escape registration of the page, which still closes the detail open last.
TEST(ActivityPage, RebuildsAndDetailsLeaveOneWatchAndOneEscape) {
  RenderOptions o;
  auto ui = FixtureUI(FixtureInPage(), o);
  UI::registerPage("activity", ActivityPage);
  ui->page.Set("activity");
  ui->act.tab.Set("conns");
  Act(*ui).status.Set(4);
  Act(*ui).apply(Sample(), {});
  auto host = std::make_unique<QWidget>();
  host->setAttribute(Qt::WA_DontShowOnScreen, true);
  host->resize(o.width, o.height);
  ui->setWindow(host.get());
  BuildRoot(*ui, host.get());
  host->show();
  Settle();
  auto watches = [&] { return host->findChildren<QObject*>("active-watch").size(); };
  EXPECT_EQ(watches(), 1);
  for (int i = 0; i < 4; ++i) {
    QPointer<QWidget> page = host->findChild<QWidget*>("page-activity");
    ASSERT_TRUE(page);
    ui->dark.Set(!ui->dark.Peek());
    Settle();
    EXPECT_TRUE(page.isNull()) << "the look change rebuilt the page";
    EXPECT_EQ(watches(), 1) << "after build " << i + 2;
  }
  size_t before = ui->escapes();
  for (const char* id : {"1", "2", "3", "1", "4"}) {
    Act(*ui).open.Set(id);
    Settle();
    ASSERT_TRUE(host->findChild<QWidget*>("detail")) << id;
  }
  EXPECT_EQ(ui->escapes(), before + 1);
  EXPECT_TRUE(ui->runEscape());
  Settle();
  EXPECT_EQ(Act(*ui).open.Peek(), "");
  ui->setWindow(nullptr);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The poll through a real window loop with a fake controller: it runs while the page is
// watched, continues the log after what it holds, and stops when the page is left.
TEST(ActivityPage, PollsWhileWatchedAndStopsWhenLeft) {
  auto fetches = std::make_shared<std::atomic<int>>(0);
  auto afters = std::make_shared<std::vector<uint64_t>>();
  auto mu = std::make_shared<std::mutex>();
  auto a = std::make_shared<Actions>();
  a->connections = [fetches] {
    ++*fetches;
    return Sample();
  };
  a->logs = [afters, mu](uint64_t after) {
    std::lock_guard l(*mu);
    afters->push_back(after);
    return Logs{{after + 1, {}, "info", "[TCP] line"}};
  };
  RenderOptions o;
  auto ui = FixtureUI(FixtureInPage(), o);
  ui->app = a;
  UI::registerPage("activity", ActivityPage);
  ui->page.Set("activity");
  std::unique_ptr<QWidget> host;
  RenderWindow(ui, o, &host);
  ui->setWindow(host.get());
  host->show();
  // Not the active window: nothing is fetched.
  Settle();
  EXPECT_EQ(fetches->load(), 0);
  Act(*ui).winActive.Set(true);
  ASSERT_TRUE(testing::WaitUntil([&] { return Act(*ui).logs.Peek()->size() >= 2; }, std::chrono::seconds(10)));
  EXPECT_EQ(Act(*ui).conns.Peek()->size(), Sample().size());
  // The polled lists come with their value index, made off the loop.
  EXPECT_TRUE(testing::WaitUntil(
      [&] {
        const ActivityState& st = Act(*ui);
        return st.index && st.indexOf == std::shared_ptr<const void>(st.conns.Peek());
      },
      std::chrono::seconds(10)));
  // Leaving the page ends the task at its next pass.
  ui->page.Set("home");
  ASSERT_TRUE(testing::WaitUntil([&] { return !Act(*ui).polling; }, std::chrono::seconds(10)));
  {
    std::lock_guard l(*mu);
    // Each fetch asked only for lines after those already held: no line twice.
    for (size_t i = 1; i < afters->size(); ++i) EXPECT_EQ((*afters)[i], (*afters)[i - 1] + 1);
  }
  uint64_t seqs = 0;
  for (const auto& l : *Act(*ui).logs.Peek()) {
    EXPECT_GT(l.Seq, seqs);
    seqs = l.Seq;
  }
  ui->setWindow(nullptr);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// A refused close fetches the controller's list again, since nothing says which rows it kept
// open; a poll merged while that fetch runs wins, so the answer never shows an older list.
TEST(ActivityPage, RefusedCloseFetchesAgainUnlessAPollCameFirst) {
  auto gate = std::make_shared<std::atomic<bool>>(true);
  auto entered = std::make_shared<std::atomic<int>>(0), served = std::make_shared<std::atomic<int>>(0);
  auto a = std::make_shared<Actions>();
  a->closeConns = [](const std::vector<std::string>&) -> Status { return Fail("connection 1: refused"); };
  a->connections = [gate, entered, served] {
    ++*entered;
    while (!gate->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++*served;
    Conns c = Sample();
    c.resize(2);  // the controller's view: both still active
    return c;
  };
  a->logs = [](uint64_t) { return Logs{}; };
  RenderOptions o;
  auto ui = FixtureUI(FixtureInPage(), o);
  ui->app = a;
  ActivityState& st = Act(*ui);
  st.apply(Sample(), {});
  auto statusOf = [&](const std::string& id) {
    for (const auto& c : *st.conns.Peek())
      if (c.c.ID == id) return c.c.Status;
    return std::string("gone");
  };
  // Nothing else merged: the fetched list shows, and row 1 reads active again.
  ActClose(*ui, {"1"});
  EXPECT_EQ(statusOf("1"), "closed");
  ASSERT_TRUE(testing::WaitUntil([&] { return st.conns.Peek()->size() == 2; }));
  EXPECT_EQ(statusOf("1"), "active");
  // A poll merged during the fetch: its list stays.
  st.apply(Sample(), {});
  *gate = false;
  ActClose(*ui, {"1"});
  EXPECT_EQ(statusOf("1"), "closed");
  ASSERT_TRUE(testing::WaitUntil([&] { return entered->load() == 2; }));
  Conns newer = Sample();
  newer.push_back(Make("7", "active", "curl", "example.org", 10));
  st.apply(newer, {});
  *gate = true;
  ASSERT_TRUE(testing::WaitUntil([&] { return served->load() == 2; }));
  EXPECT_FALSE(testing::WaitUntil([&] { return st.conns.Peek()->size() == 2; }, std::chrono::milliseconds(300)));
  EXPECT_EQ(st.conns.Peek()->size(), newer.size());
  ui->closeWork();
  ui->joinWork();
}

// A failed connection's detail: its related log lines follow, its actions narrow the list,
// open the log and send its host through a route group by a rule.
TEST(ActivityPage, DetailActionsAndRelatedLogs) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto rules = std::make_shared<std::vector<routes::UserRule>>();
    auto s = ShowInPage(o, "conns", [rules](UI& ui) {
      auto a = std::make_shared<Actions>();
      a->addRule = [rules](const routes::UserRule& r) -> Result<int> {
        rules->push_back(r);
        return 1;
      };
      ui.app = a;
      Act(ui).status.Set(4);
      Act(ui).apply(Sample(), SampleLogs());
      Act(ui).open.Set("4");
    });
    Keep(s.img, std::string("activity-detail-failed-") + (dark ? "dark" : "light"));
    QWidget* d = s.host->findChild<QWidget*>("detail");
    ASSERT_TRUE(d);
    QWidget* in = d->findChild<QWidget*>("inlog");
    ASSERT_TRUE(in);
    EXPECT_TRUE(Shows(in, "Related logs · 1 lines")) << Texts(in).join("|").toStdString();
    EXPECT_TRUE(Shows(in, "[TCP] dial gitlab.com:443 failed: i/o timeout"));
    EXPECT_FALSE(d->findChild<QAbstractButton*>("close"));
    // Send via: the menu lists the route groups; a pick adds the rule for this host.
    auto* via = d->findChild<QAbstractButton*>("send-via");
    ASSERT_TRUE(via);
    via->click();
    Settle();
    auto* entry = via->findChild<QAbstractButton*>("via:g1");
    ASSERT_TRUE(entry);
    entry->click();
    ASSERT_TRUE(testing::WaitUntil([&] { return !rules->empty(); }));
    EXPECT_EQ(rules->front().Kind, "domain");
    EXPECT_EQ(rules->front().Value, "gitlab.com");
    EXPECT_EQ(rules->front().Route, "g1");
    // Only this app: one chip, every status, no detail.
    d->findChild<QAbstractButton*>("only-app")->click();
    Settle();
    EXPECT_EQ(Act(*s.ui).conds.Peek(), (activity::Conds{{"app", false, {"git"}}}));
    EXPECT_EQ(Act(*s.ui).open.Peek(), "");
    Act(*s.ui).open.Set("4");
    Settle();
    s.host->findChild<QWidget*>("detail")->findChild<QAbstractButton*>("related")->click();
    Settle();
    EXPECT_EQ(s.ui->act.tab.Peek(), "logs");
    EXPECT_EQ(Act(*s.ui).logQ.Peek(), "gitlab.com");
    EXPECT_EQ(Act(*s.ui).level.Peek(), 0);
  }
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// A long chain of Chinese and right-to-left names wraps inside the detail instead of running
// past its edge or being cut at the bottom; a short one stays on one line.
TEST(ActivityPage, TheDetailsChainLineWraps) {
  struct Case {
    const char* name;
    int width;
    bool dark;
    const char* lang;
    bool longChain;
    bool wraps;
  };
  const Case cases[] = {
      {"narrow-light-en", 600, false, "en", true, true},
      {"narrow-dark-zh", 600, true, "zh", true, true},
      // The routing section has half the pane: the long chain wraps even in a wide window.
      {"wide-light-zh", 1400, false, "zh", true, true},
      {"short-dark-en", 1060, true, "en", false, false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    RenderOptions o;
    o.width = k.width;
    o.dark = k.dark;
    o.lang = k.lang;
    bool longChain = k.longChain;
    auto s = ShowInPage(o, "conns", [longChain](UI& ui) {
      Conn c = Make("1", "failed", longChain ? "微信开发者工具（测试版）长名字 Helper" : "curl", "例子.中国", 0);
      c.Route = "g1";
      if (longChain)
        c.Chain = {"AI", "香港中转分组 · 超长的自动选择组名字", "\u05e7\u05d1\u05d5\u05e6\u05d4 \u05d9\u05e9\u05e8\u05d0\u05dc\u05d9\u05ea \u05d0\u05e8\u05d5\u05db\u05d4",
                   "\u0645\u062c\u0645\u0648\u0639\u0629 \u0627\u0644\u0639\u0628\u0648\u0631", "东京 01 · 很长很长的节点名字 Premium IPLC"};
      else
        c.Chain = {"AI", "HK 01"};
      c.Node = c.Chain.back();
      Act(ui).status.Set(4);
      Act(ui).apply({c}, {});
      Act(ui).open.Set("1");
    });
    Settle();
    QWidget* d = s.host->findChild<QWidget*>("detail");
    ASSERT_TRUE(d);
    Keep(testing::Grab(s.host.get(), o.width, o.height), std::string("activity-detail-chain-") + k.name);
    auto* line = d->findChild<QWidget*>("chain-line");
    ASSERT_TRUE(line);
    int lines = line->heightForWidth(line->width()) > line->heightForWidth(100000) ? 2 : 1;
    EXPECT_EQ(lines > 1, k.wraps) << "width " << line->width() << ", one line needs " << line->sizeHint().width();
    // Within the detail: not past its right edge, and as tall as its lines need.
    QRect in = QRect(line->mapTo(d, QPoint(0, 0)), line->size());
    EXPECT_LE(in.right(), d->width()) << "the chain runs past the detail";
    EXPECT_GE(line->height(), line->heightForWidth(line->width())) << "the chain is cut at the bottom";
    EXPECT_TRUE(testing::CutShort(d).isEmpty()) << testing::CutShort(d).join(", ").toStdString();
    // The rows are wider than a narrow view and scroll sideways; the detail stays in view.
    auto* conns = s.host->findChild<controls::VirtualList*>("conns");
    ASSERT_TRUE(conns);
    for (int x : {0, conns->horizontalScrollBar()->maximum()}) {
      conns->horizontalScrollBar()->setValue(x);
      Settle();
      QRect seen(d->mapTo(conns->viewport(), QPoint(0, 0)), d->size());
      EXPECT_TRUE(conns->viewport()->rect().contains(QRect(seen.left(), seen.top(), seen.width(), 1)))
          << "scrolled to " << x << ": the detail at " << seen.left() << "+" << seen.width() << " in "
          << conns->viewport()->width();
    }
    // The whole chain is said by the row, the last step in full.
    QString said = d->findChild<QWidget*>("chain")->accessibleName();
    EXPECT_TRUE(said.endsWith(longChain ? QString::fromUtf8("很长很长的节点名字 Premium IPLC") : QString("HK 01"))) << said.toStdString();
  }
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Following the log's end, rows that leave the view are handed the lines coming in: each row
// shown must show its own line, poll after poll, whatever row it was before.
TEST(ActivityPage, LogRowsHandedOnShowTheirOwnLines) {
  auto lines = [](uint64_t from, uint64_t n) {
    Logs out;
    for (uint64_t i = 0; i < n; ++i)
      out.push_back({from + i, {}, (from + i) % 3 ? "info" : "error", "line " + std::to_string(from + i)});
    return out;
  };
  RenderOptions o;
  auto s = ShowInPage(o, "logs", [&](UI& ui) { Act(ui).apply({}, lines(1, 300)); });
  auto* list = s.host->findChild<controls::VirtualList*>("logs");
  ASSERT_TRUE(list);
  struct Poll {
    uint64_t from, n;
  } polls[] = {{301, 5}, {306, 40}, {346, 2500}, {2846, 1}};
  for (const auto& p : polls) {
    SCOPED_TRACE(p.from);
    Act(*s.ui).apply({}, lines(p.from, p.n));
    Settle();
    list->layoutNow();
    ASSERT_GT(list->builtRows(), 0u);
    EXPECT_EQ(list->keys().back(), std::to_string(p.from + p.n - 1)) << "the list holds the newest line last";
    EXPECT_TRUE(list->atEnd()) << "the list follows its end";
    for (const auto& key : list->keys()) {
      QWidget* row = list->rowWidget(key);
      if (!row) continue;
      // Its text and its level tag, both of its own line.
      std::string tag = std::stoull(key) % 3 ? "INFO" : "ERR";
      QStringList said = Texts(row);
      EXPECT_TRUE(said.contains(QString::fromStdString("line " + key))) << key << ": " << said.join(" | ").toStdString();
      EXPECT_TRUE(said.contains(QString::fromStdString(tag + " line " + key))) << key << ": " << said.join(" | ").toStdString();
    }
  }
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Each log line shows its local time, its tag and its text in the level's colours; a long
// line wraps inside the row instead of being cut, and its text can be selected.
TEST(ActivityPage, LogLinesShowTheirTimeWrapAndCanBeSelected) {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  RenderOptions o;
  std::string longText = "[TCP] 127.0.0.1:50000 --> a-very-long-host-name.example.com:443 ";
  for (int i = 0; i < 6; ++i) longText += "match DomainSuffix(example.com) using HK 01 after a retry ";
  SysTime at = std::chrono::system_clock::from_time_t(1797000000);  // 23:40:00 in Tokyo
  Logs lines = {{1, at, "info", longText}, {2, at + std::chrono::seconds(65), "error", "[TCP] dial failed"},
                {3, at, "debug", "[DNS] cache hit"}};
  auto s = ShowInPage(o, "logs", [&](UI& ui) { Act(ui).apply({}, lines); });
  Keep(s.img, "activity-logs-times-light");
  auto* list = s.host->findChild<controls::VirtualList*>("logs");
  ASSERT_TRUE(list);
  list->layoutNow();
  Pal p = LookPal(*s.ui, s.host.get());
  struct Case {
    const char* key;
    const char* time;
    theme::Color text;
  };
  for (const auto& c : {Case{"1", "23:40:00", p.ink2}, Case{"2", "23:41:05", p.signal}, Case{"3", "23:40:00", p.mute}}) {
    QWidget* row = list->rowWidget(c.key);
    ASSERT_TRUE(row) << c.key;
    EXPECT_TRUE(Shows(row->findChild<QWidget*>("log-time"), c.time)) << c.key;
    auto* text = row->findChild<QLabel*>("log-text");
    ASSERT_TRUE(text) << c.key;
    EXPECT_TRUE(text->textInteractionFlags() & Qt::TextSelectableByMouse) << c.key;
    EXPECT_EQ(text->textFormat(), Qt::RichText);  // for the line height only
    EXPECT_EQ(text->palette().color(QPalette::WindowText), controls::Q(c.text)) << c.key;
    EXPECT_EQ(text->palette().color(QPalette::Text), controls::Q(c.text)) << c.key;  // what selectable text paints with
  }
  Keep(RenderWidget(list, list->width(), list->height()), "activity-logs-times-list-light");
  // The long line takes several lines of its row, all of it shown.
  QWidget* longRow = list->rowWidget("1");
  auto* text = longRow->findChild<QLabel*>("log-text");
  QTextDocument shown;
  shown.setHtml(text->text());
  EXPECT_EQ(shown.toPlainText().toStdString(), longText);
  EXPECT_GT(longRow->height(), 3 * text->fontMetrics().height());
  // Its lines are 1.5 times the face's height apart.
  QLabel plain;
  plain.setFont(text->font());
  plain.setWordWrap(true);
  plain.setTextFormat(Qt::PlainText);
  plain.setText(QString::fromStdString(longText));
  double ratio = double(text->heightForWidth(text->width())) / plain.heightForWidth(text->width());
  EXPECT_NEAR(ratio, 1.5, 0.15);
  EXPECT_LE(text->heightForWidth(text->width()), text->height() + 1);
  unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// The notice about apps the core cannot name follows the tick on every tab; the devices tab
// says how many devices are online.
TEST(ActivityPage, AppsUnknownNoticeAndDevicesOnline) {
  RenderOptions o;
  auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply(Sample(), {}); });
  auto note = [&] { return s.host->findChild<QWidget*>("apps-unknown"); };
  for (const char* tab : {"conns", "logs", "devices"}) {
    s.ui->act.tab.Set(tab);
    for (bool unknown : {true, false}) {
      Tick t = *s.ui->tick.Peek();
      t.AppsUnknown = unknown;
      s.ui->tick.Set(t);
      Settle();
      ASSERT_TRUE(note()) << tab;
      EXPECT_EQ(note()->isVisibleTo(s.host.get()), unknown) << tab;
    }
    auto* online = s.host->findChild<QWidget*>("devices-online");
    ASSERT_TRUE(online);
    EXPECT_EQ(online->isVisibleTo(s.host.get()), std::string(tab) == "devices") << tab;
  }
  app::Snapshot snap = *s.ui->snap.Peek();
  snap.Devices = Json::array({Json{{"mac", "a"}, {"online", true}}, Json{{"mac", "b"}, {"online", false}},
                              Json{{"mac", "c"}, {"online", true}}});
  s.ui->snap.Set(snap);
  Settle();
  EXPECT_TRUE(Shows(s.host->findChild<QWidget*>("devices-online"), "2 devices online"));
  EXPECT_TRUE(Shows(s.host->findChild<QWidget*>("act-head"), "2 / 3"));
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

Conns ManyActive(int n) {
  Conns out;
  for (int i = 0; i < n; ++i)
    out.push_back(Make(std::to_string(100 + i), "active", "app" + std::to_string(i), "h" + std::to_string(i) + ".example",
                       10000 - i));
  return out;
}

// The opened row's detail unfolds right under the row, the row glides to the top of the view,
// and a second click folds it away; another row takes the detail with it.
TEST(ActivityPage, TheDetailOpensUnderItsRowAtTheTop) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply(ManyActive(60), {}); });
    kit::SetStill(true);
    auto* list = s.host->findChild<controls::VirtualList*>("conns");
    ASSERT_TRUE(list);
    for (size_t at : {size_t{20}, size_t{5}}) {
      std::string key = list->keys()[at];
      list->scrollToKey(key, controls::VirtualList::Where::Center);
      Settle();
      auto* row = dynamic_cast<QAbstractButton*>(list->rowWidget(key));
      ASSERT_TRUE(row) << at;
      row->click();
      Settle();
      list->layoutNow();
      EXPECT_EQ(Act(*s.ui).open.Peek(), key);
      int i = list->indexOf(key);
      ASSERT_GE(i, 0);
      ASSERT_LT(static_cast<size_t>(i) + 1, list->count());
      EXPECT_EQ(list->keys()[i + 1], "detail:" + key) << "the detail is the next row";
      QWidget* d = list->rowWidget("detail:" + key);
      ASSERT_TRUE(d);
      EXPECT_EQ(d->geometry().top(), row->geometry().bottom() + 1) << "right under its row";
      EXPECT_GT(d->height(), 100);
      EXPECT_EQ(row->geometry().top(), 0) << "the opened row stands at the top of the view";
      EXPECT_TRUE(d->findChild<QWidget*>("detail"));
      EXPECT_EQ(list->indexOf("detail:" + list->keys()[at == 20 ? 5 : 20]), -1) << "one detail at a time";
      int drawn = 0;  // detail rows drawn, tracked by the list or not
      for (auto* c : list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (c->isVisible() && c->property("zorelRowKey").toString().startsWith("detail:")) ++drawn;
      EXPECT_EQ(drawn, 1) << "the detail is drawn once";
    }
    Keep(testing::Grab(s.host.get(), o.width, o.height), std::string("activity-detail-under-row-") + (dark ? "dark" : "light"));
    std::string key = Act(*s.ui).open.Peek();
    dynamic_cast<QAbstractButton*>(list->rowWidget(key))->click();
    Settle();
    EXPECT_EQ(Act(*s.ui).open.Peek(), "");
    EXPECT_EQ(list->indexOf("detail:" + key), -1);
    EXPECT_EQ(list->count(), 60u);
    kit::SetStill(false);
  }
}

// A new order of the rows (the rates changed while nothing held them) glides each moved row
// from where it stood to its new place; under the still flag the rows jump there.
TEST(ActivityPage, ResortedRowsGlideToTheirPlaces) {
  for (bool still : {false, true}) {
    SCOPED_TRACE(still ? "still" : "moving");
    RenderOptions o;
    auto s = ShowInPage(o, "conns", [](UI& ui) { Act(ui).apply(ManyActive(8), {}); });
    kit::SetStill(still);
    auto* list = s.host->findChild<controls::VirtualList*>("conns");
    ASSERT_TRUE(list);
    Settle();
    ASSERT_FALSE(Act(*s.ui).hold.Peek());
    ASSERT_EQ(list->keys().front(), "100");
    list->layoutNow();
    QWidget* first = list->rowWidget("100");
    ASSERT_TRUE(first);
    int was = first->y(), rowH = list->rowHeight(0);
    // The first row's rate falls to the least: it goes to the end.
    Conns c = ManyActive(8);
    c[0].c.DownRate = 1;
    Act(*s.ui).apply(c, {});
    // The views follow now, without a turn of the loop that could run the glide on.
    kit::Flush();
    ASSERT_EQ(list->keys().back(), "100");
    int place = list->rowTop(7) - list->verticalScrollBar()->value();
    auto glide = [&]() -> QVariantAnimation* {
      for (auto* a : list->findChildren<QVariantAnimation*>())
        if (a->objectName() == "row-move" && a->state() != QAbstractAnimation::Stopped) {
          a->pause();
          return a;
        }
      return nullptr;
    };
    QVariantAnimation* a = glide();
    if (still) {
      EXPECT_EQ(a, nullptr);
    } else {
      ASSERT_TRUE(a);
      a->setCurrentTime(0);
      list->layoutNow();
      EXPECT_EQ(first->y(), was) << "it starts where it stood";
      a->setCurrentTime(a->duration() / 2);
      list->layoutNow();
      EXPECT_GT(first->y(), was);
      EXPECT_LT(first->y(), place);
      // The next row comes up a row's height over the same time.
      QWidget* second = list->rowWidget("101");
      ASSERT_TRUE(second);
      EXPECT_GT(second->y(), was);
      EXPECT_LT(second->y(), was + rowH);
      a->setCurrentTime(a->duration());
    }
    list->layoutNow();
    EXPECT_EQ(first->y(), place);
    EXPECT_EQ(list->rowWidget("101")->y(), was);
    EXPECT_FALSE(list->inMotion());
    kit::SetStill(false);
  }
}

// The cells of a row: a LAN device's badge and name, the route group with its way out, the
// console skins' failure tag and the 26-px close button over its column.
TEST(ActivityPage, RowCellsNameTheDeviceAndTheWayOut) {
  struct Want {
    const char* id;
    const char* route;  // the Route · Exit cell as said
    const char* source; // the source cell
    bool lan;
  };
  const Want wants[] = {
      {"a", "AI · Direct", "客厅电视", true},
      {"b", "Direct", "curl", false},
      {"c", "AI · HK 01 i/o timeout", "git", false},
      {"d", "Unlisted · HK 01", "Unnamed device", true},
  };
  for (const char* skin : {"paper", "mrrobot"}) {
    RenderOptions o;
    o.skin = skin;
    auto s = ShowInPage(o, "conns", [](UI& ui) {
      app::Snapshot snap = *ui.snap.Peek();
      snap.Devices = Json::array({Json{{"ip", "192.168.1.7"}, {"name", "客厅电视"}, {"online", true}},
                                  Json{{"ip", "192.168.1.8"}, {"online", true}}});
      ui.snap.Set(snap);
      Conn a = Make("a", "active", "tv-app", "netflix.com", 900);
      a.c.Source = "192.168.1.7";
      a.Route = "g1";
      a.Node = "";
      Conn b = Make("b", "active", "curl", "example.org", 800);
      b.Route = "direct";
      b.Node = "";
      Conn c = Make("c", "failed", "git", "gitlab.com", 0);
      c.Route = "g1";
      Conn d = Make("d", "active", "x", "y.example", 700);
      d.c.Source = "192.168.1.8";
      d.Route = "Unlisted";
      Act(ui).status.Set(4);
      Act(ui).apply({a, b, c, d}, {});
    });
    SCOPED_TRACE(skin);
    auto* list = s.host->findChild<controls::VirtualList*>("conns");
    ASSERT_TRUE(list);
    for (const Want& w : wants) {
      SCOPED_TRACE(w.id);
      QWidget* row = list->rowWidget(w.id);
      ASSERT_TRUE(row);
      QWidget* route = row->findChild<QWidget*>("route");
      ASSERT_TRUE(route);
      // The target: host then ":" and the port, said whole.
      QWidget* target = row->findChild<QWidget*>("target");
      ASSERT_TRUE(target);
      EXPECT_TRUE(target->accessibleName().endsWith(":443"))
          << target->accessibleName().toStdString();
      QString said = route->accessibleName();
      // A group that the snapshot does not list is named by its id.
      EXPECT_EQ(said, QString::fromUtf8(w.route)) << said.toStdString();
      QWidget* lan = row->findChild<QWidget*>("lan");
      ASSERT_TRUE(lan);
      EXPECT_EQ(lan->isVisibleTo(row), w.lan);
      EXPECT_TRUE(Shows(row->findChild<QWidget*>("source"), QString::fromUtf8(w.source)));
      auto* x = row->findChild<QAbstractButton*>("x");
      ASSERT_TRUE(x);
      EXPECT_EQ(x->isVisibleTo(row), std::string(w.id) != "c");
      EXPECT_EQ(x->size(), QSize(26, 26));
      EXPECT_TRUE(row->rect().contains(x->geometry())) << "the close button stays inside its row";
      QWidget* tag = row->findChild<QWidget*>("fail-tag");
      ASSERT_TRUE(tag);
      EXPECT_EQ(tag->isVisibleTo(row), std::string(w.id) == "c" && std::string(skin) == "mrrobot");
    }
    Keep(s.img, std::string("activity-cells-") + skin);
  }
}

// The detail's two sections: the facts (source device, process, target and its IP, network,
// start) and the routing (rule, chain, exit, traffic, error); the traffic follows each poll
// without the pane being built again.
TEST(ActivityPage, DetailFactsAndRouting) {
  RenderOptions o;
  SysTime start{};
  auto s = ShowInPage(o, "conns", [&start](UI& ui) {
    app::Snapshot snap = *ui.snap.Peek();
    snap.Devices = Json::array({Json{{"ip", "192.168.1.7"}, {"name", "Desk"}, {"online", true}}});
    ui.snap.Set(snap);
    Conn c = Make("f", "failed", "curl", "api.github.com", 0);
    c.c.Process = "/usr/bin/curl";
    c.c.IP = "140.82.112.3";
    c.c.Source = "192.168.1.7";
    c.c.Error = "";
    c.Node = "Frankfurt Hetzner 02";
    start = c.c.Start;
    Conn live = Make("l", "active", "", "example.org", 10);
    live.c.Down = 1000;
    live.c.Up = 10;
    Act(ui).status.Set(4);
    Logs logs;
    for (uint64_t i = 1; i <= 7; ++i) logs.push_back({i, {}, "error", "[TCP] dial API.github.com:443 try " + std::to_string(i)});
    logs.push_back({8, {}, "info", "[TCP] unrelated.example"});
    Act(ui).apply({c, live}, logs);
    Act(ui).open.Set("f");
  });
  QWidget* d = s.host->findChild<QWidget*>("detail");
  ASSERT_TRUE(d);
  QWidget* facts = d->findChild<QWidget*>("facts");
  QWidget* routing = d->findChild<QWidget*>("routing");
  ASSERT_TRUE(facts && routing);
  std::time_t tt = std::chrono::system_clock::to_time_t(start);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &tm);
  for (const QString& t : {QString("Source"), QString("Desk · 192.168.1.7"), QString("Process"), QString("/usr/bin/curl"),
                           QString("Target IP"), QString("140.82.112.3"), QString("Network"), QString("TCP"),
                           QString("Started"), QString(clock)})
    EXPECT_TRUE(Shows(facts, t)) << t.toStdString() << ": " << Texts(facts).join(" | ").toStdString();
  EXPECT_TRUE(Shows(routing, "DOMAIN-SUFFIX,example.com"));
  EXPECT_TRUE(Shows(routing, "Unknown location")) << Texts(routing).join(" | ").toStdString();
  EXPECT_TRUE(Shows(routing, "Connection failed")) << "a failure without words";
  EXPECT_TRUE(d->findChild<QWidget*>("error"));
  EXPECT_TRUE(d->findChild<QAbstractButton*>("only-dev"));
  EXPECT_FALSE(d->findChild<QAbstractButton*>("only-app"));
  // Values are monospaced; on the desktop they are not selectable.
  auto* ip = facts->findChild<QLabel*>();
  ASSERT_TRUE(ip);
  EXPECT_TRUE(QFontInfo(ip->font()).fixedPitch()) << QFontInfo(ip->font()).family().toStdString();
  EXPECT_EQ(ip->textInteractionFlags() & Qt::TextSelectableByMouse, 0);
  // Seven lines name the host: the head counts them all and the last five are shown.
  QWidget* in = d->findChild<QWidget*>("inlog");
  ASSERT_TRUE(in);
  EXPECT_TRUE(Shows(in, "Related logs · 7 lines")) << Texts(in).join(" | ").toStdString();
  EXPECT_FALSE(Shows(in, "try 2"));
  EXPECT_TRUE(Shows(in, "try 3"));
  EXPECT_TRUE(Shows(in, "try 7"));
  EXPECT_FALSE(Shows(in, "unrelated"));

  // A live one with neither app nor device offers neither narrowing; its traffic follows.
  // The detail that was open folds up under its own row and goes.
  Act(*s.ui).open.Set("l");
  Settle();
  auto* list = s.host->findChild<controls::VirtualList*>("conns");
  ASSERT_TRUE(list);
  EXPECT_TRUE(testing::WaitUntil([&] { return list->indexOf("detail:f") < 0; }, std::chrono::seconds(10)));
  ASSERT_TRUE(list->rowWidget("detail:l"));
  d = list->rowWidget("detail:l")->findChild<QWidget*>("detail");
  ASSERT_TRUE(d);
  EXPECT_FALSE(d->findChild<QAbstractButton*>("only-dev"));
  EXPECT_FALSE(d->findChild<QAbstractButton*>("only-app"));
  EXPECT_FALSE(d->findChild<QWidget*>("error"));
  auto* traffic = d->findChild<QLabel*>("traffic");
  ASSERT_TRUE(traffic);
  QString before = traffic->text();
  Conns next = *Act(*s.ui).conns.Peek();
  for (auto& c : next)
    if (c.c.ID == "l") c.c.Down = 5 * 1024 * 1024;
  Act(*s.ui).apply(next, *Act(*s.ui).logs.Peek());
  Settle();
  EXPECT_EQ(list->rowWidget("detail:l")->findChild<QWidget*>("detail"), d) << "the pane is not built again for its traffic";
  EXPECT_NE(traffic->text(), before);
  EXPECT_TRUE(traffic->text().startsWith(QString::fromUtf8("↓ 5"))) << traffic->text().toStdString();
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Long Chinese and Japanese names in both looks: the open detail under its row keeps every
// text inside its place (cut with "…" where a cell ends, wrapped in the detail).
TEST(ActivityPage, LongCJKNamesInBothLooks) {
  kit::SetStill(true);
  for (bool dark : {false, true})
    for (const char* lang : {"zh", "ja"}) {
      SCOPED_TRACE(std::string(lang) + (dark ? " dark" : " light"));
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      auto s = ShowInPage(o, "conns", [](UI& ui) {
        Conns cs = Sample();
        cs[1].c.Process = "/opt/微信开发者工具/長いプロセス名のテスト/bin/wechat-devtools-helper";
        cs[1].c.IP = "203.0.113.77";
        cs[1].Chain = {"AI", "香港中转分组 · 超长的自动选择组名字", "東京リレー · とても長いノード名 Premium"};
        cs[1].Node = cs[1].Chain.back();
        Act(ui).status.Set(4);
        Act(ui).apply(cs, SampleLogs());
        Act(ui).open.Set("2");
      });
      QWidget* d = s.host->findChild<QWidget*>("detail");
      ASSERT_TRUE(d);
      EXPECT_TRUE(testing::CutShort(d).isEmpty()) << testing::CutShort(d).join(", ").toStdString();
      QRect in(d->mapTo(s.host.get(), QPoint(0, 0)), d->size());
      for (QWidget* c : d->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(d) || c->width() == 0) continue;
        QRect r(c->mapTo(s.host.get(), QPoint(0, 0)), c->size());
        EXPECT_LE(r.right(), in.right()) << c->objectName().toStdString() << " runs past the detail";
      }
      Keep(s.img, std::string("activity-cjk-") + lang + (dark ? "-dark" : "-light"));
    }
  kit::SetStill(false);
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui
