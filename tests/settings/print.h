// Readable test failures: a settings record prints as its settings.json.
#pragma once

#include <ostream>

#include "settings/settings.h"

namespace zorel::settings {
inline void PrintTo(const Settings& s, std::ostream* os) { *os << "\n" << Encode(s); }
}  // namespace zorel::settings
