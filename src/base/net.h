// Small network facts of this machine.
#pragma once

#include <string>

namespace zorel {

// The address that listens on every interface: "::" when an IPv6 socket can bind here (it
// takes IPv4 too), else "0.0.0.0". Worked out once per process.
std::string WildcardListenAddress();

}  // namespace zorel
