#include "ui/base/controls/wrap_row.h"

#include <QWidget>

#include <algorithm>

namespace zorel::ui::controls {

WrapRow::WrapRow(QWidget* parent, int gap, int lineGap) : QLayout(parent), gap_(gap), lineGap_(lineGap) {
  setContentsMargins(0, 0, 0, 0);
}

WrapRow::~WrapRow() {
  while (QLayoutItem* it = takeAt(0)) delete it;
}

void WrapRow::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* WrapRow::itemAt(int i) const { return i >= 0 && i < count() ? items_[static_cast<size_t>(i)] : nullptr; }

QLayoutItem* WrapRow::takeAt(int i) {
  if (i < 0 || i >= count()) return nullptr;
  QLayoutItem* it = items_[static_cast<size_t>(i)];
  items_.erase(items_.begin() + i);
  return it;
}

int WrapRow::heightForWidth(int w) const {
  QMargins m = contentsMargins();
  return place(QRect(0, 0, w, 0).marginsRemoved(m), false) + m.top() + m.bottom();
}

QSize WrapRow::minimumSize() const {
  QSize s;
  for (auto* it : items_)
    if (!it->isEmpty()) s = s.expandedTo(it->minimumSize());
  QMargins m = contentsMargins();
  return s.grownBy(m);
}

QSize WrapRow::sizeHint() const {
  // One line when there is room for it.
  int w = 0, h = 0, n = 0;
  for (auto* it : items_) {
    if (it->isEmpty()) continue;
    QSize s = it->sizeHint();
    w += s.width() + (n++ ? gap_ : 0);
    h = std::max(h, s.height());
  }
  QMargins m = contentsMargins();
  return QSize(w, h).grownBy(m);
}

void WrapRow::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  place(r.marginsRemoved(contentsMargins()), true);
}

int WrapRow::place(const QRect& r, bool apply) const {
  // Lines first, then each item centred in its line's height.
  std::vector<std::vector<std::pair<QLayoutItem*, QSize>>> lines(1);
  int x = 0;
  for (auto* it : items_) {
    if (it->isEmpty()) continue;
    QSize s = it->sizeHint();
    // An item wider than the whole row is narrowed to it, as far as its minimum allows.
    if (s.width() > r.width()) {
      s.setWidth(std::max(r.width(), it->minimumSize().width()));
      if (it->hasHeightForWidth()) s.setHeight(std::max(s.height(), it->heightForWidth(s.width())));
    }
    if (!lines.back().empty() && x + s.width() > r.width()) {
      lines.emplace_back();
      x = 0;
    }
    lines.back().emplace_back(it, s);
    x += s.width() + gap_;
  }
  int y = r.y();
  bool first = true;
  for (const auto& line : lines) {
    if (line.empty()) continue;
    if (!first) y += lineGap_;
    first = false;
    int h = 0, used = gap_ * (static_cast<int>(line.size()) - 1);
    for (const auto& [it, s] : line) {
      h = std::max(h, s.height());
      used += s.width();
    }
    if (apply) {
      int lx = r.x();
      for (const auto& [it, s] : line) {
        QSize at = s;
        if (grow_ && it->widget() == grow_) at.setWidth(s.width() + std::max(0, r.width() - used));
        int ax = end_ && it->widget() == end_ ? std::max(lx, r.x() + r.width() - at.width()) : lx;
        it->setGeometry(QRect(QPoint(ax, y + (h - at.height()) / 2), at));
        lx += at.width() + gap_;
      }
    }
    y += h;
  }
  return y - r.y();
}

}  // namespace zorel::ui::controls
