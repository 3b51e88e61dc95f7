// The system's resolver, asked for IPv4 addresses only, with a time limit and an answer that
// keeps apart "the name does not exist" from "no answer could be had".
#pragma once

#include <string>

#include "base/context.h"
#include "base/error.h"
#include "base/time.h"

namespace zorel::ping {

// Error kind of a name that does not exist (or has no IPv4 address).
inline constexpr std::string_view kNoSuchName = "nxdomain";

// The first IPv4 address of host; an address literal comes back unchanged. A name the
// resolver says does not exist fails with kind kNoSuchName; a time-out, an unreachable
// resolver or an ended ctx fail with another kind: the check could not be made.
Result<std::string> ResolveIPv4(const Context& ctx, const std::string& host, Duration limit);

// Whether the text is an IP address literal (IPv4 or IPv6).
bool IsIP(const std::string& text);

}  // namespace zorel::ping
