/*
 * Goes through a loaded pack and gathers what is wrong with it as a list of findings, errors
 * before warnings, without stopping at the first problem. Check builds one Checker, whose top
 * method visits the sections in a fixed order. Sections hand their items to item and kindRules,
 * and those hand single values to value, pair and their helpers. An ItemCtx travels down with the
 * items and decides which forms are allowed where they stand. The form is judged on the raw JSON,
 * while contrast, symbol nesting and drawing cost are judged on the parsed pack.
 */
#include "skin/check.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "skin/color.h"
#include "skin/drawer.h"
#include "skin/image.h"
#include "skin/path.h"
#include "skin/values.h"

namespace zorel::skin {

namespace {

using Strs = std::vector<std::string>;

// A top-level field missing from this list still passes, but with a warning, so a new field has to
// be added here as well as given its own check.
const Strs kTop = {"$schema", "format", "id",     "version", "minApp",   "author", "license",
                   "names",   "notes",  "tags",   "accent",  "motion",   "look",   "colors",
                   "light",   "dark",   "symbols", "surfaces", "adorn"};
const Strs kLangs = {"zh", "en", "ja", "zh-Hant"};
// A family list has to end in one of these, so that there is a face to fall back on when none of
// the named ones is installed.
const Strs kGeneric = {"serif", "sans-serif", "monospace", "system-ui"};
// Compared exactly, case included, after the white space around each name is trimmed. A face that
// isn't listed leads to a warning at most, never to an error.
const Strs kKnownFaces = {"Calden Sans", "PingFang SC", "Jost",          "IBM Plex Mono", "Georgia",
                          "Songti SC",   "SF Mono",     "Menlo",         "Helvetica",     "Helvetica Neue",
                          "Arial",       "Times New Roman", "Courier New", "Didot",        "Bodoni 72",
                          "Futura",      "DIN Alternate", "Arial Rounded MT Bold", "Avenir", "Avenir Next",
                          "Gill Sans",   "Palatino",    "Hiragino Sans", "Noto Sans",     "Noto Serif",
                          "Roboto",      "Segoe UI",    "Consolas"};
const Strs kLookKeys = {"font", "display", "label", "round", "caps", "pick", "tags", "marker", "console"};
// One list with three uses: a palette is checked for each of these names, colorName accepts them
// after a $, and reserved keeps them from being used as names in colors.
const Strs kTokens = {"paper", "paper2", "card", "sheet", "ink", "ink2", "mute",
                      "faint", "hair", "hair2", "hover", "signal", "good", "warn"};
// Both palettes need a color for each of these, and a name such as $route.ai is accepted only if
// its last part is listed here.
const Strs kRoutes = {"default", "ai", "media", "dev", "direct"};
const Strs kSurfaces = {"window", "card", "map"};
const Strs kConds = {"dark", "minWidth", "maxWidth", "minHeight", "platform", "tabBar", "motion"};
const Strs kTargets = {"tab-track", "status-pill", "round-button", "primary-button", "tab-bar"};
const Strs kCommon = {"kind", "at", "scale", "rotate", "alpha", "when", "id"};

// item looks each kind up here first. The first list together with kCommon holds the accepted
// fields and the second the required ones, so a required field must stand in the first list too,
// or known would warn about it. What the values may be is decided in kindRules, so a new kind
// needs an entry here and a branch there.
const std::map<std::string, std::pair<Strs, Strs>>& ItemTables() {
  // kind → (further keys allowed, keys required)
  static const std::map<std::string, std::pair<Strs, Strs>> t = {
      {"rect", {{"size", "radius", "fill", "stroke", "width", "origin"}, {"size"}}},
      {"circle", {{"r", "fill", "stroke", "width"}, {"r"}}},
      {"path", {{"d", "fill", "stroke", "width", "cap", "join", "dash"}, {"d"}}},
      {"line", {{"to", "width", "color", "cap"}, {"to"}}},
      {"glow", {{"r", "color"}, {"r", "color"}}},
      {"fill", {{"fill"}, {"fill"}}},
      {"vignette", {{"color", "from"}, {"color"}}},
      {"grid", {{"step", "width", "color", "major"}, {"step", "color"}}},
      {"lines", {{"step", "width", "color", "angle"}, {"step", "color"}}},
      {"dots", {{"step", "r", "color", "angle", "center", "reach"}, {"step", "r", "color"}}},
      {"grain", {{"amount", "color", "seed"}, {"amount", "color"}}},
      {"image", {{"src", "size", "fit", "anchor"}, {"src"}}},
      {"text", {{"text", "face", "size", "italic", "weight", "color", "maxWidth"}, {"text", "color"}}},
      {"group", {{"items", "clip"}, {"items"}}},
      {"use", {{"symbol", "params"}, {"symbol"}}},
      {"scatter", {{"count", "density", "region", "seed", "item"}, {"item"}}},
      {"along", {{"curve", "every", "count", "from", "to", "orient", "seed", "item"}, {"curve", "item"}}},
      {"ridge", {{"edge", "points", "depth", "ease", "bumps", "rough", "seed", "fill", "lift"}, {"edge", "fill"}}},
      {"drift", {{"depth", "lumps", "icicles", "fill", "shade"}, {"fill"}}},
      {"particles",
       {{"density", "shapes", "starAbove", "size", "speed", "sway", "fall", "spin", "color", "alpha", "fps"},
        {"density", "color"}}},
  };
  return t;
}

bool In(const Strs& list, std::string_view s) { return std::find(list.begin(), list.end(), s) != list.end(); }

std::string Join(const Strs& v, const char* sep = ", ") {
  std::string o;
  for (size_t i = 0; i < v.size(); i++) o += (i ? sep : "") + v[i];
  return o;
}

// ["a" "b"]
std::string QuoteList(const Strs& v) {
  std::string o = "[";
  // The quotes keep the empty choice visible in messages; without them the list for look.pick
  // would seem to begin with a stray space.
  for (size_t i = 0; i < v.size(); i++) o += (i ? " " : "") + Quote(v[i]);
  return o + "]";
}

// The format must take exactly one double. Output longer than 63 characters is cut, not overrun.
std::string Fixed(const char* fmt, double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, d);
  return buf;
}

// ^\d+\.\d+\.\d+(-[0-9A-Za-z.-]+)?$
bool Semver(const std::string& s) {
  // Reads three runs of digits with a dot after the first two. 1.0.0 ends right there and passes;
  // 1.0 fails because no dot follows its second part; 1.0.0- fails because nothing follows the
  // hyphen; 1.0.0-beta.2 passes.
  size_t i = 0;
  for (int part = 0; part < 3; part++) {
    size_t st = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') i++;
    if (i == st) return false;
    if (part < 2) {
      if (i >= s.size() || s[i] != '.') return false;
      i++;
    }
  }
  if (i == s.size()) return true;
  if (s[i] != '-' || i + 1 == s.size()) return false;
  for (i++; i < s.size(); i++) {
    // isalnum is undefined for negative values, which a plain char can hold for bytes above 127,
    // so the byte is made unsigned first.
    unsigned char c = s[i];
    if (!(std::isalnum(c) || c == '.' || c == '-')) return false;
  }
  return true;
}

std::string Trim(std::string_view s) {
  while (!s.empty() && std::isspace((unsigned char)s.front())) s.remove_prefix(1);
  while (!s.empty() && std::isspace((unsigned char)s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Treats a JSON null like a missing field. Checks that test only the pointer from Find still see
// the null and report it, so the choice between the two forms decides whether null is allowed.
bool Present(const Value* v) { return v && !v->IsNull(); }
// Both bounds are included. A missing value or a varying form such as {"rand": [1, 2]} gives
// false, so fields tested with this take literal numbers only.
bool PlainNum(const Value* v, double lo, double hi) { return v && v->IsNumber() && v->AsNumber() >= lo && v->AsNumber() <= hi; }

// The default text form of a value in messages.
std::string V(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Number: return ShortNum(v.AsNumber());
    case Value::Kind::Array: {
      std::string o = "[";
      const Array& a = v.AsArray();
      // Shows at most eight entries at each level, so a long list can't flood a message: the
      // numbers 1 to 10 come out as [1 2 3 4 5 6 7 8 …].
      for (size_t i = 0; i < a.size() && i < 8; i++) o += (i ? " " : "") + V(a[i]);
      if (a.size() > 8) o += " …";
      return o + "]";
    }
    case Value::Kind::Object: {
      std::string o = "map[";
      const Obj& ob = v.AsObject();
      for (size_t i = 0; i < ob.members.size() && i < 8; i++) o += (i ? " " : "") + ob.members[i].first + ":" + V(ob.members[i].second);
      if (ob.members.size() > 8) o += " …";
      return o + "]";
    }
    default: return v.Describe();
  }
}

// The width and height of a PNG from its header.
Result<std::pair<uint32_t, uint32_t>> PNGSize(std::string_view b) {
  if (b.size() < 8 || b.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return Fail("png: invalid format: not a PNG file");
  // After the 8-byte signature come four bytes of chunk length and, at offset 12, the chunk type.
  // Width and height fill bytes 16 to 23, so 24 bytes are enough and the image data is never
  // decoded.
  if (b.size() < 24 || b.substr(12, 4) != "IHDR") return Fail("png: invalid format: missing IHDR chunk");
  // PNG stores its numbers with the highest byte first: 00 00 04 00 is 1024. Each byte goes
  // through unsigned char, since a negative char would spread its sign bits over the higher bytes.
  auto be = [&](size_t at) {
    return (uint32_t((unsigned char)b[at]) << 24) | (uint32_t((unsigned char)b[at + 1]) << 16) |
           (uint32_t((unsigned char)b[at + 2]) << 8) | uint32_t((unsigned char)b[at + 3]);
  };
  return std::make_pair(be(16), be(20));
}

// Counts and seeds are plain numbers here: the drawer clamps them into the whole numbers it
// draws with, so a huge one draws as the largest.
enum class VK { Number, Length, Position, Color, Paint, Any, Alpha, Angle };

// Any has no word because the three messages built with this are all guarded by a test that the
// kind is not Any.
std::string Word(VK k) {
  switch (k) {
    case VK::Number: case VK::Alpha: case VK::Angle: return "number";
    case VK::Length: return "length";
    case VK::Position: return "position";
    case VK::Color: return "color";
    case VK::Paint: return "color or gradient";
    case VK::Any: return "";
  }
  return "";
}

// Tells where an item stands and is handed on unchanged to nested items. symbol is empty outside a
// symbol, and params are the names $param may use there. motion is the layer's own, or the word
// symbol inside one: a symbol may be used from layers of different motion, so motion rules are not
// applied to it. adorn permits the values of a control, such as $radius.
struct ItemCtx {
  std::string symbol;
  Strs params;
  std::string motion;
  bool adorn = false;
};

// Serves one run over one pack, which it holds by reference, so the pack must outlive it. Checks
// add to out and carry on; an early return gives up only the part whose shape leaves nothing more
// to look at.
struct Checker {
  const Pack& p;
  std::vector<Finding> out;
  // Shared by all surfaces and both palettes, so layers visited early can use up what later ones
  // would need.
  int64_t walkLeft = kMaxCheckWalk;  // measuring steps left for the pack's layers
  bool heldToFolder = true;          // the id must equal the folder's name

  // Returns nothing, which lets the other void checks report and leave in one return statement.
  void Err(const std::string& path, const std::string& msg) { out.push_back({path, msg, false}); }
  void Warn(const std::string& path, const std::string& msg) { out.push_back({path, msg, true}); }
  // An empty base gives the key alone, so a top-level field reads format and not .format. With Idx
  // it builds paths such as surfaces.window.layers[0].items[3].fill.
  static std::string At(const std::string& base, const std::string& key) { return base.empty() ? key : base + "." + key; }
  static std::string Idx(const std::string& base, size_t i) { return base + "[" + std::to_string(i) + "]"; }

  // ---- frame ----

  void known(const std::string& path, const Obj* o, const Strs& allowed) {
    // Names that aren't known are warnings, not errors, so a misspelt optional field shows up here
    // and nowhere else.
    if (!o) return;
    for (const auto& [k, v] : o->members) {
      if (!In(allowed, k)) Warn(At(path, k), "unknown field (known: " + Join(allowed) + ")");
    }
  }

  void langMap(const std::string& path, const Value* v, bool required) {
    // With required set, zh and en must both be text that isn't empty. Otherwise no language is
    // demanded and a missing or null map passes, but whatever is there must still be text. A
    // language outside kLangs is only warned about.
    if (v && v->IsObject()) {
      const Obj& o = v->AsObject();
      for (const char* l : {"zh", "en"}) {
        const Value& t = o.Get(l);
        if (required && !(t.IsString() && !t.AsString().empty())) Err(At(path, l), "is required");
      }
      for (const auto& [k, val] : o.members) {
        if (!In(kLangs, k)) Warn(At(path, k), "unknown language (known: " + Join(kLangs) + ")");
        if (!val.IsString()) Err(At(path, k), "must be text");
      }
      return;
    }
    if (required || Present(v)) Err(path, "must be a map of language to text, with zh and en");
  }

  void face(const std::string& path, const Value* v) {
    if (!Present(v)) return;
    if (!v->IsString()) return Err(path, "must be a face preset or a family list");
    const std::string& s = v->AsString();
    if (IsFacePreset(s)) return;
    Strs items;
    size_t i = 0;
    // Splits at the commas: "Jost, sans-serif" gives Jost and sans-serif. The last piece is added
    // before the loop ends, so even an empty text leaves one item and back() below has something
    // to return.
    while (true) {
      size_t j = s.find(',', i);
      items.push_back(Trim(std::string_view(s).substr(i, j == std::string::npos ? std::string::npos : j - i)));
      if (j == std::string::npos) break;
      i = j + 1;
    }
    if (!In(kGeneric, items.back())) {
      Err(path, Quote(s) + " is not a preset (didot, din, futura, jost, mono, plex, rounded, sans, serif) and does not end in a generic family (" +
                    Join(kGeneric) + ")");
    }
    // One listed face is enough to avoid the warning. The generic family at the end is not in
    // kKnownFaces and so doesn't count as one.
    bool anyKnown = std::any_of(items.begin(), items.end(), [](const std::string& it) { return In(kKnownFaces, it); });
    if (!anyKnown) Warn(path, "none of " + Quote(s) + " is a face the platforms are known to have");
  }

  void look(const Obj& top) {
    const Value* l = top.Find("look");
    if (!Present(l)) return;
    const Obj* lo = l->ObjPtr();
    if (!lo) return Err("look", "must be an object");
    known("look", lo, kLookKeys);
    for (const char* k : {"font", "display", "label"}) face(std::string("look.") + k, lo->Find(k));
    // Must be a literal number, as no varying form gets through PlainNum; a null is taken as not
    // set.
    if (const Value* r = lo->Find("round"); Present(r) && !PlainNum(r, 0, 2)) Err("look.round", "must be a number from 0 (square) to 2");
    for (const char* b : {"caps", "console"}) {
      if (const Value* v = lo->Find(b); Present(v) && !v->IsBool()) Err(std::string("look.") + b, "must be true or false");
    }
    // An empty text is a valid choice for each of the three, besides leaving the field out or
    // setting it to null.
    const std::pair<const char*, Strs> manners[] = {
        {"pick", {"", "bracket", "block"}}, {"tags", {"", "solid", "outline"}}, {"marker", {"", "box", "cross"}}};
    for (const auto& [k, allowed] : manners) {
      const Value* v = lo->Find(k);
      if (!Present(v)) continue;
      if (!v->IsString() || !In(allowed, v->AsString())) Err(std::string("look.") + k, "must be one of " + QuoteList(allowed));
    }
  }

  void files() {
    // An empty path marks a finding about the pack as a whole. The KB figures are rounded down, so
    // a file just over the limit can show the same number as the limit itself.
    if (p.data.size() > kCheckSkinJSON) {
      Err("", "skin.json is " + std::to_string(p.data.size() / 1024) + " KB; at most " + std::to_string(kCheckSkinJSON / 1024) + " KB");
    }
    // A pack that has no file system behind it has only its JSON to measure.
    if (!p.fs) return;
    // What the walk reaches counts: a folder it cannot open or that lies too deep is skipped.
    FileSystem::Reach reach = p.fs->Reached();
    uint64_t sum = 0;
    for (const auto& f : reach.files) {
      // A file whose size can't be had adds nothing to the sum.
      if (auto n = p.fs->Size(f)) sum += *n;
    }
    // Comes before the test for a walk cut short: when the files reached are already too much, the
    // pack is too big whatever the rest holds, and that is the more useful message.
    if (sum > kCheckPack) {
      Err("", "the pack is " + std::to_string(sum / 1024) + " KB; at most " + std::to_string(kCheckPack / 1024) + " KB");
    } else if (!reach.stopped.empty()) {
      // A walk cut short (more files than a pack may hold) leaves the size unknown: the pack
      // is not passed on a part of it.
      Err("", reach.stopped + "; the pack's size cannot be counted");
    }
  }

  void top() {
    const Obj* t = p.raw.ObjPtr();
    if (!t) return;
    const Obj& o = *t;
    known("", t, kTop);
    // A missing format fails like a wrong one, since only the literal number 1 is let through.
    if (const Value* f = o.Find("format"); !(f && f->IsNumber() && f->AsNumber() == 1)) Err("format", "must be 1");
    // Skipped when the caller turned the rule off or the pack has no folder name. Otherwise the
    // two must match exactly, case included.
    if (heldToFolder && !p.folder.empty() && p.ID != p.folder) {
      Err("id", Quote(p.ID) + " is not the folder's name, " + Quote(p.folder));
    }
    if (!Semver(p.Version)) Err("version", Quote(p.Version) + " is not a semver like 1.0.0");
    if (!Semver(p.MinApp)) Err("minApp", Quote(p.MinApp) + " is not a version like 0.5.0");
    langMap("names", o.Find("names"), true);
    if (const Value* n = o.Find("notes")) langMap("notes", n, false);
    if (const Value* tg = o.Find("tags"); Present(tg)) {
      if (const Array* a = tg->ArrPtr()) {
        for (size_t i = 0; i < a->size(); i++) {
          if (!(*a)[i].IsString()) Err(Idx("tags", i), "must be a string");
        }
      } else {
        Err("tags", "must be a list of strings");
      }
    }
    {
      const std::string& a = p.Accent;
      // The length is tested first, which keeps a[0] and begin() + 1 valid for an empty accent.
      // #1A2B3C passes; the short form #ABC does not.
      bool ok = a.size() == 7 && a[0] == '#' &&
                std::all_of(a.begin() + 1, a.end(), [](char c) { return std::isxdigit((unsigned char)c); });
      if (!ok) Err("accent", Quote(a) + " is not #RRGGBB");
    }
    if (const Value* m = o.Find("motion"); Present(m)) {
      if (const Obj* mo = m->ObjPtr()) {
        known("motion", mo, {"twinkle"});
        // Tests only whether the field is there, so "twinkle": null is reported while a missing
        // twinkle passes.
        if (const Value* tw = mo->Find("twinkle"); tw && !PlainNum(tw, 100, 10000)) Err("motion.twinkle", "must be the ms per step, 100 to 10000");
      } else {
        Err("motion", "must be an object, as {\"twinkle\": 900}");
      }
    }
    look(o);
    colors(o);
    // One palette is enough. A null counts as missing, so a pack with both set to null is reported
    // here.
    if (!Present(o.Find("light")) && !Present(o.Find("dark"))) Err("light", "the pack has neither a light nor a dark palette");
    for (const char* name : {"light", "dark"}) {
      if (const Value* v = o.Find(name); Present(v)) palette(name, *v);
    }
    symbols(o);
    surfaces(o);
    adorn(o);
    files();
  }

  // ---- colours and palettes ----

  static bool reserved(std::string_view name) {
    // colorName and str try these words before the names in colors: $w, for instance, is taken as
    // a control's number and never reaches them. A color under such a name would be hidden, so
    // colors refuses it.
    return In(kTokens, name) || name == "accent" || name == "onAccent" || name == "accentLine" || name == "route" ||
           name == "glow" || name == "param" || name == "radius" || name == "w" || name == "h";
  }

  bool colorName(std::string_view name) const {
    // Takes the name without its $ and without any @alpha part. Tokens and the fixed names win
    // over the pack's own colors.
    if (In(kTokens, name) || name == "accent" || name == "onAccent" || name == "accentLine" || name == "glow") return true;
    // route.ai is cut after six characters to ai and looked up in kRoutes. The answer is final: a
    // name with this prefix is never looked for in colors.
    if (name.starts_with("route.")) return In(kRoutes, name.substr(6));
    return p.NamedColor(name) != nullptr;
  }

  void colors(const Obj& top) {
    const Value* c = top.Find("colors");
    if (!Present(c)) return;
    const Obj* co = c->ObjPtr();
    if (!co) return Err("colors", "must be an object of names to colors");
    for (const auto& [k, v] : co->members) {
      std::string path = At("colors", k);
      if (reserved(k)) Err(path, Quote(k) + " is a palette token's name");
      // The empty context refuses $param, the values of a control and twinkling, so a named color
      // means the same wherever it is used.
      value(path, &v, VK::Color, ItemCtx{});
    }
  }

  void palette(const std::string& name, const Value& v) {
    const Obj* o = v.ObjPtr();
    if (!o) return Err(name, "must be an object of the palette's tokens");
    // Works on a copy, because route and glow are allowed in a palette but are no tokens with a
    // plain color of their own.
    Strs allowed = kTokens;
    allowed.push_back("route");
    allowed.push_back("glow");
    known(name, o, allowed);
    for (const auto& t : kTokens) {
      if (auto c = FixedColor(o->Get(t)); !c) Err(At(name, t), c.error().message());
    }
    const Obj* r = o->Get("route").ObjPtr();
    if (!r) {
      Err(At(name, "route"), "must be an object with a color for each of " + Join(kRoutes));
    } else {
      known(At(name, "route"), r, kRoutes);
      for (const auto& id : kRoutes) {
        if (auto c = FixedColor(r->Get(id)); !c) Err(At(name, "route." + id), c.error().message());
      }
    }
    // glow may be left out or null, which stands for no glow; only a value that is there has to be
    // a fixed color.
    if (const Value* g = o->Find("glow"); Present(g)) {
      if (auto c = FixedColor(*g); !c) Err(At(name, "glow"), c.error().message() + " (or null for none)");
    }
    // From here on the parsed palette is used, since contrast needs real colors. If the pack has
    // none for this side, the errors on the form above are all that is reported.
    const Palette* pal = name == "light" ? p.Light.get() : p.Dark.get();
    if (!pal) return;
    // Returns whether the color reached the minimum, so that a caller with a softer second limit
    // can avoid reporting the same color twice.
    auto floor = [&](const std::string& path, Color c, double min) {
      double ratio = Contrast(c, pal->Paper);
      if (ratio < min) {
        Err(path, "contrast on paper is " + Fixed("%.2f", ratio) + ":1, under " + Fixed("%.1f", min) + ":1");
        return false;
      }
      return true;
    };
    // The floors fall with the role of the text. A gray of #767676 on white paper has about
    // 4.54:1, which is too little for ink, just enough for ink2 and plenty for mute.
    floor(At(name, "ink"), pal->Ink, 7.0);
    floor(At(name, "ink2"), pal->Ink2, 4.5);
    floor(At(name, "mute"), pal->Mute, 3.0);
    for (const auto& id : kRoutes) {
      auto it = pal->Route.find(id);
      Color c = it == pal->Route.end() ? Color{} : it->second;
      std::string path = At(name, "route." + id);
      // Below the floor a route is an error; from there up to 3:1 it gets a warning. At 2.3:1, ai
      // is an error as it is under 2.5, while direct, with its floor of 2.0, is only warned about.
      if (floor(path, c, id == "direct" ? 2.0 : 2.5)) {
        double ratio = Contrast(c, pal->Paper);
        if (ratio < 3.0) Warn(path, "contrast on paper is " + Fixed("%.2f", ratio) + ":1, under the 3:1 a route should have");
      }
    }
  }

  // ---- value forms ----

  void value(const std::string& path, const Value* vp, VK kind, const ItemCtx& ctx) {
    // A missing value is read as null and reported as such, so optional fields must be tested by
    // the caller first, as val does in kindRules.
    static const Value kNull;
    const Value& v = vp ? *vp : kNull;
    switch (v.kind()) {
      case Value::Kind::Null: return Err(path, "is null");
      case Value::Kind::Object: return obj(path, v.AsObject(), kind, ctx);
      case Value::Kind::Bool:
        if (kind != VK::Any) Err(path, V(v) + " is not a " + Word(kind));
        return;
      case Value::Kind::Array:
        if (kind != VK::Any) Err(path, "a list is not a " + Word(kind));
        return;
      case Value::Kind::Number:
        // A plain number suits every kind but the two color ones, and only alpha has a range: 1.2
        // passes as a length and fails as an alpha.
        if (kind == VK::Color || kind == VK::Paint) Err(path, V(v) + " is not a color");
        else if (kind == VK::Alpha && (v.AsNumber() < 0 || v.AsNumber() > 1)) Err(path, "must be 0 to 1");
        return;
      case Value::Kind::String: return str(path, v.AsString(), kind, ctx);
      default: return;
    }
  }

  void str(const std::string& path, const std::string& s, VK kind, const ItemCtx& ctx) {
    // Must come before the other $ forms, or a parameter would be looked up as a color name. kind
    // isn't weighed in this branch, since the value is supplied by each use of the symbol.
    if (s.starts_with("$param.")) {
      std::string name = s.substr(7, s.find('@') == std::string::npos ? std::string::npos : s.find('@') - 7);
      if (!ctx.symbol.empty()) {
        if (!In(ctx.params, name)) {
          Err(path, Quote(s) + ": symbol " + Quote(ctx.symbol) + " has no parameter " + Quote(name) + " (it has: " + Join(ctx.params) + ")");
        }
      } else {
        Err(path, Quote(s) + ": $param can only be used inside a symbol");
      }
      return;
    }
    if (s == "$radius" || s == "$w" || s == "$h") {
      // The two rules are independent: $w given as a color outside adorn breaks both and yields
      // two findings.
      if (!ctx.adorn) Err(path, s + " is a control's; only in adorn");
      if (kind == VK::Color || kind == VK::Paint) Err(path, s + " is a number, not a color");
      return;
    }
    switch (kind) {
      case VK::Number: case VK::Alpha: case VK::Angle: return Err(path, Quote(s) + " is not a number");
      // Both kinds are read by the same parser; the difference matters only for the wording of
      // other errors.
      case VK::Length: case VK::Position:
        if (auto e = parsePos(s); !e) Err(path, e.error().message());
        return;
      case VK::Color: case VK::Paint: {
        if (!s.empty() && s[0] == '$') {
          std::string rest = s.substr(1);
          std::string name = rest;
          if (auto at = rest.find('@'); at != std::string::npos) {
            name = rest.substr(0, at);
            if (auto a = ParseAlpha(std::string_view(rest).substr(at + 1)); !a) Err(path, Quote(s) + ": " + a.error().message());
          }
          if (!colorName(name)) {
            Strs names;
            for (const auto& [k, v] : p.colors) names.push_back(k);
            // Sorted so that the message stays the same whatever order the pack keeps its colors
            // in.
            std::sort(names.begin(), names.end());
            Err(path, Quote(s) + ": no such color; a palette token (" + Join(kTokens) + ", route.<id>, glow, accent…) or a name in colors (" +
                          Join(names) + ")");
          }
          return;
        }
        if (auto c = FixedColor(std::string_view(s)); !c) Err(path, c.error().message());
        return;
      }
      case VK::Any: return;
    }
  }

  void obj(const std::string& path, const Obj& o, VK kind, const ItemCtx& ctx) {
    // The forms that pick between values hand each choice back to value with the same kind and
    // context, so they can be nested, and a wrong value deep inside is reported with its full
    // path.
    std::string form = varyingKind(o);
    if (form == "pick") {
      known(path, &o, {"pick", "rand"});
      const Array* a = o.Get("pick").ArrPtr();
      if (a && !a->empty()) {
        // Beside pick, rand is a switch and not a range, unlike the rand form below, which takes a
        // pair of numbers.
        if (const Value* r = o.Find("rand"); Present(r) && !r->IsBool()) Err(At(path, "rand"), "with pick, rand is true or false");
        for (size_t i = 0; i < a->size(); i++) value(Idx(At(path, "pick"), i), &(*a)[i], kind, ctx);
      } else {
        Err(At(path, "pick"), "must be a list of values");
      }
    } else if (form == "rand") {
      known(path, &o, {"rand"});
      // The range consists of numbers, so it can't stand for a color, and checking the pair as
      // well would only add a second finding.
      if (kind == VK::Color || kind == VK::Paint) {
        return Err(path, "rand gives a number, not a color; pick colors with {\"pick\": [...], \"rand\": true}");
      }
      pair(At(path, "rand"), o.Find("rand"), VK::Number, ctx);
    } else if (form == "twinkle" || form == "blink") {
      known(path, &o, {form});
      // A paint is refused as well, so a fill can't twinkle directly; the color inside a
      // gradient's stop can, as it is checked as a color.
      if (kind != VK::Alpha && kind != VK::Color) Err(path, form + " can only be used for alpha and color alpha");
      // Inside a symbol the motion is the word symbol and passes, because the layer that will use
      // it isn't known at this point.
      if (ctx.motion != "twinkle" && ctx.motion != "symbol") {
        Err(path, form + " can only be used in a twinkle layer (this one is " + ctx.motion + ")");
      }
      if (kind == VK::Color) return;
      pair(At(path, form), o.Find(form), VK::Alpha, ctx);
    } else if (form == "swing") {
      known(path, &o, {"swing"});
      // Only the rotate field of an item is checked as an angle. The angle fields of lines, dots
      // and gradients are plain numbers, so a swing there ends up here.
      if (kind != VK::Angle) Err(path, "swing can only be used for rotate");
      if (ctx.motion != "frames" && ctx.motion != "symbol") Err(path, "swing can only be used in a frames layer (this one is " + ctx.motion + ")");
      std::string sp = At(path, "swing");
      if (const Obj* so = o.Get("swing").ObjPtr()) {
        known(sp, so, {"deg", "period", "phase"});
        // deg and period must both be there, while phase may be left out. Each can itself be a
        // varying number.
        for (const char* k : {"deg", "period"}) {
          if (const Value* v = so->Find(k)) value(At(sp, k), v, VK::Number, ctx);
          else Err(At(sp, k), "is required");
        }
        if (const Value* v = so->Find("phase")) value(At(sp, "phase"), v, VK::Number, ctx);
      } else {
        Err(sp, "must be {\"deg\": 4, \"period\": 4.8, \"phase\": 0}");
      }
    } else if (form == "theme") {
      // Neither side can be missing, since varyingKind answers theme only for an object that holds
      // exactly light and dark.
      value(At(path, "light"), o.Find("light"), kind, ctx);
      value(At(path, "dark"), o.Find("dark"), kind, ctx);
    } else if (kind == VK::Paint && (o.Has("linear") || o.Has("radial"))) {
      gradient(path, o, ctx);
    } else if (kind != VK::Any) {
      // Reached by an object of no known form. Where the kind is Any, it is let through without a
      // finding.
      Err(path, "an object is not a " + Word(kind) + " here");
    }
  }

  void pair(const std::string& path, const Value* vp, VK kind, const ItemCtx& ctx) {
    // The theme may stand around the whole pair, as in {"light": [0, 10], "dark": [0, 20]}, or
    // inside it, as in [0, {"light": 10, "dark": 20}]. This handles the first; the second is left
    // to value.
    if (const Obj* o = vp ? vp->ObjPtr() : nullptr; o && varyingKind(*o) == "theme") {
      if (const Value* l = o->Find("light")) pair(At(path, "light"), l, kind, ctx);
      if (const Value* d = o->Find("dark")) pair(At(path, "dark"), d, kind, ctx);
      return;
    }
    // One parameter may stand for the whole pair. The text can only reach the $param branch of
    // str, which checks that the symbol declares the name.
    if (vp && vp->IsString() && vp->AsString().starts_with("$param.")) return value(path, vp, VK::Any, ctx);
    if (const Array* a = vp ? vp->ArrPtr() : nullptr; a && a->size() == 2) {
      value(Idx(path, 0), &(*a)[0], kind, ctx);
      value(Idx(path, 1), &(*a)[1], kind, ctx);
      return;
    }
    Err(path, "must be a pair, [a, b]");
  }

  void gradient(const std::string& path, const Obj& o, const ItemCtx& ctx) {
    known(path, &o, {"linear", "radial"});
    // When an object has both, it is checked as a radial one.
    std::string form = o.Has("radial") ? "radial" : "linear";
    std::string fp = At(path, form);
    const Obj* f = o.Get(form).ObjPtr();
    if (!f) return Err(fp, "must be an object with stops");
    if (form == "linear") {
      known(fp, f, {"angle", "stops"});
      if (const Value* a = f->Find("angle")) value(At(fp, "angle"), a, VK::Number, ctx);
    } else {
      known(fp, f, {"center", "r", "stops"});
      if (const Value* c = f->Find("center")) pair(At(fp, "center"), c, VK::Number, ctx);
      if (const Value* r = f->Find("r")) value(At(fp, "r"), r, VK::Number, ctx);
    }
    const Array* stops = f->Get("stops").ArrPtr();
    std::string sp = At(fp, "stops");
    // A gradient runs between colors, so fewer than two stops give it nothing to run between.
    if (!stops || stops->size() < 2) return Err(sp, "must be 2 or more [color, at]");
    for (size_t i = 0; i < stops->size(); i++) {
      std::string ip = Idx(sp, i);
      const Array* st = (*stops)[i].ArrPtr();
      if (!st || st->size() != 2) {
        Err(ip, "must be [color, at]");
        continue;
      }
      // Checked as a color and not as a paint, which keeps a gradient from being nested in another
      // one's stop.
      value(Idx(ip, 0), &(*st)[0], VK::Color, ctx);
      // The position has to be a literal number: no parameter, theme or random form is taken here.
      if (!PlainNum(&(*st)[1], 0, 1)) Err(Idx(ip, 1), "must be 0 to 1");
    }
  }

  void curve(const std::string& path, const Value* vp, const ItemCtx& ctx) {
    const Obj* o = vp ? vp->ObjPtr() : nullptr;
    if (!o) return Err(path, "must be {\"catenary\": …} or {\"d\": \"M0 0 …\"}");
    known(path, o, {"catenary", "d"});
    const Obj* cat = o->Get("catenary").ObjPtr();
    // Without a catenary object the curve must be path data, and flatten is run just to see
    // whether that data can be read. With one, d is not looked at.
    if (!cat) {
      if (const Value& d = o->Get("d"); d.IsString()) {
        if (auto f = flatten(d.AsString()); !f) Err(At(path, "d"), f.error().message());
      } else {
        Err(path, "needs catenary or d");
      }
      return;
    }
    std::string cp = At(path, "catenary");
    known(cp, cat, {"from", "to", "through", "sag"});
    // A list of points takes the place of the two ends: once through is there, from and to are
    // neither required nor checked.
    if (const Array* th = cat->Get("through").ArrPtr()) {
      std::string tp = At(cp, "through");
      if (th->size() < 2) Err(tp, "must be 2 or more points");
      for (size_t i = 0; i < th->size(); i++) pair(Idx(tp, i), &(*th)[i], VK::Position, ctx);
    } else {
      if (!(cat->Has("from") && cat->Has("to"))) Err(cp, "needs from and to, or through");
      // An end that is present is still checked when the other is missing, so both problems show
      // up in one run.
      for (const char* k : {"from", "to"}) {
        if (const Value* v = cat->Find(k)) pair(At(cp, k), v, VK::Position, ctx);
      }
    }
    if (const Value* s = cat->Find("sag")) value(At(cp, "sag"), s, VK::Length, ctx);
  }

  void image(const std::string& path, const Obj& o, const ItemCtx& ctx) {
    std::string sp = At(path, "src");
    const Value& sv = o.Get("src");
    std::string src = sv.IsString() ? sv.AsString() : "";
    // The folders are cut off before the dot is looked for. img.v2/bark has the last part bark and
    // so no extension, while img/Bark.PNG gives .PNG, turned into .png below.
    std::string last = src.substr(src.rfind('/') == std::string::npos ? 0 : src.rfind('/') + 1);
    std::string ext = last.rfind('.') == std::string::npos ? "" : last.substr(last.rfind('.'));
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    bool readable = false;
    if (ext != ".png" && ext != ".webp" && ext != ".svg") {
      Err(sp, Quote(src) + " is not a PNG, WebP or SVG");
    } else if (auto bytes = p.readFile(src); !bytes) {
      // A file the reader opened but found past its own cap isn't read at all; its author is
      // still told the image limit, from that file's size.
      std::optional<uint64_t> n;
      // EFBIG is what tells a file over the reader's cap from other failures, such as a missing
      // file; for those the reader's own message is passed on.
      if (bytes.error().sys() == EFBIG)
        if (auto got = p.fs->Size(src)) n = *got;
      if (n && *n > kCheckImage)
        Err(sp, Quote(src) + " is " + std::to_string(*n / 1024) + " KB; at most " + std::to_string(kCheckImage / 1024) + " KB");
      else
        Err(sp, bytes.error().message());
    } else {
      // Set before the limits are tested: an image that is too big but could be read still has its
      // size and fit checked.
      readable = true;
      if (bytes->size() > kCheckImage) {
        Err(sp, Quote(src) + " is " + std::to_string(bytes->size() / 1024) + " KB; at most " + std::to_string(kCheckImage / 1024) + " KB");
      }
      // A PNG's size comes from its header alone. WebP and SVG files are held to their size in
      // bytes only.
      if (ext == ".png") {
        if (auto sz = PNGSize(*bytes); !sz) {
          Err(sp, Quote(src) + ": " + sz.error().message());
        } else if (sz->first > uint32_t(kCheckImageSide) || sz->second > uint32_t(kCheckImageSide)) {
          Err(sp, Quote(src) + " is " + std::to_string(sz->first) + "×" + std::to_string(sz->second) + " px; at most " +
                      std::to_string(kCheckImageSide) + " on a side");
        }
      }
    }
    // When the file couldn't be read, that one finding stands for the item, and the other image
    // fields wait until the source is right.
    if (!readable) return;
    if (const Value* s = o.Find("size")) pair(At(path, "size"), s, VK::Length, ctx);
    if (const Value* f = o.Find("fit"); Present(f)) {
      if (!(f->IsString() && In({"fill", "contain", "cover", "tile"}, f->AsString()))) Err(At(path, "fit"), "must be fill, contain, cover or tile");
    }
  }

  // ---- symbols, surfaces, layers, adornments ----

  void paramValue(const std::string& path, const Value& v) {
    // Only a text that begins with # or $ is taken for a color. Other text passes as it is, since
    // a parameter can also fill in a word. The empty context means a default can't refer to
    // another parameter.
    if (v.IsBool() || v.IsNumber()) return;
    if (v.IsString()) {
      if (v.AsString().starts_with("#") || v.AsString().starts_with("$")) value(path, &v, VK::Color, ItemCtx{});
      return;
    }
    if (const Obj* o = v.ObjPtr(); o && varyingKind(*o) == "theme") {
      paramValue(At(path, "light"), o->Get("light"));
      paramValue(At(path, "dark"), o->Get("dark"));
      return;
    }
    Err(path, "a parameter's default must be a color, a number or a string");
  }

  static void walkUses(const Value& v, const std::function<void(const std::string&)>& fn, int depth = 0) {
    // Stops the recursion on JSON nested deeper than 64 levels, so the call stack stays bounded.
    if (depth > 64) return;
    if (const Obj* o = v.ObjPtr()) {
      const Value& k = o->Get("kind");
      const Value& s = o->Get("symbol");
      if (k.IsString() && k.AsString() == "use" && s.IsString()) fn(s.AsString());
      // Goes into every member, not just items, which is how a use inside a scatter's or along's
      // item is found. The symbol that is named is not entered; that is left to the callback.
      for (const auto& [key, c] : o->members) walkUses(c, fn, depth + 1);
    } else if (const Array* a = v.ArrPtr()) {
      for (const auto& c : *a) walkUses(c, fn, depth + 1);
    }
  }
  static void walkUses(const Array& items, const std::function<void(const std::string&)>& fn) {
    for (const auto& it : items) walkUses(it, fn);
  }

  std::pair<int, std::string> symDepth(const std::string& name, const Strs& chain) {
    // Gives the nesting depth and, if there is one, the cycle as text. chain holds the symbols
    // entered on the way here. If leaf uses twig and twig uses leaf, starting at leaf meets leaf
    // again and returns leaf → twig → leaf.
    if (In(chain, name)) {
      Strs c = chain;
      c.push_back(name);
      return {0, Join(c, " → ")};
    }
    auto it = p.Symbols.find(name);
    // An unknown symbol counts as depth 0 and is no cycle; the item that uses it gets its own
    // error in kindRules.
    if (it == p.Symbols.end()) return {0, ""};
    // Each call extends its own copy, so a symbol used twice side by side is not mistaken for one
    // that uses itself.
    Strs next = chain;
    next.push_back(name);
    int most = 0;
    std::string cycle;
    walkUses(it->second->Items, [&](const std::string& used) {
      if (!cycle.empty()) return;
      auto [d, c] = symDepth(used, next);
      if (!c.empty()) cycle = c;
      most = std::max(most, d);
    });
    // A symbol that uses no other has depth 1, and one that uses it has depth 2.
    return {most + 1, cycle};
  }

  // Looks only inside the symbols that the items reach, not at the items themselves; the caller
  // tests those. walking holds the names on the current path, without which symbols that use each
  // other would recurse without end.
  bool symbolsUse(const Array& items, const Strs& keys, std::set<std::string>& walking) {
    bool found = false;
    walkUses(items, [&](const std::string& used) {
      if (found || walking.count(used)) return;
      auto it = p.Symbols.find(used);
      if (it == p.Symbols.end()) return;
      for (const auto& k : keys) {
        for (const auto& item : it->second->Items) {
          if (usesValue(item, k)) found = true;
        }
      }
      if (found) return;
      walking.insert(used);
      if (symbolsUse(it->second->Items, keys, walking)) found = true;
      // Taken off again so that walking describes just the current path.
      walking.erase(used);
    });
    return found;
  }

  void symbols(const Obj& top) {
    const Value* s = top.Find("symbols");
    if (!Present(s)) return;
    const Obj* so = s->ObjPtr();
    if (!so) return Err("symbols", "must be an object of names to symbols");
    for (const auto& [name, v] : so->members) {
      std::string path = At("symbols", name);
      const Obj* sym = v.ObjPtr();
      if (!sym) {
        Err(path, "must be an object with items");
        continue;
      }
      known(path, sym, {"params", "unit", "items"});
      if (const Value* u = sym->Find("unit"); Present(u) && !(u->IsNumber() && u->AsNumber() > 0)) Err(At(path, "unit"), "must be a number above 0");
      // The names must be complete before the items are checked, because str looks each $param up
      // in this list.
      Strs params;
      if (const Value* pv = sym->Find("params"); Present(pv)) {
        if (const Obj* po = pv->ObjPtr()) {
          for (const auto& [pn, dv] : po->members) {
            params.push_back(pn);
            paramValue(At(At(path, "params"), pn), dv);
          }
        } else {
          Err(At(path, "params"), "must be an object of names to defaults");
        }
      }
      const Array* items = sym->Get("items").ArrPtr();
      if (!items) {
        Err(At(path, "items"), "must be a list of items");
        continue;
      }
      ItemCtx ctx{name, params, "symbol", false};
      for (size_t i = 0; i < items->size(); i++) item(Idx(At(path, "items"), i), (*items)[i], ctx);
      // The depth comes from the parsed symbols, unlike the checks above. A cycle is reported in
      // place of the depth, which has no real value then. Five symbols in a chain, each using the
      // next, are one too many.
      auto [depth, cycle] = symDepth(name, {});
      if (!cycle.empty()) Err(path, "uses itself (" + cycle + ")");
      else if (depth > 4) Err(path, "symbols use symbols " + std::to_string(depth) + " deep; at most 4");
    }
  }

  void layerScale(const std::string& path, const Value& v) {
    if (v.IsNumber()) return;
    if (const Obj* o = v.ObjPtr()) {
      // ref is required and must be above zero. by may be left out, and min and max may be left
      // out or null.
      known(path, o, {"by", "ref", "min", "max"});
      if (const Value* by = o->Find("by"); by && !(by->IsString() && In({"width", "height", "min", "max"}, by->AsString()))) {
        Err(At(path, "by"), "must be width, height, min or max");
      }
      if (const Value* ref = o->Find("ref"); !(ref && ref->IsNumber() && ref->AsNumber() > 0)) Err(At(path, "ref"), "must be a number above 0");
      for (const char* k : {"min", "max"}) {
        if (const Value* m = o->Find(k); Present(m) && !m->IsNumber()) Err(At(path, k), "must be a number");
      }
      return;
    }
    Err(path, "must be {\"by\": \"width\", \"ref\": 1000, \"max\": 1}");
  }

  void when(const std::string& path, const Value& v) {
    const Obj* o = v.ObjPtr();
    if (!o) return Err(path, "must be an object of conditions");
    // An unknown condition is an error here, whereas known would only warn about a field. Each
    // value must be a literal of the right type, so conditions can't be themed or varied.
    for (const auto& [k, c] : o->members) {
      std::string kp = At(path, k);
      if (k == "dark" || k == "motion" || k == "tabBar") {
        if (!c.IsBool()) Err(kp, "must be true or false");
      } else if (k == "minWidth" || k == "maxWidth" || k == "minHeight") {
        if (!c.IsNumber()) Err(kp, "must be a number of DIPs");
      } else if (k == "platform") {
        if (!(c.IsString() && (c.AsString() == "desktop" || c.AsString() == "mobile"))) Err(kp, "must be desktop or mobile");
      } else {
        Err(kp, "unknown condition (known: " + Join(kConds) + ")");
      }
    }
  }

  void budget(const std::string& lp, const std::string& surface, size_t i) {
    auto it = p.Surfaces.find(surface);
    // i counts the layers of the raw JSON, while the parsed layers are measured, so the two lists
    // must keep the same order. A surface or layer that wasn't parsed is not measured.
    if (it == p.Surfaces.end() || i >= it->second->Layers.size()) return;
    const Layer& l = *it->second->Layers[i];
    int most = 0;
    // Measured once for each palette the pack has, since themed values can make a layer draw more
    // in one than in the other; the larger count is held against the limit.
    for (const auto& pal : {p.Light, p.Dark}) {
      if (!pal) continue;
      if (walkLeft <= 0) {
        return Err(lp, "not measured: the pack's measuring budget of " + std::to_string(kMaxCheckWalk) +
                           " steps is spent by the layers before it");
      }
      Env env;
      env.Dark = pal->Dark;
      env.Platform = "desktop";
      env.Scale = 2;
      // A layer gets at most kMaxWalk steps, or what is left for the pack if that is less. The
      // tests below compare give with kMaxWalk to tell the two cases apart.
      int64_t give = std::min(walkLeft, kMaxWalk);
      Counts c = Measure(p, l, env, 1440, 900, give);
      walkLeft -= c.steps;
      // The layer ran out on a shortened allowance, so it may well be small enough by itself. The
      // message therefore names the pack's budget, not the layer, as the limit that was reached.
      if (c.over && give < kMaxWalk) {
        return Err(lp, "not measured whole: the pack's measuring budget of " + std::to_string(kMaxCheckWalk) +
                           " steps ran out in this layer");
      }
      if (c.over) {
        return Err(lp, "takes more than " + std::to_string(kMaxWalk) +
                           " steps (items, copies and primitives) to draw at 1440x900; nested copies multiply, "
                           "so draw fewer");
      }
      most = std::max(most, c.n);
    }
    const std::string& m = l.Motion;
    // A layer without a motion counts as static. The moving kinds have a much lower limit, 600
    // against 4000, because they are drawn again and again.
    if ((m == "static" || m.empty()) && most > 4000) {
      Err(lp, "draws " + std::to_string(most) + " primitives at 1440x900; a static layer draws at most 4000");
    } else if (m == "twinkle" && most > 600) {
      Err(lp, "draws " + std::to_string(most) + " primitives at 1440x900; a twinkle layer draws at most 600");
    } else if (m == "frames" && most > 600) {
      Err(lp, "draws " + std::to_string(most) + " primitives at 1440x900 in each frame, besides particles; at most 600");
    }
  }

  void surfaces(const Obj& top) {
    const Value* s = top.Find("surfaces");
    if (!Present(s)) return;
    const Obj* so = s->ObjPtr();
    if (!so) return Err("surfaces", "must be an object with window, card or map");
    for (const auto& [name, v] : so->members) {
      std::string path = At("surfaces", name);
      // The layers of an unknown surface are still checked, so mistakes in them come out together
      // with the wrong name.
      if (!In(kSurfaces, name)) Err(path, "unknown surface (known: " + Join(kSurfaces) + ")");
      const Obj* sur = v.ObjPtr();
      if (!sur) {
        Err(path, "must be an object with layers");
        continue;
      }
      known(path, sur, {"layers", "minSize"});
      if (const Value* ms = sur->Find("minSize"); Present(ms)) {
        const Array* a = ms->ArrPtr();
        if (!a || a->size() != 2) {
          Err(At(path, "minSize"), "must be [width, height]");
        } else {
          for (size_t i = 0; i < 2; i++) {
            if (!(*a)[i].IsNumber()) Err(Idx(At(path, "minSize"), i), "must be a number");
          }
        }
      }
      const Array* layers = sur->Get("layers").ArrPtr();
      if (!layers) {
        Err(At(path, "layers"), "must be a list of layers");
        continue;
      }
      // Starts afresh for each surface: two surfaces may use the same layer id, and each may have
      // two frames layers.
      std::set<std::string> ids;
      int frames = 0;
      for (size_t j = 0; j < layers->size(); j++) layer(Idx(At(path, "layers"), j), name, j, (*layers)[j], ids, frames);
      if (frames > 2) Err(At(path, "layers"), std::to_string(frames) + " frames layers; at most 2");
    }
  }

  void layer(const std::string& lp, const std::string& surface, size_t j, const Value& v, std::set<std::string>& ids, int& frames) {
    const Obj* lo = v.ObjPtr();
    if (!lo) return Err(lp, "must be an object with items");
    known(lp, lo, {"id", "motion", "scale", "when", "items"});
    // Also the value kept after a wrong motion, so any twinkle or swing in such a layer is
    // reported as standing in a static one.
    std::string motion = "static";
    if (const Value* m = lo->Find("motion"); Present(m)) {
      if (m->IsString() && In({"static", "twinkle", "frames"}, m->AsString())) motion = m->AsString();
      else Err(At(lp, "motion"), "must be static, twinkle or frames");
    }
    if (motion == "frames") frames++;
    // Layers without an id, or with an empty one, are never counted as duplicates.
    if (const Value& id = lo->Get("id"); id.IsString() && !id.AsString().empty()) {
      if (!ids.insert(id.AsString()).second) Warn(At(lp, "id"), "another layer of " + surface + " is called " + Quote(id.AsString()));
    }
    if (const Value* s = lo->Find("scale"); Present(s)) layerScale(At(lp, "scale"), *s);
    if (const Value* w = lo->Find("when"); Present(w)) when(At(lp, "when"), *w);
    const Array* items = lo->Get("items").ArrPtr();
    if (!items) return Err(At(lp, "items"), "must be a list of items");
    ItemCtx ctx{"", {}, motion, false};
    for (size_t k = 0; k < items->size(); k++) item(Idx(At(lp, "items"), k), (*items)[k], ctx);
    if (motion == "twinkle") {
      bool has = false;
      // Asks the layer's own items first and follows the symbols only if none of them twinkles or
      // blinks.
      for (const auto& it : *items) has = has || usesValue(it, "twinkle") || usesValue(it, "blink");
      std::set<std::string> walking;
      if (!has && !symbolsUse(*items, {"twinkle", "blink"}, walking)) {
        Warn(At(lp, "motion"), "a twinkle layer with no twinkle in it repaints for nothing; make it static");
      }
    }
    budget(lp, surface, j);
  }

  void adorn(const Obj& top) {
    const Value* a = top.Find("adorn");
    if (!Present(a)) return;
    const Obj* ao = a->ObjPtr();
    if (!ao) return Err("adorn", "must be an object of targets to items");
    for (const auto& [k, v] : ao->members) {
      std::string path = At("adorn", k);
      // room is the one key here that is a number and not a target with a list of items, so it has
      // to be handled before the lookup in kTargets.
      if (k == "room") {
        if (!PlainNum(&v, 0, 24)) Err(path, "must be a number of DIPs, 0 to 24");
        continue;
      }
      if (!In(kTargets, k)) Err(path, "unknown target (known: " + Join(kTargets) + ")");
      const Array* items = v.ArrPtr();
      if (!items) {
        Err(path, "must be a list of items");
        continue;
      }
      // Adornments count as static, so twinkle and swing are refused in them, while $radius, $w
      // and $h become available.
      ItemCtx ctx{"", {}, "static", true};
      for (size_t i = 0; i < items->size(); i++) item(Idx(path, i), (*items)[i], ctx);
    }
  }

  // ---- items ----

  void option(const std::string& P, const Obj& o, const char* key, const Strs& allowed) {
    // A missing or null option passes. Where a choice is required, as with a ridge's edge, the
    // required list in ItemTables sees to it.
    const Value* v = o.Find(key);
    if (!Present(v)) return;
    if (!(v->IsString() && In(allowed, v->AsString()))) Err(At(P, key), "must be one of " + QuoteList(allowed));
  }

  void item(const std::string& P, const Value& v, const ItemCtx& ctx) {
    const Obj* op = v.ObjPtr();
    if (!op) return Err(P, "must be an object with a kind");
    const Obj& o = *op;
    const Value& kv = o.Get("kind");
    std::string kind = kv.IsString() ? kv.AsString() : "";
    const auto& tables = ItemTables();
    auto tab = tables.find(kind);
    if (tab == tables.end()) {
      Strs kinds;
      for (const auto& [k, t] : tables) kinds.push_back(k);
      // Ends the check of this item: without a known kind there is no telling which fields belong
      // to it.
      return Err(At(P, "kind"), Quote(kind) + " is not a kind (known: " + Join(kinds) + ")");
    }
    Strs allowed = kCommon;
    allowed.insert(allowed.end(), tab->second.first.begin(), tab->second.first.end());
    known(P, &o, allowed);
    for (const auto& req : tab->second.second) {
      // Reports only that the field is missing. Most checks in kindRules skip absent fields, so
      // the value is looked at there only if there is one.
      if (!o.Has(req)) Err(At(P, req), kind + " needs " + req);
    }
    if (const Value* at = o.Find("at")) pair(At(P, "at"), at, VK::Position, ctx);
    if (const Value* r = o.Find("rotate")) value(At(P, "rotate"), r, VK::Angle, ctx);
    // For particles alpha is a pair, [far, near], and would fail as a single number, so kindRules
    // checks it with particleAlpha.
    if (const Value* a = o.Find("alpha"); a && kind != "particles") value(At(P, "alpha"), a, VK::Alpha, ctx);
    if (const Value* w = o.Find("when")) when(At(P, "when"), *w);
    if (const Value* s = o.Find("scale")) itemScale(At(P, "scale"), *s, ctx);
    kindRules(P, kind, o, ctx);
  }

  void itemScale(const std::string& path, const Value& v, const ItemCtx& ctx) {
    // A scale may be a pair, a text that parsePos can read, or anything value accepts as a number,
    // such as {"rand": [0.8, 1.2]}.
    if (v.IsArray()) return pair(path, &v, VK::Position, ctx);
    if (v.IsString()) {
      if (auto e = parsePos(v.AsString()); !e) Err(path, e.error().message());
      return;
    }
    value(path, &v, VK::Number, ctx);
  }

  void paramUse(const std::string& path, const Value& v, const ItemCtx& ctx) {
    // Wider than paramValue: objects are checked as Any, which lets the varying forms through, and
    // lists are taken as they are. The caller's context is passed on, so a symbol can hand its own
    // $param to a symbol it uses.
    if (v.IsObject()) return value(path, &v, VK::Any, ctx);
    if (v.IsBool() || v.IsNumber() || v.IsArray()) return;
    if (v.IsString()) {
      if (v.AsString().starts_with("#") || v.AsString().starts_with("$")) value(path, &v, VK::Color, ctx);
      return;
    }
    Err(path, "must be a color, a number or a string");
  }

  void particleAlpha(const std::string& path, const Value& v) {
    // Both numbers must be literal; a theme is the only form allowed, and it has to stand around
    // the whole pair.
    if (const Obj* o = v.ObjPtr(); o && varyingKind(*o) == "theme") {
      particleAlpha(At(path, "light"), o->Get("light"));
      particleAlpha(At(path, "dark"), o->Get("dark"));
      return;
    }
    if (const Array* a = v.ArrPtr(); a && a->size() == 2) {
      for (size_t i = 0; i < 2; i++) {
        if (!PlainNum(&(*a)[i], 0, 1)) Err(Idx(path, i), "must be 0 to 1");
      }
      return;
    }
    Err(path, "must be [far, near], each 0 to 1");
  }

  void kindRules(const std::string& P, const std::string& kind, const Obj& o, const ItemCtx& ctx) {
    // val and pr skip a field that isn't there, which makes them right for optional fields and for
    // those whose absence item has already reported.
    auto val = [&](const char* key, VK k) {
      if (const Value* v = o.Find(key)) value(At(P, key), v, k, ctx);
    };
    auto pr = [&](const char* key, VK k) {
      if (const Value* v = o.Find(key)) pair(At(P, key), v, k, ctx);
    };
    // Passes a missing field on as a null pointer, which pair reports as not being a pair.
    auto prAlways = [&](const char* key, VK k) { pair(At(P, key), o.Find(key), k, ctx); };
    const Strs caps = {"butt", "round", "square"};

    if (kind == "rect") {
      prAlways("size", VK::Length);
      val("radius", VK::Length);
      val("fill", VK::Paint);
      val("stroke", VK::Paint);
      val("width", VK::Length);
      option(P, o, "origin", {"center", "top-left"});
    } else if (kind == "circle") {
      val("r", VK::Length);
      val("fill", VK::Paint);
      val("stroke", VK::Paint);
      val("width", VK::Length);
    } else if (kind == "path") {
      const Value& d = o.Get("d");
      if (!d.IsString()) Err(At(P, "d"), "must be SVG path data");
      else if (auto st = checkPath(d.AsString()); !st) Err(At(P, "d"), st.error().message());
      val("fill", VK::Paint);
      val("stroke", VK::Paint);
      val("width", VK::Length);
      option(P, o, "cap", caps);
      option(P, o, "join", {"miter", "round", "bevel"});
      pr("dash", VK::Number);
      // Either one will do, a rule the required list can't express. The same goes for count or
      // density in scatter, every or count in along, and points or depth in ridge.
      if (!o.Has("fill") && !o.Has("stroke")) Err(P, "a path needs a fill or a stroke");
    } else if (kind == "line") {
      prAlways("to", VK::Position);
      val("width", VK::Length);
      val("color", VK::Color);
      option(P, o, "cap", caps);
      if (!o.Has("color")) Err(At(P, "color"), "line needs color");
    } else if (kind == "glow") {
      val("r", VK::Length);
      val("color", VK::Color);
    } else if (kind == "fill") {
      val("fill", VK::Paint);
    } else if (kind == "vignette") {
      val("color", VK::Color);
      val("from", VK::Number);
    } else if (kind == "grid") {
      val("step", VK::Length);
      val("width", VK::Length);
      val("color", VK::Color);
      if (const Value* m = o.Find("major"); Present(m)) {
        std::string mp = At(P, "major");
        if (const Obj* mo = m->ObjPtr()) {
          known(mp, mo, {"every", "color"});
          // Both fields of major are required: value gets a null pointer for a missing one and
          // reports it.
          value(At(mp, "every"), mo->Find("every"), VK::Number, ctx);
          value(At(mp, "color"), mo->Find("color"), VK::Color, ctx);
        } else {
          Err(mp, "must be {\"every\": 5, \"color\": …}");
        }
      }
    } else if (kind == "lines") {
      val("step", VK::Length);
      val("width", VK::Length);
      val("color", VK::Color);
      val("angle", VK::Number);
    } else if (kind == "dots") {
      val("step", VK::Length);
      val("r", VK::Length);
      val("color", VK::Color);
      val("angle", VK::Number);
      pr("center", VK::Position);
      // reach is only needed once there is a center to measure it from.
      if (o.Has("center") && !o.Has("reach")) Err(At(P, "reach"), "dots with a center need reach");
      val("reach", VK::Length);
    } else if (kind == "grain") {
      val("amount", VK::Number);
      val("color", VK::Color);
      val("seed", VK::Number);
      // The amount is an area for each speck, so a smaller number means more of them: 300 comes to
      // 4320 specks on 1440x900, and 100 would come to 12960. Only a literal number is held to
      // this limit.
      if (const Value& a = o.Get("amount"); a.IsNumber() && a.AsNumber() < 300) {
        Err(At(P, "amount"), "one speck per " + ShortNum(a.AsNumber()) + " DIP² is too many; at least 300");
      }
    } else if (kind == "image") {
      image(P, o, ctx);
    } else if (kind == "text") {
      const Value* t = o.Find("text");
      // Passing true would demand zh as well. Here only en is needed, which the test below adds,
      // since it stands in for languages that have no text.
      langMap(At(P, "text"), t, false);
      if (t && t->IsObject() && !t->AsObject().Has("en")) {
        Err(At(At(P, "text"), "en"), "is required; it is shown where a language has no text");
      }
      face(At(P, "face"), o.Find("face"));
      val("size", VK::Length);
      val("weight", VK::Number);
      val("color", VK::Color);
      val("maxWidth", VK::Length);
      if (const Value* it = o.Find("italic"); Present(it) && !it->IsBool()) Err(At(P, "italic"), "must be true or false");
    } else if (kind == "group") {
      option(P, o, "clip", {"self"});
      // Allowed inside a symbol, because the symbol may in turn be used by an adornment.
      if (const Value& c = o.Get("clip"); c.IsString() && c.AsString() == "self" && !ctx.adorn && ctx.motion != "symbol") {
        Err(At(P, "clip"), "\"self\" is the control's shape; only in adorn");
      }
      if (const Value* it = o.Find("items")) {
        if (const Array* a = it->ArrPtr()) {
          // Children get the same context, so the rules of the layer, symbol or adornment hold at
          // any depth of groups.
          for (size_t i = 0; i < a->size(); i++) item(Idx(At(P, "items"), i), (*a)[i], ctx);
        } else {
          Err(At(P, "items"), "must be a list of items");
        }
      }
    } else if (kind == "use") {
      const Value& s = o.Get("symbol");
      std::string name = s.IsString() ? s.AsString() : "";
      auto it = p.Symbols.find(name);
      if (it == p.Symbols.end()) {
        Strs names;
        for (const auto& [n, sym] : p.Symbols) names.push_back(n);
        // Leaves here because without the symbol there are no declared parameters to hold params
        // against.
        return Err(At(P, "symbol"), "no symbol " + Quote(name) + " (there are: " + Join(names) + ")");
      }
      if (const Value* pv = o.Find("params"); Present(pv)) {
        std::string pp = At(P, "params");
        if (const Obj* po = pv->ObjPtr()) {
          for (const auto& [k, v] : po->members) {
            const Obj* declared = it->second->Params;
            // The value of an undeclared parameter is still checked, so a wrong name doesn't hide
            // a wrong value.
            if (!declared || !declared->Has(k)) Err(At(pp, k), "symbol " + Quote(name) + " has no parameter " + Quote(k));
            paramUse(At(pp, k), v, ctx);
          }
        } else {
          Err(pp, "must be an object of the symbol's parameters");
        }
      }
    } else if (kind == "scatter") {
      val("count", VK::Number);
      val("density", VK::Number);
      val("seed", VK::Number);
      if (!o.Has("count") && !o.Has("density")) Err(P, "scatter needs count or density");
      if (const Value* r = o.Find("region"); Present(r)) {
        std::string rp = At(P, "region");
        if (const Obj* ro = r->ObjPtr()) {
          known(rp, ro, {"rect", "polygon"});
          if (const Value* rc = ro->Find("rect"); Present(rc)) {
            const Array* a = rc->ArrPtr();
            if (a && a->size() == 4) {
              // Four single positions and not two pairs, so each one can be a text or a varying
              // value of its own.
              for (size_t i = 0; i < 4; i++) value(Idx(At(rp, "rect"), i), &(*a)[i], VK::Position, ctx);
            } else {
              Err(At(rp, "rect"), "must be [x0, y0, x1, y1]");
            }
          }
          if (const Value* pg = ro->Find("polygon"); Present(pg)) {
            const Array* a = pg->ArrPtr();
            // Fewer than three points enclose no area to scatter over.
            if (a && a->size() >= 3) {
              for (size_t i = 0; i < a->size(); i++) pair(Idx(At(rp, "polygon"), i), &(*a)[i], VK::Position, ctx);
            } else {
              Err(At(rp, "polygon"), "must be 3 or more [x, y] points");
            }
          }
        } else {
          Err(rp, "must be {\"rect\": [x0, y0, x1, y1]} or {\"polygon\": [[x, y], …]}");
        }
      }
      static const Value kNull;
      const Value* child = o.Find("item");
      // A missing child goes on as null, so item reports it under this path, besides the finding
      // that the field is required.
      item(At(P, "item"), child ? *child : kNull, ctx);
    } else if (kind == "along") {
      curve(At(P, "curve"), o.Find("curve"), ctx);
      val("every", VK::Length);
      val("count", VK::Number);
      val("from", VK::Number);
      val("to", VK::Number);
      val("seed", VK::Number);
      if (!o.Has("every") && !o.Has("count")) Err(P, "along needs every or count");
      static const Value kNull;
      const Value* child = o.Find("item");
      item(At(P, "item"), child ? *child : kNull, ctx);
    } else if (kind == "ridge") {
      option(P, o, "edge", {"top", "bottom", "left", "right"});
      option(P, o, "ease", {"linear", "quad", "smooth"});
      val("fill", VK::Paint);
      val("lift", VK::Length);
      val("bumps", VK::Number);
      val("seed", VK::Number);
      const Value* pts = o.Find("points");
      if (Present(pts)) {
        std::string pp = At(P, "points");
        const Array* a = pts->ArrPtr();
        // An empty list is an error although points is there. Being present, it also counts as
        // points for the test below, so depth isn't asked for on top.
        if (!a || a->empty()) Err(pp, "must be a list of [fraction, height]");
        if (a) {
          for (size_t i = 0; i < a->size(); i++) {
            const Array* pt = (*a)[i].ArrPtr();
            if (pt && pt->size() == 2) {
              value(Idx(Idx(pp, i), 0), &(*pt)[0], VK::Number, ctx);
              value(Idx(Idx(pp, i), 1), &(*pt)[1], VK::Position, ctx);
            } else {
              Err(Idx(pp, i), "must be [fraction, height]");
            }
          }
        }
      }
      if (!Present(pts) && !o.Has("depth")) Err(P, "ridge needs points or depth");
      if (const Value* d = o.Find("depth"); Present(d)) {
        // depth is either one length or a pair of them, and the type of the value decides which
        // check applies.
        if (d->IsArray()) pair(At(P, "depth"), d, VK::Length, ctx);
        else value(At(P, "depth"), d, VK::Length, ctx);
      }
      pr("rough", VK::Length);
    } else if (kind == "drift") {
      if (!ctx.adorn) Err(At(P, "kind"), "drift lies on a control; only in adorn");
      val("depth", VK::Number);
      val("lumps", VK::Number);
      val("fill", VK::Color);
      val("shade", VK::Color);
      // Either end may come first: the drawer takes the smaller as the fewest.
      pr("icicles", VK::Number);
    } else if (kind == "particles") {
      // Only a warning, as the particles are still drawn. Symbols are exempt, since a frames layer
      // may be the one that uses them.
      if (ctx.motion != "frames" && ctx.motion != "symbol") Warn(At(P, "kind"), "particles move only in a frames layer; here they hold still");
      // Has to be a literal number, and a missing one fails too. Infinity as the upper bound means
      // there is none. The value is the area for each particle, so 1500 comes to at most 864 on
      // 1440x900.
      if (!PlainNum(o.Find("density"), 1500, INFINITY)) Err(At(P, "density"), "must be at least 1500 (DIP² per particle)");
      if (const Value* f = o.Find("fps"); f && !(f->IsNumber() && f->AsNumber() > 0 && f->AsNumber() <= 30)) {
        Err(At(P, "fps"), "must be above 0 and at most 30");
      }
      if (const Value* sh = o.Find("shapes")) {
        std::string sp = At(P, "shapes");
        if (const Array* a = sh->ArrPtr()) {
          Strs names;
          for (const auto& [n, k] : ParticleShapes()) names.push_back(n);
          std::sort(names.begin(), names.end());
          for (size_t i = 0; i < a->size(); i++) {
            // Turning the entry into text first lets entries of any type go through the same
            // lookup: a number such as 3 is shown as 3 and isn't found among the names.
            std::string shown = V((*a)[i]);
            if (!In(names, shown)) Err(Idx(sp, i), shown + " is not a shape (known: " + Join(names) + ")");
          }
        } else {
          Err(sp, "must be a list of shapes");
        }
      }
      option(P, o, "fall", {"down", "up", "left", "right"});
      pr("size", VK::Number);
      pr("speed", VK::Number);
      pr("sway", VK::Number);
      if (const Value* a = o.Find("alpha"); Present(a)) particleAlpha(At(P, "alpha"), *a);
      val("color", VK::Color);
      val("spin", VK::Number);
      val("starAbove", VK::Number);
    }
  }
};

}  // namespace

std::string ShortNum(double d) {
  // Handled by hand because to_chars has its own spelling for these, without the plus sign or the
  // capitals.
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Writes the shortest text that reads back as the same double, such as 0.1 or 1440. That always
  // fits in 64 characters, so the error code isn't consulted.
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

std::string varyingKind(const Obj& o) {
  // The first match wins, so the order matters: {"pick": [1, 2], "rand": true} is a pick, and rand
  // is then only its switch.
  for (const char* k : {"pick", "rand", "twinkle", "blink", "swing"}) {
    if (o.Has(k)) return k;
  }
  // Exactly these two members and no others; with a third one the object is no theme and gets an
  // empty answer.
  if (o.size() == 2 && o.Has("light") && o.Has("dark")) return "theme";
  return "";
}

double luminance(Color c) {
  // Turns an sRGB channel into linear light, with a straight line for the darkest values and a
  // power curve above them. The three weights add up to 1, so white gives 1 and black 0.
  auto lin = [](uint8_t v) {
    double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

double Contrast(Color a, Color b) {
  double la = luminance(a), lb = luminance(b);
  // Puts the lighter color on top, so the order of the arguments doesn't matter and the result is
  // at least 1. Black on white gives 1.05 / 0.05 = 21. The 0.05 also keeps black from dividing by
  // zero.
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

std::vector<Finding> Check(const Pack& p, bool heldToFolder) {
  // Only the pack and an empty list are given; the remaining members start from the defaults in
  // the struct.
  Checker c{p, {}};
  c.heldToFolder = heldToFolder;
  c.top();
  // Errors move ahead of warnings. The sort has to be stable so that within each group the
  // findings keep the order in which the pack was walked.
  std::stable_sort(c.out.begin(), c.out.end(), [](const Finding& a, const Finding& b) { return !a.Warn && b.Warn; });
  return c.out;
}

}  // namespace zorel::skin
