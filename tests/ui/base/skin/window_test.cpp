// The window as a person sees it with a skin chosen: the skin's surface lies under the content.
#include <gtest/gtest.h>

#include <QImage>

#include <set>

#include "ui/support/render.h"
#include "ui/window/render.h"

namespace zorel::ui {
namespace {

TEST(SkinWindow, TheChosenSkinDressesTheWindow) {
  app::Snapshot snap;
  for (auto [skinId, dark] : {std::pair{"christmas", true}, std::pair{"blueprint", false}, std::pair{"paper", false}}) {
    RenderOptions o;
    o.skin = skinId;
    o.dark = dark;
    auto ui = FixtureUI(snap, o);
    QImage img = RenderWindow(ui, o);
    testing::Keep(img, std::string("skin-window-") + skinId);
    // Below the content, the window shows its paper, or the skin's art over it.
    QRgb paper = img.pixel(img.width() / 2, 300);
    int differ = 0, all = 0;
    for (int y = 450; y < img.height(); y += 5) {
      for (int x = 0; x < img.width(); x += 5, all++) differ += img.pixel(x, y) != paper;
    }
    if (std::string(skinId) == "paper") {
      EXPECT_EQ(differ, 0) << skinId;
    } else {
      EXPECT_GT(differ, all / 10) << skinId;
    }
  }
}

}  // namespace
}  // namespace zorel::ui
