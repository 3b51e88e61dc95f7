// The warning before quitting while developer tools depend on Zorel: the tools whose proxy
// setting has no fallback stop connecting once Zorel is gone. Lent to the window as the part
// "quitDialog", shown while quitOpen holds.
#pragma once

namespace zorel::ui::takeover {

// The tools at risk are devtools::toolsAtRisk, their lines devtools::toolQuitSay.
// Lends the dialog to the window (the takeover card's registration calls it).
void RegisterQuitDialog();

}  // namespace zorel::ui::takeover
