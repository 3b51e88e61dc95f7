/*
 * Renders small skin packs into images and checks pixels, cached layer pictures, repaint timers
 * and widget geometry. Most tests build a pack from JSON text, derive a palette from it and paint
 * the pack's window surface; a few load the built-in skins instead. Drawing takes two routes:
 * straight through the canvas, which serves as the reference, and through PaintLayers, which adds
 * the bake cache, the clock and requests for a later repaint. The cache, the fixed clock, the
 * still switch and the chosen renderer are shared by the whole process, so tests that depend on
 * one set it first and many put it back at the end.
 */
#include "ui/base/skin/surface.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "skin/builtin.h"
#include "skin/registry.h"
#include "ui/support/render.h"
#include "ui/base/controls/accessible.h"
#include "ui/base/kit/motion.h"
#include "ui/base/skin/canvas.h"
#include "ui/base/skin/logo.h"
#include "ui/base/skin/renderer.h"
#include "ui/base/skin/skins.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::skin {
namespace {

namespace sk = zorel::skin;
using theme::Pal;

// Returns a private copy of a registered skin's palette, or null when no skin has the id. If the
// wanted light or dark variant is absent, the other one stands in.
std::shared_ptr<Pal> PalFor(const std::string& id, bool dark) {
  LoadSkins();
  for (const auto& s : theme::Skins()) {
    if (s.id != id) continue;
    auto p = dark ? (s.dark ? s.dark : s.light) : (s.light ? s.light : s.dark);
    // The accent is set on a copy, because the registered palette is shared and a change to it
    // would carry over into later tests.
    auto copy = std::make_shared<Pal>(*p);
    copy->setAccent(s.accent);
    return copy;
  }
  return nullptr;
}

// A pack made from JSON text in memory.
sk::PackPtr Pack(const std::string& items, const std::string& layerKeys = "", const std::string& packKeys = "") {
  // Serves a single file, skin.json, from the string d; reading any other name fails, so a pack
  // built on it cannot bring assets of its own.
  struct Mem : sk::FileSystem {
    std::string d;
    Result<std::string> Read(const std::string& rel, size_t) const override {
      if (rel == "skin.json") return d;
      return Fail("no such file");
    }
    Result<std::vector<std::string>> Files() const override { return std::vector<std::string>{"skin.json"}; }
  };
  auto fs = std::make_shared<Mem>();
  // The extra keys are pasted in as raw text ahead of another key, so a non-empty layerKeys or
  // packKeys must end with a comma, as in "motion": "frames", for a layer.
  fs->d = R"({"id": "tt", )" + packKeys + R"("light": {"paper": "#ffffff", "ink": "#000000"}, "dark": {"paper": "#000000", "ink": "#ffffff"},
    "surfaces": {"window": {"layers": [{)" + layerKeys + R"("items": )" + items + "}]}}}";
  auto p = sk::load(fs, "");
  EXPECT_TRUE(p.has_value()) << p.error().message();
  return *p;
}

// The accent is the same for every pack, so two palettes made from one pack and one variant give
// the same look.
std::shared_ptr<Pal> PalOf(const sk::PackPtr& p, bool dark) {
  auto pal = PackPal(p, dark ? p->Dark.get() : p->Light.get());
  pal->setAccent("#DDFB4C");
  return pal;
}

// Draws the window layers directly, with no palette, cache or timer involved. BakedEqualsLive uses
// this picture as its reference.
QImage Live(const sk::PackPtr& pack, bool dark, int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  // The ground matches the variant: dark tests look for light ink on black, light tests for dark
  // ink on white.
  img.fill(dark ? Qt::black : Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, true);
  QtCanvas c(p);
  sk::Env env;
  env.Dark = dark;
  for (const auto& l : pack->GetSurface("window")->Layers) sk::DrawLayer(*pack, &c, *l, env, 0, 0, float(w), float(h));
  return img;
}

int Gray(QRgb c) { return qGray(c); }

TEST(SkinRender, GlowIsBrightestAtItsCentre) {
  auto pack = Pack(R"([{"kind": "glow", "at": [50, 50], "r": 40, "color": "#ffffff"}])");
  QImage img = Live(pack, true, 100, 100);
  testing::Keep(img, "skin-item-glow");
  // The glow spans x = 10 to 90. Pixel 66 lies 16 from the centre, 0.4 of the radius, where 45 %
  // of 255 is about 115; pixel 89 is just inside the rim and nearly black.
  int centre = Gray(img.pixel(50, 50)), mid = Gray(img.pixel(66, 50)), edge = Gray(img.pixel(89, 50));
  EXPECT_GT(centre, 240);
  EXPECT_GT(centre, mid);
  EXPECT_GT(mid, edge);
  EXPECT_NEAR(mid, 115, 6);  // 16 from the centre: 45 % of the light
  EXPECT_LT(edge, 5);
}

TEST(SkinRender, ScanLinesAlternateAtTheirPitch) {
  auto pack = Pack(R"([{"kind": "lines", "step": 4, "width": 1, "color": "#000000"}])");
  QImage img = Live(pack, false, 40, 40);
  testing::Keep(img, "skin-item-lines");
  // Sixteen rows cover four periods of the pitch: rows 0, 4, 8 and 12 are dark and the three rows
  // after each stay light. A line placed half a pixel off would smear over two rows and fail both
  // limits.
  for (int y = 0; y < 16; y++) {
    int g = Gray(img.pixel(20, y));
    if (y % 4 == 0) {
      EXPECT_LT(g, 20) << y;
    } else {
      EXPECT_GT(g, 235) << y;
    }
  }
}

// A larger density number gives fewer items: 800 on the right half has to leave less than a
// quarter of the ink that 100 leaves on the left, yet not none.
TEST(SkinRender, ScatterDensityFollowsItsField) {
  auto pack = Pack(R"([{"kind": "scatter", "region": {"rect": [0, 0, "50%", "100%"]}, "density": 100,
      "item": {"kind": "rect", "size": [2, 2], "fill": "#000000"}},
    {"kind": "scatter", "region": {"rect": ["50%", 0, "100%", "100%"]}, "density": 800, "seed": 9,
      "item": {"kind": "rect", "size": [2, 2], "fill": "#000000"}}])");
  QImage img = Live(pack, false, 200, 200);
  testing::Keep(img, "skin-item-scatter");
  int left = 0, right = 0;
  for (int y = 0; y < 200; y++) {
    // The outer choice picks the counter and the last one the amount. A dark pixel adds 1 to its
    // own half; a light pixel goes to left but adds 0.
    for (int x = 0; x < 200; x++) (Gray(img.pixel(x, y)) < 128 ? (x < 100 ? left : right) : left) += Gray(img.pixel(x, y)) < 128 ? 1 : 0;
  }
  EXPECT_GT(left, right * 4);
  EXPECT_GT(right, 0);
}

TEST(SkinRender, EveryItemKindDraws) {
  // One item kind with a pixel it is sure to cover. A negative x means that no single pixel can be
  // foretold, and the test counts dark pixels instead.
  struct Case {
    const char* name;
    const char* items;
    int x, y;  // a point the item paints
  };
  // The points avoid chance hits: for the grid, x = 20 is on a vertical line while y = 5 lies
  // between two horizontal ones. The arc bulges upwards from its chord at y = 50 to y = 20, so
  // (50, 35) is inside it.
  const Case cases[] = {
      {"rect", R"([{"kind": "rect", "at": [10, 10], "size": [20, 20], "radius": 4, "fill": "#000000"}])", 20, 20},
      {"circle", R"([{"kind": "circle", "at": [50, 50], "r": 10, "fill": "#000000"}])", 50, 50},
      {"path", R"([{"kind": "path", "d": "M10 10 L90 10 L50 90 Z", "fill": "#000000"}])", 50, 30},
      {"arc", R"([{"kind": "path", "d": "M20 50 A30 30 0 0 1 80 50 Z", "fill": "#000000"}])", 50, 35},
      {"line", R"([{"kind": "line", "at": [0, 50], "to": [100, 50], "width": 3, "color": "#000000"}])", 50, 50},
      {"fill", R"([{"kind": "fill", "fill": {"linear": {"angle": 0, "stops": [["#000000", 0], ["#ffffff", 1]]}}}])", 5, 50},
      {"vignette", R"([{"kind": "vignette", "color": "#000000"}])", 1, 1},
      {"grid", R"([{"kind": "grid", "step": 10, "width": 1, "color": "#000000"}])", 20, 5},
      {"dots", R"([{"kind": "dots", "step": 10, "r": 3, "color": "#000000"}])", 20, 20},
      {"grain", R"([{"kind": "grain", "amount": 50, "color": "#000000"}])", -1, -1},
      {"text", R"([{"kind": "text", "at": [5, 40], "text": {"en": "Skin", "zh": "皮肤"}, "size": 30, "color": "#000000"}])", -1, -1},
      {"ridge", R"([{"kind": "ridge", "edge": "bottom", "depth": [20, 30], "bumps": 3, "fill": "#000000"}])", 50, 95},
      {"along", R"([{"kind": "along", "curve": {"d": "M0 50 L100 50"}, "every": 10, "item": {"kind": "circle", "r": 3, "fill": "#000000"}}])", 50, 50},
      {"group", R"([{"kind": "group", "at": [50, 50], "scale": 2, "rotate": 45, "items": [{"kind": "rect", "size": [10, 10], "origin": "center", "fill": "#000000"}]}])", 50, 50},
  };
  for (const auto& c : cases) {
    auto pack = Pack(c.items);
    QImage img = Live(pack, false, 100, 100);
    testing::Keep(img, std::string("skin-item-") + c.name);
    if (c.x >= 0) {
      EXPECT_LT(Gray(img.pixel(c.x, c.y)), 100) << c.name;
    } else {
      // Grain and text pass on quantity: more than 20 of the 10,000 pixels must be darker than
      // 200.
      int dark = 0;
      for (int y = 0; y < 100; y++) {
        for (int x = 0; x < 100; x++) dark += Gray(img.pixel(x, y)) < 200;
      }
      EXPECT_GT(dark, 20) << c.name;
    }
  }
}

TEST(SkinRender, ParticlesFallWithTheClock) {
  auto pack = Pack(R"([{"kind": "particles", "density": 200, "size": [3, 3], "speed": [20, 20], "alpha": [1, 1], "color": "#ffffff", "fps": 20}])",
                   R"("motion": "frames",)");
  auto pal = PalOf(pack, true);
  // Paints the layers as they look at clock value t. The clock is fixed only for the length of one
  // paint and released again, so nothing after it runs on a frozen time.
  auto frame = [&](double t) {
    SetFixedClock(t, 0);
    QImage img(100, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    PaintLayers(p, *pal, pack->GetSurface("window")->Layers, "particles", false, QRectF(0, 0, 100, 100), nullptr);
    p.end();
    ClearFixedClock();
    return img;
  };
  // Two paints at the same clock value must match pixel for pixel, which shows that particle
  // places come from the clock and not from a running state; half a unit later the picture must
  // differ.
  QImage a = frame(1), b = frame(1), c = frame(1.5);
  testing::Keep(a, "skin-item-particles");
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  int lit = 0;
  for (int y = 0; y < 100; y++) {
    for (int x = 0; x < 100; x++) lit += Gray(a.pixel(x, y)) > 60;
  }
  EXPECT_GT(lit, 50);
}

// The smoothstep from a to b at x.
double Smooth(double a, double b, double x) {
  double t = std::clamp((x - a) / (b - a), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// One opaque white particle of shape, turned by angle, its box wide drawn at scale in the middle
// of an image that fits it with 4 device pixels to spare on each side.
QImage OneParticle(int shape, float box, double scale, double angle) {
  // The image is measured in device pixels: a box of 5.2 at scale 2 covers 10.4, rounded up to 11,
  // and the margins make it 19.
  int size = int(std::ceil(box * scale)) + 8;
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.scale(scale, scale);
  QtCanvas canvas(p);
  // The painter is scaled, so the centre is needed in its own units: 19 device pixels at scale 2
  // put it at 4.75, which lands on device position 9.5.
  double mid = size / scale / 2;
  std::vector<float> sq = {float(mid - box / 2), float(mid - box / 2), box};
  // The turn is handed over as a cosine and a sine, not as an angle; the shape number comes just
  // before them.
  std::vector<float> inst = {1, float(shape), float(std::cos(angle)), float(std::sin(angle))};
  canvas.Particles(sq, inst, sk::Color{255, 255, 255, 255});
  p.end();
  return img;
}

// A star's rays are at least 1.2 device pixels wide plus a soft pixel, whatever the star's size
// and the scale it is drawn at: the ink a star leaves is that of its coverage (the distance to
// the nearest of its three lines against max(0.09 r, 0.6 px), fading out at r), summed over
// the device pixels, and its rays reach full strength.
TEST(SkinRender, StarRaysKeepTheirDevicePixelWidth) {
  // Small boxes reach the lower limit of the ray width and large ones do not: box 5.2 at scale 1
  // has r = 2.6 and 0.09 r = 0.234, so 0.6 applies, while box 40 has r = 20 and uses 1.8.
  struct Case {
    float box;
    double scale;
  } cases[] = {{5.2f, 1}, {5.2f, 2}, {3.2f, 1}, {12, 1}, {40, 1}, {40, 2}};
  for (const auto& c : cases) {
    QImage img = OneParticle(1, c.box, c.scale, 0.4);  // a star6
    int size = img.width();
    double r = c.box * c.scale / 2, w = std::max(0.09 * r, 0.6), drawn = 0, want = 0, peak = 0;
    for (int y = 0; y < size; y++) {
      for (int x = 0; x < size; x++) {
        double a = qAlpha(img.pixel(x, y)) / 255.0;
        drawn += a;
        peak = std::max(peak, a);
        // Distances run from the pixel's centre, hence the 0.5, to the middle of the image. l
        // starts out huge so that the first line always replaces it.
        double dx = x + 0.5 - size / 2.0, dy = y + 0.5 - size / 2.0, l = 1e9;
        for (int k = 0; k < 3; k++) {
          // Three lines through the centre, 60 degrees apart, make the six rays. The first has the
          // same 0.4 turn that OneParticle was given; the two must change together.
          double t = 0.4 + k * M_PI / 3;
          l = std::min(l, std::fabs(-std::sin(t) * dx + std::cos(t) * dy));
        }
        // Two fades multiply: one across the ray, from w to w + 1, and one along it over the last
        // pixel before r.
        want += (1 - Smooth(w, w + 1, l)) * (1 - Smooth(r - 1, r, std::hypot(dx, dy)));
      }
    }
    EXPECT_NEAR(drawn / want, 1, 0.25) << c.box << " at " << c.scale << ": " << drawn << " vs " << want;
    // The summed ink alone could be right for rays that are too wide and too faint, so the
    // strongest pixel is checked as well.
    EXPECT_GT(peak, 0.9) << c.box << " at " << c.scale;
  }
}

// Petals and squares end in an edge one device pixel soft at every size and scale: the drawn
// alpha of each device pixel follows the coverage across it (a petal: an ellipse of half
// axes r and 0.55 r along the angle, full to 1 - px / r of its normalised radius; a square of
// half side 0.7 r, full to 0.7 r - px), so small ones are neither hard-edged nor heavier.
TEST(SkinRender, PetalsAndSquaresHaveAOnePixelSoftEdge) {
  // Shape 2 is the petal and 3 the square. A petal with box 4.4 has r = 2.2 and is full up to 1 -
  // 1/2.2, about 0.55 of its normalised radius; a square with box 12 has r = 6 and fades between
  // 3.2 and 4.2 from its centre.
  struct Case {
    int shape;
    float box;
    double scale;
  } cases[] = {{2, 4.4f, 1}, {2, 6.6f, 1}, {2, 13, 1}, {2, 6.6f, 2}, {2, 40, 1},
               {3, 3.2f, 1}, {3, 6.4f, 1}, {3, 12, 1}, {3, 6.4f, 2}, {3, 40, 1}};
  const double angle = 0.4;
  for (const auto& c : cases) {
    QImage img = OneParticle(c.shape, c.box, c.scale, angle);
    int size = img.width();
    double r = c.box * c.scale / 2, drawn = 0, want = 0, worst = 0;
    for (int y = 0; y < size; y++) {
      for (int x = 0; x < size; x++) {
        double a = qAlpha(img.pixel(x, y)) / 255.0;
        // The coverage over the pixel, sampled 8 × 8 across it.
        double cov = 0;
        // A small shape's edge changes much within one pixel, so a single sample at the centre
        // would misjudge the coverage; 64 samples are averaged.
        for (int sy = 0; sy < 8; sy++) {
          for (int sx = 0; sx < 8; sx++) {
            double dx = x + (sx + 0.5) / 8 - size / 2.0, dy = y + (sy + 0.5) / 8 - size / 2.0;
            // Turns the sample back by the particle's angle, so that the ellipse and the square
            // can be measured along their own axes.
            double qx = std::cos(angle) * dx + std::sin(angle) * dy, qy = -std::sin(angle) * dx + std::cos(angle) * dy;
            // The petal's distance is normalised, with 1 on the rim, so one device pixel is 1 / r
            // there; the square's is in pixels and fades over exactly 1.
            if (c.shape == 2) cov += 1 - Smooth(1 - 1 / r, 1, std::hypot(qx / r, qy / (0.55 * r)));
            else cov += 1 - Smooth(0.7 * r - 1, 0.7 * r, std::max(std::fabs(qx), std::fabs(qy)));
          }
        }
        cov /= 64;
        drawn += a;
        want += cov;
        // The largest error of a single pixel exposes a misplaced or misshapen edge whose surplus
        // and shortage cancel out in the sums.
        worst = std::max(worst, std::fabs(a - cov));
      }
    }
    std::string name = (c.shape == 2 ? "petal " : "square ") + std::to_string(c.box) + " at " + std::to_string(c.scale);
    EXPECT_NEAR(drawn / want, 1, 0.12) << name << ": " << drawn << " vs " << want;
    EXPECT_LT(worst, 0.4) << name;
  }
}

TEST(SkinRender, BakedEqualsLive) {
  auto pack = Pack(R"([{"kind": "glow", "at": [60, 40], "r": 50, "color": "#ff0000@0.6"},
    {"kind": "rect", "at": [10, 10], "size": [40, 30], "fill": "#0000ff@0.5"},
    {"kind": "path", "d": "M0 80 Q60 40 120 80 Z", "fill": "#00ff00@0.5"}])");
  auto pal = PalOf(pack, false);
  // The cache must be empty here, so that the first paint has to draw and the list of names below
  // holds this test's entry alone.
  TrimBakes();
  QImage live = Live(pack, false, 120, 80);
  auto baked = [&] {
    QImage img(120, 80, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    QPainter p(&img);
    PaintLayers(p, *pal, pack->GetSurface("window")->Layers, "bake-test", false, QRectF(0, 0, 120, 80), nullptr);
    return img;
  };
  QImage first = baked();
  QImage second = baked();  // the redraw round: drawn afresh, not over itself
  QImage third = baked();   // from the cache
  // An entry is named after the run passed to PaintLayers, followed by # and its index. Three
  // paints share one entry.
  EXPECT_EQ(BakeNames(), std::vector<std::string>{"bake-test#0"});
  for (const QImage* img : {&first, &second, &third}) {
    // The largest difference in any colour channel. Three levels of 255 are let through for the
    // rounding of half-transparent colours that are blended by way of a stored picture.
    int worst = 0;
    for (int y = 0; y < 80; y++) {
      for (int x = 0; x < 120; x++) {
        QRgb a = live.pixel(x, y), b = img->pixel(x, y);
        worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
      }
    }
    EXPECT_LE(worst, 3);
  }
  TrimBakes();
}

// Layers with 1, 13 and 1 items end up in two entries, not three, so a bake can hold more than one
// layer. The later paints reuse the run name with fewer layers, then with no area, and entries no
// longer needed must go.
TEST(SkinRender, BatchesAndStaleEntries) {
  std::string paths;
  // The comma goes before each path except the first, since JSON allows none at the end of a list.
  for (int i = 0; i < 13; i++) paths += std::string(i ? "," : "") + R"({"kind": "path", "d": "M0 0 L5 5 L0 5 Z", "fill": "#000000"})";
  struct Mem : sk::FileSystem {
    std::string d;
    Result<std::string> Read(const std::string& rel, size_t) const override {
      if (rel == "skin.json") return d;
      return Fail("no such file");
    }
    Result<std::vector<std::string>> Files() const override { return std::vector<std::string>{"skin.json"}; }
  };
  auto fs = std::make_shared<Mem>();
  fs->d = R"({"id": "bb", "light": {"paper": "#ffffff", "ink": "#000000"}, "surfaces": {"window": {"layers": [
    {"items": [{"kind": "rect", "size": [5, 5], "fill": "#000000"}]},
    {"items": [)" + paths + R"(]},
    {"items": [{"kind": "rect", "size": [5, 5], "fill": "#000000"}]}]}}})";
  auto pack = *sk::load(fs, "");
  auto pal = PalOf(pack, false);
  TrimBakes();
  QImage img(50, 50, QImage::Format_ARGB32_Premultiplied);
  {
    // The braces end this painter before the next one opens, as a QImage takes only one active
    // painter at a time. The image is never filled, because only the names of the entries are
    // checked.
    QPainter p(&img);
    PaintLayers(p, *pal, pack->GetSurface("window")->Layers, "run", false, QRectF(0, 0, 50, 50), nullptr);
  }
  EXPECT_EQ(BakeNames(), (std::vector<std::string>{"run#0", "run#1"}));
  {
    QPainter p(&img);
    // Only the first layer is passed under the same run name, so run#1 has nothing left to show
    // and must disappear while run#0 stays.
    std::vector<std::shared_ptr<const sk::Layer>> one{pack->GetSurface("window")->Layers[0]};
    PaintLayers(p, *pal, one, "run", false, QRectF(0, 0, 50, 50), nullptr);
  }
  EXPECT_EQ(BakeNames(), std::vector<std::string>{"run#0"});
  {
    // an empty area removes the entry and bakes nothing
    QPainter p(&img);
    PaintLayers(p, *pal, pack->GetSurface("window")->Layers, "run", false, QRectF(0, 0, 0, 50), nullptr);
  }
  EXPECT_TRUE(BakeNames().empty());
  TrimBakes();
}

TEST(SkinRender, ResizingDrawsDirectlyUntilTheSizeSettles) {
  auto pack = Pack(R"([{"kind": "rect", "size": [5, 5], "fill": "#000000"}])");
  auto pal = PalOf(pack, false);
  TrimBakes();
  QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
  // Holds the delay of the latest repaint request; PaintLayers hands it to the callback in
  // milliseconds.
  int asked = 0;
  auto paint = [&](int w) {
    QPainter p(&img);
    PaintLayers(p, *pal, pack->GetSurface("window")->Layers, "resize", false, QRectF(0, 0, w, 100),
                [&](int ms) { asked = ms; });
  };
  paint(100);
  // The count is taken after the first paint, so the checks below measure only what the resizing
  // and the new accent add.
  int bakes = BakeCount();
  paint(110);
  paint(120);
  EXPECT_EQ(BakeCount(), bakes);  // a size change alone waits
  EXPECT_GT(asked, 200);
  EXPECT_LE(asked, 250);
  // A change of look bakes at once.
  pal->setAccent("#FF6A3D");
  paint(120);
  EXPECT_EQ(BakeCount(), bakes + 1);
  TrimBakes();
}

TEST(SkinRender, SurfacesMakeOneBoxPerRun) {
  auto pal = PalFor("christmas", true);
  ASSERT_NE(pal, nullptr);
  // Layers are split into runs, and each run gets a widget of its own, so the moving snowfall can
  // repaint without the still art beneath it.
  auto runs = Runs(*pal->pack->GetSurface("window"));
  ASSERT_EQ(runs.size(), 2u);  // everything up to the snowfall, then the snowfall alone
  EXPECT_EQ(runs[1].size(), 1u);
  EXPECT_EQ(runs[1][0]->ID, "snowfall");
  QWidget host;
  host.resize(1060, 760);
  QWidget* box = SkinSurface(&host, pal, "window", "window");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->findChildren<QWidget*>().size(), 2);
  // A skin without a window surface gives no widget at all, so callers must expect null.
  EXPECT_EQ(SkinSurface(&host, PalFor("paper", false), "window", "window"), nullptr);

  // Adornments follow their control and reach the pack's room above it.
  QWidget button(&host);
  button.setGeometry(100, 100, 120, 32);
  host.show();
  QWidget* ad = Adorn(&button, pal, "round-button", 16);
  ASSERT_NE(ad, nullptr);
  // The ornament keeps the button's width and bottom edge and begins 8 above it: y = 100 - 8 = 92
  // and height 32 + 8 = 40.
  EXPECT_EQ(ad->geometry(), QRect(100, 92, 120, 40));
  button.move(200, 300);
  // The new place holds straight after move(), with no turn of the event loop in between.
  EXPECT_EQ(ad->geometry(), QRect(200, 292, 120, 40));
  // A surface name that the pack lacks also yields null.
  EXPECT_EQ(Adorn(&button, pal, "tab-bar-none", 16), nullptr);
  QImage img(240, 60, QImage::Format_ARGB32_Premultiplied);
  img.fill(QColor("#0a1c14"));
  ad->render(&img, QPoint(0, 0));
  testing::Keep(img, "skin-adorn-drift");

  // The surface, its runs and the ornament are drawing only: screen readers skip them.
  std::vector<QWidget*> drawn = {box, ad};
  // The run widgets are children of the box and have accessible interfaces of their own, so hiding
  // the box alone would not cover them.
  for (QWidget* run : box->findChildren<QWidget*>()) drawn.push_back(run);
  for (QWidget* w : drawn) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
    ASSERT_NE(a, nullptr) << w->objectName().toStdString();
    EXPECT_EQ(a->role(), QAccessible::NoRole) << w->objectName().toStdString();
    EXPECT_TRUE(a->state().invisible) << w->objectName().toStdString();
    EXPECT_TRUE(a->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
  }
}

TEST(SkinRender, LogoMark) {
  QWidget host;
  QWidget* m = LogoMark(&host, 188, Qt::black);
  // The size asked for is the height; the mark is slightly wider, 194 to 188.
  EXPECT_EQ(m->size(), QSize(194, 188));
  EXPECT_EQ(m->accessibleName(), "Zorel");
  QImage img(194, 188, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  m->render(&img);
  testing::Keep(img, "skin-logo");
  EXPECT_LT(Gray(img.pixel(12, 66)), 60);  // the stroke starts at (15 − 3, 69 − 6)
  EXPECT_GT(Gray(img.pixel(97, 3)), 200);
}

// The logo tile is a picture beside the program's name: it is not listed for screen readers,
// whoever places it, also once the controls' own accessibility (asked first) is in place.
TEST(SkinRender, LogoTileIsUnlisted) {
  QWidget host;
  QWidget* tile = LogoTile(&host, theme::PaperLight(), 56);
  // Qt asks the accessibility factory installed last first. Installing the controls' own after the
  // tile exists, and before the first query, puts it ahead of one the tile may have brought along.
  controls::InstallAccessibility();
  EXPECT_EQ(tile->size(), QSize(56, 56));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(tile);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->role(), QAccessible::NoRole);
  EXPECT_TRUE(a->state().invisible);
  EXPECT_TRUE(a->text(QAccessible::Name).isEmpty());
}

}  // namespace
}  // namespace zorel::ui::skin

namespace zorel::ui::skin {
namespace {

TEST(SkinMotion, StillStopsEveryTimerAndShortPeriodsAreSafe) {
  auto frames = Pack(R"([{"kind": "particles", "density": 1500, "color": "#ffffff", "fps": 0}])", R"("motion": "frames",)");
  auto twinkle = Pack(R"([{"kind": "rect", "size": [5, 5], "fill": "#ffffff", "alpha": {"blink": [0, 1]}}])", R"("motion": "twinkle",)");
  QImage img(800, 100, QImage::Format_ARGB32_Premultiplied);
  // Returns the delay the paint asked for, or -1 if it asked for no repaint, which tells a still
  // layer from one with a very short period.
  auto asked = [&](const zorel::skin::PackPtr& pack) {
    int ms = -1;
    QPainter p(&img);
    PaintLayers(p, *PalOf(pack, true), pack->GetSurface("window")->Layers, "motion", false, QRectF(0, 0, 800, 100),
                [&](int m) { ms = m; });
    return ms;
  };
  kit::SetStill(false);
  // Both gates have to be open for a frames layer to ask for a timer: motion not stilled and an
  // accelerated renderer.
  SetRenderer(true);
  EXPECT_EQ(asked(frames), 33);  // an fps of 0 runs at 30
  int t = asked(twinkle);
  EXPECT_GT(t, 0);
  EXPECT_LE(t, 901);
  // A short period steps as often as it says, down to the one millisecond the loader allows.
  for (auto [period, most] : {std::pair{"20", 21}, std::pair{"1", 2}, std::pair{"0.4", 2}}) {
    SCOPED_TRACE(period);
    auto quick = Pack(R"([{"kind": "rect", "size": [5, 5], "fill": "#ffffff", "alpha": {"blink": [0, 1]}}])", R"("motion": "twinkle",)",
                      std::string(R"("motion": {"twinkle": )") + period + "},");
    int q = asked(quick);
    EXPECT_GT(q, 0);
    EXPECT_LE(q, most);
  }
  kit::SetStill(true);
  EXPECT_EQ(asked(frames), -1);
  EXPECT_EQ(asked(twinkle), -1);
  kit::SetStill(false);
  // An empty value takes the renderer back to not yet probed, so the choice made here does not
  // reach other tests.
  SetRenderer(std::nullopt);
}

// Frames layers move on an accelerated renderer only. Elsewhere they show their first frame,
// ask for no frame timer, and an inactive window has no moving frame to keep; twinkle layers
// still step. The renderer is probed once, outside painting; until then a frames layer holds
// still and asks to be painted again.
TEST(SkinMotion, FramesMoveOnlyOnAnAcceleratedRenderer) {
  auto pack = Pack(R"([{"kind": "particles", "density": 400, "size": [3, 3], "speed": [40, 40], "alpha": [1, 1], "color": "#ffffff", "fps": 20}])",
                   R"("motion": "frames",)");
  auto twinkle = Pack(R"([{"kind": "rect", "size": [5, 5], "fill": "#ffffff", "alpha": {"blink": [0, 1]}}])", R"("motion": "twinkle",)");
  auto pal = PalOf(pack, true);
  auto paint = [&](const zorel::skin::PackPtr& pk, const std::string& run, bool inactive, int* asked) {
    QImage img(800, 100, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    PaintLayers(p, *PalOf(pk, true), pk->GetSurface("window")->Layers, run, inactive, QRectF(0, 0, 800, 100),
                [asked](int m) {
                  // Callers that don't care about the delay pass null.
                  if (asked) *asked = m;
                });
    return img;
  };
  // Clock value 0 gives the first frame, against which the still cases below are compared.
  SetFixedClock(0, 0);
  QImage first = paint(pack, "gate-first", false, nullptr);
  ClearFixedClock();
  kit::SetStill(false);
  struct Case {
    const char* name;
    bool accelerated;
  };
  for (const Case& c : std::vector<Case>{{"accelerated", true}, {"software", false}}) {
    SCOPED_TRACE(c.name);
    SetRenderer(c.accelerated);
    // Each case has its own run name, because the frame kept for an inactive window belongs to a
    // run; a shared name could show the software case a frame from the accelerated one.
    std::string run = std::string("gate-") + c.name;
    int asked = -1;
    QImage now = paint(pack, run, false, &asked);
    int inactiveAsked = -1;
    // Must follow the active paint of the same run, which leaves the frame that an inactive window
    // goes on showing.
    QImage kept = paint(pack, run, true, &inactiveAsked);
    EXPECT_EQ(inactiveAsked, -1) << "an inactive window does not move";
    if (c.accelerated) {
      EXPECT_EQ(asked, 50);  // 20 frames a second
      EXPECT_NE(now, first) << "the clock moved the particles";
      EXPECT_EQ(kept, now) << "an inactive window keeps the last moving frame";
    } else {
      EXPECT_EQ(asked, -1);
      EXPECT_EQ(now, first);
      EXPECT_EQ(kept, first);
    }
    int stepped = -1;
    paint(twinkle, run + "-twinkle", false, &stepped);
    EXPECT_GT(stepped, 0) << "twinkle layers are not gated";
  }
  // Not probed yet: still, and painted again shortly; the probe runs on the event loop (this
  // headless platform counts as not accelerated).
  SetRenderer(std::nullopt);
  EXPECT_EQ(RendererNow(), Renderer::Unknown);
  int asked = -1;
  EXPECT_EQ(paint(pack, "gate-unknown", false, &asked), first);
  // The layer asks for another paint after 100 ms although it holds still; without that request it
  // would stay on its first frame once the probe had found an accelerated renderer.
  EXPECT_EQ(asked, 100);
  EXPECT_EQ(RendererNow(), Renderer::Unknown) << "no probe inside painting";
  // Lets the event loop turn, which is where the probe runs; before this the state must still be
  // Unknown.
  testing::Settle();
  EXPECT_EQ(RendererNow(), Renderer::Software);
  SetRenderer(std::nullopt);
}

TEST(SkinMotion, WhatCountsAsAnAcceleratedRenderer) {
  struct Case {
    const char* platform;
    bool softwareAsked;
    const char* renderer;
    bool accelerated;
  };
  // The renderer's name decides only if the platform shows real windows and software drawing was
  // not asked for. The text LLVM is no proof of software: the second row has it and is
  // accelerated, while llvmpipe is not. An empty name counts as software.
  for (const Case& c : std::vector<Case>{
           {"xcb", false, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", true},
           {"wayland", false, "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", true},
           {"xcb", false, "NVIDIA GeForce RTX 3060/PCIe/SSE2", true},
           {"xcb", false, "llvmpipe (LLVM 15.0.6, 256 bits)", false},
           {"wayland", false, "softpipe", false},
           {"xcb", false, "Software Rasterizer", false},
           {"xcb", false, "", false},  // no OpenGL context on this display
           {"xcb", true, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
           {"offscreen", false, "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
           {"minimal", false, "NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
           {"vnc", false, "NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
       }) {
    EXPECT_EQ(AcceleratedBy(c.platform, c.softwareAsked, c.renderer), c.accelerated)
        << c.platform << " " << c.softwareAsked << " " << c.renderer;
  }
}

}  // namespace
}  // namespace zorel::ui::skin

namespace zorel::ui::skin {
namespace {

TEST(SkinRender, CardsShowTheWindowSurfaceStill) {
  auto pal = PalFor("christmas", true);
  ASSERT_NE(pal, nullptr);
  // Motion is allowed on purpose, so that equal pictures prove the card itself holds still and not
  // the switch.
  kit::SetStill(false);
  auto card = [&] {
    QImage img(300, 180, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    CardSurface(p, *pal, "pick-christmas", QRectF(0, 0, 300, 180));
    return img;
  };
  QImage a = card();
  testing::Keep(a, "skin-card-christmas");
  QImage b = card();
  EXPECT_EQ(a, b);  // a card never moves, whatever the clock
  int lit = 0;
  // Looks at every second pixel both ways, 13,500 points in all, of which more than 50 must stand
  // out from the black ground.
  for (int y = 0; y < 180; y += 2) {
    for (int x = 0; x < 300; x += 2) lit += qGray(a.pixel(x, y)) > 30;
  }
  EXPECT_GT(lit, 50);
  TrimBakes();
}

TEST(SkinRender, PrimaryButtonRibbonIsClippedToTheButton) {
  auto pal = PalFor("christmas", false);
  QWidget host;
  host.resize(300, 100);
  QWidget button(&host);
  button.setGeometry(40, 40, 160, 36);
  host.show();
  QWidget* ad = Adorn(&button, pal, "primary-button", 18);
  ASSERT_NE(ad, nullptr);
  // The height is the button's 36 plus 8 rows of room above it, so row y of the button is row y +
  // 8 here.
  QImage img(160, 44, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  ad->render(&img);
  testing::Keep(img, "skin-adorn-primary");
  // the gold band 5 wide, 24 from the right end, inside the button
  QColor band = img.pixelColor(160 - 22, 8 + 30);
  EXPECT_GT(band.red(), band.blue() + 40);
  // the band stops at the button's rounded corner
  EXPECT_EQ(img.pixelColor(159, 8), QColor(Qt::white));
}

}  // namespace
}  // namespace zorel::ui::skin
