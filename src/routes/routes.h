// The routing model in one include: the stored records, the built-in services and template,
// user rules, built routes and compiled core rule lines.
#pragma once

#include "routes/build.h"
#include "routes/model.h"
#include "routes/plan.h"
#include "routes/route.h"
#include "routes/services.h"
#include "routes/user_rule.h"
