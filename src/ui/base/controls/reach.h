// Reaching past a place: a widget laid out over its layout cell grown by its reach, asking the
// layout for its size less the reach, so that it stands into its parent's padding or over the
// gaps beside it while everything around stays where it would be without it (a picked word's
// bracket box, a button whose touch target is larger than its slot). Qt's layouts read a
// negative margin as "the style's own" and keep a child inside its cell, so they can't do this.
// The parent must have the room: Qt clips a child to its parent.
#pragma once

#include <QBoxLayout>
#include <QLayoutItem>
#include <QMargins>
#include <QWidget>

namespace zorel::ui::controls {

// The layout item of a widget that reaches past its cell by ReachOf(widget).
class ReachItem : public QWidgetItem {
 public:
  using QWidgetItem::QWidgetItem;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  QSize maximumSize() const override;
  int heightForWidth(int w) const override;
  QRect geometry() const override;
  void setGeometry(const QRect& r) override;
};

// The reach a widget has (none unless set).
QMargins ReachOf(const QWidget* w);
// Sets or changes a widget's reach; its layout places it again.
void SetReach(QWidget* w, QMargins reach);
// Adds w to l reaching by `reach`, with the stretch and alignment of addWidget.
void AddReaching(QBoxLayout* l, QWidget* w, QMargins reach, int stretch = 0, Qt::Alignment align = {});
// The same at index i of l (insertWidget's place).
void InsertReaching(QBoxLayout* l, int i, QWidget* w, QMargins reach, int stretch = 0, Qt::Alignment align = {});

}  // namespace zorel::ui::controls
