/*
 * Checks that a relative-time label rewords itself after the test moves a substitute time source
 * forward and raises the shared AgoClock count.
 */
#include "ui/window/ago_clock.h"

#include <gtest/gtest.h>

#include <QWidget>

#include "i18n/i18n.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/theme/palette.h"
#include "ui/support/render.h"

namespace zorel::ui {
namespace {

// A text made of agoNow ages with the window's 30-second clock, with no snapshot behind it.
TEST(AgoNow, ATextFollowsTheClock) {
  i18n::Set("en");
  using controls::Clock;
  Clock::time_point at = Clock::now();
  Clock::time_point now = at + std::chrono::seconds(20);
  // Holds now by reference, so each assignment to now below changes the time this source returns.
  controls::SetNow([&now] { return now; });
  theme::Pal p = theme::WindowPal(*theme::Palette(false), nullptr, false);
  QWidget host;
  auto* t = controls::MakeText(&host, p, [at] { return "Updated " + agoNow(at); }, {12, 400}, controls::Fixed(p.mute));
  testing::Settle();
  EXPECT_EQ(t->text().toStdString(), "Updated Just now");
  // Whole units are expected with the rest dropped: 3 * 60 + 5 = 185 s reads as 3 min.
  struct Step {
    int seconds;
    const char* want;
  } steps[] = {{61, "Updated 1 min ago"}, {3 * 60 + 5, "Updated 3 min ago"}, {2 * 3600, "Updated 2 h ago"}};
  for (const auto& s : steps) {
    now = at + std::chrono::seconds(s.seconds);
    AgoClock().Set(AgoClock().Peek() + 1);
    testing::Settle();
    EXPECT_EQ(t->text().toStdString(), s.want) << s.seconds;
  }
  // The installed source refers to the local now, so it must not outlive this test.
  controls::SetNow(nullptr);
}

}  // namespace
}  // namespace zorel::ui
