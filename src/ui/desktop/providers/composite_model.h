// The composite node dialog's logic without widgets: which providers can give the entry, the
// form's defaults for a new or a changed composite, the landing's protocol, the UDP notes,
// and the chain's one-line description.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/snapshot.h"

namespace zorel::ui::providers {

struct ChainFields {
  std::string id, from, link, landing, entryFrom, entry;
  bool hadLink = false;
  std::string linkKind;
  bool operator==(const ChainFields&) const = default;
};

using NodesBy = std::map<std::string, std::vector<app::NodeView>>;
NodesBy nodesBy(const std::vector<app::NodeView>& nodes);
// A node's name without the provider marker.
std::string plainName(const std::string& name);
// Providers that can give the entry (and the landing): enabled, not composite, with nodes.
std::vector<app::ProviderView> chainCandidates(const std::vector<app::ProviderView>& providers, const NodesBy& by);
// The form on opening: from a composite's chain, or new (a subscription as the entry's provider
// when there is one).
ChainFields chainOpen(const app::ProviderView* pv, const std::vector<app::ProviderView>& candidates);
// The landing's protocol, lower-cased (empty when unknown).
std::string chainLandingKind(const ChainFields& f, const NodesBy& by);
struct Noted {
  std::string note;
  bool bad = false;
  bool operator==(const Noted&) const = default;
};
Noted chainNote(const ChainFields& f, const NodesBy& by);
// The landing that a chosen landing provider preselects (the landing kept while it is there).
std::string chainLandingFor(const std::string& from, const std::string& landing, const NodesBy& by);
// The entry's provider and node after the entry's provider changed (first: the opening's run).
std::pair<std::string, std::string> chainEntryFor(const std::string& entryFrom, const std::string& entry, bool first,
                                                  const std::vector<app::ProviderView>& candidates, const NodesBy& by);
// "Entry %s · %s → landing %s".
std::string chainLine(const Json& chain);
// The provider's test button tooltip.
std::string provTestTip(const app::ProviderView& pv);

}  // namespace zorel::ui::providers
