// One node of the node table as a single widget that paints its eight cells itself: the tick,
// the name with its flag and dialer note, the exit location with its tag, the protocol, the
// last 12 results, ping, delay and the used-by chips. A table shows a screenful of these, and a
// sort or a search builds a few new ones per frame, so a row owns no child controls: its tick
// is a painted region that takes clicks, the keyboard (Tab to it, Space or Enter) and tooltips,
// and assistive technology reads the row and its cells through an interface of its own.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "ui/desktop/providers/table.h"
#include "ui/desktop/providers/table_model.h"
#include "ui/base/theme/palette.h"
#include "ui/window/ui.h"

namespace zorel::ui::providers {

// What every row of a table shares: the palette and its fonts, made once per table.
struct RowLook;
struct NodeRowSpan;
std::shared_ptr<const RowLook> MakeRowLook(const theme::Pal& p);

// A row of the table that shows what a list row holds and can be given a new one in place.
class TableRow : public QWidget {
 public:
  TableRow(QWidget* parent, std::string key) : QWidget(parent), key_(std::move(key)) {}
  const std::string& key() const { return key_; }
  virtual void setRow(const ListRow& r) = 0;

 private:
  std::string key_;
};

class NodeRow : public TableRow {
 public:
  NodeRow(UI& ui, std::shared_ptr<const RowLook> look, const std::string& key, const ListRow& r, QWidget* parent);
  ~NodeRow() override;
  void setRow(const ListRow& r) override;
  // Whether the row is in the list's view: only then is its node measured.
  void setInView(bool in);
  bool measured() const { return seen_ != nullptr; }

  // The parts a row paints, in reading order.
  enum Part { Tick, Name, Place, Proto, Hist, Ping, Delay, Used, kParts };
  // Where a part is drawn (empty when the row has none, as a composite node's tick).
  QRect partRect(Part part) const;
  // Where the exit location's tag is drawn (empty for a node not in use).
  QRectF tagRect() const;
  // Where the dialer note ("via …") is drawn (empty without one).
  QRectF viaRect() const;
  // The text a part reads as (what it shows; "—" for a placeholder).
  std::string partText(Part part) const;
  // The tooltip a point of the row shows (empty for none).
  std::string tipAt(QPoint at) const;
  // The tick: whether there is one, whether it is ticked, and its label.
  bool hasTick() const;
  bool ticked() const;
  std::string tickLabel() const;
  // Takes the node out of use or brings it back, as a click on the tick does.
  void clickTick();
  // How many cells show the placeholder "—".
  int dashes() const;
  // The delay shows as a failure tag (console skins).
  bool failTagged() const;
  // The history bars as drawn.
  std::vector<HistoryBars::Bar> bars() const;
  // The used-by groups' names, and how many chips show at the current width.
  std::vector<std::string> usedBy() const;
  int chipsShown() const;
  const Row& row() const { return *r_; }
  // How many rows exist now (for tests and the bench).
  static long alive();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  bool event(QEvent* e) override;

 private:
  struct Geo;
  const Geo& geo() const;
  void refreshUsed();
  void register_();

  UI* ui_;
  std::shared_ptr<const RowLook> look_;
  RowP r_;
  std::string group_;
  std::vector<UsedChip> used_;
  // The viewing registration (a child that ends with it), and what it was made for.
  QWidget* seen_ = nullptr;
  std::string seenFor_;
  bool inView_ = false;
  bool pressTick_ = false;
  mutable std::unique_ptr<Geo> geo_;
};

}  // namespace zorel::ui::providers
