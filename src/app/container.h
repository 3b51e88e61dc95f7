// Container mode and the daemon's reading of the environment: the settings seeded at a
// container's first start, the variables read at every daemon start (ports, LAN, raw settings,
// extra ports, exit lock, TUN, subscriptions), the system-proxy refusal and the reaping of
// orphaned processes when Zorel is a container's first process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/snapshot.h"
#include "base/context.h"
#include "base/error.h"
#include "base/time.h"
#include "settings/settings.h"
#include "settings/store.h"

namespace zorel::app {

class App;

// How a variable is read (tests give a table; the daemon gives getenv). Unset gives nullopt.
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;
EnvReader processEnv();

// A boolean word: 1 y yes on true / 0 n no off false (trimmed, any case); second false when
// not recognised.
std::pair<bool, bool> envBool(std::string_view v);
// Container mode for a value of ZOREL_CONTAINER: anything but blank or a false word.
bool isContainer(std::string_view v);

// One change read from the environment and its log note.
struct envChange {
  std::function<void(settings::Settings&)> change;  // empty: nothing to change
  std::string line;
};

// ZOREL_MIXED_PORT, ZOREL_ALLOW_LAN, ZOREL_LAN_ALLOWED_IPS, in that order.
std::vector<envChange> envSettings(const EnvReader& env);
// The sources of ZOREL_SUBSCRIPTION: lines, then commas that start a new link.
std::vector<std::string> envSources(std::string_view v);

// ZOREL_SETTINGS: its change and note; `text` is the trimmed value.
envChange envSettingsJSON(std::string_view text, const settings::Settings& stored);
Result<std::vector<core::ExtraPort>> parseExtraPorts(std::string_view text);
std::string describePorts(const std::vector<core::ExtraPort>& ports, const settings::Settings& s);
envChange envLock(std::string_view text, const settings::Settings& s);
// ZOREL_EXTRA_PORTS, ZOREL_LOCK, ZOREL_TUN against one copy of the settings.
std::vector<envChange> envEgress(const EnvReader& env, const settings::Settings& s);

// The core options of the settings as the configuration gets them: in a container every
// extra port also listens on the LAN.
core::Options containerCoreOptions(const settings::Settings& s, bool container);

// First-start seeding of a container's settings.
void seedContainer(settings::Store& store, const std::string& dataDir);

// Validates one change on a copy of the stored settings, then saves it; logs the note.
void applyEnv(settings::Store& store, const envChange& c);

// ---- reaping ----
struct StatLine {
  bool zombie = false;
  int parent = 0;
  bool ok = false;
};
// Reads the text of a /proc/<pid>/stat file.
StatLine statZombie(std::string_view text);
// The zombie children of `parent` listed under procDir.
std::vector<int> zombieChildren(int parent, const std::string& procDir = "/proc");
// One tick: reaps each zombie child already seen at the previous tick that nobody in this
// process waits for (HoldChild), and remembers the others; returns the pids reaped.
std::vector<int> reapTick(std::vector<int>& seen, int self, const std::string& procDir = "/proc");
// Reaps orphans every `every` until ctx ends; returns at once unless this is process 1.
void reapOrphans(const Context& ctx, Duration every = std::chrono::seconds(10));

// The container part of the daemon's start and the providers of ZOREL_SUBSCRIPTION.
void startContainer(App& a, const EnvReader& env);
void addEnvProviders(App& a, const EnvReader& env, const std::vector<Duration>& waits = {});
// Installs both as the daemon's container hooks.
void installContainerHooks();

}  // namespace zorel::app
