// The catalog groups in merge order: the two masters first, then the feature groups.
// Each group's table lists rows with the same keys for both languages.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "i18n/i18n.h"

namespace zorel::i18n {

struct CatalogGroup {
  std::string_view name;
  std::span<const CatalogEntry> entries;
};

// All groups, masters first, in the order their values are merged.
const std::vector<CatalogGroup>& CatalogGroups();

// A row that holds only for the pair of one English text: a Chinese word with two senses
// ("已关闭": Off and Closed) gets a row per sense beside its general row.
struct CatalogSense {
  std::string_view zh, en, ja, hant;
};
std::span<const CatalogSense> CatalogSenses();
// The row of the pair's own sense, else nullptr.
const std::string_view* CatalogLookupSense(int lang, std::string_view zh, std::string_view en);

}  // namespace zorel::i18n
