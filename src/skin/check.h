// The skin pack checker: holds a loaded pack to the format's rules and limits and explains every
// mistake as a finding with its place in skin.json. The registry, the gallery and the skin
// command all use it; errors stop a pack there, warnings never do.
#pragma once

#include <string>
#include <vector>

#include "skin/pack.h"

namespace zorel::skin {

struct Finding {
  // Where in skin.json: keys joined with ".", list positions as "[i]" ("surfaces.window.layers[0].items[3]");
  // empty for the limits of the whole pack.
  std::string Path;
  std::string Msg;  // English only
  bool Warn = false;
  // "path: message", or "path: warning: message".
  std::string String() const { return Path + ": " + (Warn ? "warning: " : "") + Msg; }
  bool operator==(const Finding&) const = default;
};

// Errors first, then warnings, each in the order the rules made them. Never fails; an empty
// list means the pack passes.
// `heldToFolder` off leaves out the rule that the id equals the folder's name: the gallery
// loads developer folders whose names could not be ids ("My Pack") and does not hold them to it.
std::vector<Finding> Check(const Pack& p, bool heldToFolder = true);

// The WCAG 2.0 contrast ratio of two colours (alpha ignored), 1 to 21.
double Contrast(Color a, Color b);
// The relative luminance, 0 to 1.
double luminance(Color c);

// Limits the checker holds packs to.
inline constexpr size_t kCheckSkinJSON = 262144;   // bytes of skin.json
inline constexpr uint64_t kCheckPack = 2097152;    // bytes of the whole pack
inline constexpr uint64_t kCheckImage = 1048576;   // bytes of one image
inline constexpr int kCheckImageSide = 2048;       // pixels of a PNG's side

// The kind of a varying-value object: "pick", "rand", "twinkle", "blink", "swing", "theme"
// (exactly the keys light and dark) or "".
std::string varyingKind(const Obj& o);

// The shortest decimal form of a number ("1440", "0.5").
std::string ShortNum(double d);

}  // namespace zorel::skin
