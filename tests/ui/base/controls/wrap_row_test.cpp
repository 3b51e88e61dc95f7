// The wrapping row: lines of widgets at their size hints, an item wider than the row narrowed
// to it with the height it then needs, the growing widget and the one at the end of its line.
#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

#include "ui/base/controls/widgets.h"
#include "ui/base/controls/wrap_row.h"
#include "ui/support/render.h"

namespace zorel::ui::controls {
namespace {

// A plain box of a given size hint.
struct WrapSized : QWidget {
  explicit WrapSized(QWidget* parent, QSize s) : QWidget(parent), s_(s) {}
  QSize sizeHint() const override { return s_; }
  QSize minimumSizeHint() const override { return {0, s_.height()}; }
  QSize s_;
};

TEST(WrapRow, LinesNarrowingTheGrowingAndTheEndWidget) {
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  const QString words = "A service's subscription link, updated automatically every six hours";
  struct Case {
    const char* name;
    bool grow, end;
  } cases[] = {{"plain", false, false}, {"grow", true, false}, {"end", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget host;
    auto* row = new WrapRow(&host, 8, 6);
    auto* a = new WrapSized(&host, {60, 20});
    auto* b = new WrapSized(&host, {50, 30});
    // Wider than the row: narrowed to it, and as tall as its lines at that width.
    auto* t = MakeText(&host, p, words.toStdString(), {13, 400}, Fixed(p.ink));
    t->setWrap(3);
    auto* e = new WrapSized(&host, {40, 20});
    row->addWidget(a);
    row->addWidget(b);
    row->addWidget(t);
    row->addWidget(e);
    if (c.grow) row->setGrow(b);
    if (c.end) row->setEnd(e);
    const int w = 200;
    ASSERT_GT(t->sizeHint().width(), w);
    int tall = t->heightForWidth(w);
    ASSERT_GT(tall, t->sizeHint().height());
    // Lines: a and b; the text alone; e.
    EXPECT_EQ(row->heightForWidth(w), 30 + 6 + tall + 6 + 20);
    host.resize(w, row->heightForWidth(w));
    row->setGeometry(QRect(0, 0, w, row->heightForWidth(w)));
    EXPECT_EQ(a->geometry(), QRect(0, 5, 60, 20));  // centred in the line of 30
    EXPECT_EQ(b->geometry(), QRect(68, 0, c.grow ? w - 68 : 50, 30));
    EXPECT_EQ(t->geometry(), QRect(0, 36, w, tall));
    EXPECT_EQ(e->geometry(), QRect(c.end ? w - 40 : 0, 36 + tall + 6, 40, 20));
  }
}

}  // namespace
}  // namespace zorel::ui::controls
