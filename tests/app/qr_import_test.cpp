// Where QR codes found in a screenshot lie on the displays, and the file a code is saved to.
#include <gtest/gtest.h>

#include "app/qr_import.h"
#include "i18n/i18n.h"
#include "testing/testing.h"

namespace zorel::app {
namespace {

using D = Frontend::Display;

qr::ScreenCode code(std::string text, qr::Rect r, int w, int h, int display = 0) {
  return {{std::move(text), r}, display, w, h};
}

TEST(QRSpots, ScaledOntoTheDisplayWhoseShapeFits) {
  // A 1920 × 1080 display captured at 3840 × 2160: f is 0.5.
  auto spots = screenSpots({code("a", {1000, 200, 1400, 600}, 3840, 2160)}, {{0, 0, 1920, 1080}});
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].Display, (D{0, 0, 1920, 1080}));
  ASSERT_EQ(spots[0].Rects.size(), 1u);
  EXPECT_EQ(spots[0].Rects[0], (D{500, 100, 200, 200}));

  // Two codes of one screenshot share its spot; an empty rectangle adds nothing.
  spots = screenSpots({code("a", {0, 0, 10, 10}, 1000, 500), code("b", {20, 20, 40, 40}, 1000, 500),
                       code("c", {5, 5, 5, 9}, 1000, 500)},
                      {{-800, 0, 800, 600}, {0, 0, 2000, 1000}});
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].Display, (D{0, 0, 2000, 1000}));
  EXPECT_EQ(spots[0].Rects, (std::vector<D>{{0, 0, 20, 20}, {40, 40, 40, 40}}));
}

TEST(QRSpots, NoDisplayFitsAWideScreenshot) {
  // Two monitors side by side captured as one wide picture: no spot.
  auto spots = screenSpots({code("a", {10, 10, 50, 50}, 3840, 1080)}, {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}});
  EXPECT_TRUE(spots.empty());
  EXPECT_TRUE(screenSpots({code("a", {10, 10, 50, 50}, 0, 0)}, {{0, 0, 1920, 1080}}).empty());
}

TEST(QRImport, FileNamesAndPictureFiles) {
  i18n::Set("en");
  EXPECT_EQ(qrFileName("a/b:c"), "a-b-c QR code.png");
  testing::TempDir dir;
  auto pic = qr::Encode("trojan://pw@example.net:443#one");
  ASSERT_TRUE(pic.has_value());
  auto png = qr::EncodePNG(*pic, 4);
  ASSERT_TRUE(png.has_value());
  testing::WriteFile(dir / "code.png", *png);
  EXPECT_TRUE(isPictureFile(dir / "code.png"));
  auto text = qrTextOfFile(dir / "code.png");
  ASSERT_TRUE(text.has_value()) << text.error().message();
  EXPECT_EQ(*text, "trojan://pw@example.net:443#one");

  auto blank = qr::EncodePNG(qr::Picture{40, 40, std::vector<uint8_t>(1600, 255)});
  testing::WriteFile(dir / "blank.png", *blank);
  auto none = qrTextOfFile(dir / "blank.png");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "No QR code in this picture");

  testing::WriteFile(dir / "nodes.yaml", "BM proxies:\n  - {name: a, type: socks5, server: 1.2.3.4, port: 1}\n");
  EXPECT_FALSE(isPictureFile(dir / "nodes.yaml"));
  EXPECT_FALSE(isPictureFile(dir / "missing.png"));
}

}  // namespace
}  // namespace zorel::app
