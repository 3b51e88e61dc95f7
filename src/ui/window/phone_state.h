// The narrow-window layout's per-window state: its router and the open flags of its sheets,
// rows and cells. One lives in every window's UI (field phone); it outlives the phone views,
// so widening and narrowing the window again finds the same stack and the same open sheets.
#pragma once

#include <memory>
#include <string>

#include "ui/base/kit/reactive.h"
#include "ui/base/kit/router.h"

namespace zorel::ui {

struct phoneUI {
  std::shared_ptr<kit::Router> router = std::make_shared<kit::Router>();
  kit::Signal<bool> heroPick{false};      // the hero's group sheet
  kit::Signal<bool> addRule{false};       // the add-rule sheet
  kit::Signal<bool> nodePickOpen{false};  // the quick node sheet
  kit::Signal<std::string> nodePickGroup; // the group whose nodes it lists
  std::string tabBefore;                  // the detail tab saved while another view borrows it
  bool tabTaken = false;
  kit::Signal<bool> groupDirect{false};   // the routes cell's group was opened directly
  kit::Signal<std::string> row;           // the open row of an expanded cell
  kit::Signal<bool> dragging{false};      // a cell's grab is being dragged
  std::string pageAt;                     // page at the last push
  kit::Signal<bool> splashDone{false};
  // The window's safe-area insets at the top and the bottom (0 on the desktop, which has none).
  kit::Signal<int> safeTop{0};
  kit::Signal<int> safeBottom{0};
};

}  // namespace zorel::ui
