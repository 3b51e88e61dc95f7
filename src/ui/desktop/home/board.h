// The home board's geometry and the small sums its cells draw from: the six cells' grid,
// where each stands with and without an open cell, the one-column stack of narrow windows,
// the form each cell's view takes, the kept tick history, the wavy lines and walls of the
// twisted borders and the traffic bars. Plain functions, no widgets.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/tick.h"

namespace zorel::ui::home {

struct Rect {
  float X = 0, Y = 0, W = 0, H = 0;
  bool operator==(const Rect&) const = default;
};

struct Pt {
  float x = 0, y = 0;
  bool operator==(const Pt&) const = default;
};

// The cells in grid order.
inline constexpr std::array<const char*, 6> kCells = {"hero", "map", "takeover", "routes", "traffic", "apps"};
// Index of a cell id in grid order; -1 for anything else.
int cellIndex(const std::string& id);

struct Tracks {
  std::array<float, 3> cols{};
  std::array<float, 5> rows{};
  bool operator==(const Tracks&) const = default;
};
Tracks defaultTracks();
Tracks shortTracks();
// The track weights with the given cell open ("" or an unknown id: the defaults).
Tracks tracks(const std::string& open);
// The cells' rectangles for the tracks on a w × h page, 1-px gaps, no outer margin.
std::map<std::string, Rect> boxes(const Tracks& t, float w, float h);

// What the one-column stack needs of the snapshot.
struct ColumnInput {
  bool sources = false;  // the snapshot lists download sources
  int routes = 0;        // route groups in the snapshot
};
// The one-column stack at width w and its total height.
std::pair<std::map<std::string, Rect>, float> columnBoxes(float w, const ColumnInput& in);

struct BoardLayout {
  std::array<Rect, 6> final{};
  std::array<Rect, 6> normal{};
  float w = 0, h = 0, contentH = 0;
  bool isShort = false;
  bool column = false;
  float heroH = 0;
  bool operator==(const BoardLayout&) const = default;
};
// The board for the open cell on a w × h page. devOpen: the takeover's developer section is
// unfolded; colY: the column's scroll offset remembered when the cell opened.
BoardLayout layBoard(const std::string& open, float w, float h, float colY, bool devOpen, const ColumnInput& in);

// ---- view forms ----
// The compact sub-form for a frame: "mini", "strip", "column" or "wide".
std::string subForm(float w, float h);
// The view name of a cell: "expanded" when open, "compact" while another is open (not in the
// one-column layout), else "normal".
std::string viewName(const std::string& id, const std::string& open, bool column);
// What one Escape does to the board: nothing while a rule is being edited; with the routes
// cell open on its rules tab and a service page showing, it closes the service page; else it
// folds the board (while a cell or a sub-view is open).
enum class EscapeStep { None, PopService, Fold };
EscapeStep escapeStep(const std::string& editing, const std::string& open, const std::string& sub,
                      const std::string& dtab, const std::string& svc);
// What a "normal" frame actually shows: "normal", or a compact sub-form when it is too low.
std::string normalFallback(const std::string& id, float w, float h);

// ---- tick history ----
bool moved(const std::deque<app::Tick>& hist);

// ---- twisted lines and walls ----
float lineBend(float t);
void wavyPolyline(std::vector<Pt>& out, bool vertical, float base, Pt start, Pt end);
struct Edges {
  bool left = false, top = false, right = false, bottom = false;
};
Edges edgesOf(const BoardLayout& l, const Rect& r);
// The right and bottom polylines a cell draws (empty when it is at that edge).
struct LinePaths {
  std::vector<Pt> right, bottom;
};
LinePaths cellLines(const Rect& cell, const Edges& e);
// The pieces a polyline is stroked in: [from, to] index pairs of at most 65 points.
std::vector<std::pair<int, int>> strokePieces(int n);
struct Wobbly {
  std::vector<Pt> pts;
  std::array<int, 4> corners{};
};
Wobbly wobblyFrame(float x, float y, float w, float h, float radius, float amplitude, float step, float phase);
void smoothPolyline(const std::vector<Pt>& p, std::vector<Pt>& into);
// The open cell's wall: per side (top, right, bottom, left) its wavy line, the band between it
// and a rectangle 3.4 outside the cell, and its bulges beyond the cell's edge (closed polygons;
// a side without bulges has none). Empty when the frame is degenerate. `side` holds the wall's
// own points of each side, the controls of its curve (`line` is that curve flattened).
struct WallPaths {
  std::array<std::vector<Pt>, 4> line, out, in, side;
  bool empty() const { return line[0].empty(); }
};
WallPaths buildWall(const Rect& cell, const Rect& frame, float amplitude, float phase);
// The frame of a wall: the cell, pulled 5.1 inwards at the board's edges.
Rect wallFrame(const BoardLayout& l, const Rect& finalRect, const Rect& cell);

// ---- traffic bars ----
inline constexpr std::array<const char*, 5> kBarRoutes = {"direct", "dev", "ai", "default", "media"};
struct BarSeg {
  Rect r;
  std::string route;
  bool operator==(const BarSeg&) const = default;
};
// The segments of the traffic chart for the last n ticks drawn into rect. takeover: traffic
// is taken over. An empty list with baseline set means: draw only the bottom hair line.
struct Bars {
  std::vector<BarSeg> segs;
  bool baseline = false;
  bool operator==(const Bars&) const = default;
};
Bars trafficBars(const std::deque<app::Tick>& hist, int n, Rect rect, bool takeover);

}  // namespace zorel::ui::home
