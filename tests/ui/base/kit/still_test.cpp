// The still flag: on for the skin's still setting and for the desktop's reduced motion alike.
#include <gtest/gtest.h>

#include <QObject>
#include <QVariantAnimation>

#include "ui/base/kit/motion.h"
#include "ui/base/kit/reactive.h"

namespace zorel::ui::kit {
namespace {

TEST(KitStill, EitherSettingOrDesktopHoldsEveryAnimationAtItsEnd) {
  struct Case {
    bool setting, desktop, still;
  } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}, {true, true, true}};
  QObject owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setting " << c.setting << ", desktop " << c.desktop);
    SetStill(c.setting);
    SetLessMotion(c.desktop);
    EXPECT_EQ(Still(), c.still);
    double seen = -1;
    QVariantAnimation* a = Animate(&owner, 0, 1, 700, Smooth(), [&](double v) { seen = v; });
    EXPECT_EQ(a == nullptr, c.still);
    if (c.still) { EXPECT_EQ(seen, 1); }  // the end, at once
    if (a) a->stop();
  }
  SetStill(false);
  SetLessMotion(false);
  EXPECT_FALSE(Still());
}

// The window's own moves stop only for the desktop's reduced motion, and a change of colour or
// opacity plays under both.
TEST(KitStill, WindowMotionsAndNonMotionsAreHeldLess) {
  struct Case {
    bool setting, desktop;
    Moves kind;
    bool plays;
  } cases[] = {
      {true, false, Moves::WindowMotion, true},  {false, true, Moves::WindowMotion, false},
      {true, true, Moves::WindowMotion, false},  {true, false, Moves::NonMotion, true},
      {false, true, Moves::NonMotion, true},     {true, true, Moves::NonMotion, true},
      {false, false, Moves::NonMotion, true},    {false, false, Moves::WindowMotion, true},
  };
  QObject owner;
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "setting " << c.setting << ", desktop " << c.desktop << ", kind "
                                      << static_cast<int>(c.kind));
    SetStill(c.setting);
    SetLessMotion(c.desktop);
    double seen = -1;
    QVariantAnimation* a = Animate(&owner, 0, 1, 700, Smooth(), [&](double v) { seen = v; }, c.kind);
    EXPECT_EQ(a != nullptr, c.plays);
    if (!c.plays) { EXPECT_EQ(seen, 1); }
    if (a) {
      EXPECT_EQ(a->state(), QAbstractAnimation::Running);
      a->stop();
    }
  }
  SetStill(false);
  SetLessMotion(false);
}

// A view keyed on the desktop's preference is told when it changes (and only then).
TEST(KitStill, TheDesktopsPreferenceIsTrackedByTheViewsKeyedOnIt) {
  SetLessMotion(false);
  int runs = 0;
  bool seen = true;
  Effect* e = MakeEffect([&] {
    ++runs;
    seen = LessMotion();
  });
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(seen);
  SetLessMotion(true);
  Flush();
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(seen);
  SetLessMotion(true);
  Flush();
  EXPECT_EQ(runs, 2);
  SetLessMotion(false);
  Flush();
  EXPECT_EQ(runs, 3);
  EXPECT_FALSE(seen);
  delete e;
}

}  // namespace
}  // namespace zorel::ui::kit
