#include "skin/logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

namespace zorel::skin {
namespace {

TEST(SkinLogo, PointsFitTheDesignBox) {
  auto p = LogoPoints();
  ASSERT_EQ(p.size(), 936u);
  // The stroke's first and last rows, as the mark has them.
  const double head[] = {15, 69, 15, 70.2, 15, 71.5, 15, 72.6};
  const double tail[] = {184.9, 115.9, 184.9, 117.0, 185, 117.6};
  for (size_t i = 0; i < std::size(head); i++) EXPECT_EQ(p[i], head[i]) << i;
  for (size_t i = 0; i < std::size(tail); i++) EXPECT_EQ(p[936 - std::size(tail) + i], tail[i]) << i;
  double len = 0, minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (size_t i = 0; i < 468; i++) {
    minX = std::min(minX, p[2 * i]);
    maxX = std::max(maxX, p[2 * i]);
    minY = std::min(minY, p[2 * i + 1]);
    maxY = std::max(maxY, p[2 * i + 1]);
    if (i) {
      double step = std::hypot(p[2 * i] - p[2 * i - 2], p[2 * i + 1] - p[2 * i - 1]);
      len += step;
      // Neighbours stand about 1.3 units apart (the ends a little closer).
      EXPECT_GT(step, 0.5) << i;
      EXPECT_LT(step, 1.6) << i;
    }
  }
  EXPECT_NEAR(minX, 15, 0.05);
  EXPECT_NEAR(maxX, 185, 0.05);
  EXPECT_NEAR(minY, 17.9, 0.05);
  EXPECT_NEAR(maxY, 182.1, 0.05);
  EXPECT_NEAR(len, 597, 3);
}

TEST(SkinLogo, StrokeCoverage) {
  std::vector<double> buf(10 * 10, 0);
  const double seg[] = {2, 5.5, 8, 5.5};
  strokeLogo(seg, buf.data(), 10, 10, 1, 0, 0, 2);
  auto at = [&](int col, int row) { return buf[size_t(row) * 10 + size_t(col)]; };
  EXPECT_EQ(at(4, 5), 1);
  EXPECT_EQ(at(4, 4), 0.5);
  EXPECT_EQ(at(4, 6), 0.5);
  EXPECT_EQ(at(4, 3), 0);
  EXPECT_EQ(at(4, 7), 0);
  // Overlapping segments keep the larger coverage, never the sum.
  strokeLogo(seg, buf.data(), 10, 10, 1, 0, 0, 2);
  EXPECT_EQ(at(4, 4), 0.5);
  // Nothing outside the buffer is touched.
  std::vector<double> guarded(3 * 12, -1);
  const double far[] = {-50, -50, 80, 80};
  strokeLogo(far, guarded.data() + 12, 3, 3, 1, 0, 0, 4);  // the middle 3 × 3 of a 12-wide strip
  for (int k = 0; k < 12; k++) EXPECT_EQ(guarded[size_t(k)], -1);
  for (int k = 21; k < 36; k++) EXPECT_EQ(guarded[size_t(k)], -1);
}

}  // namespace
}  // namespace zorel::skin
