#include "skin/check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>

#include "skin/color.h"
#include "skin/drawer.h"
#include "skin/image.h"
#include "skin/path.h"
#include "skin/values.h"

namespace zorel::skin {

namespace {

const std::vector<std::string> kTop = {"$schema", "format", "id",     "version", "minApp",  "author", "license",
                                       "names",   "notes",  "tags",   "accent",  "motion",  "look",   "colors",
                                       "light",   "dark",   "symbols", "surfaces", "adorn"};
const std::vector<std::string> kLangs = {"zh", "en", "ja", "zh-Hant"};
const char* const kTokens[] = {"paper", "paper2", "card", "sheet", "ink", "ink2", "mute",
                               "faint", "hair", "hair2", "hover", "signal", "good", "warn"};
const char* const kRoutes[] = {"default", "ai", "media", "dev", "direct"};
const std::set<std::string> kKinds = {"rect", "circle", "path", "line",  "glow",    "fill",  "vignette",
                                      "grid", "lines",  "dots", "grain", "image",   "text",  "group",
                                      "use",  "scatter", "along", "ridge", "drift", "particles"};
const std::set<std::string> kTargets = {"tab-track", "status-pill", "round-button", "primary-button", "tab-bar"};

std::string Join(const std::vector<std::string>& v) {
  std::string o;
  for (size_t i = 0; i < v.size(); i++) o += (i ? ", " : "") + v[i];
  return o;
}

bool Semver(const std::string& s) {
  size_t i = 0;
  for (int part = 0; part < 3; part++) {
    size_t st = i;
    while (i < s.size() && std::isdigit((unsigned char)s[i])) i++;
    if (i == st) return false;
    if (part < 2) {
      if (i >= s.size() || s[i] != '.') return false;
      i++;
    }
  }
  if (i == s.size()) return true;
  if (s[i] != '-' || i + 1 == s.size()) return false;
  for (i++; i < s.size(); i++) {
    char c = s[i];
    if (!(std::isalnum((unsigned char)c) || c == '.' || c == '-')) return false;
  }
  return true;
}

std::vector<std::string> Required(const std::string& kind) {
  static const std::map<std::string, std::vector<std::string>> req = {
      {"rect", {"size"}},          {"circle", {"r"}},           {"path", {"d"}},
      {"line", {"to"}},            {"glow", {"r", "color"}},    {"fill", {"fill"}},
      {"vignette", {"color"}},     {"grid", {"step", "color"}}, {"lines", {"step", "color"}},
      {"dots", {"step", "r", "color"}}, {"grain", {"amount", "color"}}, {"image", {"src"}},
      {"text", {"text", "color"}}, {"group", {"items"}},        {"use", {"symbol"}},
      {"scatter", {"item"}},       {"along", {"curve", "item"}}, {"ridge", {"edge", "fill"}},
      {"drift", {"fill"}},         {"particles", {"density", "color"}}};
  auto it = req.find(kind);
  return it == req.end() ? std::vector<std::string>{} : it->second;
}

struct Checker {
  const Pack& p;
  std::vector<Finding> out;

  void Err(const std::string& path, const std::string& msg) { out.push_back({path, msg, false}); }
  void Warn(const std::string& path, const std::string& msg) { out.push_back({path, msg, true}); }
  static std::string At(const std::string& base, const std::string& key) { return base.empty() ? key : base + "." + key; }
  static std::string Idx(const std::string& base, size_t i) { return base + "[" + std::to_string(i) + "]"; }

  void LangMap(const std::string& path, const Value* v, bool required) {
    if (v && v->IsObject()) {
      const Obj& o = v->AsObject();
      for (const char* l : {"zh", "en"}) {
        const Value& t = o.Get(l);
        if (required && !(t.IsString() && !t.AsString().empty())) Err(At(path, l), "is required");
      }
      for (const auto& [k, val] : o.members) {
        if (std::find(kLangs.begin(), kLangs.end(), k) == kLangs.end()) {
          Warn(At(path, k), "unknown language (known: " + Join(kLangs) + ")");
        }
        if (!val.IsString()) Err(At(path, k), "must be text");
      }
      return;
    }
    if (required || (v && !v->IsNull())) Err(path, "must be a map of language to text, with zh and en");
  }

  void FaceRule(const std::string& path, const Value& v) {
    if (v.IsNull()) return;
    if (!v.IsString()) return Err(path, "must be a face preset or a family list");
    const std::string& s = v.AsString();
    if (IsFacePreset(s)) return;
    std::string last;
    size_t i = 0;
    while (i <= s.size()) {
      size_t j = s.find(',', i);
      if (j == std::string::npos) j = s.size();
      std::string part = s.substr(i, j - i);
      part.erase(0, part.find_first_not_of(" \t"));
      part.erase(part.find_last_not_of(" \t") + 1);
      last = part;
      i = j + 1;
    }
    if (last != "serif" && last != "sans-serif" && last != "monospace" && last != "system-ui") {
      Err(path, Quote(s) + " is not a preset (didot, din, futura, jost, mono, plex, rounded, sans, serif) and does not "
                         "end in a generic family (serif, sans-serif, monospace, system-ui)");
    }
  }

  void Palettes(const Obj& top) {
    for (const char* name : {"light", "dark"}) {
      const Value* v = top.Find(name);
      if (!v) continue;
      const Obj* o = v->ObjPtr();
      if (!o) {
        Err(name, "must be an object of colour tokens");
        continue;
      }
      for (const char* t : kTokens) {
        auto c = FixedColor(o->Get(t));
        if (!c) Err(At(name, t), c.error().message());
      }
      const Obj* r = o->Get("route").ObjPtr();
      if (!r) {
        Err(At(name, "route"), "must be an object with a colour for default, ai, media, dev and direct");
      } else {
        for (const char* id : kRoutes) {
          auto c = FixedColor(r->Get(id));
          if (!c) Err(At(name, std::string("route.") + id), c.error().message());
        }
      }
      if (const Value* g = o->Find("glow"); g && !g->IsNull()) {
        if (auto c = FixedColor(*g); !c) Err(At(name, "glow"), c.error().message());
      }
      const Palette* pal = std::string(name) == "light" ? p.Light.get() : p.Dark.get();
      if (!pal) continue;
      auto floor = [&](const std::string& path, Color c, double min) {
        double ratio = Contrast(c, pal->Paper);
        char buf[96];
        if (ratio < min) {
          std::snprintf(buf, sizeof buf, "contrast on paper is %.2f:1, under %.1f:1", ratio, min);
          Err(path, buf);
          return false;
        }
        return true;
      };
      floor(At(name, "ink"), pal->Ink, 7.0);
      floor(At(name, "ink2"), pal->Ink2, 4.5);
      floor(At(name, "mute"), pal->Mute, 3.0);
      for (const char* id : kRoutes) {
        auto it = pal->Route.find(id);
        Color c = it == pal->Route.end() ? Color{} : it->second;
        std::string path = At(name, std::string("route.") + id);
        if (floor(path, c, std::string(id) == "direct" ? 2.0 : 2.5)) {
          double ratio = Contrast(c, pal->Paper);
          if (ratio < 3.0) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "contrast on paper is %.2f:1, under the 3:1 a route should have", ratio);
            Warn(path, buf);
          }
        }
      }
    }
  }

  // Colour references in the pack must name something that exists.
  bool KnownColorName(std::string_view name) const {
    if (name.starts_with("param.")) return true;
    if (name == "accent" || name == "accentLine" || name == "onAccent" || name == "glow") return true;
    if (name.starts_with("route.")) {
      auto id = name.substr(6);
      for (const char* r : kRoutes) {
        if (id == r) return true;
      }
      return false;
    }
    for (const char* t : kTokens) {
      if (name == t) return true;
    }
    return p.NamedColor(name) != nullptr;
  }

  void Values(const std::string& path, const Value& v) {
    if (v.IsString()) {
      const std::string& s = v.AsString();
      if (s.size() > 1 && s[0] == '$' && s != "$w" && s != "$h" && s != "$radius") {
        std::string name = s.substr(1, s.find('@') == std::string::npos ? std::string::npos : s.find('@') - 1);
        if (!KnownColorName(name)) Err(path, "$" + name + ": no such color");
      }
    } else if (const Array* a = v.ArrPtr()) {
      for (size_t i = 0; i < a->size(); i++) Values(Idx(path, i), (*a)[i]);
    } else if (const Obj* o = v.ObjPtr()) {
      if (o->Has("kind")) return;  // items are walked on their own
      for (const auto& [k, c] : o->members) Values(At(path, k), c);
    }
  }

  void Item(const std::string& path, const Value& v, bool adorn, const std::string& motion) {
    const Obj* o = v.ObjPtr();
    if (!o) return Err(path, "must be an object with a kind");
    const Value& kv = o->Get("kind");
    if (!kv.IsString() || !kKinds.count(kv.AsString())) {
      return Err(At(path, "kind"), Quote(kv.IsString() ? kv.AsString() : kv.Describe()) + " is not a kind this app draws");
    }
    const std::string& kind = kv.AsString();
    for (const auto& key : Required(kind)) {
      if (!o->Has(key)) Err(path, kind + " needs " + key);
    }
    for (const auto& [k, c] : o->members) {
      if (k != "items" && k != "item" && k != "text") Values(At(path, k), c);
    }
    if (kind == "path") {
      const Value& d = o->Get("d");
      if (!d.IsString()) {
        Err(At(path, "d"), "must be SVG path data");
      } else if (auto st = checkPath(d.AsString()); !st) {
        Err(At(path, "d"), st.error().message());
      }
      if (!o->Has("fill") && !o->Has("stroke")) Err(path, "a path needs a fill or a stroke");
    }
    if (kind == "along") {
      const Obj* c = o->Get("curve").ObjPtr();
      if (c && c->Get("d").IsString()) {
        if (auto f = flatten(c->Get("d").AsString()); !f) Err(At(path, "curve.d"), f.error().message());
      }
    }
    if (kind == "scatter" && !o->Has("count") && !o->Has("density")) Err(path, "scatter needs count or density");
    if (kind == "drift" && !adorn) Err(At(path, "kind"), "drift lies on a control; only in adorn");
    if (kind == "particles") {
      if (motion != "frames" && motion != "symbol") {
        Warn(At(path, "kind"), "particles move only in a frames layer; here they hold still");
      }
      const Value& d = o->Get("density");
      if (!(d.IsNumber() && d.AsNumber() >= 1500)) Err(At(path, "density"), "must be at least 1500 (DIP² per particle)");
    }
    if (kind == "image") {
      const Value& src = o->Get("src");
      if (src.IsString()) {
        auto bytes = p.readFile(src.AsString());
        if (!bytes) {
          Err(At(path, "src"), bytes.error().message());
        } else if (auto info = SniffImage(*bytes); !info) {
          Err(At(path, "src"), info.error().message());
        }
      }
    }
    if (kind == "use") {
      const Value& s = o->Get("symbol");
      if (s.IsString() && !p.Symbols.count(s.AsString())) Err(At(path, "symbol"), "no symbol " + Quote(s.AsString()));
    }
    if (const Value* it = o->Find("items")) {
      if (const Array* a = it->ArrPtr()) {
        for (size_t i = 0; i < a->size(); i++) Item(Idx(At(path, "items"), i), (*a)[i], adorn, motion);
      } else {
        Err(At(path, "items"), "must be a list of items");
      }
    }
    if (const Value* it = o->Find("item")) Item(At(path, "item"), *it, adorn, motion);
  }

  void Items(const std::string& path, const Value& v, bool adorn, const std::string& motion) {
    const Array* a = v.ArrPtr();
    if (!a) return Err(path, "must be a list of items");
    for (size_t i = 0; i < a->size(); i++) Item(Idx(path, i), (*a)[i], adorn, motion);
  }

  void Run() {
    const Obj* top = p.raw.ObjPtr();
    if (!top) return;
    for (const auto& [k, v] : top->members) {
      if (std::find(kTop.begin(), kTop.end(), k) == kTop.end()) Warn(k, "unknown field (known: " + Join(kTop) + ")");
    }
    const Value& fmt = top->Get("format");
    if (!(fmt.IsNumber() && fmt.AsNumber() == 1)) Err("format", "must be 1");
    if (!p.folder.empty() && p.ID != p.folder) Err("id", Quote(p.ID) + " is not the folder's name, " + Quote(p.folder));
    if (!Semver(p.Version)) Err("version", Quote(p.Version) + " is not a semver like 1.0.0");
    if (!Semver(p.MinApp) || p.MinApp.find('-') != std::string::npos) {
      Err("minApp", Quote(p.MinApp) + " is not a version like 0.5.0");
    }
    LangMap("names", top->Find("names"), true);
    if (const Value* n = top->Find("notes")) LangMap("notes", n, false);
    if (const Value* t = top->Find("tags"); t && !t->IsNull()) {
      if (const Array* a = t->ArrPtr()) {
        for (size_t i = 0; i < a->size(); i++) {
          if (!(*a)[i].IsString()) Err(Idx("tags", i), "must be a string");
        }
      } else {
        Err("tags", "must be a list of strings");
      }
    }
    {
      const std::string& a = p.Accent;
      bool ok = a.size() == 7 && a[0] == '#' && std::all_of(a.begin() + 1, a.end(), [](char c) { return std::isxdigit((unsigned char)c); });
      if (!ok) Err("accent", Quote(a) + " is not #RRGGBB");
    }
    if (const Value* m = top->Find("motion"); m && !m->IsNull()) {
      if (const Obj* mo = m->ObjPtr()) {
        if (const Value* tw = mo->Find("twinkle")) {
          if (!(tw->IsNumber() && tw->AsNumber() >= 100 && tw->AsNumber() <= 10000)) {
            Err("motion.twinkle", "must be the ms per step, 100 to 10000");
          }
        }
      } else {
        Err("motion", "must be an object, as {\"twinkle\": 900}");
      }
    }
    if (const Value* l = top->Find("look"); l && !l->IsNull()) {
      if (const Obj* lo = l->ObjPtr()) {
        FaceRule("look.font", lo->Get("font"));
        FaceRule("look.display", lo->Get("display"));
        FaceRule("look.label", lo->Get("label"));
        if (const Value* r = lo->Find("round"); r && !(r->IsNumber() && r->AsNumber() >= 0 && r->AsNumber() <= 2)) {
          Err("look.round", "must be a number from 0 (square) to 2");
        }
        for (const char* b : {"caps", "console"}) {
          if (const Value* v = lo->Find(b); v && !v->IsBool()) Err(std::string("look.") + b, "must be true or false");
        }
        const std::pair<const char*, std::vector<std::string>> manners[] = {
            {"pick", {"", "bracket", "block"}}, {"tags", {"", "solid", "outline"}}, {"marker", {"", "box", "cross"}}};
        for (const auto& [k, allowed] : manners) {
          const Value* v = lo->Find(k);
          if (!v) continue;
          if (!v->IsString() || std::find(allowed.begin(), allowed.end(), v->AsString()) == allowed.end()) {
            std::string list = "[";
            for (size_t i = 0; i < allowed.size(); i++) list += (i ? " " : "") + Quote(allowed[i]);
            Err(std::string("look.") + k, "must be one of " + list + "]");
          }
        }
      } else {
        Err("look", "must be an object");
      }
    }
    if (const Obj* c = top->Get("colors").ObjPtr()) {
      for (const auto& [k, v] : c->members) {
        std::string path = At("colors", k);
        if (const Obj* t = v.ObjPtr()) {
          for (const char* side : {"light", "dark"}) {
            if (auto r = FixedColor(t->Get(side)); !r) Err(At(path, side), r.error().message());
          }
        } else if (auto r = FixedColor(v); !r) {
          Err(path, r.error().message());
        }
      }
    }
    if (!top->Has("light") && !top->Has("dark")) Err("light", "the pack has neither a light nor a dark palette");
    Palettes(*top);
    if (const Obj* syms = top->Get("symbols").ObjPtr()) {
      for (const auto& [name, v] : syms->members) {
        std::string path = At("symbols", name);
        const Obj* so = v.ObjPtr();
        if (!so) {
          Err(path, "must be an object with items");
          continue;
        }
        Items(At(path, "items"), so->Get("items"), false, "symbol");
      }
    }
    if (const Obj* surfs = top->Get("surfaces").ObjPtr()) {
      for (const auto& [name, v] : surfs->members) {
        std::string path = At("surfaces", name);
        if (name != "window" && name != "card" && name != "map") Warn(path, "unknown surface (known: window, card, map)");
        const Obj* so = v.ObjPtr();
        if (!so) {
          Err(path, "must be an object with layers");
          continue;
        }
        const Array* layers = so->Get("layers").ArrPtr();
        if (!layers) {
          Err(At(path, "layers"), "must be a list of layers");
          continue;
        }
        for (size_t i = 0; i < layers->size(); i++) {
          std::string lp = Idx(At(path, "layers"), i);
          const Obj* lo = (*layers)[i].ObjPtr();
          if (!lo) {
            Err(lp, "must be an object with items");
            continue;
          }
          std::string motion = lo->Get("motion").IsString() ? lo->Get("motion").AsString() : "static";
          if (motion != "static" && motion != "twinkle" && motion != "frames") {
            Err(At(lp, "motion"), "must be one of [\"static\" \"twinkle\" \"frames\"]");
          }
          Items(At(lp, "items"), lo->Get("items"), false, motion);
          Budget(lp, name, i, motion);
        }
      }
    }
    if (const Obj* ad = top->Get("adorn").ObjPtr()) {
      for (const auto& [k, v] : ad->members) {
        if (k == "room") {
          if (!(v.IsNumber() && v.AsNumber() >= 0 && v.AsNumber() <= 24)) Err("adorn.room", "must be 0 to 24 DIPs");
          continue;
        }
        if (!kTargets.count(k)) Warn(At("adorn", k), "unknown target");
        Items(At("adorn", k), v, true, "static");
      }
    }
    if (p.data.size() > 262144) {
      Err("", "skin.json is " + std::to_string(p.data.size() / 1024) + " KB; at most 256 KB");
    }
    if (auto files = p.fs->Files()) {
      size_t sum = 0;
      for (const auto& f : *files) {
        if (auto d = p.fs->Read(f, kMaxImageFile)) sum += d->size();
      }
      if (sum > 2097152) Err("", "the pack is " + std::to_string(sum / 1024) + " KB; at most 2048 KB");
    }
  }

  void Budget(const std::string& lp, const std::string& surface, size_t i, const std::string& motion) {
    auto it = p.Surfaces.find(surface);
    if (it == p.Surfaces.end() || i >= it->second->Layers.size()) return;
    const Layer& l = *it->second->Layers[i];
    int limit = motion == "static" ? 4000 : motion == "twinkle" || motion == "frames" ? 600 : 0;
    if (!limit) return;
    int most = 0;
    for (const auto& pal : {p.Light, p.Dark}) {
      if (!pal) continue;
      Env env;
      env.Dark = pal->Dark;
      env.Platform = "desktop";
      env.Scale = 2;
      most = std::max(most, Measure(p, l, env, 1440, 900).n);
    }
    if (most > limit) {
      std::string what = motion == "static" ? "; a static layer draws at most "
                         : motion == "twinkle" ? "; a twinkle layer draws at most "
                                               : " in each frame, besides particles; at most ";
      Err(lp, "draws " + std::to_string(most) + " primitives at 1440x900" + what + std::to_string(limit));
    }
  }
};

double Lum(Color c) {
  auto lin = [](uint8_t v) {
    double x = v / 255.0;
    return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * lin(c.r) + 0.7152 * lin(c.g) + 0.0722 * lin(c.b);
}

}  // namespace

double Contrast(Color a, Color b) {
  double la = Lum(a), lb = Lum(b);
  if (la < lb) std::swap(la, lb);
  return (la + 0.05) / (lb + 0.05);
}

std::vector<Finding> Check(const Pack& p) {
  Checker c{p, {}};
  c.Run();
  std::stable_sort(c.out.begin(), c.out.end(), [](const Finding& a, const Finding& b) { return !a.Warn && b.Warn; });
  return c.out;
}

}  // namespace zorel::skin
