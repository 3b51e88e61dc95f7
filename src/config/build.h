// BuildConfig: the core's whole YAML configuration from one Input. A pure function: it reads
// only its input and fixed tables, and the same input gives the same bytes.
#pragma once

#include <string>

#include "base/error.h"
#include "config/input.h"

namespace zorel::config {

Result<std::string> BuildConfig(Input in);

// The pattern that tells a subscription's information entries (traffic left, expiry,
// renewal, website) from nodes; every proxy provider excludes them.
extern const std::string_view kInfoPattern;

// The address a listener open to the LAN binds: "::" when this machine can listen on IPv6,
// else "0.0.0.0". Computed once.
std::string WildcardListen();

}  // namespace zorel::config
