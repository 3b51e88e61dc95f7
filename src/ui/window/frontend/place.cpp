/*
 * Turns a WinPlace into a small JSON file and back, and fits a saved place to the screens present
 * now. ReadPlace gives a whole place or none, so a damaged file reads like a missing one. Whether
 * the sizes make sense is checked only in PlaceOn.
 */
#include "ui/window/frontend/place.h"

#include <algorithm>

#include "base/files.h"
#include "base/json.h"

namespace zorel::ui {

std::optional<WinPlace> ReadPlace(const std::string& path) {
  auto r = ReadRegularFile(path, 4096);
  if (!r) return std::nullopt;
  // With exceptions off, text that is no JSON yields a discarded value, which is_object turns
  // away.
  Json j = Json::parse(*r, nullptr, false);
  if (!j.is_object()) return std::nullopt;
  auto num = [&](const char* k) -> std::optional<int> {
    if (!j.contains(k) || !j[k].is_number_integer()) return std::nullopt;
    auto v = j[k].get<int64_t>();
    // The limit keeps x + width and y + height far inside int's range for the rectangles PlaceOn
    // builds.
    if (v < -100000 || v > 100000) return std::nullopt;
    return static_cast<int>(v);
  };
  auto x = num("x"), y = num("y"), w = num("width"), h = num("height");
  if (!x || !y || !w || !h) return std::nullopt;
  WinPlace p{*x, *y, *w, *h, j.contains("maximized") && j["maximized"].is_boolean() && j["maximized"].get<bool>()};
  return p;
}

Status WritePlace(const std::string& path, const WinPlace& p) {
  Json j = Json::object();
  j["x"] = p.x;
  j["y"] = p.y;
  j["width"] = p.width;
  j["height"] = p.height;
  j["maximized"] = p.maximized;
  return WriteFileAtomic(path, j.dump(2) + "\n");
}

std::optional<QRect> PlaceOn(const WinPlace& saved, const std::vector<QRect>& screens, QSize minimum) {
  if (saved.width <= 0 || saved.height <= 0) return std::nullopt;
  QRect r(saved.x, saved.y, std::max(saved.width, minimum.width()), std::max(saved.height, minimum.height()));
  // The title bar's strip must show enough on a screen to take hold of the window.
  QRect strip(r.x(), r.y(), r.width(), 50);
  for (const QRect& s : screens) {
    QRect seen = strip.intersected(s);
    // At y = -30 on a screen starting at 0, 20 of the strip's 50 rows are seen: just enough, and
    // moveTop below brings the window to 0.
    if (seen.width() < 100 || seen.height() < 20) continue;
    // Shrunk to the screen (never below the minimum), kept on it.
    r.setWidth(std::max(minimum.width(), std::min(r.width(), s.width())));
    r.setHeight(std::max(minimum.height(), std::min(r.height(), s.height())));
    if (r.top() < s.top()) r.moveTop(s.top());
    return r;
  }
  return std::nullopt;
}

}  // namespace zorel::ui
