/*
 * Lets a widget cover more than its layout cell by storing margins on it as a dynamic property and
 * using a layout item that reads them. The item subtracts the margins from each size it reports
 * and adds them back when it places the widget, so the two must stay in step. Insertion stores the
 * margins first, then swaps the layout's plain item for the reaching one.
 */
#include "ui/base/controls/reach.h"

#include <QVariant>

#include <algorithm>

namespace zorel::ui::controls {

namespace {

constexpr const char* kReach = "zorel-reach";

QSize Less(QSize s, QMargins m) {
  if (m.isNull()) return s;
  // A maximum of QWIDGETSIZE_MAX means no limit and must stay so; other sizes stop at 0.
  auto cut = [](int v, int by) { return v >= QWIDGETSIZE_MAX ? v : std::max(0, v - by); };
  return {cut(s.width(), m.left() + m.right()), cut(s.height(), m.top() + m.bottom())};
}

}  // namespace

QMargins ReachOf(const QWidget* w) {
  QVariant v = w ? w->property(kReach) : QVariant();
  return v.isValid() ? v.value<QMargins>() : QMargins();
}

void SetReach(QWidget* w, QMargins reach) {
  // An unchanged reach returns early and causes no new layout pass.
  if (!w || ReachOf(w) == reach) return;
  w->setProperty(kReach, QVariant::fromValue(reach));
  w->updateGeometry();
}

QSize ReachItem::sizeHint() const { return Less(QWidgetItem::sizeHint(), ReachOf(widget())); }
QSize ReachItem::minimumSize() const { return Less(QWidgetItem::minimumSize(), ReachOf(widget())); }
QSize ReachItem::maximumSize() const { return Less(QWidgetItem::maximumSize(), ReachOf(widget())); }

int ReachItem::heightForWidth(int w) const {
  QMargins m = ReachOf(widget());
  // The widget will really be wider than its cell, so its height is asked for at the full width. A
  // negative answer means the height doesn't depend on the width and is passed through.
  int h = QWidgetItem::heightForWidth(w + m.left() + m.right());
  return h < 0 ? h : std::max(0, h - m.top() - m.bottom());
}

QRect ReachItem::geometry() const { return QWidgetItem::geometry().marginsRemoved(ReachOf(widget())); }

// Placed in its cell by its size less the reach and its alignment, then grown by the reach.
void ReachItem::setGeometry(const QRect& r) {
  if (isEmpty()) return;
  QSize s = r.size().boundedTo(maximumSize());
  Qt::Alignment a = alignment();
  // An aligned axis takes at most the hint, an unaligned one fills the cell. In a cell 100 wide, a
  // hint of 60 centred starts at 20; a reach of 4 on each side then makes the widget span 16 to
  // 84.
  if (a & Qt::AlignHorizontal_Mask) s.setWidth(std::min(s.width(), sizeHint().width()));
  if (a & Qt::AlignVertical_Mask)
    s.setHeight(std::min(s.height(), hasHeightForWidth() ? heightForWidth(s.width()) : sizeHint().height()));
  int x = r.x(), y = r.y();
  if (a & Qt::AlignRight) x += r.width() - s.width();
  else if (a & Qt::AlignHCenter) x += (r.width() - s.width()) / 2;
  if (a & Qt::AlignBottom) y += r.height() - s.height();
  else if (a & Qt::AlignVCenter) y += (r.height() - s.height()) / 2;
  widget()->setGeometry(QRect(QPoint(x, y), s).marginsAdded(ReachOf(widget())));
}

void InsertReaching(QBoxLayout* l, int i, QWidget* w, QMargins reach, int stretch, Qt::Alignment align) {
  if (!l || !w) return;
  SetReach(w, reach);
  // insertWidget takes w into the layout's widget (and shows it there); its plain item is then
  // swapped for one that reaches.
  l->insertWidget(i, w, stretch, align);
  // A negative index appends, so the real position has to be looked up before the swap.
  int at = l->indexOf(w);
  if (at < 0) return;
  // Deleting the item leaves the widget alive, still a child of the layout's widget.
  delete l->takeAt(at);
  auto* item = new ReachItem(w);
  item->setAlignment(align);
  l->insertItem(at, item);
  l->setStretch(at, stretch);
}

void AddReaching(QBoxLayout* l, QWidget* w, QMargins reach, int stretch, Qt::Alignment align) {
  InsertReaching(l, -1, w, reach, stretch, align);
}

}  // namespace zorel::ui::controls
