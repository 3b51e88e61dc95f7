/*
 * Reads "#rrggbb" and "#rrggbbaa" strings with an optional "@alpha" suffix, and scales alpha
 * bytes. The Value overload checks the type and hands over to the string one, which decodes the
 * hex digits, parses the suffix with ParseAlpha and multiplies it in with ScaleAlpha. Failures
 * return as Result errors that quote the input.
 */
#include "skin/color.h"

#include <charconv>
#include <cmath>

namespace zorel::skin {

Color ScaleAlpha(Color c, double f) {
  double a = c.a / 255.0 * f;
  if (a <= 0) {
    c.a = 0;
  } else if (a >= 1) {
    c.a = 255;
  } else {
    // An alpha of 128 with f = 0.5 gives 64.5 before floor, so 64.
    c.a = uint8_t(std::floor(255 * a + 0.5));
  }
  return c;
}

Result<double> ParseAlpha(std::string_view text) {
  double d = 0;
  auto bad = [&] { return Fail("alpha " + Quote(text) + " is not a number from 0 to 1"); };
  if (text.empty()) return bad();
  std::string_view t = text;
  // from_chars takes no leading plus sign.
  if (t.front() == '+') t.remove_prefix(1);
  auto r = std::from_chars(t.data(), t.data() + t.size(), d);
  // The ptr test refuses trailing text such as "0.5x". from_chars accepts "nan", which would pass
  // both range comparisons.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size() || std::isnan(d) || d < 0 || d > 1) {
    return bad();
  }
  return d;
}

Result<Color> FixedColor(const Value& v) {
  if (v.IsNull()) return Fail("no color");
  if (!v.IsString()) return Fail(v.Describe() + " is not a color");
  return FixedColor(std::string_view(v.AsString()));
}

Result<Color> FixedColor(std::string_view s) {
  std::string_view col = s, alpha;
  bool hasAlpha = false;
  if (auto at = s.find('@'); at != std::string_view::npos) {
    col = s.substr(0, at);
    alpha = s.substr(at + 1);
    hasAlpha = true;
  }
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  bool ok = !col.empty() && col[0] == '#' && (col.size() == 7 || col.size() == 9);
  // Checking each digit first keeps hex's -1 out of byte() below.
  for (size_t k = 1; ok && k < col.size(); k++) ok = hex(col[k]) >= 0;
  if (!ok) return Fail(Quote(s) + " is not #rrggbb or #rrggbbaa");
  auto byte = [&](size_t k) { return uint8_t(hex(col[k]) * 16 + hex(col[k + 1])); };
  Color c{byte(1), byte(3), byte(5), col.size() == 9 ? byte(7) : uint8_t(255)};
  if (hasAlpha) {
    auto a = ParseAlpha(alpha);
    if (!a) return Fail(Quote(s) + ": " + a.error().message());
    c = ScaleAlpha(c, *a);
  }
  return c;
}

}  // namespace zorel::skin
