// Colours as the views draw them (8-bit sRGB with alpha) and the contrast rules that keep
// text readable whatever the skin and the accent: WCAG 2 contrast, OKLCH with CSS Color 4
// gamut mapping, the text colour on an accent fill and fading to a contrast.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorel::ui::theme {

struct Color {
  uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
  // "#rrggbb" (alpha dropped) or "#rrggbbaa" when not opaque.
  std::string hex() const;
};

inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kClear{0, 0, 0, 0};

// "#rgb", "#rrggbb" or "#rrggbbaa"; nothing for anything else.
std::optional<Color> ParseHex(std::string_view s);
// a mixed t toward b: every channel, alpha included, a·(1 − t) + b·t rounded; t clamped to 0…1.
Color Mix(Color a, Color b, double t);
// c with its alpha multiplied by f (rounded, clamped).
Color Alpha(Color c, double f);
// Source-over composition of c over b.
Color Over(Color c, Color b);

// The WCAG 2 contrast ratio, 1 to 21; alpha ignored.
double Contrast(Color a, Color b);
double Luminance(Color c);

struct Oklch {
  float L = 0, C = 0, H = 0;
};
// OKLCH of a colour; alpha ignored.
Oklch OklchOf(Color c);
// The sRGB colour of an OKLCH point, opaque; points outside the gamut are mapped in by chroma
// reduction (CSS Color 4, deltaEOK JND 0.02); L ≥ 1 is white, L ≤ 0 black.
Color FromOklch(double L, double C, double H);

// Text and marks on an accent fill, given the palette's ink.
Color InkOn(Color accent, Color ink);
// c with its alpha lowered to the least that keeps ratio x over bg.
Color ToContrast(double x, Color c, Color bg);

}  // namespace zorel::ui::theme
