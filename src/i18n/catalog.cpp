// The Japanese and Traditional Chinese catalogs. Rows live in tables grouped by feature
// (catalog_groups.h); the catalogs are assembled once, on first use, from the masters and
// then every feature group in order, a later group replacing the value of an earlier one.
#include <unordered_map>
#include <vector>

#include "i18n/catalog_groups.h"
#include "i18n/i18n.h"

namespace zorel::i18n {
namespace {

struct Sense {
  std::string_view en, ja, hant;
};

struct Catalogs {
  std::unordered_map<std::string_view, std::string_view> ja, hant;
  // Rows for one English sense of a Chinese key.
  std::unordered_map<std::string_view, std::vector<Sense>> senses;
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
    for (const CatalogSense& e : CatalogSenses()) c.senses[e.zh].push_back({e.en, e.ja, e.hant});
    return c;
  }();
  return c;
}

}  // namespace

const std::string_view* CatalogLookup(int lang, std::string_view zh) {
  const auto& c = Built();
  const auto& m = lang == 2 ? c.ja : c.hant;
  auto it = m.find(zh);
  return it == m.end() ? nullptr : &it->second;
}

const std::string_view* CatalogLookupSense(int lang, std::string_view zh, std::string_view en) {
  const auto& c = Built();
  if (c.senses.empty()) return nullptr;
  auto it = c.senses.find(zh);
  if (it == c.senses.end()) return nullptr;
  for (const Sense& s : it->second) {
    if (s.en != en) continue;
    const std::string_view& v = lang == 2 ? s.ja : s.hant;
    return v.empty() ? nullptr : &v;
  }
  return nullptr;
}

}  // namespace zorel::i18n
