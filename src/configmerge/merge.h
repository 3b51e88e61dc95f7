// Merging the providers of a configuration bundle (a backup, a WebDAV copy, a nearby
// device's offer) with the ones the application has. Pure: inputs are never changed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "provider/store.h"

namespace zorel::configmerge {

// "overwrite" or "compatible"; anything but "compatible" acts as "overwrite".
using Mode = std::string_view;
inline constexpr Mode kOverwrite = "overwrite";
inline constexpr Mode kCompatible = "compatible";

struct ProviderContents {
  std::vector<provider::Provider> records;
  provider::ContentTable files;
};

// Overwrite: the bundle's contents as they are. Compatible: the current providers keep
// their place, record and file; the bundle's providers with new ids follow in its order.
ProviderContents Providers(const std::vector<provider::Provider>& current, const provider::ContentTable& currentFiles,
                           const std::vector<provider::Provider>& bundle, const provider::ContentTable& bundleFiles,
                           Mode mode);

}  // namespace zorel::configmerge
