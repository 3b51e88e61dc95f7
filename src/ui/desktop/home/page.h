// The home page: the board of six cells, one of which can be opened at a time.
#pragma once

#include <QWidget>

#include <string>

#include "ui/desktop/home/board.h"
#include "ui/desktop/home/flights.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

class QBoxLayout;

namespace zorel::ui::home {

// Builds the home page into parent.
QWidget* HomePage(UI& ui, const theme::Pal& p, QWidget* parent);
// Makes the window build the home page for "home" (done at load; callable again).
void Register();
// Plugs the routes screen into UI::openRoutes (the board and the narrow window both call it).
void RegisterRouteLinks();

// The views of one cell, for a form ("compact", "normal", anything else expanded) in a frame
// of w × h.
QWidget* ViewOf(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& id, const std::string& form, float w,
                float h);

// ---- shared cell widgets ----
// The small heading of a cell; with a cell id it flies with the cell when its view changes.
QWidget* CellKicker(QWidget* parent, const theme::Pal& p, const std::string& text);
QWidget* CellKicker(QWidget* parent, const theme::Pal& p, const std::string& id, const std::string& text);
// The head of an open cell: kicker, title, and the close button that folds the board.
QWidget* DetailHead(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& kicker, const std::string& title,
                    QWidget* actions = nullptr);
// The same for the cell id, whose kicker flies with the cell.
QWidget* DetailHead(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& id, const std::string& kicker,
                    const std::string& title, QWidget* actions = nullptr);
// Lines up single-line texts of different sizes in a row of layout row on their baseline. An
// item that is not a text but holds one line of it, at its bottom, names that text's font in
// its "baselineFont" property.
void OnBaseline(::QBoxLayout* row, const std::vector<QWidget*>& items);
// How far above w's bottom edge the baseline of its one line of text lies.
double BelowBaseline(const ::QWidget* w);
// Whether the window has a routes page to open (the desktop's main shell, or no shell yet or the
// first-run setup in a desktop build); else the routes cell opens in place.
bool WindowHasRoutesTab(const UI& u);
// A compact cell: its kicker, a value, a line under it and extras by sub-form.
// Every part but the title may be absent. The head extra follows the kicker in the head row,
// or, in "column", has a row of its own under it (the split head); the side part ends the value
// row, or the head row when the head is split. The hero's head leads with its logo mark.
struct CompactParts {
  std::string title;
  std::function<QWidget*(QWidget* parent, double size)> value;
  std::function<std::string()> sub;
  std::function<void(QWidget* parent, ::QBoxLayout* into)> extras;
  std::function<void(QWidget* parent, ::QBoxLayout* into)> headExtra;
  std::function<QWidget*(QWidget* parent)> side;
  std::function<QWidget*(QWidget* parent)> logo;  // the id "hero" only
};
QWidget* CompactWith(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& form, const std::string& id,
                     const CompactParts& parts);
// A 1-px rule along the bottom (or the top) edge of row, laid over the whole row so that it
// follows the row's size. It takes no input, is not listed for assistive technology, and is
// left out while drawn() says so (re-read reactively).
QWidget* RowLine(QWidget* row, theme::Color c, bool top = false, std::function<bool()> drawn = nullptr);

// ---- traffic cell ----
QWidget* TrafficNormal(UI& ui, const theme::Pal& p, QWidget* parent, float w);
QWidget* TrafficCompact(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& form);
QWidget* TrafficExpanded(UI& ui, const theme::Pal& p, QWidget* parent, float w);
// The bar chart of the last n ticks.
QWidget* TrafficBarsView(UI& ui, const theme::Pal& p, QWidget* parent, int n);
// "↓ 12.3 MB/s  ↑ 512 B/s"; narrow leaves the upload half out.
QWidget* SpeedLine(UI& ui, const theme::Pal& p, QWidget* parent, bool narrow);

// ---- routes cell ----
QWidget* RoutesNormal(UI& ui, const theme::Pal& p, QWidget* parent, float w, float h, bool isShort);
QWidget* RoutesCompact(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& form);

// The board's current layout (all zeros while no home page is built). track: the caller
// follows it reactively.
BoardLayout layout(UI& ui, bool track = false);

// ---- traffic analysis ----
QWidget* AnaDetail(UI& ui, const theme::Pal& p, QWidget* parent, float w);
// The live speed line over the 90-second bars and their caption.
QWidget* SpeedDetail(UI& ui, const theme::Pal& p, QWidget* parent);
// The map cell's content for a form in a frame of w × h: the world map, lent by its screen.
QWidget* AnaCell(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& form, float w, float h);
// The map's four live figures (average delay, exits, connections, failures), standing 16 from
// the top and 20 from the right of parent.
QWidget* MapStats(UI& ui, const theme::Pal& p, QWidget* parent);

// ---- applications cell and live events ----
QWidget* AppsNormal(UI& ui, const theme::Pal& p, QWidget* parent, float w, float h);
QWidget* AppsCompact(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& form);
QWidget* AppsExpanded(UI& ui, const theme::Pal& p, QWidget* parent);
// The shown events: the frozen copy while paused, else the latest tick's.
const std::vector<app::EventView>& ShownEvents(UI& ui);
// An event's text as a shared element keyed by the event (one line, not shrinking), so that
// the text flies between the cell's views while the rest of its line does not.
QWidget* EventText(const theme::Pal& p, QWidget* parent, const std::string& key, double size, const app::EventView& e,
                   theme::Color c);
// One event line keyed key (time, text, group and node; the text alone when narrow).
QWidget* EventLine(UI& ui, const theme::Pal& p, QWidget* parent, const std::string& key, bool narrow,
                   const app::EventView& e);
// The newest limit event lines (all for a negative limit).
QWidget* EventLines(UI& ui, const theme::Pal& p, QWidget* parent, int limit, bool narrow, int gap);
// The connection count, live or paused state, Pause/Resume and the full log link.
QWidget* EventsFoot(UI& ui, const theme::Pal& p, QWidget* parent, bool narrow);

}  // namespace zorel::ui::home
