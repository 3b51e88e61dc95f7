// What a provider's own configuration brings for routing, as its card's lines read it, and
// the line about nodes whose dialer proxy the routing in use lacks.
#pragma once

#include <string>
#include <vector>

#include "app/snapshot.h"

namespace zorel::ui::providers {

struct RoutingFacts {
  int64_t groups = 0, rules = 0, remote = 0;
  bool inUse = false;
  std::string problem, needsFile;
};
RoutingFacts routingOf(const app::ProviderView& pv);
// The line about nodes that connect through a proxy the routing in use doesn't have; empty
// when none does.
std::string dialersLine(const std::vector<app::NodeView>& nodes, const app::ProviderView& pv);
// Routing by a configuration asks first while the user's own rules or rule sets would pause.
bool useAsks(size_t ownRules, size_t ruleSets);

}  // namespace zorel::ui::providers
