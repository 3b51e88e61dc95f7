/*
 * Picks between phone and desktop wording through one shared, replaceable function; while none is
 * set, the desktop pair is used.
 */
#include "ui/window/home_tab.h"

#include "i18n/i18n.h"

namespace zorel::ui {

HomeTabChoice& homeTabChoice() {
  static HomeTabChoice choice;
  return choice;
}

std::string HomeTabText(UI& ui, const char* zhPhone, const char* enPhone, const char* zhDesk, const char* enDesk) {
  if (auto& f = homeTabChoice()) return f(ui, zhPhone, enPhone, zhDesk, enDesk);
  return std::string(i18n::T(zhDesk, enDesk));
}

}  // namespace zorel::ui
