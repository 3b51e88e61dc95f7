// The TV tab pages and full pages: the activity page (figures, who is using the connection,
// the latest events), the providers page (a row per provider, the send-a-link row), the
// settings tab (phone, TUN and LAN switches, appearance and nearby, the update row), the full
// page of a tab, and the up and down buttons the desktop's reorderable lists get on TV.
//
// The words and states of these pages are plain functions over the snapshot and the tick,
// declared first; the builders below only lay them out.
#pragma once

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "app/tick.h"
#include "ui/tv/kit/tvkit.h"

namespace zorel::ui {

// ---- view models ----

// One figure of the activity page's top row.
struct TvFigure {
  std::string label, value;
  bool alarm = false;  // drawn in the signal colour
  bool operator==(const TvFigure&) const = default;
};
// Down, Up, Connections, Failed.
std::vector<TvFigure> tvActFigures(const app::Tick& t);

// One application card: its name (or "Unknown app"), route group, rate and bar width.
struct TvAppBar {
  std::string key, name, route, rate;
  int pct = 2;  // of the track, 2 … 100
  bool operator==(const TvAppBar&) const = default;
};
// The first 8 applications of the tick, in its order, the bars against the busiest of all.
std::vector<TvAppBar> tvAppBars(const app::Tick& t);

// One event line: its key (RFC 3339 time with nanoseconds, then the text), hh:mm, the text.
struct TvEventLine {
  std::string key, time, text;
  bool failed = false;
  bool operator==(const TvEventLine&) const = default;
};
// The first 8 events of the tick, newest first as the tick has them, each under a key of its own.
std::vector<TvEventLine> tvEventLines(const app::Tick& t);

// The sub line of a provider row: the error alone, else the node count and, once downloaded,
// its age.
struct TvProvSub {
  std::string text;
  bool error = false;
  bool operator==(const TvProvSub&) const = default;
};
TvProvSub tvProvSub(const app::ProviderView& pv, std::chrono::system_clock::time_point now);
// Whether OK on the provider row updates it: not a local file, not busy.
bool tvProvUpdates(const app::ProviderView& pv, bool busy);
// The row's accessible label: the name, " · ", "Update".
std::string tvProvLabel(const app::ProviderView& pv);

// The update row: whether it shows, its status line, its action word and what OK does (an
// update key of UI::updateAction, or empty: nothing).
struct TvUpdate {
  bool shown = false;
  std::string status, word, key;
  bool operator==(const TvUpdate&) const = default;
};
TvUpdate tvUpdateState(const app::Snapshot& s);

// The TUN switch is on: takeover on and the TUN entry wanted.
bool tvTunOn(const app::Snapshot& s);

// A list item's up and down neighbours in order (empty where it has none).
std::pair<std::string, std::string> tvNeighbours(const std::vector<std::string>& order, const std::string& id);

// ---- builders ----

// The full page of a tab ("tv-full"): the desktop's activity or providers page, the TV list of
// every setting ("tv:settingsList") for "settings", the desktop home page otherwise; an empty
// page when the builder is not registered.
// A row's title and sub line: a column growing from nothing, added to the row.
QVBoxLayout* tvTitleColumn(QHBoxLayout* row);

QWidget* tvFull(UI& ui, const Pal& p, QWidget* parent, const std::string& tab);

// The reorder pair of a list item ("tv-moves:" + listKey); up or down is null when the item
// cannot move that way. When the waiting key is the button of an end just reached, the focus is
// handed to the other button.
QWidget* tvMoves(UI& ui, const Pal& p, QWidget* parent, const std::string& listKey, const std::string& name,
                 std::function<void()> up, std::function<void()> down);

QWidget* tvActivity(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvProviders(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvProviderRow(UI& ui, const Pal& p, QWidget* parent, const std::string& id);
// The settings tab's body (the shell puts it into the page "tv-settings").
QWidget* tvSettings(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvSwitchRow(UI& ui, const Pal& p, QWidget* parent, const std::string& key, const std::string& title,
                     std::function<std::string()> sub, std::function<bool()> on, std::function<bool()> busy,
                     std::function<Status(bool)> set, const std::string& busyKey);
// The update row while this copy can update itself (a region; empty otherwise).
QWidget* tvUpdateRow(UI& ui, const Pal& p, QWidget* parent);
QWidget* tvUpdateActions(UI& ui, const Pal& p, QWidget* parent);

// Registers "tv:full", "tv:activity", "tv:providers", "tv:settings" and the reorder hook of
// the desktop lists (done at load in the TV program; callable again).
void tvPagesRegister();

}  // namespace zorel::ui
