// An imported core configuration's routing in the built configuration.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/routing.h"

namespace zorel::config {

// The rules section while an imported configuration routes: the overlay's lines, then (in
// rule mode or without overlay rules) the STUN lines and the imported rules, else the mode's
// fallback.
std::vector<std::string> importedRules(std::string_view mode, const std::vector<std::string>& rules,
                                       const std::vector<std::string>& stun, const Overlay& ov);
// Groups and rules of in.Imported; writes its nodes, node and rule sources and sub-rules into
// top and adds its node sources' names to providerNames.
Result<Routing> importedRouting(Node& top, std::vector<std::string>& providerNames, const Input& in,
                                const core::Options& o);
// Whether the imported configuration has a group of that name.
bool importedGroup(const Input& in, std::string_view name);

}  // namespace zorel::config
