#include "ui/desktop/home/board.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorel::ui::home {
namespace {

Rect at(const BoardLayout& l, const std::string& id, bool final = true) {
  int i = cellIndex(id);
  return final ? l.final[static_cast<size_t>(i)] : l.normal[static_cast<size_t>(i)];
}

TEST(Board, TracksOfTheOpenCellKeepTheirSums) {
  struct Case {
    std::string open;
    Tracks want;
  } cases[] = {
      {"", {{400, 330, 330}, {180, 94, 134, 138, 140}}},
      {"nope", {{400, 330, 330}, {180, 94, 134, 138, 140}}},
      {"routes", {{190, 435, 435}, {78, 78, 226, 226, 78}}},
      {"traffic", {{190, 680, 190}, {78, 78, 78, 78, 374}}},
      {"hero", {{680, 190, 190}, {265, 265, 39, 39, 78}}},
  };
  for (const auto& c : cases) EXPECT_EQ(tracks(c.open), c.want) << c.open;
}

TEST(Board, NoCellOpenTheRectanglesAreTheWeightsAndTheTakeoverFolds) {
  auto dev = layBoard("", 1062, 690, 0, true, {});
  EXPECT_EQ(at(dev, "hero"), (Rect{0, 0, 400, 275}));
  EXPECT_EQ(at(dev, "map"), (Rect{401, 0, 661, 275}));
  EXPECT_EQ(at(dev, "takeover"), (Rect{0, 276, 400, 414}));
  EXPECT_EQ(at(dev, "apps"), (Rect{732, 550, 330, 140}));
  EXPECT_FLOAT_EQ(dev.heroH, 275);

  auto folded = layBoard("", 1062, 690, 0, false, {});
  EXPECT_EQ(at(folded, "takeover"), (Rect{0, 550, 400, 140}));
  EXPECT_EQ(at(folded, "hero"), (Rect{0, 0, 400, 549}));
  EXPECT_EQ(at(folded, "takeover", false), (Rect{0, 550, 400, 140}));
  // The hero's room is measured before the fold.
  EXPECT_FLOAT_EQ(folded.heroH, 275);
  EXPECT_FALSE(folded.isShort);
  EXPECT_FALSE(folded.column);
}

TEST(Board, OpenCellsTakeTheirTracks) {
  auto routes = layBoard("routes", 1062, 690, 0, true, {});
  EXPECT_EQ(at(routes, "routes"), (Rect{191, 158, 871, 453}));
  EXPECT_EQ(at(routes, "routes", false), (Rect{401, 276, 661, 273}));
  auto traffic = layBoard("traffic", 1062, 690, 0, true, {});
  EXPECT_EQ(at(traffic, "traffic"), (Rect{191, 316, 680, 374}));
  auto hero = layBoard("hero", 1062, 690, 0, true, {});
  EXPECT_EQ(at(hero, "hero"), (Rect{0, 0, 680, 531}));
  EXPECT_FLOAT_EQ(at(hero, "takeover").Y, 532);
  // The folded takeover stays in the bottom row while another cell is open, not when it is.
  auto folded = layBoard("routes", 1062, 690, 0, false, {});
  EXPECT_EQ(at(folded, "takeover"), (Rect{0, 550, 190, 140}));
  EXPECT_EQ(at(folded, "hero"), (Rect{0, 0, 190, 549}));
  auto own = layBoard("takeover", 1062, 690, 0, false, {});
  EXPECT_FLOAT_EQ(at(own, "takeover").Y, 158);
  // Any size: the cells fill the page exactly, one pixel apart.
  auto odd = layBoard("apps", 977, 533, 0, true, {});
  Rect a = at(odd, "apps");
  EXPECT_NEAR(a.X + a.W, 977, 1e-3);
  EXPECT_NEAR(a.Y + a.H, 533, 1e-3);
  EXPECT_NEAR(at(odd, "traffic").X + at(odd, "traffic").W + 1, a.X, 1e-3);
}

TEST(Board, ShortAndOneColumnThresholds) {
  struct Case {
    float w, h;
    bool isShort, column;
  } cases[] = {
      {1062, 480, false, false}, {1062, 479, true, false}, {700, 690, false, false},
      {699, 690, false, true},   {699, 479, true, false},  {0, 690, false, false},
  };
  for (const auto& c : cases) {
    auto l = layBoard("", c.w, c.h, 0, false, {});
    EXPECT_EQ(l.isShort, c.isShort) << c.w << "x" << c.h;
    EXPECT_EQ(l.column, c.column) << c.w << "x" << c.h;
  }
  // Short: no fold, short tracks with no cell open, the open cell's tracks otherwise.
  auto s = layBoard("", 1062, 470, 0, false, {});
  EXPECT_FLOAT_EQ(at(s, "hero").W, 460);
  EXPECT_FLOAT_EQ(at(s, "takeover").Y, at(s, "routes").Y);
  auto so = layBoard("traffic", 1062, 470, 0, false, {});
  EXPECT_FLOAT_EQ(at(so, "traffic").W, 680);
  EXPECT_FLOAT_EQ(at(so, "hero", false).W, 460);
}

TEST(Board, OneColumnStack) {
  auto l = layBoard("", 650, 760, 0, false, {false, 0});
  ASSERT_TRUE(l.column);
  EXPECT_FLOAT_EQ(l.heroH, 0);
  EXPECT_EQ(at(l, "hero"), (Rect{0, 0, 650, 340}));
  EXPECT_EQ(at(l, "map"), (Rect{0, 341, 650, 325}));
  EXPECT_EQ(at(l, "routes"), (Rect{0, 952, 650, 110}));  // no groups: 110 high
  EXPECT_FLOAT_EQ(l.contentH, 340 + 325 + 284 + 110 + 210 + 250 + 5);

  auto open = layBoard("traffic", 650, 760, 420, false, {true, 3});
  EXPECT_EQ(at(open, "traffic"), (Rect{0, 420, 650, 760}));
  EXPECT_EQ(at(open, "traffic", false).Y, at(open, "routes").Y + at(open, "routes").H + 1);
  EXPECT_FLOAT_EQ(at(open, "takeover").H, 332);
  EXPECT_FLOAT_EQ(at(open, "routes").H, 64 + 34 * 4 + 12);
  // A tiny column still has a page-high content.
  auto tall = layBoard("", 300, 5000, 0, false, {});
  EXPECT_FLOAT_EQ(tall.contentH, 5000);
}

TEST(Board, ViewFormsAndFallback) {
  struct Form {
    float w, h;
    const char* want;
  } forms[] = {{259, 119, "mini"}, {260, 119, "strip"}, {259, 120, "column"}, {260, 120, "wide"}};
  for (const auto& f : forms) EXPECT_EQ(subForm(f.w, f.h), f.want) << f.w << "x" << f.h;
  for (const char* id : kCells) {
    std::string want = std::string(id) == "hero" ? "normal" : "strip";
    EXPECT_EQ(normalFallback(id, 400, 119), want) << id;
    EXPECT_EQ(normalFallback(id, 400, 120), "normal") << id;
  }
  EXPECT_EQ(normalFallback("apps", 200, 60), "mini");
  EXPECT_EQ(viewName("traffic", "traffic", false), "expanded");
  EXPECT_EQ(viewName("apps", "traffic", false), "compact");
  EXPECT_EQ(viewName("apps", "traffic", true), "normal");
  EXPECT_EQ(viewName("apps", "", false), "normal");
  EXPECT_EQ(viewName("apps", "elsewhere", false), "compact");
}

TEST(Board, EscapeClosesTheServicePageBeforeFoldingAndSparesAnEditedRule) {
  using E = EscapeStep;
  struct Case {
    const char *editing, *open, *sub, *dtab, *svc;
    E want;
  } cases[] = {
      {"", "", "", "", "", E::None},                      // nothing open
      {"", "", "", "rules", "svc1", E::None},             // a stale service page alone opens nothing
      {"", "traffic", "", "", "", E::Fold},
      {"", "", "g1", "", "", E::Fold},                    // a sub-view alone
      {"", "routes", "", "rules", "svc1", E::PopService},
      {"", "routes", "", "rules", "", E::Fold},           // the service page is closed
      {"", "routes", "", "strategy", "svc1", E::Fold},    // on the strategy tab
      {"", "traffic", "", "rules", "svc1", E::Fold},      // another cell is open
      {"rule-1", "routes", "", "rules", "svc1", E::None}, // a rule is being edited
      {"rule-1", "traffic", "", "", "", E::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(escapeStep(c.editing, c.open, c.sub, c.dtab, c.svc), c.want)
        << c.editing << "|" << c.open << "|" << c.sub << "|" << c.dtab << "|" << c.svc;
}

TEST(Board, TrafficMovedInTheHistory) {
  EXPECT_FALSE(moved({}));
  EXPECT_FALSE(moved({app::Tick{}}));
  EXPECT_TRUE(moved({app::Tick{}, app::Tick{.Up = 1}}));
}

TEST(Walls, WobblyFrameRadiusCornersAndDegenerateFrames) {
  auto w = wobblyFrame(0, 0, 20, 100, 12, 0, 46, 0);
  ASSERT_FALSE(w.pts.empty());
  // Radius 10 (half the width): the first point starts the top straight at x + 10, which has
  // no length, and every point stays inside the frame.
  EXPECT_NEAR(w.pts[0].x, 10, 1e-4);
  EXPECT_NEAR(w.pts[0].y, 0, 1e-4);
  for (const Pt& p : w.pts) {
    EXPECT_GE(p.x, -1e-3);
    EXPECT_LE(p.x, 20 + 1e-3);
  }
  // Perimeter 4 × 5π + 160 ≈ 222.8: 5 waves, 40 points; the corners at the arcs' middles.
  EXPECT_EQ(w.pts.size(), 40u);
  EXPECT_EQ(w.corners[0], static_cast<int>(std::lround(2.5 * M_PI / (20 * M_PI + 160) * 40)));
  EXPECT_TRUE(wobblyFrame(0, 0, 0, 0, 0, 2.6f, 46, 0).pts.empty());
  EXPECT_TRUE(wobblyFrame(0, 0, -4, 50, 12, 2.6f, 46, 0).pts.empty());
  // The amplitude moves points along their normals.
  auto a = wobblyFrame(0, 0, 200, 100, 12, 2.6f, 46, 0);
  bool off = false;
  for (const Pt& p : a.pts) off = off || p.y < -0.5f;
  EXPECT_TRUE(off);
}

TEST(Walls, WallSidesBulgesAndEdgeInsets) {
  Rect cell{100, 100, 300, 200};
  auto w = buildWall(cell, cell, 2.6f, 0);
  ASSERT_FALSE(w.empty());
  for (int i = 0; i < 4; ++i) {
    EXPECT_GE(w.line[static_cast<size_t>(i)].size(), 3u) << i;
    EXPECT_FALSE(w.in[static_cast<size_t>(i)].empty()) << i;  // a waving side bulges out somewhere
  }
  // Without amplitude the wall lies inside the rounded cell: no bulges.
  auto flat = buildWall(cell, cell, 0, 0);
  for (const auto& in : flat.in) EXPECT_TRUE(in.empty());
  EXPECT_TRUE(buildWall(cell, Rect{0, 0, 0, 0}, 2.6f, 0).empty());
  // A cell at the board's left and top edges is walled 5.1 inside them.
  auto l = layBoard("hero", 1062, 690, 0, true, {});
  Rect hero = at(l, "hero");
  Rect f = wallFrame(l, hero, hero);
  EXPECT_FLOAT_EQ(f.X, 5.1f);
  EXPECT_FLOAT_EQ(f.Y, 5.1f);
  EXPECT_FLOAT_EQ(f.W, hero.W - 5.1f);
}

TEST(Walls, LinesFollowTheBoardEdges) {
  auto l = layBoard("", 1062, 690, 0, true, {});
  struct Case {
    const char* id;
    bool right, bottom;
  } cases[] = {{"hero", true, true}, {"routes", false, true}, {"apps", false, false}, {"traffic", true, false}};
  for (const auto& c : cases) {
    Rect r = at(l, c.id);
    auto lines = cellLines(r, edgesOf(l, r));
    EXPECT_EQ(!lines.right.empty(), c.right) << c.id;
    EXPECT_EQ(!lines.bottom.empty(), c.bottom) << c.id;
  }
  // The hero's right line runs down the gap's middle and samples one board-wide grid.
  auto hero = cellLines(at(l, "hero"), edgesOf(l, at(l, "hero")));
  EXPECT_NEAR(hero.right[0].y, -3.4, 1e-4);
  EXPECT_NEAR(hero.right[1].y, -2.875, 1e-4);
  EXPECT_NEAR(hero.right[1].x, 400.5f + lineBend(-2.875f), 1e-4);
  // One column: no vertical lines at all.
  auto col = layBoard("", 650, 760, 0, false, {});
  for (const char* id : kCells) {
    Rect r = at(col, id);
    EXPECT_TRUE(cellLines(r, edgesOf(col, r)).right.empty()) << id;
  }
}

TEST(Walls, StrokePiecesAndSmoothing) {
  EXPECT_EQ(strokePieces(130), (std::vector<std::pair<int, int>>{{0, 64}, {64, 128}, {128, 129}}));
  EXPECT_EQ(strokePieces(65), (std::vector<std::pair<int, int>>{{0, 64}}));
  EXPECT_TRUE(strokePieces(1).empty());
  std::vector<Pt> out;
  smoothPolyline({{0, 0}, {4, 0}, {4, 4}}, out);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[1], (Pt{3, 0.5f}));
  EXPECT_EQ(out[2], (Pt{4, 2}));
  EXPECT_EQ(out[3], (Pt{4, 4}));
}

TEST(Traffic, BarsGrowFromTheRightAndScaleToThePeak) {
  Rect box{0, 0, 180, 100};
  std::deque<app::Tick> h;
  EXPECT_TRUE(trafficBars(h, 90, box, false).baseline);
  EXPECT_FALSE(trafficBars(h, 90, box, true).baseline);
  EXPECT_TRUE(trafficBars(h, 90, box, true).segs.empty());
  for (int i = 0; i < 30; ++i) {
    app::Tick t;
    t.Down = i == 29 ? 2000 : 100;
    t.ByRoute = {{"direct", t.Down / 2}, {"media", t.Down / 2}, {"elsewhere", 5000}};
    h.push_back(t);
  }
  auto b = trafficBars(h, 90, box, false);
  ASSERT_EQ(b.segs.size(), 60u);
  EXPECT_FLOAT_EQ(b.segs.front().r.X, 60 * 2 + 0.5f);  // slot 60 of 90
  EXPECT_FLOAT_EQ(b.segs.front().r.W, 2 - 1.2f);
  // The peak tick fills 1 / 1.05 of the height, direct at the bottom.
  const auto& top = b.segs[58];
  EXPECT_EQ(top.route, "direct");
  EXPECT_NEAR(top.r.Y + top.r.H, 100, 1e-3);
  EXPECT_NEAR(b.segs[59].r.Y, 100 - 100 / 1.05, 1e-3);
  // Narrow slots still give half-pixel bars.
  auto thin = trafficBars(h, 90, Rect{0, 0, 90, 10}, true);
  EXPECT_FLOAT_EQ(thin.segs.front().r.W, 0.5f);
}

}  // namespace
}  // namespace zorel::ui::home
