// A text's morph: only a text that asks for it, while shown and not held still, morphs into a
// new text; the frames run from the old text to the new one and the morph ends by itself.
// The morph's animation is driven by hand (paused, then set to a time), never by the clock.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QVariantAnimation>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace text_morph_test {
namespace {

using ui::testing::Settle;

struct StillFor {
  explicit StillFor(bool on) { kit::SetStill(on); }
  ~StillFor() { kit::SetStill(false); }
};

QVariantAnimation* MorphOf(QWidget* t) {
  for (auto* a : t->findChildren<QVariantAnimation*>())
    if (a->objectName() == QLatin1String("text-morph") && a->state() != QAbstractAnimation::Stopped) return a;
  return nullptr;
}

QImage Draw(QWidget* w) {
  QImage img(w->size(), QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  w->render(&img);
  return img;
}

// Ends the animations that finished (they go with the loop's deferred deletes).
void Reap() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(TextMorph, OnlyAShownTextThatAsksForItMorphs) {
  theme::Pal p = theme::PaperLight();
  struct Case {
    const char* name;
    bool morph, shown, still, first;
    bool morphs;
  } cases[] = {
      {"asks, shown", true, true, false, false, true},
      {"does not ask", false, true, false, false, false},
      {"hidden", true, false, false, false, false},
      {"held still", true, true, true, false, false},
      {"its first text", true, true, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StillFor still(c.still);
    QWidget host;
    host.resize(200, 40);
    auto* t = new Text(&host, p, {14, 600}, Fixed(p.ink));
    t->setGeometry(0, 0, 200, 24);
    t->setMorph(c.morph);
    if (!c.first) t->setText("Tokyo 01");
    if (c.shown) host.show();
    Settle();
    t->setText("Osaka 02");
    EXPECT_EQ(MorphOf(t) != nullptr, c.morphs);
    EXPECT_EQ(t->morphing(), c.morphs);
    // The new text is the element's at once, whatever is drawn.
    EXPECT_EQ(t->text(), "Osaka 02");
    EXPECT_EQ(t->accessibleName(), "Osaka 02");
  }
}

// At its start the morph draws the old text as it stood, at its end the new text as a fresh
// element draws it, and between them neither; then nothing is left running.
TEST(TextMorph, FramesGoFromTheOldTextToTheNewOne) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.resize(200, 40);
  auto make = [&](const std::string& s) {
    auto* t = new Text(&host, p, {14, 600}, Fixed(p.ink));
    t->setGeometry(0, 0, 200, 24);
    t->setText(s);
    return t;
  };
  QImage before = Draw(make("Tokyo 01"));
  QImage after = Draw(make("Osaka 02"));
  ASSERT_FALSE(before == after);
  auto* t = make("Tokyo 01");
  t->setMorph(true);
  host.show();
  Settle();
  t->setText("Osaka 02");
  QVariantAnimation* a = MorphOf(t);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->duration(), kit::kSmoothMs);
  a->pause();
  a->setCurrentTime(0);
  EXPECT_TRUE(Draw(t) == before);
  EXPECT_EQ(t->leavingText(), "Tokyo 01");
  a->setCurrentTime(kit::kSmoothMs / 2);
  QImage mid = Draw(t);
  EXPECT_FALSE(mid == before);
  EXPECT_FALSE(mid == after);
  a->setCurrentTime(kit::kSmoothMs);
  EXPECT_TRUE(Draw(t) == after);
  EXPECT_EQ(t->leavingText(), "Osaka 02");
  Reap();
  EXPECT_FALSE(t->morphing());
  EXPECT_TRUE(t->findChildren<QVariantAnimation*>().isEmpty());
}

// A wrapped text morphs too: its old lines as drawn give way to the new ones.
TEST(TextMorph, AWrappedTextMorphsFromItsLines) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.resize(180, 90);
  auto make = [&](const std::string& s) {
    auto* t = new Text(&host, p, {14, 600}, Fixed(p.ink));
    t->setWrap(3);
    t->setGeometry(0, 0, 180, 80);
    t->setText(s);
    return t;
  };
  QImage before = Draw(make("Add the nodes you use, from a link or a file"));
  QImage after = Draw(make("Choose how Zorel takes over the traffic"));
  auto* t = make("Add the nodes you use, from a link or a file");
  t->setMorph(true);
  host.show();
  Settle();
  t->setText("Choose how Zorel takes over the traffic");
  QVariantAnimation* a = MorphOf(t);
  ASSERT_NE(a, nullptr);
  a->pause();
  a->setCurrentTime(0);
  EXPECT_TRUE(Draw(t) == before);
  a->setCurrentTime(kit::kSmoothMs / 2);
  EXPECT_FALSE(Draw(t) == before);
  EXPECT_FALSE(Draw(t) == after);
  a->setCurrentTime(kit::kSmoothMs);
  EXPECT_TRUE(Draw(t) == after);
}

// Balanced lines: as many lines as the width needs, of about one length, not a full line over
// a word or two.
TEST(TextLines, BalancedLinesAreOfAboutOneLength) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  const QString text = "Add the nodes you use every day";
  // The right end of the ink on each of the first two lines.
  auto ends = [&](bool balanced) {
    auto* t = new Text(&host, p, {20, 700}, Fixed(p.ink));
    t->setWrap(3);
    t->setBalanced(balanced);
    t->setText(text.toStdString());
    int w = 0;
    // A width at which the unbalanced text leaves its last word alone on the second line.
    QFontMetrics fm(t->font());
    w = fm.horizontalAdvance(text.left(text.lastIndexOf(' '))) + 4;
    int h = t->heightForWidth(w);
    t->setGeometry(0, 0, w, h);
    QImage img = Draw(t);
    int lines = static_cast<int>(h / QFontMetricsF(t->font()).lineSpacing() + 0.5);
    std::vector<int> right(2, -1);
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        if (qGray(img.pixel(x, y)) < 128) {
          int line = std::min(1, y * lines / img.height());
          right[line] = std::max(right[line], x);
        }
    delete t;
    return std::make_pair(lines, right);
  };
  auto [plainLines, plain] = ends(false);
  auto [balancedLines, balanced] = ends(true);
  ASSERT_EQ(plainLines, 2);
  EXPECT_EQ(balancedLines, 2);
  EXPECT_GT(plain[0] - plain[1], 100) << "the plain text leaves one word below";
  EXPECT_LT(std::abs(balanced[0] - balanced[1]), plain[0] - plain[1]);
  EXPECT_LT(balanced[0], plain[0]);
}

// Margins set on a text are its padding: its box grows by them and its ink keeps inside; a line
// height makes each line that tall, one line or wrapped.
TEST(TextLines, MarginsArePaddingAndALineHeightSetsTheLines) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  auto* plain = new Text(&host, p, {13, 400}, Fixed(p.ink));
  plain->setText("Nothing matches");
  auto* padded = new Text(&host, p, {13, 400}, Fixed(p.ink));
  padded->setText("Nothing matches");
  padded->setContentsMargins(8, 10, 6, 4);
  EXPECT_EQ(padded->sizeHint(), plain->sizeHint() + QSize(14, 14));
  padded->resize(padded->sizeHint());
  QImage img = Draw(padded);
  int top = img.height(), left = img.width();
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (qGray(img.pixel(x, y)) < 160) {
        top = std::min(top, y);
        left = std::min(left, x);
      }
  EXPECT_GE(top, 10);
  EXPECT_GE(left, 8);

  auto* tall = new Text(&host, p, {.size = 12, .weight = 400, .lineHeight = 1.5}, Fixed(p.ink));
  tall->setText("one line");
  EXPECT_EQ(tall->sizeHint().height(), 18);
  tall->setWrap(4);
  tall->setText("a text long enough to take three lines at this width");
  int w = 90;
  int lines = static_cast<int>(std::lround(tall->heightForWidth(w) / 18.0));
  EXPECT_GE(lines, 3);
  EXPECT_EQ(tall->heightForWidth(w), lines * 18);
  tall->setContentsMargins(0, 6, 0, 6);
  EXPECT_EQ(tall->heightForWidth(w), lines * 18 + 12);
}

// A text built in place of another (a rebuilt region) morphs from the text it replaces; not
// from its own text, nor from nothing, nor under the still flag.
TEST(TextMorph, ARebuiltTextMorphsFromTheOneItReplaces) {
  theme::Pal p = theme::PaperLight();
  struct Case {
    const char* name;
    std::string was;
    bool still;
    bool morphs;
  } cases[] = {
      {"another text", "120", false, true},
      {"the same text", "98", false, false},
      {"nothing before", "", false, false},
      {"held still", "120", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StillFor still(c.still);
    QWidget host;
    auto* t = new Text(&host, p, {38, 600, true}, Fixed(p.ink));
    t->setText("98");
    t->morphFrom(c.was);
    EXPECT_EQ(t->morphing(), c.morphs);
    if (c.morphs) { EXPECT_EQ(t->leavingText().toStdString(), c.was); }
  }
}

}  // namespace
}  // namespace text_morph_test
}  // namespace zorel::ui::controls
