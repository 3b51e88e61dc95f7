#include "configmerge/merge.h"

#include <set>

namespace zorel::configmerge {

ProviderContents Providers(const std::vector<provider::Provider>& current, const provider::ContentTable& currentFiles,
                           const std::vector<provider::Provider>& bundle, const provider::ContentTable& bundleFiles,
                           Mode mode) {
  if (mode != kCompatible) return {bundle, bundleFiles};
  ProviderContents out{current, currentFiles};
  std::set<std::string> ids;
  for (const auto& p : current) ids.insert(p.ID);
  for (const auto& p : bundle) {
    if (!ids.insert(p.ID).second) continue;
    out.records.push_back(p);
    if (auto it = bundleFiles.find(p.ID); it != bundleFiles.end()) out.files[p.ID] = it->second;
  }
  return out;
}

}  // namespace zorel::configmerge
