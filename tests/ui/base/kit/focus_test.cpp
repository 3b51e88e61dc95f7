/*
 * Drives the keyboard focus in shown Qt windows with made-up key events and checks the name of the
 * widget that ends up focused. A test fills a window that has spatial focus, makes it active with
 * ShowActive and only then presses keys, because a key needs a focused widget or an active window
 * to go to. Events are left to settle before the focus is read. The modal layer tests add a layer
 * over such a window and check that focus and shortcuts beneath it are held until its anchor is
 * gone. The spring curve is checked apart from this, as plain numbers.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

#include <memory>

#include "ui/base/kit/focus.h"
#include "ui/base/kit/qt.h"
#include "ui/support/render.h"

namespace zorel::ui::kit {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

// The key goes straight to the focus widget, or to the active window when nothing has the focus,
// and Qt passes it on to the parents if it is ignored. It skips the shortcut map, so shortcuts
// need Fire. A failed ASSERT leaves only this helper; the calling test goes on.
void Press(int key, bool repeat = false, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QWidget* to = QApplication::focusWidget();
  if (!to) to = QApplication::activeWindow();
  ASSERT_NE(to, nullptr);
  QKeyEvent e(QEvent::KeyPress, key, mods, QString(), repeat);
  QApplication::sendEvent(to, &e);
  Settle();
}

// What the shortcut map sends a shortcut whose keys were pressed.
void Fire(QShortcut* sc) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  QShortcutEvent se(sc->key(), sc->id());
#pragma GCC diagnostic pop
  QApplication::sendEvent(sc, &se);
}

// The text (none) keeps a lost focus apart from a focused widget without a name, which gives an
// empty string.
QString Focused() {
  QWidget* f = QApplication::focusWidget();
  return f ? f->objectName() : QString("(none)");
}

// A shown, active window with spatial focus.
std::unique_ptr<QWidget> Window(int w = 600, int h = 400) {
  auto win = std::make_unique<QWidget>();
  win->resize(w, h);
  SpatialFocus(win.get());
  return win;
}

void ShowActive(QWidget* win) {
  win->show();
  win->activateWindow();
  // activateWindow only asks the window system; this sets Qt's own active window too, without
  // which focusWidget() can stay null.
  QApplication::setActiveWindow(win);
  EXPECT_TRUE(WaitUntil([win] { return win->isActiveWindow(); }));
  Settle();
}

QPushButton* Btn(QWidget* parent, const QString& name) {
  auto* b = new QPushButton(name, parent);
  b->setObjectName(name);
  b->setFocusPolicy(Qt::StrongFocus);
  return b;
}

TEST(SpatialFocus, ArrowsMoveThroughAGridAndStopAtItsEdges) {
  auto win = Window();
  auto* g = new QGridLayout(win.get());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g->addWidget(Btn(win.get(), QString("b%1%2").arg(r).arg(c)), r, c);
  // A disabled and a hidden one are passed over.
  win->findChild<QWidget*>("b11")->setEnabled(false);
  ShowActive(win.get());
  win->findChild<QWidget*>("b00")->setFocus();
  Settle();
  struct Step {
    int key;
    const char* to;
  };
  const Step steps[] = {
      {Qt::Key_Right, "b01"}, {Qt::Key_Right, "b02"}, {Qt::Key_Right, "b02"},  // the edge: stays
      {Qt::Key_Down, "b12"},  {Qt::Key_Left, "b10"},                           // over the disabled b11
      {Qt::Key_Down, "b20"},  {Qt::Key_Down, "b20"},  {Qt::Key_Up, "b10"},    {Qt::Key_Up, "b00"},
  };
  for (const Step& s : steps) {
    Press(s.key);
    EXPECT_EQ(Focused(), s.to) << "key " << s.key;
  }
}

TEST(SpatialFocus, PrefersOverlapAcrossTheAxisThenDistance) {
  auto win = Window(800, 400);
  auto* from = Btn(win.get(), "from");
  from->setGeometry(10, 100, 100, 40);
  // Nearer but not level with it, and farther but level: the level one wins.
  auto* high = Btn(win.get(), "high");
  high->setGeometry(130, 20, 100, 40);
  auto* level = Btn(win.get(), "level");
  level->setGeometry(400, 110, 100, 40);
  auto* nearLevel = Btn(win.get(), "nearLevel");
  nearLevel->setGeometry(250, 120, 100, 40);
  ShowActive(win.get());
  // from spans 100 to 140 down the window. nearLevel shares 20 pixels of that and level 30, but
  // nearLevel is 140 pixels to the right against 290, so distance decides between the two. high is
  // only 20 away yet shares none, and so comes last.
  EXPECT_EQ(NextFocus(from, Qt::Key_Right), nearLevel);
  nearLevel->hide();
  EXPECT_EQ(NextFocus(from, Qt::Key_Right), level);
  level->hide();
  EXPECT_EQ(NextFocus(from, Qt::Key_Right), high);
  EXPECT_EQ(NextFocus(from, Qt::Key_Left), nullptr);
}

TEST(SpatialFocus, AGroupWrapsAlongItsAxisAndIsLeftAcrossIt) {
  auto win = Window();
  auto* col = new QVBoxLayout(win.get());
  auto* row = new QWidget(win.get());
  auto* rl = new QHBoxLayout(row);
  for (int i = 0; i < 3; ++i) rl->addWidget(Btn(row, QString("w%1").arg(i)));
  FocusGroup(row, Qt::Horizontal);
  col->addWidget(Btn(win.get(), "above"));
  col->addWidget(row);
  col->addWidget(Btn(win.get(), "below"));
  ShowActive(win.get());
  row->findChild<QWidget*>("w0")->setFocus();
  Settle();
  // Up from below lands on w1, the middle button, although w2 was the last one focused in the row:
  // entering a group goes by position and not by where the focus was before.
  const std::pair<int, const char*> steps[] = {
      {Qt::Key_Right, "w1"}, {Qt::Key_Right, "w2"}, {Qt::Key_Right, "w0"},  // wraps
      {Qt::Key_Left, "w2"},                                               // and back
      {Qt::Key_Down, "below"}, {Qt::Key_Up, "w1"},                         // across: spatial (nearest centre)
      {Qt::Key_Up, "above"},
  };
  for (auto [key, to] : steps) {
    Press(key);
    EXPECT_EQ(Focused(), to) << "key " << key;
  }
}

TEST(SpatialFocus, ALineEditKeepsLeftAndRightUntilItsEdge) {
  auto win = Window();
  auto* l = new QHBoxLayout(win.get());
  l->addWidget(Btn(win.get(), "left"));
  auto* e = new QLineEdit("abc", win.get());
  e->setObjectName("edit");
  l->addWidget(e);
  l->addWidget(Btn(win.get(), "right"));
  ShowActive(win.get());
  e->setFocus();
  // From position 1 the first Left only moves the cursor to 0; the second finds it at the edge and
  // leaves. Position 3 is the end of abc, so one Right is enough there.
  e->setCursorPosition(1);
  Settle();
  Press(Qt::Key_Left);
  EXPECT_EQ(Focused(), "edit");
  EXPECT_EQ(e->cursorPosition(), 0);
  Press(Qt::Key_Left);
  EXPECT_EQ(Focused(), "left");
  e->setFocus();
  e->setCursorPosition(3);
  Settle();
  Press(Qt::Key_Right);
  EXPECT_EQ(Focused(), "right");
}

TEST(ModalLayer, KeepsTheFocusInsideAndHoldsWhatLiesBeneath) {
  auto win = Window();
  auto* l = new QVBoxLayout(win.get());
  auto* below = Btn(win.get(), "below");
  l->addWidget(below);
  int fired = 0;
  auto* sc = new QShortcut(QKeySequence("Ctrl+K"), below);
  sc->setContext(Qt::WindowShortcut);
  QObject::connect(sc, &QShortcut::activated, [&] { ++fired; });
  ShowActive(win.get());
  below->setFocus();
  Settle();

  // The layer is mounted where a region of the page would hold it.
  auto* region = new QWidget(win.get());
  l->addWidget(region);
  ModalLayer* layer = ModalLayer::Open(region);
  auto* a = Btn(layer, "a");
  a->setGeometry(20, 20, 80, 30);
  auto* b = Btn(layer, "b");
  b->setGeometry(200, 20, 80, 30);
  int escapes = 0;
  layer->onEscape = [&] { ++escapes; };
  region->show();
  Settle();
  ASSERT_TRUE(layer->isVisible());
  // The layer was opened on region but is a child of the window, so it covers the whole page and
  // not just the region's place in the layout.
  EXPECT_EQ(layer->parentWidget(), win.get());
  EXPECT_EQ(layer->geometry(), win->rect());
  EXPECT_EQ(ModalLayer::Top(win.get()), layer);
  EXPECT_TRUE(Held(below));
  EXPECT_TRUE(Held(sc));
  EXPECT_FALSE(Held(a));
  // The focus went into the layer, and arrows keep it there.
  EXPECT_EQ(Focused(), "a");
  Press(Qt::Key_Down);
  EXPECT_EQ(Focused(), "a");
  Press(Qt::Key_Right);
  EXPECT_EQ(Focused(), "b");

  // The shortcut beneath is held.
  Fire(sc);
  EXPECT_EQ(fired, 0);

  // Escape once per press; a held key's repeats do nothing.
  Press(Qt::Key_Escape);
  Press(Qt::Key_Escape, true);
  Press(Qt::Key_Escape, true);
  EXPECT_EQ(escapes, 1);

  // Gone with its anchor: nothing is held any more.
  delete region;
  Settle();
  EXPECT_EQ(ModalLayer::Top(win.get()), nullptr);
  EXPECT_FALSE(Held(below));
  Fire(sc);
  // The same Fire that did nothing under the layer now gets through, which also shows that the 0
  // above came from the hold.
  EXPECT_EQ(fired, 1);
}

TEST(SpatialFocus, TheRemotesBackIsEscapeAndItsSelectIsReturn) {
  auto win = Window();
  auto* l = new QVBoxLayout(win.get());
  auto* b = Btn(win.get(), "ok");
  // QPushButton clicks on Return only when it is the default or an auto-default button, so a
  // Select turned into Return needs this to press it.
  b->setAutoDefault(true);
  l->addWidget(b);
  int clicks = 0;
  QObject::connect(b, &QPushButton::clicked, [&] { ++clicks; });
  ShowActive(win.get());
  b->setFocus();
  Settle();
  Press(Qt::Key_Select);
  EXPECT_EQ(clicks, 1);
  ModalLayer* layer = ModalLayer::Open(win.get());
  auto* inside = Btn(layer, "inside");
  inside->setGeometry(10, 10, 80, 30);
  int escapes = 0;
  layer->onEscape = [&] { ++escapes; };
  layer->anchor()->show();
  Settle();
  inside->setFocus();
  Press(Qt::Key_Back);
  Press(Qt::Key_Back, true);
  EXPECT_EQ(escapes, 1);
  delete layer->anchor();
}

TEST(FocusWhenShown, FocusesAWidgetOnceItIsShownAndLaidOut) {
  auto win = Window();
  auto* l = new QVBoxLayout(win.get());
  l->addWidget(Btn(win.get(), "first"));
  ShowActive(win.get());
  win->findChild<QWidget*>("first")->setFocus();
  auto* later = new QPushButton("later");
  later->setObjectName("later");
  FocusWhenShown(later);
  // Gives a focus taken too early the time to show: later has no parent yet and is hidden, so
  // first must keep the focus.
  Settle();
  EXPECT_EQ(Focused(), "first");
  l->addWidget(later);
  later->show();
  EXPECT_TRUE(WaitUntil([] { return Focused() == "later"; }));
}

TEST(Spring, StartsAtZeroEndsAtOneAndOvershootsALittle) {
  // Both ends are compared exactly, so 0 and 1 must come out as such and not merely close.
  EXPECT_EQ(SpringAt(0, 0.15), 0);
  EXPECT_EQ(SpringAt(1, 0.15), 1);
  double peak = 0;
  for (int i = 1; i < 100; ++i) peak = std::max(peak, SpringAt(i / 100.0, 0.15));
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(peak, 1.05);
  EXPECT_NEAR(SpringAt(0.95, 0.15), 1, 0.02);
}

}  // namespace
}  // namespace zorel::ui::kit
