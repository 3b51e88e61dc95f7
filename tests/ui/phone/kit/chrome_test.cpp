#include <gtest/gtest.h>

#include <QAccessible>
#include <QBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>

#include "ui/base/controls/accessible.h"
#include "ui/base/kit/access.h"
#include "ui/base/skin/skins.h"
#include "ui/phone/kit/label.h"
#include "ui/phone/kit/phonekit.h"
#include "ui/support/render.h"

namespace zorel::ui {
namespace {

using testing::Settle;

theme::Pal Light() { return theme::WindowPal(*theme::Palette(false), nullptr, false); }

TEST(PhoneTrim, CutsAtTheFirstLineFeedOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"one line", "one line"},
      {"first\nsecond", "first"},
      {"\nafter", ""},
      {"a\r\nb", "a\r"},
      {"carriage\rreturn\ronly", "carriage\rreturn\ronly"},
  };
  for (const Case& c : cases) EXPECT_EQ(phoneTrim(c.in), c.out) << c.in;
}

TEST(PhoneTitleEdge, FollowsTheScrollOffset) {
  theme::Pal p = Light();
  auto s = std::make_shared<PhoneScroll>();
  std::unique_ptr<QWidget> edge(phoneTitleEdge(nullptr, p, s));
  auto* box = dynamic_cast<controls::Box*>(edge.get());
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(edge->height(), 1);
  auto fill = [&] { return box->look.fill(); };
  EXPECT_EQ(fill().a, 0) << "clear at the top";
  s->y.Set(0.5f);
  EXPECT_EQ(fill(), p.hair2);
  s->y.Set(300);
  EXPECT_EQ(fill(), p.hair2);
  s->y.Set(0);
  EXPECT_EQ(fill().a, 0);
}

TEST(PhoneTitleEdge, ReportScrollCarriesTheOffset) {
  theme::Pal p = Light();
  auto s = std::make_shared<PhoneScroll>();
  QScrollArea area;
  area.setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* tall = new QWidget;
  tall->setFixedSize(100, 2000);
  area.setWidget(tall);
  area.resize(120, 300);
  area.show();
  ReportScroll(&area, s);
  std::unique_ptr<QWidget> edge(phoneTitleEdge(nullptr, p, s));
  auto* box = static_cast<controls::Box*>(edge.get());
  area.verticalScrollBar()->setValue(40);
  EXPECT_FLOAT_EQ(s->y.Peek(), 40);
  EXPECT_EQ(box->look.fill(), p.hair2);
  area.verticalScrollBar()->setValue(0);
  EXPECT_EQ(box->look.fill().a, 0);
}

TEST(PhoneTitleEdge, OverlapsTheLastPixelOfTheTitleRow) {
  theme::Pal p = Light();
  QWidget page;
  page.setAttribute(Qt::WA_DontShowOnScreen, true);
  auto* col = new QVBoxLayout(&page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto s = std::make_shared<PhoneScroll>();
  auto* title = phoneTitle(&page, p, [] { return std::string("Providers"); });
  col->addWidget(title);
  QWidget* edge = phoneTitleEdge(&page, p, s);
  col->addWidget(edge);
  auto* below = new QWidget(&page);
  below->setFixedHeight(100);
  col->addWidget(below);
  col->addStretch(1);
  page.resize(390, 400);
  page.show();
  Settle();
  for (int w : {390, 320}) {
    page.resize(w, 400);
    Settle();
    int last = title->geometry().bottom();  // the title row's last pixel
    EXPECT_EQ(edge->geometry(), QRect(0, last, w, 1)) << w;
    EXPECT_EQ(below->y(), last + 1) << "the page starts right under the title row";
  }
}

// A widget that reaches past its slot: the row counts it smaller by the overhang, and it
// stands that far over its slot's sides.
TEST(PhoneOverhang, ReachesPastItsSlotWithoutGrowingTheRow) {
  struct Case {
    const char* name;
    QMargins pad;  // the row's padding
    QSize size;    // the widget's own size
    QMargins out;
    Qt::Alignment align;
    bool first;    // before the row's other child, else after a stretch
    int rowH;      // the row's height
    QRect want;    // the widget's place in the row
  } cases[] = {
      {"into the top padding and the right margin", {16, 14, 16, 0}, {40, 40}, {0, 14, 8, 0}, Qt::AlignTop, false, 40,
       {152, 0, 40, 40}},
      {"over the corner, a kicker line high", {16, 0, 16, 0}, {44, 44}, {18, 14, 0, 14}, Qt::AlignVCenter, true, 16,
       {-2, -14, 44, 44}},
      {"above and below a 28-px row", {0, 0, 0, 0}, {80, 44}, {0, 8, 0, 8}, Qt::AlignVCenter, false, 28,
       {120, -8, 80, 44}},
  };
  for (const Case& c : cases) {
    QWidget row;
    row.setAttribute(Qt::WA_DontShowOnScreen, true);
    auto* l = new QHBoxLayout(&row);
    l->setContentsMargins(c.pad);
    l->setSpacing(0);
    auto* mate = new QWidget(&row);
    mate->setFixedSize(20, 16);
    auto* w = new QWidget;
    w->setFixedSize(c.size);
    if (c.first) phoneOverhang(l, w, c.out, 0, c.align);
    l->addWidget(mate, 0, Qt::AlignVCenter);
    l->addStretch(1);
    if (!c.first) phoneOverhang(l, w, c.out, 0, c.align);
    EXPECT_EQ(w->parentWidget(), &row) << c.name;
    EXPECT_EQ(l->sizeHint().height(), c.rowH) << c.name;
    row.resize(200, c.rowH);
    row.show();
    Settle();
    EXPECT_EQ(w->geometry(), c.want) << c.name;
    EXPECT_TRUE(w->isVisible()) << c.name;
  }
}

TEST(PhoneRow, KeepsFiftyTwoAndGrowsWithTallContent) {
  theme::Pal p = Light();
  QWidget host;
  auto* col = new QVBoxLayout(&host);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);
  auto* shortRow = phoneRow(&host, p);
  auto* small = new QWidget(shortRow);
  small->setFixedHeight(20);
  shortRow->layout()->addWidget(small);
  auto* tallRow = phoneRow(&host, p);
  auto* big = new QWidget(tallRow);
  big->setFixedHeight(60);
  tallRow->layout()->addWidget(big);
  col->addWidget(shortRow);
  col->addWidget(tallRow);
  col->addStretch(1);
  host.setAttribute(Qt::WA_DontShowOnScreen, true);
  host.resize(360, 400);
  host.show();
  Settle();
  EXPECT_EQ(shortRow->height(), 52);
  EXPECT_EQ(tallRow->height(), 60 + 16);
  // Children are centred across the row.
  EXPECT_EQ(small->geometry().center().y(), shortRow->rect().center().y());
  EXPECT_EQ(small->x(), 16);
  EXPECT_EQ(controls::A11yOf(shortRow), controls::A11y::Button);
}

TEST(PhoneChrome, TitleAndCaptionSizes) {
  theme::Pal p = Light();
  std::unique_ptr<controls::Text> title(phoneTitle(nullptr, p, [] { return std::string("Settings"); }));
  EXPECT_EQ(title->text(), "Settings");
  EXPECT_EQ(title->font().pixelSize(), 30);
  EXPECT_EQ(title->font().weight(), 700);
  // 12 + 30 x 1.2 + 8.
  EXPECT_EQ(title->sizeHint().height(), 56);
  EXPECT_EQ(kit::RoleOf(title.get()), QAccessible::Heading);
  std::unique_ptr<controls::Text> sec(phoneSec(nullptr, p, "Route groups"));
  EXPECT_EQ(sec->font().pixelSize(), 13);
  EXPECT_EQ(sec->color(), p.mute);
  auto* pad = dynamic_cast<phonekit::PadText*>(sec.get());
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->pad(), QMargins(16, 20, 16, 4));
  // Callers may give the title other room.
  phoneTextPad(title.get(), QMargins(16, 4, 16, 0));
  EXPECT_EQ(title->sizeHint().height(), 40);
}

// A padded text that leads with a flag emoji (a node's name as a sheet title) draws the round
// flag before its first line, as the shared text does, never the pair of indicators as boxes:
// one line or wrapped, its lines are the words after the flag and its width counts the flag.
TEST(PhoneChrome, APaddedTextDrawsItsLeadFlag) {
  theme::Pal p = Light();
  for (int lines : {1, 0, 2}) {
    SCOPED_TRACE(lines);
    phonekit::PadText t(nullptr, p, {17, 650}, controls::Fixed(p.ink));
    t.setText("🇯🇵 Tokyo Quokka 07");
    t.setPad(QMargins(16, 4, 16, 4));
    t.setLines(lines);
    QFontMetricsF fm(t.font());
    int d = static_cast<int>(std::round(fm.height() * 0.8));
    int lead = d + static_cast<int>(std::round(fm.height() * 0.3));
    EXPECT_EQ(t.sizeHint().width(), static_cast<int>(std::ceil(fm.horizontalAdvance("Tokyo Quokka 07"))) + lead + 1 + 32);
    t.resize(300, t.heightForWidth(300) > 0 ? t.heightForWidth(300) : t.sizeHint().height());
    QStringList shown = t.linesAt(300 - 32);
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown.front().trimmed().toStdString(), "Tokyo Quokka 07");
    // Narrow enough to wrap: the words still after the flag, the first line leaving its room.
    if (lines != 1) {
      QStringList narrow = t.linesAt(lead + static_cast<int>(std::ceil(fm.horizontalAdvance("Tokyo Quokka"))) + 1);
      ASSERT_EQ(narrow.size(), 2);
      EXPECT_EQ(narrow.front().trimmed().toStdString(), "Tokyo Quokka");
    }
    QImage img(t.size(), QImage::Format_ARGB32);
    img.fill(Qt::white);
    t.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    testing::Keep(img, "phone-padtext-lead-flag-" + std::to_string(lines));
    // Japan's red disc where the pair would be.
    QColor mid = img.pixelColor(16 + d / 2, 4 + static_cast<int>(t.lineBox() / 2));
    EXPECT_GT(mid.red(), 150);
    EXPECT_LT(mid.green(), 90);
    EXPECT_LT(mid.blue(), 110);
  }
}

// Pixels painted in the title's top padding (above its line box).
int InkAbove(QWidget* w) {
  QImage img(w->size(), QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  int n = 0;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
  return n;
}

TEST(PhoneChrome, TitleGlowsOnGlowingSkins) {
  theme::Pal p = Light();
  p.glow = theme::kClear;
  std::unique_ptr<controls::Text> plain(phoneTitle(nullptr, p, [] { return std::string("Settings"); }));
  plain->resize(300, plain->sizeHint().height());
  EXPECT_EQ(InkAbove(plain.get()), 0);
  p.glow = theme::Color{0, 255, 120, 200};
  std::unique_ptr<controls::Text> lit(phoneTitle(nullptr, p, [] { return std::string("Settings"); }));
  lit->resize(300, lit->sizeHint().height());
  EXPECT_GT(InkAbove(lit.get()), 0);
  QImage img(300, lit->height(), QImage::Format_ARGB32);
  img.fill(QColor(20, 20, 20));
  lit->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  testing::Keep(img, "phonekit-title-glow");
}

TEST(PhoneChrome, CaptionOnCapitalsSkinKeepsItsWordsForScreenReaders) {
  theme::Pal p = Light();
  p.caps = true;
  std::unique_ptr<controls::Text> sec(phoneSec(nullptr, p, "Route groups"));
  EXPECT_EQ(sec->text(), "ROUTE GROUPS");
  EXPECT_EQ(sec->accessibleName(), "Route groups");
}

// A built-in skin whose label face differs from its body face: the caption is a word, so it is
// printed in the label face with the capitals' spacing.
TEST(PhoneChrome, CaptionTakesTheSkinsLabelFace) {
  skin::LoadSkins();
  theme::SetCurrentSkin("machine");
  theme::Pal p = theme::WindowPal(*theme::Palette(true), nullptr, false);
  theme::SetCurrentSkin("paper");
  ASSERT_EQ(p.label, "Jost, Calden Sans, PingFang SC, system-ui");
  ASSERT_NE(controls::FaceFamilies(p.label).value(0), controls::FaceFamilies(p.font).value(0));
  std::unique_ptr<controls::Text> sec(phoneSec(nullptr, p, "Route groups"));
  EXPECT_EQ(sec->font().families().value(0), controls::FaceFamilies("jost").value(0));
  EXPECT_NEAR(sec->font().letterSpacing(), 0.6, 0.01);
  EXPECT_EQ(sec->font().pixelSize(), 13);
  // The page title is not a word: it keeps the display face.
  std::unique_ptr<controls::Text> title(phoneTitle(nullptr, p, [] { return std::string("Settings"); }));
  EXPECT_EQ(title->font().families().value(0), controls::FaceFamilies(p.display).value(0));
}

// The painted mark's box, from its pixels.
QRect Inked(const QImage& img) {
  QRect r;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qAlpha(img.pixel(x, y)) > 0) r |= QRect(x, y, 1, 1);
  return r;
}

TEST(PhoneChevron, SixByTwelveCentredAndHidden) {
  for (bool back : {false, true}) {
    std::unique_ptr<QWidget> c(phoneChevron(nullptr, back, controls::Fixed(theme::Color{200, 0, 0, 255})));
    EXPECT_EQ(c->size(), QSize(20, 20));
    EXPECT_EQ(controls::A11yOf(c.get()), controls::A11y::Hidden);
    QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    c->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    QRect ink = Inked(img);
    // The 6 x 12 polyline with its 2-px round stroke.
    EXPECT_NEAR(ink.width(), 8, 1) << back;
    EXPECT_NEAR(ink.height(), 14, 1) << back;
    // The tip sits 2.5 px off centre towards the side it points to.
    double mid = ink.left() + ink.width() / 2.0;
    EXPECT_NEAR(mid, 10 + (back ? 1.0 : -1.0) * 0.5, 1.0) << back;
    QRgb tipSide = img.pixel(back ? 8 : 12, 10);
    EXPECT_GT(qAlpha(tipSide), 0) << back;
  }
}

TEST(PhoneRule, OneHairlineIndentedSixteen) {
  theme::Pal p = Light();
  std::unique_ptr<QWidget> r(phoneRule(nullptr, p));
  r->resize(200, 1);
  EXPECT_EQ(r->height(), 1);
  QImage img(200, 1, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  r->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
  EXPECT_EQ(qAlpha(img.pixel(15, 0)), 0);
  EXPECT_EQ(qAlpha(img.pixel(16, 0)), p.hair2.a);
  EXPECT_EQ(qAlpha(img.pixel(199, 0)), p.hair2.a);
}

}  // namespace
}  // namespace zorel::ui
