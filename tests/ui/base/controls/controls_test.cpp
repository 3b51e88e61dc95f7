#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QGraphicsDropShadowEffect>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QVariantAnimation>

#include "i18n/i18n.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/format.h"
#include "ui/base/controls/look_paint.h"
#include "ui/base/controls/menu.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/qt.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Keep;
using ui::testing::Settle;

TEST(Format, Bytes) {
  struct {
    int64_t n;
    const char* want;
  } cases[] = {{0, "0 B"},           {999, "999 B"},         {1000, "0.98 KB"},        {1536, "1.50 KB"},
               {10240, "10.0 KB"},   {102400, "100 KB"},     {1048576, "1.00 MB"},     {5LL << 30, "5.00 GB"},
               {1LL << 50, "1024 TB"}, {-5, "-5 B"},         {1023999, "1000 KB"},     {1024000, "0.98 MB"},
               {10000000000000000LL, "9095 TB"}};
  for (const auto& c : cases) EXPECT_EQ(fmtBytes(c.n), c.want) << c.n;
  EXPECT_EQ(fmtRate(0), "0 B/s");
  EXPECT_EQ(splitRate(0), (std::pair<std::string, std::string>{"0", "B/s"}));
  EXPECT_EQ(splitRate(1572864), (std::pair<std::string, std::string>{"1.50", "MB/s"}));
}

TEST(Format, TestsAndAgo) {
  i18n::Set("en");
  EXPECT_EQ(fmtTest(87, false, false), "—");
  EXPECT_EQ(fmtTest(0, true, false), "Timeout");
  EXPECT_EQ(fmtTest(-1, true, true), "Refused");
  EXPECT_EQ(fmtTest(87, true, false), "87 ms");
  using namespace std::chrono;
  auto now = Clock::time_point{} + hours(24 * 400);
  SetNow([now] { return now; });
  EXPECT_EQ(ago(Clock::time_point{}), "—");
  EXPECT_EQ(ago(now - milliseconds(59900)), "Just now");
  EXPECT_EQ(ago(now + minutes(2)), "Just now");
  EXPECT_EQ(ago(now - seconds(60)), "1 min ago");
  EXPECT_EQ(ago(now - minutes(59) - seconds(59)), "59 min ago");
  EXPECT_EQ(ago(now - hours(23) - minutes(59)), "23 h ago");
  EXPECT_EQ(ago(now - hours(24)), "1 d ago");
  i18n::Set("zh");
  EXPECT_EQ(ago(now - hours(24)), "1 天前");
  i18n::Set("en");
  SetNow(nullptr);
}

TEST(Format, ShortRates) {
  EXPECT_EQ(fmtRateShort(12), "12B");
  EXPECT_EQ(fmtRateShort(-3), "0B");
  EXPECT_EQ(fmtRateShort(1000), "1.0K");
  EXPECT_EQ(fmtRateShort(20000), "20K");
  EXPECT_EQ(fmtRateShort(1048576), "1.0M");
  EXPECT_EQ(fmtRateShort(1000000), "977K");
}

TEST(Tables, HeldOrderKeepsShownRowsInPlace) {
  EXPECT_EQ(HeldOrder({"b", "a"}, {"a", "b", "c"}), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(HeldOrder({"x", "a"}, {"c", "a", "b"}), (std::vector<std::string>{"a", "c", "b"}));
  EXPECT_EQ(HeldOrder({}, {"c", "a"}), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(HeldOrder({"a", "a"}, {"a", "b"}), (std::vector<std::string>{"a", "b"}));
}

TEST(Flags, CountryCodesAndBadges) {
  EXPECT_EQ(CountryCode("\U0001F1EF\U0001F1F5"), "JP");
  EXPECT_EQ(CountryCode("x\U0001F1FA\U0001F1F8!"), "US");
  EXPECT_EQ(CountryCode("Tokyo"), "");
  EXPECT_EQ(RoundHalfAway(2.5f), 3);
  EXPECT_EQ(RoundHalfAway(-2.5f), -3);
}

TEST(Frames, PaddingFollowsHeightAndVariantsColourTheirLabels) {
  EXPECT_EQ(CtlPad(37.9f), 12);
  EXPECT_EQ(CtlPad(38), 16);
  EXPECT_EQ(CtlPad(31.9f), 10);
  theme::Pal p = theme::PaperLight();
  p.setAccent("#4B3BF5");
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  struct {
    int variant;
    theme::Color label;
  } cases[] = {{0, p.ink}, {1, p.onAccent}, {2, p.signal}, {3, theme::kWhite}, {4, p.ink2}, {7, p.ink}};
  for (const auto& c : cases) {
    auto* b = new Button(&host);
    ColorFn label = CtlFrame(b, p, c.variant, 32);
    EXPECT_EQ(label(), c.label) << c.variant;
    row->addWidget(b);
  }
  // Labels of the primary and the filled danger variants are bold.
  auto* primary = MakeButton(&host, p, "Apply", 1, 32);
  auto* plain = MakeButton(&host, p, "Apply", 0, 32);
  row->addWidget(primary);
  row->addWidget(plain);
  Settle();
  EXPECT_EQ(primary->findChild<Text*>()->font().weight(), QFont::DemiBold);
  EXPECT_EQ(plain->findChild<Text*>()->font().weight(), QFont::Medium);
  // Capitals skins: Latin labels in capitals at 11.5 px, the label kept for assistive tech.
  theme::Pal caps = p;
  caps.caps = true;
  auto* apply = MakeButton(&host, caps, "Apply", 0, 32);
  auto* zh = MakeButton(&host, caps, "应用", 0, 32);
  Settle();
  EXPECT_EQ(apply->findChild<Text*>()->text(), "APPLY");
  EXPECT_EQ(apply->findChild<Text*>()->accessibleName(), "Apply");
  EXPECT_DOUBLE_EQ(FontPx(apply->findChild<Text*>()->font()), 11.5);
  EXPECT_EQ(zh->findChild<Text*>()->text(), "应用");
  EXPECT_DOUBLE_EQ(FontPx(zh->findChild<Text*>()->font()), 12.5);
  // The unavailable look: hair2 fill, mute label; assistive tech hears it as disabled (with no
  // English word of its own), while the button still takes input.
  QAccessibleInterface* before = QAccessible::queryAccessibleInterface(primary);
  ASSERT_TRUE(before);
  EXPECT_FALSE(before->state().disabled);
  EXPECT_EQ(CtlOff(primary, p)(), p.mute);
  EXPECT_EQ(primary->rest.fill(), p.hair2);
  EXPECT_EQ(primary->hover.fill(), p.hair2);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(primary)->state().disabled);
  EXPECT_TRUE(primary->isEnabled());
  EXPECT_TRUE(primary->accessibleDescription().isEmpty());
  EXPECT_EQ(QAccessible::queryAccessibleInterface(primary)->text(QAccessible::Name), "Apply");
  Keep(ui::testing::Grab(&host, 900, 60), "controls-buttons");
}

// A word that follows its text is read as that text on a capitals skin, whatever it read
// before: a Latin text shown in capitals, a Chinese one the skin leaves alone, one already in
// capitals. On other skins it is shown and read as it comes.
TEST(Widgets, AFollowingWordIsReadAsItsTextOnCapitalsSkins) {
  theme::Pal plain = theme::PaperLight();
  theme::Pal caps = plain;
  caps.caps = true;
  kit::Signal<std::string> city(std::string("Tokyo"));
  QWidget host;
  auto* capsWord = WordOf(&host, caps, [&city] { return city.Get(); }, {13, 500}, Fixed(caps.ink));
  auto* plainWord = WordOf(&host, plain, [&city] { return city.Get(); }, {13, 500}, Fixed(plain.ink));
  struct {
    const char* text;
    const char* shown;
  } steps[] = {{"Tokyo", "TOKYO"}, {"东京", "东京"}, {"Tokyo", "TOKYO"}, {"TOKYO", "TOKYO"}, {"Tokyo", "TOKYO"}, {"Zürich", "ZÜRICH"}};
  for (const auto& step : steps) {
    city.Set(step.text);
    Settle();
    EXPECT_EQ(capsWord->text().toStdString(), step.shown) << step.text;
    EXPECT_EQ(capsWord->accessibleName().toStdString(), step.text) << step.text;
    EXPECT_EQ(plainWord->text().toStdString(), step.text) << step.text;
    EXPECT_EQ(plainWord->accessibleName().toStdString(), step.text) << step.text;
  }
}

TEST(Widgets, SwitchesAndSegmentsFollowTheirSignals) {
  theme::Pal p = theme::PaperDark();
  p.setAccent("#DDFB4C");
  QWidget host;
  auto* row = new QHBoxLayout(&host);
  kit::Signal<bool> on(true);
  kit::Signal<std::string> mode(std::string("rule"));
  Switch* t = Toggle(&host, p, &on);
  Switch* big = BigToggle(&host, p, &on);
  EXPECT_EQ(t->size(), QSize(36, 20));
  EXPECT_EQ(big->size(), QSize(44, 26));
  EXPECT_EQ(t->progress(), 1);  // built on: no movement
  row->addWidget(t);
  row->addWidget(big);
  QWidget* seg = Segmented(&host, p, &mode, {{"rule", "Rule"}, {"global", "Global"}, {"direct", "Direct — a long label"}});
  row->addWidget(seg);
  row->addWidget(Select(&host, p, &mode, {{"rule", "规则"}, {"global", "全局"}}));
  row->addWidget(InfoTip(&host, p, "What this does"));
  row->addWidget(Tag(&host, p, "Measured", p.good));
  row->addWidget(FailTag(&host, p, "Timeout", 11));
  QImage img = ui::testing::Grab(&host, 900, 60);
  Keep(img, "controls-widgets-dark");
  t->click();
  EXPECT_FALSE(on.Peek());
  auto segs = seg->findChildren<QAbstractButton*>();
  ASSERT_EQ(segs.size(), 3);
  EXPECT_TRUE(segs[0]->property("selected").toBool());
  segs[1]->click();
  Settle();
  EXPECT_EQ(mode.Peek(), "global");
  EXPECT_TRUE(segs[1]->property("selected").toBool());
  EXPECT_FALSE(segs[0]->property("selected").toBool());
}

// A select's menu is its button's alone. A pick lands and the menu goes once it hid; when the
// pane around the select goes while the menu is open (rebuilt on a look change), the menu goes
// with it, once, and nothing is picked.
TEST(Widgets, ASelectsMenuGoesWithItsButton) {
  theme::Pal p = theme::PaperLight();
  kit::Signal<std::string> mode(std::string("rule"));
  QWidget host;
  host.resize(300, 80);
  auto* hl = new QHBoxLayout(&host);
  auto build = [&] {
    auto* pane = new QWidget(&host);
    auto* pl = new QHBoxLayout(pane);
    pl->addWidget(Select(pane, p, &mode, {{"rule", "Rule"}, {"global", "Global"}}));
    hl->addWidget(pane);
    return pane;
  };
  QPointer<QWidget> pane = build();
  host.show();
  Settle();
  QPointer<QMenu> menu;
  ASSERT_TRUE(ui::testing::WithOpenMenu(pane->findChild<QAbstractButton*>(), [&](QMenu* m) {
    menu = m;
    ASSERT_EQ(m->actions().size(), 2);
    m->actions()[1]->trigger();
    m->close();
  }));
  Settle();
  EXPECT_EQ(mode.Peek(), "global");
  EXPECT_TRUE(menu.isNull()) << "a closed menu is deleted";

  ASSERT_TRUE(ui::testing::WithOpenMenu(pane->findChild<QAbstractButton*>(), [&](QMenu* m) {
    menu = m;
    delete pane.data();
    if (menu) menu->close();
  }));
  Settle();
  EXPECT_TRUE(pane.isNull());
  EXPECT_TRUE(menu.isNull());
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(mode.Peek(), "global");
  // The rebuilt pane's select opens its own menu.
  pane = build();
  Settle();
  ASSERT_TRUE(ui::testing::WithOpenMenu(pane->findChild<QAbstractButton*>(), [&](QMenu* m) {
    m->actions()[0]->trigger();
    m->close();
  }));
  Settle();
  EXPECT_EQ(mode.Peek(), "rule");
}

TEST(Widgets, AShimmerIsOneBandAndGivesTheColourBack) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  Text* t = MakeText(&host, p, std::string("Applying…"), {12, 500}, Fixed(p.mute));
  auto bands = [t] { return t->findChildren<QWidget*>("shimmer", Qt::FindDirectChildrenOnly).size(); };
  // A watch turns it on at every snapshot while the work runs: still one band.
  for (int i = 0; i < 3; ++i) Shimmer(t, true, p);
  EXPECT_EQ(bands(), 1);
  EXPECT_EQ(t->color().a, 0) << "the band paints the text while it runs";
  Shimmer(t, false, p);
  EXPECT_EQ(bands(), 0);
  EXPECT_EQ(t->color(), p.mute);
  EXPECT_FALSE(t->property("shimmer").toBool());
  Shimmer(t, false, p);
  Shimmer(t, true, p);
  EXPECT_EQ(bands(), 1);
}

// A band nobody can see does not move: it waits while its text is hidden and goes on when it
// shows again, so a page kept hidden in its layer with work under way costs no frames.
TEST(Widgets, AShimmerMovesOnlyWhileItsTextShows) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  Text* t = MakeText(&host, p, std::string("Testing…"), {12, 500}, Fixed(p.mute));
  Shimmer(t, true, p);
  auto* band = t->findChild<QWidget*>("shimmer", Qt::FindDirectChildrenOnly);
  ASSERT_NE(band, nullptr);
  auto* anim = band->findChild<QVariantAnimation*>();
  ASSERT_NE(anim, nullptr);
  EXPECT_NE(anim->state(), QAbstractAnimation::Running) << "built in a hidden window";
  host.show();
  EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
  host.hide();
  EXPECT_EQ(anim->state(), QAbstractAnimation::Paused);
  host.show();
  EXPECT_EQ(anim->state(), QAbstractAnimation::Running);
  t->hide();
  EXPECT_EQ(anim->state(), QAbstractAnimation::Paused) << "its own text hidden";
}

TEST(Widgets, PlainTextIsElidedAndNeverRich) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* t = MakeText(&host, p, "<b>東京 01</b> · a very long node name that will not fit", {13, 400}, Fixed(p.ink));
  t->setGeometry(0, 0, 80, 20);
  EXPECT_TRUE(t->elided());
  EXPECT_EQ(t->text(), "<b>東京 01</b> · a very long node name that will not fit");
}

// A text keeps its cut form between paints: after a new width, text or font it must show what
// a text made fresh in that state shows, not the cut of before.
TEST(Widgets, ATextCutOnceFollowsItsWidthTextAndFont) {
  theme::Pal p = theme::PaperLight();
  auto draw = [](QWidget* w) {
    QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    w->render(&img);
    return img;
  };
  const std::string longText = "東京 01 · a very long node name that will not fit here";
  struct Case {
    const char* name;
    int width;
    std::string text;
    double size;
  } cases[] = {
      {"wider", 300, longText, 13},
      {"narrower", 60, longText, 13},
      {"new text", 120, "HK 02 · another long name, cut elsewhere", 13},
      {"new font", 120, longText, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    auto* t = new Text(&host, p, {13, 400}, Fixed(p.ink));
    t->setText(longText);
    t->setGeometry(0, 0, 120, 22);
    draw(t);  // cut at 120 px and kept
    t->setText(c.text);
    if (c.size != 13) t->setFont(MakeFont(p, {c.size, 400}));
    t->setGeometry(0, 0, c.width, 22);
    auto* fresh = new Text(&host, p, {c.size, 400}, Fixed(p.ink));
    fresh->setText(c.text);
    fresh->setGeometry(0, 0, c.width, 22);
    EXPECT_TRUE(draw(t) == draw(fresh));
  }
}

// A steady text (a table cell whose width the column gives) takes a new text without asking
// its parent's layout to measure again; any other text asks.
TEST(Widgets, OnlyASteadyTextLeavesTheLayoutAloneOnANewText) {
  theme::Pal p = theme::PaperLight();
  struct Count : QObject {
    int requests = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      requests += e->type() == QEvent::LayoutRequest;
      return false;
    }
  };
  for (bool steady : {false, true}) {
    SCOPED_TRACE(steady ? "steady" : "not steady");
    QWidget host;
    auto* l = new QHBoxLayout(&host);
    auto* t = new Text(&host, p, {12, 400}, Fixed(p.ink));
    t->setSteady(steady);
    t->setText("1.00 KB/s");
    l->addWidget(t);
    host.resize(200, 30);
    host.show();
    Settle();
    Count count;
    host.installEventFilter(&count);
    t->setText("12.5 MB/s");
    Settle();
    EXPECT_EQ(count.requests > 0, !steady) << count.requests;
    EXPECT_EQ(t->text(), "12.5 MB/s");
  }
}


// A button set off is drawn at 0.45 (label and frame alike, through its own effect) and whole
// again when set on; an effect another owner gave the button is left alone.
TEST(Widgets, AButtonSetOffIsDimmedAndComesBackWhole) {
  auto p = theme::PaperLight();
  QWidget host;
  auto* b = MakeButton(&host, p, "Add", 0, 32);
  EXPECT_EQ(b->graphicsEffect(), nullptr);
  b->setOff(true);
  EXPECT_TRUE(b->off);
  EXPECT_DOUBLE_EQ(b->shownOpacity(), 0.45);
  auto* e = dynamic_cast<QGraphicsOpacityEffect*>(b->graphicsEffect());
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->isEnabled());
  EXPECT_DOUBLE_EQ(e->opacity(), 0.45);
  b->setOff(false);
  EXPECT_FALSE(b->off);
  EXPECT_DOUBLE_EQ(b->shownOpacity(), 1.0);
  EXPECT_FALSE(b->graphicsEffect()->isEnabled());

  auto* other = MakeButton(&host, p, "Busy", 0, 32);
  auto* theirs = new QGraphicsOpacityEffect(other);
  theirs->setOpacity(0.8);
  other->setGraphicsEffect(theirs);
  other->setOff(true);
  EXPECT_EQ(other->graphicsEffect(), theirs);
  EXPECT_DOUBLE_EQ(theirs->opacity(), 0.8);
  EXPECT_TRUE(other->off);
}

// The field's border: hair at rest, signal while in error (focused or not); the title look
// has no border at rest, hair while focused, and signal in error too.
TEST(Widgets, FieldBordersFollowErrorAndTitleLook) {
  auto p = theme::PaperLight();
  QWidget host;
  kit::Signal<bool> wrong{false};
  auto* f = new Field(&host, p, 32);
  f->setError([&wrong] { return wrong.Get(); });
  auto* t = new Field(&host, p, 36);
  t->setTitleLook();
  t->setError([&wrong] { return wrong.Get(); });
  Settle();
  EXPECT_EQ(f->borderNow(), p.hair);
  EXPECT_EQ(t->borderNow(), theme::kClear);
  EXPECT_TRUE(t->titleLook());
  host.show();
  t->setFocus();
  Settle();
  if (t->hasFocus()) {
    EXPECT_EQ(t->borderNow(), p.hair);
    EXPECT_EQ(f->borderNow(), p.hair);
  }
  wrong.Set(true);
  Settle();
  EXPECT_TRUE(f->inError());
  EXPECT_EQ(f->borderNow(), p.signal);
  EXPECT_EQ(t->borderNow(), p.signal);
  wrong.Set(false);
  Settle();
  EXPECT_FALSE(f->inError());
  EXPECT_EQ(f->borderNow(), p.hair);
}

// A field's frame is the field: made 32 high it shows a 32-px frame (a width set on it is the
// frame's too) with its text 10 px in from the border, 14 in a 38 and 8 in a 28. Focused, it
// draws the accent line and a soft 3-px ring outside the frame, on an ancestor that has room
// for it even when the field's own row is flush with it; a title and a bare field get none.
// Large text makes labels larger, not controls taller: a framed control keeps the height its
// caller gives, level with a field of the same height, and its label still fits inside.
TEST(Frames, LargeTextKeepsTheGivenHeight) {
  for (bool large : {false, true}) {
    SCOPED_TRACE(large);
    auto p = theme::PaperLight();
    p.largeText = large;
    QWidget host;
    auto* row = new QHBoxLayout(&host);
    for (float h : {26.f, 28.f, 32.f, 38.f}) {
      SCOPED_TRACE(h);
      auto* f = new Field(&host, p, h);
      auto* b = MakeButton(&host, p, "Apply", 0, h);
      auto* s = SelectBtn(&host, p, [] { return std::string("Tokyo"); }, [] { return false; }, h);
      row->addWidget(f);
      row->addWidget(b);
      row->addWidget(s);
      ui::testing::Grab(&host, 900, 60);
      EXPECT_EQ(f->height(), static_cast<int>(h));
      EXPECT_EQ(b->height(), static_cast<int>(h));
      EXPECT_EQ(s->height(), static_cast<int>(h));
      auto* label = b->findChild<Text*>();
      EXPECT_LE(label->geometry().bottom(), b->height()) << "the label fits";
      EXPECT_GE(label->geometry().top(), 0);
    }
  }
}

// A touch face fills the element's width, its face height centred in the element, with the
// radius no more than half that height (a pill when given more), and a border only when it has
// a width and a colour.
TEST(Frames, ATouchFaceIsCentredAndBorderedOnlyWhenAsked) {
  const theme::Color fill{200, 40, 40, 255}, border{20, 20, 200, 255};
  struct Case {
    const char* name;
    double faceH, borderW, radius;
    theme::Color border;
    bool bordered;
  } cases[] = {
      {"a 36-px face, radius 8, 1-px border", 36, 1, 8, border, true},
      {"radius over half the face: a pill", 34, 0, 100, border, false},
      {"border width 0", 36, 0, 8, border, false},
      {"a clear border", 36, 2, 8, theme::kClear, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QImage img(120, kTouchTarget, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
      QPainter g(&img);
      PaintTouchFace(g, QRectF(0, 0, 120, kTouchTarget), c.faceH, c.borderW, c.radius, fill, c.border);
    }
    QRectF face = TouchFaceRect(QRectF(0, 0, 120, kTouchTarget), c.faceH);
    EXPECT_EQ(face, QRectF(0, (kTouchTarget - c.faceH) / 2, 120, c.faceH));
    int top = static_cast<int>(face.top());
    EXPECT_EQ(qAlpha(img.pixel(60, top - 1)), 0) << "nothing above the face";
    EXPECT_EQ(QColor(img.pixel(60, kTouchTarget / 2)), Q(fill)) << "filled across";
    // The corner is rounded: the face's top-left pixel is left empty, and a pill's end is a
    // half circle (empty 2 px in and 4 down, where an 8-px corner is filled).
    EXPECT_EQ(qAlpha(img.pixel(0, top)), 0);
    bool pill = c.radius >= c.faceH / 2;
    EXPECT_EQ(qAlpha(img.pixel(2, top + 4)) == 0, pill);
    // The left edge at mid height: the border's colour when it has one, else the fill's.
    if (!pill) { EXPECT_EQ(QColor(img.pixel(0, kTouchTarget / 2)), Q(c.bordered ? border : fill)); }
  }
}

TEST(Widgets, AFieldsFrameIsItsHeightAndItsRingLiesOutside) {
  auto p = theme::PaperLight();
  QWidget host;
  host.resize(400, 240);
  auto* col = new QVBoxLayout(&host);
  col->setContentsMargins(20, 20, 20, 20);
  col->setSpacing(12);
  struct Case {
    float height;
    int padding;
  };
  std::vector<std::pair<Field*, Case>> fields;
  for (Case c : {Case{32, 10}, Case{38, 14}, Case{28, 8}}) {
    auto* row = new QWidget(&host);
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    auto* f = new Field(row, p, c.height);
    f->setFixedWidth(200);
    rl->addWidget(f);
    rl->addStretch(1);
    col->addWidget(row);
    fields.push_back({f, c});
  }
  auto* title = new Field(&host, p, 32);
  title->setTitleLook();
  col->addWidget(title);
  host.setFocusPolicy(Qt::StrongFocus);
  host.show();
  host.activateWindow();
  host.setFocus();
  Settle();
  for (auto [f, c] : fields) {
    SCOPED_TRACE(c.height);
    EXPECT_EQ(f->height(), static_cast<int>(c.height));
    EXPECT_EQ(f->width(), 200);
    // The caret at the start stands where the text starts (its box reaches 5 px to the left).
    f->setCursorPosition(0);
    EXPECT_EQ(f->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() + 5, c.padding);
    // The hairline lies on the widget's own edge: the first column is the border, the next the fill.
    QImage img = f->grab().toImage();
    int mid = img.height() / 2;
    EXPECT_NE(img.pixelColor(0, mid), img.pixelColor(3, mid));
    EXPECT_EQ(img.pixelColor(3, mid), Q(p.card));
    EXPECT_EQ(f->focusRing(), nullptr);
  }
  Field* f = fields[0].first;
  f->setFocus();
  Settle();
  ASSERT_EQ(QApplication::focusWidget(), f);
  EXPECT_EQ(f->borderNow(), p.accentLine);
  EXPECT_FALSE(f->testAttribute(Qt::WA_MacShowFocusRect));
  QWidget* ring = f->focusRing();
  ASSERT_TRUE(ring);
  EXPECT_TRUE(ring->isVisible());
  EXPECT_EQ(ring->parentWidget(), &host);
  EXPECT_EQ(ring->geometry(), QRect(f->mapTo(&host, QPoint(0, 0)), f->size()).adjusted(-3, -3, 3, 3));
  // The band is the accent line at 0.16 over the host, just outside the border, and nowhere else.
  QImage shot = host.grab().toImage();
  QPoint at = f->mapTo(&host, QPoint(0, f->height() / 2));
  EXPECT_NE(shot.pixelColor(at.x() - 2, at.y()), shot.pixelColor(at.x() - 8, at.y()));
  EXPECT_EQ(shot.pixelColor(at.x() - 6, at.y()), shot.pixelColor(at.x() - 8, at.y()));
  // The ring follows the field when the layout moves it.
  col->setContentsMargins(40, 30, 20, 20);
  Settle();
  EXPECT_EQ(ring->geometry(), QRect(f->mapTo(&host, QPoint(0, 0)), f->size()).adjusted(-3, -3, 3, 3));
  title->setFocus();
  Settle();
  EXPECT_EQ(f->focusRing(), nullptr);
  EXPECT_EQ(title->focusRing(), nullptr);
  fields[1].first->bare = true;
  fields[1].first->setFocus();
  Settle();
  EXPECT_EQ(fields[1].first->focusRing(), nullptr);
  // A field gone while focused takes its ring with it.
  fields[2].first->setFocus();
  Settle();
  QPointer<QWidget> last = fields[2].first->focusRing();
  ASSERT_TRUE(last);
  delete fields[2].first;
  Settle();
  EXPECT_TRUE(last.isNull());
}

// Display type glows on a skin with a glow whatever its colour; a text drawn in a colour of its
// own (DispIn) keeps the glow only in ink or a colour that reads at 4.5:1 on paper.
TEST(Text, DisplayTypeGlowsAndDispInKeepsItOnlyInAReadableColour) {
  theme::Pal p = theme::PaperDark();
  p.glow = theme::Color{0xFF, 0x3F, 0xA4, 0x80};
  kit::Signal<theme::Color> colour(p.ink);
  QWidget host;
  auto glows = [](Text* t) {
    auto* g = qobject_cast<QGraphicsDropShadowEffect*>(t->graphicsEffect());
    return g && g->isEnabled();
  };
  Text* plain = nullptr;
  Text* in = nullptr;
  Text* body = nullptr;
  kit::Build(&host, [&] {
    FontSpec f{20, 600};
    f.display = true;
    plain = new Text(&host, p, f, [&] { return colour.Get(); });
    in = new Text(&host, p, f, [&] { return colour.Get(); });
    DispIn(in, p);
    body = new Text(&host, p, FontSpec{20, 600}, [&] { return colour.Get(); });
  });
  ASSERT_LT(theme::Contrast(p.faint, p.paper), 4.5);
  struct Case {
    theme::Color c;
    bool plain, in;
  };
  for (const Case& c : std::vector<Case>{{p.ink, true, true}, {p.faint, true, false}, {p.ink, true, true}}) {
    colour.Set(c.c);
    Settle();
    EXPECT_EQ(glows(plain), c.plain);
    EXPECT_EQ(glows(in), c.in);
    EXPECT_FALSE(glows(body));
  }
  // A skin without a glow gives none to either.
  theme::Pal flat = theme::PaperDark();
  ASSERT_EQ(flat.glow.a, 0);
  FontSpec f{20, 600};
  f.display = true;
  Text none(&host, flat, f, Fixed(flat.ink));
  EXPECT_FALSE(glows(&none));
}

}  // namespace
}  // namespace zorel::ui::controls
