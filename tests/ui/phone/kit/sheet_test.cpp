/*
 * Opens phone sheets and pick lists in an off-screen window and checks their height, dismissal,
 * stacking, focus and lifetime. A bool signal is the link in both directions: a test sets it to
 * open or close a sheet, and the sheet writes false to it when the user dismisses it. Settle must
 * run between a change and the checks that depend on it. Heights are detents, fractions of the
 * window height, which the estimate functions at the top compute and the sheet tests then expect.
 * Most tests hold a SheetStill, since a sliding sheet has not arrived when Settle returns.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVariantAnimation>

#include "i18n/i18n.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/base/skin/skins.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/phone/kit/sheet.h"
#include "ui/support/render.h"

namespace zorel::ui {
namespace {

using phonekit::Sheet;
using testing::Settle;

theme::Pal PalOf(bool dark) { return theme::WindowPal(*theme::Palette(dark), nullptr, false); }

// Turns motion off for the length of a test. The flag is global, and the destructor sets it to
// false instead of restoring an earlier value, so an inner guard would end the outer one's effect.
struct SheetStill {
  SheetStill() { kit::SetStill(true); }
  ~SheetStill() { kit::SetStill(false); }
};

// A window of a phone's size and a UI without a controller.
struct SheetWin {
  // The UI is declared before the window, so the window and the sheets parented to it are
  // destroyed while the UI still exists.
  std::shared_ptr<UI> ui = UI::newUI(nullptr);
  std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
  SheetWin(int w = 390, int h = 800) {
    // Must be set before show(): Qt then treats the window as visible and lays it out without
    // putting it on a screen, so isVisible() and the geometry can be tested.
    top->setAttribute(Qt::WA_DontShowOnScreen, true);
    top->resize(w, h);
    top->show();
    Settle();
  }
};

// The factories return a plain QWidget; a widget of another type gives null here.
Sheet* AsSheet(QWidget* w) { return dynamic_cast<Sheet*>(w); }

// Sends the events straight to w, with no hit test, so the caller picks the receiver and gives the
// point in w's own coordinates. The release reports no buttons held, because Qt's button state
// describes the moment after the event.
void Click(QWidget* w, QPoint at) {
  QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// One press, one move over the full distance and one release; a positive dy goes down. The move
// names no button of its own but reports the left one as held, which is how Qt describes a drag.
void Drag(QWidget* w, QPoint from, int dy) {
  QPoint to = from + QPoint(0, dy);
  QMouseEvent press(QEvent::MouseButtonPress, from, w->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &press);
  QMouseEvent move(QEvent::MouseMove, to, w->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, w->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}

// ---- the estimates ----

TEST(PhoneSheetMax, CapFromWindowHeight) {
  // The cap is (H - top - 56) / H and at least 0.4. For H 100 that is 44 / 100 = 0.44; for H 80 it
  // would be 24 / 80 = 0.3 and is raised to 0.4. A height of zero or less gives 0.6 and avoids the
  // division.
  struct Case {
    float H, top, want;
  } cases[] = {
      {800, 0, 0.93f}, {100, 0, 0.44f}, {80, 0, 0.4f}, {50, 0, 0.4f}, {0, 0, 0.6f}, {-10, 0, 0.6f},
      {800, 44, (800 - 44 - 56) / 800.0f}, {10000, 0, (10000 - 56) / 10000.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(phoneSheetMax(c.H, c.top), c.want) << c.H << " top " << c.top;
}

TEST(PhoneSheetDetent, FitsContentWithinFloorAndCap) {
  theme::Pal p = PalOf(false);
  // The wanted height is the bottom inset + 28 + content + 24, divided by H and held between 0.15
  // and the cap. In the last case 34 + 28 + 100 + 24 = 186, and 186 / 800 = 0.2325.
  struct Case {
    float H, bottom, content, want;
  } cases[] = {
      {800, 0, 100, (28 + 100 + 24) / 800.0f},  // 0.19
      {800, 0, 20, 0.15f},                      // 72 / 800 = 0.09, raised to the floor
      {800, 0, 2000, 0.93f},                    // 2.69, held at the cap
      {800, 0, 0, 0.93f},                       // nothing measured: the cap
      {800, 0, -5, 0.93f},
      {0, 0, 100, 0.6f},
      {800, 34, 100, (34 + 28 + 100 + 24) / 800.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(phoneSheetDetent(p, "", "", 390, c.H, 0, 0, c.bottom, 0, c.content), c.want)
        << "H " << c.H << " content " << c.content;
  // The side insets are not used.
  EXPECT_FLOAT_EQ(phoneSheetDetent(p, "", "", 390, 800, 0, 50, 0, 50, 100), (28 + 100 + 24) / 800.0f);
}

TEST(PhoneSheetDetent, HeaderCountsTitleAndSubtitle) {
  theme::Pal p = PalOf(false);
  float W = 390, H = 800, content = 100;
  // Header texts are laid out in W - 32, here 358 px, with no line limit (0). A title adds 12 px
  // and its own height, a subtitle 2 px and its own; the 28 and 24 are there with or without a
  // header.
  float title = phoneTextH(p, "Pick a group", 0, 17, 0, W - 32);
  float sub = phoneTextH(p, "Where its traffic goes", 0, 13, 1.35f, W - 32);
  EXPECT_GT(title, 0);
  // A title with an empty subtitle adds neither the subtitle nor the gap.
  EXPECT_FLOAT_EQ(phoneSheetDetent(p, "Pick a group", "", W, H, 0, 0, 0, 0, content),
                  (12 + title + 28 + content + 24) / H);
  EXPECT_FLOAT_EQ(phoneSheetDetent(p, "Pick a group", "Where its traffic goes", W, H, 0, 0, 0, 0, content),
                  (12 + title + 28 + 2 + sub + content + 24) / H);
  // A subtitle without a title: no header at all.
  EXPECT_FLOAT_EQ(phoneSheetDetent(p, "", "Where its traffic goes", W, H, 0, 0, 0, 0, content), (28 + content + 24) / H);
}

TEST(PhoneTextH, LineHeightAndLineLimit) {
  theme::Pal p = PalOf(false);
  // With a factor given, a line is size times factor whatever the font: 13 * 1.35 = 17.55 px.
  EXPECT_FLOAT_EQ(phoneTextH(p, "One line", 0, 13, 1.35f, 300), 13 * 1.35f);
  std::string longText(400, 'x');
  // Spaces at 40, 81, 122 and so on leave runs of 40 letters, so the text has places to wrap.
  for (int i = 40; i < 400; i += 41) longText[i] = ' ';
  float all = phoneTextH(p, longText, 0, 13, 1.35f, 200);
  // The limit of 2 caps the height at 2 * 17.55 = 35.1 px, while the 0 above means no limit.
  float two = phoneTextH(p, longText, 2, 13, 1.35f, 200);
  EXPECT_FLOAT_EQ(two, 2 * 13 * 1.35f);
  EXPECT_GT(all, two);
  // Without a line height, the face's own.
  float natural = phoneTextH(p, "One line", 0, 15, 0, 300);
  // The natural height depends on the font, so it is checked against a range and not a fixed
  // number.
  EXPECT_GT(natural, 15);
  EXPECT_LT(natural, 36);
  // A width too small for text still lays the text out, one piece a line.
  EXPECT_GT(phoneTextH(p, "abc def", 0, 15, 0, 0), natural);
}

TEST(PhoneRowsNeed, RowsWithRulesAndReserves) {
  theme::Pal p = PalOf(false);
  EXPECT_EQ(phoneRowsNeed(p, {}, 390, 30), 0);
  std::vector<phoneOpt> three = {{"a", "Auto", "", ""}, {"b", "Hong Kong", "", ""}, {"c", "Direct", "", ""}};
  // Each one-line row takes the minimum of 52 px plus 1 px for the rule: 3 * 53 = 159. The first
  // row is charged for a rule as well, though it shows none.
  EXPECT_FLOAT_EQ(phonePickNeed(p, three, 390), 159);
  // A second line in 13 px under the label, 2 px apart.
  EXPECT_FLOAT_EQ(phoneRowsNeed(p, {{"Auto", 15, "Fastest"}}, 390, 30),
                  std::max(52.0f, phoneTextH(p, "Auto", 2, 15, 0, 328) + 2 + phoneTextH(p, "Fastest", 2, 13, 0, 328) + 16) + 1);
  // Texts that wrap make rows taller, at most two lines each.
  std::string words = "Automatic selection among every node of the subscription";
  // Texts get the width less 32 and the reserve: 390 - 32 - 30 = 328 in the check above, but 120 -
  // 32 - 30 = 58 here, so the label needs more than two lines and is cut at two.
  float narrow = phoneRowsNeed(p, {{words, 15, ""}}, 120, 30);
  // Measured at 1000 px, "Ag" stays on one line and gives the natural line height; 16 is the
  // padding around the texts and 1 the rule.
  float twoLines = 2 * phoneTextH(p, "Ag", 0, 15, 0, 1000) + 16 + 1;
  EXPECT_NEAR(narrow, twoLines, 1.0);
  // A trail on one option reserves 192 px beside every row's texts.
  std::vector<phoneOpt> trailed = {{"a", "Hong Kong Premium", "", ""}, {"b", "Direct", "", "12 ms"}};
  std::vector<phoneLine> lines = {{"Hong Kong Premium", 15, ""}, {"Direct", 15, ""}};
  EXPECT_FLOAT_EQ(phonePickNeed(p, trailed, 300), phoneRowsNeed(p, lines, 300, 192));
  // A reserve of 192 leaves 300 - 32 - 192 = 76 px for a label, against 238 px with 30, so the
  // long name wraps and its row grows.
  EXPECT_GT(phoneRowsNeed(p, lines, 300, 192), phoneRowsNeed(p, lines, 300, 30));
}

// ---- the sheet ----

QWidget* FixedBody(QWidget* body, QVBoxLayout* col, int h) {
  // The body owns the widget, so it goes when the body does. Its fixed height gives the sheet an
  // exact content height to measure.
  auto* w = new QWidget(body);
  w->setFixedHeight(h);
  col->addWidget(w);
  return w;
}

TEST(PhoneSheet, OpensOverTheWindowAndBackdropClickDismisses) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  auto* host = new QWidget(win.top.get());
  host->show();
  kit::Signal<bool> open{false};
  // The float callback supplies the content height for the detent, here 100 for any width. The
  // second callback builds the body at each opening, not when the sheet is made.
  Sheet* s = AsSheet(phoneSheetFit(*win.ui, host, p, &open, "Group", "", [](float) { return 100.0f; },
                                   [](QWidget* b, QVBoxLayout* c) { FixedBody(b, c, 100); }));
  ASSERT_NE(s, nullptr);
  Settle();
  EXPECT_FALSE(s->isVisible());
  EXPECT_EQ(s->bodyBox(), nullptr) << "no body before the first opening";
  open.Set(true);
  Settle();
  ASSERT_TRUE(s->isVisible());
  EXPECT_EQ(s->parentWidget(), win.top.get());
  EXPECT_EQ(s->geometry(), win.top->rect());
  float title = phoneTextH(p, "Group", 0, 17, 0, 390 - 32);
  EXPECT_FLOAT_EQ(s->detent(), (12 + title + 28 + 100 + 24) / 800);
  // The widget height is a whole number of pixels, so the product may be off by up to one.
  EXPECT_NEAR(s->panel()->height(), s->detent() * 800, 1);
  // QRect::bottom() is top + height - 1, so 799 means the panel ends flush with the 800 px window.
  EXPECT_EQ(s->panel()->geometry().bottom(), 799);
  EXPECT_EQ(controls::A11yOf(s->panel()), controls::A11y::Dialog);
  EXPECT_EQ(s->panel()->accessibleName(), "Group");
  // The backdrop above the panel.
  Click(s->backdrop(), QPoint(100, 50));
  Settle();
  // A dismissal goes through the caller's signal, so the caller's state and the sheet stay in
  // step.
  EXPECT_FALSE(open.Peek());
  EXPECT_FALSE(s->isVisible());
  EXPECT_EQ(s->bodyBox(), nullptr) << "the body ends with the closing";
}

TEST(PhoneSheet, EscapeClosesTheTopmostSheet) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> a{false}, b{false};
  auto* host = new QWidget(win.top.get());
  host->show();
  Sheet* sa = AsSheet(phoneSheetFit(*win.ui, host, p, &a, "A", "", nullptr, [](QWidget* bd, QVBoxLayout* c) { FixedBody(bd, c, 50); }));
  Sheet* sb = AsSheet(phoneSheetFit(*win.ui, host, p, &b, "B", "", nullptr, [](QWidget* bd, QVBoxLayout* c) { FixedBody(bd, c, 50); }));
  // b was made last but opens first: the one opened last is on top.
  b.Set(true);
  Settle();
  a.Set(true);
  Settle();
  ASSERT_TRUE(sa->isVisible() && sb->isVisible());
  // True means that a sheet took the Escape. One call closes one sheet, so b is still open
  // afterwards.
  EXPECT_TRUE(win.ui->runEscape());
  Settle();
  EXPECT_FALSE(a.Peek());
  EXPECT_TRUE(b.Peek());
  // A key press inside the sheet closes it as well.
  QWidget* f = sb->focusWidget();
  // focusWidget() names the child that would hold the focus even when the window is not active. It
  // must not be null although this body has nothing to focus.
  ASSERT_NE(f, nullptr);
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Qt passes a key press that a widget ignores on to its parent, so the sheet can handle it from
  // any child.
  QApplication::sendEvent(f, &esc);
  Settle();
  EXPECT_FALSE(b.Peek());
  EXPECT_FALSE(sb->isVisible());
}

TEST(PhoneSheet, TheMainWindowsEscapeLeavesASheetOfAnotherWindow) {
  SheetStill still;
  SheetWin main;
  SheetWin other;
  // Tells the UI which window its Escape belongs to. The sheet is made with the same UI, but its
  // host is in the other window.
  main.ui->setWindow(main.top.get());
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  auto* host = new QWidget(other.top.get());
  host->show();
  Sheet* s = AsSheet(phoneSheetFit(*main.ui, host, p, &open, "", "", nullptr,
                                   [](QWidget* b, QVBoxLayout* c) { c->addWidget(phoneRow(b, PalOf(false))); }));
  open.Set(true);
  Settle();
  ASSERT_TRUE(s->isVisible());
  main.ui->runEscape();
  Settle();
  EXPECT_TRUE(open.Peek());
  // Escape inside its own window closes it.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(s->focusWidget(), &esc);
  Settle();
  EXPECT_FALSE(open.Peek());
  // The window is destroyed before the UI that points at it, so the pointer is cleared first.
  main.ui->setWindow(nullptr);
}

TEST(PhoneSheet, DetentStaysWhileOpenAndIsComputedAgainOnOpening) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  auto* host = new QWidget(win.top.get());
  host->show();
  // A null body builder is allowed; the estimate alone then sets the height.
  Sheet* s = AsSheet(phoneSheetFit(*win.ui, host, p, &open, "", "", [](float) { return 200.0f; }, nullptr));
  open.Set(true);
  Settle();
  float first = s->detent();
  EXPECT_FLOAT_EQ(first, (28 + 200 + 24) / 800.0f);
  win.top->resize(390, 500);
  Settle();
  EXPECT_FLOAT_EQ(s->detent(), first) << "resizing does not move an open sheet";
  EXPECT_EQ(s->geometry(), win.top->rect());
  // The fraction is kept, not the pixels: 252 / 800 = 0.315, so the panel goes from 252 px to
  // about 157 px in the 500 px window.
  EXPECT_NEAR(s->panel()->height(), first * 500, 1);
  open.Set(false);
  Settle();
  open.Set(true);
  Settle();
  // Opening again computes from the new height: 252 / 500 = 0.504.
  EXPECT_FLOAT_EQ(s->detent(), (28 + 200 + 24) / 500.0f);
}

TEST(PhoneSheet, MeasuredHeightIsUsedFromTheNextOpeningAndZeroIsNotKept) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  auto* host = new QWidget(win.top.get());
  host->show();
  // Captured by reference, so the builder sees a later change when the sheet opens again.
  int bodyH = 180;
  Sheet* s = AsSheet(phoneSheetFit(*win.ui, host, p, &open, "", "", nullptr, [&bodyH](QWidget* b, QVBoxLayout* c) {
    if (bodyH > 0) FixedBody(b, c, bodyH);
  }));
  open.Set(true);
  Settle();
  EXPECT_FLOAT_EQ(s->detent(), phoneSheetMax(800, 0)) << "nothing measured yet: the largest detent";
  // The body is measured once it has been laid out, too late for the detent of this opening, which
  // stays at 744 / 800 = 0.93.
  EXPECT_FLOAT_EQ(s->measured(), 180);
  open.Set(false);
  Settle();
  // Changed while the sheet is closed, so the second opening builds an empty body.
  bodyH = 0;
  open.Set(true);
  Settle();
  // The second opening uses the height kept from the first: 28 + 180 + 24 = 232, and 232 / 800 =
  // 0.29. If the 0 were stored, the next opening would fall back to the cap.
  EXPECT_FLOAT_EQ(s->detent(), (28 + 180 + 24) / 800.0f);
  EXPECT_FLOAT_EQ(s->measured(), 180) << "an empty body's 0 is not stored";
}

TEST(PhoneSheet, DragDownPastTheThresholdDismissesAShortDragSnapsBack) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  auto* host = new QWidget(win.top.get());
  host->show();
  Sheet* s = AsSheet(phoneSheetFit(*win.ui, host, p, &open, "Title", "", [](float) { return 300.0f; }, nullptr));
  open.Set(true);
  Settle();
  int top = s->panel()->y();
  // The drag starts 10 px below the panel's top edge, above the body. The test shows that 20 px is
  // too short and 200 px is enough, but does not pin the threshold between them.
  Drag(s->panel(), QPoint(195, 10), 20);
  Settle();
  EXPECT_TRUE(open.Peek());
  EXPECT_EQ(s->panel()->y(), top) << "snapped back";
  // Presses in the body do not drag the sheet.
  Drag(s->panel(), QPoint(195, s->panel()->height() - 20), 300);
  Settle();
  EXPECT_TRUE(open.Peek());
  Drag(s->panel(), QPoint(195, 10), 200);
  Settle();
  EXPECT_FALSE(open.Peek());
  EXPECT_FALSE(s->isVisible());
}

TEST(PhoneSheet, SlidesWithoutTimersLeftAndJumpsUnderTheStillFlag) {
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  auto* host = new QWidget(win.top.get());
  host->show();
  Sheet* s = AsSheet(phoneSheetFit(*win.ui, host, p, &open, "", "", [](float) { return 100.0f; }, nullptr));
  open.Set(true);
  Settle();
  // Without the still flag Settle returns before the slide is over, so the progress is still below
  // 1.
  EXPECT_LT(s->progress(), 1.0);
  EXPECT_FALSE(s->findChildren<QVariantAnimation*>().isEmpty());
  // The animation object has to disappear as well as finish, so an open sheet at rest keeps no
  // timer running.
  ASSERT_TRUE(testing::WaitUntil([&] { return s->progress() == 1.0 && s->findChildren<QVariantAnimation*>().isEmpty(); }));
  open.Set(false);
  Settle();
  // The signal is already false here; visibility ends later, when the slide out is done. Code that
  // needs the sheet gone has to wait for that.
  EXPECT_TRUE(s->isVisible()) << "on its way out";
  ASSERT_TRUE(testing::WaitUntil([&] { return !s->isVisible(); }));
  Settle();
  EXPECT_TRUE(s->findChildren<QVariantAnimation*>().isEmpty());
  // Set long after the sheet was made and still obeyed, so the flag is read when the sheet opens.
  kit::SetStill(true);
  open.Set(true);
  Settle();
  EXPECT_EQ(s->progress(), 1.0);
  EXPECT_TRUE(s->findChildren<QVariantAnimation*>().isEmpty());
  // Reset by hand, as this test has no guard. There is no ASSERT after the flag is set, so no
  // early return can leave it on for later tests.
  kit::SetStill(false);
}

TEST(PhoneSheet, EndsWithItsHostAndFindsTheWindowAtOpening) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  // Built before its host is placed in the window.
  auto* host = new QWidget;
  // QPointer turns null when the widget is destroyed, which makes the check after the host's
  // deletion possible.
  QPointer<QWidget> s = phoneSheetFit(*win.ui, host, p, &open, "", "", nullptr, nullptr);
  auto* l = new QVBoxLayout(win.top.get());
  l->addWidget(host);
  open.Set(true);
  Settle();
  ASSERT_TRUE(s);
  // The sheet cannot know its window while the host has none, so it takes the window as its parent
  // when it opens.
  EXPECT_EQ(s->parentWidget(), win.top.get());
  EXPECT_EQ(s->geometry(), win.top->rect());
  // The sheet is a child of the window, not of the host, so Qt's parent ownership alone would not
  // delete it here.
  delete host;
  EXPECT_FALSE(s);
  // The signal outlives the sheet; a write to it must no longer reach the deleted widget.
  open.Set(false);
  Settle();
}

TEST(PhoneSheet, HeaderFollowsTitleAndSubtitleAndFocusMovesIn) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  kit::Signal<std::string> title{std::string("Connection")}, sub;
  auto* host = new QWidget(win.top.get());
  host->show();
  // Filled in by the body builder, so it stays null until the first opening.
  QAbstractButton* first = nullptr;
  Sheet* s = AsSheet(phoneSheetOf(
      *win.ui, host, p, &open, [&] { return title.Get(); }, [&] { return sub.Get(); }, nullptr,
      [&first, p](QWidget* b, QVBoxLayout* c) {
        first = phoneRow(b, p);
        first->setAccessibleName("Close connection");
        c->addWidget(first);
      }));
  open.Set(true);
  Settle();
  QWidget* head = s->panel()->findChild<QWidget*>("sheet-head");
  auto text = [&](const char* n) { return static_cast<controls::Text*>(head->findChild<QWidget*>(n)); };
  // isVisibleTo(s) asks whether the widget would show if s did, which tests the header's own state
  // apart from the window's.
  EXPECT_TRUE(head->isVisibleTo(s));
  EXPECT_EQ(text("sheet-title")->text(), "Connection");
  EXPECT_FALSE(text("sheet-sub")->isVisibleTo(s));
  sub.Set("example.com:443");
  Settle();
  EXPECT_TRUE(text("sheet-sub")->isVisibleTo(s));
  EXPECT_EQ(text("sheet-sub")->text(), "example.com:443");
  title.Set("");
  Settle();
  // The subtitle still has text, but without a title the whole header goes, the same rule that
  // phoneSheetDetent follows.
  EXPECT_FALSE(head->isVisibleTo(s));
  // The accessible name is the title the sheet was built with.
  EXPECT_EQ(s->panel()->accessibleName(), "Connection");
  // The keyboard starts in the sheet.
  EXPECT_EQ(s->focusWidget(), first);
  open.Set(false);
  Settle();
}

// On a built-in skin that names a label face the title is a word: the label face and the
// capitals, the text as given for a screen reader whatever the title becomes; the subtitle
// stays in the body face.
TEST(PhoneSheet, TheTitleIsAWordInTheSkinsLabelFace) {
  SheetStill still;
  SheetWin win;
  skin::LoadSkins();
  theme::SetCurrentSkin("machine");
  theme::Pal p = theme::WindowPal(*theme::Palette(true), nullptr, false);
  // The current skin is global, so it is switched back before the sheet is made. p keeps the
  // values of the machine skin, as the two asserts confirm.
  theme::SetCurrentSkin("paper");
  ASSERT_EQ(p.label, "Jost, Calden Sans, PingFang SC, system-ui");
  ASSERT_TRUE(p.caps);
  kit::Signal<bool> open{false};
  kit::Signal<std::string> title{std::string("Tokyo")};
  auto* host = new QWidget(win.top.get());
  host->show();
  Sheet* s = AsSheet(phoneSheetOf(
      *win.ui, host, p, &open, [&] { return title.Get(); }, [] { return std::string("Node"); }, nullptr,
      [p](QWidget* b, QVBoxLayout* c) { c->addWidget(phoneRow(b, p)); }));
  open.Set(true);
  Settle();
  auto text = [&](const char* n) { return static_cast<controls::Text*>(s->panel()->findChild<QWidget*>(n)); };
  const QString label = controls::FaceFamilies("jost").value(0);
  EXPECT_EQ(text("sheet-title")->font().families().value(0), label);
  EXPECT_NE(text("sheet-sub")->font().families().value(0), label);
  // Capitals change what is painted, not the name a screen reader gets: "Osaka" shows as "OSAKA"
  // and is still named "Osaka". Chinese text has no capitals and stays as it is.
  struct Case {
    std::string set, shown, name;
  } cases[] = {
      {"Tokyo", "TOKYO", "Tokyo"},
      {"东京", "东京", "东京"},
      {"TOKYO", "TOKYO", "TOKYO"},
      {"Osaka", "OSAKA", "Osaka"},
  };
  for (const Case& c : cases) {
    // Changed while the sheet is open, so both the shown text and the accessible name have to
    // follow the signal.
    title.Set(c.set);
    Settle();
    EXPECT_EQ(text("sheet-title")->text().toStdString(), c.shown) << c.set;
    EXPECT_EQ(text("sheet-title")->accessibleName().toStdString(), c.name) << c.set;
  }
  open.Set(false);
  Settle();
}

TEST(PhoneSheet, WaitsForItsHostAndGoesWithIt) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  // A child added to a window that is already shown stays hidden until its own show(), so the page
  // starts out of view.
  auto* host = new QWidget(win.top.get());
  Sheet* s = AsSheet(phoneSheetFit(*win.ui, host, p, &open, "", "", [](float) { return 100.0f; }, nullptr));
  // Asked open while its page is not on screen: it opens when the page shows.
  open.Set(true);
  Settle();
  EXPECT_FALSE(s->isVisible());
  host->show();
  Settle();
  EXPECT_TRUE(s->isVisible());
  EXPECT_FLOAT_EQ(s->detent(), (28 + 100 + 24) / 800.0f);
  // Its page goes out of view and comes back: so does the sheet, still open.
  host->hide();
  Settle();
  EXPECT_FALSE(s->isVisible());
  // Hiding the page leaves the signal alone; otherwise the sheet would not return with the page.
  EXPECT_TRUE(open.Peek());
  host->show();
  Settle();
  EXPECT_TRUE(s->isVisible());
  open.Set(false);
  Settle();
  EXPECT_FALSE(s->isVisible());
}

// ---- the pick list ----

struct Picked {
  std::vector<std::string> ids;
  std::vector<bool> openAtPick;
};

TEST(PhonePick, RowsMarkTheCurrentAndTapsCloseThenPick) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  kit::Signal<std::vector<phoneOpt>> opts{{{"a", "Auto", "Fastest node", ""}, {"b", "Hong Kong", "", ""}, {"c", "Direct", "", ""}}};
  kit::Signal<std::string> cur{std::string("b")};
  Picked picked;
  auto* host = new QWidget(win.top.get());
  host->show();
  Sheet* s = AsSheet(phonePick(
      *win.ui, host, p, &open, "Exit", [&] { return opts.Get(); }, [&] { return cur.Get(); },
      [&](const std::string& id) {
        picked.ids.push_back(id);
        picked.openAtPick.push_back(open.Peek());
      }));
  open.Set(true);
  Settle();
  // Looks the row up afresh on each use. The rows end with the body at each closing, so a pointer
  // kept from an earlier opening would dangle.
  auto row = [&](const char* id) { return s->findChild<QAbstractButton*>(QString("pick:") + id); };
  ASSERT_TRUE(row("a") && row("b") && row("c"));
  EXPECT_EQ(controls::A11yOf(row("b")), controls::A11y::Radio);
  EXPECT_EQ(row("a")->accessibleName(), "Auto");
  EXPECT_TRUE(row("b")->property("selected").toBool());
  EXPECT_FALSE(row("a")->property("selected").toBool());
  auto mark = [&](const char* id) { return static_cast<controls::Text*>(row(id)->findChild<QWidget*>("pick-mark"))->text(); };
  EXPECT_EQ(mark("b"), "✓");
  EXPECT_EQ(mark("a"), "");
  EXPECT_TRUE(testing::Shows(row("a"), "Fastest node"));
  // A rule before every row but the first.
  auto ruleShown = [&](const char* id) { return row(id)->parentWidget()->findChild<QWidget*>("phone-rule")->isVisibleTo(s); };
  EXPECT_FALSE(ruleShown("a"));
  EXPECT_TRUE(ruleShown("b"));
  EXPECT_TRUE(ruleShown("c"));
  // The current one: closes only.
  row("b")->click();
  Settle();
  EXPECT_FALSE(open.Peek());
  // A tap on the current row closes the sheet without the callback, so a caller is not told of a
  // change that did not happen.
  EXPECT_TRUE(picked.ids.empty());
  open.Set(true);
  Settle();
  row("c")->click();
  Settle();
  EXPECT_FALSE(open.Peek());
  ASSERT_EQ(picked.ids, std::vector<std::string>{"c"});
  EXPECT_FALSE(picked.openAtPick[0]) << "told to close before the pick";
  // The rows follow the options; a new first option moves the rule.
  open.Set(true);
  Settle();
  cur.Set("c");
  // Drops b and puts c first while the sheet is open. The row for b has to go, and the rules
  // depend on the new position: c loses its rule and a gains one.
  opts.Set({{"c", "Direct", "", ""}, {"a", "Auto", "", ""}});
  Settle();
  EXPECT_EQ(row("b"), nullptr);
  EXPECT_FALSE(ruleShown("c"));
  EXPECT_TRUE(ruleShown("a"));
  EXPECT_EQ(mark("c"), "✓");
}

TEST(PhonePick, EmptyListOpensAtTheCap) {
  SheetStill still;
  SheetWin win;
  theme::Pal p = PalOf(false);
  kit::Signal<bool> open{false};
  auto* host = new QWidget(win.top.get());
  host->show();
  Sheet* s = AsSheet(phonePick(
      *win.ui, host, p, &open, "Exit", [] { return std::vector<phoneOpt>{}; }, [] { return std::string(); },
      [](const std::string&) {}));
  open.Set(true);
  Settle();
  EXPECT_TRUE(s->isVisible());
  // An empty list needs 0 px, which counts as nothing measured, so the sheet opens at 744 / 800 =
  // 0.93 instead of at the 0.15 floor.
  EXPECT_FLOAT_EQ(s->detent(), phoneSheetMax(800, 0));
}

TEST(PhonePick, Renders) {
  SheetStill still;
  for (bool dark : {false, true}) {
    for (std::string lang : {"en", "zh"}) {
      // Set before the widgets are built, because most of the strings below are translated once,
      // on the spot.
      i18n::Set(lang);
      SheetWin win;
      theme::Pal p = PalOf(dark);
      auto* page = new controls::Box(win.top.get());
      page->look.fill = controls::Fixed(p.paper);
      auto* pl = page->column(0, {});
      pl->addWidget(phoneTitle(page, p, [] { return std::string(i18n::T("设置", "Settings")); }));
      pl->addWidget(phoneSec(page, p, std::string(i18n::T("出口", "Exit"))));
      pl->addStretch(1);
      auto* l = new QVBoxLayout(win.top.get());
      l->setContentsMargins(0, 0, 0, 0);
      l->addWidget(page);
      // Starts as true, so the sheet opens without a later change of the signal.
      kit::Signal<bool> open{true};
      std::vector<phoneOpt> opts = {
          {"auto", std::string(i18n::T("自动选择", "Automatic")), std::string(i18n::T("最快的节点", "The fastest node")), ""},
          {"hk", std::string(i18n::T("香港 01", "Hong Kong 01")), "", "38 ms"},
          {"jp", std::string(i18n::T("东京 02 — 一个很长很长的节点名字会换行显示", "Tokyo 02 — a very long node name that wraps onto a second line")), "", "112 ms"},
          {"direct", std::string(i18n::T("直连", "Direct")), "", ""},
      };
      phonePick(*win.ui, page, p, &open, std::string(i18n::T("选择出口", "Choose an exit")), [opts] { return opts; },
                [] { return std::string("hk"); }, [](const std::string&) {});
      QImage img = testing::Grab(win.top.get(), 390, 800);
      // The name carries theme and language, as in "phonekit-pick-dark-zh", so the four images do
      // not overwrite each other. The test itself checks just that an image exists.
      testing::Keep(img, std::string("phonekit-pick-") + (dark ? "dark-" : "light-") + lang);
      EXPECT_FALSE(img.isNull());
    }
  }
  // The language is global; English is put back for the tests that follow.
  i18n::Set("en");
}

}  // namespace
}  // namespace zorel::ui
