// The places of the settings window and "What's new", kept across runs.
#include <gtest/gtest.h>

#include <QAbstractButton>

#include "fixture.h"
#include "testing/testing.h"
#include "ui/base/controls/widgets.h"
#include "ui/desktop/settings/model.h"
#include "ui/desktop/settings/places.h"

namespace zorel::ui::setwin {
namespace {

TEST(WindowPlaces, SavedPerKeyAndReadBackWhole) {
  zorel::testing::TempDir tmp;
  std::string path = tmp / "windows.json";
  EXPECT_FALSE(ReadWindowPlace(path, "settings"));
  ASSERT_TRUE(WriteWindowPlace(path, "settings", QRect(40, 60, 800, 600)));
  ASSERT_TRUE(WriteWindowPlace(path, "changelog", QRect(10, 20, 500, 400)));
  // Writing one key keeps the other's entry.
  EXPECT_EQ(ReadWindowPlace(path, "settings"), QRect(40, 60, 800, 600));
  EXPECT_EQ(ReadWindowPlace(path, "changelog"), QRect(10, 20, 500, 400));
  EXPECT_FALSE(ReadWindowPlace(path, "other"));
  // Malformed files and entries read as nothing saved, and a save mends the file.
  for (const char* bad : {"", "[1,2]", "{\"settings\": 3}", "{\"settings\": {\"x\": 1, \"y\": 1, \"width\": 0, \"height\": 9}}",
                          "{\"settings\": {\"x\": \"1\", \"y\": 1, \"width\": 9, \"height\": 9}}",
                          "{\"settings\": {\"x\": 1e12, \"y\": 1, \"width\": 9, \"height\": 9}}"}) {
    zorel::testing::WriteFile(path, bad);
    EXPECT_FALSE(ReadWindowPlace(path, "settings")) << bad;
  }
  ASSERT_TRUE(WriteWindowPlace(path, "settings", QRect(1, 2, 700, 500)));
  EXPECT_EQ(ReadWindowPlace(path, "settings"), QRect(1, 2, 700, 500));
}

TEST(WindowPlaces, ARestoredPlaceFitsTheScreensOfNow) {
  std::vector<QRect> one = {QRect(0, 0, 1920, 1080)};
  std::vector<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
  QSize min(680, 440);
  struct Case {
    const char* what;
    QRect saved;
    std::vector<QRect> screens;
    std::optional<QRect> want;
  } cases[] = {
      {"as it was", QRect(100, 100, 760, 660), one, QRect(100, 100, 760, 660)},
      {"grown to the minimum", QRect(100, 100, 300, 200), one, QRect(100, 100, 680, 440)},
      {"shrunk to its screen", QRect(0, 0, 3000, 2000), one, QRect(0, 0, 1920, 1080)},
      {"title above the screen moved down", QRect(100, -30, 760, 660), one, QRect(100, 0, 760, 660)},
      {"on the second screen", QRect(2000, 100, 760, 660), two, QRect(2000, 100, 760, 660)},
      {"its screen unplugged", QRect(2000, 100, 760, 660), one, std::nullopt},
      {"only a sliver shows", QRect(1880, 100, 760, 660), one, std::nullopt},
      {"nothing saved", QRect(), one, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FitWindowPlace(c.saved, c.screens, min), c.want) << c.what;
}

// On a skin whose pick is the bracket the chosen section has no fill: the bracket mark goes
// round it and its name takes the accent line's colour; other skins fill it with the accent.
TEST(SettingsSidebar, BracketSkinsMarkTheChosenItemWithTheBracket) {
  for (const char* skinID : {"machine", "paper"}) {
    fx::Store store;
    auto ui = fx::MakeUI(store.actions(), "en", false, [&](app::Snapshot& s) { s.Settings->Skin = skinID; });
    StateOf(*ui).section.Set("tun");
    auto host = fx::Pane(*ui);
    theme::Pal p = LookPal(*ui, host.get());
    bool bracket = std::string(skinID) == "machine";
    ASSERT_EQ(p.pick == "bracket", bracket) << skinID;
    auto* tun = host->findChild<controls::Button*>("nav:tun");
    auto* dns = host->findChild<controls::Button*>("nav:dns");
    ASSERT_TRUE(tun && dns);
    QColor fill = controls::Q(tun->rest.fill());
    if (bracket) {
      EXPECT_EQ(fill.alpha(), 0) << skinID;
      auto* mark = tun->findChild<QWidget*>("pick-mark");
      ASSERT_TRUE(mark);
      EXPECT_TRUE(mark->isVisible());
      // The mark is drawn: the corner brackets in the accent line (in any window state), on the
      // chosen item only.
      QImage whole = testing::Grab(host.get(), 760, 660);
      QColor line = controls::Q(p.accentLine);
      auto cornerInk = [&](QWidget* item) {
        QPoint at = item->mapTo(host.get(), QPoint(0, 0));
        int n = 0;
        for (int y = 0; y < 4; ++y)
          for (int x = 0; x < 4; ++x) {
            QColor c = whole.pixelColor(at.x() + x, at.y() + y);
            if (std::abs(c.red() - line.red()) + std::abs(c.green() - line.green()) + std::abs(c.blue() - line.blue()) < 90) ++n;
          }
        return n;
      };
      EXPECT_GT(cornerInk(tun), 3);
      EXPECT_EQ(cornerInk(dns), 0);
      testing::Keep(whole, "settings-side-bracket");
    } else {
      EXPECT_EQ(fill, controls::Q(p.accent)) << skinID;
      EXPECT_FALSE(tun->findChild<QWidget*>("pick-mark"));
    }
    EXPECT_EQ(controls::Q(dns->rest.fill()).alpha(), 0) << skinID;
  }
}

}  // namespace
}  // namespace zorel::ui::setwin
