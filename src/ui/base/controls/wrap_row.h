// A row of widgets that wraps onto further lines when they do not fit its width.
#pragma once

#include <QLayout>

#include <vector>

namespace zorel::ui::controls {

// Items keep their size hints, gap apart along a line and between lines; each is centred
// vertically in its line, and one wider than the row is narrowed to the row's width (not
// below its minimum), taking the height it needs at that width when its height follows its
// width. Its height follows its width.
class WrapRow : public QLayout {
 public:
  WrapRow(QWidget* parent, int gap, int lineGap);
  // The widget w (one of the row's) takes the width left at the end of its line, beyond its
  // size hint, as a search field does after chips.
  void setGrow(QWidget* w) { grow_ = w; }
  // The widget w (one of the row's) sits at the right end of its line.
  void setEnd(QWidget* w) { end_ = w; }
  ~WrapRow() override;
  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override;
  QLayoutItem* takeAt(int i) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& r) override;

 private:
  // Lays the items out in r (when apply) and returns the height they take.
  int place(const QRect& r, bool apply) const;
  std::vector<QLayoutItem*> items_;
  int gap_, lineGap_;
  QWidget* grow_ = nullptr;
  QWidget* end_ = nullptr;
};

}  // namespace zorel::ui::controls
