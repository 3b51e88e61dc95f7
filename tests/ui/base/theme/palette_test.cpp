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
  // A number too large to read is no number.
  for (const char* id : {"direct", "g", "gg3", "g3x", "default", "g+", "g99999999999999999999"})
    EXPECT_EQ(p.routeColor(id), p.mute) << id;
  EXPECT_EQ(p.routeColor("g+7"), HInPalette("#d9722b"));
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

// Capitals follow Unicode's simple case mapping for every Latin letter, and a text with a
// letter of another script (any of them, not only the CJK ones) is left as it is.
TEST(Words, CapitalsOfEveryLatinLetterAndNoneForOtherScripts) {
  Pal p = PaperLight();
  p.caps = true;
  struct Case {
    const char* text;
    const char* shown;
  } cases[] = {
      {"Hà Nội", "HÀ NỘI"},              // Latin Extended Additional
      {"Ǆemal · ǉ", "ǄEMAL · Ǉ"},        // Latin Extended-B
      {"ꝁ ɐ", "Ꝁ Ɐ"},                    // Latin Extended-D, IPA letters with a capital
      {"ｚｏｒｅｌ 12", "ＺＯＲＥＬ 12"},  // full-width Latin
      {"straße", "STRAßE"},              // no one-letter capital
      {"5 µs", "5 µs"},                  // the micro sign belongs to no script, so not to Latin
      {"ℓ per km", "ℓ per km"},          // nor do letterlike symbols
      {"1ª vez", "1ª VEZ"},              // a Latin letter without a capital stays as it is
      {"Tbilisi თბილისი", "Tbilisi თბილისი"},
      {"Ἀθήνα", "Ἀθήνα"},                // Greek Extended
      {"Ꮳherokee", "Ꮳherokee"},
      {"Москва", "Москва"},
      {"ሰላም", "ሰላም"},
      {"ᠮᠣᠩ", "ᠮᠣᠩ"},
      {"ㄅㄆ", "ㄅㄆ"},
      {"a\xFF" "b", "A\xFF" "B"},       // a byte that is not UTF-8 is no letter
  };
  for (const auto& c : cases) EXPECT_EQ(p.cap(c.text), c.shown) << c.text;
}

// The monospace faces count as such by preset name and by their stacks written out.
TEST(Words, MonospaceFacesByNameOrStack) {
  Pal p = PaperLight();
  struct Case {
    const char* font;
    bool mono;
  } cases[] = {
      {"mono", true},
      {"plex", true},
      {"SF Mono, Menlo, IBM Plex Mono, PingFang SC, monospace", true},
      {"IBM Plex Mono, Calden Sans, PingFang SC, monospace", true},
      {"sans", false},
      {"SF Mono, Menlo, monospace", false},
      {"Calden Sans, PingFang SC, system-ui", false},
  };
  for (const auto& c : cases) {
    p.font = c.font;
    EXPECT_EQ(p.mono(), c.mono) << c.font;
  }
}

}  // namespace
}  // namespace zorel::ui::theme
