// The remembered window place: restored only where a screen still shows its title bar.
#include <gtest/gtest.h>

#include "base/files.h"
#include "testing/testing.h"
#include "ui/window/frontend/place.h"

namespace zorel::ui {
namespace {

TEST(Place, RestoresWhatStillFitsAScreen) {
  const QSize minimum(960, 660);
  // Side by side, the two screens cover x from 0 up to 3200, so a window saved at x 3160 has 40 px
  // left on them and one at 5000 has none.
  const std::vector<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  struct Case {
    const char* name;
    WinPlace saved;
    // Empty when no saved place may be restored.
    std::optional<QRect> want;
  } cases[] = {
      {"as saved", {100, 80, 1100, 800, false}, QRect(100, 80, 1100, 800)},
      {"on the second screen", {2000, 10, 1000, 700, false}, QRect(2000, 10, 1000, 700)},
      {"grown to the minimum", {10, 10, 300, 200, false}, QRect(10, 10, 960, 660)},
      {"shrunk to the screen", {0, 0, 4000, 3000, false}, QRect(0, 0, 1920, 1080)},
      {"title bar above the screen moved down", {100, -30, 1000, 700, false}, QRect(100, 0, 1000, 700)},
      {"on an unplugged screen", {5000, 100, 1000, 700, false}, std::nullopt},
      {"barely showing", {1850, 100, 1000, 700, false}, QRect(1850, 100, 1000, 700)},
      {"nothing saved", {0, 0, 0, 0, false}, std::nullopt},
  };
  // The window saved at x 1850 spans both screens, 70 px on the first and 930 on the second, and
  // keeps its place.
  for (const auto& c : cases) EXPECT_EQ(PlaceOn(c.saved, two, minimum), c.want) << c.name;
  // Only 40 px of the title bar left on any screen: not enough to take hold of.
  EXPECT_EQ(PlaceOn({3160, 100, 1000, 700, false}, two, minimum), std::nullopt);
}

TEST(Place, RoundTripsAndRejectsDamagedFiles) {
  zorel::testing::TempDir tmp;
  std::string path = tmp / "window.json";
  EXPECT_FALSE(ReadPlace(path));
  // The negative y must come back unchanged: moving a title bar down onto a screen is left to
  // PlaceOn.
  WinPlace p{12, -40, 1200, 900, true};
  ASSERT_TRUE(WritePlace(path, p));
  auto back = ReadPlace(path);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
  // In turn: no JSON at all, an array, missing fields, a number given as text, and a height beyond
  // a 32-bit int.
  for (const char* bad : {"", "[]", "{\"x\":1}", "{\"x\":\"1\",\"y\":2,\"width\":3,\"height\":4}",
                          "{\"x\":1,\"y\":2,\"width\":3,\"height\":99999999999}"}) {
    zorel::testing::WriteFile(path, bad);
    EXPECT_FALSE(ReadPlace(path)) << bad;
  }
}

}  // namespace
}  // namespace zorel::ui
