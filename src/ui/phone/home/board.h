// The narrow-window home board: five cells (map, route groups, applications, events and the
// hero) that fill the home tab and reflow when one of them opens, the faces each cell shows
// folded, squeezed into a band or open, and the "/home/group/{id}" page.
//
// The open cell (home.x), the routes cell's group (home.sub) and its detail tab (home.dtab)
// are the desktop board's own fields, so an open cell survives a resize across 600 px.
// Everything here runs on the window's loop.
#pragma once

#include <QSize>
#include <QWidget>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/tick.h"
#include "ui/desktop/home/board.h"
#include "ui/desktop/home/map.h"
#include "ui/phone/kit/phonekit.h"

namespace zorel::ui {

using PhoneRect = home::Rect;

// ---- the board ----

// The cells in the order they are built.
const std::vector<std::string>& phoneCellIds();
// A cell's accessible name ("Mode & takeover" for the hero and any unknown id).
std::string phoneCellName(const std::string& id);
// The board's rectangles for open cell x ("" when folded), n route-group lines wanted, on a
// w x h board. An id the map lacks reads as the zero rectangle (use phoneRectOf).
std::map<std::string, PhoneRect> phoneBoardN(const std::string& x, int n, float w, float h);
PhoneRect phoneRectOf(const std::map<std::string, PhoneRect>& board, const std::string& id);
// The board size for a measured size: 0 or less falls back to the window's content size (the
// height less the tab bar's 81); the height is at least 540.
std::pair<float, float> phoneBoardFit(float measuredW, float measuredH, float winW, float winH);
// The same on a reactive measured size and the window's size (tracked).
std::pair<float, float> phoneBoardSize(UI& ui, kit::Signal<QSize>& measured);
// Route-group lines the routes cell asks for (tracked).
int phoneBoardGroups(UI& ui);

// What a cell's face depends on: its kind ("normal", "open", "mini", "strip", "gone") and,
// where the face uses it, its size.
struct phoneCellView {
  std::string v;
  float w = 0, h = 0;
  bool operator==(const phoneCellView&) const = default;
};
phoneCellView phoneCellViewOf(const std::string& id, const std::string& open, const PhoneRect& rect,
                              const PhoneRect& mapRect);

// Opens a cell (restoring a borrowed detail tab, clearing the node filters, the group, the
// open row and the drag); folds the board; opens a cell on a group (opened directly); selects
// the routes cell's group ("" for its list).
void phoneExpand(UI& ui, const std::string& id);
void phoneFold(UI& ui);
void phoneOpenCell(UI& ui, const std::string& id, const std::string& group);
void phoneSetGroup(UI& ui, const std::string& id);
// Shows the group of a "/home/group/" path inside the open routes cell of the home tab (at the
// router's root, on a narrow window); false, changing nothing, otherwise.
bool phoneGroupInPlace(UI& ui, const std::string& path);
// A path segment's percent-decoding; the text as given when it is not valid percent-encoding.
std::string phoneDecodeSegment(const std::string& s);

// The home tab's body (the part "phone:home").
QWidget* homePhone(UI& ui, const Pal& p, QWidget* parent);
// One cell of the board; rectOf(id, open) is the cell's rectangle for an open cell.
using PhoneRectOf = std::function<PhoneRect(const std::string& id, const std::string& open)>;
QWidget* phoneCell(UI& ui, const Pal& p, QWidget* parent, const std::string& id, PhoneRectOf rectOf);
// The "/home/group/{id}" page's body.
QWidget* phoneGroupPage(UI& ui, const Pal& p, std::shared_ptr<kit::Route> route, QWidget* parent);
// Installs the in-place group hook and the shell's hooks (done at load; callable again).
void phoneHomeRegister();

// ---- cell faces ----

QWidget* phoneCellNormal(UI& ui, const Pal& p, QWidget* parent, const std::string& id, PhoneRect r);
QWidget* phoneStrip(UI& ui, const Pal& p, QWidget* parent, const std::string& id, const std::string& kind);
QWidget* phoneCellExpanded(UI& ui, const Pal& p, QWidget* parent, const std::string& id, float w);
// The drag grab over an open cell: dragged down by more than 300 px it folds the board.
QWidget* phoneCellGrab(UI& ui, const Pal& p, QWidget* parent, float w);
// Whether a grab dropped after a drag of dy folds the board.
inline bool phoneGrabFolds(float dy) { return dy > 300; }
// The map's speed badge (drawn by the map cell, which the phone shares).
using home::phoneMapSpeed;
using home::phoneMapSpeedAt;
// The head row of a normal face (trailing: more content after the title).
QWidget* phoneCellHead(QWidget* parent, const Pal& p, const std::string& title,
                       std::function<void(QWidget* row, class QHBoxLayout* into)> trailing = nullptr);
// One 38-px route-group line; the trailing content goes into the returned line's end row
// (property "trail" holds it, see phoneGroupLineTrail).
QWidget* phoneGroupLine(QWidget* parent, const Pal& p, const std::string& name,
                        std::function<void(QWidget* row, class QHBoxLayout* into)> trailing, theme::Color colour);
QWidget* phoneRoutesNormal(UI& ui, const Pal& p, QWidget* parent, PhoneRect r);
QWidget* phoneAppsNormal(UI& ui, const Pal& p, QWidget* parent);
QWidget* phoneEventsNormal(UI& ui, const Pal& p, QWidget* parent);
// The routes cell's group while it still exists, else "" (tracked).
std::string phoneGroupSel(UI& ui);
// The lines the routes face lists for max lines: "dev" first when shown, then "g:<id>".
std::vector<std::string> phoneRouteLines(const std::vector<app::RouteView>& groups, bool dev, int max);

// ---- the expanded routes cell ----

QWidget* phoneRoutesExpanded(UI& ui, const Pal& p, QWidget* parent, float w);
QWidget* phoneGroupStrip(UI& ui, const Pal& p, QWidget* parent, std::function<std::string()> selected);
// The chips of the strip: key, label and colour (none for "all").
struct phoneChip {
  std::string key, label;
  bool colour = false;
  std::string route;  // the route colour's id; "" for an inner group (hair)
  bool operator==(const phoneChip&) const = default;
};
std::vector<phoneChip> phoneChips(UI& ui);

// ---- the expanded apps and events cells ----

struct phoneEvent {
  app::EventView Event;
  std::string key;
  bool operator==(const phoneEvent&) const = default;
};
// The events cell's rows: "ev:<ns>:<index>" keys, at most 30 rows.
std::vector<phoneEvent> phoneEventsOf(const std::vector<app::EventView>& events);
// "09:05:07".
std::string phoneClock(SysTime t);

QWidget* phoneAppsExpanded(UI& ui, const Pal& p, QWidget* parent);
QWidget* phoneEventsExpanded(UI& ui, const Pal& p, QWidget* parent);
// Closes the row when it is open, else opens it (closing any other).
void phoneToggleRow(UI& ui, const std::string& key);
// Turns a row's chevron by 90 degrees while open() holds, with the board's motion.
QWidget* phoneChevronTurn(QWidget* chevron, std::function<bool()> open);
// A right- or left-pointing chevron that phoneChevronTurn can turn.
QWidget* phoneTurnChevron(QWidget* parent, bool back, ColorFn color);
// A fact row: a muted 84-px label and the value add() puts in the given row.
QWidget* phoneFact(QWidget* parent, const Pal& p, const std::string& label,
                   std::function<void(QWidget* row, class QHBoxLayout* into)> add);
controls::Text* phoneFactText(QWidget* parent, const Pal& p, const std::string& text);
controls::Text* phoneFactText(QWidget* parent, const Pal& p, TextFn text);
// The route-group fact of a group, a region empty while no group has that id; a tap opens the
// routes cell on the group.
QWidget* phoneGroupFact(UI& ui, const Pal& p, QWidget* parent, const std::string& id);
// A detail panel under a row, unfolding with the board's motion.
QWidget* phoneRowDetail(UI& ui, const Pal& p, QWidget* parent, std::function<void(QWidget* panel, class QVBoxLayout* into)> add);

}  // namespace zorel::ui
