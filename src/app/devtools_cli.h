#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace zorel::app {

// The local command `zorel devtools off`, for the data directory in force.
Status runDevtoolsCLI(const std::string& dataDir, const std::vector<std::string>& args);

}  // namespace zorel::app
