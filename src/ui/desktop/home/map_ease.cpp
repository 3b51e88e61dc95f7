/*
 * Turns a snapshot into a map model and moves the painted numbers smoothly towards it. mapModel
 * collects the arcs and fits the range around their places; easeMap writes the resulting targets
 * into the shared Eases map, and easeAt reads them at a paint. A changed target stays pending
 * until that read, which starts its clock, so setting a model needs no paint time. A key has to go
 * through easeMap before easeAt can give it a value other than 0.
 */
#include "ui/desktop/home/map_ease.h"

#include "ui/desktop/home/routes.h"

#include <algorithm>
#include <cmath>

namespace zorel::ui::home {

double bezierAt(double x1, double y1, double x2, double y2, double t) {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  auto bz = [](double a, double b, double u) { return 3 * a * u * (1 - u) * (1 - u) + 3 * b * u * u * (1 - u) + u * u * u; };
  // Solve x(u) = t by bisection (x is monotone for control x in [0, 1]).
  double lo = 0, hi = 1, u = t;
  // Forty halvings leave an interval of about 1e-12, finer than the float the eases keep.
  for (int i = 0; i < 40; ++i) {
    u = (lo + hi) / 2;
    if (bz(x1, x2, u) < t) lo = u;
    else hi = u;
  }
  return bz(y1, y2, u);
}

float PaintEase::value(Ms now) const {
  Ms d = dur > 0 ? dur : 700;
  if (at0 == 0) return to;
  float t = static_cast<float>((now - at0) / d);
  if (t >= 1) return to;
  double f = arcCurve ? bezierAt(0.45, 0, 0.2, 1, std::max(t, 0.0f)) : bezierAt(0.32, 0.86, 0.22, 1, std::max(t, 0.0f));
  return from + static_cast<float>(f) * (to - from);
}

float PaintEase::at(Ms now, bool still) {
  if (pending) {
    // The value shown now must be read before to and at0 change, so a redirected move goes on from
    // where it stands: 0 to 10, turned to 2 while at 6, runs from 6 to 2.
    from = value(now);
    to = next;
    at0 = now;
    pending = false;
    // With both ends equal, value gives the target whatever the time.
    if (still) from = to;
  }
  return value(now);
}

bool PaintEase::moving(Ms now) const {
  if (pending) return true;
  if (at0 == 0) return false;
  Ms d = dur > 0 ? dur : 700;
  return now - at0 < d;
}

float easeAt(Eases& e, const EaseKey& k, Ms now, bool still) {
  auto it = e.find(k);
  // The lookup must not insert: an entry made here would stand at 0, and setKey would then ease
  // from 0 instead of starting a new key at its target.
  if (it == e.end()) return 0;
  return it->second.at(now, still);
}

bool anyMoving(const Eases& e, Ms now) {
  for (const auto& [k, v] : e)
    if (v.moving(now)) return true;
  return false;
}

std::vector<MapArc> mapArcs(const app::Snapshot& s, bool phone) {
  std::vector<MapArc> out;
  NodeFinder nodes(s);
  for (const auto& r : s.Routes) {
    if (r.Direct) continue;
    const app::NodeView* n = nodes.find(r.Node);
    if (!n) continue;
    MapArc a;
    a.route = r.ID;
    a.node = *n;
    // The route's own test results, where the node has them, replace the node's general ones.
    if (auto it = n->Routes.find(r.ID); it != n->Routes.end()) {
      a.node.Delay = it->second.Delay;
      a.node.Tested = it->second.Tested;
      a.node.Refused = it->second.Refused;
      a.node.Error = it->second.Error;
      a.node.History = it->second.History;
    }
    if (n->Where->Place && placeOK(*n->Where->Place)) a.place = n->Where->Place;
    a.share = std::isfinite(r.Share) ? r.Share : 0;
    bool live = s.Takeover.On &&
                (s.Mode == "direct" ? r.ID == "direct" : s.Mode == "global" ? r.ID == "default" : true);
    // On the phone an arc counts as live by mode alone, even with takeover off.
    if (!live && phone) live = s.Mode == "direct" ? r.ID == "direct" : s.Mode == "global" ? r.ID == "default" : true;
    a.live = live;
    out.push_back(std::move(a));
  }
  return out;
}

MapModel mapModel(const app::Snapshot& s, bool phone, const std::string& view, float X, float Y, float W, float H,
                  float legend, const MapView& mv, const app::NodeView& exit, bool exitOK) {
  MapModel m;
  m.arcs = mapArcs(s, phone);
  m.flowing = s.Takeover.On;
  m.on = s.Takeover.On || phone;
  std::vector<app::Place> places;
  if (s.You && s.You->Place && placeOK(*s.You->Place)) {
    m.you = s.You->Place;
    m.around = s.You->Place->Lon;
    places.push_back(*s.You->Place);
  }
  for (const auto& a : m.arcs)
    if (a.place) places.push_back(*a.place);
  Fitted f = fitMap(places, view, m.around, X, Y, W, H, view == "expanded" ? 0 : legend);
  m.fitted = f.p;
  m.span = f.span;
  m.target = view == "expanded" ? viewOf(f.p, mv) : f.p;
  m.exit = exit;
  m.exitOK = exitOK;
  return m;
}

namespace {

void setKey(Eases& e, const EaseKey& k, float t, bool jumps, bool moved) {
  auto it = e.find(k);
  if (it == e.end()) {
    PaintEase pe;
    pe.from = pe.to = t;
    e.emplace(k, pe);
    return;
  }
  PaintEase& pe = it->second;
  // Compares with where the value will end, so setting the same target again does not restart a
  // move.
  float end = pe.pending ? pe.next : pe.to;
  if (t != end) {
    pe.next = t;
    pe.pending = true;
  }
  // Under the user's hand the range and places must keep up, so this drops a running or waiting
  // move.
  if (jumps && moved) {
    pe.from = pe.to = t;
    pe.at0 = 0;
    pe.pending = false;
  }
}

}  // namespace

void easeMap(Eases& e, bool moved, const std::string& view, const MapModel& m) {
  const Projection& t = m.target;
  double span = t.spanOr1();
  setKey(e, {"lon0", "", "", false}, static_cast<float>(t.lon0), true, moved);
  setKey(e, {"lon1", "", "", false}, static_cast<float>(t.lon1), true, moved);
  setKey(e, {"lat0", "", "", false}, static_cast<float>(t.lat0), true, moved);
  setKey(e, {"lat1", "", "", false}, static_cast<float>(t.lat1), true, moved);
  double ylat = m.you ? m.you->Lat : t.lat1 - 0.55 * (t.lat1 - t.lat0);
  // Dividing by span cancels the factor in fracOf, so an unknown place lands halfway across the
  // whole cell, not halfway across the fitted part; exits use 0.64.
  double ylon = m.you ? unwrap(m.you->Lon, m.around) : t.lon0 + (t.lon1 - t.lon0) * 0.5 / span;
  setKey(e, {"lat", "", "", true}, static_cast<float>(ylat), true, moved);
  setKey(e, {"lon", "", "", true}, static_cast<float>(ylon), true, moved);
  for (const auto& a : m.arcs) {
    double lat = a.place ? a.place->Lat : t.lat1 - 0.8 * (t.lat1 - t.lat0);
    double lon = a.place ? unwrap(a.place->Lon, m.around) : t.lon0 + (t.lon1 - t.lon0) * 0.64 / span;
    setKey(e, {"lat", "", a.route, false}, static_cast<float>(lat), true, moved);
    setKey(e, {"lon", "", a.route, false}, static_cast<float>(lon), true, moved);
    // A live arc's width grows with its share: 0.5 gives 1.2 + 1.4 = 2.6.
    float w = !m.on ? 0 : a.live ? static_cast<float>(1.2 + 2.8 * a.share) : 1;
    float av = !m.on ? 0 : a.live ? 0.9f : 0.3f;
    setKey(e, {"w", view, a.route, false}, w, false, moved);
    setKey(e, {"a", view, a.route, false}, av, false, moved);
    EaseKey dk{"d", "", a.route, false};
    setKey(e, dk, m.on ? 1 : 0, false, moved);
    // Set after setKey, because e[dk] on a missing key would create it at 0 and make a new arc
    // ease in.
    e[dk].arcCurve = true;
    e[dk].dur = 1100;
  }
  setKey(e, {"grid", "", "", false}, m.on ? 0.6f : 0.25f, false, moved);
}

}  // namespace zorel::ui::home
