// The TV shell: the root view of a TV window (top bar, the page of the current tab or an open
// full page, and the overlays over it) and the top bar with its tabs and clock. The shell turns
// spatial focus on for its window (ui/base/kit/focus.h): the remote's arrows move the focus.
#pragma once

#include <QTime>

#include <functional>
#include <string>

#include "ui/tv/kit/tvkit.h"

class QWidget;

namespace zorel::ui {

// The whole TV shell, built into parent; the window's "tv" shell.
QWidget* tvView(UI& ui, const Pal& p, QWidget* parent);
// The top bar: logo, the tab row and the clock.
QWidget* tvTopBar(UI& ui, const Pal& p, QWidget* parent);

// The key of the page area's content: a new key replaces the page instead of updating it.
std::string tvPageKey(const std::string& page, const std::string& full);
// Which part builds the page: "tv:full" for an open full page, else the tab's part
// ("tv:activity", "tv:providers", "tv:settings", else "tv:home").
std::string tvPagePart(const std::string& page, const std::string& full);
// The current tab is one of the tab table's ids.
bool tvKnownTab(const std::string& page);

// ---- the clock ----

// "HH:MM" on the 24-hour clock.
std::string tvClockText(const QTime& t);
// The local time the clock reads (replaceable by tests).
std::function<QTime()>& tvClockSource();
// The clock's text element: the time now, read again every 10 s while it is shown; the tick
// stops while it is hidden and ends with it.
QWidget* tvClock(QWidget* parent, const Pal& p);
inline constexpr int kTvClockTickMs = 10000;

// Fills the window's TV seams (tvHooks) with this shell; the TV program does it as its window
// module loads, together with turning the TV flag on.
void tvInstall();

}  // namespace zorel::ui
