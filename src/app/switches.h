// Following a route group's choice in the core down to its node, how node names are shown,
// and the notices that an automatic or backup group left a failed node for another one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/node_homes.h"
#include "base/time.h"
#include "mihomo/client.h"
#include "provider/store.h"
#include "routes/route.h"
#include "settings/settings.h"
#include "speed/targets.h"

namespace zorel::app {

using ProxyMap = mihomo::ProxyMap;
using ProviderNodes = ProviderRows;

// The leaf node a route group's core group leads to (speed/targets.h): at most 4 steps
// through the group's own sub-groups, then at most 16 further steps; empty for a missing
// group, a choice that ends at "REJECT" or one still inside the group's own sub-groups.
using speed::currentNode;
// The node to show for a route group: its current node; while the core is not running, its
// fixed node when the core still lists it.
std::string nodeNow(const ProxyMap& proxies, const routes::Route& r, const std::string& coreState);
// The provider id a marked node name carries (empty when none).
std::string providerOf(const std::string& name);
// The label of a node: a link or composite provider's single node is shown by the
// provider's name, every other node by its own name, both without flag emoji.
std::string label(const std::vector<provider::Provider>& providers, const ProviderNodes& provNodes,
                  const std::string& name);
// The label, with the provider's in brackets in front while several providers have nodes.
std::string nodeShown(const std::vector<provider::Provider>& providers, const ProviderNodes& provNodes,
                      const std::string& name);

// A group that left a failed node: which group, the node it left and the one it took.
struct SwitchNote {
  std::string route;
  std::string from;
  std::string to;
  SysTime at{};
};

// One pass over the route groups after a refresh: records each group's current node in
// lastNode and gives a note for the last group that moved by itself (through its automatic
// or backup sub-group) away from a node whose last test on the group's first test site
// failed. targetsOf gives a group's test addresses.
std::optional<SwitchNote> noticeIn(const std::vector<routes::Route>& list, const ProxyMap& proxies,
                                   const settings::Settings& s, std::map<std::string, std::string>& lastNode,
                                   SysTime now);
// Whether a note no longer holds: the group is gone or direct, its core group is gone or
// no longer points at its own sub-groups, its node is no longer the one taken, or the left
// node passed one of its last two tests.
bool switchStale(const SwitchNote& n, const std::vector<routes::Route>& list, const ProxyMap& proxies,
                 const settings::Settings& s, SysTime now);

}  // namespace zorel::app
