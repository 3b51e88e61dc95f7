// The item kinds of the skin drawer: shapes, patterns, procedural items and particles.
#include <cmath>

#include "skin/color.h"
#include "skin/drawer_impl.h"

namespace zorel::skin {

namespace {

Fill SolidFill(Color c) {
  Fill f;
  f.color = c;
  return f;
}

// A path under construction whose coordinates are multiplied by k.
struct KPath {
  float k = 1;
  PathData d;
  bool first = true;
  // Takes coordinates already multiplied by k. The first point sets the box, which would otherwise
  // always include the origin. Control points are counted too, so the box encloses each curve but
  // may be larger than it.
  void Bound(float x, float y) {
    if (first) {
      d.minX = d.maxX = x;
      d.minY = d.maxY = y;
      first = false;
      return;
    }
    d.minX = std::min(d.minX, x);
    d.maxX = std::max(d.maxX, x);
    d.minY = std::min(d.minY, y);
    d.maxY = std::max(d.maxY, y);
  }
  void MoveTo(float x, float y) {
    d.els.push_back({PathEl::Move, {x * k, y * k}});
    Bound(x * k, y * k);
  }
  void LineTo(float x, float y) {
    d.els.push_back({PathEl::Line, {x * k, y * k}});
    Bound(x * k, y * k);
  }
  void QuadTo(float cx, float cy, float x, float y) {
    // the current point is the last element's end
    float px = 0, py = 0;
    if (!d.els.empty()) {
      const auto& e = d.els.back();
      // A cubic keeps its end in the third pair, a move or line in the first. Stored coordinates
      // are scaled, so dividing by k, which must not be 0, brings them back to the caller's units.
      int at = e.op == PathEl::Cubic ? 4 : 0;
      px = e.p[at] / k;
      py = e.p[at + 1] / k;
    }
    // The same curve as a cubic: each control point lies two thirds of the way from an end to the
    // quadratic's control. From (0,0) over (3,3) to (6,0) they are (2,2) and (4,2).
    float c1x = px + 2.f / 3 * (cx - px), c1y = py + 2.f / 3 * (cy - py);
    float c2x = x + 2.f / 3 * (cx - x), c2y = y + 2.f / 3 * (cy - y);
    d.els.push_back({PathEl::Cubic, {c1x * k, c1y * k, c2x * k, c2y * k, x * k, y * k}});
    Bound(c1x * k, c1y * k);
    Bound(c2x * k, c2y * k);
    Bound(x * k, y * k);
  }
  void Close() { d.els.push_back({PathEl::Close, {}}); }
};

}  // namespace

// ---- shapes ----

Fill Drawer::fillOf(const Paint& pa, float x, float y, float w, float h) const {
  Fill f;
  if (pa.kind == Paint::Solid) return SolidFill(pa.color);
  f.stops = pa.stops;
  if (pa.kind == Paint::Linear) {
    f.kind = Fill::Linear;
    double a = pa.angle * M_PI / 180.0;
    float dx = float(std::cos(a)), dy = float(std::sin(a));
    // Half the box's extent along the gradient's direction, so the first and last stops fall on
    // its outermost corners or edges. A 100 × 50 box gives 50 at 0 degrees and 25 at 90.
    float half = (std::fabs(w * dx) + std::fabs(h * dy)) / 2;
    float cx = x + w / 2, cy = y + h / 2;
    f.x1 = cx - dx * half;
    f.y1 = cy - dy * half;
    f.x2 = cx + dx * half;
    f.y2 = cy + dy * half;
  } else {
    f.kind = Fill::Radial;
    f.cx = x + pa.cx * w;
    f.cy = y + pa.cy * h;
    // The centre is given in fractions of the box and the radius in fractions of half its shorter
    // side: 1 in a 100 × 50 box is 25.
    f.r = pa.r * std::min(w, h) / 2;
  }
  return f;
}

void Drawer::fillRect(float x, float y, float w, float h, float r, Color c) {
  if (c.a == 0) {
    // nothing to paint, but a pattern of clear cells still costs its walk
    if (budget) budget->take();
    return;
  }
  // pt is used right after this, here and in the other items, so prim() has to return false
  // whenever there is no painter, as in a measuring pass.
  if (!prim()) return;
  // The painter rasterises in device pixels, so a bake needs no rescaled coordinates here.
  pt->FillRoundRect(x, y, w, h, r, SolidFill(c));
}

// A solid paint goes through fillRect, which handles the clear colour and its cost; a gradient is
// counted and drawn here. An empty box or no paint costs nothing.
void Drawer::fillShape(float x, float y, float w, float h, float r, const Paint& pa) {
  if (pa.kind == Paint::None || w <= 0 || h <= 0) return;
  if (pa.kind == Paint::Solid) return fillRect(x, y, w, h, r, pa.color);
  if (!prim()) return;
  pt->FillRoundRect(x, y, w, h, r, fillOf(pa, x, y, w, h));
}

void Drawer::rect(const Obj& o) {
  auto [w, h] = size(o.Get("size"));
  float x = 0, y = 0;
  if (str(o.Get("origin")) == "center") {
    x = -w / 2;
    y = -h / 2;
  }
  float r = length(o.Get("radius"), Axis::X);
  // The radius is cut to half of each side, and last to 0, so a negative one gives square corners:
  // radius 8 on a 20 × 10 box becomes 5.
  r = std::min(r, w / 2);
  r = std::min(r, h / 2);
  r = std::max(r, 0.f);
  fillShape(x, y, w, h, r, paint(o.Get("fill")));
  Paint st = paint(o.Get("stroke"));
  if (st.kind != Paint::None && prim()) {
    Color c = st.kind == Paint::Solid ? st.color : Color{};
    if (c.a) pt->StrokeRoundRect(x, y, w, h, r, strokeWidth(o, 1), c);
  }
}

// Drawn as a rounded square around the origin whose corner radius is half its side. The stroke
// comes after the fill, so it lies on top.
void Drawer::circle(const Obj& o) {
  float r = length(o.Get("r"), Axis::X);
  fillShape(-r, -r, 2 * r, 2 * r, r, paint(o.Get("fill")));
  Paint st = paint(o.Get("stroke"));
  if (st.kind != Paint::None && prim()) {
    Color c = st.kind == Paint::Solid ? st.color : Color{};
    if (c.a) pt->StrokeRoundRect(-r, -r, 2 * r, 2 * r, r, strokeWidth(o, 1), c);
  }
}

void Drawer::line(const Obj& o) {
  std::pair<float, float> a{0, 0};
  if (const Value* at = o.Find("at")) a = point(*at);
  auto b = point(o.Get("to"));
  Color c = col(o.Get("color"));
  std::string cap = str(o.Get("cap"));
  bool capped = !cap.empty() && cap != "butt";
  // A capped line counts as one mask. A measuring pass counts it here, before the colour or prim()
  // can return; a drawing pass counts it further down, just before stroking, so neither counts it
  // twice.
  if (!pt && capped) masks++;
  if (c.a == 0) return;
  if (!prim()) return;
  float w = strokeWidth(o, 1);
  // The line starts at (0,0), which stands for "at", so only the difference matters: "at" (10,10)
  // and "to" (30,10) draw from (0,0) to (20,0).
  float dx = b.first - a.first, dy = b.second - a.second;
  if (!capped) {
    pt->Line(0, 0, dx, dy, w, c);
    return;
  }
  masks++;
  PathData pd;
  pd.els.push_back({PathEl::Move, {0, 0}});
  pd.els.push_back({PathEl::Line, {dx, dy}});
  // This path is built without KPath, so its box has to be filled in by hand; it leaves out the
  // stroke's width.
  pd.minX = std::min(0.f, dx);
  pd.maxX = std::max(0.f, dx);
  pd.minY = std::min(0.f, dy);
  pd.maxY = std::max(0.f, dy);
  Stroke s;
  s.width = w;
  s.cap = cap == "round" || cap == "square" ? cap : "butt";
  pt->StrokePath(pd, s, SolidFill(c));
}

void Drawer::glow(const Obj& o) {
  float r = length(o.Get("r"), Axis::X);
  Color c = col(o.Get("color"));
  if (r <= 0 || c.a == 0) return;
  if (!prim()) return;
  Fill f;
  f.kind = Fill::Radial;
  f.cx = 0;
  f.cy = 0;
  f.r = r;
  // The end keeps the colour and loses only its alpha, so the fade does not drift to another hue.
  // An alpha of 200 gives 90 at the middle stop. The glow is clear at distance r, so the corners
  // of the square it is painted in do not show.
  Color mid = c, end = c;
  mid.a = uint8_t(std::lround(0.45 * c.a));
  end.a = 0;
  f.stops = {{0, c}, {0.4f, mid}, {1, end}};
  pt->FillRoundRect(-r, -r, 2 * r, 2 * r, 0, f);
}

void Drawer::vignette(const Obj& o) {
  Color c = col(o.Get("color"));
  float from = o.Has("from") ? num(o.Get("from")) : 0.55f;
  if (c.a == 0) return;
  if (!prim()) return;
  Fill f;
  f.kind = Fill::Radial;
  f.cx = W / 2;
  f.cy = H / 2;
  // Half the diagonal, so that the last stop falls exactly on the corners: 250 for a 300 × 400
  // box. Up to "from" everything stays clear.
  f.r = std::sqrt(W * W + H * H) / 2;
  Color clear = c;
  clear.a = 0;
  f.stops = {{0, clear}, {std::clamp(from, 0.f, 1.f), clear}, {1, c}};
  pt->FillRoundRect(0, 0, W, H, 0, f);
}

void Drawer::path(const Obj& o) {
  std::string d = str(o.Get("d"));
  std::string cap = str(o.Get("cap")), join = str(o.Get("join"));
  float on = 0, off = 0;
  Value dash = res(o.Get("dash"));
  if (const Array* a = dash.ArrPtr(); a && a->size() == 2) {
    on = num((*a)[0]);
    off = num((*a)[1]);
  }
  if (d.empty() || d.size() > kMaxPathData) return;
  Paint fill = paint(o.Get("fill")), stroke = paint(o.Get("stroke"));
  if (fill.kind == Paint::None && stroke.kind == Paint::None) return;
  float width = strokeWidth(o, 1);
  float k = pixels();
  float m = std::max(sx, sy);
  // Above a scale of 4 the factor grows by the power of ten at or above that scale: 5 and 10 give
  // 10, 50 gives 100.
  if (m > 4) k *= float(std::pow(10.0, std::ceil(std::log10(double(m)))));
  // When the coordinates are scaled by k, the width and dash lengths must be too, or they would no
  // longer fit the path. In the other branch, which a measuring pass also takes, they stay as
  // given and drawPath gets 0 for k.
  if (pt && k != 1) {
    if (on > 0 || off > 0) {
      on *= k;
      off *= k;
    }
    inPixels([&] { drawPath(d, cap, join, on, off, k, width * k, fill, stroke); }, k);
  } else {
    drawPath(d, cap, join, on, off, 0, width, fill, stroke);
  }
}

// Needs a painter, so it must not be reached in a measuring pass. Gradients are laid over the
// path's own box, not the item's.
void Drawer::fillPathWith(const PathData& pd, const Paint& pa) {
  float bx = pd.minX, by = pd.minY, bw = pd.maxX - pd.minX, bh = pd.maxY - pd.minY;
  if (pa.kind == Paint::Linear) {
    pt->FillPath(pd, fillOf(pa, bx, by, bw, bh));
  } else if (pa.kind == Paint::Radial) {
    // A radial gradient is painted as a rectangle clipped to the path. Save and Restore keep that
    // clip from cutting off what is drawn later.
    pt->Save();
    pt->ClipPath(pd);
    pt->FillRoundRect(bx, by, bw, bh, 0, fillOf(pa, bx, by, bw, bh));
    pt->Restore();
  } else if (pa.kind == Paint::Solid && pa.color.a > 0) {
    pt->FillPath(pd, SolidFill(pa.color));
  }
}

void Drawer::drawPath(const std::string& d, const std::string& cap, const std::string& join, float on, float off,
                      float k, float width, const Paint& fill, const Paint& stroke) {
  // A measuring pass neither parses nor draws the path: it counts one mask and one primitive,
  // whatever fill and stroke there are.
  if (!pt) {
    masks++;
    prim();
    return;
  }
  auto pd = p->parsedPath(d, k);
  if (fill.kind != Paint::None) {
    prim();
    fillPathWith(*pd, fill);
  }
  if (stroke.kind != Paint::None) {
    prim();
    Stroke s;
    s.width = width;
    s.cap = cap;
    s.join = join;
    s.on = on;
    s.off = off;
    // Strokes are drawn for linear and solid paints only; the gradient again spans the path's box.
    if (stroke.kind == Paint::Linear) {
      pt->StrokePath(*pd, s, fillOf(stroke, pd->minX, pd->minY, pd->maxX - pd->minX, pd->maxY - pd->minY));
    } else if (stroke.kind == Paint::Solid && stroke.color.a > 0) {
      pt->StrokePath(*pd, s, SolidFill(stroke.color));
    }
  }
}

// ---- patterns ----

void Drawer::grid(const Obj& o) {
  float step = length(o.Get("step"), Axis::X);
  // Written this way round so that a NaN step also returns. With a step of at least 1, the loops
  // below get past the box.
  if (!(step >= 1)) return;
  float w = strokeWidth(o, 0);
  Color c = col(o.Get("color"));
  int every = 0;
  Color major;
  Value mj = res(o.Get("major"));
  if (const Obj* m = mj.ObjPtr()) {
    every = Saturate<int>(num(m->Get("every")));
    major = col(m->Get("color"));
  }
  // Each position is computed from its index, so rounding errors do not add up. With step 10 and
  // every 5, the lines at 0, 50 and 100 take the major colour. Testing every >= 1 first keeps the
  // remainder from dividing by zero.
  for (int i = 0; float(i) * step < W && !spent(); i++) {
    fillRect(float(i) * step, 0, w, H, 0, every >= 1 && i % every == 0 ? major : c);
  }
  for (int j = 0; float(j) * step < H && !spent(); j++) {
    fillRect(0, float(j) * step, W, w, 0, every >= 1 && j % every == 0 ? major : c);
  }
}

void Drawer::lines(const Obj& o) {
  float step = length(o.Get("step"), Axis::X);
  if (!(step >= 1)) return;
  float w = strokeWidth(o, 0);
  Color c = col(o.Get("color"));
  float angle = num(o.Get("angle"));
  // Angles 0 and 90 need neither rotation nor clip and are drawn directly. Both are compared
  // exactly, so 90.5 takes the general way below.
  if (angle == 0) {
    for (float y = 0; y < H && !spent(); y += step) fillRect(0, y, W, w, 0, c);
    return;
  }
  if (angle == 90) {
    for (float x = 0; x < W && !spent(); x += step) fillRect(x, 0, w, H, 0, c);
    return;
  }
  // The rows reach at least half a diagonal from the box's centre in each direction, so they cover
  // the box at whatever angle they are turned. They stick out past it, hence the clip.
  float d = std::sqrt(W * W + H * H);
  auto rows = [&] {
    double a = angle * M_PI / 180.0;
    float cs = float(std::cos(a)), sn = float(std::sin(a));
    // rotate about the centre
    Affine m{cs, sn, -sn, cs, W / 2 - cs * W / 2 + sn * H / 2, H / 2 - sn * W / 2 - cs * H / 2};
    xf(m, 1, 1, [&] {
      for (float y = -d / 2; y < H + d / 2 && !spent(); y += step) fillRect(-d / 2, y, W + d, w, 0, c);
    });
  };
  // A measuring pass has no painter to clip with, but still walks the same rows so that they are
  // counted.
  if (pt) {
    pt->Save();
    pt->ClipRoundRect(0, 0, W, H, 0);
    rows();
    pt->Restore();
  } else {
    rows();
  }
}

void Drawer::dots(const Obj& o) {
  float step = length(o.Get("step"), Axis::X);
  if (!(step >= 1)) return;
  float r = length(o.Get("r"), Axis::X);
  Color c = col(o.Get("color"));
  bool centred = o.Has("center");
  float cx = 0, cy = 0, reach = 0;
  if (centred) {
    std::tie(cx, cy) = point(o.Get("center"));
    reach = length(o.Get("reach"), Axis::X);
    // Also keeps the divisions by reach below from dividing by zero.
    if (reach <= 0) return;
  }
  for (int j = 0; float(j) * step < H && !spent(); j++) {
    float y = float(j) * step;
    // Rows wholly out of reach are passed over without walking their columns.
    if (centred && (y < cy - reach || y > cy + reach)) continue;
    for (int i = 0; float(i) * step < W && !spent(); i++) {
      // Odd rows shift by half a step, which staggers the dots.
      float x = float(i) * step + ((j & 1) ? step / 2 : 0);
      float rho = r;
      if (centred) {
        float dist = std::hypot(x - cx, y - cy);
        if (dist / reach >= 1) continue;
        float f = 1 - dist / reach;
        // Dots shrink with the square of the remaining distance: halfway to the reach, a radius of
        // 4 becomes 1. Those under 0.3 are left out.
        rho = r * f * f;
        if (rho < 0.3f) continue;
      }
      fillRect(x - rho, y - rho, 2 * rho, 2 * rho, rho, c);
    }
  }
}

void Drawer::grain(const Obj& o) {
  // amount is the area per speck and at least 50, so a 400 × 100 box gets no more than 800.
  float amount = std::max(num(o.Get("amount")), 50.f);
  int64_t count = Saturate<int64_t>(W * H / amount);  // a NaN amount draws nothing
  int64_t seed = Saturate<int>(num(o.Get("seed")));
  Color c = col(o.Get("color"));
  float p1 = px();
  if (c.a == 0) return;
  for (int64_t i = 0; i < count && !spent(); i++) {
    // Place and size are worked out from the seed and the index, with nothing stored. A hash under
    // 0.5 gives a speck one p1 wide, from there to just under 1 it is two.
    float x = Hash(seed + 2 * i) * W, y = Hash(seed + 2 * i + 1) * H;
    float s = p1 * (1 + float(int(2 * Hash(seed + i + 7))));
    fillRect(x, y, s, s, 0, c);
  }
}

void Drawer::image(const Obj& o) {
  auto bm = p->bitmap(str(o.Get("src")));
  if (!bm) return;
  float w = W, h = H;
  if (o.Has("size")) std::tie(w, h) = size(o.Get("size"));
  if (w <= 0 || h <= 0) return;
  if (!prim()) return;
  std::string fit = str(o.Get("fit"));
  float bw = float(bm->w), bh = float(bm->h);
  if (bw <= 0 || bh <= 0) return;
  if (fit == "cover" || fit == "contain") {
    // cover takes the larger ratio and contain the smaller. For a 100 × 50 bitmap in a 100 × 100
    // box, cover scales by 2, starts at x = -50 and needs the clip; contain scales by 1 and starts
    // at y = 25.
    float s = fit == "cover" ? std::max(w / bw, h / bh) : std::min(w / bw, h / bh);
    float dw = bw * s, dh = bh * s;
    if (fit == "cover") {
      pt->Save();
      pt->ClipRoundRect(0, 0, w, h, 0);
    }
    pt->DrawImage(*bm, (w - dw) / 2, (h - dh) / 2, dw, dh);
    if (fit == "cover") pt->Restore();
  } else if (fit == "tile") {
    // Dividing by the scale makes one bitmap pixel one device pixel: at scale 2, a bitmap 64 wide
    // gives tiles 32 wide. Bake takes precedence over Scale, and without either it is 1.
    float s = env->Bake > 0 ? env->Bake : env->Scale > 0 ? env->Scale : 1;
    float tw = bw / s, th = bh / s;
    if (tw < 1 || th < 1) return;
    // Work is bounded to about kMaxTiles tiles. A box that needs more takes the tiles at a whole
    // multiple of their size, so that the pattern still covers all of it: cut off at the
    // budget, the rest of the box would stay blank.
    constexpr double kMaxTiles = 20000;
    double cols = std::ceil(double(w) / tw), rows = std::ceil(double(h) / th);
    if (cols * rows > kMaxTiles) {
      // The tile count falls with the square of k, hence the root: 400 × 400 tiles are 8 times too
      // many, the root 2.83 rounds up to 3, and 134 × 134 = 17956 fit. Rounding columns and rows
      // up can still exceed the limit, which the loop after it corrects.
      double k = std::ceil(std::sqrt(cols * rows / kMaxTiles));
      while (std::ceil(w / (tw * k)) * std::ceil(h / (th * k)) > kMaxTiles) k++;
      tw = float(tw * k);
      th = float(th * k);
    }
    pt->Save();
    pt->ClipRoundRect(0, 0, w, h, 0);
    int tiles = 0;
    for (float y = 0; y < h && tiles < 2 * kMaxTiles; y += th) {
      for (float x = 0; x < w && tiles < 2 * kMaxTiles; x += tw, tiles++) pt->DrawImage(*bm, x, y, tw, th);
    }
    pt->Restore();
  } else {
    pt->DrawImage(*bm, 0, 0, w, h);
  }
}

void Drawer::text(const Obj& o) {
  Value tv = res(o.Get("text"));
  const Obj* texts = tv.ObjPtr();
  if (!texts) return;
  auto get = [&](std::string_view l) {
    const Value& v = texts->Get(l);
    return v.IsString() ? v.AsString() : std::string();
  };
  // An empty string counts as missing. Traditional Chinese tries "zh" before English, other
  // languages go straight to English, and without that nothing is drawn or counted.
  std::string s = get(env->Lang);
  if (s.empty() && env->Lang == "zh-Hant") s = get("zh");
  if (s.empty()) s = get("en");
  if (s.empty()) return;
  // Counted in both passes as soon as there is a text, even if its colour turns out to be clear.
  masks++;
  TextStyle st;
  std::string face = str(o.Get("face"));
  if (face.empty()) face = p->Look.Font;
  st.family = Face(face);
  st.size = o.Has("size") ? length(o.Get("size"), Axis::X) : 13 * unit;
  st.maxWidth = o.Has("maxWidth") ? length(o.Get("maxWidth"), Axis::X) : 10000;
  st.color = col(o.Get("color"));
  st.italic = boolean(o.Get("italic"));
  st.weight = Saturate<int>(num(o.Get("weight")));
  if (st.color.a == 0) return;
  if (!prim()) return;
  pt->Text(s, st, 0, 0);
}

// ---- procedural ----

void Drawer::copyAt(const Value& it, int64_t i, int64_t seed, float x, float y, float angle) {
  // The copy number and the root pointers are members that the item may rely on while it is drawn.
  // They are saved and put back because the item can itself be a scatter or an along, whose copies
  // would overwrite them.
  CopyState ocp = cp;
  const void* ok = rootKey;
  const Value* ov = rootVal;
  const Array* ol = rootList;
  cp = {i, seed};
  rootKey = it.ObjPtr();
  rootVal = &it;
  rootList = nullptr;
  Affine m{1, 0, 0, 1, x, y};
  // The angle is in radians, as curve gives it from atan2. Zero keeps the plain shift.
  if (angle != 0) {
    float deg = angle * 180 / 3.1415927f;
    double a = deg * M_PI / 180.0;
    float c = float(std::cos(a)), s = float(std::sin(a));
    m = Affine{c, s, -s, c, x, y};
  }
  xf(m, 1, 1, [&] { item(it); });
  cp = ocp;
  rootKey = ok;
  rootVal = ov;
  rootList = ol;
}

namespace {
// Counts the edges crossed by a ray from the point to the right; an odd number means inside. In a
// square from 0 to 10, the point (5,5) crosses only the right edge. A level edge fails the first
// test, so the division by yj - yi never meets zero.
bool InPoly(const std::vector<std::pair<float, float>>& pts, float x, float y) {
  bool in = false;
  size_t n = pts.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    auto [xi, yi] = pts[i];
    auto [xj, yj] = pts[j];
    if ((y < yi) != (y < yj) && x < xi + (xj - xi) * (y - yi) / (yj - yi)) in = !in;
  }
  return in;
}
}  // namespace

void Drawer::scatter(const Obj& o) {
  const Value& it = o.Get("item");
  int64_t seed = Saturate<int>(num(o.Get("seed")));
  float x0 = 0, y0 = 0, x1 = W, y1 = H;
  std::vector<std::pair<float, float>> poly;
  Value reg = res(o.Get("region"));
  if (const Obj* r = reg.ObjPtr()) {
    Value rc = res(r->Get("rect"));
    if (const Array* a = rc.ArrPtr(); a && a->size() == 4) {
      // The rectangle is given as two corners, not as a corner and a size.
      x0 = length((*a)[0], Axis::X);
      y0 = length((*a)[1], Axis::Y);
      x1 = length((*a)[2], Axis::X);
      y1 = length((*a)[3], Axis::Y);
    }
    Value pg = res(r->Get("polygon"));
    // A polygon needs at least three points. It takes precedence over the rectangle: the bounds
    // become its own box, from which the places are drawn.
    if (const Array* a = pg.ArrPtr(); a && a->size() > 2) {
      for (const auto& e : *a) poly.push_back(point(e));
      x0 = x1 = poly[0].first;
      y0 = y1 = poly[0].second;
      for (auto [x, y] : poly) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
  }
  int64_t count = Saturate<int>(num(o.Get("count")));
  if (o.Has("density")) {
    float dens = num(o.Get("density"));
    if (dens > 0) {
      double area;
      if (!poly.empty()) {
        double s = 0;
        for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
          // The shoelace sum is twice the signed area, and fabs makes the direction of the points
          // irrelevant: (0,0), (10,0), (0,10) sum to 100, an area of 50.
          s += double(poly[j].first) * poly[i].second - double(poly[i].first) * poly[j].second;
        }
        area = std::fabs(s) / 2;
      } else {
        area = double(x1 - x0) * (y1 - y0);
      }
      // density is the area per copy, so 200 × 100 at 100 asks for 200. The larger of this and
      // count wins, and the limit on copies is applied after both.
      count = std::max<int64_t>(count, Saturate<int64_t>(area / dens));
    }
  }
  count = std::min<int64_t>(count, kMaxCopies);
  for (int64_t j = 0; j < count && !spent(); j++) {
    // Each copy gets 32 tries to land inside the polygon and is left out if all miss, so fewer
    // than count may appear. Its number stays j either way, so a miss does not renumber the
    // others.
    for (int t = 0; t < 32; t++) {
      int64_t m = seed + j + 1000 * t;
      float x = x0 + Hash(m) * (x1 - x0), y = y0 + Hash(m + 40) * (y1 - y0);
      if (!poly.empty() && !InPoly(poly, x, y)) continue;
      copyAt(it, j, seed, x, y, 0);
      break;
    }
  }
}

// Gives one Span per stretch: its length and a function from t, 0 to 1, to a place and a direction
// in radians. Unusable data gives an empty list, which along takes as nothing to draw.
std::vector<Span> Drawer::curve(const Value& v) const {
  std::vector<Span> out;
  Value r = res(v);
  const Obj* o = r.ObjPtr();
  if (!o) return out;
  Value cat = res(o->Get("catenary"));
  if (const Obj* c = cat.ObjPtr()) {
    float sag = length(c->Get("sag"), Axis::Y);
    std::vector<std::pair<float, float>> pts;
    Value th = res(c->Get("through"));
    if (const Array* a = th.ArrPtr()) {
      for (const auto& e : *a) pts.push_back(point(e));
    } else {
      pts.push_back(point(c->Get("from")));
      pts.push_back(point(c->Get("to")));
    }
    for (size_t i = 1; i < pts.size(); i++) {
      auto [x0, y0] = pts[i - 1];
      auto [x1, y1] = pts[i];
      Span s;
      // The length of the straight chord, without the sag.
      s.length = std::hypot(x1 - x0, y1 - y0);
      s.at = [=](float t, float& x, float& y, float& ang) {
        x = x0 + (x1 - x0) * t;
        // The added parabola is 0 at both ends and exactly sag at t = 0.5, since 4 × 0.5 × 0.5 =
        // 1. The angle below uses its slope, 4 × sag × (1 - 2t).
        y = y0 + (y1 - y0) * t + 4 * sag * t * (1 - t);
        ang = std::atan2((y1 - y0) + 4 * sag * (1 - 2 * t), x1 - x0);
      };
      out.push_back(std::move(s));
    }
    return out;
  }
  std::string d = str(o->Get("d"));
  if (d.empty() || d.size() > kMaxPathData) return out;
  auto pts = p->flattened(d);
  if (pts->size() < 2) return out;
  // Running length up to each point. It is shared with the function below, which is called after
  // curve has returned and so must keep its data alive.
  auto cum = std::make_shared<std::vector<float>>(pts->size(), 0.f);
  for (size_t i = 1; i < pts->size(); i++) {
    (*cum)[i] = (*cum)[i - 1] + std::hypot((*pts)[i].x - (*pts)[i - 1].x, (*pts)[i].y - (*pts)[i - 1].y);
  }
  float L = cum->back(), u = unit;
  Span s;
  s.length = L * u;
  s.at = [pts, cum, L, u](float t, float& x, float& y, float& ang) {
    t = std::clamp(t, 0.f, 1.f);
    // Turns t into a distance, so equal steps of t are equal steps along the path. With segments
    // of 10 and 30, t = 0.5 is distance 20: a third of the way into the second segment.
    float sv = t * L;
    size_t i = 1;
    while (i < pts->size() - 1 && sv > (*cum)[i]) i++;
    float seg = (*cum)[i] - (*cum)[i - 1];
    // Two equal neighbouring points make a segment without length, which must not be divided by.
    float f = seg > 0 ? (sv - (*cum)[i - 1]) / seg : 0;
    const Pt2 &a = (*pts)[i - 1], &b = (*pts)[i];
    x = (a.x + f * (b.x - a.x)) * u;
    y = (a.y + f * (b.y - a.y)) * u;
    ang = std::atan2(b.y - a.y, b.x - a.x);
  };
  out.push_back(std::move(s));
  return out;
}

void Drawer::along(const Obj& o) {
  auto spans = curve(o.Get("curve"));
  if (spans.empty()) return;
  const Value& it = o.Get("item");
  int64_t seed = Saturate<int>(num(o.Get("seed")));
  float from = o.Has("from") ? num(o.Get("from")) : 0;
  float to = o.Has("to") ? num(o.Get("to")) : 1;
  bool orient = boolean(o.Get("orient"));
  // Runs on over all spans, so copies are numbered without repeats and the limit holds for the
  // whole item, while places are worked out afresh per span.
  int64_t c = 0;
  for (const auto& s : spans) {
    std::vector<float> ts;
    if (o.Has("count")) {
      // The copies are bounded as a scatter's are; the list of places is made before the walk.
      int64_t n = std::min<int64_t>(Saturate<int>(num(o.Get("count"))), kMaxCopies);
      // A single copy sits in the middle; the general formula would divide by n - 1 = 0. Three
      // copies from 0 to 1 stand at 0, 0.5 and 1.
      if (n == 1) {
        ts.push_back((from + to) / 2);
      } else {
        for (int64_t j = 0; j < n; j++) ts.push_back(from + float(j) * (to - from) / float(n - 1));
      }
    } else {
      float every = length(o.Get("every"), Axis::X);
      if (every <= 0 || s.length <= 0) continue;
      // The 0.001 keeps rounding from losing the last copy when the length is a whole multiple:
      // 100 with one every 25 gives 4.001, so N is 4 and five copies are placed.
      int64_t N = Saturate<int64_t>(0.001 + double(to - from) * s.length / every);
      for (int64_t j = 0; j <= N && j < 4096; j++) ts.push_back(from + float(j) * every / s.length);
    }
    for (float t : ts) {
      if (c >= kMaxCopies || spent()) return;
      float x, y, a;
      s.at(t, x, y, a);
      copyAt(it, c, seed, x, y, orient ? a : 0);
      c++;
    }
  }
}

void Drawer::ridge(const Obj& o) {
  std::string edge = str(o.Get("edge"));
  bool side = edge == "left" || edge == "right";
  float a = side ? H : W;
  // The profile is worked out as u along the edge and v inward from it, and only this function
  // knows which edge is meant; an unknown name means the bottom. On the right edge, u = 10 and v =
  // 5 is the point (W - 5, 10).
  auto map = [&](float u, float v) -> std::pair<float, float> {
    if (edge == "top") return {u, v};
    if (edge == "left") return {v, u};
    if (edge == "right") return {W - v, u};
    return {u, H - v};
  };
  float lift = length(o.Get("lift"), Axis::X);
  int64_t seed = Saturate<int>(num(o.Get("seed")));
  KPath kp;
  kp.k = pixels();
  auto mv = [&](float u, float v) {
    auto [x, y] = map(u, v);
    kp.MoveTo(x, y);
  };
  auto ln = [&](float u, float v) {
    auto [x, y] = map(u, v);
    kp.LineTo(x, y);
  };
  auto qd = [&](float cu, float cv, float u, float v) {
    auto [cx, cy] = map(cu, cv);
    auto [x, y] = map(u, v);
    kp.QuadTo(cx, cy, x, y);
  };
  // The outline starts at one end of the edge, follows the profile and comes back to the edge at
  // a, so the fill covers what lies between the two.
  mv(0, 0);
  Value pts = res(o.Get("points"));
  if (const Array* arr = pts.ArrPtr()) {
    ln(0, lift);
    float pu = 0, pv = 0;
    for (const auto& e : *arr) {
      Value ev = res(e);
      const Array* pr = ev.ArrPtr();
      if (!pr || pr->size() != 2) continue;
      float u = num((*pr)[0]) * a;
      float v = length((*pr)[1], side ? Axis::X : Axis::Y) + lift;
      // The control point sits halfway along and 6 units further in than the deeper of both ends,
      // so each piece bulges away from the edge.
      qd((pu + u) / 2, std::max(pv, v) + 6 * unit, u, v);
      pu = u;
      pv = v;
    }
  } else {
    float d0, d1;
    Value dv = res(o.Get("depth"));
    if (const Array* da = dv.ArrPtr(); da && da->size() == 2) {
      d0 = length((*da)[0], Axis::X);
      d1 = length((*da)[1], Axis::X);
    } else {
      d0 = d1 = length(o.Get("depth"), Axis::X);
    }
    float ru = 0, rv = 0;
    Value rg = res(o.Get("rough"));
    if (const Array* ra = rg.ArrPtr(); ra && ra->size() == 2) {
      ru = length((*ra)[0], Axis::X);
      rv = length((*ra)[1], Axis::X);
    }
    // At least one bump, since n is a divisor below, and at most 4096 to bound the path.
    int n = std::clamp(Saturate<int>(num(o.Get("bumps"))), 1, 4096);
    std::string ease = str(o.Get("ease"));
    ln(0, d0 + lift);
    for (int i = 1; i <= n; i++) {
      float f = float(i) / float(n);
      float e = ease == "quad" ? f * f : ease == "smooth" ? f * f * (3 - 2 * f) : f;
      // From d0 to d1 along the edge, plus some roughness. With depths 10 and 30, halfway is 20
      // without easing and 15 with "quad".
      float v = e * (d1 - d0) + d0 + lift + Hash(seed + i) * ru;
      float cu = (float(i) - 0.5f) * a / float(n);
      float cv = v + Hash(seed + i + 40) * rv;
      qd(cu, cv, f * a, v);
    }
  }
  ln(a, 0);
  kp.Close();
  Paint fill = paint(o.Get("fill"));
  if (!pt) masks++;
  if (fill.kind == Paint::None) return;
  if (!prim()) return;
  // The coordinates are already multiplied by kp.k, so the drawing must be told the same factor.
  inPixels([&] { fillPathWith(kp.d, fill); }, kp.k);
}

void Drawer::drift(const Obj& o) {
  // With W at least 12, and R at most half of it, t - r below is well above 0, and the divisions
  // by it hold.
  if (W < 12) return;
  Paint fp = paint(o.Get("fill")), sp = paint(o.Get("shade"));
  Color fill = fp.kind == Paint::Solid ? fp.color : Color{};
  Color shade = sp.kind == Paint::Solid ? sp.color : Color{};
  float depthV = o.Has("depth") ? num(o.Get("depth")) : 5;
  float lumps = o.Has("lumps") ? num(o.Get("lumps")) : 22;
  lumps = std::max(lumps, 2.f);
  int imin = 1, imax = 2;
  Value ic = res(o.Get("icicles"));
  if (const Array* a = ic.ArrPtr(); a && a->size() == 2) {
    imin = Saturate<int>(num((*a)[0]));
    imax = Saturate<int>(num((*a)[1]));
  }
  // At most 64, none below 0, and the fewer first: a pack the checker never saw may give
  // [5, 2] or numbers past an integer's range.
  imin = std::clamp(imin, 0, 64);
  imax = std::clamp(imax, 0, 64);
  if (imin > imax) std::swap(imin, imax);
  float R = std::max(0.f, std::min({env->Radius, H / 2, W / 2}));
  float r, t;
  if (R < 3) {
    r = 1;
    t = W - 1;
  } else {
    r = 0.2f * R;
    t = W - 0.2f * R;
  }
  int64_t s = 7 * int64_t(ax) + 13 * int64_t(W);
  // Height of the rounded top edge at x. b is how far x reaches into a corner, and 0 between the
  // corners: with R = 10, x = 4 gives b = 6 and 10 - 8 = 2, and x = 0 gives 10.
  auto e = [&](float x) {
    float b = R - x > 0 ? R - x : x - (W - R) > 0 ? x - (W - R) : 0;
    b = std::min(b, R);
    return R - std::sqrt(std::max(0.f, R * R - b * b));
  };
  // Smooth noise: blends the hashes of two neighbouring lumps with a curve that is level at both,
  // so lumps join without a kink. Hashes from 0 to 1 give results from 0.6 to 1.
  auto g = [&](float x) {
    float p = (x - r) / lumps;
    float fi = std::floor(p);
    int64_t i = int64_t(fi);
    float f = p - fi, sg = f * f * (3 - 2 * f);
    return ((1 - sg) * Hash(s + i) + sg * Hash(s + i + 1)) * 0.4f + 0.6f;
  };
  float D = std::min(depthV, W / 14);
  float ramp = std::max(1.6f * R, 10.f);
  // Thickness at x: the noise times the depth, thinned towards both ends, where a is 0 and 15
  // percent remains. The depth is at most W / 14, which is 10 for a width of 140.
  auto th = [&](float x) {
    float q = (x - r) / (t - r);
    float a = std::min(1.f, (t - r) * std::min(q, 1 - q) / ramp);
    return g(x) * D * (0.15f + 0.85f * a * a * (3 - 2 * a));
  };
  float k = pixels();
  auto snow = [&](float off) {
    KPath kp;
    kp.k = k;
    // One sample per 3 units, between 8 and 4096: a run of 300 gets 100.
    int N = std::max(8, int((t - r) / 3));
    N = std::min(N, 4096);
    std::vector<float> xs(size_t(N) + 1);
    for (int i = 0; i <= N; i++) xs[size_t(i)] = r + float(i) * (t - r) / float(N);
    kp.MoveTo(xs[0], e(xs[0]) + off);
    // The upper outline runs left to right and the lower one back again, 0.8 below the box's edge,
    // so the two close into one band. The order of the second loop matters, or the outline would
    // cross itself.
    for (int i = 0; i <= N; i++) kp.LineTo(xs[size_t(i)], e(xs[size_t(i)]) - th(xs[size_t(i)]) + off);
    for (int i = N; i >= 0; i--) kp.LineTo(xs[size_t(i)], e(xs[size_t(i)]) + 0.8f + off);
    kp.Close();
    return kp.d;
  };
  // A measuring pass counts both layers here, whatever their colours. The shade is drawn first and
  // 1.2 lower, so that it shows beneath the fill.
  if (!pt) masks += 2;
  if (shade.a > 0 && prim()) {
    auto pd = snow(1.2f);
    inPixels([&] { pt->FillPath(pd, SolidFill(shade)); }, k);
  }
  if (fill.a > 0 && prim()) {
    auto pd = snow(0);
    inPixels([&] { pt->FillPath(pd, SolidFill(fill)); }, k);
  }
  float L = W - 2 * R;
  if (L <= 24 || imax <= 0) return;
  int count = imin + int(Hash(s + 7) * float(imax - imin + 1));
  // Holds the range even if the hash were exactly 1: from 1 to 2, that would give 1 + 2 = 3.
  count = std::clamp(count, imin, imax);
  for (int i = 1; i <= count; i++) {
    if (!prim()) continue;
    float x = float(i) * L / float(count + 1) + R + (Hash(s + i) - 0.5f) * 8;
    float len = Hash(3 * s + i) * 3.5f + 2.5f;
    KPath kp;
    kp.k = k;
    kp.MoveTo(x - 2.2f, 0.5f);
    // Two curves meet at the tip, len + 1 down, with their control points drawn in from the base's
    // width, so the sides narrow towards it.
    kp.QuadTo(x - 1.4f, len, x, len + 1);
    kp.QuadTo(x + 1.4f, len, x + 2.2f, 0.5f);
    kp.Close();
    Color c = ScaleAlpha(fill, 0.95);
    inPixels([&] { pt->FillPath(kp.d, SolidFill(c)); }, k);
  }
}

// ---- particles ----

std::pair<float, float> Drawer::pairOr(const Value& v, float lo, float hi) const {
  Value r = res(v);
  const Array* a = r.ArrPtr();
  // Anything but a list of exactly two gives both defaults; a single number is not taken for
  // either.
  if (!a || a->size() != 2) return {lo, hi};
  return {num((*a)[0]), num((*a)[1])};
}

void Drawer::particlesOf(const Obj& o) {
  // density is the area per particle and at least 100, so 800 × 500 asks for at most 4000, before
  // kMaxParticles cuts it.
  float density = std::max(num(o.Get("density")), 100.f);
  int64_t count = std::min<int64_t>(Saturate<int64_t>(W * H / density), kMaxParticles);
  particles += int(count);
  if (!pt || count <= 0) return;
  // A measuring pass only counts them; a drawing pass pays for them out of the walk's budget,
  // so that no number of particle items can make one frame's work unbounded.
  if (budget && !budget->take(count)) return;
  int shapes[2] = {0, 0};
  int nshapes = 1;
  Value sh = res(o.Get("shapes"));
  if (const Array* a = sh.ArrPtr(); a && !a->empty()) {
    nshapes = 0;
    for (size_t i = 0; i < a->size() && i < 2; i++) {
      std::string s = str((*a)[i]);
      shapes[nshapes++] = ParticleShape(s);
    }
  }
  // Particles whose d is above this take the second shape, if there is one. The default of 2 is
  // beyond a hash from 0 to 1, so all then take the first.
  float starAbove = o.Has("starAbove") ? num(o.Get("starAbove")) : 2;
  auto [sizeF, sizeN] = pairOr(o.Get("size"), 1, 2);
  auto [spF, spN] = pairOr(o.Get("speed"), 10, 40);
  auto [swF, swN] = pairOr(o.Get("sway"), 0, 0);
  auto [alF, alN] = pairOr(o.Get("alpha"), 0.3f, 0.8f);
  float spin = num(o.Get("spin"));
  Color c = col(o.Get("color"));
  std::string fall = str(o.Get("fall"));
  bool vertical = fall != "left" && fall != "right";
  // V is the side the particles travel along and A the one they spread over.
  float V = vertical ? H : W, A = vertical ? W : H;
  float k = std::max(unit, 0.5f);
  double T = env->Time;
  std::vector<float> squares, inst;
  squares.reserve(size_t(count) * 3);
  inst.reserve(size_t(count) * 4);
  for (int64_t i = 0; i < count; i++) {
    // Each particle is worked out afresh from its index and the time, so nothing is kept between
    // frames. d drives speed, sway, size, opacity and the choice of shape together, which makes it
    // act like nearness.
    float d = Hash(5 * i + 3);
    // The way wraps at V + 20 and is then moved back by 10, so particles turn over outside the
    // box: for V = 300 they run from -10 to 310. fmod keeps the sign, so a negative speed needs
    // the correction that follows.
    double travel = std::fmod((spF + (spN - spF) * d) * T + Hash(5 * i + 1) * (V + 20), double(V + 20));
    if (travel < 0) travel += V + 20;
    float t = float(travel) - 10;
    double phi = (Hash(5 * i + 4) * 0.5 + 0.4) * T + Hash(5 * i + 2) * 6.28;
    float cc = Hash(5 * i) * A + float(std::sin(phi)) * (swF + (swN - swF) * d);
    // Squaring d favours small particles: for sizes 1 to 5, d = 0.5 gives 2, not 3, before the
    // unit is applied.
    float s = (sizeF + (sizeN - sizeF) * d * d) * k;
    int shape = (nshapes >= 2 && d > starAbove) ? shapes[1] : shapes[0];
    float b = s * (shape == 1 ? 2.6f : shape == 2 ? 2.2f : 1.6f);
    float x, y;
    if (fall == "up") {
      x = cc;
      y = V - t;
    } else if (fall == "left") {
      x = V - t;
      y = cc;
    } else if (fall == "right") {
      x = t;
      y = cc;
    } else {
      x = cc;
      y = t;
    }
    double ang = Hash(i) * 6.28 + spin * T;
    // Three numbers here (corner and side) go with four in inst (opacity, shape, cosine and sine).
    // The painter gets both lists together, so they must grow in step.
    squares.insert(squares.end(), {x - b / 2, y - b / 2, b});
    inst.insert(inst.end(), {alF + (alN - alF) * d, float(shape), float(std::cos(ang)), float(std::sin(ang))});
  }
  pt->Particles(squares, inst, c);
}

}  // namespace zorel::skin
