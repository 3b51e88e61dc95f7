// The TV home tab as a person drives it with a remote: OK on the mode words, on a group card
// and on a node row, Back from the picker, the picker over 20,000 nodes, and renders.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "support.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/list.h"
#include "ui/base/kit/focus.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/qt.h"
#include "ui/support/render.h"
#include "ui/tv/home/tv_home.h"

namespace zorel::ui {
namespace {

using tvtest::Base;
using tvtest::Node;
using tvtest::Route;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

// The home page with the picker overlay over it, at the TV's size.
struct Home {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  template <class T = QWidget>
  T* find(const std::string& name) {
    return host->findChild<T*>(QString::fromStdString(name));
  }
  void click(const std::string& name) {
    auto* b = find<QAbstractButton>(name);
    ASSERT_NE(b, nullptr) << name;
    b->click();
    Settle();
  }
  std::string focused() {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName().toStdString() : std::string();
  }
};

Home Make(const app::Snapshot& s, std::shared_ptr<Actions> actions = nullptr, bool dark = false,
          const std::string& lang = "en", bool large = false, const std::string& pick = "") {
  tvSetNative();
  tvScale = tvScaleFor(large);
  Home h;
  h.ui = tvtest::UIOf(s, lang, dark);
  static std::vector<std::shared_ptr<UI>> kept;  // a shell is kept by its UI's address
  kept.push_back(h.ui);
  h.ui->app = std::move(actions);
  theme::Pal p = tvLook(dark ? tvtest::Dark() : tvtest::Light());
  p.pick = pick;
  h.host = std::make_unique<QWidget>();
  h.host->setObjectName("tv-test-host");
  h.host->setAutoFillBackground(true);
  QPalette qp;
  qp.setColor(QPalette::Window, controls::Q(p.paper));
  h.host->setPalette(qp);
  h.host->resize(1280, 720);
  auto* l = new QVBoxLayout(h.host.get());
  l->setContentsMargins(0, 22, 0, 0);
  kit::Build(h.host.get(), [&] {
    l->addWidget(tvHome(*h.ui, p, h.host.get()));
    tvPicker(*h.ui, p, h.host.get());
  });
  // The TV window's arrows: spatial focus, as the shell turns it on.
  kit::SpatialFocus(h.host.get());
  h.host->show();
  h.host->activateWindow();
  QApplication::setActiveWindow(h.host.get());
  WaitUntil([&] { return h.host->isActiveWindow(); });
  Settle();
  return h;
}

// Many nodes; the group "g1" uses the one at `use`.
app::Snapshot Many(int n, int use) {
  app::Snapshot s = Base();
  s.Nodes.clear();
  for (int i = 0; i < n; ++i) {
    app::NodeView v = Node("Node " + std::to_string(i), 40 + (i * 37) % 900, i % 11 != 0);
    s.Nodes.push_back(std::move(v));
  }
  s.Routes = {Route("g1", "AI", s.Nodes[static_cast<size_t>(use)].Name), Route("default", "Other", s.Nodes[0].Name)};
  return s;
}

TEST(TvModes, OkSwitchesOnceAndIgnoresPressesWhileBusy) {
  auto actions = std::make_shared<Actions>();
  std::atomic<int> calls{0};
  std::atomic<bool> release{false};
  std::string asked;
  actions->setMode = [&](const std::string& m) {
    calls++;
    asked = m;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Ok();
  };
  Home h = Make(Base(), actions);
  h.click("tv-mode:rule");  // the active mode
  EXPECT_EQ(calls.load(), 0);
  h.click("tv-mode:global");
  ASSERT_TRUE(WaitUntil([&] { return calls.load() == 1; }));
  EXPECT_TRUE(h.ui->pending("mode"));
  // The active word shimmers while the change runs.
  EXPECT_TRUE(tvShimmering(h.find("tv-mode:rule")->findChild<QWidget*>("word")));
  EXPECT_FALSE(tvShimmering(h.find("tv-mode:global")->findChild<QWidget*>("word")));
  h.click("tv-mode:direct");  // while the change runs
  h.click("tv-mode:global");
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return !h.ui->pending("mode"); }));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(asked, "global");
  auto* rule = h.find<QAbstractButton>("tv-mode:rule");
  EXPECT_TRUE(rule->isChecked());
  EXPECT_EQ(controls::RoleOf(rule), QAccessible::RadioButton);
  EXPECT_EQ(rule->accessibleName().toStdString(), "Rule");
  // The words are one focus group: Right on the last wraps to the first.
  h.find("tv-mode:direct")->setFocus();
  QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
  QApplication::sendEvent(h.find("tv-mode:direct"), &right);
  EXPECT_EQ(h.focused(), "tv-mode:rule");
  h.ui->closeWork();
}

// Painted pixels of a control's pick mark (0 where it has none or it is off).
int MarkedPixels(QWidget* b) {
  auto* mark = b ? b->findChild<QWidget*>("pick-mark") : nullptr;
  if (!mark) return 0;
  QImage img = mark->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  int n = 0;
  for (int y = 0; y < img.height(); y++)
    for (int x = 0; x < img.width(); x++) n += qAlpha(img.pixel(x, y)) > 0;
  return n;
}

// The active mode wears the bracket marks on a bracket skin, on top of its underline; on any
// other pick style only the underline and the word's colour tell it.
TEST(TvModes, BracketSkinsMarkTheActiveModeOnly) {
  for (const char* pick : {"bracket", "block", ""}) {
    SCOPED_TRACE(pick);
    Home h = Make(Base(), nullptr, false, "en", false, pick);
    bool bracket = std::string(pick) == "bracket";
    for (const char* mode : {"rule", "global", "direct"}) {
      QWidget* b = h.find(std::string("tv-mode:") + mode);
      ASSERT_NE(b, nullptr);
      bool active = std::string(mode) == "rule";
      EXPECT_EQ(MarkedPixels(b) > 0, bracket && active) << mode;
      if (!bracket) { EXPECT_EQ(b->findChild<QWidget*>("pick-mark"), nullptr) << mode; }
      // The underline: filled under the active mode only, whatever the pick style.
      auto* word = b->findChild<controls::Text*>("word");
      ASSERT_NE(word, nullptr);
      EXPECT_EQ(word->color(), active ? tvLook(tvtest::Light()).ink : tvLook(tvtest::Light()).faint) << mode;
    }
  }
}

// The explanation beside the modes: two lines broken to about one length (not greedily), at
// a line height of 1.35.
TEST(TvModes, TheExplanationSpreadsItsTwoLinesEvenly) {
  app::Snapshot s = Base();
  s.Mode = "global";  // "All traffic goes through the current exit; rules are paused."
  Home h = Make(s);
  auto* says = h.find<controls::Text>("tv-mode-says");
  ASSERT_NE(says, nullptr);
  QFontMetricsF fm(says->font());
  QString text = says->text();
  int w = static_cast<int>(fm.horizontalAdvance(text) * 0.8);
  // Where a greedy break would end the first line: as many words as fit the width.
  double greedy = 0;
  QString line;
  for (const QString& word : text.split(' ')) {
    QString next = line.isEmpty() ? word : line + " " + word;
    if (fm.horizontalAdvance(next) > w) break;
    line = next;
    greedy = fm.horizontalAdvance(line);
  }
  EXPECT_GE(says->heightForWidth(w), 2 * 19);  // 1.35 × 14, or the face's own when taller
  EXPECT_LE(says->heightForWidth(w), static_cast<int>(std::ceil(2 * std::max(fm.height(), 19.0))));
  says->setFixedSize(w, says->heightForWidth(w));
  QImage img = says->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  QRgb ground = img.pixel(img.width() - 1, 0);
  int right = 0;
  for (int y = 0; y < img.height() / 2; y++)
    for (int x = 0; x < img.width(); x++)
      if (img.pixel(x, y) != ground) right = std::max(right, x);
  EXPECT_GT(right, 0);
  EXPECT_LT(right, greedy - 12) << "the first line is cut short so the two come out even";
}

// With a pick style the headline's padded slot reaches out past its place: the headline stands
// where it stands without one, and the row is no taller.
TEST(TvHero, APickStyleLeavesTheHeadlineWhereItIs) {
  struct Placed {
    QRect headline, slot, row;
  };
  auto place = [](const std::string& pick) {
    Home h = Make(Base(), nullptr, false, "en", false, pick);
    QWidget* card = h.find("tv-hero");
    QWidget* t = h.find("tv-headline");
    QWidget* slot = h.find("tv-headline-pick");
    QWidget* delay = h.find("tv-hero-delay");
    EXPECT_TRUE(card && t && slot && delay);
    if (!card || !t || !slot || !delay) return Placed{};
    QWidget* row = delay->parentWidget();
    return Placed{QRect(t->mapTo(card, QPoint()), t->size()), QRect(slot->mapTo(card, QPoint()), slot->size()),
                  QRect(row->mapTo(card, QPoint()), row->size())};
  };
  Placed plain = place("");
  for (const char* pick : {"block", "bracket"}) {
    SCOPED_TRACE(pick);
    Placed picked = place(pick);
    EXPECT_EQ(picked.headline.topLeft(), plain.headline.topLeft());
    EXPECT_EQ(picked.headline.height(), plain.headline.height());
    EXPECT_EQ(picked.slot.topLeft(), plain.slot.topLeft() - QPoint(10, 4));
    EXPECT_EQ(picked.slot.height(), plain.slot.height() + 8);
    // The row around the slot reaches out with it; what the card lays out is as tall.
    EXPECT_EQ(picked.row.adjusted(10, 4, 0, -4), plain.row);
  }
}

TEST(TvHero, OkTurnsTakeoverTheOtherWayOnce) {
  auto actions = std::make_shared<Actions>();
  std::atomic<int> calls{0};
  std::atomic<bool> release{false}, want{true};
  actions->setTakeover = [&](bool on) {
    calls++;
    want = on;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Ok();
  };
  Home h = Make(Base(), actions);
  auto* hero = h.find<QAbstractButton>("tv-hero");
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->accessibleName().toStdString(), "Stop taking over · OK");
  EXPECT_TRUE(hero->isChecked());
  EXPECT_EQ(h.focused(), "tv-hero");  // the shell's first focus
  h.click("tv-hero");
  EXPECT_TRUE(tvShimmering(h.find("tv-switch")));
  EXPECT_TRUE(tvShimmering(h.find("tv-state")));
  h.click("tv-hero");
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return !h.ui->pending("takeover"); }));
  EXPECT_EQ(calls.load(), 1);
  EXPECT_FALSE(want.load());
  h.ui->closeWork();
}

TEST(TvHome, ArrowsReachEveryBlock) {
  Home h = Make(Base());
  auto press = [&](int key) {
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &e);
    Settle();
    return h.focused();
  };
  kit::FocusOn(h.find("tv-hero"));
  EXPECT_EQ(press(Qt::Key_Down).rfind("tv-mode:", 0), 0u) << h.focused();
  EXPECT_EQ(press(Qt::Key_Down).rfind("tv-group:", 0), 0u) << h.focused();
  EXPECT_EQ(press(Qt::Key_Down), "tv-full:home");
  kit::FocusOn(h.find("tv-hero"));
  EXPECT_EQ(press(Qt::Key_Right), "tv-numbers");
}

TEST(TvGroups, CardsFourToARowAndTheirHeading) {
  app::Snapshot s = Base();
  s.Routes = {Route("g1", "AI", s.Nodes[1].Name), Route("g2", "Media"), Route("g3", "Dev"), Route("g4", "Games"),
              Route("default", "Other", s.Nodes[0].Name)};
  s.Routes[1].Reject = true;
  Home h = Make(s);
  EXPECT_EQ(h.find<controls::Text>("tv-groups-heading")->text().toStdString(), "Route groups · 5");
  auto spacers = h.host->findChildren<QWidget*>("tv-group-spacer");
  EXPECT_EQ(spacers.size(), 3);
  auto* last = h.find("tv-group:default");
  auto* first = h.find("tv-group:g1");
  ASSERT_TRUE(last && first);
  EXPECT_NEAR(last->width(), first->width(), 1);  // the layout hands out the odd pixel
  EXPECT_EQ(first->accessibleName().toStdString(), "AI · Frankfurt 02");
  // A blocking group opens nothing.
  h.click("tv-group:g2");
  EXPECT_EQ(tvs(*h.ui).pick.Peek(), "");
  // The traffic card opens the activity tab.
  EXPECT_EQ(h.find("tv-numbers")->accessibleName().toStdString(), "Activity");
  h.click("tv-numbers");
  EXPECT_EQ(h.ui->page.Peek(), "activity");
}

// The totals line keeps its whole width in a narrow card: "Color = route" gives way instead.
TEST(TvTraffic, TheTotalsLineIsNeverSqueezed) {
  Home h = Make(Base(), nullptr, false, "en", true);
  Tick t;
  t.TodayDown = 987654321012;
  t.MonthDown = 123456789012345;
  h.ui->tick.Set(t);
  for (int w : {1280, 1024, 900}) {
    h.host->resize(w, 720);
    Settle();
    auto* totals = h.find<controls::Text>("tv-totals");
    ASSERT_NE(totals, nullptr);
    EXPECT_GE(totals->width(), totals->sizeHint().width()) << w;
    // The totals take the free width, so "Color = route" ends at the row's right edge.
    auto* colour = h.find<controls::Text>("tv-colour-route");
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->geometry().right(), colour->parentWidget()->contentsRect().right()) << w;
    EXPECT_LE(colour->width(), colour->sizeHint().width()) << w;
  }
  // With room to spare the totals grow past their own width and "Color = route" shows whole.
  h.host->resize(1920, 1080);
  Settle();
  auto* totals = h.find<controls::Text>("tv-totals");
  auto* colour = h.find<controls::Text>("tv-colour-route");
  EXPECT_GT(totals->width(), totals->sizeHint().width());
  EXPECT_EQ(colour->width(), colour->sizeHint().width());
  EXPECT_EQ(colour->geometry().right(), colour->parentWidget()->contentsRect().right());
}

// The traffic card's rates: each figure and its unit, and the two rates, stand on one
// baseline (the unit does not float above the large figure).
TEST(TvTraffic, RatesAndUnitsStandOnOneBaseline) {
  for (bool large : {false, true}) {
    Home h = Make(Base(), nullptr, false, "en", large);
    Tick t;
    t.Down = 1536000;
    t.Up = 512;
    h.ui->tick.Set(t);
    Settle();
    auto baseline = [&](const char* name) {
      auto* w = h.find<controls::Text>(name);
      EXPECT_NE(w, nullptr) << name;
      if (!w) return 0.0;
      QRect box = w->contentsRect();
      QFontMetricsF fm(w->font());
      double top = w->mapTo(h.host.get(), box.topLeft()).y();
      return top + (box.height() - fm.height()) / 2 + fm.ascent();
    };
    EXPECT_EQ(h.find<controls::Text>("tv-down-unit")->text().toStdString(), "MB/s");
    double down = baseline("tv-down");
    EXPECT_NEAR(baseline("tv-down-unit"), down, 1.0) << large;
    EXPECT_NEAR(baseline("tv-up"), down, 1.0) << large;
    EXPECT_NEAR(baseline("tv-up-unit"), down, 1.0) << large;
  }
  tvScale = tvScaleFor(false);
}

TEST(TvGroups, NoGroupsAndImportedRouting) {
  app::Snapshot s = Base();
  s.Routes.clear();
  Home h = Make(s);
  EXPECT_TRUE(Shows(h.host.get(), "No route groups yet"));
  EXPECT_EQ(h.find("tv-groups"), nullptr);
  app::Snapshot imp = Base();
  imp.Imported = Json{{"name", "work.yaml"}, {"rules", 3}};
  h.ui->setSnapshot(imp);
  Settle();
  h.click("tv-group:g1");
  EXPECT_EQ(tvs(*h.ui).pick.Peek(), "");
}

TEST(TvPicker, CardOpensItNodeSelectsBackReturnsToTheCard) {
  auto actions = std::make_shared<Actions>();
  std::atomic<int> tests{0}, selects{0};
  std::atomic<bool> release{false};
  std::string picked;
  actions->testRoute = [&](const Context&, const std::string&) {
    tests++;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Ok();
  };
  actions->selectNode = [&](const std::string& g, const std::string& n) {
    selects++;
    picked = g + "/" + n;
    return Ok();
  };
  app::Snapshot s = Base();
  s.Nodes.push_back(Node("Osaka 03", 60));
  Home h = Make(s, actions);
  h.find("tv-group:g1")->setFocus();
  h.click("tv-group:g1");
  EXPECT_EQ(tvs(*h.ui).pick.Peek(), "g1");
  ASSERT_TRUE(WaitUntil([&] { return tests.load() == 1; }));
  // A second OK while the test runs starts none.
  tvs(*h.ui).pick.Set("");
  Settle();
  h.click("tv-group:g1");
  auto* list = h.find<controls::VirtualList>("tv-nodes");
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(Shows(h.host.get(), "Testing…"));
  EXPECT_TRUE(Shows(h.host.get(), "Press back to close"));
  // Fastest first, the node in use focused and marked.
  EXPECT_EQ(list->keys()[0], s.Nodes[2].Name);
  ASSERT_TRUE(WaitUntil([&] { return h.focused() == "tv-node:" + s.Nodes[1].Name; }));
  auto* inUse = h.find<QAbstractButton>("tv-node:" + s.Nodes[1].Name);
  EXPECT_TRUE(inUse->isChecked());
  EXPECT_EQ(controls::RoleOf(inUse), QAccessible::RadioButton);
  // Five strategies for a group other than "default".
  for (const char* k : {"auto", "fixed", "order", "follow", "direct"})
    EXPECT_NE(h.find(std::string("tv-policy:") + k), nullptr) << k;
  // Up from the first row goes to the strategies.
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
  h.find("tv-node:" + s.Nodes[2].Name)->setFocus();
  QApplication::sendEvent(h.find("tv-node:" + s.Nodes[2].Name), &up);
  EXPECT_EQ(h.focused().rfind("tv-policy:", 0), 0u) << h.focused();

  // The list reaches 40 px past the rows on each side and adds no room above or below them.
  list->layoutNow();
  if (QWidget* first = list->rowWidget(list->keys()[0])) {
    QPoint at = first->mapTo(list->viewport(), QPoint(0, 0));
    EXPECT_EQ(at.x(), 40);
    EXPECT_EQ(at.y(), 0);
    EXPECT_EQ(first->width(), list->viewport()->width() - 80);
  } else {
    ADD_FAILURE() << "no first row";
  }
  h.click("tv-node:" + s.Nodes[2].Name);
  ASSERT_TRUE(WaitUntil([&] { return selects.load() == 1; }));
  EXPECT_EQ(picked, "g1/" + s.Nodes[2].Name);
  EXPECT_EQ(tvs(*h.ui).pick.Peek(), "g1");  // the picker stays open
  release = true;
  EXPECT_TRUE(WaitUntil([&] { return !h.ui->pending("test:g1"); }));
  EXPECT_EQ(tests.load(), 1);

  // Back (Escape) on the sheet.
  QKeyEvent back(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(QApplication::focusWidget(), &back);
  Settle();
  EXPECT_EQ(tvs(*h.ui).pick.Peek(), "");
  EXPECT_FALSE(h.find("tv-picker")->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return h.focused() == "tv-group:g1"; })) << h.focused();
  h.ui->closeWork();
}

// OK on a node while an earlier choice for the group is still being applied is its own call.
TEST(TvPicker, AnOkDuringAnEarlierChoiceIsNotLost) {
  auto actions = std::make_shared<Actions>();
  std::atomic<bool> release{false};
  std::mutex mu;
  std::vector<std::string> picked;
  actions->selectNode = [&](const std::string& g, const std::string& n) {
    {
      std::lock_guard lock(mu);
      picked.push_back(g + "/" + n);
    }
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Ok();
  };
  app::Snapshot s = Base();
  s.Nodes.push_back(Node("Osaka 03", 60));
  Home h = Make(s, actions);
  h.find("tv-group:g1")->setFocus();
  h.click("tv-group:g1");
  ASSERT_EQ(tvs(*h.ui).pick.Peek(), "g1");
  Settle();
  h.click("tv-node:" + s.Nodes[1].Name);
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return picked.size() == 1;
  }));
  h.click("tv-node:" + s.Nodes[2].Name);
  release = true;
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard lock(mu);
    return picked.size() == 2;
  }));
  {
    std::lock_guard lock(mu);
    EXPECT_EQ(picked, (std::vector<std::string>{"g1/" + s.Nodes[1].Name, "g1/" + s.Nodes[2].Name}));
  }
  h.ui->closeWork();
}

TEST(TvPicker, MessagesInsteadOfTheList) {
  app::Snapshot s = Base();
  settings::Settings set = *s.Settings;
  std::string follows = set.Routing.AddGroup(set.Rules, "Follows");
  std::string direct = set.Routing.AddGroup(set.Rules, "Straight");
  set.Routing.ChangePolicy(follows, [](routes::Policy& p) { p.Follow = true; });
  set.Routing.ChangePolicy(direct, [](routes::Policy& p) { p.Direct = true; });
  s.Settings = set;
  s.Routes.insert(s.Routes.begin(), {Route(follows, "Follows"), Route(direct, "Straight")});
  Home h = Make(s);
  tvs(*h.ui).pick.Set(follows);
  Settle();
  EXPECT_TRUE(Shows(h.host.get(), "This group goes the way Other goes."));
  EXPECT_EQ(h.find("tv-nodes"), nullptr);
  tvs(*h.ui).pick.Set(direct);
  Settle();
  EXPECT_TRUE(Shows(h.host.get(), "This group's traffic goes by no node."));
  tvs(*h.ui).pick.Set("default");
  Settle();
  EXPECT_EQ(h.find("tv-policy:follow"), nullptr);
  EXPECT_NE(h.find("tv-policy:direct"), nullptr);
  // No nodes at all.
  app::Snapshot empty = Base();
  empty.Nodes.clear();
  h.ui->setSnapshot(empty);
  Settle();
  EXPECT_TRUE(Shows(h.host.get(), "No nodes yet: add some under Providers, from a phone."));
}

// The node rows are as wide as the header and the strategies above them, while the list
// reaches 40 px past them on each side (room for a focused row's lift); the empty text stands
// 12 below the list's top.
TEST(TvPicker, TheListReachesThePanelsEdgesAndItsRowsLineUpWithTheHeader) {
  Home h = Make(Base());
  tvs(*h.ui).pick.Set("g1");
  Settle();
  QWidget* panel = h.find("tv-pick");
  auto* list = h.find<controls::VirtualList>("tv-nodes");
  QWidget* title = h.find("tv-pick-title");
  QWidget* hint = h.find("tv-pick-hint");
  QWidget* ways = h.find("tv-ways");
  ASSERT_TRUE(panel && list && title && hint && ways);
  auto in = [panel](QWidget* w) { return QRect(w->mapTo(panel, QPoint()), w->size()); };
  ASSERT_TRUE(WaitUntil([&] { return list->rowWidget(list->keys()[0]) != nullptr; }));
  QWidget* row = list->rowWidget(list->keys()[0]);
  // The content column: 36 in from the panel's left edge (its line and padding), 40 from its right.
  EXPECT_EQ(in(hint).left(), 36);
  EXPECT_EQ(in(hint).right(), 580 - 40 - 1);
  EXPECT_EQ(in(row).left(), in(hint).left());
  EXPECT_EQ(in(row).right(), in(hint).right());
  EXPECT_EQ(in(ways).left(), in(hint).left());
  // The list itself reaches 40 px past the content column on each side.
  EXPECT_EQ(in(list).left(), 36 - 40);
  EXPECT_EQ(in(list).right(), 580 - 40 - 1 + 40);

  app::Snapshot empty = Base();
  empty.Nodes.clear();
  h.ui->setSnapshot(empty);
  Settle();
  auto* none = h.find<controls::Text>("tv-nodes-empty");
  ASSERT_NE(none, nullptr);
  ASSERT_TRUE(none->isVisible());
  QRect words = none->contentsRect().translated(none->mapTo(panel, QPoint()));
  // Below the strategies: their bottom margin 4, the list's top margin 2, then 12.
  EXPECT_EQ(words.top() - (in(ways).bottom() + 1), 4 + 2 + 12);
  EXPECT_EQ(words.left(), in(hint).left());
}

TEST(TvPicker, ABrokenGroupMarksAndFocusesNoRow) {
  app::Snapshot s = Base();
  s.Routes[0].Broken = "all";
  Home h = Make(s);
  h.find("tv-hero")->setFocus();
  tvs(*h.ui).pick.Set("g1");
  Settle();
  auto* list = h.find<controls::VirtualList>("tv-nodes");
  ASSERT_NE(list, nullptr);
  for (const std::string& k : list->keys()) EXPECT_FALSE(h.find<QAbstractButton>("tv-node:" + k)->isChecked()) << k;
  EXPECT_EQ(h.focused().rfind("tv-node:", 0), std::string::npos) << h.focused();
  EXPECT_FALSE(h.find("tv-in-use")->isVisible());
}

TEST(TvPicker, StrategyOkSwitchesAtOnce) {
  auto actions = std::make_shared<Actions>();
  std::atomic<bool> release{false};
  actions->updateSettings = [&](std::function<void(settings::Settings&)>) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Ok();
  };
  Home h = Make(Base(), actions);
  tvs(*h.ui).pick.Set("g1");
  Settle();
  EXPECT_TRUE(h.find<QAbstractButton>("tv-policy:fixed")->isChecked());
  h.click("tv-policy:direct");
  // Shown before the save is back.
  EXPECT_TRUE(h.find<QAbstractButton>("tv-policy:direct")->isChecked());
  EXPECT_FALSE(h.find<QAbstractButton>("tv-policy:fixed")->isChecked());
  EXPECT_TRUE(Shows(h.host.get(), "This group's traffic goes by no node."));
  EXPECT_EQ(h.find("tv-nodes"), nullptr);
  // Left on the first strategy wraps to the last.
  h.find("tv-policy:auto")->setFocus();
  QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
  QApplication::sendEvent(h.find("tv-policy:auto"), &left);
  EXPECT_EQ(h.focused(), "tv-policy:direct");
  release = true;
  h.ui->closeWork();
}

TEST(TvPicker, GroupGoneClosesIt) {
  Home h = Make(Base());
  tvs(*h.ui).pick.Set("g1");
  Settle();
  EXPECT_TRUE(h.find("tv-picker")->isVisible());
  app::Snapshot s = Base();
  s.Routes.erase(s.Routes.begin());
  h.ui->setSnapshot(s);
  Settle();
  EXPECT_EQ(tvs(*h.ui).pick.Peek(), "");
  EXPECT_EQ(h.find("tv-nodes"), nullptr);
}

TEST(TvPicker, TwentyThousandNodesBuildAScreenAndDownWalksThem) {
  kit::SetStill(true);
  app::Snapshot s = Many(20000, 19990);
  s.Routes[0].Node.clear();  // no node in use: the best one takes the focus
  Home h = Make(s);
  tvs(*h.ui).pick.Set("g1");
  Settle();
  auto* list = h.find<controls::VirtualList>("tv-nodes");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->count(), 20000u);
  size_t screen = static_cast<size_t>(list->viewport()->height() / list->estimate() + 1);
  EXPECT_LE(list->builtRows(), 2 * screen);
  ASSERT_TRUE(WaitUntil([&] { return h.focused() == "tv-node:" + list->keys()[0]; })) << h.focused();
  // Down row by row past the bottom of the view: each next row is built, shown and focused.
  for (size_t i = 1; i <= 3 * screen; ++i) {
    QWidget* at = QApplication::focusWidget();
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(at, &down);
    Settle();
    ASSERT_EQ(h.focused(), "tv-node:" + list->keys()[i]) << i;
    QWidget* row = QApplication::focusWidget();
    QRect inView = QRect(row->mapTo(list->viewport(), QPoint(0, 0)), row->size());
    EXPECT_TRUE(list->viewport()->rect().contains(inView)) << i;
  }
  EXPECT_LE(list->builtRows(), 2 * screen);
  // A node in use far down the list is brought into view and focused on opening.
  tvs(*h.ui).pick.Set("");
  Settle();
  app::Snapshot far = Many(20000, 19990);
  h.ui->setSnapshot(far);
  tvs(*h.ui).pick.Set("g1");
  Settle();
  ASSERT_TRUE(WaitUntil([&] { return h.focused() == "tv-node:" + far.Nodes[19990].Name; })) << h.focused();
  list = h.find<controls::VirtualList>("tv-nodes");
  EXPECT_LE(list->builtRows(), 2 * screen);
  kit::SetStill(false);
}

// ---- renders ----

app::Snapshot Names() {
  app::Snapshot s = Base();
  s.Nodes = {Node("东京高速专线节点一号超长名称测试用例很长很长很长很长", 84), Node("عقدة فرانكفورت السريعة جدا", 230),
             Node("Osaka 03", 612), Node("Seoul 04", 0), Node("Paris 05", 0, false)};
  s.Nodes[0].History = {80, 92, 0, 84, 85, 120, 84};
  s.Nodes[3].Refused = true;
  s.Routes = {Route("g1", "AI 智能服务", s.Nodes[1].Name), Route("g2", "Media"), Route("g3", "开发工具"),
              Route("g4", "Games"), Route("default", "Other", s.Nodes[0].Name)};
  s.Routes[1].Reject = true;
  s.Exit = app::Exit{s.Nodes[0].Name, s.Nodes[0].Where};
  return s;
}

// Draws the shown, active window as it stands (the focus and its lift kept).
QImage Draw(QWidget* w) {
  Settle();
  QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  w->render(&img);
  return img;
}

TEST(TvHomeRender, HomeWithTheHeroFocusedAndThePickerOpen) {
  kit::SetStill(true);
  for (bool dark : {false, true})
    for (const std::string lang : {"en", "zh"})
      for (bool large : {false, true}) {
        Home h = Make(Names(), nullptr, dark, lang, large);
        h.ui->tick.Set(Tick{});
        std::string tag = std::string(dark ? "dark" : "light") + "_" + lang + (large ? "_large" : "");
        kit::FocusOn(h.find("tv-hero"));
        Settle();
        Keep(Draw(h.host.get()), "tv_home_" + tag);
        EXPECT_TRUE(tvLiftedNow(h.find("tv-hero"))) << tag;
        EXPECT_TRUE(Shows(h.host.get(), lang == "en" ? "Route groups · 5" : "分组 · 5")) << tag;
        tvs(*h.ui).pick.Set("g1");
        Settle();
        ASSERT_TRUE(WaitUntil([&] { return h.focused() == "tv-node:" + Names().Nodes[1].Name; })) << tag;
        Keep(Draw(h.host.get()), "tv_picker_" + tag);
        EXPECT_TRUE(tvLiftedNow(QApplication::focusWidget())) << tag;
        tvs(*h.ui).pick.Set("");
        Settle();
        // The picker's body alone in a panel of the sheet's width and padding; the body
        // reaches past the padding to the edges, as in the sheet.
        theme::Pal p = tvLook(dark ? tvtest::Dark() : tvtest::Light());
        QWidget panel;
        panel.setAutoFillBackground(true);
        QPalette qp;
        qp.setColor(QPalette::Window, controls::Q(p.paper));
        panel.setPalette(qp);
        auto* pl = new QVBoxLayout(&panel);
        pl->setContentsMargins(36, static_cast<int>(26 + tvScale.extra), 40, 22);
        kit::Build(&panel, [&] { tvAddReaching(pl, tvPickerBody(*h.ui, p, &panel, "g1"), QMargins(40, 0, 40, 0), 1); });
        Keep(RenderWidget(&panel, 580, 720), "tv_picker_body_" + tag);
        EXPECT_TRUE(Shows(&panel, lang == "en" ? "Press back to close" : "按返回键关闭")) << tag;
      }
  tvScale = tvScaleFor(false);
  kit::SetStill(false);
}

}  // namespace
}  // namespace zorel::ui
