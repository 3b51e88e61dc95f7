#include "ui/desktop/home/map_ease.h"

#include <gtest/gtest.h>

#include "i18n/i18n.h"
#include "ui/desktop/home/map_draw.h"

namespace zorel::ui::home {
namespace map_ease_test {
namespace {

app::Snapshot Snap(const std::vector<std::string>& ids) {
  app::Snapshot s;
  s.Mode = "rule";
  s.Takeover.On = true;
  s.You = app::Located{};
  s.You->Place = app::Place{"CN", "上海", "🇨🇳", 31.2, 121.5};
  double lon = 100;
  for (const auto& id : ids) {
    app::NodeView n;
    n.Name = "n-" + id;
    n.Display = n.Name;
    n.Where.edit().Place = app::Place{"JP", "东京" + id, "🇯🇵", 35.7, lon};
    lon += 7;
    s.Nodes.push_back(n);
    app::RouteView r;
    r.ID = id;
    r.Name = id;
    r.Node = n.Name;
    r.Share = 0.5;
    s.Routes.push_back(r);
  }
  return s;
}

MapModel Model(const app::Snapshot& s, const MapView& mv = {}, const std::string& view = "normal") {
  return mapModel(s, false, view, 0, 0, 661, 275, 0, mv, {}, false);
}

TEST(MapEase, SameModelTwiceMovesNothingAndAMoveEndsAt700ms) {
  Eases e;
  MapModel m = Model(Snap({"g1", "g2"}));
  easeMap(e, false, "normal", m);
  easeMap(e, false, "normal", m);
  for (const auto& [k, v] : e) EXPECT_FALSE(v.pending) << k.what << k.route;
  EXPECT_FALSE(anyMoving(e, 1000));
  // A live group with share 0.5 eases to width 2.6.
  EXPECT_FLOAT_EQ(easeAt(e, {"w", "normal", "g1", false}, 1000, false), 2.6f);
  // Takeover off: widths, opacities and drawn fractions go to 0; the grid to 0.25.
  app::Snapshot off = Snap({"g1", "g2"});
  off.Takeover.On = false;
  easeMap(e, false, "normal", Model(off));
  EXPECT_TRUE(anyMoving(e, 1000));
  // Each move starts at the first paint after its target changed.
  EXPECT_FLOAT_EQ(easeAt(e, {"w", "normal", "g1", false}, 1000, false), 2.6f);
  EXPECT_FLOAT_EQ(easeAt(e, {"grid", "", "", false}, 1000, false), 0.6f);
  EXPECT_FLOAT_EQ(easeAt(e, {"d", "", "g1", false}, 1000, false), 1);
  float mid = easeAt(e, {"w", "normal", "g1", false}, 1350, false);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 2.6f);
  EXPECT_FLOAT_EQ(easeAt(e, {"w", "normal", "g1", false}, 1700, false), 0);
  EXPECT_FLOAT_EQ(easeAt(e, {"grid", "", "", false}, 1700, false), 0.25f);
  EXPECT_FALSE(e.at({"w", "normal", "g1", false}).moving(1700));
  // The drawn fraction takes its own curve over 1.1 s.
  EXPECT_GT(easeAt(e, {"d", "", "g1", false}, 1900, false), 0);
  EXPECT_FLOAT_EQ(easeAt(e, {"d", "", "g1", false}, 2100, false), 0);
  // A key never set reads 0.
  EXPECT_EQ(easeAt(e, {"lon", "", "nope", false}, 0, false), 0);
}

TEST(MapEase, ADragJumpsThePlacesWhileWidthsEase) {
  Eases e;
  app::Snapshot s = Snap({"g1"});
  easeMap(e, false, "expanded", Model(s, {}, "expanded"));
  s.Routes[0].Share = 0;
  MapView moved{2, 10, 0};
  MapModel m = Model(s, moved, "expanded");
  easeMap(e, true, "expanded", m);
  EXPECT_FLOAT_EQ(easeAt(e, {"lon0", "", "", false}, 5000, false), static_cast<float>(m.target.lon0));
  EXPECT_FALSE(e.at({"lon0", "", "", false}).moving(5000));
  EXPECT_TRUE(e.at({"w", "expanded", "g1", false}).moving(5000));
  // Under the still flag a change shows at the next paint.
  s.Routes[0].Share = 1;
  easeMap(e, false, "expanded", Model(s, moved, "expanded"));
  EXPECT_FLOAT_EQ(easeAt(e, {"w", "expanded", "g1", false}, 9000, true), 4.0f);
  // The move still counts its duration, though it starts at its end.
  EXPECT_TRUE(e.at({"w", "expanded", "g1", false}).moving(9699));
  EXPECT_FALSE(e.at({"w", "expanded", "g1", false}).moving(9700));
}

TEST(MapEase, GroupIdsNeverLandOnTheRangeOrOnYou) {
  i18n::Set("en");
  Eases e;
  app::Snapshot s = Snap({"0", "1", "you"});
  MapModel m = Model(s);
  easeMap(e, false, "normal", m);
  EXPECT_FLOAT_EQ(easeAt(e, {"lon0", "", "", false}, 0, false), static_cast<float>(m.target.lon0));
  EXPECT_FLOAT_EQ(easeAt(e, {"lon1", "", "", false}, 0, false), static_cast<float>(m.target.lon1));
  EXPECT_FLOAT_EQ(easeAt(e, {"lat0", "", "", false}, 0, false), static_cast<float>(m.target.lat0));
  EXPECT_FLOAT_EQ(easeAt(e, {"lon", "", "", true}, 0, false), 121.5f);
  EXPECT_FLOAT_EQ(easeAt(e, {"lon", "", "0", false}, 0, false), 100.0f);
  EXPECT_FLOAT_EQ(easeAt(e, {"lon", "", "1", false}, 0, false), 107.0f);
  EXPECT_FLOAT_EQ(easeAt(e, {"lon", "", "you", false}, 0, false), 114.0f);
  MapGeom g;
  mapGeometry(g, m, e, "normal", 0, false, 0, 0, 661, 275);
  ASSERT_EQ(g.ds.size(), 3u);
  EXPECT_NE(g.ds[2].x, g.yx);
}

TEST(MapArcs, DirectGroupsGetNoArcAndModesDecideLive) {
  app::Snapshot s = Snap({"g1", "default", "direct"});
  s.Routes[2].Direct = true;
  EXPECT_EQ(mapArcs(s, false).size(), 2u);
  s.Mode = "global";
  auto arcs = mapArcs(s, false);
  EXPECT_FALSE(arcs[0].live);
  EXPECT_TRUE(arcs[1].live);
  s.Takeover.On = false;
  EXPECT_FALSE(mapArcs(s, false)[1].live);
  EXPECT_TRUE(mapArcs(s, true)[1].live);  // the phone keeps the mode's groups live
  // A place far out of range counts as unknown.
  s.Nodes[0].Where.edit().Place->Lon = 1e300;
  EXPECT_FALSE(mapArcs(s, false)[0].place.has_value());
}

// A state nobody paints any more (a group deleted while another page was shown, a cell of
// another size that went before its first paint) must not keep the map asking for frames.
TEST(MapDraw, OnlyTheStatesAPaintReadsAskForFrames) {
  Eases e;
  app::Snapshot s = Snap({"g1", "g2"});
  MapModel m = Model(s);
  easeMap(e, false, "normal", m);
  MapGeom g;
  mapGeometry(g, m, e, "normal", 1000, false, 0, 0, 661, 275);
  EXPECT_FALSE(g.easing);
  s.Routes[1].Share = 0.9;
  easeMap(e, false, "normal", Model(s));
  easeMap(e, false, "expanded", Model(s, {}, "expanded"));
  s.Routes.erase(s.Routes.begin() + 1);
  MapModel gone = Model(s);
  easeMap(e, false, "normal", gone);
  EXPECT_TRUE(anyMoving(e, 2000));  // g2's waiting states are still kept
  // The first paint starts the moves of what it reads (a target set and set back is a move
  // to where it stands, counted over its duration); once they have run, only g2's waiting
  // states are left, and they ask for no frames.
  mapGeometry(g, gone, e, "normal", 2000, false, 0, 0, 661, 275);
  for (double now : {2700.0, 2716.0, 5000.0}) {
    mapGeometry(g, gone, e, "normal", now, false, 0, 0, 661, 275);
    EXPECT_FALSE(g.easing) << now;
  }
  EXPECT_TRUE(anyMoving(e, 5000));
  // A state the paint reads asks for frames while it moves, and stops when it lands.
  s.Routes[0].Share = 0.1;
  MapModel next = Model(s);
  easeMap(e, false, "normal", next);
  mapGeometry(g, next, e, "normal", 6000, false, 0, 0, 661, 275);
  EXPECT_TRUE(g.easing);
  mapGeometry(g, next, e, "normal", 6699, false, 0, 0, 661, 275);
  EXPECT_TRUE(g.easing);
  mapGeometry(g, next, e, "normal", 6700, false, 0, 0, 661, 275);
  EXPECT_FALSE(g.easing);
}

TEST(MapDraw, CopiesPitchMarksAndCurves) {
  // At most four copies, a whole number of lattice columns per 360°.
  float home = 0;
  auto copies = worldCopies(0, 1600, 120, 0.4f, 0.6f, &home);
  EXPECT_LE(copies.size(), 4u);
  // The home copy is the offset of least magnitude, whether or not the copies cover 0.
  struct CopiesCase {
    float W, worldW;
    std::vector<float> copies;
    float home;
  };
  for (const CopiesCase& c : std::vector<CopiesCase>{{800, 300, {-600, -300, 0}, 0},
                                                     {1600, 120, {-1080, -960, -840}, -840}}) {
    float at = 1;
    EXPECT_EQ(worldCopies(0, c.W, c.worldW, 0.4f, 0.6f, &at), c.copies) << c.W;
    EXPECT_EQ(at, c.home) << c.W;
  }
  Eases e;
  MapModel m = Model(Snap({"g1"}));
  easeMap(e, false, "normal", m);
  MapGeom g;
  mapGeometry(g, m, e, "normal", 0, false, 0, 0, 661, 275);
  double worldW = 661 * 360 / (g.pr.lon1 - g.pr.lon0);
  double cols = worldW / g.pitch;
  EXPECT_NEAR(cols, std::round(cols), 1e-3);
  EXPECT_NEAR(g.pitch, 7, 0.5);

  // Marks within 4 px of the same known-ness join; a seen label adds nothing.
  std::vector<Drawn> ds(4);
  ds[0] = {10, 10, "Tokyo", true, true, "a", 1, 1, 1, 0};
  ds[1] = {13, 12, "Osaka", true, false, "b", 1, 1, 1, 0};
  ds[2] = {10, 10, "Tokyo", true, false, "c", 1, 1, 1, 0};
  ds[3] = {30, 10, "Faint", true, false, "d", 1, 0.01f, 1, 0};
  auto marks = mergeMarks(ds, [](const Drawn& d) { return std::make_pair(d.x, d.y); });
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].label, "Tokyo · Osaka");
  EXPECT_TRUE(marks[0].head);
  EXPECT_EQ(marks[0].half("cross"), 6);
  EXPECT_EQ(marks[0].half("box"), 8);

  // Segments per piece: 3 below 264 px, 8 from 528 px; tails of 20 and 64 px.
  EXPECT_EQ(arcSegments(1, 263), 3);
  EXPECT_EQ(arcSegments(1, 528), 8);
  EXPECT_FLOAT_EQ(tailFraction(100) * 100, 20);
  EXPECT_FLOAT_EQ(tailFraction(640) * 640, 64);

  // The curve: clamped ends and a degenerate one.
  Along a = alongQuad(0, 0, 50, -40, 100, 0);
  EXPECT_EQ(a.at(-1), a.at(0));
  EXPECT_FLOAT_EQ(a.at(2).first, 100);
  EXPECT_GT(a.length, 100);
  Along dot = alongQuad(5, 5, 5, 5, 5, 5);
  EXPECT_NEAR(dot.at(0.5f).first, 5, 1e-4);
  EXPECT_NEAR(dot.at(0.5f).second, 5, 1e-4);

  // Labels keep clear of what is placed; on the phone's normal cell a crowded one is left out.
  std::vector<Rect2> occ = {{110, 30, 40, 40}};
  Rect2 r = labelSpot(100, 50, 5, 10, 30, 14, {0, 0, 200, 200}, false, occ);
  EXPECT_EQ(r, (Rect2{60, 43, 30, 14}));  // the right is taken: the left
  EXPECT_EQ(occ.size(), 2u);
  std::vector<Rect2> full = {{0, 0, 200, 200}};
  EXPECT_EQ(labelSpot(100, 100, 5, 10, 30, 14, {0, 0, 200, 200}, true, full), Rect2{});

  EXPECT_EQ(cardDelay(0), 120);
  EXPECT_EQ(cardDelay(1), 160);
  EXPECT_EQ(cardDelay(2), 200);
}

TEST(MapDraw, TheTextCacheEmptiesAtThe513thText) {
  clearSpanCache();
  int measured = 0;
  auto measure = [&] {
    ++measured;
    return std::make_pair(10.0f, 10.0f);
  };
  for (int i = 0; i < 512; ++i) cachedSpanSize({"f", 13, 700, true, "cache-test-" + std::to_string(i)}, measure);
  EXPECT_EQ(spanCacheSize(), 512u);
  cachedSpanSize({"f", 13, 700, true, "cache-test-0"}, measure);
  EXPECT_EQ(measured, 512);  // a hit
  cachedSpanSize({"f", 13, 700, true, "cache-test-512"}, measure);
  EXPECT_EQ(spanCacheSize(), 1u);
}

}  // namespace
}  // namespace map_ease_test
}  // namespace zorel::ui::home
