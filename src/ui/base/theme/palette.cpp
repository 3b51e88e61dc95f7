/*
 * Derives full palettes from two colours and keeps the list of skins with the chosen skin and
 * accent. The setters only store their values; Palette looks up the skin and brings its accent up
 * to date when it is asked for one. WindowPal then copies the result for a single window. The list
 * and the two choices are process-wide and unlocked, so they belong to one thread.
 */
#include "ui/base/theme/palette.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include <QChar>

#include "base/strings.h"
#include "base/utf8.h"
#include "settings/settings.h"
#include "skin/pack.h"

namespace zorel::ui::theme {

namespace {

// Dereferences without a check, so it is for valid literals only.
Color Hex(const char* s) { return *ParseHex(s); }

// A full palette from a skin's paper and ink, in the paper skin's proportions.
Pal FromPaperInk(Color paper, Color ink, bool dark) {
  Pal p;
  p.dark = dark;
  p.paper = paper;
  p.ink = ink;
  // The shades are fixed shares of ink in paper: at 0.035, a red of 246 and an ink of 21 give 238.
  p.paper2 = Mix(paper, ink, dark ? 0.05 : 0.035);
  // Cards and sheets are lighter than the paper in both appearances: a light one moves towards
  // white, a dark one towards its light ink.
  p.card = dark ? Mix(paper, ink, 0.07) : Mix(paper, kWhite, 0.7);
  p.sheet = dark ? Mix(paper, ink, 0.09) : Mix(paper, kWhite, 0.85);
  p.ink2 = Mix(ink, paper, dark ? 0.25 : 0.28);
  p.mute = Mix(ink, paper, dark ? 0.45 : 0.48);
  p.faint = Mix(ink, paper, dark ? 0.65 : 0.68);
  // Lines and hover fills are transparent ink rather than a mixed colour, so they also work over
  // cards and pictures.
  p.hair = Alpha(ink, dark ? 0.16 : 0.13);
  p.hair2 = Alpha(ink, dark ? 0.09 : 0.065);
  p.hover = Alpha(ink, dark ? 0.08 : 0.055);
  p.signal = dark ? Hex("#ff6b5b") : Hex("#d93a26");
  p.good = dark ? Hex("#4fd18b") : Hex("#1f9d55");
  p.warn = dark ? Hex("#f2b84b") : Hex("#c07a00");
  p.font = "sans";
  p.display = "sans";
  p.round = 1;
  p.glow = kClear;
  return p;
}

// Starts with the paper skin so that the list is never empty, which Palette relies on when it
// takes the first entry.
std::vector<SkinPals>& SkinList() {
  static std::vector<SkinPals> list = [] {
    std::vector<SkinPals> v;
    v.push_back({"paper", std::make_shared<Pal>(PaperLight()), std::make_shared<Pal>(PaperDark()), kDefaultAccent});
    return v;
  }();
  return list;
}

std::string gSkin = "paper";
std::string gAccent = kDefaultAccent;

}  // namespace

Pal PaperLight() { return FromPaperInk(Hex("#f6f4ef"), Hex("#151413"), false); }
Pal PaperDark() { return FromPaperInk(Hex("#171615"), Hex("#f3f1ec"), true); }

float InactiveMix(const Pal& p) { return p.dark ? 0.2f : 0.14f; }

// In an inactive window the fill becomes paper with a little ink. The text on it then has to
// change to plain ink as well, since onAccent was chosen for the vivid fill.
Color Pal::acc() const { return drawnActive() ? accent : Mix(paper, ink, InactiveMix(*this)); }
Color Pal::onAcc() const { return drawnActive() ? onAccent : ink; }
Color Pal::accLine() const { return drawnActive() ? accentLine : mute; }

const std::vector<AccentPreset>& AccentPresets() {
  static const std::vector<AccentPreset> presets = {
      {"#DDFB4C", "#7A9E00", "", "青柠", "Lime"},  {"#4B3BF5", "", "#7B6DFF", "靛蓝", "Indigo"},
      {"#FF6A3D", "#E8552A", "", "珊瑚", "Coral"}, {"#14B8A6", "#0E9F8F", "", "青绿", "Teal"},
      {"#FF5FA2", "#E54888", "", "桃红", "Pink"},  {"ink", "", "", "墨色", "Ink"},
  };
  return presets;
}

// A preset can name its own shade for each appearance; where it names none, and for colours that
// are no preset, the given value passes through unchanged. Letter case is ignored.
std::string AccentHex(const std::string& h, bool dark) {
  for (const auto& row : AccentPresets()) {
    if (!EqualFoldAscii(row.hex, h)) continue;
    if (dark && !row.dark.empty()) return row.dark;
    if (!dark && !row.light.empty()) return row.light;
  }
  return h;
}

const std::vector<Color>& RouteColors() {
  static const std::vector<Color> c = {Hex("#d9722b"), Hex("#3f9d4e"), Hex("#b0902a"),
                                       Hex("#c44fc0"), Hex("#4f7f9d"), Hex("#a0694a")};
  return c;
}

void Pal::setAccent(const std::string& a) {
  accentOf = a;
  // The dereference of ParseHex below depends on this check: what ValidAccent accepts must also
  // parse. Anything else is treated as ink.
  if (a == "ink" || !settings::ValidAccent(a)) {
    accent = ink;
    onAccent = paper;
    accentLine = ink;
    return;
  }
  accent = *ParseHex(AccentHex(a, dark));
  accent.a = 255;
  onAccent = InkOn(accent, ink);
  // An accent too close to the paper would vanish as a thin line, so ink replaces it: white on the
  // light paper has a ratio of only about 1.1.
  accentLine = Contrast(accent, paper) < 2.2 ? ink : accent;
}

// A colour set for the id wins over the numbered ones. Otherwise a leading g and one sign are
// removed and the rest must be a whole number: g+8 reads as 8 and takes the second colour, while
// g, 7x and -3 are muted.
Color Pal::routeColor(const std::string& id) const {
  if (id == "reject") return signal;
  if (auto it = route.find(id); it != route.end()) return it->second;
  std::string_view rest = id;
  if (!rest.empty() && rest[0] == 'g') rest.remove_prefix(1);
  bool negative = false;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  // Only digits, and a number that fits: one too large to read is no number at all.
  unsigned long long n = 0;
  auto [end, err] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  if (rest.empty() || err != std::errc() || end != rest.data() + rest.size()) return mute;
  if (negative || n < 1) return mute;  // no program id has one
  // Numbers start at 1 and wrap after six, so the 6 has to match the length of RouteColors. n is
  // at least 1 here, so the unsigned subtraction cannot wrap.
  return RouteColors()[(n - 1) % 6];
}

// Digits, spaces and punctuation are not letters and pass, as does an empty string; one letter of
// another script is enough to fail the whole text.
bool Latin(const std::string& s) {
  // A letter of no script in particular (the micro sign, letterlike and modifier letters)
  // is not Latin either: upper-casing "µs" would turn it into a Greek capital.
  for (size_t i = 0; i < s.size();) {
    char32_t r = NextRune(s, i);  // a byte that is not UTF-8 reads as U+FFFD, a symbol
    if (QChar::isLetter(r) && QChar::script(r) != QChar::Script_Latin) return false;
  }
  return true;
}

std::string Upper(const std::string& s) { return UpperCase(s); }

std::string Pal::cap(const std::string& s) const { return caps && Latin(s) ? Upper(s) : s; }

bool Pal::mono() const {
  // A pack may name a preset or write its stack out in full: both are the same face.
  std::string stack = zorel::skin::Face(font);
  return stack == zorel::skin::Face("mono") || stack == zorel::skin::Face("plex");
}

void SetSkins(std::vector<SkinPals> skins) {
  if (skins.empty()) return;  // the engine never offers none
  // Palettes already handed out live on through their shared pointers, but references to elements
  // of the old list do not survive this.
  SkinList() = std::move(skins);
}
const std::vector<SkinPals>& Skins() { return SkinList(); }

void SetCurrentSkin(const std::string& id) { gSkin = id; }
void SetCurrentAccent(const std::string& accent) { gAccent = accent.empty() ? kDefaultAccent : accent; }
const std::string& CurrentSkin() { return gSkin; }
const std::string& CurrentAccent() { return gAccent; }

// An unknown skin id falls back to the first skin, and a missing appearance to the other one; each
// entry must therefore hold at least one palette.
std::shared_ptr<Pal> Palette(bool dark) {
  const auto& list = SkinList();
  const SkinPals* s = &list.front();
  for (const auto& k : list)
    if (k.id == gSkin) {
      s = &k;
      break;
    }
  std::shared_ptr<Pal> p = s->light;
  if (!p || (dark && s->dark)) p = s->dark;
  // The palette is shared, so everyone holding this pointer sees the new accent. The comparison
  // saves the contrast search when nothing changed.
  if (p->accentOf != gAccent) p->setAccent(gAccent);
  return p;
}

// A copy, so a later accent change in the shared palette does not reach it; the window has to ask
// again.
Pal WindowPal(const Pal& p, std::function<bool()> active, bool largeText) {
  Pal w = p;
  w.active = std::move(active);
  w.largeText = largeText;
  return w;
}

}  // namespace zorel::ui::theme
