// The routing model's records as the configuration builder reads them.
#pragma once

#include "routes/build.h"
#include "routes/model.h"
#include "routes/route.h"
#include "routes/services.h"
#include "routes/user_rule.h"

namespace zorel::config {

using Route = routes::Route;
using Line = routes::Line;
using routes::Expected;
using routes::Lines;
using routes::PortRule;

}  // namespace zorel::config
