#include <gtest/gtest.h>

#include "ui/desktop/settings/skin_cards.h"
#include "ui/base/theme/palette.h"

namespace zorel::ui::setwin {
namespace {

TEST(SkinCards, LocalisedTextsColumnsAndBars) {
  std::map<std::string, std::string> both = {{"zh", "纸"}, {"en", "Paper"}};
  struct T {
    std::map<std::string, std::string> texts;
    std::string lang, want;
  } texts[] = {
      {both, "zh-Hant", "纸"}, {both, "ja", "Paper"}, {both, "en", "Paper"}, {both, "zh", "纸"},
      {{{"ja", "紙"}}, "fr", ""}, {{{"ja", "紙"}, {"en", ""}}, "ja", "紙"}, {{{"zh-Hant", "紙"}, {"zh", "纸"}}, "zh-Hant", "紙"},
  };
  for (const T& t : texts) EXPECT_EQ(SkinText(t.texts, t.lang), t.want) << t.lang;
  struct C {
    int w, cols;
  } cols[] = {{0, 3}, {-5, 3}, {500, 3}, {333, 2}, {150, 1}, {1000, 6}};
  for (const C& c : cols) EXPECT_EQ(SkinColumns(c.w), c.cols) << c.w;
  EXPECT_EQ(BarsDrawn(4), 0);
  EXPECT_EQ(BarsDrawn(40), 6);
  EXPECT_EQ(BarsDrawn(1000), 18);
  // The heights follow the id's length only, within 5..18.
  for (int i = 0; i < 18; ++i) {
    EXPECT_EQ(BarHeight(i, 5), BarHeight(i, std::string("paper").size()));
    EXPECT_GE(BarHeight(i, 5), 5);
    EXPECT_LE(BarHeight(i, 5), 18);
  }
  bool differ = false;
  for (int i = 0; i < 18; ++i) differ = differ || BarHeight(i, 5) != BarHeight(i, 6);
  EXPECT_TRUE(differ);
}

TEST(SkinCards, TypedThemeColoursAndSwatchColours) {
  struct Case {
    std::string typed, stored;
    bool ok;
  } cases[] = {
      {"ddfb4c", "#DDFB4C", true}, {" #4b3bf5 ", "#4B3BF5", true}, {"", "ink", true},
      {"#12345", "#12345", false}, {"ink", "#INK", false},
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(AccentTyped(c.typed, &ok), c.stored) << c.typed;
    EXPECT_EQ(ok, c.ok) << c.typed;
  }
  theme::Pal light = theme::PaperLight(), dark = theme::PaperDark();
  EXPECT_EQ(SwatchColor(dark, "#4B3BF5"), *theme::ParseHex("#7B6DFF"));
  EXPECT_EQ(SwatchColor(light, "#4B3BF5"), *theme::ParseHex("#4B3BF5"));
  EXPECT_EQ(SwatchColor(light, "#DDFB4C"), *theme::ParseHex("#7A9E00"));
  EXPECT_EQ(SwatchColor(light, "ink"), light.ink);
}

}  // namespace
}  // namespace zorel::ui::setwin
