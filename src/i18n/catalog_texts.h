// The catalog rows for the program's own texts (catalog_texts.cpp).
#pragma once

#include <span>

#include "i18n/i18n.h"

namespace zorel::i18n {

std::span<const CatalogEntry> CatalogTexts();

}  // namespace zorel::i18n
