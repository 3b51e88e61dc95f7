// The failed-delay text of a node (a failure tag on console skins) and the hairlines under a
// table's head and rows.
#include <gtest/gtest.h>

#include <QImage>
#include <QVBoxLayout>

#include "i18n/i18n.h"
#include "ui/base/controls/parts.h"
#include "ui/base/controls/widgets.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

app::NodeView Node(bool tested, int64_t delay, bool refused) {
  app::NodeView n;
  n.Name = "Tokyo 01";
  n.Tested = tested;
  n.Delay = delay;
  n.Refused = refused;
  return n;
}

QImage Shot(QWidget* w, int width, int height) {
  w->resize(width, height);
  w->show();
  ui::testing::Settle();
  return w->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// A translucent rule as it shows over the paper (within a step of rounding).
void ExpectOver(QRgb got, theme::Color rule, theme::Color paper) {
  QColor want = Q(theme::Over(rule, paper));
  QColor g(got);
  EXPECT_LE(std::abs(g.red() - want.red()) + std::abs(g.green() - want.green()) + std::abs(g.blue() - want.blue()), 3)
      << g.name().toStdString() << " vs " << want.name().toStdString();
}

// The words a widget shows (the accessible words of its texts).
std::string Shown(QWidget* w) {
  if (auto* t = dynamic_cast<Text*>(w)) return t->accessibleName().toStdString();
  for (auto* t : w->findChildren<Text*>()) return t->accessibleName().toStdString();
  return {};
}

TEST(FailedDelay, ConsoleSkinsTagFailuresOthersWriteThemInSignal) {
  i18n::Set("en");
  theme::Pal plain = theme::PaperDark();
  theme::Pal console = theme::PaperDark();
  console.console = true;
  struct {
    bool console, tested;
    int64_t delay;
    bool refused;
    bool timedOut;
    const char* words;
  } cases[] = {
      {true, true, 0, true, true, "Refused"},
      {true, true, 0, false, true, "Timeout"},
      {true, true, -1, false, true, "Timeout"},
      {true, false, 0, false, false, "—"},  // untested: never a tag
      {true, true, 87, false, false, "87 ms"},
      {false, true, 0, true, false, "Refused"},
      {false, true, 0, false, false, "Timeout"},
      {false, false, 0, false, false, "—"},
  };
  for (const auto& c : cases) {
    const theme::Pal& p = c.console ? console : plain;
    auto n = Node(c.tested, c.delay, c.refused);
    EXPECT_EQ(timedOut(p, n), c.timedOut) << c.console << c.tested << c.delay << c.refused;
    QWidget host;
    QWidget* w = FailedDelay(&host, p, 12, n);
    EXPECT_EQ(Shown(w), c.words) << c.console << c.tested << c.delay;
    auto* text = dynamic_cast<Text*>(w);
    if (c.timedOut) {
      // A tag: the word on a signal fill.
      EXPECT_EQ(text, nullptr);
      QImage img = Shot(w, w->sizeHint().width(), w->sizeHint().height());
      EXPECT_EQ(QColor(img.pixel(1, 1)), Q(p.signal));
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->color(), p.signal);
      EXPECT_GE(text->font().weight(), 700);
    }
  }
}

TEST(TableRules, HeadAndRowsGetTheirHairlines) {
  theme::Pal p = theme::PaperLight();
  QWidget host;
  host.setAutoFillBackground(true);
  QPalette qp;
  qp.setColor(QPalette::Window, Q(p.paper));
  host.setPalette(qp);
  auto* l = new QVBoxLayout(&host);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* head = new QWidget(&host);
  head->setFixedHeight(24);
  auto* row = new QWidget(&host);
  row->setFixedHeight(30);
  auto* last = new QWidget(&host);
  last->setFixedHeight(30);
  l->addWidget(head);
  l->addWidget(row);
  l->addWidget(last);
  TableHeadRule(head, p);
  TableRowRule(row, p);
  QImage img = Shot(&host, 200, 84);
  ExpectOver(img.pixel(100, 23), p.hair, p.paper);
  ExpectOver(img.pixel(100, 22), theme::kClear, p.paper);
  ExpectOver(img.pixel(100, 53), p.hair2, p.paper);
  ExpectOver(img.pixel(100, 83), theme::kClear, p.paper);  // no rule on a row without one
  // The rule follows its row's width.
  host.resize(300, 84);
  img = Shot(&host, 300, 84);
  ExpectOver(img.pixel(290, 53), p.hair2, p.paper);
}

}  // namespace
}  // namespace zorel::ui::controls
