/*
 * Does the colour arithmetic behind the palettes, in pure functions without shared state.
 * Conversions go from 8-bit sRGB through linear light to OKLab and back, and are rounded to bytes
 * only at the end. InkOn and ToContrast build on them: they try candidate colours and measure each
 * with Contrast until one is readable enough.
 */
#include "ui/base/theme/color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace zorel::ui::theme {

namespace {

// Rounds before clamping, so 127.5 becomes 128, and −3 or 300 end at 0 and 255 instead of
// wrapping.
uint8_t Byte(double v) { return static_cast<uint8_t>(std::clamp<long>(std::lround(v), 0, 255)); }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The sRGB transfer curve and its inverse for values from 0 up. A negative value would fall on the
// straight piece, so the callers that handle colours outside the gamut mirror the sign around
// these.
double Lin(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }
double Gam(double v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }

struct Lab {
  double L, a, b;
};

Lab LabOfLinear(double R, double G, double B) {
  double l = 0.4122214708 * R + 0.5363325363 * G + 0.0514459929 * B;
  double m = 0.2119034982 * R + 0.6806995451 * G + 0.1073969566 * B;
  double s = 0.0883024619 * R + 0.2817188376 * G + 0.6299787005 * B;
  // The cube root is defined for negative numbers where pow is not; colours outside the gamut can
  // produce them.
  double l_ = std::cbrt(l), m_ = std::cbrt(m), s_ = std::cbrt(s);
  return {0.2104542553 * l_ + 0.7936177850 * m_ - 0.0040720468 * s_,
          1.9779984951 * l_ - 2.4285922050 * m_ + 0.4505937099 * s_,
          0.0259040371 * l_ + 0.7827717662 * m_ - 0.8086757660 * s_};
}

// Gamma-encoded sRGB (may lie outside 0…1) of an OKLab point.
std::array<double, 3> RgbOfLab(Lab p) {
  double l_ = p.L + 0.3963377774 * p.a + 0.2158037573 * p.b;
  double m_ = p.L - 0.1055613458 * p.a - 0.0638541728 * p.b;
  double s_ = p.L - 0.0894841775 * p.a - 1.2914855480 * p.b;
  double l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  double R = 4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s;
  double G = -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s;
  double B = -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s;
  auto enc = [](double v) { return v < 0 ? -Gam(-v) : Gam(v); };
  return {enc(R), enc(G), enc(B)};
}

Lab LabOfRgb(const std::array<double, 3>& c) {
  auto dec = [](double v) { return v < 0 ? -Lin(-v) : Lin(v); };
  return LabOfLinear(dec(c[0]), dec(c[1]), dec(c[2]));
}

Lab LabOfLch(double L, double C, double H) {
  double h = H * M_PI / 180;
  return {L, C * std::cos(h), C * std::sin(h)};
}

// The tolerance is about a fiftieth of an 8-bit step, so rounding in the matrices does not push a
// colour on the edge, such as a pure primary, outside.
bool InGamut(const std::array<double, 3>& c) {
  constexpr double e = 0.000075;
  for (double v : c)
    if (v < -e || v > 1 + e) return false;
  return true;
}

std::array<double, 3> Clip(std::array<double, 3> c) {
  for (double& v : c) v = std::clamp(v, 0.0, 1.0);
  return c;
}

double DeltaEOK(Lab a, Lab b) { return std::sqrt((a.L - b.L) * (a.L - b.L) + (a.a - b.a) * (a.a - b.a) + (a.b - b.b) * (a.b - b.b)); }

Color Opaque(const std::array<double, 3>& c) { return {Byte(c[0] * 255), Byte(c[1] * 255), Byte(c[2] * 255), 255}; }

}  // namespace

std::string Color::hex() const {
  char buf[12];
  if (a == 255) std::snprintf(buf, sizeof buf, "#%02x%02x%02x", r, g, b);
  else std::snprintf(buf, sizeof buf, "#%02x%02x%02x%02x", r, g, b, a);
  return buf;
}

std::optional<Color> ParseHex(std::string_view s) {
  if (s.empty() || s[0] != '#') return std::nullopt;
  s.remove_prefix(1);
  std::array<int, 8> d{};
  // The length is checked before the loop because d has room for eight digits only.
  if (s.size() != 3 && s.size() != 6 && s.size() != 8) return std::nullopt;
  for (size_t i = 0; i < s.size(); ++i)
    if ((d[i] = HexDigit(s[i])) < 0) return std::nullopt;
  // Times 17 repeats the digit: f gives 255 and 8 gives 136, the same as ff and 88.
  if (s.size() == 3) return Color{uint8_t(d[0] * 17), uint8_t(d[1] * 17), uint8_t(d[2] * 17), 255};
  Color c{uint8_t(d[0] * 16 + d[1]), uint8_t(d[2] * 16 + d[3]), uint8_t(d[4] * 16 + d[5]), 255};
  if (s.size() == 8) c.a = uint8_t(d[6] * 16 + d[7]);
  return c;
}

Color Mix(Color a, Color b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  auto m = [t](uint8_t x, uint8_t y) { return Byte(x * (1 - t) + y * t); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

Color Alpha(Color c, double f) {
  c.a = Byte(c.a * f);
  return c;
}

// The backdrop's share of the result is what c lets through, divided by the total coverage. Black
// with alpha 128 over opaque white gives a share of 0.498 and so grey 127. Two fully clear colours
// return early, which avoids dividing by zero.
Color Over(Color c, Color b) {
  double a = c.a / 255.0, be = b.a / 255.0;
  double out = a + be * (1 - a);
  if (out <= 0) return kClear;
  Color mixed = Mix(c, b, be * (1 - a) / out);
  mixed.a = Byte(out * 255);
  return mixed;
}

double Luminance(Color c) {
  return 0.2126 * Lin(c.r / 255.0) + 0.7152 * Lin(c.g / 255.0) + 0.0722 * Lin(c.b / 255.0);
}

// The order of the arguments does not matter. Black and white give 1.05 / 0.05 = 21, and the added
// 0.05 keeps the divisor above zero.
double Contrast(Color a, Color b) {
  double ya = Luminance(a), yb = Luminance(b);
  return (std::max(ya, yb) + 0.05) / (std::min(ya, yb) + 0.05);
}

Oklch OklchOf(Color c) {
  Lab p = LabOfLinear(Lin(c.r / 255.0), Lin(c.g / 255.0), Lin(c.b / 255.0));
  double C = std::sqrt(p.a * p.a + p.b * p.b);
  // atan2 returns −180 to 180; adding 360 and taking the remainder turns −90 into 270. For greys
  // the chroma is near 0 and the hue carries no meaning.
  double H = std::fmod(std::atan2(p.b, p.a) * 180 / M_PI + 360, 360);
  return {static_cast<float>(p.L), static_cast<float>(C), static_cast<float>(H)};
}

Color FromOklch(double L, double C, double H) {
  if (L >= 1) return kWhite;
  if (L <= 0) return kBlack;
  Lab origin = LabOfLch(L, C, H);
  auto rgb = RgbOfLab(origin);
  if (InGamut(rgb)) return Opaque(Clip(rgb));
  constexpr double jnd = 0.02, eps = 0.0001;
  double lo = 0, hi = C;
  bool loInGamut = true;
  auto clipped = Clip(rgb);
  double E = DeltaEOK(LabOfRgb(clipped), origin);
  // Plain clipping is good enough when the eye would hardly see the difference, and it keeps more
  // chroma than the search below.
  if (E < jnd) return Opaque(clipped);
  // Halves the chroma range with lightness and hue held fixed. lo moves up while the colour fits
  // or clips to within the noticeable difference, and hi comes down when clipping shifts it too
  // far. A chroma of 0.3 takes at most 12 rounds.
  while (hi - lo > eps) {
    double chroma = (lo + hi) / 2;
    Lab cur = LabOfLch(L, chroma, H);
    auto curRgb = RgbOfLab(cur);
    if (loInGamut && InGamut(curRgb)) {
      lo = chroma;
      continue;
    }
    clipped = Clip(curRgb);
    E = DeltaEOK(LabOfRgb(clipped), cur);
    if (E < jnd) {
      if (jnd - E < eps) return Opaque(clipped);
      loInGamut = false;
      lo = chroma;
    } else {
      hi = chroma;
    }
  }
  return Opaque(clipped);
}

Color InkOn(Color accent, Color ink) {
  double kb = Contrast(kBlack, accent), kw = Contrast(kWhite, accent);
  Oklch a = OklchOf(accent);
  // The two ratios multiply to 21, so the better one is at least about 4.58 and 4.5 can always be
  // reached. On dark accents a faintly tinted white is tried first, with pure white as the
  // fallback.
  if (kw > kb) {
    Color t = FromOklch(0.985, std::min(0.15f * a.C, 0.025f), a.H);
    return Contrast(t, accent) >= 4.5 ? t : kWhite;
  }
  Oklch i = OklchOf(ink);
  // The palette's own ink is used when it is dark, has a visible tint and reads well enough; a
  // neutral ink goes on to the tinted search.
  if (i.L < 0.45f && i.C >= 0.03f && Contrast(ink, accent) >= 4.45) return ink;
  // Aims for 85% of what black would reach, held between 4.5 and 7: a ratio of 6 asks for 5.1, and
  // 15 asks for 7. The loop darkens from 0.4, so the lightest shade that passes wins.
  double target = std::clamp(0.85 * kb, 4.5, 7.0);
  float c = std::min(0.45f * a.C, 0.08f);
  for (float l = 0.4f; l > 0.1f; l -= 0.005f) {
    Color d = FromOklch(l, c, a.H);
    if (Contrast(d, accent) >= target) return d;
  }
  return FromOklch(0.1, c, a.H);
}

Color ToContrast(double x, Color c, Color bg) {
  double k = Contrast(c, bg);
  // Fading can only lose contrast, so a colour already at or below x comes back unchanged.
  if (x >= k) return c;
  float lo = 0, hi = 1;
  // Twelve halvings narrow the opacity to 1/4096, finer than an alpha step. hi is the last value
  // that passed, or the initial 1, which is why it is the one returned.
  for (int i = 0; i < 12; ++i) {
    float mid = (lo + hi) * 0.5f;
    Color t = Alpha(c, mid);
    if (Contrast(Over(t, bg), bg) >= x) hi = mid;
    else lo = mid;
  }
  return Alpha(c, hi);
}

}  // namespace zorel::ui::theme
