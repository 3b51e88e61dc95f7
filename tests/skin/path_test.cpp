#include "skin/path.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zorel::skin {
namespace {

TEST(SkinPath, Flattens) {
  auto a = flatten("M0 0 L10 0 L10 10");
  ASSERT_TRUE(a.has_value());
  ASSERT_EQ(a->size(), 3u);
  EXPECT_EQ((*a)[2].x, 10);
  EXPECT_EQ((*a)[2].y, 10);

  auto b = flatten("m1 1 2 0 0 2");
  ASSERT_TRUE(b.has_value());
  ASSERT_EQ(b->size(), 3u);
  EXPECT_EQ((*b)[1].x, 3);
  EXPECT_EQ((*b)[1].y, 1);
  EXPECT_EQ((*b)[2].x, 3);
  EXPECT_EQ((*b)[2].y, 3);

  auto c = flatten("M0 0 C0 10 10 10 10 0");
  ASSERT_TRUE(c.has_value());
  ASSERT_EQ(c->size(), 17u);
  EXPECT_EQ(c->back().x, 10);
  EXPECT_EQ(c->back().y, 0);

  // T reflects the quadratic's control point: (5,10) about (10,0) is (15,-10); the curve
  // then dips below the axis at its middle.
  auto t = flatten("M0 0 Q5 10 10 0 T20 0");
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->size(), 33u);
  EXPECT_NEAR((*t)[8].y, 5, 1e-4);     // middle of Q: y = 0.5 · 10
  EXPECT_NEAR((*t)[24].y, -5, 1e-4);   // middle of T: y = 0.5 · −10
  EXPECT_NEAR((*t)[24].x, 15, 1e-4);

  auto z = flatten("M1 1 L5 1 Z");
  ASSERT_TRUE(z.has_value());
  EXPECT_EQ(z->back().x, 1);
}

TEST(SkinPath, Errors) {
  struct Case {
    const char* d;
    const char* err;
  };
  const Case cases[] = {
      {"10 10", "path data starts with a number, not M"},
      {"M0 0 A1 1 0 0 1 5 5", "arcs (A) can't be used in an along's curve; use C or Q"},
      {"M0 0 L5", "a number is missing after L"},
      {"M 1 2 3", "a number is missing after M"},
      {"M0 0 L1#2", "unexpected '#' in path data"},
      {"M0 0 L1 -", "bad number \"-\" in path data"},
      {"M0 0 L1 .", "bad number \".\" in path data"},
      {"M0 0 L1 1e", "bad number \"1e\" in path data"},
      {"M0 0 Z 5 5", "a number follows Z without a command"},
  };
  for (const auto& c : cases) {
    auto r = flatten(c.d);
    ASSERT_FALSE(r.has_value()) << c.d;
    EXPECT_EQ(r.error().message(), c.err) << c.d;
  }
  EXPECT_EQ(checkPath("  ").error().message(), "empty path data");
  EXPECT_TRUE(checkPath("M0 0 A1 1 0 0 1 5 5").has_value());
  EXPECT_EQ(checkPath("M0 0 L5").error().message(), "a number is missing after L");
}

TEST(SkinPath, TokensSplitLikeSVG) {
  auto t = pathTokens("M1.5.5-2e-1+3");
  ASSERT_TRUE(t.has_value());
  ASSERT_EQ(t->size(), 5u);
  EXPECT_EQ((*t)[0].cmd, 'M');
  EXPECT_FLOAT_EQ((*t)[1].n, 1.5f);
  EXPECT_FLOAT_EQ((*t)[2].n, 0.5f);
  EXPECT_FLOAT_EQ((*t)[3].n, -0.2f);
  EXPECT_FLOAT_EQ((*t)[4].n, 3);
}

TEST(SkinPath, ScalesNumbersButNotArcFlags) {
  EXPECT_EQ(scalePathData("M0,0 L10,10", 2), "M 0 0L 20 20");
  EXPECT_EQ(scalePathData("M0 0 A10 10 30 1 0 20 20", 2), "M 0 0A 20 20 30 1 0 40 40");
  EXPECT_EQ(scalePathData("M0 0 L1#", 2), "M0 0 L1#");
  EXPECT_EQ(scalePathData("M500000 0.00001", 2), "M 1e+06 2e-05");
  EXPECT_EQ(scalePathData("M0.1 0", 3), "M 0.3 0");
}

TEST(SkinPath, ArcsBecomeCurvesThroughTheEndPoint) {
  // A half circle of radius 10 from (0,0) to (20,0), sweeping through (10,-10) or (10,10).
  for (int sweep : {0, 1}) {
    std::string err;
    auto pd = ParsePath("M0 0 A10 10 0 0 " + std::to_string(sweep) + " 20 0", &err);
    EXPECT_TRUE(err.empty()) << err;
    ASSERT_GE(pd.els.size(), 3u);
    const auto& last = pd.els.back();
    ASSERT_EQ(last.op, PathEl::Cubic);
    EXPECT_NEAR(last.p[4], 20, 1e-3);
    EXPECT_NEAR(last.p[5], 0, 1e-3);
    // The curve's middle (end of the first quarter) lies on the circle.
    const auto& mid = pd.els[1];
    EXPECT_NEAR(mid.p[4], 10, 1e-3);
    EXPECT_NEAR(mid.p[5], sweep ? -10 : 10, 1e-3);
  }
  // Radii too small are scaled up so that the arc reaches the end.
  auto pd = ParsePath("M0 0 A1 1 0 0 1 20 0");
  EXPECT_NEAR(pd.els.back().p[4], 20, 1e-3);
  // A zero radius is a straight line.
  auto ln = ParsePath("M0 0 A0 5 0 0 1 20 0");
  EXPECT_EQ(ln.els.back().op, PathEl::Line);
  // A fault keeps what came before it.
  std::string err;
  auto part = ParsePath("M0 0 L5 5 L9", &err);
  EXPECT_EQ(err, "a number is missing after L");
  EXPECT_EQ(part.els.size(), 2u);
  // So does a fault of the text itself: a stray character or a bad number ends the path there,
  // and the fault named is the text's.
  struct {
    const char* d;
    size_t els;
    const char* err;
  } cases[] = {
      {"M0 0 L10 10 #", 2, "unexpected '#' in path data"},
      {"M0 0 L10 10 L5 -", 2, "bad number \"-\" in path data"},
      {"M0 0 L10 10 L5 1e", 2, "bad number \"1e\" in path data"},
      {"# M0 0", 0, "unexpected '#' in path data"},
  };
  for (const auto& c : cases) {
    std::string e;
    auto pd = ParsePath(c.d, &e);
    EXPECT_EQ(pd.els.size(), c.els) << c.d;
    EXPECT_EQ(e, c.err) << c.d;
    EXPECT_EQ(checkPath(c.d).error().message(), c.err) << c.d;
  }
}

}  // namespace
}  // namespace zorel::skin
