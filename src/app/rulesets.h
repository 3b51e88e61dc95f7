// Rule sets in the controller: importing a checked set into a route group as a rule-set
// service, updating sets from their sources (on demand, and every day for sets from the
// web), keeping the store in step with the plan, and handing the core configuration its
// rule-provider references and the snapshot the view of every set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/services.h"
#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "config/input.h"
#include "ruleset/store.h"
#include "settings/settings.h"

namespace zorel::app {

class App;

// Adds the set to the group as a new rule-set service and stores its copy under the
// service's id; the new id. A refused settings change leaves nothing behind.
Result<std::string> importRuleSet(App& a, const ruleset::Checked& c, const std::string& group);
// Fetches a rule-set service's source again; the core reloads the provider (or, when the
// configuration did not name the set yet, the whole configuration is applied).
Status updateRuleSet(App& a, const Context& ctx, const std::string& id);
// Updates every set from the web whose copy is a day old (the main loop's 10-minute tick).
void autoUpdateRuleSets(App& a);
// Drops the stored sets no service of the plan names.
void keepRuleSets(App& a);
// The rule providers of the configuration: sets that are on and stored.
std::vector<config::RuleSetRef> ruleSetRefs(App& a, const settings::Settings& s);
// The snapshot's "ruleSets": service id → view, for every stored set.
Json ruleSetViews(App& a, const settings::Settings& s);
// The title of the current route group with that id, else the id.
std::string routeTitle(App& a, const std::string& id);
// The store as backups see it.
std::shared_ptr<RuleSets> makeRuleSetSlot(App& a);

}  // namespace zorel::app
