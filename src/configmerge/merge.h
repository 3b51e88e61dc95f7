// Merging the providers of a configuration bundle (a backup, a WebDAV copy, a nearby
// device's offer) with the ones the application has. Pure: inputs are never changed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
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

// Rule sets: records by id (a JSON object) and their files by id.
struct RuleSetContents {
  Json records = Json::object();
  std::map<std::string, std::string> files;
};

// Overwrite: the bundle's rule sets as they are. Compatible: every current rule set keeps its
// record and file (also when the bundle's is newer); a rule set of the bundle with a new id is
// added with its file, when the bundle has one.
RuleSetContents RuleSets(const Json& current, const std::map<std::string, std::string>& currentFiles, const Json& bundle,
                         const std::map<std::string, std::string>& bundleFiles, Mode mode);

}  // namespace zorel::configmerge
