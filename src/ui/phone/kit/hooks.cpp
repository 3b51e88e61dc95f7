/*
 * Keeps one PhoneHomeHooks for the whole process, built on first call.
 */
#include "ui/phone/kit/hooks.h"

namespace zorel::ui {

PhoneHomeHooks& phoneHomeHooks() {
  static PhoneHomeHooks h;
  return h;
}

}  // namespace zorel::ui
