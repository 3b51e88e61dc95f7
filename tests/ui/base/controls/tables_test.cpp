// Tables: the row fills, cells that give their full text only while cut, press and hold, and a
// rendered table with long, right-to-left and Chinese names in both appearances.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTest>
#include <QToolTip>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWindow>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/tip.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Grab;
using ui::testing::Keep;
using ui::testing::Settle;
using ui::testing::WaitUntil;

// The flag means selected for Fill and open for the two Open kinds. With both flag and pointer
// set, a Fill row gets ink at 0.09 instead of the 0.06 it has without the pointer, while an Open
// or OpenTouch row keeps paper2 as if no pointer were there.
TEST(Tables, RowFillsFollowSelectionOpennessAndThePointer) {
  theme::Pal p = theme::PaperLight();
  struct {
    RowKind kind;
    bool flag, active;
    theme::Color want;
  } cases[] = {
      {RowKind::Fill, false, false, theme::kClear},
      {RowKind::Fill, false, true, p.hover},
      {RowKind::Fill, true, false, theme::Alpha(p.ink, 0.06)},
      {RowKind::Fill, true, true, theme::Alpha(p.ink, 0.09)},  // not hover
      {RowKind::Open, false, true, p.hover},
      {RowKind::Open, true, false, p.paper2},
      {RowKind::Open, true, true, p.paper2},
      {RowKind::OpenTouch, false, true, p.hover},
      {RowKind::OpenTouch, true, true, p.paper2},
  };
  // On a failure the message runs the kind's number, the flag and active together, so a tail of 10
  // means flag set and pointer away.
  for (const auto& c : cases)
    EXPECT_EQ(TableRowColor(p, c.kind, c.flag, c.active), c.want) << static_cast<int>(c.kind) << c.flag << c.active;
}

QWidget* Row(QWidget* parent, const Pal& p, std::vector<std::string> cells, bool selected) {
  auto* row = new Button(parent);
  auto* l = row->row(12, QMargins(10, 6, 10, 6));
  // The first cell takes a stretch of 3 and the others 1, the same shares as the head cells, so
  // the columns line up. Only the last cell gets true: with three cells, i = 2 gives 3 == 3.
  for (size_t i = 0; i < cells.size(); ++i) l->addWidget(Cell(row, p, cells[i], i + 1 == cells.size()), i == 0 ? 3 : 1);
  TableRowFill(row, p, [selected] { return selected; });
  row->setFixedHeight(30);
  // An ignored width keeps a long name's size hint from widening the row, so the names have to
  // make do with the width the table is given.
  row->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  return row;
}

TEST(Tables, ATableWithLongRightToLeftAndChineseNames) {
  for (bool dark : {false, true}) {
    theme::Pal p = dark ? theme::PaperDark() : theme::PaperLight();
    QWidget host;
    QPalette qp;
    qp.setColor(QPalette::Window, Q(p.paper));
    host.setPalette(qp);
    auto* col = new QVBoxLayout(&host);
    col->setSpacing(0);
    auto* head = new Box(&host);
    auto* hl = head->row(12, QMargins(10, 4, 10, 4));
    hl->addWidget(HeadCell(head, p, "Node", [] { return 1; }, nullptr), 3);
    hl->addWidget(HeadCell(head, p, "Provider", [] { return 0; }, nullptr), 1);
    hl->addWidget(HeadCell(head, p, "Delay", [] { return 0; }, nullptr, true), 1);
    col->addWidget(head);
    QWidget* plain = Row(&host, p, {"Tokyo 01", "Main", "87 ms"}, false);
    QWidget* chosen = Row(&host, p, {"香港 IPLC 专线 03 · 高速稳定不限速的节点名称还在继续", "我的机场", "112 ms"}, true);
    QWidget* hovered = Row(&host, p, {"שרת תל אביב מהיר מאוד עם שם ארוך", "עברית", "45 ms"}, false);
    QWidget* arabic = Row(&host, p, {"خادم دبي السريع جدا مع اسم طويل", "مزود", "230 ms"}, false);
    QWidget* longRow = Row(&host, p,
                           {"A-very-long-node-name-that-keeps-going-and-going-beyond-any-column-width.example.com",
                            "A provider with a long name", "1234 ms"},
                           false);
    for (QWidget* r : {plain, chosen, hovered, arabic, longRow}) col->addWidget(r);
    col->addStretch(1);
    // No real pointer is involved: sendEvent delivers the enter event before it returns, so the
    // row already counts as hovered when Grab paints it.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(hovered, &enter);
    QImage img = Grab(&host, 560, 200);
    Keep(img, dark ? "table-dark" : "table-light");
    // The point (4, 4) lies inside the row's margins of 10 and 6, so it reads the fill and not a
    // letter. The widget position is used as an image position as it stands, which needs a grab
    // with one image pixel per widget pixel.
    auto fillOf = [&](QWidget* r) { return img.pixelColor(r->mapTo(&host, QPoint(4, 4))); };
    // Five pixels in from the right and bottom edges, below the last row, there is only the
    // window's own colour.
    QColor ground = img.pixelColor(555, 195);
    EXPECT_EQ(fillOf(plain), ground);
    EXPECT_NE(fillOf(chosen), ground);
    EXPECT_NE(fillOf(hovered), ground);
    EXPECT_NE(fillOf(hovered), fillOf(chosen));
  }
}

TEST(Tables, SortHeadsShowTheirDirectionAndTheFirstClickOnHover) {
  theme::Pal p = theme::PaperLight();
  // While the first argument is true the second decides the direction; otherwise the third does.
  // So (false, true, false) is down although its second argument is true.
  EXPECT_TRUE(SortMarkUp(true, true, false));
  EXPECT_FALSE(SortMarkUp(true, false, true));
  EXPECT_TRUE(SortMarkUp(false, false, true));
  EXPECT_FALSE(SortMarkUp(false, true, false));
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  int clicks = 0;
  Button* sorted = TableSortHead(&host, p, "Node", [] { return true; }, [] { return true; }, true, false, [&] { ++clicks; });
  Button* other = TableSortHead(&host, p, "Delay", [] { return false; }, [] { return false; }, false, true, nullptr);
  row->addWidget(sorted, 1);
  row->addWidget(other, 1);
  Grab(&host, 300, 30);
  auto markOf = [](Button* b) { return b->findChild<QWidget*>("sort-mark"); };
  // Takes the first direct child that is not the mark. The cast is unchecked, so it relies on the
  // head's other direct child being its Text.
  auto labelOf = [](Button* b) {
    for (QWidget* w : b->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
      if (w->objectName() != "sort-mark") return static_cast<Text*>(w);
    return static_cast<Text*>(nullptr);
  };
  ASSERT_TRUE(markOf(sorted) && markOf(other));
  EXPECT_TRUE(markOf(sorted)->isVisible());
  EXPECT_GT(labelOf(sorted)->width(), 20) << "the label keeps its room";
  EXPECT_EQ(labelOf(sorted)->color(), p.ink);
  EXPECT_FALSE(markOf(other)->isVisible()) << "no arrow until hovered";
  EXPECT_EQ(labelOf(other)->color(), p.mute);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(other, &enter);
  Keep(Grab(&host, 300, 30), "table-heads");
  EXPECT_TRUE(markOf(other)->isVisible());
  EXPECT_EQ(labelOf(other)->color(), p.ink2);
  // Right-aligned: the arrow comes before the label; left-aligned: after it.
  EXPECT_LT(markOf(other)->x(), labelOf(other)->x());
  EXPECT_GT(markOf(sorted)->x(), labelOf(sorted)->x());
  sorted->click();
  EXPECT_EQ(clicks, 1);
}

TEST(Tables, CutCellsGiveTheirFullTextAsATip) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* col = new QVBoxLayout(&host);
  std::string full = "A-very-long-node-name-that-does-not-fit.example.com";
  Text* cut = Cell(&host, p, full);
  Text* fits = Cell(&host, p, "Tokyo");
  col->addWidget(cut);
  col->addWidget(fits);
  // Whether a text is cut depends on its width, so the cells must be laid out at 120 pixels before
  // elided() is asked.
  Grab(&host, 120, 60);
  ASSERT_TRUE(cut->elided());
  ASSERT_FALSE(fits->elided());
  EXPECT_TRUE(fits->toolTip().isEmpty());
  // The fitting cell goes first because QToolTip::text() is one text for the whole application: a
  // tip still up from the cut cell would fail the empty check.
  QHelpEvent none(QEvent::ToolTip, QPoint(2, 2), fits->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(fits, &none);
  EXPECT_TRUE(QToolTip::text().isEmpty()) << "a cell that fits has no tip";
  QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), cut->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(cut, &tip);
  EXPECT_EQ(QToolTip::text().toStdString(), full);
  QToolTip::hideText();
}

// Texts sit on a row that has its own tip and counts its clicks and the moves it follows. Under a
// pointer, a text with a tip shows it, a text without one shows the row's, a cut cell its full
// text and a whole cell the row's; a click on any of them presses the row, and the row goes on
// following the pointer over them.
TEST(Tables, TextsShowTheirTipsToAPointerAndPassItsClicksOn) {
  theme::Pal p = theme::PaperLight();
  QWidget win;
  win.resize(320, 160);
  auto* row = new Button(&win);
  row->setGeometry(0, 0, 320, 160);
  row->setToolTip("row tip");
  // Without tracking, Qt reports moves to a widget only while a button is down, so plain hovering
  // would not count.
  row->setMouseTracking(true);
  int clicks = 0;
  QObject::connect(row, &QAbstractButton::clicked, [&] { ++clicks; });
  // Counts the moves sent to the row. Returning false lets each event go on to the row, so the
  // counting changes nothing it does.
  struct Moves : QObject {
    int n = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::MouseMove) ++n;
      return false;
    }
  } moves;
  row->installEventFilter(&moves);
  auto* col = row->column(4, {8, 8, 8, 8});
  Text* tipped = MakeText(row, p, "Tipped", {12, 400}, Fixed(p.ink));
  kit::SetTip(tipped, std::string("its own tip"));
  Text* plain = MakeText(row, p, "Plain", {12, 400}, Fixed(p.ink));
  // Must outlive cases, which keeps a pointer into this string.
  std::string full = "A-very-long-node-name-that-does-not-fit.example.com";
  Text* cut = Cell(row, p, full);
  cut->setFixedWidth(120);
  Text* whole = Cell(row, p, "Tokyo");
  whole->setFixedWidth(120);
  for (Text* t : {tipped, plain, cut, whole}) col->addWidget(t);
  col->addStretch(1);
  win.show();
  ASSERT_TRUE(WaitUntil([&] { return win.windowHandle() && win.windowHandle()->isExposed(); }));
  Settle();
  ASSERT_TRUE(cut->elided());
  ASSERT_FALSE(whole->elided());
  // A text made by Cell is reached by the pointer even when whole, and only its tip is the row's.
  // A plain Text without a tip is not reached at all: the row itself is hit.
  struct {
    Text* over;
    const char* tip;
    QWidget* reached;
  } cases[] = {
      {tipped, "its own tip", tipped},
      {plain, "row tip", row},
      {cut, full.c_str(), cut},
      {whole, "row tip", whole},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.over->text().toStdString());
    QPoint at(4, c.over->height() / 2);
    EXPECT_EQ(ui::testing::PointerTarget(c.over, at), c.reached);
    EXPECT_EQ(ui::testing::PointerTip(c.over, at).toStdString(), c.tip);
    int before = moves.n;
    EXPECT_TRUE(row->underMouse());
    QTest::mouseMove(win.windowHandle(), c.over->mapTo(&win, at + QPoint(2, 0)));
    EXPECT_GT(moves.n, before) << "the row follows the pointer over the text";
    int was = clicks;
    ui::testing::PointerClick(c.over, at);
    EXPECT_EQ(clicks, was + 1) << "the click presses the row";
  }
  // A tip taken away lets the pointer through again.
  kit::SetTip(tipped, std::string());
  EXPECT_EQ(ui::testing::PointerTarget(tipped, QPoint(4, 4)), row);
}

TEST(Tables, PressAndHoldFiresOnceUnlessReleasedOrMoved) {
  // A short hold time keeps the test fast; the desktop's own is used otherwise.
  QGuiApplication::styleHints()->setMousePressAndHoldInterval(150);
  QWidget host;
  host.resize(100, 40);
  int held = 0;
  LongPress(&host, [&] { ++held; });
  auto send = [&](QEvent::Type t, QPoint at) {
    // buttons() tells what is still down after the event, so a release names the left button as
    // its cause but none as held.
    QMouseEvent e(t, at, host.mapToGlobal(at), Qt::LeftButton, t == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(&host, &e);
  };
  send(QEvent::MouseButtonPress, {10, 10});
  ASSERT_TRUE(WaitUntil([&] { return held == 1; }));
  send(QEvent::MouseButtonRelease, {10, 10});
  // Released at once, or moved away: no hold. A later hold on the same widget still fires
  // once, which shows the earlier ones were really stopped.
  send(QEvent::MouseButtonPress, {10, 10});
  send(QEvent::MouseButtonRelease, {10, 10});
  send(QEvent::MouseButtonPress, {10, 10});
  // Thirty pixels to the side ends the hold begun at (10, 10). No release follows, so the next
  // press also shows that a new hold can start straight after a cancelled one.
  send(QEvent::MouseMove, {40, 10});
  send(QEvent::MouseButtonPress, {10, 10});
  ASSERT_TRUE(WaitUntil([&] { return held == 2; }));
  Settle();
  // Three presses came after the first hold and only the last was kept, so the count goes from 1
  // to 2. The Settle before this gives an extra firing a chance to show.
  EXPECT_EQ(held, 2);
}

// A cell set again and again (a live row at every poll) keeps one tooltip filter, showing
// the latest text.
TEST(Tables, CellClipSetAgainKeepsOneFilter) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* t = new Text(&host, p, {12, 400}, Fixed(p.ink));
  t->setText("short");
  CellClip(t, "first");
  // Counted after the first CellClip, so what that call adds is included; fifty more calls must
  // leave the number of children as it is.
  int kids = static_cast<int>(t->children().size());
  for (int i = 0; i < 50; ++i) CellClip(t, "text " + std::to_string(i));
  EXPECT_EQ(static_cast<int>(t->children().size()), kids);
}

}  // namespace
}  // namespace zorel::ui::controls
