#include "ui/desktop/home/map_geo.h"

#include <gtest/gtest.h>

#include <cmath>

#include "i18n/i18n.h"
#include "ui/desktop/home/map_draw.h"
#include "ui/desktop/home/map_ease.h"

namespace zorel::ui::home {
namespace {

app::Place At(double lat, double lon, const std::string& city = "x") { return {"", city, "", lat, lon}; }

TEST(MapFit, RangesAroundThePlaces) {
  // No place: the default box, widened to the aspect.
  Projection none = fit({}, 120, 2.0);
  EXPECT_LE(none.lon0, 96);
  EXPECT_GE(none.lon1, 150);
  EXPECT_NEAR((none.lon0 + none.lon1) / 2, 123, 1e-9);
  // One place at an aspect that keeps both ranges: 52° × 34.8°.
  double c = std::cos(35 * M_PI / 180);
  Projection one = fit({At(35, 139)}, 139, c * 52 / 34.8);
  EXPECT_NEAR(one.lon1 - one.lon0, 52, 1e-6);
  EXPECT_NEAR(one.lat1 - one.lat0, 34.8, 1e-6);
  // Across the antimeridian, unwrapped around a nearby reference: one narrow range.
  Projection pair = fit({At(-17, 178.4), At(-14, -171.8)}, 178, 1.6);
  EXPECT_LT(pair.lon1 - pair.lon0, 100);
  // Never more than 300° of longitude nor 150° of latitude.
  Projection wide = fit({At(0, 0)}, 0, 40);
  EXPECT_LE(wide.lon1 - wide.lon0, 300 + 1e-9);
  Projection tall = fit({At(0, 0)}, 0, 0.05);
  EXPECT_LE(tall.lat1 - tall.lat0, 150 * 1.0001);
  // A place at 1e300 (or not finite) is left out and costs nothing.
  Projection bad = fit({At(10, 1e300), At(NAN, 5)}, 120, 2.0);
  EXPECT_EQ(bad, none);
  EXPECT_LE(std::abs(unwrap(1e300, 0)), 180);
  EXPECT_LE(std::abs(unwrap(190, 0)), 180);
  EXPECT_DOUBLE_EQ(unwrap(-179, 179), 181);
  // Exactly halfway round: +180 from the east, −180 from the west, as stepping by 360 stops.
  struct Half {
    double lon, around, want;
  } halves[] = {{0, 180, 0}, {360, 180, 360}, {180, 0, 180}, {-180, 0, -180}, {540, 0, 180}, {-540, 0, -180}, {10, -170, 10}};
  for (const auto& h : halves) EXPECT_DOUBLE_EQ(unwrap(h.lon, h.around), h.want) << h.lon << " around " << h.around;
}

TEST(MapFit, SpansAndMargins) {
  struct Case {
    std::string view;
    float W, legend, span;
  };
  for (const Case& c : std::vector<Case>{{"expanded", 800, 0, 0.625f},
                                         {"expanded", 600, 0, 1},
                                         {"normal", 400, 120, 0.63f},
                                         {"normal", 400, 150, 1}}) {
    EXPECT_FLOAT_EQ(fitMap({At(35, 139)}, c.view, 139, 0, 0, c.W, 275, c.legend).span, c.span) << c.view << c.W;
  }
  std::vector<app::Place> places = {At(35.7, 139.7), At(50.1, 8.7), At(-33.9, 151.2)};
  Fitted f = fitMap(places, "normal", 139.7, 0, 0, 661, 275, 0);
  for (const auto& p : places) {
    Frac fr = fracOf(f.p, unwrap(p.Lon, 139.7), p.Lat);
    EXPECT_GE(fr.y * 275, 44 - 1e-3) << p.Lat;
    EXPECT_LE(fr.y * 275, 275 - 24 + 1e-3) << p.Lat;
  }
  // The expanded cell gets no margins.
  Fitted e = fitMap(places, "expanded", 139.7, 0, 0, 599, 275, 0);
  Projection plain = fit(places, 139.7, 599.0 / 275);
  EXPECT_NEAR(e.p.lat1, plain.lat1, 1e-4);
  EXPECT_NEAR(e.p.lat0, plain.lat0, 1e-4);
  EXPECT_NEAR(e.p.lon0, plain.lon0, 1e-4);
}

TEST(MapView, ZoomLimitsKeepThePointAndPanWraps) {
  Projection f = fit({At(35, 139)}, 139, 661.0 / 275);
  f.span = 1;
  float W = 661, H = 275;
  // Zooming in stops at 8° of longitude.
  MapView in = zoomView({}, f, W, H, 330, 137, 1e6);
  Projection q = viewOf(f, in);
  EXPECT_NEAR(q.lon1 - q.lon0, 8, 1e-6);
  // Zooming out stops at 360° of longitude or 170° of latitude, whichever comes first.
  MapView out = zoomView({}, f, W, H, 330, 137, 1e-6);
  Projection qo = viewOf(f, out);
  EXPECT_TRUE(std::abs((qo.lon1 - qo.lon0) - 360) < 1e-6 || std::abs((qo.lat1 - qo.lat0) - 170) < 1e-6);
  // The point under the pointer stays there.
  MapView v{};
  Projection before = viewOf(f, v);
  double lonAt = before.lon0 + (before.lon1 - before.lon0) * (200.0 / W);
  MapView z = zoomView(v, f, W, H, 200, 100, 1.5);
  Projection after = viewOf(f, z);
  EXPECT_NEAR(after.lon0 + (after.lon1 - after.lon0) * (200.0 / W), lonAt, 1e-6);
  // dlon stays within ±180 however far the drag goes.
  MapView p{};
  for (int i = 0; i < 200; ++i) p = panView(p, f, W, H, 300, 0);
  EXPECT_LE(std::abs(p.dlon), 180);
  // A view taller than the world is centred.
  MapView tall = clampView({0.1, 0, 40}, f);
  Projection qt = viewOf(f, tall);
  EXPECT_NEAR((qt.lat0 + qt.lat1) / 2, 0, 1e-9);
}

TEST(MapInput, PressesFoldOrPan) {
  struct Case {
    bool primary;
    float dx;
    bool cancel;
    bool pan, fold;
  };
  for (const Case& c : std::vector<Case>{{true, 3, false, false, true},
                                         {true, 4, false, true, false},
                                         {true, 3, true, false, false},
                                         {false, 10, false, false, false}}) {
    std::unique_ptr<MapPress> press;
    pressAt(press, c.primary, 10, 10);
    InputStep m = moveTo(press, false, 10 + c.dx, 10);
    InputStep r = release(press, c.cancel);
    EXPECT_EQ(m.pan, c.pan) << c.dx;
    EXPECT_EQ(r.fold, c.fold) << c.dx << c.cancel;
    EXPECT_EQ(press, nullptr);
  }
  // Each later move pans by its step since the last one.
  std::unique_ptr<MapPress> press;
  pressAt(press, true, 0, 0);
  EXPECT_EQ(moveTo(press, false, 5, 0).dx, 5);
  EXPECT_EQ(moveTo(press, false, 6, 0).dx, 1);
  EXPECT_FALSE(moveTo(press, true, 20, 0).pan);  // a move naming another button
}

TEST(LandMask, DecodesAndAnswers) {
  ASSERT_EQ(landBits().size(), 8100u);
  EXPECT_TRUE(landAt(static_cast<int>(90 - 48.5), static_cast<int>(std::floor(2.5 + 180))));     // Paris
  EXPECT_FALSE(landAt(static_cast<int>(90 + 0.5), static_cast<int>(std::floor(-149.5 + 180))));  // the Pacific
  int land = 0;
  for (int r = 0; r < 180; ++r)
    for (int c = 0; c < 360; ++c) land += landAt(r, c);
  EXPECT_GT(land, 64800 / 4);
  EXPECT_LT(land, 64800 * 2 / 5);
  for (int r = 0; r < 180; ++r) {
    EXPECT_EQ(landAt(r, -1), landAt(r, 359));
    EXPECT_EQ(landAt(r, 360), landAt(r, 0));
  }
  EXPECT_FALSE(landAt(-1, 10));
  EXPECT_FALSE(landAt(180, 10));
  // The lattice calls back only on land points inside the cell.
  Projection world{-180, 180, -90, 90, 2, 1};
  int dots = 0;
  landDots(world, 0, 0, 720, 360, 7, 0, 0, [&](float x, float y) {
    EXPECT_GE(x, 0);
    EXPECT_LT(x, 720);
    EXPECT_GE(y, 0);
    EXPECT_LT(y, 360);
    ++dots;
  });
  EXPECT_GT(dots, 500);
}

}  // namespace
}  // namespace zorel::ui::home

namespace zorel::ui::home {
namespace {

TEST(SpeedBadge, TakesTheCornerThatCoversLeast) {
  struct Case {
    const char* name;
    std::vector<Rect2> avoid;
    Rect2 want;
  } cases[] = {
      {"nothing to avoid: top left", {}, {12, 8, 96, 20}},
      {"top left covered: top right", {{0, 0, 120, 40}}, {282, 8, 96, 20}},
      {"both tops covered: bottom left", {{0, 0, 390, 40}}, {12, 172, 96, 20}},
      {"tie between the bottoms: the earlier", {{0, 0, 390, 40}, {0, 190, 390, 10}}, {12, 172, 96, 20}},
      {"one square pixel less is no better", {{12, 8, 1, 1}}, {12, 8, 96, 20}},
      {"all but bottom right covered", {{0, 0, 390, 40}, {0, 160, 200, 40}}, {282, 172, 96, 20}},
  };
  for (const auto& c : cases) EXPECT_EQ(speedSpot(c.avoid, 390, 200), c.want) << c.name;
}

TEST(SpeedBadge, AvoidsYouTheExitsAndTheHeadLabel) {
  i18n::Set("en");
  MapModel m;
  m.target = Projection{-180, 180, -60, 80, 2, 1};
  MapArc lost;
  lost.route = "g1";
  MapArc head;
  head.route = "default";
  head.place = app::Place{"DE", "Berlin", "", 52.5, 13.4};
  head.node.Where.edit().Place = head.place;
  m.arcs = {lost, head};
  m.exit = head.node;
  m.exitOK = true;
  auto avoid = speedAvoid(m, 390, 200);
  ASSERT_EQ(avoid.size(), 5u);
  // You unknown: at (0.5, 0.55) of the cell; an arc without a place at (0.64, 0.8).
  EXPECT_EQ(avoid[0], (Rect2{185, 100, 20, 20}));
  EXPECT_EQ(avoid[1], (Rect2{201, 86, 30, 22}));
  EXPECT_FLOAT_EQ(avoid[2].x, 0.64f * 390 - 10);
  EXPECT_FLOAT_EQ(avoid[2].y, 0.8f * 200 - 10);
  // A six-letter city gives its label 14 × 6 + 8 = 92 px.
  EXPECT_FLOAT_EQ(avoid[4].w, 92);
  EXPECT_FLOAT_EQ(avoid[4].h, 22);
  EXPECT_FLOAT_EQ(avoid[4].x, avoid[3].x + 18);
  // Not the hero's exit: no label.
  m.exitOK = false;
  EXPECT_EQ(speedAvoid(m, 390, 200).size(), 4u);
}

}  // namespace
}  // namespace zorel::ui::home
