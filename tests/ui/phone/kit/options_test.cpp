/*
 * Exercises the phone controls as live Qt widgets, from choice rows and switches to buttons and
 * action sheets. State sits outside the widgets: a control is built with getter functions over
 * signals, a click or a signal change is followed by Settle(), and the result is read back from
 * child widgets found by object name. Sheets are driven through boolean open signals, which
 * phoneSheetOpen() looks up by key within a window. The still flag and the two hooks are global,
 * so a test that sets one puts it back before the next test runs.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPalette>
#include <QVariantAnimation>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/phone/kit/sheet.h"
#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

using phonekit::Sheet;
using testing::Settle;

// Returns a fresh value on each call, so a test can change single fields such as caps, hair or
// glow without touching another test's palette.
theme::Pal OptionsLight() { return theme::WindowPal(*theme::Palette(false), nullptr, false); }

// Holds the still flag for one scope. The destructor sets it to false and does not restore an
// earlier value, so an inner Still would end the effect of an outer one. Declared before Win, it
// outlasts the window, which is then torn down with the flag still on.
struct Still {
  Still() { kit::SetStill(true); }
  ~Still() { kit::SetStill(false); }
};

// A test window with one zero-margin column. Without a UI it makes its own; with one it shares it,
// and also overwrites that UI's winW and winH. Those must agree with the widget's real size, so
// both are set from the same w. Members are destroyed in reverse order, so the widgets go before
// this reference to the UI.
struct Win {
  std::shared_ptr<UI> ui;
  std::unique_ptr<QWidget> top = std::make_unique<QWidget>();
  QVBoxLayout* col;
  explicit Win(std::shared_ptr<UI> shared = nullptr, int w = 390) : ui(shared ? shared : UI::newUI(nullptr)) {
    ui->winW.Set(w);
    ui->winH.Set(800);
    // Lets show() make the widgets visible in Qt's sense, with layout done, while nothing appears
    // on the screen. The isVisible() checks depend on that.
    top->setAttribute(Qt::WA_DontShowOnScreen, true);
    top->resize(w, 800);
    col = new QVBoxLayout(top.get());
    col->setContentsMargins(0, 0, 0, 0);
    top->show();
    Settle();
  }
  // Searches the whole tree under top, so a sheet counts wherever it is parented in the window.
  // Sheets that exist but are hidden are left out. The pointers are a snapshot and hold only as
  // long as the sheets do.
  std::vector<Sheet*> sheetsShown() const {
    std::vector<Sheet*> out;
    for (QWidget* w : top->findChildren<QWidget*>())
      if (auto* s = dynamic_cast<Sheet*>(w); s && s->isVisible()) out.push_back(s);
    return out;
  }
};

std::string TextOf(QWidget* in, const char* name) {
  auto* t = dynamic_cast<controls::Text*>(in->findChild<QWidget*>(name));
  return t ? t->text().toStdString() : std::string("<none>");
}

// ---- open states ----

TEST(PhoneSheetOpen, OneStatePerKeyAndWindow) {
  Win a, b;
  // A plain child of window a. Looking up a key through it must reach the same state as through
  // the top widget, so the state belongs to the window and not to the widget passed in.
  auto* inA = new QWidget(a.top.get());
  EXPECT_EQ(phoneSheetOpen(inA, "prov-add"), phoneSheetOpen(a.top.get(), "prov-add"));
  EXPECT_NE(phoneSheetOpen(inA, "prov-add"), phoneSheetOpen(inA, "prov-scan"));
  EXPECT_NE(phoneSheetOpen(a.top.get(), "prov-add"), phoneSheetOpen(b.top.get(), "prov-add"));
  EXPECT_FALSE(phoneSheetOpen(inA, "prov-add")->Peek());
  phoneSheetOpen(inA, "prov-add")->Set(true);
  EXPECT_TRUE(phoneSheetOpen(a.top.get(), "prov-add")->Peek());
  EXPECT_FALSE(phoneSheetOpen(b.top.get(), "prov-add")->Peek());
}

TEST(PhoneChoice, TwoWindowsOfOneUIShareNoOpenList) {
  Still still;
  Win main;
  // Shares main's UI, so the window is all that tells the two apart. If the open state were kept
  // per UI, the click below would open the list in both.
  Win settings(main.ui);
  theme::Pal p = OptionsLight();
  std::vector<std::string> labels = {"System", "Light", "Dark"};
  auto* inMain = phoneChoice(*main.ui, main.top.get(), p, "theme", "Appearance", labels, [] { return 0; }, [](int) {});
  main.col->addWidget(inMain);
  auto* inSettings =
      phoneChoice(*settings.ui, settings.top.get(), p, "theme", "Appearance", labels, [] { return 0; }, [](int) {});
  settings.col->addWidget(inSettings);
  Settle();
  inSettings->click();
  Settle();
  EXPECT_EQ(settings.sheetsShown().size(), 1u);
  EXPECT_TRUE(main.sheetsShown().empty());
  // A choice row keeps its open state under "pick:" plus its own key, so "theme" becomes
  // "pick:theme".
  EXPECT_FALSE(phoneSheetOpen(main.top.get(), "pick:theme")->Peek());
}

// ---- choice rows ----

TEST(PhoneChoice, ShowsTheCurrentLabelAndPicksAnotherIndex) {
  Still still;
  Win win;
  theme::Pal p = OptionsLight();
  kit::Signal<int> index{1};
  std::vector<int> set;
  auto* row = phoneChoice(*win.ui, win.top.get(), p, "stack", "Network stack", {"System", "gVisor", "Mixed"},
                          [&] { return index.Get(); }, [&](int i) { set.push_back(i); });
  win.col->addWidget(row);
  Settle();
  EXPECT_EQ(row->objectName(), "stack");
  EXPECT_EQ(TextOf(row, "choice-value"), "gVisor");
  EXPECT_EQ(row->accessibleName(), "Network stack, gVisor");
  EXPECT_GE(row->height(), 44);
  row->click();
  Settle();
  // The row hands out no open state; the test reaches it through the same window and key that the
  // row uses.
  kit::Signal<bool>* open = phoneSheetOpen(row, "pick:stack");
  ASSERT_TRUE(open->Peek());
  ASSERT_EQ(win.sheetsShown().size(), 1u);
  Sheet* s = win.sheetsShown()[0];
  EXPECT_EQ(s->panel()->accessibleName(), "Network stack");
  // Options are named by index, so "pick:2" is Mixed. The lookup runs on every call, so no option
  // pointer is kept across a close and a reopen.
  auto pickRow = [&](const char* id) { return s->findChild<QAbstractButton*>(QString("pick:") + id); };
  ASSERT_TRUE(pickRow("0") && pickRow("1") && pickRow("2"));
  EXPECT_TRUE(pickRow("1")->property("selected").toBool());
  pickRow("2")->click();
  Settle();
  EXPECT_FALSE(open->Peek());
  EXPECT_EQ(set, std::vector<int>{2});
  // The current one again: only closes.
  row->click();
  Settle();
  // The setter only records and never changes index, so after picking 2 the current choice is
  // still 1. Picking 1 therefore changes nothing and set stays {2}.
  pickRow("1")->click();
  Settle();
  EXPECT_FALSE(open->Peek());
  EXPECT_EQ(set, std::vector<int>{2});
  // An index outside the labels: no label, nothing marked.
  index.Set(7);
  Settle();
  EXPECT_EQ(TextOf(row, "choice-value"), "");
  // The name is the title, a comma and a space, then the label. With an empty label the separator
  // remains.
  EXPECT_EQ(row->accessibleName(), "Network stack, ");
  row->click();
  Settle();
  // Three labels allow 0 to 2, so 7 matches none of them, yet the list still opens and can be used
  // to pick a valid one.
  for (const char* id : {"0", "1", "2"}) EXPECT_FALSE(pickRow(id)->property("selected").toBool()) << id;
  open->Set(false);
  Settle();
}

// Two rows with one key watch the same open state, so each could show a list of its own; only one
// may appear. The open state must also survive the deletion of the rows, as happens when a page is
// rebuilt while its list is up.
TEST(PhoneChoice, RowsOfOneKeyShareOneListThatOutlivesThem) {
  Still still;
  Win win;
  theme::Pal p = OptionsLight();
  auto make = [&] {
    auto* r = phoneChoice(*win.ui, win.top.get(), p, "dns", "DNS mode", {"A", "B"}, [] { return 0; }, [](int) {});
    win.col->addWidget(r);
    return r;
  };
  auto* first = make();
  auto* second = make();
  Settle();
  second->click();
  Settle();
  EXPECT_EQ(win.sheetsShown().size(), 1u) << "one list for one open state";
  // Both rows go (their page is rebuilt); the new row finds its list open.
  delete first;
  delete second;
  Settle();
  // The list goes with the last of its rows, while the state kept by the window stays true.
  EXPECT_TRUE(win.sheetsShown().empty());
  EXPECT_TRUE(phoneSheetOpen(win.top.get(), "pick:dns")->Peek());
  // No click here: the new row finds "pick:dns" already true and shows its list from that alone.
  make();
  Settle();
  EXPECT_EQ(win.sheetsShown().size(), 1u);
}

// ---- list rows ----

TEST(PhoneListRow, TitleSubtitleValueAndChevron) {
  Win win;
  theme::Pal p = OptionsLight();
  kit::Signal<std::string> value{std::string("Rule")};
  auto* row = phoneListRow(win.top.get(), p, "sec:general", nullptr, "General", "Language, start at login",
                           [&] { return value.Get(); });
  win.col->addWidget(row);
  // Takes up the spare height, so the check on the row's height measures the row itself and not a
  // row stretched to fill the window.
  win.col->addStretch(1);
  Settle();
  EXPECT_EQ(row->objectName(), "sec:general");
  EXPECT_EQ(row->accessibleName(), "General");
  EXPECT_EQ(TextOf(row, "row-title"), "General");
  EXPECT_EQ(TextOf(row, "row-sub"), "Language, start at login");
  EXPECT_EQ(TextOf(row, "row-value"), "Rule");
  // The value is passed as a function that reads a signal, so the label must follow a change
  // without the row being rebuilt.
  value.Set("Global");
  Settle();
  EXPECT_EQ(TextOf(row, "row-value"), "Global");
  // Keeps a long value from crowding out the title. For a row 390 wide the limit is 390 * 45 / 100
  // = 175 in integer arithmetic.
  EXPECT_LE(row->findChild<QWidget*>("row-value")->maximumWidth(), row->width() * 45 / 100);
  auto* chev = row->findChild<QWidget*>("phone-chevron");
  ASSERT_NE(chev, nullptr);
  EXPECT_FALSE(chev->property("back").toBool());
  EXPECT_GE(row->height(), 52);
}

// ---- buttons ----

TEST(PhoneBtn, LabelSizeFollowsCapitalsAndScript) {
  // Only a label that capitals can alter gets the smaller size: "Add" under a caps palette is 14
  // and 12. The Chinese label has no letter case, so it keeps 15 and 13 under either palette.
  theme::Pal plain = OptionsLight();
  theme::Pal caps = plain;
  caps.caps = true;
  struct Case {
    const theme::Pal* p;
    std::string label;
    int big, small;
  } cases[] = {
      {&caps, "Add", 14, 12}, {&caps, "添加", 15, 13}, {&plain, "Add", 15, 13}, {&plain, "添加", 15, 13},
  };
  for (const Case& c : cases) {
    std::unique_ptr<controls::Button> b(phoneBtn(nullptr, *c.p, c.label, false));
    std::unique_ptr<controls::Button> s(phoneBtnSmall(nullptr, *c.p, c.label));
    auto* bl = static_cast<controls::Text*>(b->findChild<QWidget*>("phone-btn-label"));
    auto* sl = static_cast<controls::Text*>(s->findChild<QWidget*>("phone-btn-label"));
    EXPECT_EQ(bl->font().pixelSize(), c.big) << c.label << " caps " << c.p->caps;
    EXPECT_EQ(sl->font().pixelSize(), c.small) << c.label << " caps " << c.p->caps;
    EXPECT_EQ(bl->font().weight(), 600);
    EXPECT_EQ(b->height(), 44);
    // The small button is as tall as the large one, so it is equally easy to hit; only its painted
    // face is lower.
    EXPECT_EQ(s->height(), 44);
    EXPECT_EQ(b->accessibleName().toStdString(), c.label);
  }
}

TEST(PhoneBtn, PrimaryAndPlainFaces) {
  theme::Pal p = OptionsLight();
  std::unique_ptr<controls::Button> primary(phoneBtn(nullptr, p, "Connect", true));
  std::unique_ptr<controls::Button> plain(phoneBtn(nullptr, p, "Cancel", false));
  EXPECT_EQ(primary->rest.fill(), p.acc());
  EXPECT_EQ(primary->press.fill(), theme::Alpha(p.acc(), 0.8));
  EXPECT_FLOAT_EQ(primary->rest.radius, p.r(12));
  EXPECT_EQ(static_cast<controls::Text*>(primary->findChild<QWidget*>("phone-btn-label"))->color(), p.onAcc());
  EXPECT_EQ(plain->rest.border(), p.hair);
  // Tests the fill function itself and not its result: a plain button has none at rest, only a
  // border, and gains a fill while pressed.
  EXPECT_FALSE(plain->rest.fill);
  EXPECT_EQ(plain->press.fill(), p.hair2);
  EXPECT_EQ(static_cast<controls::Text*>(plain->findChild<QWidget*>("phone-btn-label"))->color(), p.ink);
}

// On a skin that glows, a primary phone button casts its accent glow past its edge from the
// moment it has a parent; plain buttons and skins without glow stay flat.
TEST(PhoneBtn, APrimaryButtonGlowsPastItsEdgeOnSkinsThatGlow) {
  theme::Pal glowing = OptionsLight();
  glowing.setAccent("#FF5FA2");
  glowing.glow = theme::Color{255, 0, 128, 140};
  // Has the same accent as the glowing palette but no glow set, so a difference between the two
  // primary cases comes from the glow alone.
  theme::Pal flat = OptionsLight();
  flat.setAccent("#FF5FA2");
  struct Case {
    const char* name;
    const theme::Pal* p;
    bool primary, glows;
  } cases[] = {
      {"primary, glowing skin", &glowing, true, true},
      {"plain, glowing skin", &glowing, false, false},
      {"primary, flat skin", &flat, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<controls::Button> b(phoneBtn(nullptr, *c.p, "Connect", c.primary));
    EXPECT_EQ(b->outsideLayer(), nullptr) << "no layer while the button has no parent";
    QWidget box;
    // Paints the box in the paper color, which gives the pixels beside the button a known value to
    // compare with.
    box.setAutoFillBackground(true);
    QPalette qp;
    qp.setColor(QPalette::Window, QColor(c.p->paper.r, c.p->paper.g, c.p->paper.b));
    box.setPalette(qp);
    auto* l = new QVBoxLayout(&box);
    // Leaves 30 px on each side for the glow to fall on. The render height of 104 is 30 + 44 + 30,
    // which fits the button's 44 px exactly.
    l->setContentsMargins(30, 30, 30, 30);
    l->addWidget(b.get());
    QImage img = RenderWidget(&box, 200, 104);
    ASSERT_EQ(b->outsideLayer() != nullptr, c.glows);
    // The layer is a child of the box and not of the button, because Qt clips a child widget to
    // its parent and the glow has to reach outside.
    if (c.glows) { EXPECT_EQ(b->outsideLayer()->parentWidget(), &box); }
    QColor paper(c.p->paper.r, c.p->paper.g, c.p->paper.b);
    // Samples the margin 4 px left of the button at half its height, where only the glow could
    // change the paper.
    QColor beside = img.pixelColor(b->geometry().left() - 4, b->geometry().center().y());
    if (c.glows) {
      EXPECT_NE(beside, paper);
      // Subtracting green from red measures the tint and not the brightness. The accent #FF5FA2
      // has red 255 and green 95, so its glow must widen the gap.
      EXPECT_GT(beside.red() - beside.green(), paper.red() - paper.green()) << "toward the accent";
      // Pressed, the whole button is at 0.8 opacity: its glow too.
      ASSERT_TRUE(b->press.shadow && b->rest.shadow);
      EXPECT_NEAR(b->press.shadow().a, b->rest.shadow().a * 0.8, 1.0);
    } else {
      EXPECT_EQ(beside, paper);
    }
    // The layout made the box the button's parent, and the box is destroyed before b. Without this
    // release the box would delete the button and the unique_ptr would delete it again.
    l->removeWidget(b.get());
    b->setParent(nullptr);
  }
  // The glow is the accent's in an inactive window too, where the face turns neutral.
  theme::Pal inactive = theme::WindowPal(glowing, [] { return false; }, false);
  std::unique_ptr<controls::Button> b(phoneBtn(nullptr, inactive, "Connect", true));
  ASSERT_TRUE(b->rest.shadow && b->press.shadow);
  // Compared with the plain accent field of the active palette, so a color that reacts to window
  // activity would fail. The pressed alpha is 0.5 * 0.8 = 0.4.
  EXPECT_EQ(b->rest.shadow(), theme::Alpha(glowing.accent, 0.5));
  EXPECT_EQ(b->press.shadow(), theme::Alpha(glowing.accent, 0.4));
}

TEST(PhoneBtnSmall, PaintsAThirtyFourPixelFaceInItsTouchArea) {
  theme::Pal p = OptionsLight();
  // An opaque red border makes the edge of the face easy to find in the red channel.
  p.hair = theme::Color{255, 0, 0, 255};
  std::unique_ptr<controls::Button> b(phoneBtnSmall(nullptr, p, "Test"));
  b->resize(80, 44);
  QImage img(80, 44, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  // DrawChildren alone leaves out the window background, so pixels outside the face stay
  // transparent and can be told from painted ones.
  b->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  // The face's top edge is 5 px down (44 - 34) / 2; nothing above it.
  EXPECT_EQ(qAlpha(img.pixel(40, 3)), 0);
  EXPECT_GT(qRed(img.pixel(40, 5)), 100);
  // The face covers rows 5 to 38, since 5 + 34 = 39 is the first row below it. Row 41 lies in the
  // lower 5 px of touch area and must stay empty.
  EXPECT_GT(qRed(img.pixel(40, 38)), 100);
  EXPECT_EQ(qAlpha(img.pixel(40, 41)), 0);
}

// ---- action sheets ----

struct Ran {
  std::vector<int> runs;
  // The open state at the moment of each run, pushed together with the id, so openAt[i] belongs to
  // runs[i].
  std::vector<bool> openAt;
};

TEST(PhoneActions, BandsRulesHeightAndTaps) {
  Still still;
  Win win;
  theme::Pal p = OptionsLight();
  kit::Signal<bool> open{false};
  Ran ran;
  auto act = [&](const std::string& l, bool danger, bool off, int id) {
    phoneAction a{l, "", danger, off, nullptr};
    // A negative id leaves run empty, which makes a row that has a label and no action.
    if (id >= 0) a.run = [&ran, &open, id] {
      ran.runs.push_back(id);
      ran.openAt.push_back(open.Peek());
    };
    return a;
  };
  kit::Signal<int> which{0};
  // Reads which on every call, so changing that signal swaps the list behind the same sheet.
  auto rows = [&] {
    if (which.Get() == 0)
      return std::vector<phoneAction>{act("Update", false, false, 0), act("Rename", false, true, 1),
                                      act("Delete", true, false, 2), act("Forget", true, false, -1)};
    return std::vector<phoneAction>{act("Delete", true, false, 2), act("Update", false, false, 0)};
  };
  auto* host = new QWidget(win.top.get());
  host->show();
  auto* s = dynamic_cast<Sheet*>(phoneActions(*win.ui, host, p, &open, "Provider", "", rows));
  ASSERT_NE(s, nullptr);
  std::vector<phoneLine> lines = {{"Update", 16, ""}, {"Rename", 16, ""}, {"Delete", 16, ""}, {"Forget", 16, ""}};
  // The list passes from ordinary to danger rows once, between Rename and Delete, so the height is
  // that of four rows plus 8 for one band.
  EXPECT_FLOAT_EQ(phoneActionsNeed(p, rows(), 390), phoneRowsNeed(p, lines, 390, 0) + 8);
  open.Set(true);
  Settle();
  // What stands between the rows, in order.
  auto between = [&] {
    std::vector<std::string> out;
    QWidget* region = s->bodyBox();
    for (QWidget* w : region->findChildren<QWidget*>()) {
      // Asks for visibility relative to the sheet, so hidden leftovers are skipped whether or not
      // the window itself is showing.
      if (!w->isVisibleTo(s)) continue;
      // Rules and bands have fixed names, while an action row is named by its bare index. A name
      // that parses as a number is therefore a row, and other widgets are ignored.
      if (w->objectName() == "phone-rule") out.push_back("rule");
      else if (w->objectName() == "action-band") out.push_back("band");
      else if (bool row = false; (w->objectName().toInt(&row), row)) out.push_back("action:" + w->objectName().toStdString());
    }
    return out;
  };
  // Four rows have three gaps, and each gap holds one separator: the band stands in place of the
  // rule and not beside it.
  EXPECT_EQ(between(), (std::vector<std::string>{"action:0", "rule", "action:1", "band", "action:2", "rule", "action:3"}));
  auto row = [&](int i) { return s->findChild<QAbstractButton*>(QString::number(i)); };
  EXPECT_FALSE(row(1)->isEnabled());
  EXPECT_EQ(static_cast<controls::Text*>(row(2)->findChild<QWidget*>("action-label"))->color(), p.signal);
  EXPECT_EQ(static_cast<controls::Text*>(row(1)->findChild<QWidget*>("action-label"))->color(), p.faint);
  // An unavailable row leaves the sheet open.
  row(1)->click();
  Settle();
  EXPECT_TRUE(open.Peek());
  row(2)->click();
  Settle();
  EXPECT_FALSE(open.Peek());
  EXPECT_EQ(ran.runs, std::vector<int>{2});
  EXPECT_FALSE(ran.openAt[0]) << "closed before it runs";
  // A row without an action only closes.
  open.Set(true);
  Settle();
  row(3)->click();
  Settle();
  EXPECT_FALSE(open.Peek());
  // Forget has an empty run, so the count stays at the one run that Delete made.
  EXPECT_EQ(ran.runs.size(), 1u);
  // A danger row first: no band, a rule before the next.
  which.Set(1);
  // With Delete first there is no ordinary row before it to set it apart from, and the step back
  // to an ordinary row earns no band. The 8 is therefore not added.
  EXPECT_FLOAT_EQ(phoneActionsNeed(p, rows(), 390), phoneRowsNeed(p, {{"Delete", 16, ""}, {"Update", 16, ""}}, 390, 0));
  open.Set(true);
  Settle();
  EXPECT_EQ(between(), (std::vector<std::string>{"action:0", "rule", "action:1"}));
}

// ---- the segmented choice ----

TEST(OptSeg, NarrowGivesTheChoiceRowWideTheSegmentedControl) {
  Still still;
  theme::Pal p = OptionsLight();
  {
    // The inner scope destroys this window and its UI before the wide one is built.
    Win narrow(nullptr, 390);
    QWidget* w = optSeg(*narrow.ui, narrow.top.get(), p, "stack", "Stack", [] { return 0; }, {"System", "gVisor"},
                        [](int) {});
    EXPECT_NE(dynamic_cast<controls::Button*>(w), nullptr);
    // Getting a Button is not enough to prove the narrow form, so this also checks that no segment
    // was built.
    EXPECT_EQ(w->findChild<QWidget*>("segment-0"), nullptr);
  }
  Win wide(nullptr, 1000);
  kit::Signal<int> index{0};
  std::vector<int> set;
  QWidget* w = optSeg(*wide.ui, wide.top.get(), p, "stack", "Stack", [&] { return index.Get(); },
                      {"System", "gVisor", "Mixed"}, [&](int i) {
                        set.push_back(i);
                        // Stores the pick as an owner would. The control shows what its getter
                        // returns, so the checked segment follows from this line.
                        index.Set(i);
                      });
  wide.col->addWidget(w);
  Settle();
  EXPECT_EQ(w->objectName(), "stack");
  auto seg = [&](int i) { return w->findChild<QAbstractButton*>(QString("segment-%1").arg(i)); };
  ASSERT_TRUE(seg(2));
  seg(2)->click();
  Settle();
  EXPECT_EQ(set, std::vector<int>{2});
  EXPECT_TRUE(seg(2)->isChecked());
  // An outside change moves the control and calls nothing.
  index.Set(1);
  Settle();
  EXPECT_TRUE(seg(1)->isChecked());
  // Still one entry: following the signal must not call the setter, or an outside change would
  // come back as if the user had picked it.
  EXPECT_EQ(set, std::vector<int>{2});
}

// At 390 px optSeg would otherwise give the choice row, so the name "tv:stack" shows that the hook
// is asked before the width decides.
TEST(OptSeg, TheTvFormWinsWhileItsHookGivesOne) {
  theme::Pal p = OptionsLight();
  Win win(nullptr, 390);
  optSegTvHook() = [](UI&, QWidget* parent, const theme::Pal&, const std::string& key, const std::string&,
                      std::function<int()>, const std::vector<std::string>&, std::function<void(int)>) -> QWidget* {
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromStdString("tv:" + key));
    return w;
  };
  QWidget* w = optSeg(*win.ui, win.top.get(), p, "stack", "Stack", [] { return 0; }, {"A"}, [](int) {});
  // Cleared before the check, because the hook is global and would change what optSeg builds for
  // later tests.
  optSegTvHook() = nullptr;
  EXPECT_EQ(w->objectName(), "tv:stack");
}

// ---- switch rows ----

TEST(PhoneSwitch, TapAsksForTheOppositeAndDisabledIgnoresTaps) {
  Still still;
  Win win;
  theme::Pal p = OptionsLight();
  // Two separate signals: on is the value shown, and off is the condition that disables the row.
  kit::Signal<bool> on{true}, off{false};
  std::vector<bool> asked;
  QWidget* w = phoneSwitch(
      *win.ui, win.top.get(), p, "allow-lan", "Allow LAN", [] { return std::string("Other devices may connect"); },
      [&] { return on.Get(); }, [&] { return off.Get(); }, [&](bool v) { asked.push_back(v); });
  ASSERT_NE(w, nullptr);
  win.col->addWidget(w);
  win.col->addStretch(1);
  Settle();
  auto* row = static_cast<QAbstractButton*>(w);
  EXPECT_EQ(controls::A11yOf(w), controls::A11y::Toggle);
  EXPECT_EQ(w->accessibleName(), "Allow LAN");
  EXPECT_TRUE(row->isChecked());
  EXPECT_GE(w->height(), 52);
  row->click();
  Settle();
  // The row asks for the opposite of its current value, here false because on is true. It does not
  // flip itself, so a refused change leaves the mark correct.
  EXPECT_EQ(asked, std::vector<bool>{false});
  EXPECT_TRUE(row->isChecked()) << "the row waits for its state to change";
  on.Set(false);
  Settle();
  EXPECT_FALSE(row->isChecked());
  auto* mark = w->findChild<QWidget*>("switch-mark");
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->size(), QSize(51, 31));
  // The row is already announced as a toggle; exposing the mark too would present one switch
  // twice.
  EXPECT_EQ(controls::A11yOf(mark), controls::A11y::Hidden);
  off.Set(true);
  Settle();
  EXPECT_FALSE(w->isEnabled());
  row->click();
  Settle();
  // click() does nothing on a disabled QAbstractButton, so no second request arrives.
  EXPECT_EQ(asked.size(), 1u);
}

// Starts without the still flag, since the first half needs a real animation. The animation object
// is a child of the row while the mark moves and is gone once it has arrived, so the presence of
// one serves as the test for movement.
TEST(PhoneSwitch, MarkMovesOverTimeAndJumpsUnderTheStillFlag) {
  Win win;
  theme::Pal p = OptionsLight();
  kit::Signal<bool> on{false};
  QWidget* w = phoneSwitch(*win.ui, win.top.get(), p, "k", "Label", nullptr, [&] { return on.Get(); }, nullptr,
                           [](bool) {});
  win.col->addWidget(w);
  Settle();
  on.Set(true);
  Settle();
  EXPECT_FALSE(w->findChildren<QVariantAnimation*>().isEmpty());
  ASSERT_TRUE(testing::WaitUntil([&] { return w->findChildren<QVariantAnimation*>().isEmpty(); }));
  // Set by hand because the flag must cover only the second change; a Still at the top would
  // suppress the first animation as well.
  kit::SetStill(true);
  on.Set(false);
  Settle();
  EXPECT_TRUE(w->findChildren<QVariantAnimation*>().isEmpty());
  kit::SetStill(false);
}

// The hook sees both label and description, and a match in either is enough: "Gateway" passes
// through "Share over LAN". A rejected switch is a null pointer, so a caller has to check it
// before adding it to a layout.
TEST(PhoneSwitch, NothingWhenTheSettingsSearchRejectsIt) {
  Win win;
  theme::Pal p = OptionsLight();
  phoneOptMatchHook() = [](UI&, const std::string& label, const std::string& desc) {
    return label.find("LAN") != std::string::npos || desc.find("LAN") != std::string::npos;
  };
  QWidget* no = phoneSwitch(*win.ui, win.top.get(), p, "a", "Start at login", [] { return std::string(); },
                            [] { return false; }, nullptr, nullptr);
  QWidget* yes = phoneSwitch(*win.ui, win.top.get(), p, "b", "Gateway", [] { return std::string("Share over LAN"); },
                             [] { return false; }, nullptr, nullptr);
  // Cleared before the checks, so that switches built by later tests are not filtered.
  phoneOptMatchHook() = nullptr;
  EXPECT_EQ(no, nullptr);
  EXPECT_NE(yes, nullptr);
}

}  // namespace
}  // namespace zorel::ui

namespace zorel::ui {
namespace {

// Builds one page with the controls in their different states and grabs it in each palette. It
// asserts only that an image came out; how the page looks is not compared.
TEST(PhoneControls, Renders) {
  Still still;
  for (bool dark : {false, true}) {
    theme::Pal p = theme::WindowPal(*theme::Palette(dark), nullptr, false);
    Win win;
    auto* page = new controls::Box(win.top.get());
    page->look.fill = controls::Fixed(p.paper);
    auto* pl = page->column(0, {});
    auto scroll = std::make_shared<PhoneScroll>();
    // The title edge takes the scroll position from this shared object, so 12 renders it as on a
    // page that has already moved.
    scroll->y.Set(12);
    pl->addWidget(phoneTitle(page, p, [] { return std::string("Settings"); }));
    pl->addWidget(phoneTitleEdge(page, p, scroll));
    pl->addWidget(phoneSec(page, p, "General"));
    pl->addWidget(phoneListRow(page, p, "sec:general", nullptr, "General", "Language, start at login, updates",
                               [] { return std::string("English"); }));
    pl->addWidget(phoneRule(page, p));
    // An empty subtitle and a null value function give the barest form of the row, next to the
    // full one above.
    pl->addWidget(phoneListRow(page, p, "sec:look", nullptr, "Look", "", nullptr));
    auto* sw = new QWidget(page);
    auto* swl = new QVBoxLayout(sw);
    swl->setContentsMargins(16, 0, 16, 0);
    swl->addWidget(phoneSwitch(*win.ui, sw, p, "lan", "Allow LAN", [] { return std::string("Other devices on this network may use the proxy"); },
                               [] { return true; }, nullptr, [](bool) {}));
    // The disabled getter returns true here, so the image holds an unavailable switch as well as a
    // working one.
    swl->addWidget(phoneSwitch(*win.ui, sw, p, "tun", "TUN mode", [] { return std::string(); }, [] { return false; },
                               [] { return true; }, [](bool) {}));
    auto* choiceRow = new QWidget(sw);
    auto* cl = new QHBoxLayout(choiceRow);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(controls::MakeText(choiceRow, p, std::string("Stack"), {16, 600}, controls::Fixed(p.ink)), 1);
    cl->addWidget(phoneChoice(*win.ui, choiceRow, p, "stack", "Stack", {"System", "gVisor", "Mixed"}, [] { return 1; },
                              [](int) {}));
    swl->addWidget(choiceRow);
    pl->addWidget(sw);
    auto* btns = new QWidget(page);
    auto* bl = new QHBoxLayout(btns);
    bl->setContentsMargins(16, 12, 16, 12);
    bl->addWidget(phoneBtn(btns, p, "Connect", true));
    bl->addWidget(phoneBtn(btns, p, "Cancel", false));
    bl->addWidget(phoneBtnSmall(btns, p, "Test"));
    bl->addStretch(1);
    pl->addWidget(btns);
    pl->addStretch(1);
    win.col->addWidget(page);
    // Starts out true, so the action sheet is already up in the grabbed image without a tap.
    kit::Signal<bool> open{true};
    phoneActions(*win.ui, page, p, &open, "Home Wi-Fi", "https://sub.example/a", [] {
      return std::vector<phoneAction>{{"Update now", "", false, false, nullptr},
                                      {"Rename", "", false, true, nullptr},
                                      {"Delete", "Its nodes leave every group", true, false, nullptr}};
    });
    QImage img = testing::Grab(win.top.get(), 390, 800);
    // The palette is part of the name, so the second pass does not replace the image of the first.
    testing::Keep(img, std::string("phonekit-controls-") + (dark ? "dark" : "light"));
    EXPECT_FALSE(img.isNull());
  }
}

}  // namespace
}  // namespace zorel::ui
