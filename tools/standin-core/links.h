// Node share links in a proxy provider's file, read as the core's link converter reads them:
// one link a line, or such a list encoded as Base64 as a whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace standin {

// The nodes of a link list, in order, with the names the core gives them: a name several
// links share is numbered on each of them ("JP" twice gives "JP-01" and "JP-02"). Lines
// that are not links of a known kind are skipped; empty when none is. A link of a known kind
// whose server or port is unusable makes the whole list fail, as the core's provider parser
// fails on it: empty, with err set to "proxy N error: …" (N counts the links taken, from 0).
std::vector<NodeCfg> ReadLinks(std::string_view content, std::string* err = nullptr);

// Standard or URL-safe Base64, padded or not, white space ignored; false when it isn't.
bool DecodeB64(std::string_view text, std::string* out);

}  // namespace standin
