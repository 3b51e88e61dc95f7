// Skin links of the application's own scheme: zorel://skin/<id> and zorel:skin/<id>.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zorel::skingallery {

// (id, is a skin link): any link of the scheme whose first path element is "skin" in any
// case is one; the id is the second element lower-cased when there are exactly two, else "".
std::pair<std::string, bool> skinLinkID(std::string_view text);

}  // namespace zorel::skingallery
