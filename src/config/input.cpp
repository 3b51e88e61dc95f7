/*
 * Builds the names that the configuration gives to providers, rule sets, entry groups and nodes,
 * reads the provider id back out of a node name, and answers whether a locked exit applies.
 */
#include "config/input.h"

namespace zorel::config {

bool Input::locks() const {
  for (const auto& r : RouteGroups)
    if (r.Locked) return true;
  return false;
}

bool Input::guarding() const { return Guard && !Imported && locks(); }

std::string ProviderName(std::string_view id) { return std::string(kProviderPrefix) + std::string(id); }
std::string RuleSetName(std::string_view id) { return std::string(kRuleSetPrefix) + std::string(id); }
std::string EntryGroupName(std::string_view id) { return std::string(kEntryPrefix) + std::string(id); }

std::string CoreNodeName(std::string_view node, std::string_view provider) {
  std::string out(node);
  out += kNodeMark;
  out += provider;
  return out;
}

std::string PortListenerName(int port) { return std::string(kPortListenerPrefix) + std::to_string(port); }

std::string ProviderOfNode(std::string_view coreName) {
  // The search runs from the end, so a node name that itself contains the mark still yields the
  // provider appended last.
  auto at = coreName.rfind(kNodeMark);
  if (at == std::string_view::npos) return {};
  return std::string(coreName.substr(at + kNodeMark.size()));
}

}  // namespace zorel::config
