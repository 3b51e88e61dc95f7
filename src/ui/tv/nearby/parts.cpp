// Hands the TV shell this library's blocks and dialogs, and gives the window the TV dialog for
// an incoming nearby offer in place of the desktop one.
#include "ui/tv/nearby/tv_near.h"
#include "ui/window/tv_base.h"
#include "ui/window/ui.h"

namespace zorel::ui {

void tvNearInstall() {
  UI::registerPart("tv:look", tvLookBlock);
  UI::registerPart("tv:nearby", tvNearby);
  UI::registerPart("tv:nearbyCode", tvNearbyCode);
  UI::registerPart("tv:nearbyAsk", tvNearbyAsk);
  tvHooks().nearbyAsk = tvNearbyAsk;
}

namespace {
const bool installed = (tvNearInstall(), true);
}  // namespace

}  // namespace zorel::ui
