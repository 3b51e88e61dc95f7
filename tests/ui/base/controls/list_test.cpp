// The virtual list: rows built only in view, rows kept by key, measured heights, the keyboard,
// following the end, the sideways head, and reordering by drag and by keys.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <map>

#include "ui/base/controls/list.h"
#include "ui/base/kit/access.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

std::vector<std::string> Keys(int n, const std::string& prefix = "row") {
  std::vector<std::string> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) out.push_back(prefix + std::to_string(i));
  return out;
}

// A list whose rows are buttons of a fixed height (or the height tall() gives a key), counting
// how many rows were ever built.
struct Fixture {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  VirtualList* list = nullptr;
  int built = 0;
  std::function<int(const std::string&)> tall;

  explicit Fixture(int estimate = 30) {
    host.resize(320, 300);
    list = new VirtualList(
        &host, p,
        [this](const std::string& key, size_t, QWidget* parent) {
          ++built;
          auto* b = new Button(parent);
          b->setObjectName(QString::fromStdString(key));
          b->setAccessibleName(QString::fromStdString(key));
          b->setFixedHeight(tall ? tall(key) : 30);
          return b;
        },
        estimate);
    list->setGeometry(0, 0, 320, 300);
    host.show();
  }
  void send(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(list, &press);
  }
};

// Reused rows: a row leaving the view takes the key of one coming in, through onRefresh, so a
// new order or a scroll builds nothing; every row shown is refreshed with its own key.
TEST(VirtualList, ReusedRowsTakeTheKeysComingIntoView) {
  Fixture f;
  std::map<QWidget*, std::string> shows;  // what each row widget was last set to show
  f.list->onRefresh = [&](const std::string& key, size_t, QWidget* row) {
    shows[row] = key;
    row->setObjectName(QString::fromStdString(key));
  };
  f.list->setReuseRows(true);
  f.list->setKeys(Keys(1000));
  f.list->verticalScrollBar()->setValue(300 * 30);
  Settle();
  int first = f.built;
  auto check = [&](const char* when) {
    for (const auto& k : f.list->keys()) {
      QWidget* w = f.list->rowWidget(k);
      if (!w) continue;
      auto it = shows.find(w);
      std::string shown = it != shows.end() ? it->second : w->objectName().toStdString();
      EXPECT_EQ(shown, k) << when;
      EXPECT_EQ(w->property("zorelRowKey").toString().toStdString(), k) << when;
    }
  };
  // A new order with the same keys: the rows in view are all other keys now.
  auto keys = Keys(1000);
  std::reverse(keys.begin(), keys.end());
  f.list->setKeys(keys);
  Settle();
  EXPECT_EQ(f.built, first) << "no row built for a new order";
  check("reversed");
  EXPECT_NE(f.list->rowWidget("row699"), nullptr);
  EXPECT_EQ(f.list->rowWidget("row300"), nullptr);
  // Scrolling far: the rows go along, none built.
  f.list->verticalScrollBar()->setValue(600 * 30);
  Settle();
  EXPECT_EQ(f.built, first);
  check("scrolled");
  // Keys that all went: their rows show the new keys.
  f.list->setKeys(Keys(1000, "new"));
  Settle();
  EXPECT_EQ(f.built, first);
  check("new keys");
  EXPECT_NE(f.list->rowWidget("new600"), nullptr);
  EXPECT_LT(f.list->builtRows(), 20u);
  // Without reuse a new order builds its rows anew.
  f.list->setReuseRows(false);
  f.list->setKeys(Keys(1000, "again"));
  Settle();
  EXPECT_GT(f.built, first);
}

TEST(VirtualList, TwentyThousandRowsBuildOnlyWhatIsInView) {
  Fixture f;
  f.list->setKeys(Keys(20000));
  Settle();
  // 300 px at 30 px a row, with a little room above and below.
  EXPECT_GT(f.list->builtRows(), 9u);
  EXPECT_LT(f.list->builtRows(), 20u);
  EXPECT_NE(f.list->rowWidget("row0"), nullptr);
  EXPECT_EQ(f.list->rowWidget("row500"), nullptr);
  EXPECT_EQ(f.list->contentHeight(), 20000 * 30);

  // Scrolling far builds the rows there and ends those left behind.
  f.list->verticalScrollBar()->setValue(15000 * 30);
  Settle();
  EXPECT_NE(f.list->rowWidget("row15000"), nullptr);
  EXPECT_EQ(f.list->rowWidget("row0"), nullptr);
  EXPECT_LT(f.list->builtRows(), 20u);
  EXPECT_LT(f.built, 40);
  QWidget* row = f.list->rowWidget("row15002");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->y(), 60);

  // An update of all 20,000 keys (a new row at the top) builds only the one row that came.
  int before = f.built;
  auto keys = Keys(20000);
  keys.insert(keys.begin(), "new");
  f.list->setKeys(keys);
  Settle();
  EXPECT_LE(f.built - before, 1);
  EXPECT_LT(f.list->builtRows(), 20u);
}

TEST(VirtualList, RowsKeepTheirWidgetsWhileTheirKeysStay) {
  Fixture f;
  f.list->setKeys({"a", "b", "c", "d"});
  Settle();
  QWidget* a = f.list->rowWidget("a");
  QWidget* c = f.list->rowWidget("c");
  QPointer<QWidget> d = f.list->rowWidget("d");
  ASSERT_TRUE(a && c && d);
  f.list->setKeys({"c", "e", "a"});
  Settle();
  EXPECT_EQ(f.list->rowWidget("a"), a);
  EXPECT_EQ(f.list->rowWidget("c"), c);
  EXPECT_EQ(c->y(), 0);
  EXPECT_EQ(a->y(), 60);
  EXPECT_EQ(f.list->rowWidget("d"), nullptr);
  EXPECT_TRUE(WaitUntil([&] { return d.isNull(); }));  // a row whose key went ends
  EXPECT_EQ(f.built, 5);
}

// A new list of the same length with a few keys changed or moved is looked up as well as one
// set whole: every key at its place, kept rows kept, measured heights following their keys.
TEST(VirtualList, FewChangedKeysIndexLikeAWholeNewList) {
  struct Case {
    std::string name;
    std::function<void(std::vector<std::string>&)> change;
  } cases[] = {
      {"one key replaced", [](auto& k) { k[3] = "new"; }},
      {"one key moved down", [](auto& k) { std::rotate(k.begin() + 2, k.begin() + 3, k.begin() + 40); }},
      {"two keys swapped", [](auto& k) { std::swap(k[0], k[50]); }},
      {"the same keys", [](auto&) {}},
      {"most keys replaced", [](auto& k) { for (size_t i = 0; i < k.size(); i += 2) k[i] += "x"; }},
  };
  for (const auto& c : cases) {
    Fixture f;
    f.tall = [](const std::string& k) { return k == "row2" ? 50 : 30; };
    auto keys = Keys(100);
    f.list->setKeys(keys);
    Settle();
    QWidget* row5 = f.list->rowWidget("row5");
    c.change(keys);
    f.list->setKeys(keys);
    Settle();
    for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(f.list->indexOf(keys[i]), int(i)) << c.name << " " << keys[i];
    EXPECT_EQ(f.list->indexOf("row3") < 0, std::find(keys.begin(), keys.end(), "row3") == keys.end()) << c.name;
    if (std::find(keys.begin(), keys.end(), "row5") != keys.end()) { EXPECT_EQ(f.list->rowWidget("row5"), row5) << c.name; }
    int at = f.list->indexOf("row2");
    if (at >= 0) { EXPECT_EQ(f.list->rowHeight(size_t(at)), 50) << c.name; }
    EXPECT_EQ(f.list->contentHeight(), int(f.list->count()) * 30 + (at >= 0 ? 20 : 0)) << c.name;
  }
}

// A row asked to be built again is a new widget at the same place, the others kept.
TEST(VirtualList, RebuildRowBuildsThatRowAlone) {
  Fixture f;
  f.list->setKeys(Keys(10));
  Settle();
  QPointer<QWidget> two = f.list->rowWidget("row2");
  QWidget* three = f.list->rowWidget("row3");
  int before = f.built;
  f.list->rebuildRow("row2");
  Settle();
  EXPECT_EQ(f.built - before, 1);
  ASSERT_NE(f.list->rowWidget("row2"), nullptr);
  EXPECT_NE(f.list->rowWidget("row2"), two.data());
  EXPECT_EQ(f.list->rowWidget("row2")->y(), 60);
  EXPECT_EQ(f.list->rowWidget("row3"), three);
}

TEST(VirtualList, EstimatedHeightsGiveWayToMeasuredOnes) {
  Fixture f(20);
  f.tall = [](const std::string& k) { return k == "row1" ? 80 : 40; };
  f.list->setKeys(Keys(100));
  Settle();
  EXPECT_EQ(f.list->rowHeight(0), 40);
  EXPECT_EQ(f.list->rowHeight(1), 80);
  EXPECT_EQ(f.list->rowHeight(99), 20);  // not built yet: the estimate
  ASSERT_NE(f.list->rowWidget("row2"), nullptr);
  EXPECT_EQ(f.list->rowWidget("row2")->y(), 120);
  // Scrolling to the last row measures it and puts it at the bottom exactly.
  f.list->scrollToKey("row99", VirtualList::Where::Bottom);
  Settle();
  QWidget* last = f.list->rowWidget("row99");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(f.list->rowHeight(99), 40);
  EXPECT_EQ(last->geometry().bottom() + 1, f.list->viewport()->height());
}

// The same keys again refresh the built rows in place and keep their measured heights; a new
// set of keys moves a measurement with its key and drops those of keys that went.
TEST(VirtualList, MeasurementsFollowTheirKeysAndTheSameKeysRefreshInPlace) {
  Fixture f(20);
  f.tall = [](const std::string& k) { return k == "row1" ? 80 : 40; };
  std::vector<std::string> refreshed;
  f.list->onRefresh = [&](const std::string& key, size_t, QWidget*) { refreshed.push_back(key); };
  f.list->setKeys(Keys(100));
  Settle();
  ASSERT_EQ(f.list->rowHeight(1), 80);
  int built = f.built;
  QWidget* row1 = f.list->rowWidget("row1");
  f.list->setKeys(Keys(100));
  Settle();
  EXPECT_EQ(f.built, built);
  EXPECT_EQ(f.list->rowWidget("row1"), row1);
  EXPECT_EQ(f.list->rowHeight(1), 80);
  EXPECT_EQ(f.list->rowHeight(99), 20);
  EXPECT_EQ(refreshed.size(), f.list->builtRows());
  EXPECT_EQ(f.list->indexOf("row42"), 42);
  // row1 moves to the end, row0 goes: row1's height goes with it, the others shift up.
  auto keys = Keys(100);
  keys.erase(keys.begin(), keys.begin() + 2);
  keys.push_back("row1");
  f.list->setKeys(keys);
  EXPECT_EQ(f.list->indexOf("row1"), 98);
  EXPECT_EQ(f.list->indexOf("row0"), -1);
  EXPECT_EQ(f.list->rowHeight(98), 80);
  EXPECT_EQ(f.list->rowHeight(0), 40);  // row2, measured before
  // row0 comes back: measured anew, not with an old height.
  keys.insert(keys.begin(), "row0");
  f.tall = [](const std::string&) { return 50; };
  f.list->setKeys(keys);
  Settle();
  EXPECT_EQ(f.list->rowHeight(0), 50);
}

TEST(VirtualList, KeyboardMovesTheCurrentRowAndSkipsHeaders) {
  Fixture f;
  f.list->setKeys({"head", "a", "b", "head2", "c"});
  f.list->setSkip([](const std::string& k) { return k.rfind("head", 0) == 0; });
  std::vector<std::string> activated;
  f.list->onActivate = [&](const std::string& k) { activated.push_back(k); };
  Settle();
  struct {
    int key;
    std::string want;
  } steps[] = {
      {Qt::Key_Down, "a"}, {Qt::Key_Down, "b"}, {Qt::Key_Down, "c"}, {Qt::Key_Down, "c"},
      {Qt::Key_Up, "b"},   {Qt::Key_Home, "a"}, {Qt::Key_End, "c"},  {Qt::Key_Up, "b"},
  };
  for (const auto& s : steps) {
    f.send(s.key);
    EXPECT_EQ(f.list->current().Peek(), s.want) << s.key;
  }
  f.send(Qt::Key_Return);
  EXPECT_EQ(activated, std::vector<std::string>{"b"});
}

TEST(VirtualList, KeyboardScrollsTheCurrentRowIntoView) {
  Fixture f;
  f.list->setKeys(Keys(1000));
  Settle();
  for (int i = 0; i < 25; ++i) f.send(Qt::Key_Down);
  EXPECT_EQ(f.list->current().Peek(), "row24");
  QWidget* row = f.list->rowWidget("row24");
  ASSERT_NE(row, nullptr);
  EXPECT_LE(row->geometry().bottom(), f.list->viewport()->height());
  EXPECT_GE(row->y(), 0);
  f.send(Qt::Key_End);
  EXPECT_EQ(f.list->current().Peek(), "row999");
  EXPECT_NE(f.list->rowWidget("row999"), nullptr);
}

TEST(VirtualList, ScrollsARowToWhereItIsAsked) {
  Fixture f;
  f.list->setKeys(Keys(1000));
  Settle();
  const int vh = f.list->viewport()->height();
  struct {
    VirtualList::Where where;
    int wantTop;  // the row's top in the view
  } cases[] = {
      {VirtualList::Where::Top, 0},
      {VirtualList::Where::Bottom, vh - 30},
      {VirtualList::Where::Center, vh / 2 - 15},
  };
  for (const auto& c : cases) {
    f.list->scrollToKey("row500", c.where);
    QWidget* row = f.list->rowWidget("row500");
    ASSERT_NE(row, nullptr);
    EXPECT_NEAR(row->y(), c.wantTop, 1) << static_cast<int>(c.where);
  }
  // Nearest does not move a row that is in view.
  int before = f.list->verticalScrollBar()->value();
  f.list->scrollToKey("row501");
  EXPECT_EQ(f.list->verticalScrollBar()->value(), before);
}

TEST(VirtualList, TheCurrentRowIsFramedWhileTheListHasTheKeyboard) {
  Fixture f;
  f.list->setKeys(Keys(20));
  Settle();
  f.list->setFocus();
  f.send(Qt::Key_Down);
  f.send(Qt::Key_Down);
  Settle();
  QWidget* frame = nullptr;
  for (QWidget* w : f.list->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (w->isVisible() && w->testAttribute(Qt::WA_TransparentForMouseEvents)) frame = w;
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->geometry(), f.list->rowWidget("row1")->geometry());
  // A click on a row makes it the current one.
  QWidget* row5 = f.list->rowWidget("row5");
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), row5->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(row5, &press);
  EXPECT_EQ(f.list->current().Peek(), "row5");
}

TEST(VirtualList, RevealScrollsAWidgetIntoViewWhereverItLives) {
  Fixture f;
  f.list->setKeys(Keys(500));
  Settle();
  // A part of a row of the virtual list: the list scrolls to the row.
  f.list->scrollToKey("row300");
  auto* inner = new QWidget(f.list->rowWidget("row300"));
  f.list->verticalScrollBar()->setValue(f.list->rowTop(300) - 100);
  Settle();
  ASSERT_EQ(f.list->rowWidget("row300")->y(), 100);
  Reveal(inner, VirtualList::Where::Top);
  EXPECT_EQ(f.list->rowWidget("row300")->y(), 0);

  // A widget far down a plain scroll area.
  QScrollArea area;
  auto* col = new QWidget;
  auto* l = new QVBoxLayout(col);
  QWidget* far = nullptr;
  for (int i = 0; i < 100; ++i) {
    auto* w = new QWidget;
    w->setFixedHeight(30);
    l->addWidget(w);
    if (i == 80) far = w;
  }
  area.setWidget(col);
  area.resize(200, 300);
  area.show();
  Settle();
  Reveal(far);
  QPoint at = far->mapTo(area.viewport(), QPoint(0, 0));
  EXPECT_GE(at.y(), 0);
  EXPECT_LE(at.y() + 30, area.viewport()->height());
}

TEST(VirtualList, FollowsTheEndUntilScrolledAway) {
  Fixture f;
  f.list->setFollowEnd(true);
  std::vector<std::string> keys = Keys(50);
  f.list->setKeys(keys);
  Settle();
  EXPECT_TRUE(f.list->atEnd());
  keys.push_back("more");
  f.list->setKeys(keys);
  Settle();
  EXPECT_TRUE(f.list->atEnd());
  EXPECT_NE(f.list->rowWidget("more"), nullptr);
  // The user scrolls up: new rows no longer move the view.
  f.list->verticalScrollBar()->setValue(100);
  keys.push_back("more2");
  f.list->setKeys(keys);
  Settle();
  EXPECT_EQ(f.list->verticalScrollBar()->value(), 100);
  // Back at the end, it follows again.
  f.list->verticalScrollBar()->setValue(f.list->verticalScrollBar()->maximum());
  keys.push_back("more3");
  f.list->setKeys(keys);
  Settle();
  EXPECT_TRUE(f.list->atEnd());
  EXPECT_NE(f.list->rowWidget("more3"), nullptr);
}

TEST(VirtualList, FollowingTheEndMeasuresTheRowsThatCame) {
  Fixture f(10);  // rows are 30 px: every estimate is short
  f.list->setFollowEnd(true);
  std::vector<std::string> keys = Keys(40);
  f.list->setKeys(keys);
  Settle();
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 25; ++i) keys.push_back("late" + std::to_string(round) + "-" + std::to_string(i));
    f.list->setKeys(keys);
    Settle();
    QWidget* lastRow = f.list->rowWidget(keys.back());
    ASSERT_NE(lastRow, nullptr) << round;
    EXPECT_EQ(lastRow->height(), 30);
    EXPECT_EQ(lastRow->geometry().bottom() + 1, f.list->viewport()->height()) << round;
  }
}

TEST(VirtualList, TheHeadScrollsSidewaysWithTheRows) {
  Fixture f;
  auto* head = new QWidget;
  head->setFixedHeight(24);
  f.list->setMinRowWidth(800);
  f.list->setHead(head);
  f.list->setKeys(Keys(10));
  Settle();
  EXPECT_EQ(head->width(), 800);
  EXPECT_EQ(f.list->viewport()->y(), 24);
  QWidget* row = f.list->rowWidget("row0");
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->width(), 800);
  f.list->horizontalScrollBar()->setValue(200);
  Settle();
  EXPECT_EQ(head->x(), -200);
  EXPECT_EQ(row->x(), -200);
}

TEST(VirtualList, AltArrowsMoveTheCurrentRow) {
  Fixture f;
  std::vector<std::string> keys = {"a", "b", "c"};
  f.list->setKeys(keys);
  f.list->setReorderable(true);
  f.list->onMove = [&](const std::string& k, size_t to) {
    keys.erase(std::find(keys.begin(), keys.end(), k));
    keys.insert(keys.begin() + static_cast<long>(to), k);
    f.list->setKeys(keys);
  };
  Settle();
  f.list->setCurrentRow(0);
  f.send(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
  f.send(Qt::Key_Down, Qt::AltModifier);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "c", "a"}));
  f.send(Qt::Key_Down, Qt::AltModifier);  // already last
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "c", "a"}));
  f.send(Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(f.list->current().Peek(), "a");
  // A focused row passes the keys on to its list.
  f.list->rowWidget("a")->setFocus();
  QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::AltModifier);
  QApplication::sendEvent(f.list->rowWidget("a"), &up);
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "c"}));
}

void Mouse(QWidget* w, QEvent::Type t, QPoint at, Qt::MouseButtons held) {
  QMouseEvent e(t, QPointF(at), w->mapToGlobal(QPointF(at)),
                t == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST(VirtualList, DraggingARowShowsWhereItLandsAndMovesIt) {
  struct {
    std::string drag, over;
    bool markAtBottom;
    std::vector<std::string> want;
  } cases[] = {
      {"row1", "row3", true, {"row0", "row2", "row3", "row1", "row4"}},
      {"row3", "row0", false, {"row3", "row0", "row1", "row2", "row4"}},
  };
  for (const auto& c : cases) {
    Fixture f;
    std::vector<std::string> keys = Keys(5);
    f.list->setKeys(keys);
    f.list->setReorderable(true);
    int clicks = 0;
    f.list->onMove = [&](const std::string& k, size_t to) {
      keys.erase(std::find(keys.begin(), keys.end(), k));
      keys.insert(keys.begin() + static_cast<long>(to), k);
      f.list->setKeys(keys);
    };
    Settle();
    QWidget* from = f.list->rowWidget(c.drag);
    QWidget* over = f.list->rowWidget(c.over);
    ASSERT_TRUE(from && over);
    QObject::connect(static_cast<Button*>(from), &QAbstractButton::clicked, [&] { ++clicks; });
    Mouse(from, QEvent::MouseButtonPress, QPoint(20, 15), Qt::LeftButton);
    QPoint target = over->geometry().center() - from->pos();
    Mouse(from, QEvent::MouseMove, QPoint(20, 15 + (target.y() > 0 ? 10 : -10)), Qt::LeftButton);
    Mouse(from, QEvent::MouseMove, target, Qt::LeftButton);
    EXPECT_TRUE(f.list->dragging());
    auto* faint = qobject_cast<QGraphicsOpacityEffect*>(from->graphicsEffect());
    ASSERT_NE(faint, nullptr);
    EXPECT_DOUBLE_EQ(faint->opacity(), 0.35);
    EXPECT_EQ(f.list->dropTarget(), f.list->indexOf(c.over));
    ASSERT_TRUE(f.list->dropMark()->isVisible());
    int markY = f.list->dropMark()->geometry().center().y();
    EXPECT_NEAR(markY, c.markAtBottom ? over->geometry().bottom() : over->geometry().top(), 2);
    Mouse(from, QEvent::MouseButtonRelease, target, Qt::NoButton);
    EXPECT_FALSE(f.list->dragging());
    EXPECT_FALSE(f.list->dropMark()->isVisible());
    EXPECT_EQ(from->graphicsEffect(), nullptr);
    EXPECT_EQ(keys, c.want);
    EXPECT_EQ(clicks, 0) << "a drag is not a click";
  }
}

TEST(VirtualList, ADragLeftOutsideTheRowsGivesItUp) {
  // 5 rows of 30 px in a 300 px high list: below them, beside the list, above it.
  struct {
    const char* name;
    QPoint at;  // in the list's viewport
  } cases[] = {
      {"below the last row", QPoint(20, 250)},
      {"beside the list", QPoint(-30, 75)},
      {"past its right edge", QPoint(400, 75)},
      {"above the list", QPoint(20, -20)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    std::vector<std::string> keys = Keys(5);
    f.list->setKeys(keys);
    f.list->setReorderable(true);
    int moves = 0;
    f.list->onMove = [&](const std::string&, size_t) { ++moves; };
    Settle();
    QWidget* from = f.list->rowWidget("row1");
    QWidget* over = f.list->rowWidget("row3");
    ASSERT_TRUE(from && over);
    QWidget* vp = f.list->viewport();
    Mouse(from, QEvent::MouseButtonPress, QPoint(20, 15), Qt::LeftButton);
    Mouse(from, QEvent::MouseMove, QPoint(20, 25), Qt::LeftButton);
    Mouse(vp, QEvent::MouseMove, over->geometry().center(), Qt::LeftButton);
    ASSERT_TRUE(f.list->dragging());
    EXPECT_EQ(f.list->dropTarget(), 3);
    EXPECT_TRUE(f.list->dropMark()->isVisible());
    // Leaving the rows clears the target and its mark.
    Mouse(vp, QEvent::MouseMove, c.at, Qt::LeftButton);
    EXPECT_EQ(f.list->dropTarget(), -1);
    EXPECT_FALSE(f.list->dropMark()->isVisible());
    Mouse(vp, QEvent::MouseButtonRelease, c.at, Qt::NoButton);
    EXPECT_FALSE(f.list->dragging());
    EXPECT_EQ(moves, 0);
  }
}

TEST(VirtualList, ADragNearTheBottomEdgeScrollsTheList) {
  Fixture f;
  f.list->setKeys(Keys(200));
  f.list->setReorderable(true);
  f.list->onMove = [](const std::string&, size_t) {};
  Settle();
  QWidget* from = f.list->rowWidget("row2");
  ASSERT_NE(from, nullptr);
  Mouse(from, QEvent::MouseButtonPress, QPoint(20, 15), Qt::LeftButton);
  Mouse(from, QEvent::MouseMove, QPoint(20, 40), Qt::LeftButton);
  QPoint nearBottom(20, f.list->viewport()->height() - 4 - from->y());
  Mouse(from, QEvent::MouseMove, nearBottom, Qt::LeftButton);
  EXPECT_TRUE(WaitUntil([&] { return f.list->verticalScrollBar()->value() > 200; }));
  EXPECT_GT(f.list->dropTarget(), 10);
  // The dragged row stays built while it is out of view: it holds the pointer.
  EXPECT_EQ(f.list->rowWidget("row2"), from);
  Mouse(from, QEvent::MouseButtonRelease, nearBottom, Qt::NoButton);
  int after = f.list->verticalScrollBar()->value();
  Settle();
  EXPECT_EQ(f.list->verticalScrollBar()->value(), after);  // the scrolling stopped with the drag
}

TEST(DropMarks, AnEntrysMarkFollowsWhereTheDropLands) {
  theme::Pal p = theme::PaperLight();
  QWidget entry;
  entry.resize(240, 40);
  kit::Signal<int> where{0};
  QWidget* mark = DropMark(&entry, p, [&] { return where.Get(); });
  auto* grip = Grip(&entry, 10, Fixed(p.faint));
  entry.show();
  Settle();
  struct {
    int where;
    bool shown;
    int y;
  } cases[] = {{-1, true, 0}, {1, true, 38}, {0, false, 0}};
  for (const auto& c : cases) {
    where.Set(c.where);
    Settle();
    EXPECT_EQ(mark->isVisible(), c.shown) << c.where;
    if (c.shown) {
      EXPECT_EQ(mark->geometry(), QRect(0, c.y, 240, 2)) << c.where;
    }
  }
  // The mark follows the entry's width; neither it nor the grip takes the pointer.
  where.Set(1);
  entry.resize(300, 50);
  Settle();
  EXPECT_EQ(mark->geometry(), QRect(0, 48, 300, 2));
  EXPECT_TRUE(mark->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(grip->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(grip->size(), QSize(10, 10));
}

TEST(DropMarks, AltArrowsOnAnEntryOrInsideItMoveIt) {
  theme::Pal p = theme::PaperLight();
  QWidget entry;
  auto* inside = MakeButton(&entry, p, "Rename", 0, 28);
  std::vector<std::string> moves;
  MoveKeys(&entry, [&] { moves.push_back("up"); }, [&] { moves.push_back("down"); });
  auto* later = MakeButton(&entry, p, "Later", 0, 28);  // made after: covered too
  struct {
    QWidget* to;
    int key;
    Qt::KeyboardModifiers mods;
  } presses[] = {
      {&entry, Qt::Key_Up, Qt::AltModifier},
      {inside, Qt::Key_Down, Qt::AltModifier},
      {later, Qt::Key_Up, Qt::AltModifier},
      {inside, Qt::Key_Down, Qt::NoModifier},  // a plain arrow is not a move
  };
  for (const auto& k : presses) {
    QKeyEvent e(QEvent::KeyPress, k.key, k.mods);
    QApplication::sendEvent(k.to, &e);
  }
  EXPECT_EQ(moves, (std::vector<std::string>{"up", "down", "up"}));
}

// A row that has the list lay out while it is being built (one measuring itself as it unfolds)
// is built once: the list does not build its key again from inside that layout.
TEST(VirtualList, ARowLayingOutTheListAsItIsBuiltIsBuiltOnce) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.resize(300, 200);
  std::map<std::string, int> builds;
  VirtualList* list = nullptr;
  list = new VirtualList(
      &host, p,
      [&](const std::string& key, size_t, QWidget* parent) {
        auto* w = new QWidget(parent);
        w->setFixedHeight(30);
        if (++builds[key] == 1) list->layoutNow();
        return w;
      },
      30);
  list->setGeometry(0, 0, 300, 200);
  host.show();
  list->setKeys(Keys(3));
  list->layoutNow();
  list->setKeys({"row0", "new", "row1", "row2"});
  list->layoutNow();
  for (const auto& [k, n] : builds) EXPECT_EQ(n, 1) << k;
  int shown = 0;
  for (auto* c : list->viewport()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (c->isVisible() && c->property("zorelRowKey").isValid()) ++shown;
  EXPECT_EQ(shown, 4);
  EXPECT_EQ(list->rowWidget("row1")->y(), 60);
}

TEST(VirtualList, IsAListToAssistiveTechnology) {
  Fixture f;
  f.list->setAccessibleName("Connections");
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(f.list);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::List);
  EXPECT_EQ(a->text(QAccessible::Name), QString("Connections"));
}

TEST(VirtualList, ReactiveItemsRefreshKeptRows) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.resize(300, 200);
  struct Item {
    std::string id, label;
    bool operator==(const Item&) const = default;
  };
  kit::Signal<std::vector<Item>> items{{{"a", "A"}, {"b", "B"}}};
  int builds = 0;
  auto* list = VList<Item>(
      &host, p, [&] { return items.Get(); }, [](const Item& i) { return i.id; },
      [&](const Item& i, QWidget* parent) {
        ++builds;
        auto* t = new Text(parent, p, {12, 400}, Fixed(p.ink));
        t->setText(i.label);
        return t;
      },
      [](QWidget* row, const Item& i) { static_cast<Text*>(row)->setText(i.label); });
  list->setGeometry(0, 0, 300, 200);
  host.show();
  Settle();
  QWidget* a = list->rowWidget("a");
  ASSERT_NE(a, nullptr);
  items.Set({{"b", "B"}, {"a", "A2"}});
  Settle();
  EXPECT_EQ(list->rowWidget("a"), a);
  EXPECT_EQ(static_cast<Text*>(a)->text(), QString("A2"));
  EXPECT_EQ(builds, 2);
}

}  // namespace
}  // namespace zorel::ui::controls
