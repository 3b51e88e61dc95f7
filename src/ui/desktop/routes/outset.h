// A layout item that lays its widget out beyond the item's own place, so that the widget reaches
// into its parent's padding: Qt's layouts take a negative margin for "the style's own", which
// would inset it instead.
#pragma once

#include <QLayoutItem>
#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <algorithm>

namespace zorel::ui {

class OutsetItem : public QWidgetItem {
 public:
  OutsetItem(QWidget* w, QMargins out) : QWidgetItem(w), out_(out) {}
  QSize sizeHint() const override { return inner(QWidgetItem::sizeHint()); }
  QSize minimumSize() const override { return inner(QWidgetItem::minimumSize()); }
  QSize maximumSize() const override { return inner(QWidgetItem::maximumSize()); }
  int heightForWidth(int w) const override {
    int h = QWidgetItem::heightForWidth(w + out_.left() + out_.right());
    return h < 0 ? h : std::max(0, h - out_.top() - out_.bottom());
  }
  void setGeometry(const QRect& r) override { QWidgetItem::setGeometry(r.marginsAdded(out_)); }

 private:
  QSize inner(QSize s) const {
    auto less = [](int v, int by) { return v >= QWIDGETSIZE_MAX ? v : std::max(0, v - by); };
    return {less(s.width(), out_.left() + out_.right()), less(s.height(), out_.top() + out_.bottom())};
  }
  QMargins out_;
};

}  // namespace zorel::ui
