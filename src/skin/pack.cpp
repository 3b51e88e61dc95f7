/*
 * Builds the shared record of a skin from its JSON and answers the drawer's lookups on it. load
 * goes from raw bytes to a parsed value, checks format, id, palettes and size, then fills typed
 * records for symbols, surfaces and adornments; many fields of the wrong type just keep a default,
 * while a failed check ends the load with a message. Lookups that need parsing or file reads go
 * through caches guarded by mu_. The image decoder is shared by the whole process under a separate
 * lock, and Digest hashes a folder's files without building a record.
 */
#include "skin/pack.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "skin/color.h"
#include "skin/image.h"
#include "skin/path.h"
#include "skin/values.h"

namespace zorel::skin {

namespace {

// Pre-incremented by load, so the first pack gets 1 and 0 stays the mark of a Pack that load
// didn't number. A load that fails after taking a number leaves a gap.
std::atomic<uint64_t> gSerial{0};

std::mutex gDecoderMu;
ImageDecoder gDecoder;

// The order must match the pointer table in TokenField, since both are read with the same index: 2
// is "card" here and &p.Card there. The loops over the tokens use a literal 14, so a new token
// means changing both tables and those loops.
const char* const kPaletteTokens[] = {"paper", "paper2", "card", "sheet", "ink", "ink2", "mute",
                               "faint", "hair", "hair2", "hover", "signal", "good", "warn"};
const char* const kRouteNames[] = {"default", "ai", "media", "dev", "direct"};

// k isn't checked; callers must keep it within 0 to 13.
Color* TokenField(Palette& p, int k) {
  Color* f[] = {&p.Paper, &p.Paper2, &p.Card, &p.Sheet, &p.Ink,    &p.Ink2,   &p.Mute,
                &p.Faint, &p.Hair,   &p.Hair2, &p.Hover, &p.Signal, &p.Good, &p.Warn};
  return f[k];
}

// An empty id fails on length, so load needs no separate test for a missing one. "ink-2" passes;
// "a" is too short and "Ink" has an upper-case letter.
bool ValidID(const std::string& id) {
  if (id.size() < 2 || id.size() > 32) return false;
  for (char c : id) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

// Entries that aren't strings are dropped and a value that isn't an object gives an empty map, so
// a malformed translation never fails the load.
std::map<std::string, std::string> TextMap(const Value& v) {
  std::map<std::string, std::string> m;
  if (const Obj* o = v.ObjPtr()) {
    for (const auto& [k, val] : o->members) {
      if (val.IsString()) m[k] = val.AsString();
    }
  }
  return m;
}

// Returns null when the value isn't an object, which is how load learns that a pack lacks this
// variant. Inside an object, a colour that can't be read becomes a default Color instead of an
// error.
std::shared_ptr<const Palette> ParsePalette(const Value& v, bool dark) {
  const Obj* o = v.ObjPtr();
  if (!o) return nullptr;
  auto p = std::make_shared<Palette>();
  p->Dark = dark;
  for (int k = 0; k < 14; k++) {
    auto c = FixedColor(o->Get(kPaletteTokens[k]));
    *TokenField(*p, k) = c ? *c : Color{};
  }
  // Route stays empty without a "route" object, so Token finds no route colour at all. With one,
  // the five known names are all filled, with a default Color where needed, and other names in the
  // object are ignored.
  if (const Obj* r = o->Get("route").ObjPtr()) {
    for (const char* id : kRouteNames) {
      auto c = FixedColor(r->Get(id));
      p->Route[id] = c ? *c : Color{};
    }
  }
  auto g = FixedColor(o->Get("glow"));
  p->Glow = g ? *g : Color{};
  return p;
}

// Objects with a "kind" anywhere in the value.
size_t CountItems(const Value& v, size_t limit) {
  // Uses its own stack, not recursion, so deep nesting can't exhaust the call stack here. Counting
  // stops once n passes limit, so the result is exact up to limit and limit + 1 means "too many".
  size_t n = 0;
  std::vector<const Value*> stack{&v};
  while (!stack.empty() && n <= limit) {
    const Value* cur = stack.back();
    stack.pop_back();
    if (const Obj* o = cur->ObjPtr()) {
      if (o->Has("kind")) n++;
      for (const auto& [k, c] : o->members) stack.push_back(&c);
    } else if (const Array* a = cur->ArrPtr()) {
      for (const auto& c : *a) stack.push_back(&c);
    }
  }
  return n;
}

// High half of the byte first: 0xa5 becomes "a5".
std::string Hex(const unsigned char* d, size_t n) {
  static const char* h = "0123456789abcdef";
  std::string o;
  for (size_t k = 0; k < n; k++) {
    o += h[d[k] >> 4];
    o += h[d[k] & 15];
  }
  return o;
}

}  // namespace

// Install the decoder before packs are drawn: bitmap caches what it made, so images already asked
// for keep their old result after a change here.
void SetImageDecoder(ImageDecoder d) {
  std::lock_guard lk(gDecoderMu);
  gDecoder = std::move(d);
}

std::optional<Color> Palette::Token(std::string_view name) const {
  // A bare "route." is too short for this branch and ends up as no colour, as does a route the
  // palette doesn't hold.
  if (name.starts_with("route.") && name.size() > 6) {
    auto it = Route.find(std::string(name.substr(6)));
    if (it == Route.end()) return std::nullopt;
    return it->second;
  }
  if (name == "glow") return Glow;
  for (int k = 0; k < 14; k++) {
    // The const_cast only lets TokenField form its pointer table; the colour is copied out and
    // nothing is written.
    if (name == kPaletteTokens[k]) return *TokenField(const_cast<Palette&>(*this), k);
  }
  return std::nullopt;
}

// Recurses through "items", and gives 0 when no particles are found. A group holding particles at
// 12 and 30 fps yields 30; an "fps" on another kind is ignored, though its children are still
// searched.
float FramesOf(const Array& items) {
  float best = 0;
  for (const auto& it : items) {
    const Obj* o = it.ObjPtr();
    if (!o) continue;
    const Value& fps = o->Get("fps");
    const Value& kind = o->Get("kind");
    if (fps.IsNumber() && kind.IsString() && kind.AsString() == "particles") best = std::max(best, float(fps.AsNumber()));
    if (const Array* sub = o->Get("items").ArrPtr()) best = std::max(best, FramesOf(*sub));
  }
  return best;
}

// The order matters: format is tested before the other fields, so a pack made for a newer engine
// is refused for that reason and not for some field this engine reads differently. The item count
// comes before symbols and surfaces are built, so an oversized pack is turned away before that
// copying.
Result<PackPtr> load(std::shared_ptr<FileSystem> fs, const std::string& folder) {
  auto data = fs->Read("skin.json", kMaxSkinJSON);
  if (!data) return std::unexpected(data.error());
  auto top = Decode(*data);
  if (!top) return Fail("skin.json: " + top.error().message());
  const Obj* o = top->ObjPtr();
  if (!o) return Fail("skin.json: not an object");

  auto p = std::make_shared<Pack>();
  p->raw = *top;
  p->data = std::move(*data);
  p->fs = std::move(fs);
  p->folder = folder;
  p->Serial = ++gSerial;

  // A missing key and a value of the wrong type both read as an empty string.
  auto str = [&](std::string_view k) {
    const Value& v = o->Get(k);
    return v.IsString() ? v.AsString() : std::string();
  };
  if (const Value& f = o->Get("format"); f.IsNumber()) {
    // Converting a double outside int's range is undefined, so huge values are clamped first;
    // either way a value above kEngine is still refused. A fraction is cut off, so 1.9 counts as
    // 1.
    double t = std::trunc(f.AsNumber());
    p->Format = t > 1e9 ? 1000000000 : t < -1e9 ? -1000000000 : int(t);
  }
  if (p->Format > kEngine) {
    return Fail("format: " + std::to_string(p->Format) + " is newer than this app draws (" + std::to_string(kEngine) + ")");
  }
  p->ID = str("id");
  if (!ValidID(p->ID)) return Fail("id: " + Quote(p->ID) + " is not 2-32 of a-z, 0-9 and -");
  p->Version = str("version");
  p->MinApp = str("minApp");
  p->Author = str("author");
  p->License = str("license");
  p->Names = TextMap(o->Get("names"));
  p->Notes = TextMap(o->Get("notes"));
  if (const Array* tags = o->Get("tags").ArrPtr()) {
    for (const auto& t : *tags) {
      if (t.IsString()) p->Tags.push_back(t.AsString());
    }
  }
  p->Accent = str("accent");
  if (const Obj* m = o->Get("motion").ObjPtr()) {
    const Value& tw = m->Get("twinkle");
    // A period that truncates to 0 becomes 1 ms, so the phase never divides by zero.
    if (tw.IsNumber() && tw.AsNumber() > 0) p->Twinkle = std::max(1, int(std::min(tw.AsNumber(), 1e9)));
  }
  if (const Obj* l = o->Get("look").ObjPtr()) {
    auto s = [&](std::string_view k, std::string& f) {
      if (const Value& v = l->Get(k); v.IsString()) f = v.AsString();
    };
    s("font", p->Look.Font);
    // Must stand between the two reads: Display takes the font the pack chose, and is then
    // replaced only if "display" is a string.
    p->Look.Display = p->Look.Font;
    s("display", p->Look.Display);
    s("label", p->Look.Label);
    s("pick", p->Look.Pick);
    s("tags", p->Look.Tags);
    s("marker", p->Look.Marker);
    if (const Value& r = l->Get("round"); r.IsNumber()) p->Look.Round = float(r.AsNumber());
    const Value& caps = l->Get("caps");
    p->Look.Caps = caps.IsBool() && caps.AsBool();
    const Value& con = l->Get("console");
    p->Look.Console = con.IsBool() && con.AsBool();
  }
  if (const Obj* c = o->Get("colors").ObjPtr()) p->colors = c->members;
  p->Light = ParsePalette(o->Get("light"), false);
  p->Dark = ParsePalette(o->Get("dark"), true);
  // GetPalette relies on this check, as it dereferences one of the two without testing for null.
  if (!p->Light && !p->Dark) return Fail("light, dark: the pack has no palette");

  // Caps on size: a pack is outside input.
  if (size_t n = CountItems(*top, kMaxItems); n > kMaxItems) {
    return Fail("the pack holds more than " + std::to_string(kMaxItems) + " items");
  }

  if (const Obj* syms = o->Get("symbols").ObjPtr()) {
    if (syms->size() > kMaxSymbols) return Fail("symbols: more than " + std::to_string(kMaxSymbols));
    for (const auto& [name, v] : syms->members) {
      auto s = std::make_shared<Symbol>();
      s->Raw = v;
      if (const Obj* so = v.ObjPtr()) {
        if (const Value& u = so->Get("unit"); u.IsNumber() && u.AsNumber() > 0) s->Unit = float(u.AsNumber());
        s->Params = so->Get("params").ObjPtr();
        if (const Array* it = so->Get("items").ArrPtr()) s->Items = *it;
      }
      p->Symbols[name] = s;
    }
  }
  if (const Obj* surfs = o->Get("surfaces").ObjPtr()) {
    if (surfs->size() > kMaxSurfaces) return Fail("surfaces: more than " + std::to_string(kMaxSurfaces));
    for (const auto& [name, v] : surfs->members) {
      auto s = std::make_shared<Surface>();
      const Obj* so = v.ObjPtr();
      // The size counts only as a list of exactly two entries; a non-number among them becomes 0,
      // and a list of any other length leaves both at 0.
      if (const Array* ms = GetOf(so, "minSize").ArrPtr(); ms && ms->size() == 2) {
        for (int k = 0; k < 2; k++) s->MinSize[k] = (*ms)[k].IsNumber() ? float((*ms)[k].AsNumber()) : 0;
      }
      if (const Array* ls = GetOf(so, "layers").ArrPtr()) {
        if (ls->size() > kMaxLayers) {
          return Fail("surfaces." + name + ".layers: more than " + std::to_string(kMaxLayers) + " layers");
        }
        for (const auto& lv : *ls) {
          auto l = std::make_shared<Layer>();
          l->Raw = lv;
          if (const Obj* lo = lv.ObjPtr()) {
            if (const Value& id = lo->Get("id"); id.IsString()) l->ID = id.AsString();
            if (const Value& m = lo->Get("motion"); m.IsString()) l->Motion = m.AsString();
            l->Scale = lo->Get("scale");
            l->When = lo->Get("when");
            if (const Array* it = lo->Get("items").ArrPtr()) l->Items = *it;
            // Worked out once at load from the items just copied, so drawing needn't search them
            // for particles.
            l->FPS = FramesOf(l->Items);
          }
          s->Layers.push_back(l);
        }
      }
      p->Surfaces[name] = s;
    }
  }
  if (const Obj* ad = o->Get("adorn").ObjPtr()) {
    for (const auto& [k, v] : ad->members) {
      if (k == "room") {
        // The checker allows 0 to 24 DIPs; a window reserves this room above each control.
        if (v.IsNumber()) p->Room = float(std::clamp(v.AsNumber(), 0.0, 24.0));
        continue;
      }
      // A value that isn't a list is kept as an empty one, which HasAdorn reports as no adornment.
      p->Adorn[k] = v.IsArray() ? v.AsArray() : Array{};
    }
  }
  return PackPtr(std::move(p));
}

// The name for messages is the last component without trailing slashes, so "skins/ink/" gives
// "ink". Dir keeps the path as it was passed in.
Result<PackPtr> LoadDir(const std::string& dir) {
  std::string clean = dir;
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  auto slash = clean.rfind('/');
  std::string folder = slash == std::string::npos ? clean : clean.substr(slash + 1);
  auto r = load(DirFS(dir), folder);
  if (!r) return r;
  // Allowed because load created the object as a non-const Pack, and no one else holds it yet.
  std::const_pointer_cast<Pack>(*r)->Dir = dir;
  return r;
}

Result<std::string> Pack::readFile(const std::string& rel) const {
  // The tests look at the cleaned path, not at rel, so that ".." steps inside the name are judged
  // by where they lead.
  std::string c = CleanPath(rel);
  if (c.starts_with("/") || c.starts_with("../") || c == "..") return Fail(Quote(rel) + " is outside the pack");
  return fs->Read(c, kMaxImageFile);
}

namespace {
// An empty text counts as missing. For "zh-Hant" the order is zh-Hant, zh, en; other languages go
// straight to en, and without that the result is empty.
std::string TextIn(const std::map<std::string, std::string>& m, std::string_view lang) {
  auto get = [&](std::string_view l) -> std::string {
    auto it = m.find(std::string(l));
    return it == m.end() ? std::string() : it->second;
  };
  if (auto s = get(lang); !s.empty()) return s;
  if (lang == "zh-Hant") {
    if (auto s = get("zh"); !s.empty()) return s;
  }
  return get("en");
}
}  // namespace

std::string Pack::Name(std::string_view lang) const { return TextIn(Names, lang); }
std::string Pack::Note(std::string_view lang) const { return TextIn(Notes, lang); }

bool Pack::HasAdorn(std::string_view target) const {
  auto it = Adorn.find(std::string(target));
  return it != Adorn.end() && !it->second.empty();
}

const Surface* Pack::GetSurface(std::string_view name) const {
  auto it = Surfaces.find(std::string(name));
  if (it != Surfaces.end()) return it->second.get();
  if (name == "card") {
    it = Surfaces.find("window");
    if (it != Surfaces.end()) return it->second.get();
  }
  return nullptr;
}

// Falls back to the variant that exists, so a light-only pack returns Light even when dark is
// asked for.
const Palette& Pack::GetPalette(bool dark) const {
  if ((dark && Dark) || !Light) return *Dark;
  return *Light;
}

const Value* Pack::NamedColor(std::string_view name) const {
  for (const auto& [k, v] : colors) {
    if (k == name) return &v;
  }
  return nullptr;
}

// Failures are cached as null too, so a missing or broken image isn't read again at each drawing.
// The lock is dropped while reading and decoding, which keeps slow images from blocking other
// lookups; two threads may then decode the same name, and the later result replaces the earlier in
// the cache.
std::shared_ptr<const Bitmap> Pack::bitmap(const std::string& name) const {
  if (name.empty()) return nullptr;
  {
    std::lock_guard lk(mu_);
    if (auto it = images_.find(name); it != images_.end()) return it->second;
  }
  std::shared_ptr<const Bitmap> bm;
  if (auto bytes = readFile(name)) {
    if (auto info = SniffImage(*bytes)) {
      ImageDecoder dec;
      {
        std::lock_guard lk(gDecoderMu);
        // Copied out so the decoder runs without the global lock held.
        dec = gDecoder;
      }
      if (dec) {
        bm = dec(*bytes, info->w, info->h);
      } else if (info->w > 0 && info->h > 0) {
        // Without a decoder the size from the header is still kept, with no native bitmap.
        bm = std::make_shared<Bitmap>(Bitmap{info->w, info->h, nullptr});
      }
    }
  }
  std::lock_guard lk(mu_);
  images_[name] = bm;
  return bm;
}

// Text that doesn't parse isn't remembered and is parsed again on the next call.
std::optional<PosExpr> Pack::expr(const std::string& text) const {
  {
    std::lock_guard lk(mu_);
    if (auto it = pos_.find(text); it != pos_.end()) return it->second;
  }
  auto e = parsePos(text);
  if (!e) return std::nullopt;
  std::lock_guard lk(mu_);
  // Past 4096 entries new expressions are still parsed but no longer stored, which bounds the
  // cache.
  if (pos_.size() < 4096) pos_[text] = *e;
  return *e;
}

// Numbers the {"rand"} objects of a root from 1 in walk order, so each keeps the same slot however
// often it is drawn: in [{"w": {"rand": [1, 2]}}, {"h": {"rand": [3, 4]}}] the first gets 1 and
// the second 2. The table is built once per rootKey, so a key must stand for the same root on
// every call. Objects are found by address, not content; an unknown one gets 1.
int Pack::slot(const void* rootKey, const Value* root, const Array* rootList, const Obj* randObj) const {
  std::lock_guard lk(mu_);
  auto it = slots_.find(rootKey);
  if (it == slots_.end()) {
    std::unordered_map<const Obj*, int> table;
    int next = 1;
    std::function<void(const Value&)> walk = [&](const Value& v) {
      if (const Obj* o = v.ObjPtr()) {
        // A "rand" that comes with "pick" takes no number, so it doesn't shift the slots after it.
        if (o->Get("rand").IsArray() && !o->Has("pick")) table[o] = next++;
        for (const auto& [k, c] : o->members) walk(c);
      } else if (const Array* a = v.ArrPtr()) {
        for (const auto& c : *a) walk(c);
      }
    };
    if (root) walk(*root);
    if (rootList) {
      for (const auto& c : *rootList) walk(c);
    }
    it = slots_.emplace(rootKey, std::move(table)).first;
  }
  auto s = it->second.find(randObj);
  return s == it->second.end() ? 1 : s->second;
}

// The scale is part of the key, so one path drawn at two sizes takes two entries. A k of 0 or less
// means unscaled. Faulty data still caches whatever ParsePath could read.
std::shared_ptr<const PathData> Pack::parsedPath(const std::string& d, float k) const {
  std::lock_guard lk(mu_);
  auto key = std::make_pair(d, k);
  if (auto it = parsed_.find(key); it != parsed_.end()) return it->second;
  std::string data = k > 0 ? scalePathData(d, k) : d;
  auto p = std::make_shared<PathData>(ParsePath(data));
  parsed_[key] = p;
  return p;
}

// A path that can't be flattened is cached as an empty list, so callers never get null.
std::shared_ptr<const std::vector<Pt2>> Pack::flattened(const std::string& d) const {
  std::lock_guard lk(mu_);
  if (auto it = curves_.find(d); it != curves_.end()) return it->second;
  auto f = flatten(d);
  auto v = std::make_shared<const std::vector<Pt2>>(f ? std::move(*f) : std::vector<Pt2>{});
  curves_[d] = v;
  return v;
}

std::string Face(std::string_view name) {
  static const std::pair<const char*, const char*> kFaces[] = {
      {"sans", "Calden Sans, PingFang SC, system-ui"},
      {"mono", "SF Mono, Menlo, IBM Plex Mono, PingFang SC, monospace"},
      {"plex", "IBM Plex Mono, Calden Sans, PingFang SC, monospace"},
      {"jost", "Jost, Calden Sans, PingFang SC, system-ui"},
      {"serif", "Georgia, Songti SC, serif"},
      {"din", "DIN Alternate, Calden Sans, PingFang SC"},
      {"futura", "Futura, Calden Sans, PingFang SC"},
      {"rounded", "Arial Rounded MT Bold, Calden Sans, PingFang SC"},
      {"didot", "Didot, Bodoni 72, Georgia, Songti SC, serif"},
  };
  for (auto& [k, v] : kFaces) {
    if (name == k) return v;
  }
  return std::string(name);
}

// Works because no preset's family list equals its own short name.
bool IsFacePreset(std::string_view name) { return Face(name) != name; }

// Paths are sorted so the digest doesn't depend on listing order, and names starting with a dot
// are left out. Any file that can't be read fails the whole digest.
Result<std::string> Digest(const FileSystem& fs) {
  auto files = fs.Files();
  if (!files) return std::unexpected(files.error());
  std::vector<std::string> paths;
  for (auto& p : *files) {
    auto slash = p.rfind('/');
    std::string base = slash == std::string::npos ? p : p.substr(slash + 1);
    if (!base.empty() && base[0] == '.') continue;
    paths.push_back(p);
  }
  std::sort(paths.begin(), paths.end());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  for (auto& p : paths) {
    auto data = fs.Read(p, kMaxImageFile * 4);
    if (!data) return std::unexpected(data.error());
    // Path and length each end in a zero byte, so bytes can't move between name and content, or
    // from one file to the next, and give the same stream. A file "a" of 3 bytes feeds a, 0, "3",
    // 0 and then its data.
    std::string len = std::to_string(data->size());
    EVP_DigestUpdate(ctx.get(), p.data(), p.size());
    EVP_DigestUpdate(ctx.get(), "\0", 1);
    EVP_DigestUpdate(ctx.get(), len.data(), len.size());
    EVP_DigestUpdate(ctx.get(), "\0", 1);
    EVP_DigestUpdate(ctx.get(), data->data(), data->size());
  }
  unsigned char sum[32];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx.get(), sum, &n);
  return Hex(sum, n);
}

Result<std::string> Digest(const std::string& dir) { return Digest(*DirFS(dir)); }

}  // namespace zorel::skin
