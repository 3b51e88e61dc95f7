// A canvas that records what the drawer hands it, in the area's absolute coordinates.
#pragma once

#include <string>
#include <vector>

#include "skin/drawer.h"

namespace zorel::skin::testing {

// One recorded call. Which fields are filled depends on op; the rest keep their defaults, so a
// test should read only those its op sets.
struct Rec {
  std::string op;  // "rect", "stroke", "line", "fillpath", "strokepath", "image", "text", "particles", "clip"
  float x = 0, y = 0, w = 0, h = 0, r = 0;  // transformed origin and scaled size
  Color color;
  Fill fill;
  std::string text;
  float width = 0;
  size_t count = 0;
  // particles: (x, y, box) per particle, and (alpha, shape, cos, sin) per particle
  std::vector<float> squares, inst;
};

class Recorder : public Canvas {
 public:
  std::vector<Rec> recs;
  // Starts with one entry so that M() is valid before the first Save. Each Restore needs an
  // earlier Save, or back() would be called on an empty vector.
  std::vector<Affine> stack = std::vector<Affine>(1);

  Affine& M() { return stack.back(); }
  void Map(float x, float y, float& ox, float& oy) {
    const Affine& m = M();
    ox = m.m11 * x + m.m21 * y + m.dx;
    oy = m.m12 * x + m.m22 * y + m.dy;
  }
  void Save() override { stack.push_back(stack.back()); }
  void Restore() override { stack.pop_back(); }
  // Puts a in front of the current transform, so points go through a first and then through what
  // was there. With a current scale of 2 and dx of 10, adding a shift of 5 gives dx = 5 · 2 + 10 =
  // 20.
  void Concat(const Affine& a) override {
    const Affine& b = M();
    Affine c;
    c.m11 = a.m11 * b.m11 + a.m12 * b.m21;
    c.m12 = a.m11 * b.m12 + a.m12 * b.m22;
    c.m21 = a.m21 * b.m11 + a.m22 * b.m21;
    c.m22 = a.m21 * b.m12 + a.m22 * b.m22;
    c.dx = a.dx * b.m11 + a.dy * b.m21 + b.dx;
    c.dy = a.dx * b.m12 + a.dy * b.m22 + b.dy;
    // Assigned last, because b refers to this same entry and is read by every line above.
    M() = c;
  }
  Rec Box(const char* op, float x, float y, float w, float h) {
    Rec r;
    r.op = op;
    Map(x, y, r.x, r.y);
    // Sizes are scaled by the diagonal terms alone, so a rotation or skew shows in x and y but not
    // correctly in w and h.
    r.w = w * M().m11;
    r.h = h * M().m22;
    return r;
  }
  void ClipRoundRect(float x, float y, float w, float h, float) override { recs.push_back(Box("clip", x, y, w, h)); }
  // Only the fact of the call is kept, under an op of its own, so Count("clip") leaves it out.
  void ClipPath(const PathData&) override { recs.push_back({"clippath"}); }
  void FillRoundRect(float x, float y, float w, float h, float r, const Fill& f) override {
    Rec rec = Box("rect", x, y, w, h);
    // The radius is stored as passed, not scaled like w and h; the same goes for stroke widths.
    rec.r = r;
    rec.fill = f;
    rec.color = f.color;
    recs.push_back(rec);
  }
  void StrokeRoundRect(float x, float y, float w, float h, float r, float width, Color c) override {
    Rec rec = Box("stroke", x, y, w, h);
    rec.r = r;
    rec.width = width;
    rec.color = c;
    recs.push_back(rec);
  }
  void Line(float x0, float y0, float x1, float y1, float width, Color c) override {
    // w and h are end minus start, so they are negative for a line drawn leftwards or upwards.
    Rec rec = Box("line", x0, y0, x1 - x0, y1 - y0);
    rec.width = width;
    rec.color = c;
    recs.push_back(rec);
  }
  void FillPath(const PathData& p, const Fill& f) override {
    Rec rec = Box("fillpath", p.minX, p.minY, p.maxX - p.minX, p.maxY - p.minY);
    rec.fill = f;
    rec.color = f.color;
    recs.push_back(rec);
  }
  void StrokePath(const PathData& p, const Stroke& s, const Fill& f) override {
    Rec rec = Box("strokepath", p.minX, p.minY, p.maxX - p.minX, p.maxY - p.minY);
    rec.width = s.width;
    rec.color = f.color;
    recs.push_back(rec);
  }
  void DrawImage(const Bitmap&, float x, float y, float w, float h) override { recs.push_back(Box("image", x, y, w, h)); }
  void Text(const std::string& t, const TextStyle& st, float x, float y) override {
    // w holds the scaled maxWidth and h the scaled font size, not the measured size of the text.
    Rec rec = Box("text", x, y, st.maxWidth, st.size);
    rec.text = t;
    rec.color = st.color;
    recs.push_back(rec);
  }
  void Particles(const std::vector<float>& sq, const std::vector<float>& inst, Color c) override {
    Rec rec;
    rec.op = "particles";
    // Three floats belong to each particle, so 12 floats count as 4. Both lists are stored as
    // handed over, without the current transform.
    rec.count = sq.size() / 3;
    rec.squares = sq;
    rec.inst = inst;
    rec.color = c;
    recs.push_back(rec);
  }
  size_t Count(const std::string& op) const {
    size_t n = 0;
    for (const auto& r : recs) n += r.op == op;
    return n;
  }
};

}  // namespace zorel::skin::testing
