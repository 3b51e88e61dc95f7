// The filter bar every activity tab stands under: a box with a chip per condition, the query
// input with its suggestions and the "＋ Filter" button, and the popover of fields and values
// that the chips and the button open.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/base/controls/widgets.h"
#include "ui/desktop/activity/state.h"

namespace zorel::ui {

// One filterable list: the signals it filters by and what its fields offer. It keeps no state
// of its own; the reads inside its functions are tracked.
struct ActSrc {
  std::string key;  // prefix of its elements' names: "", "log-", "dev-"
  kit::Signal<std::string>* q = nullptr;
  kit::Signal<activity::Conds>* conds = nullptr;
  std::vector<activity::Field> fields;
  std::function<std::vector<activity::Opt>(const std::string& field)> options;
  std::function<int(const std::string& field, const std::string& value)> count;
  std::function<std::string(int)> countFmt;
  std::string label, example;
  std::function<std::string(const std::string& field)> note;
  std::function<std::optional<theme::Color>(const std::string& field, const std::string& value)> swatch;
  std::function<bool(const std::string& field)> busiest;

  std::vector<activity::Opt> opts(const std::string& field) const;
  std::optional<activity::Cond> cond(const std::string& field) const;
  bool filtered() const;
};

std::shared_ptr<ActSrc> ActConnSrc(UI& ui, const theme::Pal& p);
std::shared_ptr<ActSrc> ActLogSrc(UI& ui, const theme::Pal& p);
std::shared_ptr<ActSrc> ActDevSrc(UI& ui, const theme::Pal& p);

// The bar: its first line holds the filter box and, when given, side after it; the tab's
// result line (when given) stands under it, and a hairline ends the bar.
QWidget* ActBar(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* side, QWidget* result,
                QWidget* parent);
// ---- the result lines under the bars ----

// The count of a result line: "Showing" while filtered() holds, the number in the skin's display
// face (18 px, bold, tabular figures) and its unit word (13 px); one text to screen readers.
QWidget* ActCount(QWidget* parent, const theme::Pal& p, std::function<bool()> filtered, std::function<int()> number,
                  std::function<std::string()> unit);
// A tab's result line: the count of what the source's filter keeps with its unit, the extra
// controls, "Clear filter" while the source is filtered, and end (when given) at the right. In
// the narrow form the part before end wraps.
QWidget* ActResultLine(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, std::function<int()> count,
                       std::function<std::string()> unit, std::vector<QWidget*> extras, QWidget* end, QWidget* parent);
// The connections tab's result head: the count of the shown rows, "Close all" (armed by a first
// click, closing the shown active rows on the second), "Clear filter", then end: the status
// segments on the desktop, the sort mark in the narrow form, where the part before it wraps.
QWidget* ActResultHead(UI& ui, const theme::Pal& p, QWidget* end, QWidget* parent);

// A bar's query input (keyed src->key + "fq"): the source's words with suggestions of the
// words, fields and values typed toward; Escape empties the words, Backspace in an empty input
// takes the last condition away. Any form's bar may place it.
QWidget* ActFilterInput(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent);

// Chooses a suggestion of the input as a click on its row does: a value joins its field's
// condition, a field opens the popover on its values; the typed last word goes (unless the
// input already took it away).
void ActPick(UI& ui, const ActSrc& src, const activity::Sug& s, bool dropWord = true);
// The popover's content for the current popover state (the field list, or a field's values),
// on its own: the render tests show it.
QWidget* ActPopoverContent(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent);

}  // namespace zorel::ui
