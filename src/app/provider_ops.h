// The controller's operations on node sources: adding, reloading and renewing providers,
// changing a subscription's link, switching one on or off, renaming, moving, renewal
// intervals, deleting, hiding nodes and the automatic renewal. Each changes the provider
// store, then brings the core in line; most start a health check of the provider's nodes in
// the background. An operation whose busy key is marked already is refused, not run twice.
// A subscription's link never appears in an error these return.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/snapshot.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "provider/store.h"

namespace zorel::app {

class App;

// The new provider applied to the core; when the core refuses it, it is deleted again, the
// earlier configuration restored and the refusal returned.
Result<ProviderView> afterProviderAdded(App& a, const provider::Provider& p);
// Adds what was pasted, as a new provider even when the same source is already in the list.
Result<ProviderView> addProvider(App& a, const Context& ctx, const std::string& link);
// The same with the downloads made through client (the fetches a phone asks for are checked).
Result<ProviderView> addProviderVia(App& a, const Context& ctx, const std::string& link,
                                    std::shared_ptr<provider::HttpClient> client);
// An error of an add or an update with the providers' links (and `extra`, the source being
// added) masked, so that no subscription token reaches a message, log line or tool answer.
Error maskedLinks(App& a, const Error& e, const std::string& extra = {});
// A composite node: traffic to an entry node of entryFrom (entry empty: any suitable one) and
// on to the landing, a node of landingFrom or, when landingFrom is empty, the pasted link.
Result<ProviderView> addComposite(App& a, const std::string& landing, const std::string& landingFrom,
                                  const std::string& entryFrom, const std::string& entry,
                                  const std::string& landingText);
// Changes a composite's chain; when the core refuses the result, the old chain comes back.
Status editComposite(App& a, const std::string& id, const std::string& landingText, const std::string& landing,
                     const std::string& landingFrom, const std::string& entryFrom, const std::string& entry);
// Asks for a file (the window's file dialog) and adds it; none when the dialog was cancelled.
Result<std::optional<ProviderView>> addProviderFile(App& a, const Context& ctx);
// Asks for the file of a provider to be named name, and adds it under that name.
Status addProviderFileAs(App& a, const Context& ctx, const std::string& name);
// Reads a file provider again: from its stored path, else from a file the dialog asks for.
Status reloadProvider(App& a, const Context& ctx, const std::string& id);
// Tests a provider's nodes on a route group's main test site; stopProviderTest ends it early.
Status testProviderOn(App& a, const Context& ctx, const std::string& providerID, const std::string& routeID);
void stopProviderTest(App& a, const std::string& providerID);
// Adds a file under a name; a refused name takes the new provider out again.
Status addFileAs(App& a, const std::string& path, const std::string& name);
// Reads a file provider again (path empty: its stored path).
Status reloadFile(App& a, const std::string& id, const std::string& path);
// Tests the provider's nodes in the background, then refreshes and locates the exits.
void healthCheck(App& a, const std::string& id);
Status updateProvider(App& a, const Context& ctx, const std::string& id);
Status setProviderSource(App& a, const Context& ctx, const std::string& id, const std::string& link);
// Renews every enabled subscription in order; the failures joined, one per line.
Status updateAll(App& a, const Context& ctx);
// The main loop's renewal of the providers that are due; whether any content changed.
bool autoUpdateProviders(App& a, SysTime now);
Status setProviderEnabled(App& a, const std::string& id, bool on);
Status renameProvider(App& a, const std::string& id, const std::string& name);
Status moveProvider(App& a, const std::string& id, const std::string& target);
Status setAutoUpdate(App& a, const std::string& id, int64_t minutes);
Status deleteProvider(App& a, const std::string& id);
// What hiding or showing nodes gave: when hiding, the titles of the route groups that had
// picked any of them by hand, and the error of the re-apply that followed. A refused re-apply
// leaves the change stored, so those groups have lost their pick all the same.
struct NodesHidden {
  std::vector<std::string> pickedBy;
  Status applied = Ok();
};
// Hides or shows marked node names. Its own error is one that stopped before anything was
// applied: a name without a provider mark (nothing changed), an operation under way, the
// store's refusal.
Result<NodesHidden> changeHidden(App& a, const std::vector<std::string>& names, bool hide);
// The same: the titles come back beside the re-apply's error, since the hide stays stored
// when the core refuses what follows.
Result<NodesHidden> hideNodes(App& a, const std::vector<std::string>& names, bool hide);
Result<NodesHidden> hideNode(App& a, const std::string& name, bool hide);
// The titles of the route groups whose policy names the node.
std::vector<std::string> pickedBy(App& a, const std::string& name);

}  // namespace zorel::app
