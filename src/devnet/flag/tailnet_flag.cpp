// The build's tailnet switch, in a file of its own so that a test target can link the same
// code with the switch on without building the rest a second time.
#include "devnet/tailnet.h"

namespace zorel::devnet {

bool TailnetBuilt() {
#ifdef ZOREL_TAILNET
  return true;
#else
  return false;
#endif
}

}  // namespace zorel::devnet
