// The configuration as a backup bundle: export, import (with an undo point) and undo. Every
// operation here runs in a background task, never on the window's thread (the key
// derivation of a sealed bundle takes a noticeable moment).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "backup/bundle.h"
#include "base/error.h"
#include "base/json.h"
#include "provider/store.h"
#include "settings/settings.h"

namespace zorel::ruleset {
class Store;
}

namespace zorel::app {

class App;
class RuleSets;

// The undo point in the data directory, and the one an import in progress writes.
inline constexpr std::string_view kBeforeImport = "before-import.zorel";

// A bundle read and vetted for import.
struct ImportedConfig {
  settings::Settings settings;  // the bundle's, with this machine's own fields kept
  std::vector<provider::Provider> providers;
  provider::ContentTable files;
  Json sets = Json::object();  // rule-set id -> metadata
  std::map<std::string, std::string> setFiles;
};

// The ids of the rule sets the settings' routing plan uses (services with a source).
std::vector<std::string> usedRuleSets(const settings::Settings& s);

// The current portable configuration.
Result<backup::Bundle> configBundle(App& a);
// Writes it to path, sealed when the password is not empty.
Status exportConfig(App& a, const std::string& path, const std::string& password);
// Reads and checks a bundle file without changing anything.
Result<ImportedConfig> readImport(const std::string& path, const std::string& password,
                                  const settings::Settings& current);
// Imports a bundle: "compatible" adds the providers this machine lacks; anything else
// replaces the configuration. Keeps an undo point; a failure puts everything back.
Status importConfigMode(App& a, const std::string& path, const std::string& password, const std::string& mode);
// Imports the undo point again.
Status undoImport(App& a);
bool canUndoImport(const std::string& dataDir);

// At start, with the stores open: finishes an import that a crash or kill cut short (completes
// one that was committed, takes back one that was not, or one that was being taken back).
// Returns what happened, for the user; empty when there was nothing to finish.
std::string recoverImport(App& a);
// What the last start found of an unfinished import in the data directory (shown as an issue
// until the next import); empty when nothing.
std::string importNote(const std::string& dataDir);
// For tests that stop an import at each of its steps: called with the step's name.
void setImportStepHook(std::function<void(std::string_view step)> hook);

// The rule-set store as the backups' slot (Services::rulesets).
std::shared_ptr<RuleSets> ruleSetsOf(std::shared_ptr<ruleset::Store> store);

}  // namespace zorel::app
