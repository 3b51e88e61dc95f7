// The core's answers listing proxies, read straight from the text into the records of
// client.h: a proxies answer of tens of thousands of nodes, and groups of as many members, is
// walked once (simdjson), without building a JSON tree first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "mihomo/client.h"

namespace zorel::mihomo {

// Deepest nesting accepted in an answer.
inline constexpr size_t kAnswerDepth = 512;

// {"proxies": {name: proxy, …}} and {"providers": {name: {"proxies": [proxy, …], …}, …}}.
Result<std::map<std::string, Proxy>> DecodeProxies(std::string_view answer);
Result<std::map<std::string, ProxyProvider>> DecodeProviders(std::string_view answer);

}  // namespace zorel::mihomo
