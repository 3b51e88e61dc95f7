// The standard reason phrases of the HTTP status codes our peers use.
#pragma once

#include <string_view>

namespace zorel {

// "OK" for 200, "Not Found" for 404, …; empty for a code without a phrase here.
std::string_view HttpStatusText(long code);

}  // namespace zorel
