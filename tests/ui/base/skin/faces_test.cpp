// How a skin dresses ordinary text: its own family lists and label face, the glow of display
// type and when it is dropped, and the colours of the About tile.
#include <gtest/gtest.h>

#include <QGraphicsEffect>
#include <QWidget>

#include "settings/settings.h"
#include "ui/base/controls/disp.h"
#include "ui/base/controls/widgets.h"
#include "ui/base/kit/motion.h"
#include "ui/base/kit/reactive.h"
#include "ui/base/skin/logo.h"
#include "ui/base/skin/skins.h"

namespace zorel::ui {
namespace {

using controls::FaceFamilies;

std::shared_ptr<theme::Pal> SkinPal(const std::string& id, bool dark) {
  skin::LoadSkins();
  for (const auto& s : theme::Skins())
    if (s.id == id) return dark && s.dark ? s.dark : s.light ? s.light : s.dark;
  return nullptr;
}

TEST(SkinFaces, APacksFamilyListComesFirstWithTheFallbacksOfItsGenericFamily) {
  struct Case {
    std::string face;
    QStringList first;  // the families the list starts with
  };
  for (const Case& c : std::vector<Case>{
           {"Inter, 'Helvetica Neue', sans-serif", {"Inter", "Helvetica Neue", "Noto Sans", "DejaVu Sans"}},
           {"\"Fira Code\", monospace", {"Fira Code", "IBM Plex Mono", "DejaVu Sans Mono"}},
           {"Playfair Display, serif", {"Playfair Display", "Noto Serif", "DejaVu Serif"}},
           {"Lobster", {"Lobster", "Noto Sans", "DejaVu Sans"}},
           {"mono", {"IBM Plex Mono", "DejaVu Sans Mono", "Noto Sans Mono"}},
           {"", {"Noto Sans", "DejaVu Sans"}},
       }) {
    QStringList got = FaceFamilies(c.face);
    ASSERT_GE(got.size(), c.first.size()) << c.face;
    EXPECT_EQ(got.mid(0, c.first.size()), c.first) << c.face << ": " << got.join(", ").toStdString();
    EXPECT_TRUE(got.contains("Noto Sans CJK SC")) << c.face;  // Chinese text always has a face
    EXPECT_EQ(got.count("Noto Sans"), got.contains("Noto Sans") ? 1 : 0) << c.face;
  }
}

TEST(SkinFaces, WordsTakeTheLabelFaceAndBodyTextTheBodyFace) {
  theme::Pal p = *SkinPal("paper", false);
  p.font = "Inter, sans-serif";
  p.label = "mono";
  QWidget host;
  auto* word = controls::Word(&host, p, "Routes", {13, 600}, controls::Fixed(p.ink));
  auto* body = controls::MakeText(&host, p, std::string("Routes"), {13, 600}, controls::Fixed(p.ink));
  EXPECT_EQ(word->font().families().value(0), "IBM Plex Mono");
  EXPECT_EQ(body->font().families().value(0), "Inter");
  // A control's word too, at its standard size or the one its control names.
  auto* ctl = controls::CtlWord(&host, p, [] { return std::string("Close all"); }, controls::Fixed(p.ink), 500);
  auto* small = controls::CtlWord(&host, p, [] { return std::string("＋ Filter"); }, controls::Fixed(p.ink), 600, 12);
  EXPECT_EQ(ctl->font().families().value(0), "IBM Plex Mono");
  EXPECT_EQ(small->font().families().value(0), "IBM Plex Mono");
  EXPECT_EQ(small->font().pixelSize(), 12);
  // Without a label face a word is in the body face.
  p.label.clear();
  auto* plain = controls::Word(&host, p, "Routes", {13, 600}, controls::Fixed(p.ink));
  EXPECT_EQ(plain->font().families().value(0), "Inter");
}

TEST(SkinFaces, DisplayTypeGlowsInAnyColourAndATextInItsOwnColourOnlyWhereItReadsWell) {
  theme::Pal neon = *SkinPal("neon", true);
  ASSERT_NE(neon.glow.a, 0);
  QWidget host;
  controls::FontSpec display{28, 700};
  display.display = true;
  auto glowOf = [](QWidget* w) { return w->graphicsEffect() && w->graphicsEffect()->isEnabled(); };

  kit::Signal<theme::Color> colour{neon.ink};
  auto* big = controls::MakeText(&host, neon, std::string("128"), display, [&] { return colour.Get(); });
  // A text drawn in a colour of its own.
  auto* own = controls::MakeText(&host, neon, std::string("128"), display, [&] { return colour.Get(); });
  controls::DispIn(own, neon);
  kit::Flush();
  EXPECT_TRUE(glowOf(big));
  EXPECT_TRUE(glowOf(own));
  // In a faint colour display type keeps its glow; a text in a colour of its own keeps the
  // display face but drops the glow, and gets it back with ink.
  colour.Set(neon.faint);
  kit::Flush();
  EXPECT_TRUE(glowOf(big));
  EXPECT_FALSE(glowOf(own));
  EXPECT_EQ(own->font().families(), controls::MakeFont(neon, display).families());
  colour.Set(neon.ink);
  kit::Flush();
  EXPECT_TRUE(glowOf(big));
  EXPECT_TRUE(glowOf(own));

  // Body type never glows; nor does display type on a skin without glow.
  auto* body = controls::MakeText(&host, neon, std::string("128"), {28, 700}, controls::Fixed(neon.ink));
  EXPECT_FALSE(glowOf(body));
  theme::Pal paper = *SkinPal("paper", false);
  auto* flat = controls::MakeText(&host, paper, std::string("128"), display, controls::Fixed(paper.ink));
  EXPECT_FALSE(glowOf(flat));
}

TEST(SkinFaces, TheAboutTileTakesTheAccentAsSet) {
  theme::Pal p = *SkinPal("paper", false);
  // The lime accent is drawn darker on light paper; the tile keeps it as set.
  p.setAccent("#DDFB4C");
  ASSERT_NE(p.accent, *theme::ParseHex("#DDFB4C"));
  auto [bg, fg] = skin::TileColors(p);
  EXPECT_EQ(bg, *theme::ParseHex("#DDFB4C"));
  EXPECT_EQ(fg, *theme::ParseHex("#171615"));  // near-black stands out more on lime
  p.setAccent("#4B3BF5");
  std::tie(bg, fg) = skin::TileColors(p);
  EXPECT_EQ(bg, *theme::ParseHex("#4B3BF5"));
  EXPECT_EQ(fg, (theme::Color{255, 255, 255, 255}));
  p.setAccent("ink");
  std::tie(bg, fg) = skin::TileColors(p);
  EXPECT_EQ(bg, p.ink);
  EXPECT_EQ(fg, p.paper);
}

TEST(SkinMotion, TheDesktopsReduceMotionPreferenceKeepsSkinsStill) {
  struct Case {
    std::string gnome, kde;
    bool reduced;
  };
  for (const Case& c : std::vector<Case>{
           {"false\n", "", true},
           {"true\n", "", false},
           {"", "", false},
           {"", "[General]\nfoo=1\n[KDE]\nAnimationDurationFactor=0\n", true},
           {"", "[KDE]\nAnimationDurationFactor = 0.0\nSingleClick=false", true},
           {"", "[KDE]\nAnimationDurationFactor=0.5\n", false},
           {"", "[General]\nAnimationDurationFactor=0\n", false},  // another group's key
           {"", "[KDE]\nAnimationDurationFactorX=0\n", false},
           {"true", "[KDE]\nAnimationDurationFactor=0", true},
       })
    EXPECT_EQ(skin::DesktopReducesMotion(c.gnome, c.kde), c.reduced) << c.gnome << " | " << c.kde;

  theme::Pal pal = *SkinPal("christmas", true);
  kit::SetStill(false);
  EXPECT_TRUE(skin::SkinEnv(pal, 1, false, 1200).Motion);
  skin::SetReducedMotion(true);
  EXPECT_FALSE(skin::SkinsMayMove());
  EXPECT_FALSE(skin::SkinEnv(pal, 1, false, 1200).Motion);
  // The desktop's answer holds every animation of the window still, not the skins' alone.
  EXPECT_TRUE(kit::Still());
  double shown = 0;
  QObject owner;
  EXPECT_EQ(kit::Animate(&owner, 0, 1, 700, kit::Smooth(), [&](double v) { shown = v; }), nullptr);
  EXPECT_EQ(shown, 1);
  skin::SetReducedMotion(false);
  EXPECT_FALSE(kit::Still());
  EXPECT_TRUE(skin::SkinEnv(pal, 1, false, 1200).Motion);
}

}  // namespace
}  // namespace zorel::ui
