#include "base/compact.h"

#include <mutex>
#include <set>

namespace zorel {

namespace compact_detail {
const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}
}  // namespace compact_detail

const std::string* PooledText::Pool(std::string_view s) {
  if (s.empty()) return nullptr;
  // Never freed: it holds as many texts as distinct protocols and providers ever named.
  static std::mutex mu;
  static auto* pool = new std::set<std::string, std::less<>>();
  std::lock_guard lock(mu);
  auto it = pool->find(s);
  if (it == pool->end()) it = pool->emplace(s).first;
  return &*it;
}

}  // namespace zorel
