// The drawer's per-call state and the value evaluator (private to the skin engine).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "skin/drawer.h"
#include "skin/values.h"

namespace zorel::skin {

// The parameters bound for one use of a symbol. Find searches this list alone and not up, so a
// symbol does not see its caller's parameters. The pointer it returns is into params and goes
// stale if the list grows.
struct Scope {
  std::vector<std::pair<std::string, Value>> params;
  const Scope* up = nullptr;
  const Value* Find(std::string_view name) const {
    for (const auto& [k, v] : params) {
      if (k == name) return &v;
    }
    return nullptr;
  }
};

// Index and seed of the copy being drawn. They feed the hashes in Drawer::res, so changing either
// changes what random values give.
struct CopyState {
  int64_t i = 0;
  int64_t seed = 0;
};

enum class Axis { X, Y };

// The step budget of one walk, shared by every saved copy of the drawer.
struct WalkBudget {
  int64_t left = kMaxWalk;
  int64_t steps = 0;
  bool over = false;
  // Once over is set it stays set, and further calls add no steps. With left = 2, two calls
  // succeed; the third returns false and leaves steps at 3.
  bool take(int64_t k = 1) {
    if (over) return false;
    steps += k;
    left -= k;
    if (left < 0) over = true;
    return !over;
  }
};

// Holds plain values and borrowed pointers, so item() can save and restore it by copying. A new
// running total must also be carried over in item()'s restore, or it is rolled back after each
// item.
struct Drawer {
  const Pack* p = nullptr;
  const Env* env = nullptr;
  const Palette* pal = nullptr;
  Canvas* pt = nullptr;
  float W = 0, H = 0;
  float ax = 0, ay = 0;
  // Multiplies plain numbers in length() and the fixed part of position strings.
  float unit = 1;
  // Product of the enclosing scales, kept by xf().
  float sx = 1, sy = 1;
  float alpha = 1;
  const Scope* scope = nullptr;
  CopyState cp;
  // The root of random slots: a value, or a list of items (adornments).
  const void* rootKey = nullptr;
  // A layer or a symbol sets rootVal, an adornment sets rootList; slot() passes both on together
  // with rootKey.
  const Value* rootVal = nullptr;
  const Array* rootList = nullptr;
  int depth = 0;
  bool adorn = false;
  int n = 0;
  int particles = 0;
  int masks = 0;
  WalkBudget* budget = nullptr;  // none: unbounded (only the tests' own walks)

  Drawer(const Pack& pack, const Env& e, Canvas* c, float w, float h);

  // values
  Value res(const Value& v) const;
  Value resDeep(const Value& v) const;
  float num(const Value& v) const;
  float length(const Value& v, Axis a) const;
  std::pair<float, float> point(const Value& v) const;
  std::pair<float, float> pair(const Value& v) const;
  std::string str(const Value& v) const;
  bool boolean(const Value& v) const;
  Result<Color> colorErr(const Value& v, int depth) const;
  Color color(const Value& v) const;
  Result<Color> named(std::string_view name, int depth) const;
  Paint paint(const Value& v) const;
  bool cond(const Value& v) const;
  int slot(const Obj* rand) const;
  float posLength(const std::string& s, Axis a) const;

  // walking
  void item(const Value& v);
  void kind(const std::string& k, const Obj& o);
  void inArea(const std::function<void()>& f);
  void xf(const Affine& m, float fx, float fy, const std::function<void()>& f);
  bool spent() const { return budget && budget->over; }
  // Counts the primitive, then tells whether there is a canvas to paint on. False can mean a
  // measuring pass or a spent budget, and in the second case n does not grow.
  bool prim() {
    if (budget && !budget->take()) return false;
    n++;
    return pt != nullptr;
  }
  float px() const;
  float pixels() const;
  void inPixels(const std::function<void()>& f, float k);
  float strokeWidth(const Obj& o, float def) const;
  Color col(const Value& v) const;
  std::pair<float, float> size(const Value& v) const;
  float layerScale(const Value& scale) const;
  void group(const Obj& o);
  void use(const Obj& o);

  // shapes
  void fillRect(float x, float y, float w, float h, float r, Color c);
  void fillShape(float x, float y, float w, float h, float r, const Paint& paint);
  Fill fillOf(const Paint& paint, float x, float y, float w, float h) const;
  void rect(const Obj& o);
  void circle(const Obj& o);
  void line(const Obj& o);
  void glow(const Obj& o);
  void vignette(const Obj& o);
  void path(const Obj& o);
  void drawPath(const std::string& d, const std::string& cap, const std::string& join, float on, float off, float k,
                float width, const Paint& fill, const Paint& stroke);
  void fillPathWith(const PathData& pd, const Paint& paint);
  // patterns
  void grid(const Obj& o);
  void lines(const Obj& o);
  void dots(const Obj& o);
  void grain(const Obj& o);
  void image(const Obj& o);
  void text(const Obj& o);
  // procedural
  void copyAt(const Value& item, int64_t i, int64_t seed, float x, float y, float angle);
  void scatter(const Obj& o);
  void along(const Obj& o);
  std::vector<Span> curve(const Value& v) const;
  void ridge(const Obj& o);
  void drift(const Obj& o);
  void particlesOf(const Obj& o);
  std::pair<float, float> pairOr(const Value& v, float lo, float hi) const;
};

}  // namespace zorel::skin
