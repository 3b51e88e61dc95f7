// What assistive technology reads of the painted controls: roles, names and states of texts,
// buttons, switches, segmented choices, table heads, rows and cells and dialogs, decoration
// left out, presses made through the accessibility interface, and scroll areas asked for
// children they no longer have.
#include <gtest/gtest.h>
#include <malloc.h>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/access.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Settle;
using ui::testing::WaitUntil;

struct Item {
  QAccessible::Role role;
  QString name;
  int depth;
};

void Walk(QAccessibleInterface* i, int depth, std::vector<Item>& out) {
  if (!i) return;
  out.push_back({i->role(), i->text(QAccessible::Name), depth});
  for (int k = 0; k < i->childCount(); ++k) Walk(i->child(k), depth + 1, out);
}

const Item* Find(const std::vector<Item>& items, QAccessible::Role role, const QString& name) {
  for (const auto& it : items)
    if (it.role == role && it.name == name) return &it;
  return nullptr;
}

QAccessibleInterface* Iface(QWidget* w) { return QAccessible::queryAccessibleInterface(w); }

TEST(Accessible, EveryPaintedPieceHasItsRoleAndName) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  kit::Signal<bool> on{false};
  kit::Signal<std::string> mode{"rule"};
  auto* card = new Box(&host);
  SetA11y(card, A11y::Dialog);
  auto* cl = card->column();
  cl->addWidget(MakeText(card, p, "Add a provider", {15, 600}, Fixed(p.ink)));
  cl->addWidget(MakeText(card, p, "<b>x</b>", {12, 400}, Fixed(p.mute)));
  cl->addWidget(MakeButton(card, p, "Skip", 0, 28));
  cl->addWidget(Toggle(card, p, &on));
  cl->addWidget(Segmented(card, p, &mode, {{"rule", "Rule"}, {"global", "Global"}}));
  cl->addWidget(Chevron(card, [] { return false; }, Fixed(p.mute)));
  l->addWidget(card);
  // A table: a head and two rows, the second selected.
  auto* table = new QWidget(&host);
  SetA11y(table, A11y::Table);
  auto* tl = new QVBoxLayout(table);
  tl->addWidget(HeadCell(table, p, "Name", [] { return 1; }, [] {}));
  for (int r = 0; r < 2; ++r) {
    auto* row = new Button(table);
    auto* rl = row->row(8);
    rl->addWidget(Cell(row, p, r == 0 ? "Tokyo 01" : "Osaka 02"));
    rl->addWidget(Cell(row, p, r == 0 ? "120 ms" : "88 ms", true));
    TableRowFill(row, p, [r] { return r == 1; });
    tl->addWidget(row);
  }
  l->addWidget(table);
  host.resize(500, 500);
  host.show();
  Settle();

  std::vector<Item> items;
  Walk(Iface(&host), 0, items);
  struct {
    QAccessible::Role role;
    const char* name;
  } want[] = {
      {QAccessible::Dialog, "Add a provider"},  // named by its heading
      {QAccessible::StaticText, "Add a provider"},
      {QAccessible::StaticText, "<b>x</b>"},  // outside text stays text
      {QAccessible::Button, "Skip"},
      {QAccessible::CheckBox, ""},
      {QAccessible::RadioButton, "Rule"},
      {QAccessible::RadioButton, "Global"},
      {QAccessible::Table, ""},
      {QAccessible::ColumnHeader, "Name"},
      {QAccessible::Row, "Tokyo 01 120 ms"},
      {QAccessible::Cell, "Tokyo 01"},
      {QAccessible::Cell, "88 ms"},
  };
  for (const auto& w : want) EXPECT_NE(Find(items, w.role, QString::fromUtf8(w.name)), nullptr) << w.role << " " << w.name;
  // Decoration is left out, and a button is one item, not its label besides.
  for (const auto& it : items) {
    EXPECT_NE(it.role, QAccessible::NoRole) << it.name.toStdString();
    if (it.name == "Skip") { EXPECT_EQ(it.role, QAccessible::Button); }
  }
  // Cells are children of their rows.
  const Item* row = Find(items, QAccessible::Row, "Osaka 02 88 ms");
  const Item* cell = Find(items, QAccessible::Cell, "Osaka 02");
  ASSERT_TRUE(row && cell);
  EXPECT_EQ(cell->depth, row->depth + 1);
}

TEST(Accessible, StatesFollowTheControls) {
  i18n::Set("en");
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  kit::Signal<bool> on{false};
  kit::Signal<std::string> mode{"rule"};
  kit::Signal<bool> picked{false};
  auto* sw = Toggle(&host, p, &on);
  auto* seg = Segmented(&host, p, &mode, {{"rule", "Rule"}, {"global", "Global"}});
  auto* row = new Button(&host);
  row->row()->addWidget(Cell(row, p, "Tokyo"));
  TableRowFill(row, p, [&] { return picked.Get(); });
  auto* open = new Button(&host);
  open->row()->addWidget(Cell(open, p, "Osaka"));
  kit::Signal<bool> opened{false};
  TableRowOpen(open, p, [&] { return opened.Get(); });
  auto* head = HeadCell(&host, p, "Delay", [] { return -1; }, [] {}, true);
  l->addWidget(sw);
  l->addWidget(seg);
  l->addWidget(row);
  l->addWidget(open);
  l->addWidget(head);
  host.show();
  Settle();

  auto segments = seg->findChildren<Button*>();
  ASSERT_EQ(segments.size(), 2);
  EXPECT_TRUE(Iface(segments[0])->state().checked);
  EXPECT_FALSE(Iface(segments[1])->state().checked);
  EXPECT_TRUE(Iface(sw)->state().checkable);
  EXPECT_FALSE(Iface(sw)->state().checked);
  EXPECT_FALSE(Iface(row)->state().selected);
  EXPECT_TRUE(Iface(open)->state().collapsed);
  EXPECT_EQ(Iface(head)->text(QAccessible::Description), "descending");

  on.Set(true);
  mode.Set("global");
  picked.Set(true);
  opened.Set(true);
  Settle();
  EXPECT_TRUE(Iface(sw)->state().checked);
  EXPECT_FALSE(Iface(segments[0])->state().checked);
  EXPECT_TRUE(Iface(segments[1])->state().checked);
  EXPECT_TRUE(Iface(row)->state().selected);
  EXPECT_TRUE(Iface(open)->state().expanded);

  // Busy and unavailable buttons say so.
  bool busy = true;
  auto* b = BusyButton(&host, p, "Add", "Adding…", 1, [&] { return busy; }, 28);
  Settle();
  EXPECT_TRUE(Iface(b)->state().busy);
  EXPECT_TRUE(Iface(b)->state().disabled);
  EXPECT_EQ(Iface(b)->text(QAccessible::Name), "Adding…");
}

TEST(Accessible, APressThroughTheInterfaceClicksOnce) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  int clicks = 0;
  auto* b = MakeButton(&host, p, "Skip", 0, 28);
  QObject::connect(b, &QAbstractButton::clicked, b, [&] { ++clicks; });
  kit::Signal<bool> on{false};
  auto* sw = Toggle(&host, p, &on);
  l->addWidget(b);
  l->addWidget(sw);
  host.show();

  auto* act = Iface(b)->actionInterface();
  ASSERT_NE(act, nullptr);
  ASSERT_TRUE(act->actionNames().contains(QAccessibleActionInterface::pressAction()));
  act->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(WaitUntil([&] { return clicks == 1; }));
  QApplication::processEvents();
  EXPECT_EQ(clicks, 1);

  auto* toggle = Iface(sw)->actionInterface();
  ASSERT_TRUE(toggle && toggle->actionNames().contains(QAccessibleActionInterface::toggleAction()));
  toggle->doAction(QAccessibleActionInterface::toggleAction());
  ASSERT_TRUE(WaitUntil([&] { return on.Peek(); }));

  // A disabled button offers no press.
  b->setEnabled(false);
  EXPECT_FALSE(Iface(b)->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
}


// A painted pop-up menu (a pop-up window of buttons, not a Qt menu) reads as a menu of items.
TEST(Accessible, APaintedPopupIsAMenuOfItems) {
  theme::Pal p = theme::PaperLight();
  QWidget anchor;
  auto* pop = new QWidget(&anchor, Qt::Popup);
  auto* l = new QVBoxLayout(pop);
  for (const char* label : {"Rename", "Delete"}) l->addWidget(MakeButton(pop, p, label, 0, 28));
  auto* holder = new QWidget(pop);  // entries may sit in a panel of their own
  auto* hl = new QVBoxLayout(holder);
  hl->addWidget(MakeButton(holder, p, "Copy link", 0, 28));
  l->addWidget(holder);
  std::vector<Item> items;
  Walk(Iface(pop), 0, items);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].role, QAccessible::PopupMenu);
  for (const char* label : {"Rename", "Delete", "Copy link"})
    EXPECT_NE(Find(items, QAccessible::MenuItem, label), nullptr) << label;
  EXPECT_EQ(Find(items, QAccessible::Button, "Rename"), nullptr);
  delete pop;
}

// A reader counts a scroll area's children (its view and a bar), walks the view, and then asks
// for the bar, which has hidden meanwhile (the content shrank, or its page went away): the area
// answers none instead of reading past its list. Fresh memory is filled with a pattern while
// asked, so a read past the end finds a wild pointer rather than a lucky zero.
TEST(Accessible, AScrollAreaAskedPastItsChildrenAnswersNone) {
  InstallAccessibility();
  QWidget host;
  auto* l = new QVBoxLayout(&host);
  auto* area = new QScrollArea(&host);
  area->setWidgetResizable(true);
  auto* body = new QWidget;
  body->setMinimumHeight(2000);
  area->setWidget(body);
  l->addWidget(area);
  host.resize(240, 240);
  host.show();
  Settle();
  QAccessibleInterface* i = Iface(area);
  ASSERT_NE(i, nullptr);
  ASSERT_TRUE(area->verticalScrollBar()->isVisible());
  const int counted = i->childCount();
  ASSERT_GE(counted, 2);  // the view and the vertical bar
  EXPECT_EQ(i->indexOfChild(i->child(0)), 0);

  for (auto gone : {+[](QWidget* content, QWidget*) { content->setMinimumHeight(10); },
                    +[](QWidget*, QWidget* page) { page->hide(); }}) {
    gone(body, &host);
    Settle();
    ASSERT_FALSE(area->verticalScrollBar()->isVisible());
    EXPECT_EQ(i->childCount(), 1);
    mallopt(M_PERTURB, 0x5a);
    for (int k = 1; k < counted + 2; ++k) EXPECT_EQ(i->child(k), nullptr) << k;
    mallopt(M_PERTURB, 0);
    body->setMinimumHeight(2000);
    host.show();
    Settle();
  }
}

// A mark painted over a list (the focus frame round the current row) has no role: a reader
// is never handed it as an unnamed item of unknown kind.
TEST(Accessible, MarksWithoutARoleAreNotListed) {
  InstallAccessibility();
  QWidget host;
  auto* row = new Button(&host);
  row->setAccessibleName("Tokyo 01");
  auto* mark = new QWidget(&host);
  kit::SetRole(mark, QAccessible::NoRole);
  host.resize(200, 100);
  host.show();
  mark->show();
  Settle();
  QAccessibleInterface* i = Iface(&host);
  ASSERT_NE(i, nullptr);
  ASSERT_EQ(i->childCount(), 1);
  EXPECT_EQ(i->child(0)->text(QAccessible::Name), "Tokyo 01");
  EXPECT_EQ(i->child(1), nullptr);
}

}  // namespace
}  // namespace zorel::ui::controls
