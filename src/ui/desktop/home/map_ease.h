// The exit map's model and its moving values: one easing state per moving value, kept by a
// record key (what moves, the cell's view, the route group) so that no group id can land on
// another value's state; the targets set from each new model; and the arcs of the snapshot.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/desktop/home/map_geo.h"

namespace zorel::ui::home {

// Times are milliseconds on the painters' clock; 0 means "no move under way".
using Ms = double;

// cubic-bezier(x1, y1, x2, y2) evaluated at t.
double bezierAt(double x1, double y1, double x2, double y2, double t);

struct PaintEase {
  float from = 0, to = 0;
  Ms at0 = 0;
  float next = 0;
  bool pending = false;
  bool arcCurve = false;  // cubic-bezier(0.45, 0, 0.2, 1) instead of the default
  Ms dur = 0;             // 0: 700 ms
  float value(Ms now) const;
  // Starts a waiting move (at once under still) and gives the value now.
  float at(Ms now, bool still);
  bool moving(Ms now) const;
};

struct EaseKey {
  std::string what;   // "lon0", "lon1", "lat0", "lat1", "lat", "lon", "w", "a", "d", "grid"
  std::string view;   // the cell's view for widths and opacities, else empty
  std::string route;  // the route group; empty for range and grid; "you" has its own flag
  bool you = false;
  auto operator<=>(const EaseKey&) const = default;
};
using Eases = std::map<EaseKey, PaintEase>;
// The value of a key at a paint (0 for a key never set).
float easeAt(Eases& e, const EaseKey& k, Ms now, bool still);
bool anyMoving(const Eases& e, Ms now);

struct MapArc {
  std::string route;
  app::NodeView node;
  std::optional<app::Place> place;
  double share = 0;
  bool live = false;
  bool operator==(const MapArc& o) const {
    return route == o.route && node.Name == o.node.Name && node.Display == o.node.Display &&
           node.Delay == o.node.Delay && node.Tested == o.node.Tested && node.Refused == o.node.Refused &&
           node.Where->Source == o.node.Where->Source && samePlace(place, o.place) && share == o.share && live == o.live;
  }
  static bool samePlace(const std::optional<app::Place>& a, const std::optional<app::Place>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || (a->City == b->City && a->Lat == b->Lat && a->Lon == b->Lon && a->Flag == b->Flag);
  }
};
// The arcs of the snapshot, one per route group with a node in the snapshot, in route order.
// A place that is not finite or out of range counts as unknown.
std::vector<MapArc> mapArcs(const app::Snapshot& s, bool phone);

struct MapModel {
  std::optional<app::Place> you;
  std::vector<MapArc> arcs;
  double around = 120;
  float span = 1;
  Projection fitted, target;
  bool on = false, flowing = false;
  app::NodeView exit;
  bool exitOK = false;
};
// The model of a cell: view name, cell rectangle, legend width, the user's view.
MapModel mapModel(const app::Snapshot& s, bool phone, const std::string& view, float X, float Y, float W, float H,
                  float legend, const MapView& mv, const app::NodeView& exit, bool exitOK);

// Sets every key's target from the model; moved: the user moved the map (places and range
// jump).
void easeMap(Eases& e, bool moved, const std::string& view, const MapModel& m);

}  // namespace zorel::ui::home
