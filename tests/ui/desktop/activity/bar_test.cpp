#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

#include <gtest/gtest.h>

#include <QEnterEvent>
#include <QFontInfo>
#include <QLabel>
#include <thread>

#include <QTimer>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/controls/combo.h"
#include "ui/base/controls/list.h"
#include "ui/base/controls/popover.h"
#include "ui/base/controls/widgets.h"
#include "base/time.h"
#include "ui/base/controls/format.h"
#include "ui/desktop/activity/bar.h"
#include "ui/base/theme/palette.h"
#include "ui/support/render.h"
#include "ui/window/render.h"
#include "ui/window/view.h"

namespace zorel::ui {
namespace {

using activity::Conn;
using activity::Conds;
using activity::Conns;
using activity::Logs;
using testing::Keep;
using testing::Settle;
using testing::Shows;
using testing::Texts;

app::Snapshot Fixture() {
  QFile f(QString(ZOREL_SOURCE_DIR) + "/tests/ui/window/fixtures/ok.json");
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return SnapshotFromJson(Json::parse(f.readAll().toStdString()));
}

Conn Mk(int i, const std::string& app, const std::string& host, const std::string& status = "active") {
  Conn c;
  c.c.ID = std::to_string(i);
  c.c.App = app;
  c.c.Host = host;
  c.c.Port = 443;
  c.c.Network = "tcp";
  c.c.Status = status;
  c.c.DownRate = 1000 * i;
  c.c.Start = std::chrono::system_clock::now() - std::chrono::seconds(30);
  c.Route = i % 3 == 0 ? "default" : "direct";
  c.Node = "HK 01";
  return c;
}

Conns Many() {
  Conns out;
  const char* apps[] = {"curl", "cursor", "firefox", "git", "ssh", "wget", "apt", "code", "slack", "zoom", "微信"};
  for (int i = 0; i < 11; ++i) out.push_back(Mk(i + 1, apps[i], std::string("h") + std::to_string(i) + ".example.com"));
  return out;
}

struct Page {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> host;
  QImage img;
};

Page Show(RenderOptions o, const std::string& tab, const std::function<void(UI&)>& prep = nullptr) {
  UI::registerPage("activity", ActivityPage);
  Page s;
  s.ui = FixtureUI(Fixture(), o);
  s.ui->page.Set("activity");
  s.ui->act.tab.Set(tab);
  if (prep) prep(*s.ui);
  s.img = RenderWindow(s.ui, o, &s.host);
  return s;
}

// Chips show the first two labels and how many more; removing the chip whose popover is open
// closes it; Backspace in an empty input takes the last condition.
TEST(ActivityBar, ChipsShowValuesAndGoAway) {
  for (bool dark : {false, true})
    for (const char* lang : {"en", "zh"}) {
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      auto s = Show(o, "conns", [](UI& ui) {
        Act(ui).apply(Many(), {});
        Act(ui).conds.Set(Conds{{"app", false, {"curl", "git", "ssh"}}, {"net", true, {"UDP"}}});
      });
      Keep(s.img, std::string("activity-chips-") + (dark ? "dark-" : "light-") + lang);
      QWidget* chip = s.host->findChild<QWidget*>("chip:app");
      ASSERT_TRUE(chip);
      auto* edit = chip->findChild<QAbstractButton*>("edit");
      ASSERT_TRUE(edit);
      if (std::string(lang) == "en") {
        EXPECT_EQ(edit->accessibleName().toStdString(), "App curl、git");
        EXPECT_TRUE(Shows(chip, " +1")) << Texts(chip).join("|").toStdString();
        EXPECT_TRUE(Shows(s.host.get(), "is not"));
        EXPECT_TRUE(Shows(s.host.get(), "Showing"));
        EXPECT_TRUE(Shows(s.host.get(), "Clear filter"));
      }
    }
  i18n::Set("en");
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) {
    Act(ui).apply(Many(), {});
    Act(ui).conds.Set(Conds{{"app", false, {"curl"}}, {"host", false, {"h1.example.com"}}});
  });
  ActivityState& st = Act(*s.ui);
  // Two active rows pass app is curl and host is h1…? Only one connection has both.
  EXPECT_EQ(ActRows(*s.ui).size(), 0u);
  s.host->findChild<QWidget*>("chip:app")->findChild<QAbstractButton*>("edit")->click();
  Settle();
  EXPECT_TRUE(st.pop.Peek());
  EXPECT_TRUE(st.popPill.Peek());
  EXPECT_EQ(st.popField.Peek(), "app");
  s.host->findChild<QWidget*>("chip:app")->findChild<QAbstractButton*>("x")->click();
  Settle();
  EXPECT_FALSE(st.pop.Peek()) << "removing the chip whose popover is open closes it";
  EXPECT_EQ(st.conds.Peek().size(), 1u);
  auto* input = s.host->findChild<controls::ComboField*>("fq");
  ASSERT_TRUE(input);
  input->setFocus();
  QKeyEvent bs(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(input, &bs);
  Settle();
  EXPECT_TRUE(st.conds.Peek().empty());
  EXPECT_FALSE(Shows(s.host.get(), "Clear filter"));
}

// The filter box has a text field's looks (mute under the pointer, the accent line while the
// input has the focus), and a chip's × turns signal while the pointer is anywhere on the chip.
TEST(ActivityBar, TheFilterBoxAndChipsShowHoverAndFocus) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) {
    Act(ui).apply(Many(), {});
    Act(ui).conds.Set(Conds{{"app", false, {"curl"}}});
  });
  s.host->activateWindow();
  theme::Pal p = LookPal(*s.ui, s.host.get());
  auto* box = dynamic_cast<controls::Box*>(s.host->findChild<QWidget*>("fbar"));
  ASSERT_TRUE(box && box->look.border);
  EXPECT_EQ(box->look.border(), p.hair);
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(box, &enter);
  EXPECT_EQ(box->look.border(), p.mute);
  QApplication::sendEvent(box, &leave);
  EXPECT_EQ(box->look.border(), p.hair);
  auto* input = s.host->findChild<controls::ComboField*>("fq");
  ASSERT_TRUE(input);
  input->setFocus();
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), input);
  EXPECT_EQ(box->look.border(), p.accentLine);
  // The soft ring reaches 3 px past the box, under it.
  QWidget* ring = s.host->findChild<QWidget*>("field-ring");
  ASSERT_TRUE(ring);
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(ring->geometry(), QRect(box->mapTo(ring->parentWidget(), QPoint(0, 0)), box->size()).adjusted(-3, -3, 3, 3));
  input->clearFocus();
  Settle();
  EXPECT_EQ(box->look.border(), p.hair);
  EXPECT_FALSE(ring->isVisible());

  QWidget* chip = s.host->findChild<QWidget*>("chip:app");
  ASSERT_TRUE(chip);
  auto* edit = chip->findChild<QAbstractButton*>("edit");
  auto* x = chip->findChild<QAbstractButton*>("x");
  ASSERT_TRUE(edit && x);
  auto* cross = x->findChild<controls::Text*>();
  ASSERT_TRUE(cross);
  EXPECT_EQ(cross->color(), p.mute);
  // The chip is the hover group: the pointer anywhere over it, on its edit half as on the
  // remove button, turns the × signal; off the chip it is mute again.
  QEnterEvent in(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(edit, &in);
  Settle();
  EXPECT_EQ(cross->color(), p.signal);
  QEvent outEdit(QEvent::Leave);
  QApplication::sendEvent(edit, &outEdit);
  QEnterEvent onX(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(x, &onX);
  Settle();
  EXPECT_EQ(cross->color(), p.signal);
  QEvent outX(QEvent::Leave);
  QApplication::sendEvent(x, &outX);
  Settle();
  EXPECT_EQ(cross->color(), p.mute);
}

// Chips, the input and "＋ Filter" share one wrapping line: with chips that leave the input
// less than its least width, the input goes under them and takes the rest of that line.
TEST(ActivityBar, TheFilterBoxWrapsItsInputUnderManyChips) {
  for (int width : {1060, 640}) {
    RenderOptions o;
    o.width = width;
    auto s = Show(o, "conns", [](UI& ui) {
      Act(ui).apply(Many(), {});
      Act(ui).conds.Set(Conds{{"app", false, {"curl", "git"}},
                              {"net", true, {"UDP"}},
                              {"host", false, {"h1.example.com"}},
                              {"node", false, {"HK 01"}}});
    });
    Keep(s.img, "activity-chips-wrap-" + std::to_string(width));
    QWidget* box = s.host->findChild<QWidget*>("fbar");
    QWidget* chip = s.host->findChild<QWidget*>("chip:app");
    auto* input = s.host->findChild<controls::ComboField*>("fq");
    ASSERT_TRUE(box && chip && input);
    QPoint c = chip->mapTo(box, QPoint(0, 0)), i = input->mapTo(box, QPoint(0, 0));
    bool under = i.y() > c.y() + chip->height() / 2;
    EXPECT_EQ(under, width < 800) << width;
    EXPECT_GE(input->width(), 200) << width;
    EXPECT_LE(i.x() + input->width(), box->width()) << width;
    // Four chips wider than the box take two lines of their own.
    QWidget* last = s.host->findChild<QWidget*>("chip:node");
    ASSERT_TRUE(last);
    bool chipsWrap = last->mapTo(box, QPoint(0, 0)).y() > c.y() + chip->height() / 2;
    EXPECT_EQ(chipsWrap, width < 800) << width;
  }
}

// Typing a field key and choosing a value suggestion makes a chip and leaves earlier words.
TEST(ActivityBar, SuggestionsTurnIntoChips) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) { Act(ui).apply(Many(), {}); });
  ActivityState& st = Act(*s.ui);
  auto* input = s.host->findChild<controls::ComboField*>("fq");
  ASSERT_TRUE(input);
  s.host->activateWindow();
  input->setFocus();
  Settle();
  input->setText("example app:cur");
  Q_EMIT input->textEdited(input->text());
  Settle();
  ASSERT_GE(input->shown().size(), 3u);
  EXPECT_EQ(input->shown()[0].label, "example app:cur");  // the words first
  if (input->suggesting()) Keep(testing::Grab(input->popup(), 360, input->popup()->height()), "activity-suggestions");
  // The value rows: curl and cursor; choosing cursor puts the earlier words back.
  int cursor = -1;
  for (size_t i = 0; i < input->shown().size(); ++i)
    if (input->shown()[i].label == "cursor") cursor = static_cast<int>(i);
  ASSERT_GE(cursor, 0);
  input->pick(cursor);
  Settle();
  EXPECT_EQ(st.q.Peek(), "example");
  ASSERT_EQ(st.conds.Peek().size(), 1u);
  EXPECT_EQ(st.conds.Peek()[0], (activity::Cond{"app", false, {"cursor"}}));
  EXPECT_TRUE(s.host->findChild<QWidget*>("chip:app"));
  // A field suggestion opens the add button's popover on that field's values.
  input->setText("example ro");
  Q_EMIT input->textEdited(input->text());
  Settle();
  int field = -1;
  for (size_t i = 0; i < input->shown().size(); ++i)
    if (input->shown()[i].detail == "f:route") field = static_cast<int>(i);
  ASSERT_GE(field, 0);
  input->pick(field);
  Settle();
  EXPECT_EQ(st.q.Peek(), "example");
  EXPECT_TRUE(st.pop.Peek());
  EXPECT_FALSE(st.popPill.Peek());
  EXPECT_EQ(st.popField.Peek(), "route");
  // Escape with words empties them.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(input, &esc);
  Settle();
  EXPECT_EQ(st.q.Peek(), "");
}

// The popover's field list and value list: counts, search past eight values, "is not" before
// the first value, ticking several values, Clear.
TEST(ActivityBar, PopoverPicksValues) {
  for (bool dark : {false, true}) {
    RenderOptions o;
    o.dark = dark;
    auto s = Show(o, "conns", [](UI& ui) { Act(ui).apply(Many(), {}); });
    UI& ui = *s.ui;
    ActivityState& st = Act(ui);
    const theme::Pal pal = *theme::Palette(dark);
    auto src = ActConnSrc(ui, pal);
    std::unique_ptr<QWidget> holder(new QWidget());
    auto grab = [&](const std::string& name) {
      holder = std::make_unique<QWidget>();
      QWidget* c = nullptr;
      kit::Build(holder.get(), [&] { c = ActPopoverContent(ui, pal, src, holder.get()); });
      c->adjustSize();
      holder->resize(c->size());
      Settle();
      QImage img = testing::Grab(holder.get(), c->width(), std::max(c->sizeHint().height(), 60));
      Keep(img, name + (dark ? "-dark" : "-light"));
      return c;
    };
    st.popField.Set("");
    QWidget* fields = grab("activity-popover-fields");
    EXPECT_TRUE(Shows(fields, "Route"));
    EXPECT_TRUE(Shows(fields, "Or type in the bar, as route:game or app:cur"));
    // 11 apps: a search field; 2 networks: none.
    st.popField.Set("app");
    QWidget* apps = grab("activity-popover-values");
    auto* search = apps->findChild<QLineEdit*>("popq");
    ASSERT_TRUE(search);
    EXPECT_TRUE(search->isVisibleTo(holder.get()));
    st.popField.Set("net");
    QWidget* net = grab("activity-popover-net");
    EXPECT_FALSE(net->findChild<QLineEdit*>("popq")->isVisibleTo(holder.get()));
    // "is not" before any value: the first value makes a negated condition; the next starts as "is".
    st.popField.Set("app");
    apps = grab("activity-popover-values");
    st.popNeg.Set(true);
    apps->findChild<QAbstractButton*>("val:curl")->click();
    Settle();
    ASSERT_EQ(st.conds.Peek().size(), 1u);
    EXPECT_TRUE(st.conds.Peek()[0].Neg);
    EXPECT_FALSE(st.popNeg.Peek());
    apps->findChild<QAbstractButton*>("val:git")->click();
    Settle();
    EXPECT_EQ(st.conds.Peek()[0].Values, (std::vector<std::string>{"curl", "git"}));
    // A search no label holds.
    st.popQ.Set("zzzz");
    Settle();
    EXPECT_TRUE(apps->findChild<QWidget*>("nothing")->isVisibleTo(holder.get()));
    st.popQ.Set("");
    st.pop.Set(true);
    auto* clear = apps->findChild<QAbstractButton*>("clear");
    ASSERT_TRUE(clear);
    clear->click();
    Settle();
    EXPECT_TRUE(st.conds.Peek().empty());
    EXPECT_FALSE(st.pop.Peek());
    // Routes come busiest first; a value with no active connection reads "—".
    st.popField.Set("route");
    QWidget* routes = grab("activity-popover-routes");
    auto* list = routes->findChild<controls::VirtualList*>("vals");
    ASSERT_TRUE(list);
    ASSERT_FALSE(list->keys().empty());
    EXPECT_EQ(list->keys(), (std::vector<std::string>{"direct", "default", "g1"}));
    EXPECT_TRUE(Shows(routes, "8 active")) << Texts(routes).join("|").toStdString();
    EXPECT_TRUE(Shows(routes, "—"));
  }
}

// The add button opens the field list; a field with a chip moves the popover to the chip.
TEST(ActivityBar, AddButtonAndFieldListMoveThePopover) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) {
    Act(ui).apply(Many(), {});
    Act(ui).conds.Set(Conds{{"app", false, {"curl"}}});
  });
  ActivityState& st = Act(*s.ui);
  auto* add = s.host->findChild<QAbstractButton*>("fadd");
  ASSERT_TRUE(add);
  add->click();
  Settle();
  EXPECT_TRUE(st.pop.Peek());
  EXPECT_FALSE(st.popPill.Peek());
  EXPECT_EQ(st.popField.Peek(), "");
  auto* pop = add->findChild<controls::Popover*>("fpop");
  ASSERT_TRUE(pop);
  ASSERT_TRUE(testing::WaitUntil([&] { return pop->isVisible(); }));
  auto* appRow = pop->findChild<QAbstractButton*>("field:app");
  ASSERT_TRUE(appRow);
  // The row's chevron is a mark a screen reader passes over.
  auto* chevron = appRow->findChild<QWidget*>("chevron");
  ASSERT_TRUE(chevron);
  EXPECT_EQ(controls::A11yOf(chevron), controls::A11y::Hidden);
  auto* chip = dynamic_cast<controls::Box*>(s.host->findChild<QWidget*>("chip:app"));
  ASSERT_TRUE(chip);
  EXPECT_FLOAT_EQ(chip->look.borderWidth, 1.0f);
  appRow->click();
  Settle();
  EXPECT_TRUE(st.popPill.Peek());
  EXPECT_EQ(st.popField.Peek(), "app");
  EXPECT_TRUE(testing::WaitUntil([&] { return !pop->isVisible(); }));
  auto* chipPop = s.host->findChild<QWidget*>("chip:app")->findChild<controls::Popover*>("fpop");
  ASSERT_TRUE(chipPop);
  EXPECT_TRUE(testing::WaitUntil([&] { return chipPop->isVisible(); }));
  EXPECT_FLOAT_EQ(chip->look.borderWidth, 1.5f) << "the open chip's frame is heavier";
  // The window closing it (Escape) closes the state too.
  chipPop->close();
  Settle();
  EXPECT_FALSE(st.pop.Peek());
  EXPECT_FLOAT_EQ(chip->look.borderWidth, 1.0f);
}

// Unticking a chip's last value takes the chip, and its popover is closed with it: the next
// chip made for that field (here by a typed suggestion) opens nothing by itself. Under the add
// button the popover stays on its field when the condition goes.
TEST(ActivityBar, TheLastValueUntickedInAChipClosesItsPopover) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) {
    Act(ui).apply(Many(), {});
    Act(ui).conds.Set(Conds{{"app", false, {"curl"}}});
  });
  ActivityState& st = Act(*s.ui);
  s.host->activateWindow();
  s.host->findChild<QWidget*>("chip:app")->findChild<QAbstractButton*>("edit")->click();
  Settle();
  auto* pop = s.host->findChild<QWidget*>("chip:app")->findChild<controls::Popover*>("fpop");
  ASSERT_TRUE(pop);
  ASSERT_TRUE(testing::WaitUntil([&] { return pop->isVisible(); }));
  auto* curl = pop->findChild<QAbstractButton*>("val:curl");
  ASSERT_TRUE(curl);
  curl->click();
  Settle();
  EXPECT_TRUE(st.conds.Peek().empty());
  EXPECT_FALSE(s.host->findChild<QWidget*>("chip:app"));
  EXPECT_FALSE(st.pop.Peek()) << "the chip's popover went with it";

  auto* input = s.host->findChild<controls::ComboField*>("fq");
  ASSERT_TRUE(input);
  input->setFocus();
  Settle();
  input->setText("app:curl");
  Q_EMIT input->textEdited(input->text());
  Settle();
  int row = -1;
  for (size_t i = 0; i < input->shown().size(); ++i)
    if (input->shown()[i].label == "curl") row = static_cast<int>(i);
  ASSERT_GE(row, 0);
  input->pick(row);
  Settle();
  QWidget* chip = s.host->findChild<QWidget*>("chip:app");
  ASSERT_TRUE(chip);
  auto* again = chip->findChild<controls::Popover*>("fpop");
  ASSERT_TRUE(again);
  Settle();
  EXPECT_FALSE(st.pop.Peek());
  EXPECT_FALSE(again->isVisible()) << "the new chip's popover opened unasked";

  // Under the add button, on a field without a condition: the first value makes the chip, the
  // same value unticked takes it away, and the popover stays on the field.
  chip->findChild<QAbstractButton*>("x")->click();
  Settle();
  auto* add = s.host->findChild<QAbstractButton*>("fadd");
  ASSERT_TRUE(add);
  add->click();
  Settle();
  auto* addPop = add->findChild<controls::Popover*>("fpop");
  ASSERT_TRUE(addPop);
  ASSERT_TRUE(testing::WaitUntil([&] { return addPop->isVisible(); }));
  addPop->findChild<QAbstractButton*>("field:app")->click();
  Settle();
  ASSERT_EQ(st.popField.Peek(), "app");
  ASSERT_FALSE(st.popPill.Peek());
  auto val = [&] { return addPop->findChild<QAbstractButton*>("val:git"); };
  ASSERT_TRUE(val());
  val()->click();
  Settle();
  ASSERT_EQ(st.conds.Peek().size(), 1u);
  ASSERT_TRUE(val());
  val()->click();
  Settle();
  EXPECT_TRUE(st.conds.Peek().empty());
  EXPECT_TRUE(st.pop.Peek());
  EXPECT_FALSE(st.popPill.Peek());
  EXPECT_EQ(st.popField.Peek(), "app");
}

// The add button's word is a quiet control's: 12 px, ink2 at rest, ink under the pointer, while
// pressed and while its popover is open, which a screen reader hears as expanded.
TEST(ActivityBar, TheAddButtonIsAQuietControlThatSaysWhenItIsOpen) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) { Act(ui).apply(Many(), {}); });
  const theme::Pal& pal = *theme::Palette(false);
  auto* add = dynamic_cast<controls::Button*>(s.host->findChild<QAbstractButton*>("fadd"));
  ASSERT_TRUE(add);
  auto* word = add->findChild<controls::Text*>();
  ASSERT_TRUE(word);
  EXPECT_EQ(word->font().pixelSize(), 12);
  auto expanded = [&] { return QAccessible::queryAccessibleInterface(add)->state().expanded; };
  EXPECT_EQ(word->color(), pal.ink2);
  EXPECT_FALSE(expanded());
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), add->mapToGlobal(QPointF(4, 4)));
  QApplication::sendEvent(add, &enter);
  Settle();
  EXPECT_EQ(word->color(), pal.ink) << "under the pointer";
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(add, &leave);
  Settle();
  EXPECT_EQ(word->color(), pal.ink2);
  add->setFocus();
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(add, &down);
  Settle();
  EXPECT_EQ(word->color(), pal.ink) << "pressed";
  QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(add, &up);
  Settle();
  ASSERT_TRUE(Act(*s.ui).pop.Peek());
  EXPECT_EQ(word->color(), pal.ink) << "open";
  EXPECT_TRUE(expanded());
  auto* pop = add->findChild<controls::Popover*>("fpop");
  ASSERT_TRUE(pop);
  ASSERT_TRUE(testing::WaitUntil([&] { return pop->isVisible(); }));
  // The panel's shadow falls 10 down with a 30 px blur, and is not cut off short of that.
  QImage img = pop->grab().toImage();
  Keep(img, "activity-popover-shadow");
  QRect card = pop->card()->geometry();
  EXPECT_GT(img.pixelColor(card.center().x(), card.bottom() + 24).alpha(), 0);
  EXPECT_LT(img.pixelColor(card.center().x(), card.top() - 18).alpha(),
            img.pixelColor(card.center().x(), card.bottom() + 18).alpha())
      << "the shadow falls down";
  pop->close();
  Settle();
  EXPECT_FALSE(Act(*s.ui).pop.Peek());
  EXPECT_FALSE(expanded());
  EXPECT_EQ(word->color(), pal.ink2);
}

// A touch edition's build offers no source field: not as a chip, a suggestion or a key.
TEST(ActivityBar, AMobileBuildOffersNoSourceField) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) { Act(ui).apply(Many(), {}); });
  theme::Pal pal = *theme::Palette(false);
  auto has = [&] {
    auto src = ActConnSrc(*s.ui, pal);
    return std::any_of(src->fields.begin(), src->fields.end(), [](const activity::Field& f) { return f.id == "src"; });
  };
  EXPECT_TRUE(has());
  auto was = activity::mobileBuild();
  activity::mobileBuild() = [] { return true; };
  bool mobile = has();
  activity::mobileBuild() = was;
  EXPECT_FALSE(mobile);
}

// Values are written in the skin's label face wherever they are listed: the popover's value
// rows (ticked or not) and the value suggestions of the filter box.
TEST(ActivityBar, ValuesAreListedInTheLabelFace) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) { Act(ui).apply(Many(), {}); });
  UI& ui = *s.ui;
  ActivityState& st = Act(ui);
  theme::Pal pal = *theme::Palette(false);
  pal.font = "Inter, sans-serif";
  pal.label = "mono";
  auto src = ActConnSrc(ui, pal);
  QWidget holder;
  QWidget* content = nullptr;
  st.popField.Set("app");
  kit::Build(&holder, [&] { content = ActPopoverContent(ui, pal, src, &holder); });
  Settle();
  auto* row = content->findChild<QAbstractButton*>("val:curl");
  ASSERT_TRUE(row);
  auto* label = row->findChild<controls::Text*>("label");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->font().families().value(0), "IBM Plex Mono");
  row->click();
  Settle();
  EXPECT_EQ(label->font().families().value(0), "IBM Plex Mono") << "ticked too";
  EXPECT_EQ(label->font().weight(), 600);
  QWidget box;
  QWidget* bar = nullptr;
  kit::Build(&box, [&] { bar = ActBar(ui, pal, src, nullptr, nullptr, &box); });
  box.resize(900, 80);
  box.show();
  Settle();
  auto* input = bar->findChild<controls::ComboField*>("fq");
  ASSERT_TRUE(input);
  box.activateWindow();
  input->setFocus();
  input->setText("app:cur");
  Q_EMIT input->textEdited(input->text());
  Settle();
  ASSERT_TRUE(input->suggesting());
  int values = 0;
  for (auto* m : input->popup()->findChildren<controls::Text*>("main")) {
    if (m->text() != "curl" && m->text() != "cursor") {
      EXPECT_EQ(m->font().families().value(0), "Inter") << m->text().toStdString();
      continue;
    }
    ++values;
    EXPECT_EQ(m->font().families().value(0), "IBM Plex Mono") << m->text().toStdString();
  }
  EXPECT_EQ(values, 2);
}

// The popover's values and counts are made for the popover: polls while it is closed leave
// them as they were (the chips still name their values); opening it makes them from the poll.
TEST(ActivityBar, TheValueIndexIsMadeWhileThePopoverIsOpen) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) {
    Act(ui).apply(Many(), {});
    Act(ui).conds.Set(Conds{{"app", false, {"curl"}}});
  });
  ActivityState& st = Act(*s.ui);
  auto first = ActIndex(*s.ui);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->count("app", "curl"), 1);
  Conns more = Many();
  more.push_back(Mk(20, "curl", "h20.example.com"));
  st.apply(more, {});
  Settle();
  EXPECT_EQ(ActIndex(*s.ui), first) << "made again for a closed popover";
  EXPECT_TRUE(Shows(s.host->findChild<QWidget*>("chip:app"), "curl"));
  st.pop.Set(true);
  Settle();
  auto fresh = ActIndex(*s.ui);
  EXPECT_NE(fresh, first);
  EXPECT_EQ(fresh->count("app", "curl"), 2);
  // Typed words ask for suggestions: the values follow the polls then too.
  st.pop.Set(false);
  st.q.Set("cu");
  more.push_back(Mk(21, "curl", "h21.example.com"));
  st.apply(more, {});
  Settle();
  EXPECT_EQ(ActIndex(*s.ui)->count("app", "curl"), 3);
}

// A poll's index is made off the loop from what the loop handed over at the last poll. The
// loop takes it only while the devices' names and its own last index are still the ones it was
// made from; either way the popover reads what the loop would make of the list shown.
TEST(ActivityBar, AnIndexMadeOffTheLoopIsTakenOnlyWhileItsBaseHolds) {
  RenderOptions o;
  auto s = Show(o, "conns", [](UI& ui) { Act(ui).apply(Many(), {}); });
  ActivityState& st = Act(*s.ui);
  Settle();
  Conns polled = Many();
  polled.push_back(Mk(30, "curl", "h30.example.com"));
  polled.back().c.Source = "10.0.0.9";
  const activity::DevNames shown = ActIndexDevs(*s.ui->snap.Peek());
  struct Case {
    std::string what;
    std::function<ConnIndexBase(UI&)> base;
    bool taken;
  };
  for (const Case& c : std::vector<Case>{
           {"as handed over", [](UI& ui) { return ActIndexBase(ui); }, true},
           {"a device named since",
            [](UI& ui) {
              ConnIndexBase b = ActIndexBase(ui);
              b.dev["10.0.0.9"] = "Phone";
              return b;
            },
            false},
           {"another index made since",
            [](UI& ui) {
              ConnIndexBase b = ActIndexBase(ui);
              b.prev = activity::indexConns(Many(), {});
              return b;
            },
            false},
       }) {
    SCOPED_TRACE(c.what);
    ConnIndexBase base = c.base(*s.ui);
    MadeConnIndex made;
    std::thread([&] { made = makeConnIndex(polled, std::move(base)); }).join();
    std::shared_ptr<const activity::ConnIndex> off = made.index;
    ASSERT_TRUE(off);
    st.apply(polled, {}, std::move(made), &shown);
    Settle();
    if (c.taken)
      EXPECT_EQ(st.index, off);
    else
      EXPECT_NE(st.index, off);
    st.pop.Set(true);
    Settle();
    auto want = activity::indexConns(*st.conns.Peek(), shown);
    auto got = ActIndex(*s.ui);
    EXPECT_EQ(got->active, want->active);
    EXPECT_EQ(got->values, want->values);
    // The device the worker knew of is not in the snapshot shown: all count as this computer's.
    EXPECT_EQ(got->count("src", "local"), static_cast<int>(st.conns.Peek()->size()));
    st.pop.Set(false);
    Settle();
    polled.push_back(Mk(40 + static_cast<int>(polled.size()), "git", "more.example.com"));
  }
}

// The log and devices tabs have their own bars over their own fields.
TEST(ActivityBar, LogAndDeviceTabsFilterByTheirFields) {
  RenderOptions o;
  auto s = Show(o, "logs", [](UI& ui) {
    Act(ui).apply({}, Logs{{1, {}, "info", "[TCP] a --> b:443"}, {2, {}, "info", "[DNS] resolve b"},
                           {3, {}, "error", "[TCP] dial c:443 failed"}});
    Act(ui).logConds.Set(Conds{{"kind", false, {"TCP"}}});
  });
  Keep(s.img, "activity-logs-filtered");
  EXPECT_TRUE(s.host->findChild<QWidget*>("log-chip:kind"));
  EXPECT_TRUE(Shows(s.host.get(), "2 log lines")) << Texts(s.host.get()).join("|").toStdString();
  s.host->findChild<QAbstractButton*>("log-clear")->click();
  Settle();
  EXPECT_TRUE(Shows(s.host.get(), "3 log lines"));
  EXPECT_TRUE(s.host->findChild<controls::ComboField*>("log-fq"));
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

Json DeviceFixture() {
  std::string seen = FormatRFC3339Nano(controls::Now() - std::chrono::minutes(5));
  std::string at = FormatRFC3339Nano(controls::Now() - std::chrono::hours(2));
  Json j = Json::parse(R"([
    {"ip":"192.168.1.2","mac":"aa:bb:cc:00:00:02","name":"Desk","via":"auto","online":true,"conns":3,"down":120000,"up":4000},
    {"ip":"192.168.1.3","name":"客厅的电视机（三楼）非常长的名字","via":"manual","online":true,"conns":0,"route":"g1","routeName":"AI"},
    {"ip":"192.168.1.4","name":"\u05d8\u05dc\u05e4\u05d5\u05df","via":"manual","online":false,"bypass":true}
  ])");
  j[0]["events"] = Json::array({Json{{"at", at}, {"kind", "on"}, {"note", "first"}}, Json{{"at", at}, {"kind", "off"}}});
  j[2]["seen"] = seen;
  return j;
}

// A device's "now" text moves on with the 30-second clock of relative times, without a new
// snapshot.
TEST(ActivityDevices, NowTextFollowsTheClock) {
  RenderOptions o;
  auto s = Show(o, "devices", [](UI& ui) {
    auto snap = std::make_shared<app::Snapshot>(*ui.snap.Peek());
    snap->Devices = DeviceFixture();
    snap->Takeover.Gateway = Json{{"wanted", true}};
    ui.setSnapshot(std::shared_ptr<const app::Snapshot>(snap));
  });
  ASSERT_TRUE(Shows(s.host.get(), "Offline · 5 min ago")) << Texts(s.host.get()).join("|").toStdString();
  auto later = controls::Now() + std::chrono::minutes(10);
  controls::SetNow([later] { return later; });
  Settle();
  EXPECT_TRUE(Shows(s.host.get(), "Offline · 5 min ago")) << "no tick yet";
  auto* clock = s.host->findChild<QTimer*>("dev-clock");
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->interval(), 30000);
  clock->setInterval(1);  // the next tick now
  EXPECT_TRUE(ui::testing::WaitUntil([&] { return Shows(s.host.get(), "Offline · 15 min ago"); }))
      << Texts(s.host.get()).join("|").toStdString();
  controls::SetNow(nullptr);
}

// Devices: filtered by state and words, one opens with its events and leads to its connections.
TEST(ActivityDevices, ListOpensAndLeadsToConnections) {
  for (bool dark : {false, true})
    for (const char* lang : {"en", "zh"}) {
      RenderOptions o;
      o.dark = dark;
      o.lang = lang;
      auto s = Show(o, "devices", [](UI& ui) {
        auto snap = std::make_shared<app::Snapshot>(*ui.snap.Peek());
        snap->Devices = DeviceFixture();
        snap->Takeover.Gateway = Json{{"wanted", true}};
        ui.setSnapshot(std::shared_ptr<const app::Snapshot>(snap));
        Act(ui).devOpen.Set("192.168.1.2");
      });
      Keep(s.img, std::string("activity-devices-") + (dark ? "dark-" : "light-") + lang);
      QWidget* panel = s.host->findChild<QWidget*>("dev-ev-192.168.1.2");
      ASSERT_TRUE(panel);
      // The MAC can be selected, in the monospaced face, as the event rows are; a hairline
      // ends the panel and the table head.
      if (auto* mac = panel->findChild<QLabel*>("dev-mac")) {
        EXPECT_TRUE(mac->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(mac->textFormat(), Qt::PlainText);
        EXPECT_TRUE(QFontInfo(mac->font()).fixedPitch()) << mac->font().family().toStdString();
      } else {
        ADD_FAILURE() << "no MAC in the panel";
      }
      auto* ev = panel->findChild<controls::Text*>();
      ASSERT_TRUE(ev);
      EXPECT_TRUE(panel->findChild<QWidget*>("rule"));
      QWidget* head = s.host->findChild<QWidget*>("dev-head");
      ASSERT_TRUE(head);
      EXPECT_TRUE(head->findChild<QWidget*>("rule"));
      if (std::string(lang) == "en") {
        EXPECT_TRUE(Shows(panel, "First time through here")) << Texts(panel).join("|").toStdString();
        EXPECT_TRUE(Shows(panel, "Offline"));
        EXPECT_TRUE(Shows(s.host.get(), "3 connections"));
        EXPECT_TRUE(Shows(s.host.get(), "Offline · 5 min ago"));
        EXPECT_TRUE(Shows(s.host.get(), "All 3"));
        EXPECT_TRUE(Shows(s.host.get(), "Online 2"));
      }
      ActivityState& st = Act(*s.ui);
      // Clicking another device closes the first.
      s.host->findChild<QAbstractButton*>("dev-192.168.1.3")->click();
      Settle();
      EXPECT_EQ(st.devOpen.Peek(), "192.168.1.3");
      EXPECT_FALSE(s.host->findChild<QWidget*>("dev-ev-192.168.1.2"));
      s.host->findChild<QAbstractButton*>("dev-192.168.1.3")->click();
      Settle();
      EXPECT_EQ(st.devOpen.Peek(), "");
      st.devSt.Set(2);
      Settle();
      EXPECT_TRUE(Shows(s.host.get(), "1 devices") || Shows(s.host.get(), "1 台设备"));
      st.devSt.Set(0);
      st.devOpen.Set("192.168.1.2");
      Settle();
      s.host->findChild<QAbstractButton*>("its-conns")->click();
      Settle();
      EXPECT_EQ(s.ui->act.tab.Peek(), "conns");
      EXPECT_EQ(st.conds.Peek(), (Conds{{"src", false, {"192.168.1.2"}}}));
      EXPECT_EQ(st.status.Peek(), 4);
    }
  i18n::Set("en");
  // Gateway off: the note says where to turn it on, even with a filter set.
  RenderOptions o;
  auto off = Show(o, "devices", [](UI& ui) { Act(ui).devQ.Set("zzz"); });
  EXPECT_TRUE(Shows(off.host.get(), "The gateway is off. Turn it on under Takeover on the Proxy page, and the devices that "
                                    "go through this computer are listed here."))
      << Texts(off.host.get()).join("|").toStdString();
  Keep(off.img, "activity-devices-off");
}

}  // namespace
}  // namespace zorel::ui
