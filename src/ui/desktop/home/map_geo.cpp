/*
 * Works out which part of the world the map shows, turns pointer input into changes of that part,
 * and finds the lattice points on land. fitMap widens the range from fit to leave room for labels
 * and a side legend; viewOf then lays the user's zoom and shift over it without altering the
 * fitted range. panView and zoomView start from viewOf and end in clampView, so their results stay
 * within its limits. Longitudes are compared on one turn of the globe, which unwrap picks around a
 * reference.
 */
#include "ui/desktop/home/map_geo.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zorel::ui::home {

bool placeOK(const app::Place& p) {
  return std::isfinite(p.Lat) && std::isfinite(p.Lon) && std::abs(p.Lat) <= 90 && std::abs(p.Lon) <= 1e6;
}

double unwrap(double lon, double around) {
  if (!std::isfinite(lon) || !std::isfinite(around)) return lon;
  // One step, whatever the distance: a loop of ±360 makes no progress on huge values. Halfway
  // round lands where stepping by 360 towards the reference would stop: +180 coming from the
  // east, −180 coming from the west.
  double d0 = lon - around;
  double d = std::remainder(d0, 360.0);
  // On a half turn remainder may give either sign: 540 yields −180, which the sign of d0 turns
  // into 180.
  if (std::abs(d) == 180) d = d0 > 0 ? 180 : -180;
  return around + d;
}

Projection fit(const std::vector<app::Place>& places, double around, double aspect) {
  double minLon = 1e9, maxLon = -1e9, minLat = 1e9, maxLat = -1e9;
  for (const auto& p : places) {
    if (!placeOK(p)) continue;
    double lon = unwrap(p.Lon, around);
    minLon = std::min(minLon, lon);
    maxLon = std::max(maxLon, lon);
    minLat = std::min(minLat, p.Lat);
    maxLat = std::max(maxLat, p.Lat);
  }
  // Still inverted when no place was usable, so a default range stands in.
  if (minLon > maxLon) {
    minLon = 96;
    maxLon = 150;
    minLat = -4;
    maxLat = 46;
  }
  double midLon = (minLon + maxLon) / 2, midLat = (minLat + maxLat) / 2;
  double c = std::cos(midLat * M_PI / 180);
  // The minimum spans stop a single place from filling the map. With one at latitude 30 the range
  // starts as 52° by 34.8°, and an aspect of 2 widens it to about 80.4° (2 × 34.8 / cos 30°).
  double w = 1.3 * std::max(maxLon - minLon, 40.0), h = 1.45 * std::max(maxLat - minLat, 24.0);
  if (aspect > c * w / h) w = aspect * h / c;
  else h = c * w / aspect;
  if (w > 300) {
    h = 300 * c / aspect;
    w = 300;
  }
  double hh = std::min(h, 150.0), half = hh / 2;
  // Keeps the range between −75° and 80° before the shift below, which moves it south by 4% of its
  // height and so lifts the places slightly above the middle.
  double centre = std::max(half - 75, std::min(80 - half, midLat));
  Projection p;
  p.lon0 = midLon - w / 2;
  p.lon1 = midLon + w / 2;
  p.lat0 = centre - half - 0.04 * hh;
  p.lat1 = centre + half - 0.04 * hh;
  p.aspect = aspect;
  p.span = 0;
  return p;
}

Fitted fitMap(const std::vector<app::Place>& places, const std::string& view, double around, float X, float Y,
              float W, float H, float legend) {
  (void)X;
  (void)Y;
  float s = 1;
  bool expanded = view == "expanded";
  if (expanded) {
    if (W > 600) s = (W - 300) / W;
  } else if (legend > 0 && W > 3 * legend) {
    s = (W - legend - 28) / W;
  }
  Projection p = fit(places, around, s * W / std::max(H, 1.0f));
  p.span = s;
  std::vector<const app::Place*> ok;
  for (const auto& pl : places)
    if (placeOK(pl)) ok.push_back(&pl);
  if (!expanded && W >= 300 && H >= 170 && !ok.empty()) {
    double maxLat = -1e9, minLat = 1e9;
    for (const auto* pl : ok) {
      maxLat = std::max(maxLat, pl->Lat);
      minLat = std::min(minLat, pl->Lat);
    }
    double k = 44.0 / H;
    // Solves for the top edge that puts the northernmost place 44 px down. With H = 220, k is 0.2;
    // for lat0 = 0 and maxLat = 40 the edge is 40 / 0.8 = 50, and 10 of 50 degrees is 44 px.
    double top = (maxLat - k * p.lat0) / (1 - k);
    if (top > p.lat1) {
      // Longitude grows by the same ratio to keep the scale; this needs the old lat1, so it comes
      // before the assignment.
      double g = ((top - p.lat0) / (p.lat1 - p.lat0) - 1) * (p.lon1 - p.lon0) / 2;
      p.lat1 = top;
      p.lon0 -= g;
      p.lon1 += g;
    }
    k = 24.0 / H;
    double bottom = (minLat - k * p.lat1) / (1 - k);
    if (p.lat0 > bottom) {
      double g = ((p.lat1 - bottom) / (p.lat1 - p.lat0) - 1) * (p.lon1 - p.lon0) / 2;
      p.lat0 = bottom;
      p.lon0 -= g;
      p.lon1 += g;
    }
  }
  return {p, s};
}

Projection viewOf(const Projection& f, const MapView& v) {
  double z = v.zoom == 0 ? 1 : v.zoom;
  double cx = (f.lon0 + f.lon1) / 2 + v.dlon, cy = (f.lat0 + f.lat1) / 2 + v.dlat;
  double hw = (f.lon1 - f.lon0) / z / 2, hh = (f.lat1 - f.lat0) / z / 2;
  Projection q = f;
  q.lon0 = cx - hw;
  q.lon1 = cx + hw;
  q.lat0 = cy - hh;
  q.lat1 = cy + hh;
  return q;
}

MapView clampView(MapView v, const Projection& f) {
  Projection q = viewOf(f, v);
  double half = (q.lat1 - q.lat0) / 2, lo = half - 90, hi = 90 - half;
  // A range taller than 180° cannot fit between the poles, so it is centred on the equator.
  if (lo > hi) lo = hi = 0;
  double mid = (q.lat0 + q.lat1) / 2;
  v.dlat += std::max(lo, std::min(hi, mid)) - mid;
  if (std::isfinite(v.dlon)) v.dlon = std::remainder(v.dlon, 360.0);
  else v.dlon = 0;
  return v;
}

MapView panView(MapView v, const Projection& f, float W, float H, float dx, float dy) {
  Projection q = viewOf(f, v);
  double s = f.spanOr1();
  // Dragging right shows what lies further west, hence the minus. The longitudes cover just W × s
  // pixels, so the shift is measured against that width.
  v.dlon -= (q.lon1 - q.lon0) * dx / (W * s);
  v.dlat += (q.lat1 - q.lat0) * dy / H;
  return clampView(v, f);
}

MapView zoomView(MapView v, const Projection& f, float W, float H, float x, float y, double factor) {
  Projection q = viewOf(f, v);
  double s = f.spanOr1();
  double fx = x / (W * s), fy = y / H;
  double lonAt = q.lon0 + (q.lon1 - q.lon0) * fx, latAt = q.lat1 - (q.lat1 - q.lat0) * fy;
  double L = f.lon1 - f.lon0, A = f.lat1 - f.lat0;
  double z = v.zoom == 0 ? 1 : v.zoom;
  // Limits the view to 170° of latitude and 360° of longitude at the wide end and 8° of longitude
  // at the near end. The lower bound is applied last and wins if the two conflict.
  double nz = std::max(std::max(A / 170, L / 360), std::min(z * factor, L / 8));
  v.zoom = nz;
  double nw = L / nz, nh = A / nz;
  // Keeps the longitude under the pointer in place: at fx = 0.25 with lonAt = 110 and nw = 20, the
  // range starts at 105 and its centre is 115.
  v.dlon = (lonAt - fx * nw) + nw / 2 - (f.lon0 + f.lon1) / 2;
  v.dlat = (latAt + fy * nh) - nh / 2 - (f.lat0 + f.lat1) / 2;
  return clampView(v, f);
}

Frac fracOf(const Projection& p, double lon, double lat) {
  double s = p.spanOr1();
  return {s * (lon - p.lon0) / (p.lon1 - p.lon0), (p.lat1 - lat) / (p.lat1 - p.lat0)};
}

// ---- land ----

const std::vector<unsigned char>& landBits() {
  static const std::vector<unsigned char> bits = [] {
    std::vector<unsigned char> out;
    auto val = [](char c) -> int {
      if (c >= 'A' && c <= 'Z') return c - 'A';
      if (c >= 'a' && c <= 'z') return c - 'a' + 26;
      if (c >= '0' && c <= '9') return c - '0' + 52;
      if (c == '+') return 62;
      if (c == '/') return 63;
      return -1;
    };
    uint32_t acc = 0;
    int n = 0;
    for (const char* p = kLandMask; *p; ++p) {
      int v = val(*p);
      if (v < 0) return std::vector<unsigned char>{};
      acc = (acc << 6) | static_cast<uint32_t>(v);
      if (++n == 4) {
        out.push_back(static_cast<unsigned char>(acc >> 16));
        out.push_back(static_cast<unsigned char>(acc >> 8));
        out.push_back(static_cast<unsigned char>(acc));
        acc = 0;
        n = 0;
      }
    }
    // 8,100 bytes are 360 × 180 bits and come from 10,800 characters without padding, so "="
    // counts as an error too.
    if (n != 0 || out.size() != 8100) return std::vector<unsigned char>{};
    return out;
  }();
  return bits;
}

bool landAt(int row, int col) {
  if (row < 0 || row > 179) return false;
  col = ((col % 360) + 360) % 360;
  const auto& b = landBits();
  if (b.size() != 8100) return false;
  int i = 360 * row + col;
  // Bits run from the lowest up: row 1, column 10 is cell 370, bit 2 of byte 46.
  return (b[static_cast<size_t>(i / 8)] >> (i % 8)) & 1;
}

void landDots(const Projection& p, float X, float Y, float W, float H, float pitch, float ox, float oy,
              const std::function<void(float, float)>& dot) {
  // A pitch of zero or less would never end the loops; the negated test also catches NaN.
  if (!(pitch > 0) || p.lon1 == p.lon0 || p.lat1 == p.lat0 || W <= 0 || H <= 0) return;
  double s = p.spanOr1();
  double pxLon = s * W / (p.lon1 - p.lon0), pxLat = H / (p.lat1 - p.lat0);
  // The lattice hangs on (ox, oy), not on the rectangle: with ox = 0, pitch 7 and X = 100, the
  // first column is at 105.
  double x0 = ox + std::ceil((X - ox) / pitch) * pitch, y0 = oy + std::ceil((Y - oy) / pitch) * pitch;
  for (double y = y0; y < Y + H; y += pitch) {
    double lat = p.lat1 - (y - Y) / pxLat;
    if (lat <= -90 || lat >= 90) continue;
    int row = static_cast<int>(90 - lat);
    for (double x = x0; x < X + W; x += pitch) {
      double lon = (x - X) / pxLon + p.lon0;
      double c = std::floor(lon + 180);
      if (!std::isfinite(c)) continue;
      // Reduced before the cast, since a huge longitude would not fit an int; landAt wraps a
      // negative remainder.
      if (landAt(row, static_cast<int>(std::fmod(c, 360.0)))) dot(static_cast<float>(x), static_cast<float>(y));
    }
  }
}

// ---- input ----

void pressAt(std::unique_ptr<MapPress>& press, bool primary, float x, float y) {
  if (!primary) return;
  press = std::make_unique<MapPress>(MapPress{x, y, false});
}

InputStep moveTo(std::unique_ptr<MapPress>& press, bool otherButton, float x, float y) {
  InputStep st;
  if (!press || otherButton) return st;
  float dx = x - press->x, dy = y - press->y;
  // Below 4 px the stored point stays put, so small steps add up: (3, 2) gives 13 and waits, (3,
  // 3) gives 18 and pans by the whole distance. Once dragged, any step pans.
  if (!press->dragged && dx * dx + dy * dy < 16) return st;
  press->dragged = true;
  press->x = x;
  press->y = y;
  st.pan = true;
  st.dx = dx;
  st.dy = dy;
  return st;
}

InputStep release(std::unique_ptr<MapPress>& press, bool cancelled) {
  InputStep st;
  if (!press) return st;
  bool dragged = press->dragged;
  // The flag is copied out first because reset destroys the press.
  press.reset();
  st.fold = !cancelled && !dragged;
  return st;
}

}  // namespace zorel::ui::home
