// Skin values: position strings and the one hash of the skin engine. The evaluator itself
// (references, varying values, colours, paints, conditions) works on the drawer (drawer.h).
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "base/error.h"
#include "skin/pack.h"

namespace zorel::skin {

// "37%", "100% - 38", "%max 50", "%min 40".
Result<PosExpr> parsePos(std::string_view text);

// A pack number as an integer of type I: a number past I's range stops at its end, and NaN is 0.
// A plain conversion of such a number is undefined; the checker refuses them, but drawing takes
// packs it never saw.
template <class I>
I Saturate(double d) {
  if (!(d == d)) return 0;
  if (d <= double(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (d >= double(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return I(d);
}

// One of 10,000 evenly spaced values in [0, 1), from an integer; the same on every run.
inline float Hash(int64_t n) {
  uint32_t x = uint32_t(n) * 0x9E3779B1u;
  uint32_t y = x ^ 0x9E3779B9u;
  y ^= y >> 15;
  y *= 0x85EBCA77u;
  y ^= y >> 13;
  return float(y % 10000u) / 10000.0f;
}

}  // namespace zorel::skin
