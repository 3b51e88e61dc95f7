// The shared clock of relative times ("3 min ago"): a counter the root view advances every
// 30 s while it lives. A text that ages reads it (tracked) to be recomputed.
#pragma once

#include "ui/base/kit/reactive.h"

namespace zorel::ui {

kit::Signal<int>& AgoClock();

}  // namespace zorel::ui
