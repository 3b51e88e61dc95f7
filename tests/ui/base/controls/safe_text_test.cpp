// Outside text in tooltips and labels is shown as it is: markup in a node's name is never drawn
// as rich text.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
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
