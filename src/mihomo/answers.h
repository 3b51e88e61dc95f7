// The core's answers listing proxies, read straight from the text: a proxies answer of tens of
// thousands of nodes and groups of as many members is walked once, without a JSON tree, and
// each proxy is handed to a visitor as views into the text.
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

// One proxy of an answer. The views, the member list and the delays are valid only during the
// visitor's call.
struct ProxyView {
  std::string_view name;
  std::string_view type;
  std::string_view now;
  bool udp = false;
  bool group = false;  // it has a member list ("all"), even an empty one
  const std::vector<std::string_view>* all = nullptr;
  // The delays of its tests, oldest first (failed tests of a private node left out): those
  // of the test URL the reader was given, from `extra` (where a failed expected status shows
  // as 0), or `history` when the core keeps no per-URL results or no URL was given.
  const std::vector<int64_t>* delays = nullptr;
};

using ProxyVisitor = std::function<void(const ProxyView&)>;
// provider is the provider's name in the answer.
using ProviderVisitor = std::function<void(std::string_view provider, const ProxyView&)>;

// {"proxies": {name: proxy, …}}.
Status ReadProxies(std::string_view answer, const ProxyVisitor& fn, std::string_view testURL = {});
// One proxy object (the answer about one proxy or group).
Status ReadProxy(std::string_view answer, const ProxyVisitor& fn, std::string_view testURL = {});
// {"providers": {name: {"proxies": [proxy, …], …}, …}}.
Status ReadProviders(std::string_view answer, const ProviderVisitor& fn, std::string_view testURL = {});

// The same answers read whole into the records of client.h.
Result<std::map<std::string, Proxy>> DecodeProxies(std::string_view answer);
Result<std::map<std::string, ProxyProvider>> DecodeProviders(std::string_view answer);

// FNV-1a 64, the hash the refresh compares states with.
inline constexpr uint64_t kFnvStart = 14695981039346656037ull;
inline uint64_t Fnv(uint64_t h, std::string_view s) {
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  h ^= 0xff;  // ends the text, so that "ab","c" and "a","bc" differ
  h *= 1099511628211ull;
  return h;
}
inline uint64_t Fnv(uint64_t h, int64_t v) {
  for (int i = 0; i < 8; i++) {
    h ^= static_cast<unsigned char>(v >> (8 * i));
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace zorel::mihomo
