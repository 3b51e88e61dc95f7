// ASCII case for protocol words, keys and names compared without regard to case: only
// A-Z and a-z change or match across case; every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace zorel {

std::string AsciiLower(std::string_view s);
bool EqualFoldAscii(std::string_view a, std::string_view b);

}  // namespace zorel
