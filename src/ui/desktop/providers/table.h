// A provider's node table: the filter bar (search, state and region filters, grouping), the
// sortable column head with its all-tick, and a virtual list of group heads and node rows
// with their ticks, history bars and used-by chips.
#pragma once

#include <QFont>
#include <QRectF>
#include <QWidget>

#include <array>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

class QPainter;

namespace zorel::ui::providers {

QWidget* NodeTable(UI& ui, const theme::Pal& p, const app::ProviderView& pv, QWidget* parent);
// The head row of one group, keyed "g:" + its key: the many-tick of its members, and a fold
// button with the chevron, the place's flag, the group's word and how many members are up.
// The phone's node list shows it too.
QWidget* provGroupRow(UI& ui, const theme::Pal& p, const std::string& group, const std::string& key,
                      const Rows& members, QWidget* parent);
// How many times a table row was built, since the start (for the bench).
long tableRowBuilds();

// The drawn check box: an outline, a tick (checked) or a dash (partial only).
class CheckMark : public QWidget {
 public:
  CheckMark(QWidget* parent, const theme::Pal& p, bool checked, bool partial);
  bool checked() const { return checked_; }
  bool partial() const { return partial_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  theme::Pal pal_;
  bool checked_, partial_;
};

// The bars of a node's last 12 results, quicker ones taller, failures full height in red.
class HistoryBars : public QWidget {
 public:
  HistoryBars(QWidget* parent, const theme::Pal& p, const std::vector<int64_t>& results);
  // The bar heights and colours as drawn (placeholders first).
  struct Bar {
    double h;
    theme::Color c;
    bool placeholder;
  };
  std::vector<Bar> bars() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  theme::Pal pal_;
  std::vector<int64_t> results_;
};
std::string historyTip(const std::vector<int64_t>& results);
// The bars of the last 12 of results (placeholders first for fewer).
std::vector<HistoryBars::Bar> historyBars(const theme::Pal& p, const std::vector<int64_t>& results);

// The used-by cell of a node: the route groups whose current node it is, as chips (a swatch in
// the group's colour and its name) as many as fit, then a "+n" chip for the rest. The desktop
// row and the phone's node page draw it with these.
struct UsedChip {
  std::string id, name;
  theme::Color color;
  bool operator==(const UsedChip&) const = default;
};
// The groups on node, in the snapshot's order (a group with no node is on none).
std::vector<UsedChip> usedChipsOf(const app::Snapshot& snap, const theme::Pal& p, const std::string& node);
// Every group's name, for the count chip's tooltip.
std::string usedNames(const std::vector<UsedChip>& chips);
// Where a cell of chips w px wide and h high, starting at x, puts them: the names are shaped
// once, here, and the count chip is its text's height with 1 × 6 of padding.
struct UsedFit {
  int shown = 0;
  QRectF more;  // the count chip; null while every chip shows
  QString moreText;
  double chipW(int i) const { return big.empty() ? small[static_cast<size_t>(i)] : big[static_cast<size_t>(i)]; }
  std::array<double, 8> small{};
  std::vector<double> big;
};
UsedFit fitUsed(const std::vector<UsedChip>& chips, const QFont& chip, const QFont& more, double x, double w, double h);
void paintUsed(QPainter& g, const theme::Pal& p, const std::vector<UsedChip>& chips, const UsedFit& fit,
               const QFont& chip, const QFont& more, double x, double h);

// The small dot of a node state in the filters: filled in the state's colour, a hollow ring for
// nodes not in use; 7 px, hidden from assistive technology.
QWidget* StateDotOf(QWidget* parent, const theme::Pal& p, const std::string& state);

// The colour of a delay or ping result: mute untested, signal failed or 500+, warn 200+.
theme::Color delayColor(const theme::Pal& p, int64_t ms, bool tested);

}  // namespace zorel::ui::providers
