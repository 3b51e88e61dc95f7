// The anchored popover and the menus: placement at the screen's edges, closing by Escape and by
// a click outside with the keyboard back on the anchor, and menus with checks, unavailable and
// dangerous entries, sections and submenus worked from the keyboard.
#include <gtest/gtest.h>
#include <QImage>
#include <QAbstractButton>

#include <QPushButton>

#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "ui/base/controls/menu.h"
#include "ui/base/controls/popover.h"
#include "ui/base/kit/access.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

// Tests popovers and menus at three levels: the placement arithmetic on plain rectangles, live
// popovers and menus hung on a focused anchor button, and menu panels laid straight into a host
// widget. Host supplies the window and anchor, Key sends key presses synchronously, and Settle or
// WaitUntil lets pending work finish before the next check. Entries builds the usual menu, whose
// handlers append their keys to the shared Chosen list. Tests that read Chosen must clear it
// before they open a menu.
TEST(Popover, PlacesBesideItsAnchorAndStaysOnTheScreen) {
  const QRect room(0, 0, 800, 600);
  const QSize box(200, 150);
  // With the gap of 4, a box below the first anchor starts at 100 + 30 + 4 = 134. From an anchor
  // at y 500 it would end at 534 + 150 = 684, past 600, so it goes above, to 500 - 4 - 150 = 346.
  // A submenu from x 550 would end at 954, past 800, so it goes left, to 550 - 4 - 200 = 346.
  struct {
    const char* what;
    QRect anchor;
    Side side;
    QPoint want;
    // True only when the box changes to the opposite side. A shift along the anchor's edge does
    // not count: at the right edge x goes from 700 to 800 - 200 = 600, and a low submenu's y from
    // 560 to 600 - 150 = 450, both unflipped.
    bool flipped;
  } cases[] = {
      {"room below", QRect(100, 100, 80, 30), Side::Below, QPoint(100, 134), false},
      {"no room below: above", QRect(100, 500, 80, 30), Side::Below, QPoint(100, 346), true},
      {"no room above: below", QRect(100, 20, 80, 30), Side::Above, QPoint(100, 54), true},
      {"at the right edge: moved left", QRect(700, 100, 80, 30), Side::Below, QPoint(600, 134), false},
      {"submenu: to the right", QRect(100, 100, 200, 30), Side::Right, QPoint(304, 100), false},
      {"submenu at the right edge: to the left", QRect(550, 100, 200, 30), Side::Right, QPoint(346, 100), true},
      {"submenu low on the screen: moved up", QRect(100, 560, 200, 30), Side::Right, QPoint(304, 450), false},
  };
  for (const auto& c : cases) {
    // Reset for each case, so a true left by the case before cannot pass for this one's answer.
    bool flipped = false;
    EXPECT_EQ(PlaceBeside(c.anchor, box, room, c.side, 4, &flipped), c.want) << c.what;
    EXPECT_EQ(flipped, c.flipped) << c.what;
  }
}

// A window over the whole available screen, so a position given to the anchor decides how much
// room is left on each side of it.
struct Host {
  theme::Pal p = theme::PaperLight();
  QWidget window;
  Button* anchor;
  explicit Host(QPoint at = QPoint(20, 20)) {
    QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen);
    anchor = MakeButton(&window, p, "Filter", 0, 32);
    anchor->move(at);
    anchor->resize(120, 32);
    window.show();
    Settle();
    // The anchor has the keyboard before anything opens; the later checks that focus comes back to
    // it depend on this.
    anchor->setFocus();
  }
};

// Sends a press without a release, straight to the given widget, and returns once it has been
// handled. The text matters only for keys that are matched by letter.
void Key(QWidget* to, int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
  QKeyEvent e(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(to, &e);
}

TEST(Popover, EscapeClosesItAndTheKeyboardGoesBackToItsAnchor) {
  Host h;
  kit::Signal<bool> open{false};
  auto* pop = new Popover(h.anchor, h.p, "Filter by");
  auto* inside = new Field(pop->card(), h.p, 32);
  pop->body()->addWidget(inside);
  pop->bind(&open);
  // The popover is opened through the bound signal here, not by open(). The binding works both
  // ways: Escape must also set the signal back to false, or its owner would still believe the
  // panel is open.
  open.Set(true);
  Settle();
  ASSERT_TRUE(pop->isVisible());
  EXPECT_FALSE(pop->flipped());
  // The anchor is 32 high, so row 31 is its last; the card has to start below that row.
  EXPECT_GT(pop->card()->mapToGlobal(QPoint(0, 0)).y(), h.anchor->mapToGlobal(QPoint(0, 31)).y());
  EXPECT_TRUE(inside->hasFocus());
  // Sent to the field that has the focus and not to the popover, so the test also covers Escape
  // getting past a text field.
  Key(inside, Qt::Key_Escape);
  Settle();
  EXPECT_FALSE(pop->isVisible());
  EXPECT_FALSE(open.Peek());
  EXPECT_TRUE(h.anchor->hasFocus());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(pop);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::Dialog);
  EXPECT_EQ(a->text(QAccessible::Name), QString("Filter by"));
}

TEST(Popover, AClickOutsideClosesIt) {
  Host h;
  auto* pop = new Popover(h.anchor, h.p, "Filter by");
  pop->body()->addWidget(MakeText(pop->card(), h.p, std::string("words"), {12, 400}, Fixed(h.p.ink)));
  pop->open();
  Settle();
  ASSERT_TRUE(pop->isVisible());
  // 50 px beyond the popover's right and bottom edges, in its own coordinates. The press is handed
  // to the popover directly, so what is tested is how it judges the position, not how the window
  // system delivers the press.
  QPoint outside(pop->width() + 50, pop->height() + 50);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(outside), pop->mapToGlobal(QPointF(outside)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pop, &press);
  EXPECT_TRUE(WaitUntil([&] { return !pop->isVisible(); }));
}

// The card's shadow is drawn round it, as far as it reaches (here 10 down with a 30 px blur):
// the popover takes that room, the card stays where it belongs beside its anchor, and a press in
// the room, outside the card, closes the popover as a press outside does.
TEST(Popover, TheCardsShadowGetsItsRoomAndAPressInItCloses) {
  Host h;
  auto* pop = new Popover(h.anchor, h.p, "Filter by");
  // The shadow has to be set before open(), as the room around the card is measured from it.
  pop->card()->look.sy = 10;
  pop->card()->look.blur = 30;
  pop->card()->look.shadow = Fixed(theme::Color{0, 0, 0, 41});
  pop->setSide(Side::Below, 6);
  auto* words = MakeText(pop->card(), h.p, std::string("words"), {12, 400}, Fixed(h.p.ink));
  pop->body()->addWidget(words);
  pop->open();
  Settle();
  ASSERT_TRUE(pop->isVisible());
  QRect card = pop->card()->geometry();
  // A blur of 30 reaches 30 px to the left, and the offset of 10 down leaves 30 - 10 = 20 above.
  // The card therefore sits at (30, 20) inside the popover.
  EXPECT_EQ(card.topLeft(), QPoint(30, 20));
  // The room must not push the card away: on the screen it still starts exactly 6 px under the
  // anchor, in line with its left edge.
  EXPECT_EQ(pop->card()->mapToGlobal(QPoint(0, 0)), h.anchor->mapToGlobal(QPoint(0, h.anchor->height() + 6)));
  QImage img = pop->grab().toImage();
  // The shadow reaches 30 + 10 = 40 px under the card, so a row 24 px down lies well inside it.
  int below = card.bottom() + 24;  // past the least room of 14
  ASSERT_LT(below, img.height());
  EXPECT_GT(img.pixelColor(card.center().x(), below).alpha(), 0) << "the shadow reaches into its room";
  // Both samples are 4 px from the card, but the downward offset gives the shadow 40 px below
  // against 20 above, so the lower one must be denser.
  EXPECT_GT(img.pixelColor(card.center().x(), card.bottom() + 4).alpha(),
            img.pixelColor(card.center().x(), card.top() - 4).alpha())
      << "it falls below the card more than above";
  auto press = [&](QPoint at) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), pop->mapToGlobal(QPointF(at)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(pop, &e);
    Settle();
  };
  // This press has to come first, while the popover is still open; the next one closes it.
  press(card.center());
  EXPECT_TRUE(pop->isVisible()) << "a press on the card is the card's";
  // 20 px under the card is still within the popover's own rectangle, so comparing with that
  // rectangle alone would take this for a press inside. The card's edge is what decides.
  press(QPoint(card.center().x(), card.bottom() + 20));
  EXPECT_TRUE(WaitUntil([&] { return !pop->isVisible(); }));
}

TEST(Popover, FlipsAboveAnAnchorLowOnTheScreen) {
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  // The anchor is 32 high and starts 50 above the bottom, which leaves 18 px under it, far too
  // little for a card holding a 200 px widget.
  Host h(QPoint(20, screen.height() - 50));
  auto* pop = new Popover(h.anchor, h.p, "Filter by");
  auto* tall = new QWidget(pop->card());
  tall->setFixedHeight(200);
  pop->body()->addWidget(tall);
  pop->open();
  Settle();
  EXPECT_TRUE(pop->flipped());
  // height() is one past the card's last row, so the whole card must end above the anchor's top.
  EXPECT_LT(pop->card()->mapToGlobal(QPoint(0, pop->card()->height())).y(), h.anchor->mapToGlobal(QPoint(0, 0)).y());
  pop->close();
}

// The keys of the chosen entries in the order their handlers ran. Comparing the whole list shows a
// handler that ran twice as well as a wrong one.
std::vector<std::string> Chosen;

// The order matters to the tests: the keyboard walk expects all, some, more, copy, delete, and the
// rendering test reaches "all" by its index 1, after the section heading.
std::vector<MenuEntry> Entries() {
  // Each handler holds its own copy of the key, so it can run long after this function has
  // returned.
  auto note = [](const std::string& s) { return [s] { Chosen.push_back(s); }; };
  MenuEntry danger = MenuItem("delete", "Delete", note("delete"));
  danger.danger = true;
  MenuEntry off = MenuItem("off", "Unavailable", note("off"));
  off.disabled = true;
  MenuEntry counted = MenuItem("copy", "Copy", note("copy"));
  counted.trailing = "12";
  return {
      MenuSection("Show"),
      MenuCheck("all", "All", true, note("all")),
      MenuCheck("some", "Some", false, note("some")),
      off,
      MenuSeparator(),
      Submenu("more", "More", {MenuItem("one", "One", note("one")), MenuItem("two", "Two", note("two"))}),
      counted,
      danger,
  };
}

// A menu sized "at most" a width is as wide as its entries ask, up to that width, where a long
// label wraps; one sized exactly keeps the width whatever it holds. Its submenus size the same way.
// A radio choice is a radio button to readers, checked when picked, with a dot rather than a
// tick; a check entry stays a menu item.
TEST(Menu, RadioChoicesAreRadioItemsWithADot) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  std::vector<MenuEntry> entries = {MenuRadio("one", "One", true, nullptr), MenuRadio("two", "Two", false, nullptr),
                                    MenuCheck("tick", "Tick", true, nullptr)};
  auto* panel = MenuPanel(&host, p, entries, 240, nullptr);
  host.resize(300, 300);
  host.show();
  Settle();
  struct Case {
    const char* key;
    QAccessible::Role role;
    bool checked;
  } cases[] = {{"one", QAccessible::RadioButton, true},
               {"two", QAccessible::RadioButton, false},
               {"tick", QAccessible::MenuItem, true}};
  // Kept outside the loop because the two pictures come from different cases and are compared
  // after it.
  QImage dot, tick;
  for (const Case& c : cases) {
    auto* b = panel->findChild<QAbstractButton*>(c.key);
    ASSERT_NE(b, nullptr) << c.key;
    QAccessibleInterface* ai = QAccessible::queryAccessibleInterface(b);
    ASSERT_NE(ai, nullptr) << c.key;
    EXPECT_EQ(ai->role(), c.role) << c.key;
    EXPECT_EQ(b->isChecked(), c.checked) << c.key;
    QWidget* mark = b->findChild<QWidget*>("entry-check");
    ASSERT_NE(mark, nullptr) << c.key;
    // Each mark is drawn alone over white, so the pictures can differ only by the mark itself and
    // not by the label or the row around it.
    QImage img(mark->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    mark->render(&img);
    // The key is a C string; without the conversion == would compare pointers and not the letters.
    if (std::string(c.key) == "one") dot = img;
    if (std::string(c.key) == "tick") tick = img;
  }
  EXPECT_FALSE(dot == tick) << "the picked radio shows a dot, not the tick";
}

TEST(Menu, AtMostAWidthFitsShortEntriesAndWrapsLongOnes) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  std::vector<MenuEntry> shortOnes = {MenuCheck("all", "All", true, nullptr), MenuItem("p1", "Alpha", nullptr)};
  shortOnes.back().trailing = "12";
  std::string longLabel = "A label long enough that it cannot stand on one line in a menu of this width at all";
  std::vector<MenuEntry> longOnes = {MenuItem("long", longLabel, nullptr)};
  // The same short entries at a fixed width are the control: they show that the narrower panel
  // comes from AtMost and not from the entries.
  auto* fixedShort = MenuPanel(&host, p, shortOnes, 320, nullptr);
  auto* fitShort = MenuPanel(&host, p, shortOnes, 320, nullptr, MenuWidth::AtMost);
  auto* fitLong = MenuPanel(&host, p, longOnes, 320, nullptr, MenuWidth::AtMost);
  host.resize(400, 600);
  host.show();
  Settle();
  EXPECT_EQ(fixedShort->width(), 320);
  EXPECT_LT(fitShort->width(), 200) << "two short entries take the room they need";
  // The trailing count still fits beside its label.
  auto* row = fitShort->findChild<QWidget*>("p1");
  auto* label = row->findChild<Text*>("entry-label");
  ASSERT_NE(label, nullptr);
  // Narrowing must not be paid for by cutting the label; the row has to count the trailing "12" in
  // its width.
  EXPECT_FALSE(label->elided());
  EXPECT_EQ(fitLong->width(), 320);
  auto* wrapped = fitLong->findChild<Text*>("entry-label");
  ASSERT_NE(wrapped, nullptr);
  // One and a half line heights tells one line from two: with a 16 px line the limit is 24,
  // between 16 and 32.
  EXPECT_GT(wrapped->height(), 1.5 * QFontMetricsF(wrapped->font()).height()) << "the long label wraps";

  QWidget anchorHost;
  auto* anchor = new QPushButton("Open", &anchorHost);
  anchorHost.show();
  std::vector<MenuEntry> top = {Submenu("sub", "Sub", shortOnes)};
  auto* menu = new PopMenu(anchor, p, top, 320, MenuWidth::AtMost);
  // A closed menu deletes itself, so a raw pointer may dangle afterwards. The QPointer turns null
  // instead, which the closing step below relies on.
  QPointer<PopMenu> alive(menu);
  menu->open();
  Settle();
  EXPECT_LT(menu->findChild<QWidget*>("menu-panel")->width(), 200);
  menu->findChild<QAbstractButton*>("sub")->click();
  Settle();
  ASSERT_NE(menu->submenu(), nullptr);
  // The submenu is given no width of its own, so this shows that it takes over the limit and the
  // AtMost mode of the menu that opened it.
  EXPECT_LT(menu->submenu()->findChild<QWidget*>("menu-panel")->width(), 200);
  if (alive) alive->close();
  Settle();
}

TEST(Menu, EntriesShowTheirStateToTheEyeAndToAssistiveTechnology) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* panel = MenuPanel(&host, p, Entries(), 260, nullptr);
  host.resize(300, 400);
  host.show();
  Settle();
  // A missing interface becomes NoRole, so the comparison fails with a message instead of crashing
  // the run.
  auto role = [](QWidget* w) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    return a ? a->role() : QAccessible::NoRole;
  };
  auto state = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w)->state(); };
  // An entry's key is the object name of its button, which is how the tests find it.
  auto* all = panel->findChild<QAbstractButton*>("all");
  auto* some = panel->findChild<QAbstractButton*>("some");
  auto* off = panel->findChild<QAbstractButton*>("off");
  auto* del = panel->findChild<QAbstractButton*>("delete");
  auto* more = panel->findChild<QAbstractButton*>("more");
  ASSERT_TRUE(all && some && off && del && more);
  EXPECT_EQ(role(panel), QAccessible::PopupMenu);
  EXPECT_EQ(role(all), QAccessible::MenuItem);
  EXPECT_TRUE(state(all).checkable);
  EXPECT_TRUE(state(all).checked);
  EXPECT_FALSE(state(some).checked);
  EXPECT_TRUE(state(off).disabled);
  EXPECT_TRUE(state(more).expandable);
  EXPECT_EQ(panel->findChild<Text*>("menu-section")->text(), QString("Show"));
  EXPECT_EQ(del->findChild<Text*>("entry-label")->color(), p.signal);
  EXPECT_EQ(off->findChild<Text*>("entry-label")->color(), p.faint);
  EXPECT_EQ(panel->findChild<QAbstractButton*>("copy")->findChild<Text*>("entry-trailing")->text(), QString("12"));
  // Every entry of a menu with checks keeps the check's room, so labels line up.
  EXPECT_NE(del->findChild<QWidget*>("entry-check"), nullptr);
}

TEST(Menu, RendersEveryKindOfEntry) {
  for (bool dark : {false, true}) {
    theme::Pal p = dark ? theme::PaperDark() : theme::PaperLight();
    QWidget host;
    QPalette qp;
    qp.setColor(QPalette::Window, Q(p.paper));
    host.setPalette(qp);
    // Without the filled background the panel would not be drawn over the paper colour it is meant
    // to lie on.
    host.setAutoFillBackground(true);
    auto* l = new QVBoxLayout(&host);
    l->setContentsMargins(20, 20, 20, 20);
    std::vector<MenuEntry> entries = Entries();
    // Gives "all" a second line, the one kind of content Entries does not have.
    entries[1].sub = "Every connection, whatever its route";
    l->addWidget(MenuPanel(&host, p, entries, 260, nullptr));
    l->addStretch(1);
    QImage img = ui::testing::Grab(&host, 300, 420);
    ui::testing::Keep(img, dark ? "menu_dark" : "menu_light");
    EXPECT_FALSE(img.isNull());
  }
}

TEST(Menu, TheKeyboardWalksEntriesOpensSubmenusAndChooses) {
  Host h;
  Chosen.clear();
  auto* menu = new PopMenu(h.anchor, h.p, Entries(), 260);
  QPointer<PopMenu> alive(menu);
  menu->open();
  Settle();
  // focused() is an index into entries(), negative when no entry has the keyboard; an empty name
  // then fails the comparison without indexing the list.
  auto name = [](PopMenu* m) {
    int i = m->focused();
    return i < 0 ? QString() : m->entries()[i]->objectName();
  };
  // The unavailable entry and the section are passed over; the walk wraps at both ends.
  struct {
    int key;
    QString want;
  } walk[] = {
      {0, "all"},          {Qt::Key_Down, "some"}, {Qt::Key_Down, "more"}, {Qt::Key_Up, "some"},
      {Qt::Key_Up, "all"}, {Qt::Key_Up, "delete"}, {Qt::Key_Home, "all"},  {Qt::Key_End, "delete"},
      {Qt::Key_Down, "all"},
  };
  for (const auto& s : walk) {
    if (s.key) Key(menu->entries()[menu->focused()], s.key);
    EXPECT_EQ(name(menu), s.want) << s.key;
  }
  // A letter goes to the next entry starting with it.
  Key(menu->entries()[menu->focused()], Qt::Key_C, Qt::NoModifier, "c");
  EXPECT_EQ(name(menu), "copy");
  // The search wraps too: "more" stands before "copy", so from "copy" it passes delete, all and
  // some before it gets there.
  Key(menu->entries()[menu->focused()], Qt::Key_M, Qt::NoModifier, "m");
  EXPECT_EQ(name(menu), "more");
  // Right opens the submenu on its first entry; Left closes it and the entry has the keyboard.
  Key(menu->entries()[menu->focused()], Qt::Key_Right);
  Settle();
  PopMenu* sub = menu->submenu();
  ASSERT_NE(sub, nullptr);
  ASSERT_TRUE(sub->isVisible());
  EXPECT_EQ(name(sub), "one");
  // The menu is 260 wide, so an offset of at least 200 means the submenu opened to its right, with
  // some slack for overlap.
  EXPECT_GE(sub->findChild<QWidget*>("menu-panel")->mapToGlobal(QPoint(0, 0)).x(),
            menu->findChild<QWidget*>("menu-panel")->mapToGlobal(QPoint(0, 0)).x() + 200);
  Key(sub->entries()[0], Qt::Key_Left);
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return menu->submenu() == nullptr; }));
  EXPECT_EQ(name(menu), "more");
  // Enter opens it again; Down and Enter choose "Two", which closes every menu first.
  Key(menu->entries()[menu->focused()], Qt::Key_Return);
  Settle();
  // Fetched again because Left removed the first submenu; the old pointer must not be used.
  sub = menu->submenu();
  ASSERT_NE(sub, nullptr);
  Key(sub->entries()[sub->focused()], Qt::Key_Down);
  EXPECT_EQ(name(sub), "two");
  Key(sub->entries()[sub->focused()], Qt::Key_Return);
  // Waits for both, since the handler runs only after the menus have closed: the menu being gone
  // does not yet mean the choice was recorded.
  EXPECT_TRUE(WaitUntil([&] { return alive.isNull() && !Chosen.empty(); }));
  EXPECT_EQ(Chosen, std::vector<std::string>{"two"});
  EXPECT_TRUE(h.anchor->hasFocus());
}

TEST(Menu, EscapeClosesTheMenuAndAnUnavailableEntryIsNotChosen) {
  Host h;
  Chosen.clear();
  auto* menu = new PopMenu(h.anchor, h.p, Entries(), 260);
  QPointer<PopMenu> alive(menu);
  menu->open();
  Settle();
  // The click neither runs the handler nor closes the menu.
  menu->findChild<QAbstractButton*>("off")->click();
  Settle();
  EXPECT_TRUE(Chosen.empty());
  EXPECT_TRUE(menu->isVisible());
  Key(menu->entries()[menu->focused()], Qt::Key_Escape);
  EXPECT_TRUE(WaitUntil([&] { return alive.isNull(); }));
  // Checked again after closing, because a choice is reported only once the menu is gone; an
  // Escape that chose the focused entry would show up here.
  EXPECT_TRUE(Chosen.empty());
  EXPECT_TRUE(h.anchor->hasFocus());
}

}  // namespace
}  // namespace zorel::ui::controls
