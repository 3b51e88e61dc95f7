// The TV program: its window module turns the TV flag on as it loads, before any window is
// built, and plugs the TV shell into the window's seams.
#include "ui/phone/kit/phonekit.h"
#include "ui/tv/shell/shell.h"

namespace zorel::ui {
namespace {

[[maybe_unused]] const bool tvProgram = [] {
  tvSetNative();
  phoneFlags().tv = true;
  tvInstall();
  return true;
}();

}  // namespace
}  // namespace zorel::ui
