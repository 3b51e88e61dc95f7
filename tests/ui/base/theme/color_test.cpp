/*
 * Checks the colour arithmetic behind the themes: contrast ratios, conversion to and from Oklch,
 * the choice of a readable ink, fading and hex text. Expected values are known ratios and
 * coordinates, or properties such as symmetry, round trips and a limit that the next step would
 * break. Colours have 8 bits per channel, so results that pass through a conversion are compared
 * with a tolerance.
 */
#include "ui/base/theme/color.h"

#include <gtest/gtest.h>

namespace zorel::ui::theme {
namespace {

// Dereferences the result unchecked, so it is for valid literals only; bad text goes to ParseHex
// directly.
Color H(const char* s) { return *ParseHex(s); }

TEST(Contrast, KnownRatios) {
  // The highest ratio there is: (1 + 0.05) / (0 + 0.05) = 21.
  EXPECT_DOUBLE_EQ(Contrast(kBlack, kWhite), 21);
  EXPECT_DOUBLE_EQ(Contrast(H("#7a9e00"), H("#7a9e00")), 1);
  EXPECT_DOUBLE_EQ(Contrast(H("#4B3BF5"), kWhite), Contrast(kWhite, H("#4B3BF5")));
  EXPECT_NEAR(Contrast(H("#4B3BF5"), kWhite), 6.5, 0.1);
  EXPECT_NEAR(Contrast(H("#4B3BF5"), kBlack), 3.2, 0.1);
  EXPECT_NEAR(Contrast(H("#DDFB4C"), kBlack), 18, 0.5);
  EXPECT_NEAR(Contrast(H("#777777"), kWhite), 4.48, 0.01);
  // Alpha is ignored.
  EXPECT_DOUBLE_EQ(Contrast(Color{0, 0, 0, 128}, kWhite), 21);
}

TEST(Oklch, PublishedValues) {
  Oklch w = OklchOf(kWhite);
  // Hue is not checked for white, as it means nothing at zero chroma.
  EXPECT_NEAR(w.L, 1, 1e-4);
  EXPECT_NEAR(w.C, 0, 1e-4);
  Oklch red = OklchOf(H("#ff0000"));
  EXPECT_NEAR(red.L, 0.62796, 1e-3);
  EXPECT_NEAR(red.C, 0.25768, 1e-3);
  EXPECT_NEAR(red.H, 29.23, 0.05);
  Oklch blue = OklchOf(H("#0000ff"));
  EXPECT_NEAR(blue.L, 0.45201, 1e-3);
  EXPECT_NEAR(blue.H, 264.05, 0.05);
  // Alpha is ignored.
  Oklch half = OklchOf(Color{255, 0, 0, 10});
  EXPECT_EQ(half.L, red.L);
}

TEST(Oklch, RoundTripsInsideTheGamutAndMapsOutsideIt) {
  for (const char* hex : {"#ff0000", "#4b3bf5", "#ddfb4c", "#171615", "#808080", "#14b8a6"}) {
    Color c = H(hex);
    Oklch o = OklchOf(c);
    Color back = FromOklch(o.L, o.C, o.H);
    // One level per channel is allowed for rounding back to 8 bits.
    EXPECT_NEAR(back.r, c.r, 1) << hex;
    EXPECT_NEAR(back.g, c.g, 1) << hex;
    EXPECT_NEAR(back.b, c.b, 1) << hex;
    EXPECT_EQ(back.a, 255);
  }
  // At either end of the lightness range chroma is dropped: 1 and above give pure white, 0 gives
  // black, whatever the hue.
  EXPECT_EQ(FromOklch(1, 0.3, 40), kWhite);
  EXPECT_EQ(FromOklch(1.2, 0, 0), kWhite);
  EXPECT_EQ(FromOklch(0, 0.3, 40), kBlack);
  // A chroma far outside sRGB keeps its lightness and hue and loses chroma.
  Color g = FromOklch(0.7, 0.4, 145);
  Oklch m = OklchOf(g);
  EXPECT_NEAR(m.L, 0.7, 0.03);
  EXPECT_NEAR(m.H, 145, 4);
  EXPECT_LT(m.C, 0.3);
  EXPECT_GT(m.C, 0.15);
}

TEST(InkOn, IndigoTakesTheTintedNearWhite) {
  Color indigo = H("#4B3BF5");
  Color t = InkOn(indigo, H("#151413"));
  Oklch want = OklchOf(FromOklch(0.985, 0.025, OklchOf(indigo).H));
  Oklch got = OklchOf(t);
  EXPECT_NEAR(got.L, want.L, 0.005);
  EXPECT_GE(Contrast(t, indigo), 4.5);
  EXPECT_NE(t, kWhite);
}

TEST(InkOn, LimeKeepsATintedInkAndReplacesANeutralOne) {
  Color lime = H("#DDFB4C");
  Color tinted = FromOklch(0.3, 0.06, 130);
  // The ink is kept only if it is readable on the fill, so this has to hold first or the next
  // check would test the other branch.
  ASSERT_GE(Contrast(tinted, lime), 4.45);
  EXPECT_EQ(InkOn(lime, tinted), tinted);
  Color neutral = H("#151413");
  Color d = InkOn(lime, neutral);
  EXPECT_NE(d, neutral);
  EXPECT_GE(Contrast(d, lime), 7);
  // The lightest such shade: one step lighter falls short of 7.
  Oklch o = OklchOf(d);
  EXPECT_NEAR(o.H, OklchOf(lime).H, 3);
  Color lighter = FromOklch(o.L + 0.005, o.C, o.H);
  // The search for a shade stops at a lightness of 0.4. Below that, a step of 0.005 lighter must
  // miss the ratio of 7; at the limit only the lightness can be checked.
  if (o.L < 0.395f) EXPECT_LT(Contrast(lighter, lime), 7);
  else EXPECT_NEAR(o.L, 0.4, 0.006);  // the first step already reads
}

TEST(ToContrast, FadesToTheLeastAlphaThatKeepsTheRatio) {
  Color ink = H("#151413"), paper = H("#f6f4ef");
  Color f = ToContrast(2, ink, paper);
  EXPECT_LT(f.a, 255);
  EXPECT_GE(Contrast(Over(f, paper), paper), 2);
  Color less = f;
  // Goes two alpha levels lower, not one, which leaves room for rounding when the colour is laid
  // over the paper.
  less.a = static_cast<uint8_t>(f.a - 2);
  EXPECT_LT(Contrast(Over(less, paper), paper), 2);
  // Already at or below the ratio: unchanged.
  Color grey = H("#9a9a9a");
  double k = Contrast(grey, paper);
  EXPECT_EQ(ToContrast(k + 0.5, grey, paper), grey);
  EXPECT_EQ(ToContrast(k, grey, paper), grey);
  // Fully transparent stays so.
  EXPECT_EQ(ToContrast(2, Color{0, 0, 0, 0}, paper).a, 0);
}

TEST(ColorOps, MixAlphaOverAndHex) {
  // Halfway is 127.5, rounded up to 128; the next line shows that a share above 1 counts as 1.
  EXPECT_EQ(Mix(kBlack, kWhite, 0.5), (Color{128, 128, 128, 255}));
  EXPECT_EQ(Mix(kBlack, kWhite, 2), kWhite);
  EXPECT_EQ(Alpha(kWhite, 0.2).a, 51);
  EXPECT_EQ(Over(Color{0, 0, 0, 0}, kWhite), kWhite);
  EXPECT_EQ(Over(kBlack, kWhite), kBlack);
  EXPECT_EQ(Over(Color{0, 0, 0, 0}, Color{0, 0, 0, 0}).a, 0);
  EXPECT_EQ(H("#abc"), (Color{0xaa, 0xbb, 0xcc, 255}));
  EXPECT_EQ(H("#7A9E00").hex(), "#7a9e00");
  // The alpha digits appear only when the colour is not opaque; the line above gives six digits.
  EXPECT_EQ((Color{1, 2, 3, 4}).hex(), "#01020304");
  // Refused are a missing #, a wrong number of digits and letters that are not hex.
  EXPECT_FALSE(ParseHex("7a9e00"));
  EXPECT_FALSE(ParseHex("#7a9e0"));
  EXPECT_FALSE(ParseHex("#7a9eZZ"));
}

}  // namespace
}  // namespace zorel::ui::theme
