// The skin drawer: walks a layer's (or an adornment's) items and hands shapes to a Canvas.
// Without a canvas it is a measuring pass that paints nothing and only counts. The Canvas is
// the window's painter (src/ui/base/skin implements it with QPainter); nothing here needs a display.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "skin/json.h"
#include "skin/pack.h"
#include "skin/path.h"

namespace zorel::skin {

// x' = m11·x + m21·y + dx, y' = m12·x + m22·y + dy.
struct Affine {
  float m11 = 1, m12 = 0, m21 = 0, m22 = 1, dx = 0, dy = 0;
};

struct Stop {
  float offset;
  Color color;
};

// A paint as a pack gives it: colour, or a gradient relative to the painted box.
struct Paint {
  enum Kind : uint8_t { None, Solid, Linear, Radial } kind = None;
  Color color;
  float angle = 0;
  float cx = 0.5f, cy = 0.5f, r = 1;
  std::vector<Stop> stops;
};

// What the canvas fills with: a colour or a gradient in the canvas's current coordinates.
struct Fill {
  enum Kind : uint8_t { Solid, Linear, Radial } kind = Solid;
  Color color;
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // linear: from, to
  float cx = 0, cy = 0, r = 0;           // radial: centre, radius
  std::vector<Stop> stops;
};

struct Stroke {
  float width = 1;
  std::string cap, join;  // "" is butt / miter
  float on = 0, off = 0;  // dash pattern, in the canvas's units
};

struct TextStyle {
  std::string family;  // a family list ("Georgia, Songti SC, serif")
  float size = 13;
  bool italic = false;
  int weight = 0;
  Color color;
  float maxWidth = 10000;
};

class Canvas {
 public:
  virtual ~Canvas() = default;
  virtual void Save() = 0;
  virtual void Restore() = 0;
  virtual void Concat(const Affine& m) = 0;  // m applies first, then the current transform
  virtual void ClipRoundRect(float x, float y, float w, float h, float r) = 0;
  virtual void ClipPath(const PathData& p) = 0;
  virtual void FillRoundRect(float x, float y, float w, float h, float r, const Fill& f) = 0;
  virtual void StrokeRoundRect(float x, float y, float w, float h, float r, float width, Color c) = 0;
  virtual void Line(float x0, float y0, float x1, float y1, float width, Color c) = 0;
  virtual void FillPath(const PathData& p, const Fill& f) = 0;
  virtual void StrokePath(const PathData& p, const Stroke& s, const Fill& f) = 0;
  virtual void DrawImage(const Bitmap& b, float x, float y, float w, float h) = 0;
  virtual void Text(const std::string& text, const TextStyle& st, float x, float y) = 0;
  // Instances: squares (x, y, side) and four floats each (alpha, shape, cos, sin).
  virtual void Particles(const std::vector<float>& squares, const std::vector<float>& inst, Color c) = 0;
};

struct Counts {
  int n = 0;          // primitives
  int particles = 0;  // particles asked for
  int masks = 0;      // mask-drawn primitives
  int64_t steps = 0;  // items entered and primitives, against the walk's budget
  bool over = false;  // the budget ran out and the walk stopped there
};

bool LayerOn(const Pack& p, const Layer& l, const Env& env, float w, float h);
void DrawLayer(const Pack& p, Canvas* c, const Layer& l, const Env& env, float x, float y, float w, float h);
int Masks(const Pack& p, const Layer& l, const Env& env, float w, float h);
// A walk stops once it has taken `budget` steps (kMaxWalk; drawing always uses kMaxWalk).
Counts Measure(const Pack& p, const Layer& l, const Env& env, float w, float h, int64_t budget = kMaxWalk);
void DrawAdorn(const Pack& p, Canvas* c, std::string_view target, const Env& env, float x, float y, float w,
               float h);
Counts MeasureAdorn(const Pack& p, std::string_view target, const Env& env, float w, float h,
                   int64_t budget = kMaxWalk);

// The particle renderer's shapes by name ("dot" 0, "star6" 1, "petal" 2, "square" 3); a name
// outside the table draws as a dot.
const std::vector<std::pair<std::string, int>>& ParticleShapes();
int ParticleShape(std::string_view name);

// Whether the value holds, at any depth, an object with the key.
bool usesValue(const Value& v, std::string_view key);

// The curve spans of an along item's "curve" (exposed for tests).
struct Span {
  float length = 0;
  // point and direction at t ∈ [0, 1]
  std::function<void(float t, float& x, float& y, float& angle)> at;
};

}  // namespace zorel::skin
