// The skin command's renders: a surface, the adornment boxes and the whole window with the
// demo state, looked at where a person would look; and the demo state itself.
#include "ui/window/skinrender/render.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>

#include <vector>

#include "i18n/i18n.h"
#include "ui/base/controls/format.h"

#include "skin/registry.h"
#include "ui/window/skinrender/fixture.h"
#include "ui/base/skin/canvas.h"
#include "ui/support/render.h"

namespace zorel::ui::skinrender {
namespace {

std::string Pack(const std::string& id) { return std::string(ZOREL_SOURCE_DIR) + "/skins/" + id; }

skinpack::RenderJob Job(const std::string& id, const std::string& surface, int w, int h) {
  skinpack::RenderJob j;
  j.folder = Pack(id);
  j.id = id;
  j.surface = surface;
  j.width = w;
  j.height = h;
  j.scale = 1;
  return j;
}

TEST(SkinRender, AdornmentBoxesAreDrawnWhereTheCommandPutsThem) {
  auto job = Job("christmas", "adorn", 720, 200);
  job.dark = true;
  auto img = RenderImage(job);
  ASSERT_TRUE(img) << img.error().message();
  testing::Keep(*img, "skin-adorn-christmas");
  auto pack = zorel::skin::LoadDir(job.folder);
  ASSERT_TRUE(pack);
  // The primary button (the fourth box, 120 wide, starting after 24 + 220 + 32 + 96 + 32 + 40 + 32)
  // is filled with the pack's accent.
  QColor accent = QColor(QString::fromStdString((*pack)->Accent));
  QColor mid = img->pixelColor(24 + 220 + 32 + 96 + 32 + 40 + 32 + 30, 100 - 10 + 18);
  EXPECT_LT(std::abs(mid.red() - accent.red()) + std::abs(mid.green() - accent.green()) + std::abs(mid.blue() - accent.blue()), 12)
      << mid.name().toStdString() << " vs " << accent.name().toStdString();
  // Outside every box: the dark paper.
  QColor paper = skin::ToQ((*pack)->GetPalette(true).Paper);
  EXPECT_EQ(img->pixelColor(5, 5).name(), paper.name());
}

TEST(SkinRender, SurfacesScaleAndKeepTheirPaper) {
  auto job = Job("aurora", "window", 320, 200);
  job.dark = true;
  job.scale = 2;
  auto img = RenderImage(job);
  ASSERT_TRUE(img) << img.error().message();
  EXPECT_EQ(img->width(), 640);
  EXPECT_EQ(img->height(), 400);
  testing::Keep(*img, "skin-window-aurora");
  auto png = RenderPNG(job);
  ASSERT_TRUE(png);
  EXPECT_EQ(png->substr(1, 3), "PNG");
  job.surface = "map";
  auto pack = zorel::skin::LoadDir(job.folder);
  if (!(*pack)->GetSurface("map")) {
    EXPECT_FALSE(RenderImage(job));
  }
}

TEST(SkinRender, TheWholeWindowWithTheDemoState) {
  auto job = Job("christmas", "app", 1000, 640);
  job.dark = true;
  job.lang = "en";
  auto img = RenderImage(job);
  ASSERT_TRUE(img) << img.error().message();
  testing::Keep(*img, "skin-app-christmas");
  EXPECT_EQ(img->width(), 1000);
  // The pack is registered only for the render.
  EXPECT_EQ(zorel::skin::Get("christmas")->Dir, "");
  // The title bar is drawn (not the bare paper everywhere).
  int differing = 0;
  QColor corner = img->pixelColor(500, 400);
  for (int x = 0; x < 400; x += 4) differing += img->pixelColor(x, 25) != corner;
  EXPECT_GT(differing, 5);
}

// While the window is drawn its views tell ages by the demo moment, not by today; the views'
// clock and the language are put back afterwards.
class NowAtPaint : public QObject {
 public:
  std::vector<controls::Clock::time_point> seen;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) seen.push_back(controls::Now());
    return false;
  }
};

TEST(SkinRender, TheWindowIsDrawnAtTheDemoMoment) {
  const auto before = controls::Clock::time_point(std::chrono::seconds(1'000'000'000));
  controls::SetNow([before] { return before; });
  i18n::Set("ja");
  auto job = Job("christmas", "app", 1000, 640);
  job.lang = "en";
  NowAtPaint watch;
  qApp->installEventFilter(&watch);
  auto img = RenderImage(job);
  qApp->removeEventFilter(&watch);
  ASSERT_TRUE(img) << img.error().message();
  ASSERT_FALSE(watch.seen.empty());
  for (auto t : watch.seen) EXPECT_EQ(t, DemoMoment());
  EXPECT_NE(DemoMoment(), before);
  EXPECT_EQ(controls::Now(), before);
  EXPECT_EQ(i18n::Lang(), "ja");
  controls::SetNow(nullptr);
  i18n::Set("en");
}

TEST(SkinFixture, TicksFollowTheWave) {
  auto t0 = fixtureTick(0);
  EXPECT_EQ(t0.ByRoute.at("default"), 400000);
  EXPECT_EQ(t0.ByRoute.at("ai"), 100000);
  EXPECT_EQ(t0.ByRoute.at("media"), 720000);
  EXPECT_EQ(t0.ByRoute.at("dev"), 60000);
  EXPECT_EQ(t0.ByRoute.at("direct"), 70000);
  EXPECT_EQ(t0.Down, 1350000);
  EXPECT_EQ(t0.Up, 60000);
  EXPECT_EQ(fixtureTick(18).ByRoute.at("dev"), 240000);
  EXPECT_EQ(fixtureTick(19).ByRoute.at("dev"), 61510);
  EXPECT_EQ(fixtureTick(18).Up, 167999);
  EXPECT_EQ(t0.Events.size(), 4u);
  EXPECT_TRUE(t0.Events[3].Failed);
}

TEST(SkinFixture, TheDemoSnapshot) {
  SetFixtureClock([] { return DemoMoment(); });
  auto s = fixture();
  SetFixtureClock(nullptr);
  ASSERT_EQ(s.Routes.size(), 6u);
  EXPECT_EQ(s.Routes[0].Node, "香港 03 IPLC\u200b‹a");
  EXPECT_TRUE(s.Routes[5].Reject);
  ASSERT_EQ(s.Nodes.size(), 8u);
  EXPECT_EQ(s.Nodes[4].Delay, 0);
  EXPECT_EQ(s.Nodes[4].History.size(), 5u);
  EXPECT_FALSE(s.Nodes[7].Where->Place);
  ASSERT_EQ(s.Providers.size(), 4u);
  EXPECT_EQ(s.Providers[0].UpdatedAt, "2026-12-01T09:31:00Z");
  EXPECT_EQ(s.Providers[1].UpdatedAt, "2026-11-28T09:41:00Z");
  EXPECT_EQ((*s.Providers[1].Usage)["download"].get<int64_t>() * 100 / (*s.Providers[1].Usage)["total"].get<int64_t>(), 94);
  // Only provider B is near its quota.
  for (size_t i = 0; i < s.Providers.size(); i++) EXPECT_EQ(s.Providers[i].Warn, i == 1 ? "quota" : "") << i;
  // The exit is the default route's node in Hong Kong; the user is in Shanghai.
  ASSERT_TRUE(s.Exit);
  EXPECT_EQ(s.Exit->Node, s.Routes[0].Node);
  ASSERT_TRUE(s.Exit->Where.Place);
  EXPECT_EQ(s.Exit->Where.Place->Country, "HK");
  EXPECT_EQ(s.Exit->Where.Source, "probe");
  ASSERT_TRUE(s.You && s.You->Place);
  EXPECT_EQ(s.You->Place->City, "上海");
  EXPECT_EQ(s.You->Place->Lat, 31.2);
  EXPECT_EQ(s.You->Source, "probe");
}

}  // namespace
}  // namespace zorel::ui::skinrender
