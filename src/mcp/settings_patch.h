// The settings patch of update_settings: which keys agents may change, the choices of the
// keys that take one of a few values, and the screening of an object of changes before
// anything is asked or applied.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "mcp/gate.h"
#include "mcp/settings_view.h"
#include "settings/settings.h"

namespace zorel::mcp {

// The keys that other tools (or only the user) change, with the reason the refusal gives.
const std::map<std::string, std::string>& refusedKeys();

// The keys agents may change: the top-level keys of settingsMap less the refused ones, sorted.
std::vector<std::string> editable(const settings::Settings& s);

// Key → the values it takes.
std::map<std::string, std::vector<std::string>> settingChoices();

// Refuses loosening the agents' policy without the user's confirmation.
Status policyChange(const std::string& current, const Json& value, bool confirmed);

// Screens the changes against the stored settings and gives the patch (one JSON object) to
// decode over the settings. `local` is the user's own command line; `confirmed` the
// update_settings member of that name. The container variable passes false and false.
zorel::Result<Json> settingsPatch(const std::map<std::string, Json>& changes, bool local, bool confirmed,
                                  const settings::Settings& stored);

// The runs of get_settings and update_settings over the application's settings (for the
// agents' table, AgentServerParts::runs).
std::map<std::string, Tool::RunFn> settingsRuns(Gate& gate, const SettingsAccess<settings::Settings>& access);
// The two tools with their table entries.
std::vector<Tool> settingsTools(Gate& gate, const SettingsAccess<settings::Settings>& access);

// The access to the settings changeSettings needs, from the store's pieces: the copy, the
// controller's settings change, and the route titles the rule lines name.
SettingsAccess<settings::Settings> settingsAccess(std::function<settings::Settings()> get,
                                                  std::function<Status(const std::function<Status(settings::Settings&)>&)> update,
                                                  RouteTitle title);

}  // namespace zorel::mcp
