// The shapes of the nested records settings.json holds: the routing plan, the user rules
// and the route targets.
#pragma once

#include "base/json_shape.h"

namespace zorel::settings::shapes {

const shape::Shape& UserRules();
const shape::Shape& RouteTargets();
const shape::Shape& Plan();

}  // namespace zorel::settings::shapes
