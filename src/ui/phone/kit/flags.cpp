#include "ui/phone/kit/phonekit.h"

#include "i18n/i18n.h"
#include "ui/window/home_tab.h"

namespace zorel::ui {

PhoneFlags& phoneFlags() {
  static PhoneFlags f;
  return f;
}

bool onPhone(UI& ui) {
  int w = ui.winW.Get();
  return w > 0 && w < 600;
}

bool railShown(UI& ui) {
  int w = ui.winW.Get();
  const PhoneFlags& f = phoneFlags();
  return (f.mobile || f.tv || f.tablet) && w >= 600;
}

std::string homeTab(UI& ui, const char* zhPhone, const char* enPhone, const char* zhDesk, const char* enDesk) {
  const PhoneFlags& f = phoneFlags();
  bool phone = kit::Untracked([&] { return onPhone(ui); }) || f.mobile || f.tv || f.tablet;
  return phone ? std::string(i18n::T(zhPhone, enPhone)) : std::string(i18n::T(zhDesk, enDesk));
}

namespace {
// Desktop screens name the takeover tab through the window's hook, which the phone layout fills.
const bool kHomeTab = [] {
  homeTabChoice() = homeTab;
  return true;
}();
}  // namespace

}  // namespace zorel::ui
