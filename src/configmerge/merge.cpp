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

RuleSetContents RuleSets(const Json& current, const std::map<std::string, std::string>& currentFiles, const Json& bundle,
                         const std::map<std::string, std::string>& bundleFiles, Mode mode) {
  RuleSetContents out;
  if (mode != kCompatible) {
    out.records = bundle.is_object() ? bundle : Json::object();
    out.files = bundleFiles;
    return out;
  }
  if (current.is_object()) out.records = current;
  out.files = currentFiles;
  if (!bundle.is_object()) return out;
  for (auto it = bundle.begin(); it != bundle.end(); ++it) {
    if (out.records.contains(it.key())) continue;
    out.records[it.key()] = it.value();
    if (auto f = bundleFiles.find(it.key()); f != bundleFiles.end()) out.files[it.key()] = f->second;
  }
  return out;
}

}  // namespace zorel::configmerge
