// The palette every view draws with: the current skin's colours in the window's appearance,
// the three accent colours, the skin's type choices and the binding to one window.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/base/theme/color.h"

namespace zorel::skin {
class Pack;
}

namespace zorel::ui::theme {

struct Pal {
  bool largeText = false;
  Color paper, paper2, card, sheet, ink, ink2, mute, faint, hair, hair2, hover, signal, good, warn;
  std::map<std::string, Color> route;
  Color accent, onAccent, accentLine;
  std::string accentOf;
  bool dark = false;
  std::string font, display;
  float round = 1;
  Color glow = kClear;
  std::string pick, tags, marker;
  bool caps = false;
  bool console = false;
  std::string label;
  std::shared_ptr<const ::zorel::skin::Pack> pack;
  // Whether the palette's window is the active one; absent means always active.
  std::function<bool()> active;

  bool drawnActive() const { return active ? active() : true; }
  // The accent colours as drawn: neutral ones in an inactive window.
  Color acc() const;
  Color onAcc() const;
  Color accLine() const;
  // Applies an accent: accent, onAccent and accentLine, and accentOf.
  void setAccent(const std::string& a);
  Color routeColor(const std::string& id) const;
  // The radius scaled by the skin's roundness.
  float r(float radius) const { return radius * round; }
  // The label as shown: capitals on capitals skins for Latin labels.
  std::string cap(const std::string& s) const;
  // The skin's body face is one of the monospace presets, by name or written out.
  bool mono() const;
};

float InactiveMix(const Pal& p);

struct AccentPreset {
  std::string hex, light, dark, zh, en;
};
const std::vector<AccentPreset>& AccentPresets();
std::string AccentHex(const std::string& h, bool dark);
inline constexpr const char* kDefaultAccent = "#DDFB4C";
const std::vector<Color>& RouteColors();

// Whether every letter of s (UTF-8) is of the Latin script.
bool Latin(const std::string& s);
// The text in capitals, by Unicode simple case mapping.
std::string Upper(const std::string& s);

// ---- skins ----

// One skin's palettes as the skin engine made them (either may be absent, not both).
struct SkinPals {
  std::string id;
  std::shared_ptr<Pal> light, dark;
  std::string accent;
};
// The skin list; the skin engine replaces it when skins load. Until then it holds the built-in
// "paper" skin's two palettes.
void SetSkins(std::vector<SkinPals> skins);
const std::vector<SkinPals>& Skins();

// The process-wide look state the window's root view sets before each build.
void SetCurrentSkin(const std::string& id);
void SetCurrentAccent(const std::string& accent);  // empty becomes the default accent
const std::string& CurrentSkin();
const std::string& CurrentAccent();

// The shared palette of the current skin for an appearance, with the current accent applied.
std::shared_ptr<Pal> Palette(bool dark);
// A copy bound to a window's active state and large-text flag.
Pal WindowPal(const Pal& p, std::function<bool()> active, bool largeText);

// The paper skin's palettes, which the window uses until the skin engine supplies its own.
Pal PaperLight();
Pal PaperDark();

}  // namespace zorel::ui::theme
