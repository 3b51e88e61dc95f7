/*
 * Places a card next to an anchor widget and runs the popup window that carries it. Opening
 * measures the shadow, sizes the card, picks a side within the anchor's screen, then shows the
 * window and moves the focus inside. Every close, whatever caused it, ends in the hide handler,
 * which returns the focus, resets the bound signal and calls the callback. The window is larger
 * than the card by the shadow's room, so positions are worked out for the card and shifted by that
 * room.
 */
#include "ui/base/controls/popover.h"

#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "ui/base/controls/look_paint.h"
#include "ui/base/kit/access.h"
#include "ui/base/kit/qt.h"

namespace zorel::ui::controls {

namespace {

// The popover's card: its frame and fill. Its shadow reaches past its edges, so the popover
// round it paints that.
class PopoverCard : public Box {
 public:
  explicit PopoverCard(QWidget* parent) : Box(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    PaintLook(p, QRectF(rect()), look, false);
  }
};

// The room a look's shadow takes round its frame on each side (at least the popover's least).
QMargins ShadowRoom(const Look& l) {
  int least = Popover::kRoom;
  if (!l.shadow || l.shadow().a == 0) return QMargins(least, least, least, least);
  // The offset moves the shadow, so it adds room on one side and saves it on the other: blur 24,
  // spread 0 and offset (0, 8) give 24 left and right, 16 above and 32 below. A negative spread is
  // counted as 0.
  int reach = static_cast<int>(std::ceil(l.blur + std::max(l.spread, 0.f)));
  int sx = static_cast<int>(std::lround(l.sx)), sy = static_cast<int>(std::lround(l.sy));
  return QMargins(std::max(least, reach - sx), std::max(least, reach - sy), std::max(least, reach + sx),
                  std::max(least, reach + sy));
}

}  // namespace

QPoint PlaceBeside(const QRect& anchor, QSize size, const QRect& room, Side side, int gap, bool* flipped) {
  auto at = [&](Side s) {
    switch (s) {
      case Side::Below:
        // QRect's bottom() is the last row inside, hence the + 1: an anchor at y 100, 30 high, has
        // bottom 129, and with gap 4 the box starts at 134.
        return QPoint(anchor.left(), anchor.bottom() + 1 + gap);
      case Side::Above:
        return QPoint(anchor.left(), anchor.top() - gap - size.height());
      case Side::Right:
        return QPoint(anchor.right() + 1 + gap, anchor.top());
      case Side::Left:
        return QPoint(anchor.left() - gap - size.width(), anchor.top());
    }
    return anchor.topLeft();
  };
  auto other = [](Side s) {
    switch (s) {
      case Side::Below:
        return Side::Above;
      case Side::Above:
        return Side::Below;
      case Side::Right:
        return Side::Left;
      case Side::Left:
        return Side::Right;
    }
    return s;
  };
  // The room on a side: how much of the box fits there.
  auto fits = [&](Side s) {
    QPoint p = at(s);
    bool vertical = s == Side::Below || s == Side::Above;
    // Without a valid screen area every side counts as having ample room, so the box stays on the
    // side asked for.
    if (!room.isValid()) return 1 << 20;
    if (vertical) return std::min(p.y() + size.height(), room.bottom() + 1) - std::max(p.y(), room.top());
    return std::min(p.x() + size.width(), room.right() + 1) - std::max(p.x(), room.left());
  };
  bool vertical = side == Side::Below || side == Side::Above;
  int need = vertical ? size.height() : size.width();
  Side chosen = side;
  // Both conditions must hold. With a room of rows 0 to 299, an anchor at y 100 and 30 high, gap 4
  // and a box 200 high, 166 rows fit below and 96 above: the box stays below although it is cut
  // there, and the clamp then moves it up to y 100.
  if (fits(side) < need && fits(other(side)) > fits(side)) chosen = other(side);
  if (flipped) *flipped = chosen != side;
  QPoint p = at(chosen);
  if (room.isValid()) {
    // The inner max keeps the upper bound from falling under the lower one, which std::clamp
    // requires; a box larger than the room lines up with its left or top edge.
    p.setX(std::clamp(p.x(), room.left(), std::max(room.left(), room.right() + 1 - size.width())));
    p.setY(std::clamp(p.y(), room.top(), std::max(room.top(), room.bottom() + 1 - size.height())));
  }
  return p;
}

// The anchor is the Qt parent and so owns the popover. The system shadow is turned off and the
// background is translucent because the popover paints its own shadow in the margin round the
// card.
Popover::Popover(QWidget* anchor, const Pal& p, const std::string& name)
    : QWidget(anchor, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint), anchor_(anchor) {
  setObjectName("popover");
  setAttribute(Qt::WA_TranslucentBackground);
  kit::SetRole(this, QAccessible::Dialog);
  setAccessibleName(QS(name));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(kRoom, kRoom, kRoom, kRoom);
  card_ = new PopoverCard(this);
  card_->setObjectName("popover-card");
  card_->look.fill = Fixed(p.card);
  card_->look.border = Fixed(p.hair);
  card_->look.radius = p.r(10);
  card_->look.sy = 8;
  card_->look.blur = 24;
  card_->look.shadow = Fixed(theme::Alpha(theme::kBlack, p.dark ? 0.45 : 0.16));
  body_ = card_->column(0, QMargins(6, 6, 6, 6));
  card_->follow();
  outer->addWidget(card_);
}

void Popover::setWidth(int minWidth, bool anchorWidth) {
  minWidth_ = minWidth;
  anchorWidth_ = anchorWidth;
}

void Popover::setSide(Side s, int gap) {
  side_ = s;
  gap_ = gap;
}

// Keeps the raw pointer for the hide handler as well, so the signal must outlive the popover. The
// visibility checks end the loop between the two: a close by Escape sets the signal to false, and
// a watcher run after that finds the popover hidden and does nothing.
void Popover::bind(kit::Signal<bool>* open) {
  bound_ = open;
  kit::Watch(this, [this, open] {
    bool on = open->Get();
    kit::Untracked([&] {
      if (on && !isVisible()) this->open();
      else if (!on && isVisible()) close();
      return 0;
    });
  });
}

void Popover::paintEvent(QPaintEvent*) {
  // The card's shadow, round the card and under it.
  Look shade = card_->look;
  shade.fill = nullptr;
  shade.border = nullptr;
  QPainter p(this);
  PaintLook(p, QRectF(card_->geometry()), shade, true);
}

// The order matters: the margins and the card's width go into adjustSize(), and placing needs the
// resulting size.
void Popover::open() {
  // Room round the card for as far as its shadow reaches.
  room_ = ShadowRoom(card_->look);
  layout()->setContentsMargins(room_);
  // The larger of the two widths wins: a minimum of 180 over an anchor 120 wide gives 180. At 0 no
  // width is fixed here.
  int w = std::max(minWidth_, anchorWidth_ && anchor_ ? anchor_->width() : 0);
  if (w > 0) card_->setFixedWidth(w);
  adjustSize();
  if (anchor_) {
    QRect a(anchor_->mapToGlobal(QPoint(0, 0)), anchor_->size());
    QScreen* screen = anchor_->screen();
    QRect room = screen ? screen->availableGeometry() : QRect();
    // The card is placed; the window round it carries the shadow's room.
    QPoint at = PlaceBeside(a, card_->sizeHint().expandedTo(card_->size()), room, side_, gap_, &flipped_);
    move(at - QPoint(room_.left(), room_.top()));
  }
  show();
  raise();
  activateWindow();
  // The keyboard goes to the first control inside.
  for (QWidget* w : findChildren<QWidget*>()) {
    if (w->isVisibleTo(this) && w->focusPolicy() & Qt::TabFocus && w->isEnabled()) {
      w->setFocus(Qt::PopupFocusReason);
      return;
    }
  }
  // With nothing focusable inside, the popover takes the focus itself so that Escape still reaches
  // it.
  setFocus(Qt::PopupFocusReason);
}

void Popover::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    e->accept();
    return;
  }
  QWidget::keyPressEvent(e);
}

void Popover::mousePressEvent(QMouseEvent* e) {
  // Qt also delivers presses outside a popup to the popup, so this one test covers both the
  // shadow's room and the rest of the screen.
  if (!card_->geometry().contains(e->position().toPoint())) {
    close();
    e->accept();
    return;
  }
  QWidget::mousePressEvent(e);
}

void Popover::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // The anchor may have been destroyed or hidden meanwhile. The callback comes last, when the
  // bound signal is already false.
  if (anchor_ && anchor_->isVisible()) anchor_->setFocus(Qt::PopupFocusReason);
  if (bound_) bound_->Set(false);
  if (onClosed) onClosed();
}

}  // namespace zorel::ui::controls
