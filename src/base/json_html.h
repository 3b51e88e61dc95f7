// JSON text made safe to embed in HTML, the way Go's encoder writes it: "<", ">" and "&"
// become \u003c, \u003e and \u0026. They can only stand inside strings in JSON text, so the
// replacement leaves the value unchanged.
#pragma once

#include <string>
#include <string_view>

namespace zorel {

std::string EscapeJSONForHTML(std::string_view json);

}  // namespace zorel
