// A layout item that lays its widget out beyond the item's own place, so that the widget reaches
// into its parent's padding (the shared reaching item, with a fixed reach).
#pragma once

#include "ui/base/controls/reach.h"

namespace zorel::ui {

class OutsetItem : public controls::ReachItem {
 public:
  OutsetItem(QWidget* w, QMargins out) : ReachItem(w) { controls::SetReach(w, out); }
};

}  // namespace zorel::ui
