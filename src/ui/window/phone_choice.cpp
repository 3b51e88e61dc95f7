/*
 * Holds two process-wide hooks, each empty until assigned through the returned reference.
 */
#include "ui/window/phone_choice.h"

namespace zorel::ui {

PhoneChoiceHook& phoneChoiceHook() {
  static PhoneChoiceHook hook;
  return hook;
}

OptSegHook& optSegHook() {
  static OptSegHook hook;
  return hook;
}

}  // namespace zorel::ui
