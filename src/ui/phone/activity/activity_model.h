// The narrow activity page's logic without widgets: the filter source of each tab, what
// narrows a tab's list (the count on the filter button and the removable chips), the words of
// views and sorts, the filter sheet's form made from a source and the write-back of its picks,
// the status word of a connection, the colours of a log level and the items the sheets show.
// Everything reads and writes the activity screen's shared state (Act(ui)), so the desktop
// form shows the same filters.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/desktop/activity/bar.h"
#include "ui/desktop/activity/state.h"
#include "ui/phone/activity/filter_form.h"

namespace zorel::ui {

// The tab's source: "logs" the log, "devices" the devices, anything else the connections
// (with the rule field added). A new source on every call over the same signals.
std::shared_ptr<ActSrc> actPhoneSrc(UI& ui, const theme::Pal& p, const std::string& tab);
std::shared_ptr<ActSrc> actPhoneConnSrc(UI& ui, const theme::Pal& p);
// "logs", "devices" or "conns" for any tab value.
std::string actPhoneTab(const std::string& tab);

// ---- words ----

std::vector<std::string> actStatusWords();
// The device views' labels: with counts unless both counts are 0.
std::vector<std::string> actDevViewLabels(int total, int online);
std::vector<std::string> actDevCountLabels(int total, int online);
// The title of a sort key (empty counts as "rate"); a key that is no column comes back as it is.
std::string actSortTitle(const std::string& key);
std::string actSortLabel(const std::string& key, bool asc);
// A filter field's title on the narrow layout: "Exit" for node, else its own.
std::string actPhoneFieldTitle(const activity::Field& f);

// ---- what narrows a tab ----

// The connections' sort is not rate, descending (tracked).
bool actSortChanged(ActivityState& st);
// The conditions on the source's own fields, plus a changed view and (connections) a changed
// sort (tracked). The query is not counted.
int actPhoneFilterCount(UI& ui, const ActSrc& src);

// One removable chip: its element key, its head and value, and what editing and removing do.
struct ActChip {
  std::string key, head, value;
  std::function<void()> edit, remove;
};
// The chips in force, in order: the view, the sort (connections), one per condition (tracked).
std::vector<ActChip> actPhoneInForce(UI& ui, std::shared_ptr<ActSrc> src);
// The value text of a condition: the first two labels joined by "、", then " +N".
std::string actCondValue(const ActSrc& src, const activity::Cond& c);

// ---- the filter sheet's form ----

phoneFilterSpec actPhoneFilterSpec(UI& ui, std::shared_ptr<ActSrc> src);
// The conditions a set of picks makes for the listed fields, followed by the source's
// conditions on other fields (read untracked).
activity::Conds actPicksConds(const ActSrc& src, const std::vector<activity::Field>& fields, const phoneFilterPicks& picks);
// The fields the sheet offers for the source: for connections node, route, rule, app, src,
// net, host as far as the source has them; else the source's own.
std::vector<activity::Field> actSpecFields(const ActSrc& src);

// ---- the sheets' items and words ----

// The polled connection open in the sheet (the whole polled list, not the rows), tracked.
std::optional<activity::Conn> actShownConn(UI& ui);
std::optional<activity::LogLine> actShownLog(UI& ui);
// "Active · 12 KB/s · 3m 05s", "Closed · 5s", "Failed", "Blocked"; empty without a status.
std::string actPhoneStatusWord(SysTime now, const activity::Conn& c);
// The log line's kind and message: "[DNS] x" gives "DNS" and "x"; other lines "other" and
// the whole text.
std::pair<std::string, std::string> actLogParts(const std::string& text);
// HH:MM:SS (local time); with date, YYYY-MM-DD HH:MM:SS.
std::string actClock(SysTime t, bool date);

// ---- the connection row's colours ----

struct ActRowColors {
  theme::Color dot, host, figure, line2;
};
ActRowColors actRowColors(const theme::Pal& p, const std::string& status);

}  // namespace zorel::ui
