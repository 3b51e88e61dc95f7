// The checks of the settings that concern the routing model (plan, user rules, test sites).
#pragma once

#include "base/error.h"

namespace zorel::settings {
struct Settings;
}

namespace zorel::settings::detail {

// The plan's own check, then each user rule, then each group's test sites; the first
// problem is returned.
Status CheckRouting(const Settings& s);

}  // namespace zorel::settings::detail
