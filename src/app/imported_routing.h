// Routing by a provider's own core configuration: the parsed configuration cached for the
// controller, switching it on and off, choosing members of its groups, copying its DNS values,
// what each provider's file could do, and vetting updates of the provider that routes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "imported/imported.h"
#include "provider/store.h"
#include "settings/settings.h"

namespace zorel::app {

class App;

// What a provider's file could do as an imported configuration.
struct ProviderRouting {
  bool InUse = false;
  int Groups = 0;
  int Rules = 0;
  int Remote = 0;
  std::string Problem;
  std::string NeedsFile;
  bool operator==(const ProviderRouting&) const = default;
};

struct ImportedState;
std::shared_ptr<ImportedState> makeImportedState();

// The imported configuration in use (hidden nodes removed), or null.
std::shared_ptr<const imported::Imported> importedConfig(App& a);
// The same for given settings.
std::shared_ptr<const imported::Imported> importedFor(App& a, const settings::Settings& s);
// Why the routing provider's file could not be used (empty when it could, or none routes).
std::string importedError(App& a);
// Forgets the cached configuration and route list.
void dropImported(App& a);

std::string localSig(App& a);
imported::LocalFiles localFiles(App& a, const std::string& leaveOut);
ProviderRouting providerRouting(App& a, const provider::Provider& p);
// The provider store's vet hook.
Status vetUpdate(App& a, const std::string& id, std::string_view content);
Status checkImported(App& a, std::shared_ptr<const imported::Imported> imp, const settings::Settings& s);
Status setImportedRouting(App& a, const std::string& id);
Status selectMember(App& a, const std::string& group, const std::string& member);
Result<std::vector<std::string>> fillImportedDNS(App& a);
// The name of a member as the node list shows it, and back.
std::string listedNode(App& a, const std::string& member);
std::string sourceName(App& a, const std::string& listed);
// How many times the names of the configuration's own nodes were gathered (once per parsed
// configuration in use).
uint64_t importedIndexBuilds(App& a);

}  // namespace zorel::app

#include "app/app.h"
#include "base/json.h"
#include "mihomo/client.h"

namespace zorel::app {

struct Issue;

// The "routing" record of a provider's view; keys left out when zero or empty.
Json ToJson(const ProviderRouting& r);
// The view of the imported configuration in use ("imported" of the snapshot), or none.
std::optional<Json> importedView(App& a, const mihomo::ProxyMap& proxies, const settings::Settings& s);
// Why imported routing is not in effect, or its provider's update was refused; none otherwise.
std::optional<Issue> importedIssue(App& a, const settings::Settings& s, const std::optional<Json>& view,
                                   const std::string& providerError);

// What of the imported configuration the core holds empty: its rule providers with no rules
// (read from the core when the configuration has any; a failed read lists none) and, among
// the proxy providers the core reports, its own with no nodes. Both lists sorted.
App::ImportedWaiting readWaiting(const Context& ctx, mihomo::Client& c, const imported::Imported& imp,
                                 const std::map<std::string, mihomo::ProxyProvider>& provs);

// The agents' form of the imported view (list_routes and list_route_groups).
Json mcpImported(const Json& view);

}  // namespace zorel::app
