// The anchored popover: a card that opens beside a control (below it, or above it when there is
// no room below; beside it for submenus), kept on the screen, closed by Escape or a click
// outside, giving the keyboard back to its anchor when it closes.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>

#include "ui/base/controls/widgets.h"

class QVBoxLayout;

namespace zorel::ui::controls {

enum class Side { Below, Above, Right, Left };

// Where a box of size opens next to anchor (both in screen coordinates) on the given side,
// gap px away, its near edge aligned with the anchor's: on the other side when the box does
// not fit on its own side and fits better there, then moved to stay inside room. flipped
// (when given) tells whether it went to the other side.
QPoint PlaceBeside(const QRect& anchor, QSize size, const QRect& room, Side side, int gap, bool* flipped = nullptr);

class Popover : public QWidget {
 public:
  // name is what assistive technology calls it.
  Popover(QWidget* anchor, const Pal& p, const std::string& name);
  // The card's column, where the content goes.
  QVBoxLayout* body() const { return body_; }
  Box* card() const { return card_; }
  // The card is as wide as the anchor but at least minWidth (0: as its content asks).
  void setWidth(int minWidth, bool anchorWidth = true);
  void setSide(Side s, int gap = 4);
  // Shows it while open is true; closing it (Escape, a click outside) sets open to false.
  void bind(kit::Signal<bool>* open);
  void open();
  bool flipped() const { return flipped_; }
  QWidget* anchor() const { return anchor_; }
  std::function<void()> onClosed;
  // The least room round the card; a card's shadow gets the room it reaches (its look is read
  // when the popover opens). A press in that room, outside the card, closes the popover as a
  // press outside it does.
  static constexpr int kRoom = 14;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  QPointer<QWidget> anchor_;
  Box* card_;
  QVBoxLayout* body_;
  QMargins room_{kRoom, kRoom, kRoom, kRoom};
  Side side_ = Side::Below;
  int gap_ = 4;
  int minWidth_ = 0;
  bool anchorWidth_ = true;
  bool flipped_ = false;
  kit::Signal<bool>* bound_ = nullptr;
};

}  // namespace zorel::ui::controls
