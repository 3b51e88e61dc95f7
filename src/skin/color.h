// Fixed colours of skin packs ("#rrggbb", "#rrggbbaa", optionally "@alpha") and the one alpha
// scaling every part of the skin engine uses.
#pragma once

#include <string_view>

#include "base/error.h"
#include "skin/json.h"

namespace zorel::skin {

// The colour's alpha multiplied by f: 0 when the product is ≤ 0, 255 when ≥ 1, else
// rounded half up.
Color ScaleAlpha(Color c, double f);

// A number from 0 to 1 ("alpha %q is not a number from 0 to 1").
Result<double> ParseAlpha(std::string_view text);

// A fixed colour value (no references).
Result<Color> FixedColor(const Value& v);
Result<Color> FixedColor(std::string_view s);

}  // namespace zorel::skin
