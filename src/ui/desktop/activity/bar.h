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

// The bar's first line: the filter box and, when given, side after it.
QWidget* ActBar(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* side, QWidget* parent);
// Chooses a suggestion of the input as a click on its row does: a value joins its field's
// condition, a field opens the popover on its values; the typed last word goes (unless the
// input already took it away).
void ActPick(UI& ui, const ActSrc& src, const activity::Sug& s, bool dropWord = true);
// The popover's content for the current popover state (the field list, or a field's values),
// on its own: the render tests show it.
QWidget* ActPopoverContent(UI& ui, const theme::Pal& p, std::shared_ptr<ActSrc> src, QWidget* parent);

}  // namespace zorel::ui
