// The group detail follows the scroll of whichever body it shows (the services list, a
// service's page): each scrolling body publishes its offset and range, and the title row folds
// away as the user scrolls down and comes back near the top or on a scroll up.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "ui/base/kit/reactive.h"

class QAbstractScrollArea;
class QWidget;

namespace zorel::ui {

class UI;

// One scroll view's vertical offset and largest offset, kept current as it scrolls and as its
// content grows or shrinks. Each published state has a serial of its own: a body built again
// publishes a new state, which the fold takes for a new scroll view.
struct ScrollState {
  uint64_t serial = 0;
  kit::Signal<int> y{0};
  kit::Signal<int> ymax{0};
};

// Tracks area's vertical offset and range in a new state and, once the view being built is
// complete (a post to the window's loop), stores it as the detail's scroll. Returns the state.
std::shared_ptr<ScrollState> detailScrollState(UI& ui, QAbstractScrollArea* area);
// The same, storing it only when shown() still holds then (a body built while its tab is
// hidden leaves the shown body's scroll in place).
std::shared_ptr<ScrollState> detailScrollState(UI& ui, QAbstractScrollArea* area, std::function<bool()> shown);
// The scroll a kept body publishes again when it is shown once more (none: its content has no
// scroll of its own); held on the body, gone with it.
void holdScroll(QWidget* body, std::shared_ptr<ScrollState> state);
std::shared_ptr<ScrollState> heldScroll(QWidget* body);
// Stores an already made state as the detail's scroll again (going back to the list).
void republishScroll(UI& ui, std::shared_ptr<ScrollState> state);

// Whether the detail's title row is folded, step by step as the scroll changes.
class HeadFold {
 public:
  // serial: the followed scroll view (0: none); y, ymax: its offsets; titleH: the title row's
  // height now; held: keep it unfolded (an error shows in the name editor). Returns folded.
  bool step(uint64_t serial, float y, float ymax, float titleH, bool held);
  bool folded() const { return folded_; }

 private:
  uint64_t seen_ = 0;
  bool known_ = false;
  float y0_ = 0;
  bool folded_ = false;
};

}  // namespace zorel::ui
