// A table on the virtual list: sort heads over the rows, cells laid out as the head's columns,
// the selected row's fill following the keyboard, the held order while the pointer is over it,
// and smooth wheel scrolling.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

#include "ui/base/controls/list.h"
#include "ui/base/kit/motion.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Grab;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::WaitUntil;

// Tests a sortable table of 20,000 connections on the virtual list. Table keeps the rows, the sort
// key and the direction in signals; a closure turns them into the ordered rows, and a second one
// builds a widget for a row when the list needs it. The tests change the signals, click a head or
// send key and wheel events, let the list settle, and then read its keys, row widgets or scroll
// position.
struct Conn {
  std::string id, host;
  int down;
  bool operator==(const Conn&) const = default;
};

// Shared by the head and the rows so that both line up. A row must pass its cells in this order,
// and the key "down" is also what the sort closure compares with.
const std::vector<Column> kColumns = {
    {"host", "Host", 0, 1, false, true},
    {"down", "Down", 90, 0, true, true},
};

// The row closure holds this, so a Table has to stay where it was constructed.
struct Table {
  theme::Pal p;
  QWidget host;
  kit::Signal<std::vector<Conn>> conns;
  kit::Signal<std::string> sortKey{std::string("host")};
  kit::Signal<bool> asc{true};
  // The row keys as last returned, the order to keep while the pointer is over the table.
  std::vector<std::string> held;
  VirtualList* list = nullptr;

  explicit Table(bool dark) : p(dark ? theme::PaperDark() : theme::PaperLight()) {
    std::vector<Conn> cs;
    // Hosts repeat every 997 rows, so c0 and c997 tie and test the stable sort. The down values do
    // not repeat: c13 gets 13 * 7919 = 102947, which leaves 2947.
    for (int i = 0; i < 20000; ++i)
      cs.push_back({"c" + std::to_string(i), "host" + std::to_string(i % 997) + ".example.net", (i * 7919) % 100000});
    // "<" sorts before any letter used here, so this row leads the ascending host order.
    cs[1].host = "<b>tagged</b> 東京 مرحبا a very long host name that is cut short in its cell";
    conns.Set(cs);
    host.resize(420, 300);
    Pal pc = p;
    list = VList<Conn>(
        &host, p,
        [this] {
          // A copy, so sorting leaves the signal's own order alone. The tests count on a change to
          // any signal read here running the closure again.
          std::vector<Conn> rows = conns.Get();
          std::string k = sortKey.Get();
          bool up = asc.Get();
          std::stable_sort(rows.begin(), rows.end(), [&](const Conn& a, const Conn& b) {
            // Strict comparisons both ways, as the sort requires; turning the direction with a
            // negation would make equal rows count as less than each other.
            if (k == "down") return up ? a.down < b.down : a.down > b.down;
            return up ? a.host < b.host : a.host > b.host;
          });
          // While the pointer is over the table, rows keep the order they had.
          if (list && list->pointerOver().Get()) {
            std::vector<std::string> fresh;
            for (const auto& r : rows) fresh.push_back(r.id);
            std::vector<std::string> order = HeldOrder(held, fresh);
            // These pointers go into rows, so rows may be replaced only after the last lookup.
            std::unordered_map<std::string, const Conn*> by;
            for (const auto& r : rows) by[r.id] = &r;
            std::vector<Conn> out;
            for (const auto& id : order) out.push_back(*by[id]);
            rows = std::move(out);
          }
          // Recorded on every run, hovered or not, so a hold starts from the order last on show.
          held.clear();
          for (const auto& r : rows) held.push_back(r.id);
          return rows;
        },
        [](const Conn& c) { return c.id; },
        [pc](const Conn& c, QWidget* parent) -> QWidget* {
          auto* row = new Button(parent);
          row->setObjectName(QString::fromStdString(c.id));
          std::string id = c.id;
          // Found through the parent, because the list member may not be assigned yet when the
          // first rows are built.
          VirtualList* owner = VirtualList::Of(parent);
          // Compares keys and not positions, so the fill stays with its connection when the order
          // changes.
          TableRowFill(row, pc, [owner, id] { return owner->current().Get() == id; });
          TableRowLayout(row, kColumns, {Cell(row, pc, c.host), Cell(row, pc, std::to_string(c.down), true)});
          return row;
        },
        nullptr, 30);
    list->setHead(TableHead(nullptr, p, kColumns, &sortKey, &asc));
    list->setGeometry(0, 0, 420, 300);
    host.show();
    Settle();
  }
};

TEST(TableList, SortHeadsReorderTwentyThousandRowsBuildingOnlyThoseInView) {
  Table t(false);
  EXPECT_LT(t.list->builtRows(), 20u);
  EXPECT_EQ(t.list->count(), 20000u);
  auto* down = t.list->head()->findChild<QAbstractButton*>("head-down");
  ASSERT_NE(down, nullptr);
  down->click();  // a number column starts descending
  Settle();
  EXPECT_EQ(t.sortKey.Peek(), "down");
  EXPECT_FALSE(t.asc.Peek());
  EXPECT_LT(t.list->builtRows(), 20u);
  // Keys are "c" and the row number, so the down value can be worked out again from the key alone.
  const std::string& first = t.list->keys().front();
  int firstDown = std::stoi(first.substr(1)) * 7919 % 100000;
  EXPECT_GE(firstDown, 99990);
  down->click();  // the sorted column turns its direction
  Settle();
  EXPECT_TRUE(t.asc.Peek());
}

TEST(TableList, TheSelectedRowFillFollowsTheKeyboard) {
  Table t(false);
  t.list->setFocus();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(t.list, &down);
  // With nothing selected the first Down goes to row 0 and the second to row 1.
  QApplication::sendEvent(t.list, &down);
  Settle();
  std::string second = t.list->keys()[1];
  EXPECT_EQ(t.list->current().Peek(), second);
  // The cast holds because the row closure always makes a Button.
  auto* row = static_cast<Button*>(t.list->rowWidget(second));
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->rest.fill(), TableRowColor(t.p, RowKind::Fill, true, false));
  auto* other = static_cast<Button*>(t.list->rowWidget(t.list->keys()[0]));
  EXPECT_EQ(other->rest.fill(), TableRowColor(t.p, RowKind::Fill, false, false));
}

TEST(TableList, RowsHoldTheirOrderWhileThePointerIsOver) {
  Table t(false);
  std::vector<std::string> before = t.list->keys();
  // Set by hand in place of a real pointer entering.
  t.list->pointerOver().Set(true);
  Settle();
  // A new connection that sorts first comes while the pointer is over the table: it goes last.
  t.conns.Update([](std::vector<Conn>& cs) { cs.push_back({"new", "aaa.example", 1}); });
  Settle();
  EXPECT_EQ(t.list->keys().front(), before.front());
  EXPECT_EQ(t.list->keys().back(), "new");
  // The pointer leaves: the new row takes its sorted place, after the name that starts with "<".
  t.list->pointerOver().Set(false);
  Settle();
  // "<b>tagged" comes first, then "aaa.example", then the names starting with "host".
  EXPECT_EQ(t.list->indexOf("new"), 1);
}

TEST(TableList, RendersInBothAppearances) {
  for (bool dark : {false, true}) {
    Table t(dark);
    t.list->setCurrentRow(2);
    QImage img = Grab(&t.host, 420, 300);
    Keep(img, dark ? "table_list_dark" : "table_list_light");
    EXPECT_FALSE(img.isNull());
  }
}

TEST(TableList, TheWheelGlidesToWhereItPoints) {
  for (bool still : {false, true}) {
    kit::SetStill(still);
    Table t(false);
    QPointF at(100, 100);
    QWheelEvent e(at, t.list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(t.list->viewport(), &e);
    // 240 is two notches of 120, each worth three single steps; the negative delta scrolls down,
    // so the value grows.
    int want = 2 * 3 * t.list->verticalScrollBar()->singleStep();
    if (still) {
      EXPECT_EQ(t.list->verticalScrollBar()->value(), want);  // no animation under the still flag
    }
    EXPECT_TRUE(WaitUntil([&] { return t.list->verticalScrollBar()->value() == want; }));
    // The flag is global and would still the later tests. The checks above are EXPECT, which do
    // not leave the function, so this line is reached even when one fails.
    kit::SetStill(false);
  }
}

}  // namespace
}  // namespace zorel::ui::controls
