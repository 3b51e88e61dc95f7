// The shared clock of relative times ("3 min ago"): a counter the root view advances every
// 30 s while it lives. A text that ages reads it (tracked) to be recomputed.
#pragma once

#include <string>

#include "ui/base/controls/format.h"
#include "ui/base/kit/reactive.h"

namespace zorel::ui {

kit::Signal<int>& AgoClock();

// How long ago t was, read with the clock so the text that shows it follows it.
inline std::string agoNow(controls::Clock::time_point t) {
  (void)AgoClock().Get();
  return controls::ago(t);
}

}  // namespace zorel::ui
