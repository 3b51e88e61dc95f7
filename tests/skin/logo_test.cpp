#include "skin/logo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zorel::skin {
namespace {

TEST(SkinLogo, PointsFitTheDesignBox) {
  auto p = LogoPoints();
  ASSERT_EQ(p.size(), 936u);
  EXPECT_EQ(p[0], 15);
  EXPECT_EQ(p[1], 69);
  EXPECT_EQ(p[934], 185);
  EXPECT_EQ(p[935], 117.6);
  double len = 0, minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
  for (size_t i = 0; i < 468; i++) {
    minX = std::min(minX, p[2 * i]);
    maxX = std::max(maxX, p[2 * i]);
    minY = std::min(minY, p[2 * i + 1]);
    maxY = std::max(maxY, p[2 * i + 1]);
    if (i) len += std::hypot(p[2 * i] - p[2 * i - 2], p[2 * i + 1] - p[2 * i - 1]);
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
