/*
 * Checks how the TV switch and rule marks are drawn: first the switch's geometry and colours as
 * plain values, then pixels of a painted face, then the rule's lit state. The painted tests drive
 * a signal that the mark reads through a callback, and call Settle before they look at the result.
 */
#include <gtest/gtest.h>

#include "support.h"
#include "ui/base/controls/accessible.h"

namespace zorel::ui {
namespace {

using namespace tvtest;

TEST(TvSwitchFace, KnobAndTrackAtOffHalfAndOn) {
  Pal p = TvPal(false);
  QRectF box(0, 0, 52, 30);
  struct Case {
    double v;
    double left, right;
    theme::Color track;
  };
  // The knob is 24 wide and keeps 3 px from the box's edges, so it travels 52 - 24 - 6 = 22 px. At
  // 0.5 its left edge is at 3 + 11 = 14 and its right at 38.
  const Case cases[] = {
      {0, 3, 27, tvSwitchOff(p)},
      {0.5, 14, 38, theme::Mix(tvSwitchOff(p), p.accent, 0.5)},
      {1, 25, 49, p.accent},
  };
  for (const Case& c : cases) {
    QRectF k = tvSwitchKnob(box, c.v);
    EXPECT_DOUBLE_EQ(k.width(), 24) << c.v;
    EXPECT_DOUBLE_EQ(k.height(), 24);
    EXPECT_DOUBLE_EQ(k.left(), c.left);
    EXPECT_DOUBLE_EQ(k.right(), c.right);
    EXPECT_DOUBLE_EQ(k.top(), 3);
    EXPECT_EQ(tvSwitchTrack(p, c.v), c.track);
  }
  EXPECT_DOUBLE_EQ(tvSwitchKnob(box, 0.5).center().x(), 26);
  // The off colour is opaque and reads at a contrast of 2 on the paper.
  theme::Color off = tvSwitchOff(p);
  EXPECT_EQ(off.a, 255);
  EXPECT_GE(theme::Contrast(off, p.paper), 1.95);
}

TEST(TvSwitchFace, RepaintsAsItsValueMoves) {
  auto ui = MakeUI();
  Win win(ui);
  kit::Signal<double> v{0};
  auto* face = new QWidget(win.w.get());
  face->setFixedSize(52, 30);
  win.col->addWidget(face, 0, Qt::AlignCenter);
  kit::Build(face, [&] { tvSwitchFace(face, TvPal(false), [&] { return v.Get(); }); });
  win.show();
  auto at = [&](double val) {
    v.Set(val);
    Settle();
    return face->grab().toImage();
  };
  QImage off = at(0), on = at(1);
  // The knob (white) sits at the left when off and at the right when on.
  EXPECT_EQ(off.pixelColor(15, 15), QColor(Qt::white));
  EXPECT_NE(on.pixelColor(15, 15), QColor(Qt::white));
  // x = 37 is the middle of the knob when on, which spans 25 to 49; x = 5 is bare track to its
  // left.
  EXPECT_EQ(on.pixelColor(37, 15), QColor(Qt::white));
  EXPECT_EQ(on.pixelColor(5, 15), controls::Q(TvPal(false).accent));
}

TEST(TvRule, FillsWhileOnWithoutChangingItsSize) {
  QWidget host;
  kit::Signal<bool> on{true};
  QWidget* rule = nullptr;
  kit::Build(&host, [&] { rule = tvRule(&host, TvPal(false), [&] { return on.Get(); }); });
  // The test sets this size itself, so the later check shows that going dark leaves it alone and a
  // layout around the rule would not shift.
  rule->setFixedSize(18, 2);
  EXPECT_TRUE(tvRuleLit(rule));
  on.Set(false);
  Settle();
  EXPECT_FALSE(tvRuleLit(rule));
  EXPECT_EQ(rule->size(), QSize(18, 2));
  EXPECT_EQ(controls::A11yOf(rule), controls::A11y::Hidden);
}

}  // namespace
}  // namespace zorel::ui
