// The exit map's geometry, free of drawing: the equirectangular range fitted around the
// user's place and the exits, the user's zoom and shift over it, the drag, wheel and pinch
// steps, and the one-degree land mask with the lattice of land dots.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "app/snapshot.h"

namespace zorel::ui::home {

struct Projection {
  double lon0 = 0, lon1 = 0, lat0 = 0, lat1 = 0;
  double aspect = 0;
  float span = 0;  // fraction of the cell's width lon0…lon1 covers; ≤ 0 counts as 1
  bool operator==(const Projection&) const = default;
  float spanOr1() const { return span > 0 ? span : 1.0f; }
};

struct MapView {
  double zoom = 0, dlon = 0, dlat = 0;  // zoom 0 counts as 1
  bool operator==(const MapView&) const = default;
};

// A press on the map: where the pointer was last used and whether it turned into a drag.
struct MapPress {
  float x = 0, y = 0;
  bool dragged = false;
};

// A usable place: finite coordinates within ±90° latitude and ±1e6° longitude (anything else
// is left out of the map).
bool placeOK(const app::Place& p);
// lon brought within 180° of around.
double unwrap(double lon, double around);

Projection fit(const std::vector<app::Place>& places, double around, double aspect);
struct Fitted {
  Projection p;
  float span = 1;
};
Fitted fitMap(const std::vector<app::Place>& places, const std::string& view, double around, float X, float Y,
              float W, float H, float legend);
// The range shown under a view.
Projection viewOf(const Projection& fitted, const MapView& v);
MapView clampView(MapView v, const Projection& fitted);
MapView panView(MapView v, const Projection& fitted, float W, float H, float dx, float dy);
MapView zoomView(MapView v, const Projection& fitted, float W, float H, float x, float y, double factor);

// A place as fractions of the cell under a projection.
struct Frac {
  double x = 0, y = 0;
};
Frac fracOf(const Projection& p, double lon, double lat);

// ---- land ----
extern const char* const kLandMask;  // base64 of 8,100 bytes
// The decoded mask (8,100 bytes; empty when the text is broken).
const std::vector<unsigned char>& landBits();
bool landAt(int row, int col);
// Calls dot for each lattice point (ox + k·pitch, oy + m·pitch) inside the rectangle that
// lies on land.
void landDots(const Projection& p, float X, float Y, float W, float H, float pitch, float ox, float oy,
              const std::function<void(float, float)>& dot);

// ---- input ----
// What one pointer step does to the map.
struct InputStep {
  bool pan = false, fold = false;
  float dx = 0, dy = 0;
};
// Press, move and release of the primary button; other buttons do nothing.
void pressAt(std::unique_ptr<MapPress>& press, bool primary, float x, float y);
InputStep moveTo(std::unique_ptr<MapPress>& press, bool otherButton, float x, float y);
InputStep release(std::unique_ptr<MapPress>& press, bool cancelled);

}  // namespace zorel::ui::home
