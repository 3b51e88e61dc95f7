/*
 * Turns the open cell's id and the page size into six rectangles, and rectangles into the point
 * lists of borders, walls and chart bars. In layBoard, track weights become pixel sizes in share,
 * boxes joins those into cells, and foldTakeover then moves height between two of them; a narrow
 * page takes the stack of columnBoxes instead. edgesOf and wallFrame read the finished layout and
 * give what cellLines and buildWall need. The functions keep no state between calls, so equal
 * input gives equal output.
 */
#include "ui/desktop/home/board.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zorel::ui::home {

namespace {

// A cell's first row and column with the number of tracks it covers. kGrid is indexed by
// cellIndex, so its entries must stay in the order of kCells.
struct Span {
  int row0, rows, col0, cols;
};
// Rows 1–5 and columns 1–3 of each cell, in grid order (zero-based here).
constexpr std::array<Span, 6> kGrid = {{
    {0, 2, 0, 1},  // hero
    {0, 2, 1, 2},  // map
    {2, 3, 0, 1},  // takeover
    {2, 2, 1, 2},  // routes
    {4, 1, 1, 1},  // traffic
    {4, 1, 2, 1},  // apps
}};

constexpr double kPi = std::numbers::pi;

// Splits total by weight after setting aside one pixel for each gap. The default columns weigh
// 1060 together, so a width of 1062 gives sizes 400, 330, 330 at 0, 401 and 732. Weights that sum
// to zero give zero sizes.
template <size_t N>
void share(const std::array<float, N>& weights, float total, std::array<float, N>& size, std::array<float, N>& edge) {
  float sum = 0;
  for (float v : weights) sum += v;
  float space = total - static_cast<float>(N - 1);
  float at = 0;
  for (size_t k = 0; k < N; ++k) {
    size[k] = sum > 0 ? space * weights[k] / sum : 0;
    edge[k] = at;
    at += size[k] + 1;
  }
}

// Lowers the takeover's top to y and gives the height to the hero above it, so the takeover's
// bottom and the gap between them stay put. At height 690 the default takeover moves from 276 to
// 550: it shrinks from 414 to 140 and the hero grows from 275 to 549. A y at or above the present
// top changes nothing.
void foldTakeover(std::map<std::string, Rect>& b, float y) {
  Rect& t = b["takeover"];
  float d = y - t.Y;
  if (d <= 0) return;
  t.Y = y;
  t.H -= d;
  b["hero"].H += d;
}

}  // namespace

int cellIndex(const std::string& id) {
  for (size_t i = 0; i < kCells.size(); ++i)
    if (id == kCells[i]) return static_cast<int>(i);
  return -1;
}

Tracks defaultTracks() { return {{400, 330, 330}, {180, 94, 134, 138, 140}}; }
Tracks shortTracks() { return {{460, 300, 300}, {150, 80, 190, 50, 130}}; }

Tracks tracks(const std::string& open) {
  Tracks t = defaultTracks();
  int i = cellIndex(open);
  if (i < 0) return t;
  const Span& s = kGrid[static_cast<size_t>(i)];
  for (int r = 0; r < 5; ++r) {
    bool in = r >= s.row0 && r < s.row0 + s.rows;
    // The rows sum to 686, as the default ones do: closed rows weigh 78 and the open cell's rows
    // share the rest. With routes open, two rows get (686 - 234) / 2 = 226 each.
    t.rows[static_cast<size_t>(r)] = in ? (686.0f - 78.0f * static_cast<float>(5 - s.rows)) / static_cast<float>(s.rows) : 78.0f;
  }
  for (int c = 0; c < 3; ++c) {
    bool in = c >= s.col0 && c < s.col0 + s.cols;
    // The same split over 1060: an open cell of two columns gets 435 for each, beside one closed
    // column of 190.
    t.cols[static_cast<size_t>(c)] = in ? (1060.0f - 190.0f * static_cast<float>(3 - s.cols)) / static_cast<float>(s.cols) : 190.0f;
  }
  // The open hero takes half the weight of rows 2 and 3, so its own rows go from 226 to 265 while
  // the sum stays 686.
  if (open == "hero") {
    t.rows[2] = 39;
    t.rows[3] = 39;
    t.rows[0] += 39;
    t.rows[1] += 39;
  }
  return t;
}

std::map<std::string, Rect> boxes(const Tracks& t, float w, float h) {
  std::array<float, 3> cw{}, cx{};
  std::array<float, 5> rh{}, ry{};
  share(t.cols, w, cw, cx);
  share(t.rows, h, rh, ry);
  std::map<std::string, Rect> out;
  for (size_t i = 0; i < kCells.size(); ++i) {
    const Span& s = kGrid[i];
    Rect r;
    r.X = cx[static_cast<size_t>(s.col0)];
    r.Y = ry[static_cast<size_t>(s.row0)];
    for (int c = s.col0; c < s.col0 + s.cols; ++c) r.W += cw[static_cast<size_t>(c)];
    // A cell that spans several tracks also covers the gaps between them.
    r.W += static_cast<float>(s.cols - 1);
    for (int k = s.row0; k < s.row0 + s.rows; ++k) r.H += rh[static_cast<size_t>(k)];
    r.H += static_cast<float>(s.rows - 1);
    out[kCells[i]] = r;
  }
  return out;
}

std::pair<std::map<std::string, Rect>, float> columnBoxes(float w, const ColumnInput& in) {
  std::map<std::string, float> heights = {
      {"hero", 340.0f},
      {"map", std::max(260.0f, w / 2)},
      {"takeover", in.sources ? 332.0f : 284.0f},
      {"routes", 64.0f + 34.0f * static_cast<float>(in.routes + 1) + 12.0f},
      {"traffic", 210.0f},
      {"apps", 250.0f},
  };
  std::map<std::string, Rect> out;
  float y = 0, total = 0;
  for (const char* id : kCells) {
    float h = heights[id];
    out[id] = Rect{0, y, w, h};
    y += h + 1;
    total += h;
  }
  // Six cells have five gaps; y has counted one more, below the last cell.
  return {out, total + 5};
}

BoardLayout layBoard(const std::string& open, float w, float h, float colY, bool devOpen, const ColumnInput& in) {
  BoardLayout l;
  l.w = w;
  l.h = h;
  l.isShort = h < 480;
  l.contentH = h;
  int openAt = cellIndex(open);
  Tracks ft = tracks(open), nt = defaultTracks();
  if (l.isShort) {
    nt = shortTracks();
    // With a cell open, the final boxes keep that cell's own tracks even on a short page.
    if (openAt < 0) ft = shortTracks();
  }
  auto fin = boxes(ft, w, h);
  auto nor = boxes(nt, w, h);
  if (!l.isShort && !devOpen) {
    // This fold must come first, since the next one takes its target from the folded normal box.
    // Thus a takeover that isn't open keeps the same top in both layouts, unless its final top is
    // already lower.
    foldTakeover(nor, nor["traffic"].Y);
    if (open != "takeover") foldTakeover(fin, nor["takeover"].Y);
  }
  // A column needs a height of at least 480, so it never coincides with isShort.
  l.column = w > 0 && w < 700 && h >= 480;
  if (!l.column) {
    // Computed afresh because nor may already be folded; this is the hero's height before the
    // fold. In the column layout heroH stays 0.
    l.heroH = boxes(nt, w, h)["hero"].H;
  } else {
    auto [stack, total] = columnBoxes(w, in);
    fin = stack;
    nor = stack;
    l.contentH = std::max(total, h);
    // The open cell covers one page at the remembered scroll offset, while the other cells keep
    // their places in the stack. The index check keeps unknown ids out of the map.
    if (openAt >= 0) fin[open] = Rect{0, colY, w, h};
  }
  for (size_t i = 0; i < kCells.size(); ++i) {
    l.final[i] = fin[kCells[i]];
    l.normal[i] = nor[kCells[i]];
  }
  return l;
}

std::string subForm(float w, float h) {
  if (h < 120 && w < 260) return "mini";
  if (h < 120) return "strip";
  if (w < 260) return "column";
  return "wide";
}

std::string viewName(const std::string& id, const std::string& open, bool column) {
  if (!open.empty() && open == id) return "expanded";
  if (!open.empty() && !column) return "compact";
  return "normal";
}

EscapeStep escapeStep(const std::string& editing, const std::string& open, const std::string& sub,
                      const std::string& dtab, const std::string& svc) {
  if (open.empty() && sub.empty()) return EscapeStep::None;
  if (!editing.empty()) return EscapeStep::None;
  if (open == "routes" && dtab == "rules" && !svc.empty()) return EscapeStep::PopService;
  return EscapeStep::Fold;
}

// Uses the limits of subForm, but the hero stays "normal" at any height, and so does a frame
// exactly 120 high.
std::string normalFallback(const std::string& id, float w, float h) {
  if (h < 120 && id != "hero") return w < 260 ? "mini" : "strip";
  return "normal";
}

bool moved(const std::deque<app::Tick>& hist) {
  return std::any_of(hist.begin(), hist.end(), [](const app::Tick& t) { return t.Down > 0 || t.Up > 0; });
}

// ---- twisted lines and walls ----

float lineBend(float t) {
  double th = static_cast<double>(t) * 2 * kPi / 46;
  double sum = 0.8 * std::sin(th) + 0.2 * std::sin(1 + th / 3);
  return static_cast<float>(sum) * 1.4f;
}

void wavyPolyline(std::vector<Pt>& out, bool vertical, float base, Pt start, Pt end) {
  out.push_back(start);
  double s = vertical ? start.y : start.x;
  double e = vertical ? end.y : end.x;
  constexpr double step = 2.875;
  // Samples lie on multiples of 2.875, sixteen to a 46-pixel wave, not at distances from the
  // start, so moving an end leaves the inner points in place. From 10 to 20 they are 11.5, 14.375
  // and 17.25.
  for (double k = std::floor(s / step) + 1;; k += 1) {
    double p = k * step;
    // Stops a quarter step before the end, so the last sample never crowds the end point.
    if (!(p < e - 0.71875)) break;
    float pf = static_cast<float>(p);
    out.push_back(vertical ? Pt{base + lineBend(pf), pf} : Pt{pf, base + lineBend(pf)});
  }
  out.push_back(end);
}

// Half a pixel of tolerance absorbs rounding in the track sums. The bottom is measured against
// contentH, which can exceed the page height in the column layout.
Edges edgesOf(const BoardLayout& l, const Rect& r) {
  return {r.X < 0.5f, r.Y < 0.5f, r.X + r.W > l.w - 0.5f, r.Y + r.H > l.contentH - 0.5f};
}

LinePaths cellLines(const Rect& cell, const Edges& e) {
  LinePaths out;
  if (e.right && e.bottom) return out;
  const float cx = cell.X, cy = cell.Y, cw = cell.W, ch = cell.H;
  // The lines run through the middle of the one-pixel gap beside and below the cell.
  const float b = cx + cw + 0.5f, c = cy + ch + 0.5f;
  auto bend = lineBend;
  if (!e.right) {
    // At the board's top the line starts 3.4 outside the cell; elsewhere it starts at the bent
    // crossing of the gap lines, the same point where a cell above with the same right edge ends
    // its line.
    Pt start = e.top ? Pt{b + bend(cy - 3.4f), cy - 3.4f} : Pt{b + bend(cy - 0.5f), cy - 0.5f + bend(b)};
    Pt end = e.bottom ? Pt{b + bend(cy + ch + 3.4f), cy + ch + 3.4f} : Pt{b + bend(c), c + bend(b)};
    wavyPolyline(out.right, true, b, start, end);
  }
  if (!e.bottom) {
    Pt start = e.left ? Pt{cx - 3.4f, c + bend(cx - 3.4f)} : Pt{cx - 0.5f + bend(c), c + bend(cx - 0.5f)};
    Pt end = e.right ? Pt{cx + cw + 3.4f, c + bend(cx + cw + 3.4f)} : Pt{b + bend(c), c + bend(b)};
    wavyPolyline(out.bottom, false, c, start, end);
  }
  return out;
}

std::vector<std::pair<int, int>> strokePieces(int n) {
  std::vector<std::pair<int, int>> out;
  // Neighbouring pieces share an index, so the stroke has no break: 130 points give 0–64, 64–128
  // and 128–129. Fewer than two points give no piece.
  for (int s = 0; s < n - 1; s += 64) out.emplace_back(s, std::min(s + 64, n - 1));
  return out;
}

Wobbly wobblyFrame(float x, float y, float w, float h, float radius, float amplitude, float step, float phase) {
  Wobbly out;
  // The radius is cut to half the shorter side. A negative width or height makes it negative, and
  // the result is empty.
  double r = std::min({static_cast<double>(radius), w / 2.0, h / 2.0});
  if (r < 0) return out;
  double q = r * kPi / 2, u = w - 2 * r, t = h - 2 * r;
  double P = 4 * q + 2 * (u + t);
  if (P <= 0) return out;
  // A whole number of waves, at least three, makes the closed outline meet itself. A 400 × 275
  // frame with radius 12 and step 46 has a perimeter of about 1329, hence 29 waves and 232 points.
  int m = std::max(3, static_cast<int>(std::round(P / step)));
  int N = 8 * m;
  int m2 = static_cast<int>(std::round(m / 3.0));
  struct Seg {
    double len;
    bool arc;
    double ax, ay;  // start point of a straight / centre of an arc
    double dx, dy;  // direction of a straight
    double nx, ny;  // normal of a straight
    double a0;      // start angle of an arc
  };
  // The outline runs clockwise on screen from the left end of the top straight, alternating
  // straights and arcs.
  const Seg segs[8] = {
      {u, false, x + r, y, 1, 0, 0, -1, 0},
      {q, true, x + w - r, y + r, 0, 0, 0, 0, -kPi / 2},
      {t, false, x + w, y + r, 0, 1, 1, 0, 0},
      {q, true, x + w - r, y + h - r, 0, 0, 0, 0, 0},
      {u, false, x + w - r, y + h, -1, 0, 0, 1, 0},
      {q, true, x + r, y + h - r, 0, 0, 0, 0, kPi / 2},
      {t, false, x, y + h - r, 0, -1, -1, 0, 0},
      {q, true, x + r, y + r, 0, 0, 0, 0, kPi},
  };
  out.pts.reserve(static_cast<size_t>(N));
  for (int i = 0; i < N; ++i) {
    double s = i * P / N;
    double d = s;
    size_t k = 0;
    // Skips pieces without length, such as arcs of radius zero. The last piece takes whatever
    // rounding leaves over.
    while (k < 7 && (segs[k].len <= 0 || d >= segs[k].len)) {
      d -= std::max(0.0, segs[k].len);
      ++k;
    }
    const Seg& g = segs[k];
    double bx, by, nx, ny;
    if (g.arc && r > 0) {
      double a = g.a0 + d / r;
      nx = std::cos(a);
      ny = std::sin(a);
      bx = g.ax + r * nx;
      by = g.ay + r * ny;
    } else {
      bx = g.ax + g.dx * d;
      by = g.ay + g.dy * d;
      nx = g.nx;
      ny = g.ny;
    }
    double th = s * 2 * kPi / P;
    // The offset follows the outward normal. The phase moves the two waves in opposite directions,
    // the slow one at half the rate, so the shape repeats after a phase of 4π.
    double off = (0.8 * std::sin(m * th + phase) + 0.2 * std::sin(m2 * th + 1 - 0.5 * phase)) * amplitude;
    out.pts.push_back(Pt{static_cast<float>(bx + nx * off), static_cast<float>(by + ny * off)});
  }
  // Distances to the middle of each arc: top right, bottom right, bottom left, top left. The
  // modulo brings an index rounded up to N back to 0.
  const double at[4] = {u + q / 2, u + t + 1.5 * q, 2 * u + t + 2.5 * q, 2 * u + 2 * t + 3.5 * q};
  for (int c = 0; c < 4; ++c) out.corners[static_cast<size_t>(c)] = static_cast<int>(std::lround(at[c] / P * N)) % N;
  return out;
}

// Treats inner points as controls of quadratic curves that join at the midpoints, and adds each
// curve's middle and end. First and last points are kept exactly, so sides that share a corner
// point still meet.
void smoothPolyline(const std::vector<Pt>& p, std::vector<Pt>& into) {
  if (p.size() < 2) {
    into.insert(into.end(), p.begin(), p.end());
    return;
  }
  into.push_back(p[0]);
  Pt a = p[0];
  for (size_t j = 1; j + 1 < p.size(); ++j) {
    Pt m{(p[j].x + p[j + 1].x) / 2, (p[j].y + p[j + 1].y) / 2};
    into.push_back(Pt{0.25f * a.x + 0.5f * p[j].x + 0.25f * m.x, 0.25f * a.y + 0.5f * p[j].y + 0.25f * m.y});
    into.push_back(m);
    a = m;
  }
  into.push_back(p.back());
}

WallPaths buildWall(const Rect& c, const Rect& f, float amplitude, float phase) {
  WallPaths w;
  Wobbly wob = wobblyFrame(f.X, f.Y, f.W, f.H, 12, amplitude, 46, phase);
  const int n = static_cast<int>(wob.pts.size());
  if (n == 0) return w;
  const Pt O[4] = {{c.X - 3.4f, c.Y - 3.4f}, {c.X + c.W + 3.4f, c.Y - 3.4f}, {c.X + c.W + 3.4f, c.Y + c.H + 3.4f},
                   {c.X - 3.4f, c.Y + c.H + 3.4f}};
  const float edge[4] = {c.Y, c.X + c.W, c.Y + c.H, c.X};
  for (int i = 0; i < 4; ++i) {
    int from = wob.corners[static_cast<size_t>((i + 3) % 4)], to = wob.corners[static_cast<size_t>(i)];
    // The top side runs from the top left corner past index 0: from 230 to 67 of 232 points
    // becomes 230 to 299, taken modulo n.
    if (to < from) to += n;
    std::vector<Pt> q;
    for (int k = from; k <= to; ++k) q.push_back(wob.pts[static_cast<size_t>(k % n)]);
    auto& line = w.line[static_cast<size_t>(i)];
    smoothPolyline(q, line);
    w.side[static_cast<size_t>(i)] = q;
    auto& out = w.out[static_cast<size_t>(i)];
    out = q;
    // Returning along the outer rectangle, far corner first, closes the band without crossing
    // itself.
    out.push_back(O[(i + 1) % 4]);
    out.push_back(O[i]);
    std::vector<Pt> cl;
    bool outside = false;
    for (Pt p : q) {
      switch (i) {
        // Points inside the cell are pulled onto its edge, so the polygon has area only where the
        // wall bulges out.
        case 0: outside |= p.y < edge[0]; p.y = std::min(p.y, edge[0]); break;
        case 1: outside |= p.x > edge[1]; p.x = std::max(p.x, edge[1]); break;
        case 2: outside |= p.y > edge[2]; p.y = std::max(p.y, edge[2]); break;
        default: outside |= p.x < edge[3]; p.x = std::min(p.x, edge[3]); break;
      }
      cl.push_back(p);
    }
    if (!outside) continue;
    auto& in = w.in[static_cast<size_t>(i)];
    in = cl;
    if (i == 1 || i == 3) {
      in.push_back(Pt{edge[i], cl.back().y});
      in.push_back(Pt{edge[i], cl.front().y});
    } else {
      in.push_back(Pt{cl.back().x, edge[i]});
      in.push_back(Pt{cl.front().x, edge[i]});
    }
  }
  return w;
}

// The final rectangle decides which sides touch the board, while the pull applies to the cell as
// passed. A cell across the full width loses 10.2 of it.
Rect wallFrame(const BoardLayout& l, const Rect& r, const Rect& c) {
  Rect f = c;
  if (r.X < 0.5f) {
    f.X = c.X + 5.1f;
    f.W = c.W - 5.1f;
  }
  if (r.Y < 0.5f) {
    f.Y = c.Y + 5.1f;
    f.H = c.H - 5.1f;
  }
  if (r.X + r.W > l.w - 0.5f) f.W -= 5.1f;
  if (r.Y + r.H > l.contentH - 0.5f) f.H -= 5.1f;
  return f;
}

Bars trafficBars(const std::deque<app::Tick>& hist, int n, Rect rect, bool takeover) {
  Bars out;
  if (n <= 0) return out;
  // The whole history is asked, not just the last n ticks.
  if (!takeover && !moved(hist)) {
    out.baseline = true;
    return out;
  }
  int c = std::min(n, static_cast<int>(hist.size()));
  size_t first = hist.size() - static_cast<size_t>(c);
  float s = rect.W / static_cast<float>(n);
  // Starting at 1 avoids a division by zero when no tick has downloads.
  double peak = 1;
  for (size_t i = first; i < hist.size(); ++i) peak = std::max(peak, static_cast<double>(hist[i].Down));
  float bw = std::max(s - 1.2f, 0.5f);
  for (int i = 0; i < c; ++i) {
    const app::Tick& t = hist[first + static_cast<size_t>(i)];
    // Bars are aligned to the right: with 30 ticks for 90 slots the first stands in slot 60.
    float left = rect.X + static_cast<float>(i + n - c) * s + 0.5f;
    float bottom = rect.Y + rect.H;
    for (const char* route : kBarRoutes) {
      auto it = t.ByRoute.find(route);
      if (it == t.ByRoute.end() || it->second <= 0) continue;
      // The factor 1.05 leaves a little room above a bar as high as the peak. Segments stack
      // upwards in the order of kBarRoutes.
      float hh = static_cast<float>(static_cast<double>(it->second) * rect.H / peak / 1.05);
      bottom -= hh;
      out.segs.push_back(BarSeg{Rect{left, bottom, bw, hh}, route});
    }
  }
  return out;
}

}  // namespace zorel::ui::home
