// The navigation rail's build option: a build made with it turns the tablet switch on before
// any window is built, so the program may show the rail on wide windows. The rail's code is
// in every build; tests turn the switch on themselves.
#include "ui/phone/kit/phonekit.h"

namespace {
const bool kRailBuild = [] {
#ifdef ZOREL_NAV_RAIL
  zorel::ui::phoneFlags().tablet = true;
#endif
  return true;
}();
}  // namespace
