#include "ui/base/theme/palette.h"

#include <gtest/gtest.h>

namespace zorel::ui::theme {
namespace {

Color HInPalette(const char* s) { return *ParseHex(s); }

TEST(Accent, InkAndInvalidAccentsDrawInInk) {
  for (bool dark : {false, true}) {
    for (const char* a : {"ink", "Lime", "", "#12345", "red"}) {
      Pal p = dark ? PaperDark() : PaperLight();
      p.setAccent(a);
      EXPECT_EQ(p.accent, p.ink) << a;
      EXPECT_EQ(p.onAccent, p.paper) << a;
      EXPECT_EQ(p.accentLine, p.ink) << a;
      EXPECT_EQ(p.accentOf, a);
    }
  }
}

TEST(Accent, PresetsTakeTheirVariantPerAppearance) {
  struct Case {
    const char* accent;
    bool dark;
    const char* want;
  } cases[] = {
      {"#DDFB4C", false, "#7a9e00"}, {"#ddfb4c", false, "#7a9e00"}, {"#DDFB4C", true, "#ddfb4c"},
      {"#4B3BF5", false, "#4b3bf5"}, {"#4B3BF5", true, "#7b6dff"},  {"#123456", true, "#123456"},
  };
  for (const auto& c : cases) {
    Pal p = c.dark ? PaperDark() : PaperLight();
    p.setAccent(c.accent);
    EXPECT_EQ(p.accent.hex(), c.want) << c.accent << " dark=" << c.dark;
    EXPECT_GE(Contrast(p.onAccent, p.accent), 4.45) << c.accent;
  }
  EXPECT_EQ(AccentHex("ink", true), "ink");
}

TEST(Accent, AFaintAccentDrawsLinesInInk) {
  Pal p = PaperLight();
  p.paper = kWhite;
  p.setAccent("#FFF8C0");
  EXPECT_EQ(p.accent.hex(), "#fff8c0");
  EXPECT_EQ(p.accentLine, p.ink);
}

TEST(Accent, InactiveWindowsDrawNeutralAccents) {
  bool active = true;
  Pal light = WindowPal(PaperLight(), [&] { return active; }, false);
  light.setAccent("#4B3BF5");
  EXPECT_EQ(light.acc(), light.accent);
  active = false;
  EXPECT_EQ(light.acc(), Mix(light.paper, light.ink, 0.14f));
  EXPECT_EQ(light.onAcc(), light.ink);
  EXPECT_EQ(light.accLine(), light.mute);
  Pal dark = WindowPal(PaperDark(), [&] { return active; }, false);
  EXPECT_EQ(dark.acc(), Mix(dark.paper, dark.ink, 0.2f));
}

TEST(Palette, PicksTheSkinAppearanceAndAppliesTheCurrentAccent) {
  SetCurrentSkin("no-such-skin");
  SetCurrentAccent("");
  auto p = Palette(true);
  EXPECT_TRUE(p->dark);
  EXPECT_EQ(p->accentOf, "#DDFB4C");
  SetCurrentAccent("#4B3BF5");
  EXPECT_EQ(Palette(false)->accent.hex(), "#4b3bf5");
  EXPECT_FALSE(Palette(false)->dark);
  // A dark-only skin gives its dark palette in light mode.
  auto d = std::make_shared<Pal>(PaperDark());
  SetSkins({{"phosphor", nullptr, d, "#46F08A"}});
  SetCurrentSkin("phosphor");
  EXPECT_EQ(Palette(false), d);
  SetSkins({{"paper", std::make_shared<Pal>(PaperLight()), std::make_shared<Pal>(PaperDark()), kDefaultAccent}});
  SetCurrentSkin("paper");
  SetCurrentAccent("");
}

TEST(Palette, RouteColors) {
  Pal p = PaperLight();
  p.route["reject"] = HInPalette("#000001");
  p.route["g2"] = HInPalette("#000002");
  EXPECT_EQ(p.routeColor("reject"), p.signal);
  EXPECT_EQ(p.routeColor("g2"), HInPalette("#000002"));
  EXPECT_EQ(p.routeColor("g3"), HInPalette("#b0902a"));
  EXPECT_EQ(p.routeColor("g1"), p.routeColor("g7"));
  EXPECT_EQ(p.routeColor("g6"), HInPalette("#a0694a"));
  EXPECT_EQ(p.routeColor("12"), HInPalette("#a0694a"));
  for (const char* id : {"direct", "g", "gg3", "g3x", "default"}) EXPECT_EQ(p.routeColor(id), p.mute) << id;
}

TEST(Words, LatinAndCapitals) {
  EXPECT_TRUE(Latin(""));
  EXPECT_TRUE(Latin("12 · 3%"));
  EXPECT_TRUE(Latin("Réglages"));
  EXPECT_FALSE(Latin("设置"));
  EXPECT_FALSE(Latin("Tokyo 東京"));
  EXPECT_FALSE(Latin("プロキシ"));
  Pal p = PaperLight();
  EXPECT_EQ(p.cap("Settings"), "Settings");
  p.caps = true;
  EXPECT_EQ(p.cap("Settings"), "SETTINGS");
  EXPECT_EQ(p.cap("réglages"), "RÉGLAGES");
  EXPECT_EQ(p.cap("设置"), "设置");
}

}  // namespace
}  // namespace zorel::ui::theme
