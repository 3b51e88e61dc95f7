// The Japanese and Traditional Chinese catalogs. Rows live in tables grouped by feature
// (catalog_groups.h); the catalogs are assembled once, at process start (before main, so
// before any text is asked for and before any task runs), from the masters and then every
// feature group in order, a later group replacing the value of an earlier one.
#include <unordered_map>

#include "i18n/catalog_groups.h"
#include "i18n/i18n.h"

namespace zorel::i18n {
namespace {

struct Catalogs {
  std::unordered_map<std::string_view, std::string_view> ja, hant;
};

const Catalogs& Built() {
  static const Catalogs c = [] {
    Catalogs c;
    for (const CatalogGroup& g : CatalogGroups()) {
      for (const CatalogEntry& e : g.entries) {
        if (!e.ja.empty()) c.ja[e.zh] = e.ja;
        if (!e.hant.empty()) c.hant[e.zh] = e.hant;
      }
    }
    return c;
  }();
  return c;
}

// Assembled while the program loads; afterwards only read, by any task, without a lock.
[[maybe_unused]] const Catalogs& kAssembled = Built();

}  // namespace

const std::string_view* CatalogLookup(int lang, std::string_view zh) {
  const auto& c = Built();
  const auto& m = lang == 2 ? c.ja : c.hant;
  auto it = m.find(zh);
  return it == m.end() ? nullptr : &it->second;
}

}  // namespace zorel::i18n
