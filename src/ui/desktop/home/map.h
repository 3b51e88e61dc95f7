// The exit map cell: dotted land, an arc from the user's place to each group's exit with
// marks and labels, moving comets, and its overlays (statistics, legend, route cards); the
// expanded cell drags and zooms.
#pragma once

#include <QFont>
#include <QPointer>
#include <QWidget>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ui/desktop/home/board.h"
#include "ui/desktop/home/map_geo.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::home {

// view: "normal", "compact" or "expanded"; the cell is W × H.
QWidget* MapCell(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& view, float W, float H);
// Makes the board show the map in its map cell (done at load; callable again).
void RegisterMap();
// Where the map looks, in words (its accessible description): the centre of the shown range
// and the zoom, as "Centre 35.7°N, 139.7°E · zoom 2.0×".
std::string mapViewSay(const Projection& fitted, const MapView& v);
// What a route card of the expanded cell registers for the arcs painter: the card, its title
// and its delay (the content's, rebuilt with it); an entry lives as long as its card.
struct MapCardEls {
  QPointer<QWidget> card, name, delay;
};
std::map<std::string, MapCardEls> MapCards(QWidget* cell);
// The size of a map label's text in font, measured once per face list, size, weight and text
// (padded: with the backdrop's 3 px on every side).
std::pair<float, float> MapLabelSize(const QFont& font, const std::string& text, bool padded);
// Frames the motion layer asks for per second now (0: none); for tests and the bench.
int MapFrameRate(QWidget* cell);

// The phone layout's speed badge over the map. Where it goes on a w x h map, away from the
// avoid rectangles: the corner (top left, top right, bottom left, bottom right) that covers
// least, ties to the earlier.
Rect phoneMapSpeedAt(const std::vector<Rect>& avoid, float w, float h);
// The badge placed there on colour bg (the download rate, never cut short), and the rectangle
// it was placed by.
std::pair<QWidget*, Rect> phoneMapSpeed(UI& ui, const theme::Pal& p, QWidget* parent, const std::vector<Rect>& avoid,
                                        float w, float h, theme::Color bg);

}  // namespace zorel::ui::home
