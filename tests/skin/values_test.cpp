/*
 * Pins down how a Drawer turns the JSON values of a skin into lengths, numbers, colours, paints
 * and conditions. The tests build one from a small pack, an Env and a canvas size, then change its
 * public fields between calls. Results depend on that state: unit scales lengths, cp selects among
 * picks and seeds rand values, alpha thins paints, and Env carries time, darkness and tokens.
 */
#include <gtest/gtest.h>

#include "skin/drawer_impl.h"
#include "skin/values.h"
#include "fixture.h"

namespace zorel::skin {
namespace {

using testing::J;
using testing::MakePack;

const char* kPack = R"({"id": "vv", "accent": "#112233",
  "colors": {"snow": "#ffffff", "loop": "$loop", "dual": {"light": "#000000", "dark": "#ffffff"}},
  "light": {"paper": "#f0f0f0", "ink": "#202020", "route": {"media": "#ff0000"}},
  "dark": {"paper": "#000000", "ink": "#fafafa"}})";

TEST(SkinValues, HashIsFixed) {
  // Computed by hand from the multiply-xor-shift steps.
  for (uint32_t n : {0u, 3u}) {
    uint32_t x = n * 0x9E3779B1u, y = x ^ 0x9E3779B9u;
    y ^= y >> 15;
    y *= 0x85EBCA77u;
    y ^= y >> 13;
    EXPECT_EQ(Hash(n), float(y % 10000u) / 10000.0f) << n;
  }
  // y % 10000 is at most 9999, so results stop at 0.9999. Staying below 1 keeps a scaled hash
  // inside a list when it serves as an index.
  for (int n = -50; n < 50; n++) {
    EXPECT_GE(Hash(n), 0);
    EXPECT_LT(Hash(n), 1);
  }
}

TEST(SkinValues, Positions) {
  auto p = MakePack(kPack);
  Env env;
  Drawer d(*p, env, nullptr, 300, 200);
  EXPECT_EQ(d.length(Value("%max 50"), Axis::X), 150);
  EXPECT_EQ(d.length(Value("%min 50"), Axis::Y), 100);
  // unit scales plain numbers but not percentages: 50% of 200 is 100, plus 10 * 2 makes 120. num,
  // unlike length, ignores it.
  d.unit = 2;
  EXPECT_EQ(d.length(Value("50% + 10"), Axis::Y), 120);
  EXPECT_EQ(d.length(Value("100%-38"), Axis::X), 300 - 76);
  EXPECT_EQ(d.length(Value(12), Axis::X), 24);
  EXPECT_EQ(d.num(Value(12)), 12);
  EXPECT_EQ(d.num(Value(true)), 1);
  EXPECT_EQ(d.length(Value("-.5%"), Axis::X), -1.5f);

  EXPECT_EQ(parsePos("%max50").error().message(),
            "\"%max50\" is not a number, \"37%\", \"100% - 38\", \"%max 50\" or \"%min 50\"");
  EXPECT_EQ(parsePos("%min x").error().message(), "\"%min x\": %min wants a number");
  EXPECT_FALSE(parsePos("5.%").has_value());
  EXPECT_FALSE(parsePos("5% - ").has_value());
  EXPECT_FALSE(parsePos("5% 3").has_value());
}

TEST(SkinValues, VaryingValues) {
  auto p = MakePack(kPack);
  Env env;
  Drawer d(*p, env, nullptr, 100, 100);
  Value pick = J(R"({"pick": ["#ff0000", "#00ff00"]})");
  for (int i = 0; i < 6; i++) {
    d.cp = {i, 0};
    EXPECT_EQ(d.color(pick), (i % 2 ? Color{0, 255, 0, 255} : Color{255, 0, 0, 255}));
  }
  Value rpick = J(R"({"pick": [1, 2, 3], "rand": true})");
  d.cp = {4, 9};
  // The seed is 7919 * 4 + 9 = 31685. A hash below 1 times 3 truncates to 0, 1 or 2, and adding 1
  // turns that index into the listed value.
  EXPECT_EQ(d.num(rpick), float(1 + int(Hash(7919 * 4 + 9) * 3)));

  // Two rand values of one copied item get slots 1 and 2.
  Value item = J(R"({"kind": "circle", "r": {"rand": [0, 1]}, "alpha": {"rand": [0, 1]}})");
  // With the root item set, each slot adds 101 to the seed 15843, so r hashes 15944 and alpha
  // 16045. Without the offset both would be equal. Asking for r again must find its old slot.
  d.rootKey = item.ObjPtr();
  d.rootVal = &item;
  d.cp = {2, 5};
  float r = d.num(item.AsObject().Get("r")), a = d.num(item.AsObject().Get("alpha"));
  EXPECT_EQ(r, Hash(7919 * 2 + 5 + 101));
  EXPECT_EQ(a, Hash(7919 * 2 + 5 + 202));
  EXPECT_NE(r, a);
  EXPECT_EQ(d.num(item.AsObject().Get("r")), r);

  Env tw;
  tw.Phase = 7;
  Drawer t(*p, tw, nullptr, 100, 100);
  EXPECT_FLOAT_EQ(t.num(J(R"({"twinkle": [0.2, 1]})")), 0.2f + 0.8f * Hash(7));
  EXPECT_EQ(t.num(J(R"({"blink": [0, 1]})")), 1);

  Env sw;
  sw.Time = 1;
  Drawer s(*p, sw, nullptr, 100, 100);
  // A zero period yields 0 instead of dividing by zero. Time 1 of a period of 4 is a quarter turn,
  // where the sine peaks at the full 10 degrees.
  EXPECT_EQ(s.num(J(R"({"swing": {"deg": 10, "period": 0}})")), 0);
  EXPECT_NEAR(s.num(J(R"({"swing": {"deg": 10, "period": 4, "phase": 0}})")), 10, 1e-5);

  Env dark;
  dark.Dark = true;
  Drawer dd(*p, dark, nullptr, 100, 100);
  EXPECT_EQ(dd.num(J(R"({"light": 1, "dark": 2})")), 2);
  EXPECT_EQ(d.num(J(R"({"light": 1, "dark": 2})")), 1);
}

TEST(SkinValues, Colours) {
  auto p = MakePack(kPack);
  Env env;
  Drawer d(*p, env, nullptr, 100, 100);
  EXPECT_EQ(d.color(Value("$ink@0.5")), (Color{32, 32, 32, 128}));
  EXPECT_EQ(d.color(Value("$route.media")), (Color{255, 0, 0, 255}));
  EXPECT_EQ(d.color(Value("$snow@0.5")).a, 128);
  EXPECT_EQ(d.color(Value("$dual")), (Color{0, 0, 0, 255}));
  EXPECT_EQ(d.color(Value("$accent")), (Color{0x11, 0x22, 0x33, 255}));
  // The pack doesn't define onAccent; over this dark accent it comes out as the light paper
  // colour.
  EXPECT_EQ(d.color(Value("$onAccent")), (Color{0xf0, 0xf0, 0xf0, 255}));
  EXPECT_EQ(d.colorErr(Value("$loop"), 0).error().message(), "$loop refers back to itself");
  EXPECT_EQ(d.colorErr(Value("$nope"), 0).error().message(), "$nope: no such color");
  EXPECT_EQ(d.colorErr(Value("$param.color"), 0).error().message(), "$param.color: no such parameter");
  EXPECT_EQ(d.colorErr(Value(3), 0).error().message(), "no color");

  // The window's accent wins over the pack's.
  env.Token = [](std::string_view n) -> std::optional<Color> {
    // Token is set after d was built, so d has to consult env at lookup time, and env must outlive
    // it.
    if (n == "accent") return Color{1, 2, 3, 255};
    return std::nullopt;
  };
  EXPECT_EQ(d.color(Value("$accent")), (Color{1, 2, 3, 255}));

  Env dark;
  dark.Dark = true;
  Drawer dd(*p, dark, nullptr, 100, 100);
  EXPECT_EQ(dd.color(Value("$ink")), (Color{0xfa, 0xfa, 0xfa, 255}));
  EXPECT_EQ(dd.color(Value("$dual")), (Color{255, 255, 255, 255}));

  d.alpha = 0.5f;
  // The last stop, 7, is not a colour and position pair and is dropped, leaving two. d.alpha
  // halves 255 to 127.5, which rounds to 128.
  Paint lin = d.paint(J(R"({"linear": {"angle": 90, "stops": [["#ff0000", 0], ["$ink", 1], 7]}})"));
  EXPECT_EQ(lin.kind, Paint::Linear);
  EXPECT_EQ(lin.angle, 90);
  ASSERT_EQ(lin.stops.size(), 2u);
  EXPECT_EQ(lin.stops[0].color.a, 128);
  Paint rad = d.paint(J(R"({"radial": {"center": [0.2, 0.3], "r": 2, "stops": []}})"));
  EXPECT_EQ(rad.kind, Paint::Radial);
  EXPECT_FLOAT_EQ(rad.cx, 0.2f);
  EXPECT_EQ(rad.r, 2);
  EXPECT_EQ(d.paint(J("{}")).kind, Paint::None);
  EXPECT_EQ(d.paint(Value("#zz")).kind, Paint::None);
}

TEST(SkinValues, Conditions) {
  auto p = MakePack(kPack);
  Env env;
  env.Motion = true;
  Drawer d(*p, env, nullptr, 500, 300);
  EXPECT_TRUE(d.cond(Value()));
  EXPECT_TRUE(d.cond(J(R"({"color": 1})")));
  // The canvas is 500 wide, and minWidth includes its own value.
  EXPECT_TRUE(d.cond(J(R"({"dark": false, "motion": true, "minWidth": 500, "maxWidth": 501, "platform": "desktop"})")));
  // A limit given as text fails, even though 500 is below 600.
  EXPECT_FALSE(d.cond(J(R"({"maxWidth": "600"})")));
  EXPECT_FALSE(d.cond(J(R"({"minHeight": 301})")));
  EXPECT_FALSE(d.cond(J(R"({"platform": "mobile"})")));
  EXPECT_FALSE(d.cond(J(R"({"tabBar": true})")));
}

}  // namespace
}  // namespace zorel::skin
