// The application's own add-provider link: zorel://add-provider?url=<https address>.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zorel::provider {

struct AddLink {
  std::string URL;   // trimmed, as written in the link's parameter
  std::string Host;  // host name without the port, lower case
};

// Every error's message is meant for the user.
Result<AddLink> ParseAddLink(std::string_view text);

}  // namespace zorel::provider
