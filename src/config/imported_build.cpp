// The routing of an imported core configuration in the built configuration: its groups,
// rules, nodes, node and rule sources in place of those made from the route groups.
#include "config/imported_build.h"

#include <exception>

#include "base/format.h"
#include "config/patterns.h"
#include "config/routing.h"
#include "i18n/i18n.h"
#include "imported/imported.h"

namespace zorel::config {

// Puts Zorel's own rules first, because the core stops at the first match. When the overlay has
// rules, build forces rule mode, so a requested global or direct mode is imitated by one closing
// rule: "global" gives the own rules and then MATCH,GLOBAL, without the imported ones.
std::vector<std::string> importedRules(std::string_view mode, const std::vector<std::string>& rules,
                                       const std::vector<std::string>& stun, const Overlay& ov) {
  std::vector<std::string> out = ownRules(ov);
  if (ov.Rules.empty() || mode == "rule") {
    out.insert(out.end(), stun.begin(), stun.end());
    out.insert(out.end(), rules.begin(), rules.end());
    return out;
  }
  out.push_back(mode == "global" ? "MATCH,GLOBAL" : "MATCH,DIRECT");
  return out;
}

// Returns groups and rules, and writes the other sections straight into top. A failure can leave
// top partly filled, so the caller must drop it, as build does.
Result<Routing> importedRouting(Node& top, std::vector<std::string>& providerNames, const Input& in,
                                const core::Options& o) {
  const imported::Imported& imp = *in.Imported;
  Routing out;
  auto groups = imp.runtimeGroups();
  if (!groups) return std::unexpected(groups.error());
  try {
    for (const auto& g : *groups) out.groups.push_back(Node::FromYaml(g));
    out.rules = importedRules(in.Mode, imp.Rules, stunLines(in, o), in.Overlay);

    if (!imp.Proxies.empty()) {
      // Indexing creates the list if the overlay made none; otherwise the imported nodes follow
      // the overlay's.
      Node& proxies = top["proxies"];
      for (const auto& p : imp.Proxies) proxies.Push(Node::FromYaml(p));
    }
    if (!imp.ProxyProviders.empty()) {
      Node& providers = top["proxy-providers"];
      for (const auto& [name, entry] : imp.ProxyProviders) {
        // Assigning to a taken name would silently replace a provider that other groups use, so
        // the build stops instead.
        if (providers.Has(name))
          return Fail(Sprintf(i18n::T("「%s」这个名字是 Zorel 自己用的", "The name %s is Zorel's own"), name));
        providers[name] = Node::FromYaml(entry);
        // build's probe group is made later from this list and so covers imported providers too.
        providerNames.push_back(name);
      }
    }
    if (!imp.RuleProviders.empty()) {
      Node rp = Node::MakeMap();
      for (const auto& [name, entry] : imp.RuleProviders) rp[name] = Node::FromYaml(entry);
      top["rule-providers"] = std::move(rp);
    }
    if (!imp.SubRules.empty()) {
      Node sr = Node::MakeMap();
      for (const auto& [name, lines] : imp.SubRules) sr[name] = Node(lines);
      top["sub-rules"] = std::move(sr);
    }
  } catch (const std::exception& e) {
    return Fail(std::string("yaml: ") + e.what());
  }
  return out;
}

// Compares whole names exactly; with no imported configuration the answer is false.
bool importedGroup(const Input& in, std::string_view name) {
  if (!in.Imported) return false;
  for (const auto& g : in.Imported->Groups)
    if (imported::nameOf(g) == name) return true;
  return false;
}

}  // namespace zorel::config
