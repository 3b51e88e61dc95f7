/*
 * Works out where things go on the exit map, without painting. mapGeometry turns the model and the
 * current ease values into fractions of the cell, one Drawn per arc, plus the pixel offsets at
 * which the world repeats. mergeMarks takes those Drawn entries and a caller's pixel mapping and
 * gives marks, and labelSpot places labels one after another through a shared occupied list.
 * alongQuad tabulates a curve once so that Along::at can look up points by distance. The text size
 * cache is the state shared between threads, and spanMu guards it.
 */
#include "ui/desktop/home/map_draw.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "geo/geo.h"
#include "i18n/i18n.h"

namespace zorel::ui::home {

// a.node.Where must not be null when the arc has no place, as it is read unchecked.
std::string exitLabel(const MapArc& a) {
  if (a.place) return geo::Display(a.place->City, i18n::Lang());
  if (a.node.Where->Source == "locating") return std::string(i18n::T("定位中…", "Locating…"));
  return std::string(i18n::T("位置未知", "Unknown location"));
}

// Offsets in px at which the content, widened by 180 px on both sides, still touches the cell.
// With X 0, W 700, worldW 700, minX 0.2 and maxX 0.8, left is -40 and right 740; k starts at -2,
// which ends at -660 and is skipped, then -700, 0 and 700 are kept, and home is 0. worldW must be
// above zero.
std::vector<float> worldCopies(float X, float W, float worldW, float minX, float maxX, float* home) {
  std::vector<float> copies;
  float left = minX * W + X - 180, right = maxX * W + X + 180;
  double k = std::floor((X - right) / worldW);
  for (int i = 0; i < 4; ++i) {
    double offset = k * worldW;
    if (left + offset > X + W) break;
    if (right + offset >= X) copies.push_back(static_cast<float>(offset));
    k += 1;
  }
  // Callers can count on at least one copy, so copies[0] below exists.
  if (copies.empty()) copies.push_back(0);
  float best = copies[0];
  for (float c : copies)
    if (std::abs(c) < std::abs(best)) best = c;
  if (home) *home = best;
  return copies;
}

// Fills g for one moment and rectangle; a second call with the same ones returns at once. The
// model, eases, view and still are not compared, so a change to them at the same now shows only if
// g.valid was cleared.
void mapGeometry(MapGeom& g, const MapModel& m, Eases& e, const std::string& view, Ms now, bool still, float X,
                 float Y, float W, float H) {
  if (g.valid && g.at == now && g.X == X && g.Y == Y && g.W == W && g.H == H) return;
  // Only the states read here decide whether another frame is wanted: a state left waiting by
  // a group that went, or by a cell of another size, would otherwise ask for frames for good.
  bool easing = false;
  // A missing state reads as 0 and leaves easing alone.
  auto ea = [&](const EaseKey& k) {
    auto it = e.find(k);
    if (it == e.end()) return 0.0f;
    float v = it->second.at(now, still);
    easing = easing || it->second.moving(now);
    return v;
  };
  g.at = now;
  g.X = X;
  g.Y = Y;
  g.W = W;
  g.H = H;
  // Takes the target's other settings, then replaces its four bounds with their eased values, so
  // everything below follows the moving range.
  g.pr = m.target;
  g.pr.lon0 = ea({"lon0", "", "", false});
  g.pr.lon1 = ea({"lon1", "", "", false});
  g.pr.lat0 = ea({"lat0", "", "", false});
  g.pr.lat1 = ea({"lat1", "", "", false});
  const Projection& pr = g.pr;
  double s = pr.spanOr1();
  double dLon = pr.lon1 - pr.lon0, dLat = pr.lat1 - pr.lat0;
  // Keeps the divisions below finite when a range is empty, as when its states are missing.
  if (dLon == 0) dLon = 1;
  if (dLat == 0) dLat = 1;
  g.yx = static_cast<float>(s * (ea({"lon", "", "", true}) - pr.lon0) / dLon);
  // Latitude counts down from the top edge: with lat1 80 and lat0 -60, latitude 45 gives 35 / 140
  // = 0.25.
  g.yy = static_cast<float>((pr.lat1 - ea({"lat", "", "", true})) / dLat);
  g.ds.resize(m.arcs.size());
  for (size_t i = 0; i < m.arcs.size(); ++i) {
    const MapArc& a = m.arcs[i];
    Drawn& d = g.ds[i];
    d.label = exitLabel(a);
    d.x = static_cast<float>(s * (ea({"lon", "", a.route, false}) - pr.lon0) / dLon);
    d.y = static_cast<float>((pr.lat1 - ea({"lat", "", a.route, false})) / dLat);
    d.draw = ea({"d", "", a.route, false});
    d.wv = ea({"w", view, a.route, false});
    d.av = ea({"a", view, a.route, false});
    // exitOK is tested before exit.Where is dereferenced; keep that order.
    d.head = m.exitOK && a.place && m.exit.Where->Place && a.place->City == m.exit.Where->Place->City;
    d.known = a.place.has_value();
    d.route = a.route;
    d.off = 0.37f * static_cast<float>(i);
  }
  if (m.you) {
    g.anchorX = g.yx;
    g.anchorY = g.yy;
  } else {
    // Without a user's place the anchor is longitude 0, latitude 0.
    g.anchorX = static_cast<float>(s * (0 - pr.lon0) / dLon);
    g.anchorY = static_cast<float>(pr.lat1 / dLat);
  }
  double worldW = s * W * 360 / dLon;
  // Written as a negation so that NaN also lands here, along with zero and negative widths.
  if (!(worldW > 0) || !std::isfinite(worldW)) {
    g.pitch = 7;
    g.home = 0;
    g.copies = {0};
  } else {
    // A whole number of columns spans the world, so a copy shifted by worldW falls on the same
    // grid: 1000 px gives 143 columns of about 6.993 px, where a fixed 7 would drift at each
    // repeat.
    double cols = std::max(1.0, std::round(worldW / 7));
    g.pitch = static_cast<float>(worldW / cols);
    float minX = g.yx, maxX = g.yx;
    for (const auto& d : g.ds) {
      minX = std::min(minX, d.x);
      maxX = std::max(maxX, d.x);
    }
    g.copies = worldCopies(X, W, static_cast<float>(worldW), minX, maxX, &g.home);
  }
  g.grid = ea({"grid", "", "", false});
  g.easing = easing;
  g.valid = true;
}

// The point at share u of the length, not of the curve's parameter. u is clamped to 0..1, and a
// non-empty table must have the 49 entries alongQuad makes, since the search runs to index 48.
std::pair<float, float> Along::at(float u) const {
  if (pts.empty()) return {0, 0};
  float s = std::min(std::max(u, 0.0f), 1.0f) * length;
  size_t i = 1;
  while (i < 48 && s > lens[i]) ++i;
  float span = lens[i] - lens[i - 1];
  // Coinciding samples give a zero span, which must not be divided by.
  float q = span > 0 ? (s - lens[i - 1]) / span : 0;
  return {pts[i - 1].first + q * (pts[i].first - pts[i - 1].first), pts[i - 1].second + q * (pts[i].second - pts[i - 1].second)};
}

// Samples the quadratic curve at 49 even steps of t and sums the chords. lens starts at 0, so the
// first segment has a lower end to interpolate from.
Along alongQuad(float x0, float y0, float cx, float cy, float x1, float y1) {
  Along a;
  a.pts.reserve(49);
  a.lens.reserve(49);
  for (int i = 0; i <= 48; ++i) {
    float t = static_cast<float>(i) / 48, u = 1 - t;
    a.pts.emplace_back(u * u * x0 + 2 * u * t * cx + t * t * x1, u * u * y0 + 2 * u * t * cy + t * t * y1);
    if (i == 0) a.lens.push_back(0);
    else a.lens.push_back(a.lens.back() + std::hypot(a.pts[i].first - a.pts[i - 1].first, a.pts[i].second - a.pts[i - 1].second));
  }
  a.length = a.lens.back();
  return a;
}

// Length 400 fully drawn gives 6; short arcs stay at 3 and long ones stop at 8.
int arcSegments(float draw, float length) { return std::clamp(static_cast<int>(draw * length / 66), 3, 8); }

// A 64 px tail, capped at a fifth of the arc: 640 px gives 0.1, and anything under 320 px gives
// 0.2.
float tailFraction(float length) { return std::min(64 / std::max(length, 1.0f), 0.2f); }

// Unknown is tested first, so it wins over head.
float Mark::half(const std::string& marker) const {
  if (!known) return 10;
  if (head && marker != "cross") return 8;
  return marker.empty() ? 5 : 6;
}

// One mark per label, placed by the first visible arc that has it; different labels that nearly
// coincide share a mark.
std::vector<Mark> mergeMarks(const std::vector<Drawn>& ds, const std::function<std::pair<float, float>(const Drawn&)>& at) {
  std::vector<Mark> marks;
  std::vector<std::string> seen;
  for (const auto& d : ds) {
    // Skipped before its label is noted, so a faded arc can't hide a visible one of the same name.
    if (d.av < 0.05f) continue;
    if (std::find(seen.begin(), seen.end(), d.label) != seen.end()) continue;
    seen.push_back(d.label);
    auto [x, y] = at(d);
    bool merged = false;
    for (auto& mk : marks) {
      // Distance is measured to the mark's first position, which never moves: with marks on one
      // row at x 100, 103 and 106, the second joins the first and the third stands alone.
      if (mk.known == d.known && std::abs(mk.x - x) < 4 && std::abs(mk.y - y) < 4) {
        mk.label += " · " + d.label;
        mk.head = mk.head || d.head;
        merged = true;
        break;
      }
    }
    if (!merged) marks.push_back({x, y, d.label, d.known, d.head});
  }
  return marks;
}

float overlapArea(const Rect2& a, const Rect2& b) {
  // Both sides are clamped before multiplying, or two negative gaps would give a positive area.
  float w = std::max(0.0f, std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
  float h = std::max(0.0f, std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y));
  return w * h;
}

// Lowest score wins, ties to the earlier candidate. Area outside the bounds costs four times as
// much as overlap: a 50 × 10 label sticking out 5 px scores 200.
std::pair<Rect2, float> bestSpot(const std::vector<Rect2>& cands, const Rect2& bounds, const std::vector<Rect2>& occupied) {
  Rect2 best;
  float bestScore = 0;
  bool first = true;
  for (const auto& c : cands) {
    float score = 0;
    bool inside = c.x >= bounds.x && c.y >= bounds.y && c.x + c.w <= bounds.x + bounds.w && c.y + c.h <= bounds.y + bounds.h;
    if (!inside) score += 4 * (c.w * c.h - overlapArea(c, bounds));
    for (const auto& o : occupied) score += overlapArea(c, o);
    if (first || score < bestScore) {
      best = c;
      bestScore = score;
      first = false;
    }
    // Practically free, so later candidates aren't tried; the order of cands is therefore the
    // order of preference.
    if (score < 1) break;
  }
  return {best, bestScore};
}

// Tries right, left, below, then above the mark. The chosen spot joins occupied, so labels placed
// earlier have priority over later ones.
Rect2 labelSpot(float x, float y, float half, float gap, float w, float h, const Rect2& bounds, bool phoneNormal,
                std::vector<Rect2>& occupied) {
  std::vector<Rect2> cands = {{x + gap, y - h / 2, w, h},
                              {x - gap - w, y - h / 2, w, h},
                              {x - w / 2, y + half + 3, w, h},
                              {x - w / 2, y - half - 3 - h, w, h}};
  auto [r, score] = bestSpot(cands, bounds, occupied);
  // Here a label that would collide or stick out is dropped with a default Rect2, and takes up no
  // space; elsewhere the least bad spot is used.
  if (phoneNormal && score >= 1) return {};
  occupied.push_back(r);
  return r;
}

namespace {
std::shared_mutex spanMu;
// Touch the map only with spanMu held.
std::map<SpanKey, std::pair<float, float>>& spanCache() {
  static std::map<SpanKey, std::pair<float, float>> c;
  return c;
}
}  // namespace

std::pair<float, float> cachedSpanSize(const SpanKey& k, const std::function<std::pair<float, float>()>& measure) {
  {
    // This lock must end before the exclusive one below, as a shared_mutex can't be upgraded. The
    // size is returned by value because another thread may clear the map.
    std::shared_lock lock(spanMu);
    auto it = spanCache().find(k);
    if (it != spanCache().end()) return it->second;
  }
  // Runs unlocked, so slow measuring blocks nobody; two threads may measure the same key, and the
  // later result is stored.
  auto v = measure();
  std::unique_lock lock(spanMu);
  // Emptied whole at 512 entries, which bounds the cache without tracking use.
  if (spanCache().size() >= 512) spanCache().clear();
  spanCache()[k] = v;
  return v;
}

size_t spanCacheSize() {
  std::shared_lock lock(spanMu);
  return spanCache().size();
}

void clearSpanCache() {
  std::unique_lock lock(spanMu);
  spanCache().clear();
}

// Positions 0 and 2 give 120 and 200; negative ones count as 0.
int cardDelay(int position) { return 120 + 40 * std::max(position, 0); }

namespace {
// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx), so "東京" is 2, not 6.
size_t Runes(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}
}  // namespace

// Uses the target range rather than the eased one, so the rectangles don't shift while the map
// moves. Missing or invalid places fall back to fixed fractions of the map.
std::vector<Rect2> speedAvoid(const MapModel& m, float W, float H) {
  std::vector<Rect2> out;
  auto at = [&](const std::optional<app::Place>& p, double fx, double fy) {
    if (!p || !placeOK(*p)) return std::make_pair(fx, fy);
    Frac f = fracOf(m.target, unwrap(p->Lon, m.around), p->Lat);
    return std::make_pair(f.x, f.y);
  };
  auto [yx, yy] = at(m.you, 0.5, 0.55);
  float x = static_cast<float>(yx) * W, y = static_cast<float>(yy) * H;
  out.push_back({x - 10, y - 10, 20, 20});
  out.push_back({x + 6, y - 24, 30, 22});
  for (const MapArc& a : m.arcs) {
    auto [ax, ay] = at(a.place, 0.64, 0.8);
    float ex = static_cast<float>(ax) * W, ey = static_cast<float>(ay) * H;
    out.push_back({ex - 10, ey - 10, 20, 20});
    bool head = m.exitOK && a.place && m.exit.Where->Place && a.place->City == m.exit.Where->Place->City;
    if (head) {
      float n = static_cast<float>(Runes(geo::Display(a.place->City, i18n::Lang())));
      // Width is estimated at 14 px a character, without measuring: five characters reserve 78 px.
      out.push_back({ex + 8, ey - 11, 14 * n + 8, 22});
    }
  }
  return out;
}

// Picks a corner for a 96 × 20 badge; on a 300 × 200 map the right corners start at x 192 and the
// bottom ones at y 172.
Rect2 speedSpot(const std::vector<Rect2>& avoid, float w, float h) {
  const float bw = 96, bh = 20;
  Rect2 corners[] = {{12, 8, bw, bh}, {w - 12 - bw, 8, bw, bh}, {12, h - 8 - bh, bw, bh}, {w - 12 - bw, h - 8 - bh, bw, bh}};
  auto overlap = [&](const Rect2& r) {
    float sum = 0;
    for (const Rect2& o : avoid) {
      float iw = std::max(0.0f, std::min(r.x + r.w, o.x + o.w) - std::max(r.x, o.x));
      float ih = std::max(0.0f, std::min(r.y + r.h, o.y + o.h) - std::max(r.y, o.y));
      sum += iw * ih;
    }
    return sum;
  };
  Rect2 best = corners[0];
  float least = overlap(best);
  for (int i = 1; i < 4; ++i) {
    float o = overlap(corners[i]);
    // A later corner must be better by more than 1 px², so rounding noise can't move the badge
    // from an earlier one.
    if (o < least - 1) {
      least = o;
      best = corners[i];
    }
  }
  return best;
}

}  // namespace zorel::ui::home
