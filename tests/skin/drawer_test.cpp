#include "skin/drawer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fixture.h"
#include "recorder.h"
#include "skin/values.h"

namespace zorel::skin {
namespace {

using testing::MakePack;
using testing::Rec;
using testing::Recorder;

// A pack whose window surface has one layer with these items (and optional layer keys).
PackPtr LayerPack(const std::string& items, const std::string& layerKeys = "", const std::string& extra = "") {
  return MakePack(R"({"id": "tt", "light": {"paper": "#ffffff", "ink": "#000000"}, )" + extra +
                  R"("surfaces": {"window": {"layers": [{)" + layerKeys + R"("items": )" + items + "}]}}}");
}

const Layer& L(const PackPtr& p) { return *p->GetSurface("window")->Layers[0]; }

Recorder Draw(const PackPtr& p, float w, float h, Env env = {}) {
  Recorder r;
  DrawLayer(*p, &r, L(p), env, 0, 0, w, h);
  return r;
}

// A paint of nested copies stops at the walk budget instead of painting 20000^2 rectangles.
TEST(SkinDrawer, PaintStopsAtTheWalkBudget) {
  auto p = LayerPack(R"([{"kind": "scatter", "count": 20000, "item": {"kind": "scatter", "count": 20000,
      "item": {"kind": "rect", "size": [1, 1], "fill": "$ink"}}}])");
  Recorder r = Draw(p, 1440, 900);
  EXPECT_GT(r.recs.size(), 1000u);
  EXPECT_LE(r.recs.size(), size_t(kMaxWalk));
}

// The header of a PNG of w × h pixels: without a decoder the pack's bitmap has only its size.
std::string TilePNG(uint32_t w, uint32_t h) {
  std::string s("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
  for (uint32_t v : {w, h})
    for (int k = 3; k >= 0; k--) s += char((v >> (8 * k)) & 0xff);
  return s + std::string("\x08\x06\0\0\0", 5);
}

// A tiled image covers its whole box: one bitmap pixel to a device pixel while the tiles are
// few, and tiles at a whole multiple of that size once the box needs more than the budget, so
// that nothing of the box is left blank.
TEST(SkinDrawer, TiledImagesCoverTheirWholeBox) {
  struct Case {
    const char* name;
    float w, h;
    float tile;  // the tile size expected
  };
  const Case cases[] = {
      {"a few tiles", 40, 20, 4},
      {"just under the budget", 560, 560, 4},
      {"over the budget", 1000, 1000, 8},
      {"far over it", 3840, 2160, 24},
  };
  for (const auto& c : cases) {
    PackPtr p = MakePack(R"({"id": "tt", "light": {"paper": "#ffffff", "ink": "#000000"},
        "surfaces": {"window": {"layers": [{"items": [{"kind": "image", "src": "t.png", "fit": "tile"}]}]}}})",
                         {{"t.png", TilePNG(4, 4)}});
    ASSERT_TRUE(p) << c.name;
    Recorder r = Draw(p, c.w, c.h);
    size_t images = 0;
    float right = 0, bottom = 0;
    for (const auto& rec : r.recs) {
      if (rec.op != "image") continue;
      images++;
      EXPECT_FLOAT_EQ(rec.w, c.tile) << c.name;
      EXPECT_FLOAT_EQ(rec.h, c.tile) << c.name;
      right = std::max(right, rec.x + rec.w);
      bottom = std::max(bottom, rec.y + rec.h);
    }
    EXPECT_LE(images, 20000u) << c.name;
    EXPECT_GE(right, c.w) << c.name << ": the right of the box is blank";
    EXPECT_GE(bottom, c.h) << c.name << ": the bottom of the box is blank";
  }
}

TEST(SkinDrawer, LayerScale) {
  struct Case {
    const char* scale;
    float want;
  };
  const Case cases[] = {
      {R"({"by": "height", "ref": 600, "min": 0.5, "max": 1.5})", 0.5f},
      {R"({"ref": 0})", 1},
      {"2", 2},
      {R"({"by": "width", "ref": 500, "max": 1})", 1},
      {R"({"by": "max", "ref": 500, "min": 3, "max": 2})", 2},
  };
  for (const auto& c : cases) {
    auto p = LayerPack(R"([{"kind": "rect", "size": [10, 10], "fill": "#ff0000"}])", std::string(R"("scale": )") + c.scale + ",");
    auto r = Draw(p, 1000, 300);
    ASSERT_EQ(r.recs.size(), 1u) << c.scale;
    EXPECT_FLOAT_EQ(r.recs[0].w, 10 * c.want) << c.scale;
  }
}

TEST(SkinDrawer, EnvelopeAlphaPlacementAndScale) {
  // alpha 0 draws and counts nothing, also inside a group; alpha 2 counts as 1.
  auto p = LayerPack(R"([{"kind": "rect", "size": [5, 5], "fill": "#ff0000", "alpha": 0},
    {"kind": "group", "alpha": 0, "items": [{"kind": "rect", "size": [5, 5], "fill": "#ff0000"}]},
    {"kind": "rect", "size": [5, 5], "fill": "#ff000080", "alpha": 2},
    {"kind": "rect", "size": [5, 5], "fill": "#ff0000", "alpha": 0.5, "at": [100, 20]},
    {"kind": "star"}, {"kind": "rect", "size": [1, 1], "fill": "#00ff00"}])");
  auto c = Measure(*p, L(p), {}, 200, 100);
  EXPECT_EQ(c.n, 3);
  auto r = Draw(p, 200, 100);
  ASSERT_EQ(r.recs.size(), 3u);
  EXPECT_EQ(r.recs[0].color.a, 128);
  EXPECT_EQ(r.recs[1].x, 100);
  EXPECT_EQ(r.recs[1].y, 20);
  EXPECT_EQ(r.recs[1].color.a, 128);
  EXPECT_EQ(r.recs[2].color, (Color{0, 255, 0, 255}));

  // A group with scale 2 in a layer with k = 1.5: its child of 10 covers 30.
  auto g = LayerPack(R"([{"kind": "group", "scale": 2, "items": [{"kind": "rect", "size": [10, 10], "fill": "#000000"}]},
    {"kind": "group", "scale": ["50%", "50%"], "items": [{"kind": "rect", "size": [1, 1], "fill": "#000000"}]}])",
                     R"("scale": 1.5,)");
  auto rg = Draw(g, 200, 100);
  ASSERT_EQ(rg.recs.size(), 2u);
  EXPECT_FLOAT_EQ(rg.recs[0].w, 30);
  EXPECT_FLOAT_EQ(rg.recs[1].w, 100);
  EXPECT_FLOAT_EQ(rg.recs[1].h, 50);
}

TEST(SkinDrawer, SymbolsNestFourDeepAndTakeParams) {
  auto p = LayerPack(R"([{"kind": "use", "symbol": "s1"}, {"kind": "use", "symbol": "dot", "params": {"c": "#00ff00", "extra": 7}}])", "",
                     R"("symbols": {
      "s1": {"items": [{"kind": "rect", "size": [1, 1], "fill": "#000000"}, {"kind": "use", "symbol": "s2"}]},
      "s2": {"items": [{"kind": "rect", "size": [1, 1], "fill": "#000000"}, {"kind": "use", "symbol": "s3"}]},
      "s3": {"items": [{"kind": "rect", "size": [1, 1], "fill": "#000000"}, {"kind": "use", "symbol": "s4"}]},
      "s4": {"items": [{"kind": "rect", "size": [1, 1], "fill": "#000000"}, {"kind": "use", "symbol": "s5"}]},
      "s5": {"items": [{"kind": "rect", "size": [1, 1], "fill": "#000000"}]},
      "dot": {"params": {"c": "#ff0000", "w": 2}, "items": [{"kind": "rect", "size": ["$param.w", "$param.extra"], "fill": "$param.c"}]}
    },)");
  auto r = Draw(p, 100, 100);
  ASSERT_EQ(r.recs.size(), 5u);  // four levels of symbols, then the parameterised one
  EXPECT_EQ(r.recs[4].color, (Color{0, 255, 0, 255}));
  EXPECT_EQ(r.recs[4].w, 2);
  EXPECT_EQ(r.recs[4].h, 7);
}

TEST(SkinDrawer, MasksDecideBaking) {
  std::string paths;
  for (int i = 0; i < 13; i++) paths += std::string(i ? "," : "") + R"({"kind": "path", "d": "M0 0 L5 5", "fill": "#000000"})";
  auto flat = LayerPack("[" + paths + "]");
  EXPECT_EQ(Masks(*flat, L(flat), {}, 100, 100), 13);
  auto grouped = LayerPack(R"([{"kind": "group", "items": [)" + paths + "]}]");
  EXPECT_EQ(Masks(*grouped, L(grouped), {}, 100, 100), 13);
  auto misc = LayerPack(R"([{"kind": "line", "to": [5, 5], "cap": "round", "color": "#00000000"},
      {"kind": "line", "to": [5, 5], "cap": "butt", "color": "#000000"},
      {"kind": "text", "text": {"en": "hi"}, "color": "#00000000"},
      {"kind": "group", "clip": "self", "items": [{"kind": "grid", "step": 10, "color": "#000000"}]}])");
  auto c = Measure(*misc, L(misc), {}, 100, 100);
  EXPECT_EQ(c.masks, 2);
  EXPECT_EQ(c.n, 1 + 20);  // the butt line, and ten lines each way of the grid
}

TEST(SkinDrawer, GridLinesDots) {
  auto g = LayerPack(R"([{"kind": "grid", "step": 16, "width": 0, "color": "#000000", "major": {"every": 5, "color": "#ff0000"}}])");
  auto r = Draw(g, 100, 50);
  ASSERT_EQ(r.recs.size(), 7u + 4u);
  int major = 0;
  for (const auto& rec : r.recs) major += rec.color.r == 255;
  EXPECT_EQ(major, 3);  // x = 0, x = 80, y = 0
  EXPECT_FLOAT_EQ(r.recs[1].w, 1);  // width 0 is a hairline of one device pixel
  auto noMajorColor = LayerPack(R"([{"kind": "grid", "step": 16, "color": "#000000", "major": {"every": 5}}])");
  EXPECT_EQ(Draw(noMajorColor, 100, 50).recs.size(), 8u);
  auto tiny = LayerPack(R"([{"kind": "grid", "step": 0.5, "color": "#000000"}])");
  EXPECT_TRUE(Draw(tiny, 100, 50).recs.empty());

  auto lines = LayerPack(R"([{"kind": "lines", "step": 10, "width": 1, "color": "#000000"}])");
  EXPECT_EQ(Draw(lines, 50, 100).recs.size(), 10u);

  auto dots = LayerPack(R"([{"kind": "dots", "step": 10, "r": 1, "color": "#000000"}])");
  auto rd = Draw(dots, 30, 20);
  ASSERT_EQ(rd.recs.size(), 6u);
  EXPECT_FLOAT_EQ(rd.recs[3].x + 1, 5);  // odd rows move half a step
  auto fade = LayerPack(R"([{"kind": "dots", "step": 20, "r": 4, "color": "#000000", "center": [0, 0], "reach": 40}])");
  auto rf = Draw(fade, 100, 100);
  ASSERT_GE(rf.recs.size(), 2u);
  EXPECT_FLOAT_EQ(rf.recs[0].r, 4);  // on the centre
  EXPECT_FLOAT_EQ(rf.recs[1].r, 1);  // 20 away: 4 · (1 − 0.5)²
}

TEST(SkinDrawer, Grain) {
  auto g = LayerPack(R"([{"kind": "grain", "amount": 10, "color": "#000000"}])");
  EXPECT_EQ(Measure(*g, L(g), {}, 100, 100).n, 200);
  auto s0 = Draw(LayerPack(R"([{"kind": "grain", "amount": 5000, "color": "#000000"}])"), 100, 100);
  auto s2 = Draw(LayerPack(R"([{"kind": "grain", "amount": 5000, "seed": 2, "color": "#000000"}])"), 100, 100);
  EXPECT_EQ(s2.recs[0].x, s0.recs[1].x);
  EXPECT_EQ(s2.recs[0].y, s0.recs[1].y);
}

TEST(SkinDrawer, ScatterAndAlong) {
  auto s = LayerPack(R"([{"kind": "scatter", "count": 10, "seed": 3, "item": {"kind": "rect", "size": [1, 1], "fill": "#000000"}}])");
  auto r = Draw(s, 200, 100);
  ASSERT_EQ(r.recs.size(), 10u);
  EXPECT_FLOAT_EQ(r.recs[0].x, Hash(3) * 200);
  EXPECT_FLOAT_EQ(r.recs[0].y, Hash(43) * 100);
  auto d = LayerPack(R"([{"kind": "scatter", "density": 100, "item": {"kind": "rect", "size": [1, 1], "fill": "#000000"}},
      {"kind": "scatter", "density": 100, "count": 150, "item": {"kind": "rect", "size": [1, 1], "fill": "#000000"}}])");
  EXPECT_EQ(Measure(*d, L(d), {}, 100, 100).n, 250);
  auto poly = LayerPack(R"([{"kind": "scatter", "count": 50, "region": {"polygon": [[0, 0], [100, 0], [0, 100]]},
      "item": {"kind": "rect", "size": [1, 1], "fill": "#000000"}}])");
  for (const auto& rec : Draw(poly, 100, 100).recs) EXPECT_LT(rec.x + rec.y, 100);

  auto a = LayerPack(R"([{"kind": "along", "curve": {"d": "M0 0 L100 0"}, "count": 3, "from": 0.2, "to": 0.8,
      "item": {"kind": "rect", "size": [1, 1], "fill": "#000000"}}])");
  auto ra = Draw(a, 100, 100);
  ASSERT_EQ(ra.recs.size(), 3u);
  EXPECT_NEAR(ra.recs[0].x, 20, 1e-3);
  EXPECT_NEAR(ra.recs[1].x, 50, 1e-3);
  EXPECT_NEAR(ra.recs[2].x, 80, 1e-3);
  auto e = LayerPack(R"([{"kind": "along", "curve": {"catenary": {"from": [0, 0], "to": [95, 0], "sag": 0}}, "every": 10,
      "item": {"kind": "rect", "size": [1, 1], "fill": "#000000"}}])");
  auto re = Draw(e, 100, 100);
  ASSERT_EQ(re.recs.size(), 10u);
  EXPECT_NEAR(re.recs[9].x, 90, 1e-3);
  auto cat = LayerPack(R"([{"kind": "along", "curve": {"catenary": {"through": [[0, 0], [100, 0], [200, 0]], "sag": 20}}, "count": 1,
      "item": {"kind": "rect", "size": [1, 1], "fill": "#000000"}}])");
  auto rc = Draw(cat, 300, 100);
  ASSERT_EQ(rc.recs.size(), 2u);
  EXPECT_NEAR(rc.recs[0].x, 50, 1e-3);
  EXPECT_NEAR(rc.recs[0].y, 20, 1e-3);
  EXPECT_NEAR(rc.recs[1].x, 150, 1e-3);
}

TEST(SkinDrawer, ShapesCountAndPlace) {
  auto p = LayerPack(R"([{"kind": "rect", "size": ["100%", 40], "origin": "center", "radius": 100, "at": [150, 50], "fill": "#000000"},
      {"kind": "rect", "size": [5, 5], "fill": "#00000000"},
      {"kind": "rect", "size": [5, 5], "fill": "#00000000", "stroke": "#00000000"},
      {"kind": "circle", "r": 0},
      {"kind": "glow", "r": 40, "color": "#ffffff"},
      {"kind": "vignette", "color": "#000000"}])");
  auto r = Draw(p, 300, 100);
  ASSERT_GE(r.recs.size(), 1u);
  EXPECT_FLOAT_EQ(r.recs[0].x, 0);
  EXPECT_FLOAT_EQ(r.recs[0].y, 30);
  EXPECT_FLOAT_EQ(r.recs[0].w, 300);
  EXPECT_FLOAT_EQ(r.recs[0].r, 20);
  EXPECT_EQ(Measure(*p, L(p), {}, 300, 100).n, 1 + 1 + 1 + 1);
  const testing::Rec* glow = nullptr;
  for (const auto& rec : r.recs) {
    if (rec.op == "rect" && rec.fill.kind == Fill::Radial && rec.fill.r == 40) glow = &rec;
  }
  ASSERT_NE(glow, nullptr);
  ASSERT_EQ(glow->fill.stops.size(), 3u);
  EXPECT_EQ(glow->fill.stops[1].color.a, 115);
  EXPECT_EQ(glow->fill.stops[2].color.a, 0);
}

TEST(SkinDrawer, PathsCacheByFactorAndCountByPass) {
  auto p = LayerPack(R"([{"kind": "path", "d": "M0 0 L10 0", "stroke": "#000000", "fill": "#000000"}])");
  auto m = Measure(*p, L(p), {}, 100, 100);
  EXPECT_EQ(m.n, 1);
  EXPECT_EQ(m.masks, 1);
  Env bake;
  bake.Bake = 2;
  Recorder r;
  DrawLayer(*p, &r, L(p), bake, 0, 0, 100, 100);
  ASSERT_EQ(r.recs.size(), 2u);
  EXPECT_FLOAT_EQ(r.recs[0].w, 10);  // drawn at twice the resolution under a half scale
  auto bad = LayerPack(R"([{"kind": "path", "d": "x y z", "fill": "#000000"}, {"kind": "rect", "size": [1, 1], "fill": "#000000"}])");
  auto rb = Draw(bad, 100, 100);
  EXPECT_EQ(rb.Count("rect"), 1u);
}

TEST(SkinDrawer, TextFallsBackByLanguage) {
  auto p = LayerPack(R"([{"kind": "text", "text": {"zh": "你好"}, "color": "#000000"},
      {"kind": "text", "text": {"zh": "简", "en": "en"}, "color": "#000000"}])");
  Env en;
  en.Lang = "en";
  auto r = Draw(p, 100, 100, en);
  ASSERT_EQ(r.recs.size(), 1u);
  EXPECT_EQ(r.recs[0].text, "en");
  Env hant;
  hant.Lang = "zh-Hant";
  auto rh = Draw(p, 100, 100, hant);
  ASSERT_EQ(rh.recs.size(), 2u);
  EXPECT_EQ(rh.recs[1].text, "简");
}

TEST(SkinDrawer, RidgeAndDrift) {
  auto p = LayerPack(R"([{"kind": "ridge", "edge": "bottom", "points": [[0.5, 40]], "fill": "#000000"}])");
  auto r = Draw(p, 200, 100);
  ASSERT_EQ(r.recs.size(), 1u);
  EXPECT_NEAR(r.recs[0].y, 60 - 6 + 0 /* control point 6 above */, 6.1);
  auto a = MakePack(R"({"id": "aa", "light": {}, "adorn": {"round-button": [{"kind": "drift", "fill": "#ffffff", "shade": "#888888"}]}})");
  Env env;
  env.Radius = 8;
  Recorder small;
  DrawAdorn(*a, &small, "round-button", env, 0, 0, 10, 30);
  EXPECT_TRUE(small.recs.empty());
  Recorder wide;
  DrawAdorn(*a, &wide, "round-button", env, 0, 0, 100, 30);
  ASSERT_GE(wide.Count("fillpath"), 3u);  // shade, snow and at least one icicle
  EXPECT_NEAR(wide.recs[1].x, 1.6, 1e-3);
  EXPECT_NEAR(wide.recs[1].x + wide.recs[1].w, 98.4, 1e-3);
  Recorder none;
  DrawAdorn(*a, &none, "tab-bar", env, 0, 0, 100, 30);
  EXPECT_TRUE(none.recs.empty());
}

// Numbers a pack gives past what drawing can take (a range given high end first, counts and
// seeds past an integer's range) draw as the nearest numbers it can take: drawing meets packs
// the checker never saw.
TEST(SkinDrawer, NumbersPastTheirRangeDrawAsTheNearestTheyCan) {
  auto icicles = [](const std::string& range) {
    auto a = MakePack(R"({"id": "aa", "light": {}, "adorn": {"round-button": [{"kind": "drift", "fill": "#ffffff",
        "shade": "#888888", "icicles": )" + range + "}]}}");
    Env env;
    env.Radius = 8;
    Recorder r;
    DrawAdorn(*a, &r, "round-button", env, 0, 0, 400, 30);
    return int(r.Count("fillpath")) - 2;  // besides the shade and the snow
  };
  struct Range {
    const char* range;
    const char* drawnAs;
  };
  for (const Range& c : std::vector<Range>{{"[5, 2]", "[2, 5]"},
                                           {"[100, 200]", "[64, 64]"},
                                           {"[1e10, 1e12]", "[64, 64]"},
                                           {"[-1e10, 1e10]", "[0, 64]"},
                                           {"[-3, -1]", "[0, 0]"},
                                           {"[3, 3]", "[3, 3]"}}) {
    EXPECT_EQ(icicles(c.range), icicles(c.drawnAs)) << c.range;
  }
  EXPECT_EQ(icicles("[64, 64]"), 64);
  EXPECT_EQ(icicles("[0, 0]"), 0);

  auto rect = R"("item": {"kind": "rect", "size": [1, 1], "fill": "#000000"})";
  struct Same {
    std::string items, drawnAs;
  };
  const Same same[] = {
      {R"([{"kind": "grain", "amount": 5000, "seed": 1e10, "color": "#000000"}])",
       R"([{"kind": "grain", "amount": 5000, "seed": 2147483647, "color": "#000000"}])"},
      {R"([{"kind": "grain", "amount": 5000, "seed": -1e30, "color": "#000000"}])",
       R"([{"kind": "grain", "amount": 5000, "seed": -2147483648, "color": "#000000"}])"},
      {R"([{"kind": "scatter", "count": 1e30, )" + std::string(rect) + "}]",
       R"([{"kind": "scatter", "count": 20000, )" + std::string(rect) + "}]"},
      {R"([{"kind": "scatter", "count": 5, "seed": 1e30, )" + std::string(rect) + "}]",
       R"([{"kind": "scatter", "count": 5, "seed": 2147483647, )" + std::string(rect) + "}]"},
      {R"([{"kind": "along", "curve": {"d": "M0 0 L100 0"}, "count": 1e30, )" + std::string(rect) + "}]",
       R"([{"kind": "along", "curve": {"d": "M0 0 L100 0"}, "count": 20000, )" + std::string(rect) + "}]"},
      {R"([{"kind": "along", "curve": {"d": "M0 0 L100 0"}, "every": 1, "to": 1e30, )" + std::string(rect) + "}]",
       R"([{"kind": "along", "curve": {"d": "M0 0 L100 0"}, "every": 1, "to": 41, )" + std::string(rect) + "}]"},
      {R"([{"kind": "grid", "step": 16, "color": "#000000", "major": {"every": 1e30, "color": "#ff0000"}}])",
       R"([{"kind": "grid", "step": 16, "color": "#000000", "major": {"every": 2147483647, "color": "#ff0000"}}])"},
  };
  // A count past the old 4096 is drawn whole: the checker takes any whole count.
  EXPECT_EQ(Draw(LayerPack(R"([{"kind": "along", "curve": {"d": "M0 0 L100 0"}, "count": 5000, )" + std::string(rect) + "}]"),
                 100, 100)
                .recs.size(),
            5000u);
  // An amount that works out as NaN or as past every number draws nothing: the count is 0, not
  // a conversion of NaN.
  for (const char* items : {R"([{"kind": "grain", "amount": {"rand": [-1e308, 1e308]}, "color": "#000000"}])",
                            R"([{"kind": "grain", "amount": {"rand": [1e308, 1e308]}, "color": "#000000"}])"}) {
    auto nan = Draw(LayerPack(items), 100, 100);
    EXPECT_EQ(nan.recs.size(), 0u) << items;
  }
  for (const Same& c : same) {
    auto got = Draw(LayerPack(c.items), 100, 100), want = Draw(LayerPack(c.drawnAs), 100, 100);
    ASSERT_EQ(got.recs.size(), want.recs.size()) << c.items;
    ASSERT_FALSE(got.recs.empty()) << c.items;
    for (size_t i = 0; i < got.recs.size(); i++) {
      EXPECT_EQ(got.recs[i].x, want.recs[i].x) << c.items << " #" << i;
      EXPECT_EQ(got.recs[i].y, want.recs[i].y) << c.items << " #" << i;
      EXPECT_EQ(got.recs[i].color.r, want.recs[i].color.r) << c.items << " #" << i;
    }
  }
}

TEST(SkinDrawer, Particles) {
  auto p = LayerPack(R"([{"kind": "particles", "density": 1500, "color": "#ffffff", "fps": 20}])", R"("motion": "frames",)");
  EXPECT_EQ(Measure(*p, L(p), {}, 1440, 900).particles, 864);
  auto dense = LayerPack(R"([{"kind": "particles", "density": 50, "color": "#ffffff"}])");
  EXPECT_EQ(Measure(*dense, L(dense), {}, 1440, 900).particles, 12960);
  // A measuring pass counts particles but spends none of its steps on them: five full fields
  // at 1440 x 900 are 64,800 particles, past the walk's whole budget, and the walk goes on.
  std::string five = "[";
  for (int i = 0; i < 5; i++) five += std::string(i ? ", " : "") + R"({"kind": "particles", "density": 100, "color": "#ffffff"})";
  auto fields = LayerPack(five + "]");
  Counts measured = Measure(*fields, L(fields), {}, 1440, 900);
  EXPECT_EQ(measured.particles, 5 * 12960);
  EXPECT_FALSE(measured.over);
  EXPECT_LT(measured.steps, 100);
  Env t1;
  t1.Time = 3;
  auto a = Draw(p, 300, 200, t1);
  ASSERT_EQ(a.recs.size(), 1u);
  EXPECT_EQ(a.recs[0].count, 40u);
}

// Every particle stands where its index and the clock put it: its depth d = Hash(5i + 3) picks
// its size, speed, alpha and (above starAbove) the second shape, with a star's box 2.6 times
// its size against a dot's 1.6; rising mirrors falling; absent settings take their defaults.
TEST(SkinDrawer, ParticlesFollowTheirIndexAndTheClock) {
  const float W = 300, H = 200;
  Env env;
  env.Time = 3;
  auto field = [&](const std::string& keys) {
    auto p = LayerPack(R"([{"kind": "particles", "density": 600, "color": "#ffffff")" + keys + "}]",
                       R"("motion": "frames",)");
    Recorder r = Draw(p, W, H, env);
    EXPECT_EQ(r.recs.size(), 1u) << keys;
    return r.recs.empty() ? Rec{} : r.recs[0];
  };
  auto centre = [](const Rec& r, size_t i) {
    float b = r.squares[i * 3 + 2];
    return std::pair{r.squares[i * 3] + b / 2, r.squares[i * 3 + 1] + b / 2};
  };
  // Where particle i stands with sizes 1–2, speeds 10–40, no sway: (across, travel).
  auto place = [&](int i, float spF, float spN) {
    float d = Hash(5 * i + 3);
    double t = std::fmod((spF + (spN - spF) * d) * env.Time + Hash(5 * i + 1) * (H + 20), double(H + 20)) - 10;
    return std::pair{Hash(5 * i) * W, float(t)};
  };

  Rec stars = field(R"(, "shapes": ["dot", "star6"], "starAbove": 0.93, "size": [1, 2], "speed": [10, 40])");
  ASSERT_EQ(stars.count, 100u);
  int starCount = 0;
  for (int i = 0; i < 100; i++) {
    size_t k = size_t(i);
    float d = Hash(5 * i + 3);
    bool star = d > 0.93f;
    starCount += star;
    float s = 1 + d * d;
    EXPECT_EQ(stars.inst[k * 4 + 1], star ? 1.f : 0.f) << i;
    EXPECT_NEAR(stars.squares[k * 3 + 2], s * (star ? 2.6f : 1.6f), 1e-4) << i;
    auto [x, y] = centre(stars, k);
    auto [across, travel] = place(i, 10, 40);
    EXPECT_NEAR(x, across, 1e-3) << i;
    EXPECT_NEAR(y, travel, 1e-3) << i;
    EXPECT_NEAR(stars.inst[k * 4], 0.3f + 0.5f * d, 1e-5) << i;
    EXPECT_NEAR(std::atan2(stars.inst[k * 4 + 3], stars.inst[k * 4 + 2]),
                std::remainder(Hash(i) * 6.28, 2 * M_PI), 1e-4) << i;
  }
  EXPECT_GT(starCount, 0);
  EXPECT_LT(starCount, 20);

  // Rising draws particle i at H − t, falling at t, the same across.
  Rec down = field("");
  Rec up = field(R"(, "fall": "up")");
  ASSERT_EQ(up.count, down.count);
  for (size_t i = 0; i < up.count; i++) {
    EXPECT_NEAR(centre(up, i).first, centre(down, i).first, 1e-3) << i;
    EXPECT_NEAR(centre(up, i).second + centre(down, i).second, H, 1e-3) << i;
  }

  // Without size, speed, sway and alpha the field is that of sizes 1–2, speeds 10–40, no
  // sway and alphas 0.3–0.8; a single shape draws only dots.
  Rec given = field(R"(, "size": [1, 2], "speed": [10, 40], "sway": [0, 0], "alpha": [0.3, 0.8])");
  EXPECT_EQ(down.squares, given.squares);
  EXPECT_EQ(down.inst, given.inst);
  for (size_t i = 0; i < down.count; i++) EXPECT_EQ(down.inst[i * 4 + 1], 0.f) << i;
  // A sway moves particles across, by at most its amplitude.
  Rec sway = field(R"(, "sway": [6, 6])");
  float most = 0;
  for (size_t i = 0; i < sway.count; i++) most = std::max(most, std::fabs(centre(sway, i).first - centre(down, i).first));
  EXPECT_GT(most, 3);
  EXPECT_LE(most, 6.001f);
}

TEST(SkinDrawer, HairlinesAreOneDevicePixel) {
  auto p = LayerPack(R"([{"kind": "line", "to": [10, 0], "width": 0, "color": "#000000"},
      {"kind": "grid", "step": 50, "color": "#000000"}])");
  Env bake;
  bake.Bake = 2;
  Recorder r;
  DrawLayer(*p, &r, L(p), bake, 0, 0, 100, 100);
  ASSERT_GE(r.recs.size(), 2u);
  EXPECT_FLOAT_EQ(r.recs[0].width, 0.5f);  // half a DIP at two pixels per DIP
  EXPECT_FLOAT_EQ(r.recs[1].w, 0);         // a grid without a width draws lines 0 wide
}

TEST(SkinDrawer, UsesValue) {
  EXPECT_TRUE(usesValue(testing::J(R"([{"a": [{"twinkle": [0, 1]}]}])"), "twinkle"));
  EXPECT_FALSE(usesValue(testing::J(R"({"a": "twinkle"})"), "twinkle"));
}

}  // namespace
}  // namespace zorel::skin
