// The logo mark: one continuous stroke as a 468-point polyline, and the anti-aliased stroke
// rasteriser the tray icons use without the GUI.
#pragma once

#include <cstddef>
#include <span>

namespace zorel::skin {

// x, y pairs in the design space (194 × 188 once moved by (−3, −6)).
std::span<const double> LogoPoints();

// Adds the stroked polyline into a coverage buffer (w × h cells, row by row); every cell keeps
// the larger of its value and the stroke's coverage.
void strokeLogo(std::span<const double> pts, double* buf, int w, int h, double scale, double ox, double oy,
                double width);

}  // namespace zorel::skin
