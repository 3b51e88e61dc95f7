// Outside text in tooltips and labels is shown as it is: markup in a node's name is never drawn
// as rich text.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QTextDocument>
#include <QToolTip>

#include "ui/base/controls/widgets.h"
#include "ui/base/kit/tip.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

using ui::testing::Settle;
using ui::testing::Shows;
using ui::testing::WaitUntil;

// What a tooltip label shows for a tooltip text: Qt reads it as rich text when it looks like it.
QString Seen(const QString& tip) {
  QTextDocument d;
  if (Qt::mightBeRichText(tip)) d.setHtml(tip);
  else d.setPlainText(tip);
  return d.toPlainText();
}

// Asks w for its tooltip as a pointer resting on it would, and returns what the tip shows.
QString Hover(QWidget* w) {
  QToolTip::hideText();
  QHelpEvent e(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
  QApplication::sendEvent(w, &e);
  if (!WaitUntil([] { return QToolTip::isVisible(); })) return "(no tooltip)";
  return Seen(QToolTip::text());
}

TEST(SafeText, TooltipsShowMarkupAsWritten) {
  const char* texts[] = {"<b>x</b>", "<img src=\"file:///etc/passwd\">", "a & b <i>c", "plain name", "日本 <東京>"};
  for (const char* raw : texts) {
    QString s = QString::fromUtf8(raw);
    EXPECT_EQ(Seen(kit::PlainTip(s)), s) << raw;
  }
  // A text without markup is kept exactly, so screen readers read the same words.
  EXPECT_EQ(kit::PlainTip("Zorel  ↓ 1 KB/s"), QString("Zorel  ↓ 1 KB/s"));
}

// A flag in a tooltip is the round flag, never two boxes; the rest still shows as written.
TEST(SafeText, TooltipFlagsAreTheRoundFlags) {
  const QString jp = QString::fromUtf8("\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5");  // Japan
  const QString fj = QString::fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xAF");  // Fiji: no bundled flag
  struct {
    QString raw;
    QString seen;  // what the tip reads as text; U+FFFC stands for the picture
    bool picture;
  } cases[] = {
      {jp + " Tokyo 01", QString(QChar(0xFFFC)) + " Tokyo 01", true},
      {jp + " <b>x</b> & y", QString(QChar(0xFFFC)) + " <b>x</b> & y", true},
      {"Route: " + jp + " Tokyo", "Route: " + QString(QChar(0xFFFC)) + " Tokyo", true},
      {fj + " Suva", "FJ Suva", false},
  };
  for (const auto& c : cases) {
    QString tip = kit::PlainTip(c.raw);
    EXPECT_EQ(Seen(tip), c.seen) << c.raw.toStdString();
    EXPECT_EQ(tip.contains("<img src=\":/flags/jp.svg\""), c.picture) << tip.toStdString();
    EXPECT_FALSE(tip.contains("<b>")) << tip.toStdString();
  }
  // Drawn, the tip has the red of the Japanese flag.
  QLabel label;
  label.setText(kit::PlainTip(jp + " Tokyo 01"));
  label.adjustSize();
  QImage img = label.grab().toImage();
  int red = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      QColor c = img.pixelColor(x, y);
      if (c.red() > 170 && c.green() < 90 && c.blue() < 90) ++red;
    }
  EXPECT_GT(red, 8) << "no red of the flag in the drawn tip";
  // A screen reader hears the words as written, not the picture's markup.
  QWidget w;
  kit::SetTip(&w, jp + " <b>Tokyo</b>");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(&w)->text(QAccessible::Description), jp + " <b>Tokyo</b>");
  // A plain tip takes back the description it gave: the widget's own reading comes back.
  kit::SetTip(&w, QString("plain"));
  EXPECT_TRUE(w.accessibleDescription().isEmpty());
  // A description of the widget's own is never replaced.
  QWidget own;
  own.setAccessibleDescription("own words");
  kit::SetTip(&own, jp + " Tokyo");
  EXPECT_EQ(own.accessibleDescription(), QString("own words"));
  // Outside the window (the tray's tooltip) the text stays as it is.
  EXPECT_EQ(kit::PlainTextTip(jp + " Tokyo 01"), jp + " Tokyo 01");
}

TEST(SafeText, MenuTextsKeepTheirAmpersands) {
  struct {
    const char* raw;
    const char* want;
  } cases[] = {{"A&B", "A&&B"}, {"&&", "&&&&"}, {"plain", "plain"}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(kit::PlainMenuText(c.raw), QString(c.want)) << c.raw;
  // What a menu shows of it: the name as written, with no key marked.
  QAction a(kit::PlainMenuText("Tom & Jerry"));
  EXPECT_EQ(a.iconText(), QString("Tom & Jerry"));
}

TEST(SafeText, ShownTooltipsOfTheSharedControls) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.resize(400, 200);
  const std::string raw = "<b>x</b>";
  auto* tip = InfoTip(&host, p, raw);
  auto* cell = Cell(&host, p, raw + " and a long tail that cannot fit in the cell at all");
  cell->setGeometry(0, 40, 30, 20);
  auto* set = new Text(&host, p, {12, 400}, Fixed(p.ink));
  set->setText(raw);
  kit::SetTip(set, raw);
  set->setGeometry(0, 80, 200, 20);
  tip->move(0, 0);
  host.show();
  Settle();
  EXPECT_EQ(Hover(tip), QString::fromStdString(raw));
  EXPECT_EQ(Hover(set), QString::fromStdString(raw));
  ASSERT_TRUE(cell->elided());
  EXPECT_EQ(Hover(cell), QString::fromStdString(raw + " and a long tail that cannot fit in the cell at all"));
  QToolTip::hideText();
}

TEST(SafeText, LabelsShowMarkupAsWritten) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.resize(300, 60);
  auto* t = MakeText(&host, p, std::string("<b>x</b>"), {13, 400}, Fixed(p.ink));
  t->setGeometry(0, 0, 300, 30);
  host.show();
  Settle();
  EXPECT_TRUE(Shows(&host, "<b>x</b>"));
  EXPECT_EQ(t->text(), QString("<b>x</b>"));
}

}  // namespace
}  // namespace zorel::ui::controls
