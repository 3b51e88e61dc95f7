/*
 * Walks the items of a layer or an adornment and sends each one to a shape method by its kind. The
 * drawing and measuring entry points build a Drawer with a fresh step budget and walk the list
 * through item(), which saves the drawer, applies alpha, position, rotation and scale, runs the
 * shape and puts back everything but the counters. Values go through res() on their way to
 * numbers, lengths, colours and paints, so they depend on the environment, the symbol parameters
 * and the current copy. With a null canvas the same walk yields counts alone.
 */
#include <charconv>
#include <cmath>

#include "skin/color.h"
#include "skin/drawer_impl.h"

namespace zorel::skin {

namespace {

std::string_view TrimInDrawer(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// digits with at most one point and a digit after it; returns the length read, 0 when none.
size_t ReadNum(std::string_view s, size_t i) {
  size_t k = i;
  while (k < s.size() && s[k] >= '0' && s[k] <= '9') k++;
  size_t intDigits = k - i;
  // The integer part may be empty: ".5" reads as length 2, while "5." gives 0.
  if (k < s.size() && s[k] == '.') {
    size_t f = k + 1;
    while (f < s.size() && s[f] >= '0' && s[f] <= '9') f++;
    if (f == k + 1) return 0;  // a trailing point
    return f - i;
  }
  return intDigits;
}

// Expects text that ReadNum has already measured, so the parse result is not checked.
float ParseF(std::string_view s) {
  float f = 0;
  std::from_chars(s.data(), s.data() + s.size(), f);
  return f;
}

const Value kNullValue;

}  // namespace

// Reduces a position to a fraction of a base plus an offset: "100% - 38" becomes pct 1 and dips
// -38, and "%max 50" becomes side 'M' and pct 0.5. The base is chosen later, in posLength.
Result<PosExpr> parsePos(std::string_view text) {
  std::string_view t = TrimInDrawer(text);
  // Both prefixes end in a space, which trimming removes from a bare "%max". That text therefore
  // fails further down with the general message.
  for (auto [pre, side] : {std::pair{std::string_view("%max "), 'M'}, std::pair{std::string_view("%min "), 'm'}}) {
    if (t.starts_with(pre)) {
      std::string_view rest = TrimInDrawer(t.substr(pre.size()));
      double d = 0;
      auto r = std::from_chars(rest.data(), rest.data() + rest.size(), d);
      if (rest.empty() || r.ec != std::errc() || r.ptr != rest.data() + rest.size()) {
        return Fail(Quote(t) + ": " + std::string(pre.substr(0, 4)) + " wants a number");
      }
      return PosExpr{side, float(d / 100), 0};
    }
  }
  auto bad = [&] {
    return Fail(Quote(t) + " is not a number, \"37%\", \"100% - 38\", \"%max 50\" or \"%min 50\"");
  };
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && t[i] == '-') {
    neg = true;
    i++;
  }
  size_t n1 = ReadNum(t, i);
  if (n1 == 0) return bad();
  float pct = ParseF(t.substr(i, n1));
  i += n1;
  if (i >= t.size() || t[i] != '%') return bad();
  i++;
  float dips = 0;
  // After the percent sign comes either nothing or a sign and a number that reaches the end of the
  // text. Blanks around the sign are optional.
  if (i < t.size()) {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
    if (i >= t.size() || (t[i] != '+' && t[i] != '-')) return bad();
    bool minus = t[i] == '-';
    i++;
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) i++;
    size_t n2 = ReadNum(t, i);
    if (n2 == 0 || i + n2 != t.size()) return bad();
    dips = ParseF(t.substr(i, n2));
    if (minus) dips = -dips;
  }
  // The leading minus belongs to the percentage alone: "-10% + 5" gives pct -0.1 and dips 5.
  return PosExpr{0, (neg ? -pct : pct) / 100, dips};
}

// The pack and the environment are kept as pointers, so both must outlive the drawer.
Drawer::Drawer(const Pack& pack, const Env& e, Canvas* c, float w, float h)
    : p(&pack), env(&e), pal(&pack.GetPalette(e.Dark)), pt(c), W(w), H(h) {}

// ---- values ----

Value Drawer::res(const Value& v0) const {
  // Only "pick" and a light/dark pair go round again, because what they select may be another such
  // form. Other values return at once, and a chain still unfinished after 16 rounds gives null. v
  // borrows from v0 throughout.
  const Value* v = &v0;
  for (int round = 0; round < 16; round++) {
    switch (v->kind()) {
      case Value::Kind::String: {
        const std::string& s = v->AsString();
        if (s.empty() || s[0] != '$') return *v;
        if (s == "$w") return Value(double(W));
        if (s == "$h") return Value(double(H));
        if (s == "$radius") return Value(double(env->Radius));
        // A parameter with an "@alpha" suffix stays a string, so that colorErr can apply the
        // alpha. A plain one returns the value that use() stored, already resolved.
        if (s.starts_with("$param.") && s.find('@') == std::string::npos) {
          if (!scope) return Value();
          const Value* pv = scope->Find(std::string_view(s).substr(7));
          return pv ? *pv : Value();
        }
        return *v;
      }
      case Value::Kind::Object: {
        const Obj& o = v->AsObject();
        if (const Value* pk = o.Find("pick")) {
          const Array* arr = pk->ArrPtr();
          if (!arr || arr->empty()) return Value();
          int64_t n = int64_t(arr->size());
          int64_t idx;
          const Value& rnd = o.Get("rand");
          if (rnd.IsBool() && rnd.AsBool()) {
            idx = int64_t(Hash(7919 * cp.i + cp.seed) * float(n));
          } else {
            // Copies take the entries in turn. Adding n keeps a negative index in range: with n =
            // 3, i = -1 gives 2.
            idx = ((cp.i % n) + n) % n;
          }
          // A hash product that reached n would otherwise index one past the end.
          idx = std::clamp<int64_t>(idx, 0, n - 1);
          v = &(*arr)[size_t(idx)];
          continue;
        }
        if (const Value* r = o.Find("rand")) {
          auto [a, b] = pair(*r);
          // The object's address identifies it to slot(). Two rand objects with different slots
          // get different hash inputs within the same copy.
          int s = slot(&o);
          return Value(double(a + (b - a) * Hash(7919 * cp.i + cp.seed + 101 * int64_t(s))));
        }
        if (const Value* t = o.Find("twinkle")) {
          auto [lo, hi] = pair(*t);
          return Value(double(lo + (hi - lo) * Hash(17 * cp.i + env->Phase)));
        }
        if (const Value* b = o.Find("blink")) {
          auto [x, y] = pair(*b);
          // An even phase shows the first value, an odd one the second.
          return Value(double((env->Phase & 1) ? y : x));
        }
        if (const Value* sw = o.Find("swing")) {
          const Obj* so = sw->ObjPtr();
          double deg = num(GetOf(so, "deg")), period = num(GetOf(so, "period")), phase = num(GetOf(so, "phase"));
          // A period of zero would divide by zero below, so the swing rests at 0. With deg 10,
          // phase 0 and period 4, time 1 gives sin(pi/2) * 10 = 10.
          if (period <= 0) return Value(0.0);
          return Value(std::sin(phase + 2 * M_PI * env->Time / period) * deg);
        }
        // The size test matters: an object with further keys beside light and dark is returned
        // whole.
        if (o.size() == 2 && o.Has("light") && o.Has("dark")) {
          v = env->Dark ? o.Find("dark") : o.Find("light");
          continue;
        }
        return *v;
      }
      default:
        return *v;
    }
  }
  return Value();
}

// Used by use() to bind arguments. Array elements are resolved as well, since a "$param" left
// inside would later be looked up in the symbol's scope instead of the caller's. Objects are not
// descended into.
Value Drawer::resDeep(const Value& v) const {
  Value r = res(v);
  if (const Array* a = r.ArrPtr()) {
    auto out = std::make_shared<Array>();
    out->reserve(a->size());
    for (const auto& e : *a) out->push_back(resDeep(e));
    return Value(std::shared_ptr<const Array>(std::move(out)));
  }
  if (r.IsString() && r.AsString().starts_with("$param.")) return Value(color(r));
  return r;
}

// Unlike length(), this does not multiply plain numbers by unit. Strings are measured along X, so
// "50%" means half the width whatever the number is for.
float Drawer::num(const Value& v) const {
  Value r = res(v);
  switch (r.kind()) {
    case Value::Kind::Number: return float(r.AsNumber());
    case Value::Kind::String: return posLength(r.AsString(), Axis::X);
    case Value::Kind::Bool: return r.AsBool() ? 1 : 0;
    default: return 0;
  }
}

// With W = 200 and unit = 2, "100% - 38" on the X axis gives 200 - 76 = 124. A side of 'M' or 'm'
// overrides the axis with the longer or shorter side, and text that does not parse gives 0.
float Drawer::posLength(const std::string& s, Axis a) const {
  auto e = p->expr(s);
  if (!e) return 0;
  float base = a == Axis::X ? W : H;
  if (e->side == 'M') base = std::max(W, H);
  if (e->side == 'm') base = std::min(W, H);
  return e->pct * base + e->dips * unit;
}

float Drawer::length(const Value& v, Axis a) const {
  Value r = res(v);
  if (r.IsNumber()) return float(r.AsNumber()) * unit;
  if (r.IsString()) return posLength(r.AsString(), a);
  return 0;
}

std::pair<float, float> Drawer::point(const Value& v) const {
  Value r = res(v);
  const Array* a = r.ArrPtr();
  if (!a || a->size() != 2) return {0, 0};
  return {length((*a)[0], Axis::X), length((*a)[1], Axis::Y)};
}

// Only the two elements are resolved, not v itself, so v must already be an array.
std::pair<float, float> Drawer::pair(const Value& v) const {
  const Array* a = v.ArrPtr();
  if (!a || a->size() != 2) return {0, 0};
  return {num((*a)[0]), num((*a)[1])};
}

std::string Drawer::str(const Value& v) const {
  Value r = res(v);
  return r.IsString() ? r.AsString() : std::string();
}

bool Drawer::boolean(const Value& v) const {
  Value r = res(v);
  return r.IsBool() && r.AsBool();
}

int Drawer::slot(const Obj* rand) const {
  // Conditions tested through LayerOn have no root, so rand objects there share slot 1.
  if (!rootKey) return 1;
  return p->slot(rootKey, rootVal, rootList, rand);
}

// Works in mutual recursion with named(), which adds one to depth for each reference it follows.
// Callers start at 0.
Result<Color> Drawer::colorErr(const Value& v, int depth) const {
  // A reference is looked up by name (so a missing parameter says so), anything else resolved.
  Value r = v.IsString() && v.AsString().starts_with("$") ? v : res(v);
  if (r.IsColor()) return r.AsColor();
  if (r.IsString()) {
    const std::string& s = r.AsString();
    if (!s.empty() && s[0] == '$') {
      std::string_view rest = std::string_view(s).substr(1), name = rest, alpha;
      bool hasAlpha = false;
      if (auto at = rest.find('@'); at != std::string_view::npos) {
        name = rest.substr(0, at);
        alpha = rest.substr(at + 1);
        hasAlpha = true;
      }
      auto c = named(name, depth);
      if (!c) return c;
      if (hasAlpha) {
        auto a = ParseAlpha(alpha);
        if (!a) return std::unexpected(a.error());
        // The suffix multiplies the alpha the named colour already has; it does not replace it.
        return ScaleAlpha(*c, *a);
      }
      return c;
    }
    return FixedColor(std::string_view(s));
  }
  return Fail("no color");
}

Result<Color> Drawer::named(std::string_view name, int depth) const {
  // Ends a cycle such as two named colours that refer to each other: depths 0 to 8 are looked up,
  // and 9 fails.
  if (depth > 8) return Fail("$" + std::string(name) + " refers back to itself");
  if (name.starts_with("param.")) {
    std::string_view pn = name.substr(6);
    const Value* v = scope ? scope->Find(pn) : nullptr;
    if (!v) return Fail("$param." + std::string(pn) + ": no such parameter");
    return colorErr(*v, depth + 1);
  }
  // The order sets precedence: the environment's token, then the palette's, then the pack's named
  // colour. The accent names below are fallbacks for when none of these answers.
  if (env->Token) {
    if (auto c = env->Token(name)) return *c;
  }
  if (auto c = pal->Token(name)) return *c;
  if (const Value* v = p->NamedColor(name)) return colorErr(*v, depth + 1);
  if (name == "accent" || name == "accentLine") {
    // An Accent that does not parse falls through to the failure at the end.
    if (auto c = FixedColor(std::string_view(p->Accent))) return *c;
  }
  if (name == "onAccent") return pal->Paper;
  return Fail("$" + std::string(name) + ": no such color");
}

// Drops the error and yields a default Color. Use colorErr where the reason matters.
Color Drawer::color(const Value& v) const {
  auto c = colorErr(v, 0);
  return c ? *c : Color{};
}

// The current alpha is already multiplied into the colours returned, so applying it again while
// filling would fade them twice. The kind stays None for null, for a colour that fails and for an
// object without a gradient.
Paint Drawer::paint(const Value& v) const {
  Paint out;
  Value r = res(v);
  if (r.IsNull()) return out;
  auto stops = [&](const Obj* g) {
    Value sv = res(GetOf(g, "stops"));
    if (const Array* a = sv.ArrPtr()) {
      for (const auto& e : *a) {
        Value ev = res(e);
        const Array* pr = ev.ArrPtr();
        // Entries are written as [colour, offset], the reverse of Stop's order. Anything that is
        // not a pair is skipped, while a pair with a failing colour keeps its offset and gets a
        // default Color.
        if (!pr || pr->size() != 2) continue;
        auto c = colorErr((*pr)[0], 0);
        out.stops.push_back({num((*pr)[1]), ScaleAlpha(c ? *c : Color{}, alpha)});
      }
    }
  };
  if (const Obj* o = r.ObjPtr()) {
    // A linear gradient wins when an object holds both forms.
    Value lin = res(o->Get("linear"));
    if (const Obj* g = lin.ObjPtr()) {
      out.kind = Paint::Linear;
      out.angle = g->Has("angle") ? num(g->Get("angle")) : 0;
      stops(g);
      return out;
    }
    Value rad = res(o->Get("radial"));
    if (const Obj* g = rad.ObjPtr()) {
      out.kind = Paint::Radial;
      Value c = res(g->Get("center"));
      if (const Array* ca = c.ArrPtr(); ca && ca->size() == 2) {
        out.cx = num((*ca)[0]);
        out.cy = num((*ca)[1]);
      }
      if (g->Has("r")) out.r = num(g->Get("r"));
      stops(g);
      return out;
    }
    return out;
  }
  auto c = colorErr(r, 0);
  if (!c) return out;
  out.kind = Paint::Solid;
  out.color = ScaleAlpha(*c, alpha);
  return out;
}

bool Drawer::cond(const Value& v) const {
  // An object is read as written, because res() would take keys such as "pick" for a value form.
  // Every key recognised below must hold, other keys are ignored, and a condition that is not an
  // object passes.
  Value r = v.IsObject() ? v : res(v);
  const Obj* o = r.ObjPtr();
  if (!o) return true;
  for (const auto& [k, raw] : o->members) {
    Value x = res(raw);
    auto b = [&] { return x.IsBool() && x.AsBool(); };
    auto nn = [&] { return x.IsNumber() ? float(x.AsNumber()) : 0.f; };
    if (k == "dark") {
      if (b() != env->Dark) return false;
    } else if (k == "motion") {
      if (b() != env->Motion) return false;
    } else if (k == "tabBar") {
      if (b() != env->TabBar) return false;
    } else if (k == "minWidth") {
      if (W < nn()) return false;
    } else if (k == "maxWidth") {
      // The upper bound is exclusive and minWidth inclusive, so layers split at 400 never both
      // show: a width of exactly 400 meets minWidth only.
      if (W >= nn()) return false;
    } else if (k == "minHeight") {
      if (H < nn()) return false;
    } else if (k == "platform") {
      std::string want = x.IsString() ? x.AsString() : std::string();
      std::string have = env->Platform.empty() ? "desktop" : env->Platform;
      if (want != have) return false;
    }
  }
  return true;
}

// ---- walking ----

void Drawer::inArea(const std::function<void()>& f) {
  // Moves the origin to the target's corner, so items can work from 0 to W and 0 to H. A measuring
  // pass has nothing to move.
  if (pt && (ax != 0 || ay != 0)) {
    pt->Save();
    pt->Concat(Affine{1, 0, 0, 1, ax, ay});
    f();
    pt->Restore();
  } else {
    f();
  }
}

void Drawer::xf(const Affine& m, float fx, float fy, const std::function<void()>& f) {
  // sx and sy carry the accumulated scale, which strokeWidth divides by. They are updated without
  // a canvas too, so a measuring pass resolves the same widths.
  float osx = sx, osy = sy;
  sx *= fx;
  sy *= fy;
  if (pt) {
    pt->Save();
    pt->Concat(m);
    f();
    pt->Restore();
  } else {
    f();
  }
  sx = osx;
  sy = osy;
}

float Drawer::px() const {
  // A positive Bake takes precedence over Scale. A Scale of 2 gives 0.5.
  float s = env->Bake > 0 ? env->Bake : env->Scale > 0 ? env->Scale : 1;
  return 1 / s;
}

float Drawer::pixels() const { return env->Bake > 0 ? env->Bake : 1; }

void Drawer::inPixels(const std::function<void()>& f, float k) {
  if (k != 1 && pt) {
    // Inside f one unit shrinks to 1/k: with k = 2, a coordinate of 10 lands at 5.
    xf(Affine{1 / k, 0, 0, 1 / k, 0, 0}, 1 / k, 1 / k, f);
  } else {
    f();
  }
}

float Drawer::strokeWidth(const Obj& o, float def) const {
  const Value* v = o.Find("width");
  if (!v) return def * unit;
  float w = length(*v, Axis::X);
  if (w > 0) return w;
  // A width of zero or less asks for a hairline, one pixel whatever the transform: at Scale 2
  // inside a scale of 3 it is 1/6. The 0.001 floor prevents a division by zero.
  float s = env->Bake > 0 ? env->Bake : env->Scale > 0 ? env->Scale : 1;
  return 1 / (s * std::max({sx, sy, 0.001f}));
}

Color Drawer::col(const Value& v) const { return ScaleAlpha(color(v), alpha); }

std::pair<float, float> Drawer::size(const Value& v) const {
  Value r = res(v);
  const Array* a = r.ArrPtr();
  if (!a || a->size() != 2) return {0, 0};
  return {length((*a)[0], Axis::X), length((*a)[1], Axis::Y)};
}

float Drawer::layerScale(const Value& scale) const {
  Value r = res(scale);
  const Obj* o = r.ObjPtr();
  if (!o) return r.IsNumber() ? float(r.AsNumber()) : 1;
  float ref = num(o->Get("ref"));
  if (ref <= 0) return 1;
  std::string by = str(o->Get("by"));
  // With W = 800, H = 600, ref = 400 and by = "min", k is 600 / 400 = 1.5. An unrecognised "by"
  // uses the width.
  float side = by == "max" ? std::max(W, H) : by == "min" ? std::min(W, H) : by == "height" ? H : W;
  float k = side / ref;
  if (o->Has("min")) k = std::max(k, num(o->Get("min")));
  // Applied after "min", so "max" wins if the two conflict.
  if (o->Has("max")) k = std::min(k, num(o->Get("max")));
  return k;
}

namespace {

// abs marks factors that already include unit or do not depend on it, so item() must not multiply
// unit in again.
struct ScaleForm {
  bool abs = false;
  float x = 1, y = 1;
};

}  // namespace

void Drawer::item(const Value& v) {
  const Obj* o = v.ObjPtr();
  if (!o) return;
  // The step is taken before the condition is tested, so an item that is switched off still costs
  // one.
  if (budget && !budget->take()) return;
  if (const Value* w = o->Find("when"); w && !cond(*w)) return;
  Drawer saved = *this;
  // Undoes whatever the item changed, including the scope, depth and root set by use(). The three
  // counters are carried over because they total the whole walk, and the budget survives because
  // it is shared by pointer.
  auto restore = [&] {
    int cn = n, cpart = particles, cm = masks;
    *this = saved;
    n = cn;
    particles = cpart;
    masks = cm;
  };
  std::string k = str(o->Get("kind"));
  if (const Value* a = o->Find("alpha"); a && k != "particles") {
    float f = std::clamp(num(*a), 0.f, 1.f);
    alpha *= f;
    // A fully transparent item ends here with its children, so it adds no primitives to a
    // measurement either.
    if (alpha <= 0) {
      restore();
      return;
    }
  }
  float atx = 0, aty = 0;
  // Resolved while unit is still the parent's, so the position scales with the surroundings and
  // not with the item's own scale.
  if (const Value* at = o->Find("at")) std::tie(atx, aty) = point(*at);
  float rot = o->Has("rotate") ? num(o->Get("rotate")) : 0;
  // These kinds move unit into their transform and run their contents with unit 1.
  bool grouping = k == "group" || k == "use" || k == "path";

  // scale forms
  ScaleForm sf;
  {
    Value s = res(o->Get("scale"));
    if (s.IsNumber()) {
      sf.x = sf.y = float(s.AsNumber());
    } else if (const Array* a = s.ArrPtr(); a && a->size() == 2) {
      Value e0 = res((*a)[0]), e1 = res((*a)[1]);
      // One string makes the whole pair absolute. A plain number beside it takes its unit factor
      // here, since the later step is skipped.
      if (e0.IsString() || e1.IsString()) {
        sf.abs = true;
        float mul = grouping ? unit : 1;
        sf.x = e0.IsString() ? length(e0, Axis::X) : num(e0) * mul;
        sf.y = e1.IsString() ? length(e1, Axis::Y) : num(e1) * mul;
      } else {
        sf.x = num(e0);
        sf.y = num(e1);
      }
    } else if (s.IsString()) {
      if (auto e = p->expr(s.AsString())) {
        float b = length(s, Axis::X);
        if (e->side) {
          sf.abs = true;
          if (k == "use") {
            auto it = p->Symbols.find(str(o->Get("symbol")));
            float u = it != p->Symbols.end() ? it->second->Unit : 1;
            // Dividing by the symbol's Unit turns a length into a factor: "%max 100" on 800 by 600
            // is 800, and a Unit of 100 makes the scale 8.
            b /= u;
          }
        }
        sf.x = sf.y = b;
      }
    }
  }
  // With unit 1.5 and scale 2 the factor is 3 and unit then drops to 1, so a child length of 10
  // covers 30. Leaving unit at 1.5 would count it twice.
  if (grouping && !sf.abs) {
    sf.x *= unit;
    sf.y *= unit;
  }
  if (atx == 0 && aty == 0 && rot == 0 && sf.x == 1 && sf.y == 1) {
    if (grouping) unit = 1;
    kind(k, *o);
  } else {
    double rad = rot * M_PI / 180.0;
    float c = float(std::cos(rad)), s = float(std::sin(rad));
    // Scales first, then rotates, then moves: with rotate 90 and scale [2, 1], the point (1, 0)
    // lands 2 below the item's position.
    Affine m{c * sf.x, s * sf.x, -s * sf.y, c * sf.y, atx, aty};
    if (grouping) unit = 1;
    xf(m, sf.x, sf.y, [&] { kind(k, *o); });
  }
  restore();
}

void Drawer::kind(const std::string& k, const Obj& o) {
  if (k.empty()) return;
  // The first letter only narrows the choice; the full comparison decides, and an unknown kind
  // draws nothing.
  switch (k[0]) {
    case 'a': if (k == "along") along(o); break;
    case 'c': if (k == "circle") circle(o); break;
    case 'd': if (k == "dots") dots(o); else if (k == "drift") drift(o); break;
    case 'f': if (k == "fill") {
      fillShape(0, 0, W, H, 0, paint(o.Get("fill")));
    } break;
    case 'g':
      if (k == "group") group(o);
      else if (k == "glow") glow(o);
      else if (k == "grid") grid(o);
      else if (k == "grain") grain(o);
      break;
    case 'i': if (k == "image") image(o); break;
    case 'l': if (k == "line") line(o); else if (k == "lines") lines(o); break;
    case 'p': if (k == "path") path(o); else if (k == "particles") particlesOf(o); break;
    case 'r': if (k == "rect") rect(o); else if (k == "ridge") ridge(o); break;
    case 's': if (k == "scatter") scatter(o); break;
    case 't': if (k == "text") text(o); break;
    case 'u': if (k == "use") use(o); break;
    case 'v': if (k == "vignette") vignette(o); break;
  }
}

void Drawer::group(const Obj& o) {
  Value items = res(o.Get("items"));
  const Array* a = items.ArrPtr();
  if (!a) return;
  auto draw = [&] {
    for (const auto& it : *a) item(it);
  };
  if (str(o.Get("clip")) == "self" && pt) {
    pt->Save();
    // The corner radius is limited to half the shorter side.
    pt->ClipRoundRect(0, 0, W, H, std::min({env->Radius, W / 2, H / 2}));
    draw();
    pt->Restore();
  } else {
    draw();
  }
}

void Drawer::use(const Obj& o) {
  auto it = p->Symbols.find(str(o.Get("symbol")));
  // The depth limit ends symbols that use themselves: four levels run and a fifth is skipped.
  if (it == p->Symbols.end() || depth >= 4) return;
  const Symbol& sym = *it->second;
  Scope sc;
  if (sym.Params) {
    // Defaults go in first and the item's own values then replace them by name. Both are resolved
    // before scope changes, hence in the caller's scope.
    for (const auto& [k, v] : sym.Params->members) sc.params.emplace_back(k, resDeep(v));
  }
  if (const Obj* ip = o.Get("params").ObjPtr()) {
    for (const auto& [k, v] : ip->members) {
      Value rv = resDeep(v);
      bool found = false;
      for (auto& [pk, pv] : sc.params) {
        if (pk == k) {
          pv = rv;
          found = true;
        }
      }
      if (!found) sc.params.emplace_back(k, rv);
    }
  }
  sc.up = scope;
  // This points at a local, so it must not be read once use() has returned; item()'s restore puts
  // the caller's scope back.
  scope = &sc;
  depth++;
  // Random slots inside the symbol are now looked up from the symbol's own root, not from the
  // layer that uses it.
  rootKey = sym.Raw.ObjPtr();
  rootVal = &sym.Raw;
  rootList = nullptr;
  for (const auto& i : sym.Items) item(i);
  // the envelope restores scope, depth and root
}

// ---- entry points ----

namespace {

void WalkLayer(Drawer& d, const Layer& l) {
  if (!d.cond(l.When)) return;
  // The condition and the scale are resolved before the root is set, so a rand object in either
  // uses slot 1.
  d.unit = d.layerScale(l.Scale);
  d.rootKey = l.Raw.ObjPtr();
  d.rootVal = &l.Raw;
  d.inArea([&] {
    for (const auto& it : l.Items) d.item(it);
  });
}

void WalkAdorn(Drawer& d, std::string_view target) {
  auto it = d.p->Adorn.find(std::string(target));
  if (it == d.p->Adorn.end() || it->second.empty()) return;
  d.adorn = true;
  // The list's first element serves as the key, which is why an empty list has to return earlier.
  d.rootKey = it->second.data();
  d.rootList = &it->second;
  d.inArea([&] {
    for (const auto& v : it->second) d.item(v);
  });
}

}  // namespace

bool LayerOn(const Pack& p, const Layer& l, const Env& env, float w, float h) {
  Drawer d(p, env, nullptr, w, h);
  return d.cond(l.When);
}

void DrawLayer(const Pack& p, Canvas* c, const Layer& l, const Env& env, float x, float y, float w, float h) {
  WalkBudget b;
  Drawer d(p, env, c, w, h);
  d.budget = &b;
  d.ax = x;
  d.ay = y;
  WalkLayer(d, l);
}

// The null canvas makes prim() count without painting. If the budget runs out, the counts cover
// only the part walked and over is set.
Counts Measure(const Pack& p, const Layer& l, const Env& env, float w, float h, int64_t budget) {
  WalkBudget b;
  b.left = budget;
  Drawer d(p, env, nullptr, w, h);
  d.budget = &b;
  WalkLayer(d, l);
  return {d.n, d.particles, d.masks, b.steps, b.over};
}

int Masks(const Pack& p, const Layer& l, const Env& env, float w, float h) { return Measure(p, l, env, w, h).masks; }

void DrawAdorn(const Pack& p, Canvas* c, std::string_view target, const Env& env, float x, float y, float w, float h) {
  WalkBudget b;
  Drawer d(p, env, c, w, h);
  d.budget = &b;
  d.ax = x;
  d.ay = y;
  WalkAdorn(d, target);
}

Counts MeasureAdorn(const Pack& p, std::string_view target, const Env& env, float w, float h, int64_t budget) {
  WalkBudget b;
  b.left = budget;
  Drawer d(p, env, nullptr, w, h);
  d.budget = &b;
  WalkAdorn(d, target);
  return {d.n, d.particles, d.masks, b.steps, b.over};
}

const std::vector<std::pair<std::string, int>>& ParticleShapes() {
  static const std::vector<std::pair<std::string, int>> table = {{"dot", 0}, {"star6", 1}, {"petal", 2}, {"square", 3}};
  return table;
}

int ParticleShape(std::string_view name) {
  for (const auto& [n, k] : ParticleShapes()) {
    if (n == name) return k;
  }
  return 0;
}

// Searches the value as written: references and symbols are not followed, so a key reached only
// through them is not found.
bool usesValue(const Value& v, std::string_view key) {
  if (const Obj* o = v.ObjPtr()) {
    if (o->Has(key)) return true;
    for (const auto& [k, c] : o->members) {
      if (usesValue(c, key)) return true;
    }
  } else if (const Array* a = v.ArrPtr()) {
    for (const auto& c : *a) {
      if (usesValue(c, key)) return true;
    }
  }
  return false;
}

}  // namespace zorel::skin
