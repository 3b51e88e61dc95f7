// Choosers over any value type and the field with suggestions.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHBoxLayout>
#include <QApplication>
#include <QKeyEvent>

#include "ui/base/controls/choice.h"
#include "ui/base/controls/combo.h"
#include "ui/base/controls/menu.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

enum class Mode { Rule, Global, Direct };

QAbstractButton* Segment(QWidget* seg, int i) { return seg->findChild<QAbstractButton*>(QString("segment-%1").arg(i)); }

// Options of the segmented control: segments keyed as asked, sharing the track evenly when it
// fills its row (captions cut short rather than widening it), one closed with its tooltip.
TEST(Choosers, ASegmentedControlThatFillsItsRow) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* l = new QHBoxLayout(&host);
  l->setContentsMargins(0, 0, 0, 0);
  std::vector<std::string> labels = {"A", "A much longer caption", "Mid"};
  int picked = 0;
  SegOptions o;
  o.key = [](int i) { return "k" + std::to_string(i); };
  o.fill = true;
  o.pad = 4;
  o.enabled = [](int i) { return i != 2; };
  o.tip = [](int i) { return i == 2 ? std::string("Closed for now") : std::string(); };
  auto* seg = SegmentedBy(
      &host, p, 3, [&](int i) { return labels[i]; }, [&] { return picked; }, [&](int i) { picked = i; }, 32, o);
  l->addWidget(seg);
  host.resize(450, 40);
  host.show();
  Settle();
  auto segment = [&](int i) { return seg->findChild<QAbstractButton*>(QString("k%1").arg(i)); };
  ASSERT_TRUE(segment(0) && segment(1) && segment(2));
  EXPECT_EQ(seg->findChild<QAbstractButton*>("segment-0"), nullptr);
  EXPECT_EQ(seg->width(), 450) << "the track fills its row";
  EXPECT_NEAR(segment(0)->width(), segment(1)->width(), 1);
  EXPECT_NEAR(segment(1)->width(), segment(2)->width(), 1);
  for (int i = 0; i < 3; i++) {
    auto* word = segment(i)->findChild<Text*>();
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word->width(), segment(i)->width() - 2 * o.pad) << i << ": the caption has the segment's room";
  }
  EXPECT_FALSE(segment(1)->findChild<Text*>()->elided());
  EXPECT_FALSE(segment(2)->isEnabled());
  EXPECT_EQ(segment(2)->toolTip(), "Closed for now");
  EXPECT_TRUE(segment(1)->toolTip().isEmpty());
  host.resize(150, 40);
  Settle();
  EXPECT_LE(seg->width(), 150) << "and shrinks with it";
  EXPECT_TRUE(segment(1)->findChild<Text*>()->elided());
}

// A segment is the track's height less its 2-px padding, whatever its caption's: the chosen
// card, the hover fill and the click target reach 2 px from the track's top and bottom, in a
// 28-px track (24 high), a 32-px one (28 high) and one that fills its row, over an index or
// over a string signal.
TEST(Choosers, SegmentsAreTheTracksHeight) {
  theme::Pal p = theme::PaperLight();
  struct Case {
    std::string name;
    float height;
    bool fill;
    bool strings;
  } cases[] = {{"28-px track", 28, false, false},
               {"32-px track", 32, false, false},
               {"a track filling its row", 32, true, false},
               {"28-px track over strings", 28, false, true},
               {"32-px track over strings", 32, false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    auto* l = new QHBoxLayout(&host);
    l->setContentsMargins(0, 0, 0, 0);
    int picked = 0;
    SegOptions o;
    o.fill = c.fill;
    kit::Signal<std::string> mode(std::string("one"));
    auto* seg = c.strings ? Segmented(&host, p, &mode, {{"one", "One"}, {"two", "Two"}}, static_cast<int>(c.height))
                          : SegmentedBy(
                                &host, p, 2, [](int i) { return i ? std::string("Two") : std::string("One"); },
                                [&] { return picked; }, [&](int i) { picked = i; }, c.height, o);
    l->addWidget(seg, c.fill ? 1 : 0);
    if (!c.fill) l->addStretch(1);
    host.resize(300, 40);
    host.show();
    Settle();
    ASSERT_EQ(seg->height(), int(c.height));
    for (int i = 0; i < 2; i++) {
      auto* b = Segment(seg, i);
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->geometry().top(), 2) << i;
      EXPECT_EQ(b->height(), int(c.height) - 4) << i;
    }
    // What a person sees: the chosen card's fill 3 px under the track's top edge, where the
    // track shows through a caption-high segment; the click there lands on the other segment.
    QImage img = ui::testing::Grab(&host, 300, 40);
    auto* one = Segment(seg, 0);
    QPoint top = seg->mapTo(&host, QPoint(one->geometry().center().x(), 3));
    EXPECT_EQ(QColor(img.pixel(top)), Q(p.card));
    auto* two = Segment(seg, 1);
    QPoint edge = two->mapFrom(seg, QPoint(two->geometry().center().x(), 3));
    EXPECT_TRUE(two->rect().contains(edge));
  }
}

// A select made wider than its label keeps the label at its start and the chevron at its end
// (the label cut with "…" when the select is narrower than it); a select over strings is 32 px
// high unless told otherwise.
TEST(Choosers, ASelectSpreadsItsLabelAndChevron) {
  theme::Pal p = theme::PaperLight();
  for (bool strings : {false, true}) {
    SCOPED_TRACE(strings ? "over strings" : "a select button");
    QWidget host;
    auto* l = new QHBoxLayout(&host);
    l->setContentsMargins(0, 0, 0, 0);
    kit::Signal<std::string> v(std::string("tokyo"));
    Button* b = strings ? Select(&host, p, &v, {{"tokyo", "Tokyo"}, {"osaka", "Osaka"}})
                        : SelectBtn(&host, p, [] { return std::string("Tokyo"); }, [] { return false; }, 32);
    EXPECT_EQ(b->height(), 32);
    b->setFixedWidth(200);
    l->addWidget(b);
    l->addStretch(1);
    ui::testing::Grab(&host, 300, 40);
    auto* label = b->findChild<Text*>();
    ASSERT_NE(label, nullptr);
    QWidget* chevron = nullptr;
    for (auto* w : b->findChildren<QWidget*>())
      if (w->size() == QSize(9, 6)) chevron = w;
    ASSERT_NE(chevron, nullptr);
    EXPECT_EQ(label->x(), 12) << "the label starts at the frame's padding";
    EXPECT_EQ(chevron->geometry().right() + 1, 200 - 10) << "the chevron ends at the right padding";
    EXPECT_FALSE(label->elided());
    b->setFixedWidth(60);
    ui::testing::Grab(&host, 300, 40);
    EXPECT_TRUE(label->elided()) << "a narrow select cuts its label";
    EXPECT_EQ(chevron->geometry().right() + 1, 60 - 10);
  }
}

TEST(Choosers, ASegmentedControlOverAnyValueType) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  kit::Signal<Mode> mode{Mode::Global};
  auto* seg = SegmentedOf<Mode>(&host, p, &mode, {{Mode::Rule, "Rule"}, {Mode::Global, "Global"}, {Mode::Direct, "Direct"}});
  host.show();
  Settle();
  auto checked = [&](int i) {
    return QAccessible::queryAccessibleInterface(Segment(seg, i))->state().checked;
  };
  EXPECT_FALSE(checked(0));
  EXPECT_TRUE(checked(1));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Segment(seg, 2))->role(), QAccessible::RadioButton);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(Segment(seg, 2))->text(QAccessible::Name), QString("Direct"));
  Segment(seg, 2)->click();
  Settle();
  EXPECT_EQ(mode.Peek(), Mode::Direct);
  EXPECT_TRUE(checked(2));
  EXPECT_FALSE(checked(1));
  // A click on the chosen segment keeps it chosen.
  Segment(seg, 2)->click();
  Settle();
  EXPECT_TRUE(checked(2));
}

TEST(Choosers, ActSegFollowsAnIndexAndItsLabels) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  kit::Signal<int> index{0};
  kit::Signal<std::vector<std::string>> labels{{"1 h", "24 h", "7 d"}};
  auto* seg = ActSeg(&host, p, &index, [&] { return labels.Get(); });
  host.show();
  Settle();
  EXPECT_EQ(seg->height(), 28);
  Segment(seg, 1)->click();
  Settle();
  EXPECT_EQ(index.Peek(), 1);
  labels.Set({"1 小时", "24 小时", "7 天"});
  Settle();
  EXPECT_TRUE(Shows(seg, "24 小时"));
  index.Set(2);
  Settle();
  EXPECT_TRUE(Segment(seg, 2)->isChecked());
}

TEST(Suggestions, FilterKeepsMatchesStartingFirst) {
  std::vector<Suggestion> all = {{"example.com", "", ""}, {"api.example.com", "", ""}, {"Exact", "", ""},
                                 {"other.org", "", ""},   {"x", "Tokyo", "JP"}};
  auto values = [](const std::vector<Suggestion>& s) {
    std::vector<std::string> out;
    for (const auto& x : s) out.push_back(x.value);
    return out;
  };
  struct {
    std::string query;
    size_t limit;
    std::vector<std::string> want;
  } cases[] = {
      {"ex", 200, {"example.com", "Exact", "api.example.com"}},
      {"EX", 200, {"example.com", "Exact", "api.example.com"}},
      {"tok", 200, {"x"}},
      {"", 200, {"example.com", "api.example.com", "Exact", "other.org", "x"}},
      {"", 2, {"example.com", "api.example.com"}},
      {"ex", 2, {"example.com", "Exact"}},
      {"zzz", 200, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(values(FilterSuggestions(all, c.query, c.limit)), c.want) << c.query;
}

void Type(QWidget* w, int key, const QString& text = QString()) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &e);
}

TEST(Suggestions, TypingShowsMatchesAndTheKeyboardTakesOne) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.resize(400, 300);
  kit::Signal<std::string> text{std::string()};
  std::vector<Suggestion> all;
  for (int i = 0; i < 1000; ++i) all.push_back({"host" + std::to_string(i) + ".example", "", ""});
  all.push_back({"<b>odd</b>", "", ""});
  auto* field = new ComboField(&host, p, &text, [&](const std::string& q) { return FilterSuggestions(all, q); });
  field->setGeometry(10, 10, 240, 32);
  std::vector<std::string> picked;
  field->onPick = [&](const Suggestion& s) { picked.push_back(s.value); };
  host.show();
  field->setFocus();
  Settle();
  for (QChar c : QString("host99")) Type(field, c.unicode(), QString(c));
  Settle();
  EXPECT_EQ(text.Peek(), "host99");
  ASSERT_TRUE(field->suggesting());
  EXPECT_EQ(field->shown().size(), 11u);  // host99 and host990..host999
  EXPECT_LE(field->list()->builtRows(), 11u);
  EXPECT_TRUE(field->hasFocus());
  Type(field, Qt::Key_Down);
  Type(field, Qt::Key_Down);
  EXPECT_EQ(field->highlighted(), 1);
  Type(field, Qt::Key_Return);
  EXPECT_FALSE(field->suggesting());
  EXPECT_EQ(text.Peek(), "host990.example");
  EXPECT_EQ(field->text(), QString("host990.example"));
  EXPECT_EQ(picked, std::vector<std::string>{"host990.example"});
  // Escape closes the list and leaves the text.
  field->selectAll();
  Type(field, Qt::Key_Less, "<");
  Settle();
  ASSERT_TRUE(field->suggesting());
  EXPECT_TRUE(Shows(field->popup(), "<b>odd</b>"));
  Type(field, Qt::Key_Escape);
  EXPECT_FALSE(field->suggesting());
  EXPECT_EQ(text.Peek(), "<");
  // The list follows the signal set from elsewhere.
  text.Set("set elsewhere");
  Settle();
  EXPECT_EQ(field->text(), QString("set elsewhere"));
}

}  // namespace
}  // namespace zorel::ui::controls
