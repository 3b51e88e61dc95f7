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

}  // namespace zorel::i18n
