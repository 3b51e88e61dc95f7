// Node share links in a proxy provider's file, read as the core's link converter reads them:
// one link a line, or such a list encoded as Base64 as a whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model.h"

namespace standin {

// The nodes of a link list, in order, with the names the core gives them: the first link of a
// name keeps it and the later ones are numbered ("JP" three times gives "JP", "JP-01" and
// "JP-02"); a link whose name is then taken (a later "JP-01") is dropped, the first keeping it. Lines
// that are not links of a known kind are skipped; empty when none is. A link of a known kind
// whose server or port is unusable makes the whole list fail, as the core's provider parser
// fails on it: empty, with err set to "proxy N error: …" (N counts the links taken, from 0).
std::vector<NodeCfg> ReadLinks(std::string_view content, std::string* err = nullptr);

// Standard or URL-safe Base64, padded or not, white space ignored; false when it isn't.
bool DecodeB64(std::string_view text, std::string* out);

}  // namespace standin
