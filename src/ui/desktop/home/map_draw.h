// What the exit map paints, as plain sums: the geometry of one paint (the eased range, You and
// each exit as fractions of the cell, the world's copies and the lattice pitch), the arc-length
// curve of an arc, where marks merge, where labels go, and the comets' tails.
#pragma once

#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "ui/desktop/home/map_ease.h"
#include "ui/base/theme/color.h"

namespace zorel::ui::home {

struct Drawn {
  float x = 0, y = 0;
  std::string label;
  bool known = false, head = false;
  std::string route;
  float wv = 0, av = 0, draw = 0, off = 0;
  bool operator==(const Drawn&) const = default;
};

struct MapGeom {
  Ms at = -1;
  float X = 0, Y = 0, W = 0, H = 0;
  Projection pr;
  float yx = 0, yy = 0;
  std::vector<Drawn> ds;
  float anchorX = 0, anchorY = 0;
  float grid = 0;
  float home = 0;
  std::vector<float> copies;
  float pitch = 7;
  bool easing = false;
  bool valid = false;
};

// The city's name for an exit label in the current language.
std::string exitLabel(const MapArc& a);
// Fills g for a paint at now of the rectangle (reusing it when made for the same time and
// rectangle).
void mapGeometry(MapGeom& g, const MapModel& m, Eases& e, const std::string& view, Ms now, bool still, float X,
                 float Y, float W, float H);
// The world's copies: offsets (at most 4) for the marks spanning minX…maxX (fractions).
std::vector<float> worldCopies(float X, float W, float worldW, float minX, float maxX, float* home);

// ---- curves ----
struct Along {
  std::vector<std::pair<float, float>> pts;  // 49 samples
  std::vector<float> lens;                   // cumulative lengths
  float length = 0;
  std::pair<float, float> at(float u) const;
};
Along alongQuad(float x0, float y0, float cx, float cy, float x1, float y1);
// Segments per third of a known arc: int(draw × length / 66) within 3…8.
int arcSegments(float draw, float length);
// The comet's tail as a fraction of the arc: 64 px, at most a fifth.
float tailFraction(float length);

// ---- marks and labels ----
struct Rect2 {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect2&) const = default;
};
struct Mark {
  float x = 0, y = 0;
  std::string label;
  bool known = false, head = false;
  // Half the square the mark takes.
  float half(const std::string& marker) const;
};
// Marks of one copy from the drawn exits at screen points; exits within 4 px of a mark of the
// same known-ness join it; a label seen before adds nothing; faint exits are skipped.
std::vector<Mark> mergeMarks(const std::vector<Drawn>& ds, const std::function<std::pair<float, float>(const Drawn&)>& at);
float overlapArea(const Rect2& a, const Rect2& b);
// The best candidate against the bounds and the occupied rectangles, and its score.
std::pair<Rect2, float> bestSpot(const std::vector<Rect2>& cands, const Rect2& bounds, const std::vector<Rect2>& occupied);
// Right, left, below, above of a mark; a zero rectangle when phoneNormal and nothing scores
// under 1. The chosen spot joins occupied.
Rect2 labelSpot(float x, float y, float half, float gap, float w, float h, const Rect2& bounds, bool phoneNormal,
                std::vector<Rect2>& occupied);

// ---- text sizes ----
// A process-wide cache of measured label sizes, emptied whole when it reaches 512 entries.
struct SpanKey {
  std::string font;
  float size = 0;
  int weight = 0;
  bool padded = false;
  std::string text;
  auto operator<=>(const SpanKey&) const = default;
};
std::pair<float, float> cachedSpanSize(const SpanKey& k, const std::function<std::pair<float, float>()>& measure);
size_t spanCacheSize();
void clearSpanCache();

// The route cards' entry delays: 120 ms + 40 ms per position.
int cardDelay(int position);

// ---- the phone's speed badge ----
// What the badge on a W × H phone map should keep clear of: You's dot and label, then each
// arc's exit dot and, for the hero's exit, its label (14 px per character of the city's name
// in the current language, plus 8).
std::vector<Rect2> speedAvoid(const MapModel& m, float W, float H);
// The badge's 96 × 20 rectangle: the corner (top left, top right, bottom left, bottom right)
// that overlaps avoid least; a later corner wins only by more than one square pixel.
Rect2 speedSpot(const std::vector<Rect2>& avoid, float w, float h);

}  // namespace zorel::ui::home
