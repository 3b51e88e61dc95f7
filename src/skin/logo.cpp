/*
 * Turns a polyline into coverage by treating each pair of neighbouring points as a round-ended bar
 * and measuring how far cell centres lie from it. Taking the larger coverage where bars meet keeps
 * the joints from showing darker than the stroke itself.
 */
#include "skin/logo.h"

#include <algorithm>
#include <cmath>

namespace zorel::skin {

namespace {
const double kPoints[] = {
#include "skin/logo_points.inc"
};
static_assert(sizeof(kPoints) / sizeof(kPoints[0]) == 936, "the logo mark has 468 points");
}  // namespace

std::span<const double> LogoPoints() { return {kPoints, 936}; }

void strokeLogo(std::span<const double> pts, double* buf, int w, int h, double scale, double ox, double oy,
                double width) {
  size_t n = pts.size() / 2;
  if (n < 2 || w <= 0 || h <= 0) return;
  double r = width * scale / 2;
  for (size_t s = 0; s + 1 < n; s++) {
    double x0 = pts[2 * s] * scale + ox, y0 = pts[2 * s + 1] * scale + oy;
    double x1 = pts[2 * s + 2] * scale + ox, y1 = pts[2 * s + 3] * scale + oy;
    int c0 = std::max(0, int(std::floor(std::min(x0, x1) - r - 1)));
    int c1 = std::min(w - 1, int(std::ceil(std::max(x0, x1) + r + 1)));
    int r0 = std::max(0, int(std::floor(std::min(y0, y1) - r - 1)));
    int r1 = std::min(h - 1, int(std::ceil(std::max(y0, y1) + r + 1)));
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int j = r0; j <= r1; j++) {
      for (int k = c0; k <= c1; k++) {
        double cx = k + 0.5, cy = j + 0.5;
        // Two equal points give len2 = 0; t then stays 0 and the bar becomes a dot.
        double t = len2 > 0 ? ((cx - x0) * dx + (cy - y0) * dy) / len2 : 0;
        t = std::clamp(t, 0.0, 1.0);
        double d = std::hypot(cx - (x0 + t * dx), cy - (y0 + t * dy));
        // The edge fades over one cell: with r = 2, distances 1.5, 2 and 2.5 give 1, 0.5 and 0.
        double a = std::clamp(r - d + 0.5, 0.0, 1.0);
        double& cell = buf[size_t(j) * size_t(w) + size_t(k)];
        cell = std::max(cell, a);
      }
    }
  }
}

}  // namespace zorel::skin
